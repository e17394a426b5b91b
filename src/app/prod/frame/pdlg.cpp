#include "app/prod/frame/pdlg.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QFontMetrics>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>
#include <algorithm>

#include "app/prod/frame/shellui.h"

using std::chrono::milliseconds;

namespace {

constexpr milliseconds kShowDelay{500};
constexpr milliseconds kLinger{1000};
// How often a shown dialog gets to process its events during the command.
constexpr milliseconds kPumpInterval{30};

class SteadyClock : public PDlgClock_V {
 public:
  milliseconds Now() override {
    return std::chrono::duration_cast<milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
  }
  void RunLater(milliseconds delay, QObject* ctx, std::function<void()> fn) override {
    QTimer::singleShot(delay, ctx, std::move(fn));
  }
};

SteadyClock g_steadyClock;
PDlgClock_V* g_clock = &g_steadyClock;

// The dialog's lock. The command, its progress calls and the dialog share the
// GUI thread, so a held lock can only mean a nested call: that call skips
// its window update (the value stays stored) instead of waiting for itself.
class LockGuard {
 public:
  explicit LockGuard(std::atomic<uint8_t>& flag) : m_flag(flag), m_held(flag.exchange(1) == 0) {}
  ~LockGuard() {
    if (m_held) m_flag.store(0);
  }
  bool Held() const { return m_held; }

 private:
  std::atomic<uint8_t>& m_flag;
  bool m_held;
};

}  // namespace

PDlgClock_V* PDlgSetClock(PDlgClock_V* clock) {
  PDlgClock_V* old = g_clock == &g_steadyClock ? nullptr : g_clock;
  g_clock = clock ? clock : &g_steadyClock;
  return old;
}

CPDlg::CPDlg()
    : m_strTitle(QStringLiteral("Please wait...")), m_strButton(QStringLiteral("Cancel")) {
  setObjectName(QStringLiteral("CPDlg"));
  // Every progress window carries the caption of the program's message
  // boxes; the command's title shows in line 1.
  setWindowTitle(QString::fromUtf16(kAppTitle));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  setWindowModality(Qt::ApplicationModal);

  m_wndLine1 = new QLabel(this);
  m_wndLine2 = new QLabel(this);
  // The lines carry file names: shown as they are, never read as markup.
  m_wndLine1->setTextFormat(Qt::PlainText);
  m_wndLine2->setTextFormat(Qt::PlainText);
  m_wndLine2->setWordWrap(true);
  m_wndLine2->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  m_wndProgress = new QProgressBar(this);
  m_wndProgress->setRange(0, 100);
  m_wndProgress->setValue(0);
  m_wndProgress->setTextVisible(false);
  m_btnCancel = new QPushButton(m_strButton, this);
  m_btnCancel->setDefault(true);
  m_btnCancel->setAutoDefault(true);

  // One line, two lines, the bar and the centred button, about the size the
  // layout of the original template gave.
  const int lineHeight = fontMetrics().height();
  m_wndLine1->setFixedHeight(lineHeight);
  m_wndLine2->setFixedHeight(2 * lineHeight);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(m_btnCancel);
  buttons->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_wndLine1);
  layout->addWidget(m_wndLine2);
  layout->addWidget(m_wndProgress);
  layout->addLayout(buttons);
  setFixedWidth(std::max(420, 35 * fontMetrics().averageCharWidth()));

  connect(m_btnCancel, &QPushButton::clicked, this, &CPDlg::OnCancelButton);
  connect(this, &QDialog::finished, this, &CPDlg::OnFinished);
}

CPDlg::~CPDlg() = default;

void CPDlg::SetLineText(QLabel* label, const QString& text) {
  if (label == m_wndLine1) {
    // One line, cut with an ellipsis rather than widening the dialog.
    label->setText(fontMetrics().elidedText(text, Qt::ElideRight, label->width()));
    label->setToolTip(text);
  } else {
    label->setText(text);
  }
}

void CPDlg::Pump() {
  if (m_bArmed && !m_bWindow) {
    if (g_clock->Now() < m_showAt) return;
    m_bArmed = false;
    m_bCancel = 0;
    if (!m_bShowPending) {
      // The command ended before its dialog was due.
      m_bBusy = 0;
      return;
    }
    m_bWindow = true;
    OnInitDialog();
    show();
    activateWindow();
    // Drawn now with its own texts, not when the command next reports.
    QCoreApplication::sendPostedEvents();
    repaint();
    m_lastPump = milliseconds::min();
  }
  if (!m_bWindow) return;
  const milliseconds now = g_clock->Now();
  if (m_lastPump != milliseconds::min() && now - m_lastPump < kPumpInterval) return;
  m_lastPump = now;
  // Paints the dialog and delivers its button; the dialog is application
  // modal, so input cannot reach the rest of the program meanwhile.
  QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

void CPDlg::OnInitDialog() {
  if (!m_strButton.isEmpty()) m_btnCancel->setText(m_strButton);
  ensurePolished();
  adjustSize();
  layout()->activate();
  // Without a line 1 of its own the command's title takes its place.
  const QString& line1 = m_strLine1.isEmpty() ? m_strTitle : m_strLine1;
  if (!line1.isEmpty()) SetLineText(m_wndLine1, line1);
  if (!m_strLine2.isEmpty()) SetLineText(m_wndLine2, m_strLine2);
  m_wndProgress->setRange(0, 100);
  m_wndProgress->setValue(0);
}

void CPDlg::OnCancelButton() {
  m_bCancel = 1;
  m_btnCancel->setText(m_strButton);
}

void CPDlg::reject() {
  // Escape and the close box ask what the button asks: the command stops at
  // its next progress call and then closes the dialog. Closing it at once
  // would leave the command running unseen.
  OnCancelButton();
}

void CPDlg::OnFinished() {
  // The show phase ends with the window.
  m_bWindow = false;
  m_bShowPending = 0;
  m_bBusy = 0;
}

void CPDlg::EndWindow(int result) {
  if (m_bWindow) done(result);
}

// The last second of a shown dialog after its command finished.
void PDlgCloseLater(CPDlg* dlg) {
  QPointer<CPDlg> guard(dlg);
  g_clock->RunLater(kLinger, dlg, [guard] {
    if (!guard) return;
    LockGuard lock(guard->m_bLock);
    guard->m_bShowPending = 0;
    guard->m_bArmed = false;
    guard->EndWindow(1);
    guard->m_bBusy = 0;
    guard->deleteLater();
  });
}

unsigned PDlgShowThreadProc(void* param) {
  auto* dlg = static_cast<CPDlg*>(param);
  if (!dlg) return 0;
  dlg->m_bBusy = 1;
  dlg->m_bArmed = true;
  dlg->m_showAt = g_clock->Now() + kShowDelay;
  return 0;
}

PDlgRunner_S::PDlgRunner_S() : m_pDlg(new CPDlg) {}

PDlgRunner_S::~PDlgRunner_S() {
  Finish();
}

void PDlgRunner_S::SetTitle(const QString& text) {
  if (!m_pDlg) return;
  m_pDlg->m_strTitle = text;
  m_pDlg->Pump();
  LockGuard lock(m_pDlg->m_bLock);
  if (lock.Held() && m_pDlg->HasWindow() && m_pDlg->m_strLine1.isEmpty())
    m_pDlg->SetLineText(m_pDlg->m_wndLine1, text);
}

void PDlgRunner_S::SetButtonText(const QString& text) {
  if (m_pDlg) m_pDlg->m_strButton = text;
}

void PDlgRunner_S::SetText(int line, const QString& text) {
  if (!m_pDlg || (line != 1 && line != 2)) return;
  (line == 1 ? m_pDlg->m_strLine1 : m_pDlg->m_strLine2) = text;
  m_pDlg->Pump();
  LockGuard lock(m_pDlg->m_bLock);
  if (lock.Held() && m_pDlg->HasWindow())
    m_pDlg->SetLineText(line == 1 ? m_pDlg->m_wndLine1 : m_pDlg->m_wndLine2, text);
}

void PDlgRunner_S::SetProgress(int range, int pos) {
  m_nRange = range;
  if (!m_pDlg) return;
  m_pDlg->Pump();
  LockGuard lock(m_pDlg->m_bLock);
  if (!lock.Held() || !m_pDlg->HasWindow()) return;
  // The whole range: a bar limited to 16 bits would wrap above 65535.
  const int max = std::max(range, 1);
  m_pDlg->m_wndProgress->setRange(0, max);
  m_pDlg->m_wndProgress->setValue(std::clamp(pos, 0, max));
}

void PDlgRunner_S::StartShow() {
  if (!m_pDlg) return;
  m_pDlg->m_bShowPending = 1;
  m_pDlg->m_bBusy = 1;
  PDlgShowThreadProc(m_pDlg);
}

void PDlgRunner_S::KeepPainting() {
  if (m_pDlg) m_pDlg->Pump();
}

bool PDlgRunner_S::CancelRequested() const {
  return m_pDlg && m_pDlg->m_bCancel;
}

void PDlgRunner_S::End() {
  if (!m_pDlg) return;
  m_pDlg->m_bShowPending = 0;
  LockGuard lock(m_pDlg->m_bLock);
  m_pDlg->EndWindow(1);
  // A show phase still waiting for its moment ends here too.
  m_pDlg->m_bArmed = false;
  m_pDlg->m_bBusy = 0;
}

void PDlgRunner_S::Finish() {
  CPDlg* dlg = m_pDlg;
  if (!dlg) return;
  m_pDlg = nullptr;
  dlg->m_bShowPending = 0;
  if (dlg->HasWindow()) {
    PDlgCloseLater(dlg);
    return;
  }
  dlg->m_bArmed = false;
  dlg->m_bBusy = 0;
  delete dlg;
}
