/*
 * Shows a modal message box with custom or standard buttons, an optional countdown, a start delay
 * on its buttons and a "don't show again" answer kept in the registry. ShowXMessageBox first looks
 * for a remembered answer and returns it without building a box; otherwise it clamps the times,
 * runs the dialog and returns its result. Button clicks and the expired countdown both end in
 * Press(), which may store the answer, while Escape and the close box go through reject() and
 * store nothing. Reading and writing an answer must build the same key path and value name, so
 * both use the two naming functions near the end.
 */
#include "app/prod/frame/xmessagebox.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtCore/QTimer>
#include <QtGui/QCloseEvent>
#include <QtGui/QGuiApplication>
#include <QtGui/QIcon>
#include <QtGui/QMouseEvent>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStyle>
#include <algorithm>
#include <vector>

#include "settings/langstring.h"
#include "settings/registry.h"
#include "widgets/msgbox.h"

namespace {

// One built-in caption: the text is the fallback when the string table has nothing for stringId.
// The array below is indexed directly by the kXmbCap... numbers, so its order must match theirs.
struct CaptionDefault {
  const char16_t* text;
  uint32_t stringId;
};

// Captions the string tables hold take their ids there, so the buttons
// speak the interface language; the others keep their own ids.
constexpr CaptionDefault kCaptionDefaults[kXmbCaptionCount] = {{u"&Abort", 9005},
                                                               {u"Cancel", 61196},
                                                               {u"&Continue", 9009},
                                                               {u"Don't ask me again", 9010},
                                                               {u"Don't tell me again", 9011},
                                                               {u"Don't show again", 328},
                                                               {u"&Help", 9006},
                                                               {u"&Ignore", 9003},
                                                               {u"I&gnore All", 9017},
                                                               {u"&No", 260},
                                                               {u"N&o to All", 9014},
                                                               {u"OK", 61195},
                                                               {u"Re&port", 9016},
                                                               {u"&Retry", 9004},
                                                               {u"&Skip", 9018},
                                                               {u"S&kip All", 9019},
                                                               {u"&Try Again", 9015},
                                                               {u"&Yes", 259},
                                                               {u"Y&es to All", 9013}};

constexpr int kMaxCustomButtons = 4;
// Used only to name the check box object; it is not a button id and is never returned.
constexpr int kCheckBoxId = 5555;
// Windows' numbers of the standard icons, as callers pass them.
constexpr uint32_t kIconApplication = 32512, kIconError = 32513, kIconQuestion = 32514,
                   kIconWarning = 32515, kIconInformation = 32516;

// The value-name alphabet: letters and digits (two repeated to fill 64).
constexpr char16_t kNameTable[] =
    u"42UgYWpLlXusOfiGtITVBhqZbRcAz6FKemdnvk0C3N51JoMSDP89xayjw7HQrEK7";
// 64 characters and the terminating null. The "& 63" in XMessageBoxValueName relies on this to
// stay inside the table.
static_assert(sizeof(kNameTable) / sizeof(char16_t) == 65);

// The outcome of the load is not passed on: if LoadResString leaves s alone, the caller gets an
// empty string and falls back on that.
QString LoadRes(uint32_t id) {
  QString s;
  LoadResString(id, s);
  return s;
}

QString Cut(const QString& text) {
  return text.left(kXmbMaxCaption);
}

// The string given by number, else the text.
QString TextOrString(uint32_t id, const QString& text) {
  // The numbered string wins over the text, but an id whose string is empty still falls through to
  // the text.
  if (id != 0) {
    const QString s = LoadRes(id);
    if (!s.isEmpty()) return s;
  }
  return text;
}

// Values of 1000 and more become 10, negative ones 0, and the rest pass unchanged: 1500 gives 10,
// 999 stays 999, -5 gives 0.
int ClampSeconds(int s) {
  return s >= 1000 ? 10 : std::max(s, 0);
}

// Picks the icon by number first; the name is tried only when the number is 0. Whatever cannot be
// resolved ends as the style's information icon. An icon made from a missing file need not be
// null, so availableSizes() is what tells whether there is an image.
QIcon BoxIcon(const XMessageBoxParams_S& p, QStyle* style) {
  QStyle::StandardPixmap sp = QStyle::SP_MessageBoxInformation;
  switch (p.iconId) {
    case kIconError:
      sp = QStyle::SP_MessageBoxCritical;
      break;
    case kIconQuestion:
      sp = QStyle::SP_MessageBoxQuestion;
      break;
    case kIconWarning:
      sp = QStyle::SP_MessageBoxWarning;
      break;
    case kIconApplication:
      if (!QApplication::windowIcon().isNull()) return QApplication::windowIcon();
      break;
    case kIconInformation:
    case 0:
      break;
    default: {
      // A program icon by number or name, when the resources hold one.
      QIcon own(QStringLiteral(":/icons/%1.png").arg(p.iconId));
      if (!own.availableSizes().isEmpty()) return own;
    }
  }
  if (p.iconId == 0 && !p.iconName.isEmpty()) {
    QIcon own(QStringLiteral(":/icons/%1.png").arg(p.iconName));
    if (!own.availableSizes().isEmpty()) return own;
  }
  return style->standardIcon(sp);
}

// The dialog behind ShowXMessageBox. It works on its own copy of the parameters and expects the
// seconds in it to be clamped already. The constructor builds all widgets, but the timers start
// only in showEvent().
class CXMessageBoxDlg : public QDialog {
  Q_OBJECT

 public:
  CXMessageBoxDlg(const QString& caption, const XMessageBoxParams_S& p, QWidget* owner,
                  const QString& message)
      : QDialog(owner), m_p(p), m_message(message), m_countdown(this), m_enable(this) {
    setObjectName(QStringLiteral("XMessageBox"));
    m_countdown.setObjectName(QStringLiteral("xmb_countdown"));
    m_enable.setObjectName(QStringLiteral("xmb_enable"));
    setWindowTitle(caption);
    Build();
  }

  // The full answer, flags included. The value exec() returns is cut to 16 bits in Press(), so
  // read this one instead.
  uint32_t Result() const { return m_result; }

 public slots:
  // Timer 1: one second of the countdown.
  void OnCountdownTimer() {
    // The number is shown first and lowered afterwards, so a countdown of 3 shows 3, 2 and 1 on
    // the first three ticks and presses the default button on the fourth, about four seconds after
    // the box appeared.
    if (m_remaining > 0) {
      m_defaultButton->setText(QStringLiteral("%1 = %2").arg(m_defaultCaption).arg(m_remaining));
      --m_remaining;
      return;
    }
    m_countdown.stop();
    // Calls Press() directly, not through the button, so the timeout also works while the buttons
    // are still disabled.
    Press(m_defaultId | kXmbTimedOut);
  }

  // Timer 2: the disabled seconds are over.
  void OnEnableTimer() {
    // The timer repeats by default, so it has to be stopped here to fire just once.
    m_enable.stop();
    for (QPushButton* b : m_numbered) b->setEnabled(true);
    // Boxes with custom buttons stay closed to the close box even after the delay.
    m_closeDisabled = !m_hasOk;
    update();
  }

  void reject() override {
    // Escape and the close box: Cancel where there is one, else OK's
    // answer, without the check box.
    if (!m_hasOk) return;
    StopCountdown();
    m_result = m_p.cancelButton ? kXmbCancel : kXmbOK;
    done(static_cast<int>(m_result));
  }

 protected:
  void showEvent(QShowEvent* e) override {
    QDialog::showEvent(e);
    // A dialog can be shown more than once; placement, focus and the timers belong to the first
    // time only.
    if (m_placed) return;
    m_placed = true;
    // Position (0, 0) means "none given", so the box is then centred on the owner's window, or
    // left to Qt without an owner.
    if (m_p.posX != 0 || m_p.posY != 0) {
      move(m_p.posX, m_p.posY);
    } else if (QWidget* owner = parentWidget()) {
      const QRect o = owner->window()->frameGeometry();
      move(o.center() - rect().center());
    }
    if (m_defaultButton) m_defaultButton->setFocus();
    if (m_p.countdownSeconds > 0) m_countdown.start();
    if (m_p.disabledSeconds > 0) m_enable.start(m_p.disabledSeconds * 1000);
  }

  // Reached by clicks beside the controls. The buttons and the check box take their own clicks and
  // stop the countdown in their handlers.
  void mousePressEvent(QMouseEvent* e) override {
    StopCountdown();
    QDialog::mousePressEvent(e);
  }

  void closeEvent(QCloseEvent* e) override {
    if (m_closeDisabled) {
      e->ignore();
      return;
    }
    QDialog::closeEvent(e);
  }

 private:
  // Looks in three places: the caller's caption if useCaptions is set and it is not empty, then
  // the interface language, then the built-in text. The result is cut to kXmbMaxCaption
  // characters.
  QString Caption(int index) const {
    if (m_p.useCaptions && !m_p.captions[index].isEmpty()) return Cut(m_p.captions[index]);
    // In the interface language, as every other button of the program.
    const QString s = Lang(kCaptionDefaults[index].stringId);
    return Cut(s.isEmpty() ? QString::fromUtf16(kCaptionDefaults[index].text) : s);
  }

  void Build() {
    QStyle* st = style();
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(8, 8, 12, 12);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(10);

    const int iconSize = st->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("xmb_icon"));
    icon->setPixmap(BoxIcon(m_p, st).pixmap(iconSize, iconSize));
    icon->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    grid->addWidget(icon, 0, 0, Qt::AlignTop);

    auto* text = new QLabel(m_message, this);
    text->setObjectName(QStringLiteral("xmb_message"));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    const QScreen* screen = QGuiApplication::primaryScreen();
    const int screenWidth = screen ? screen->geometry().width() : 1024;
    // As wide as the text needs within half the screen, as few lines as that gives.
    const int maxWidth = std::max(200, screenWidth / 2 + 64 - iconSize);
    // Measures the wrapped text in a rectangle of practically unlimited height, so only the width
    // limits it. On a screen 1920 wide with a 32 pixel icon, maxWidth is 960 + 64 - 32 = 992.
    const QRect need = text->fontMetrics().boundingRect(
        QRect(0, 0, maxWidth, 1 << 20), Qt::TextWordWrap | Qt::TextExpandTabs, m_message);
    text->setMinimumWidth(std::min(maxWidth, need.width() + 2));
    text->setMaximumWidth(maxWidth);
    grid->addWidget(text, 0, 1, Qt::AlignTop | Qt::AlignLeft);

    // Buttons: OK, or up to four custom captions, then the report button.
    const int buttonWidth = m_p.countdownSeconds > 0 ? 100 : 78;
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    row->addStretch();
    const QString custom = TextOrString(m_p.customButtonsId, m_p.customButtons);
    if (custom.isEmpty()) {
      m_hasOk = true;
      AddButton(row, kXmbOK, Caption(kXmbCapOK), buttonWidth);
      if (m_p.cancelButton) AddButton(row, kXmbCancel, Caption(kXmbCapCancel), buttonWidth);
    } else {
      // One caption per line; lines after the fourth are dropped. "Save\nDiscard" gives
      // kXmbCustom1 and kXmbCustom1 + 1. The cancelButton setting has no effect in this branch.
      const QStringList names = custom.split(u'\n');
      for (int i = 0; i < names.size() && i < kMaxCustomButtons; ++i)
        AddButton(row, kXmbCustom1 + i, Cut(names[i]), buttonWidth);
    }
    if (m_p.reportCallback) {
      QString report = Cut(TextOrString(m_p.reportCaptionId, m_p.reportCaption));
      if (report.isEmpty()) report = Caption(kXmbCapReport);
      auto* b = AddButton(row, kXmbReport, report, buttonWidth);
      // Keeps the report button from becoming the default when it gets the focus, so Enter does
      // not move to it that way.
      b->setAutoDefault(false);
    }
    // The row already starts with a stretch: a second one at the end centres the buttons, leaving
    // it out pushes them to the right.
    if (!(m_p.options & kXmbRightJustifyButtons)) row->addStretch();
    grid->addLayout(row, 1, 0, 1, 2);

    m_check = new QCheckBox(Caption(kXmbCapDontShowAgain), this);
    m_check->setObjectName(QStringLiteral("xmb_check_%1").arg(kCheckBoxId));
    connect(m_check, &QCheckBox::clicked, this, [this] { StopCountdown(); });
    grid->addWidget(m_check, 2, 0, 1, 2, Qt::AlignLeft);
    KeepTitleWhole(this, grid);

    // The first button added is the default: OK or the first custom one. The report button is
    // added last and so never takes this place.
    m_defaultButton = m_buttons.empty() ? nullptr : m_buttons.front();
    if (m_defaultButton) {
      m_defaultButton->setDefault(true);
      m_defaultId = m_buttonIds.front();
      m_defaultCaption = m_defaultButton->text();
    }

    m_remaining = m_p.countdownSeconds;
    m_countdown.setInterval(1000);
    connect(&m_countdown, &QTimer::timeout, this, &CXMessageBoxDlg::OnCountdownTimer);
    connect(&m_enable, &QTimer::timeout, this, &CXMessageBoxDlg::OnEnableTimer);

    // Custom buttons have no answer for the close box.
    m_closeDisabled = !m_hasOk;
    Qt::WindowFlags flags = Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint;
    if (m_hasOk) flags |= Qt::WindowCloseButtonHint;
    // Changing window flags hides a visible window, so this has to happen before the box is shown.
    setWindowFlags(flags);
    if (m_p.disabledSeconds > 0) {
      for (QPushButton* b : m_numbered) b->setEnabled(false);
      m_closeDisabled = true;
    }
    setModal(true);
  }

  QPushButton* AddButton(QHBoxLayout* row, uint32_t id, const QString& caption, int width) {
    auto* b = new QPushButton(caption, this);
    b->setObjectName(QStringLiteral("xmb_button_%1").arg(id));
    b->setMinimumWidth(width);
    b->setMinimumHeight(23);
    row->addWidget(b);
    m_buttons.push_back(b);
    m_buttonIds.push_back(id);
    if (id <= 26) m_numbered.push_back(b);
    connect(b, &QPushButton::clicked, this, [this, id] { OnCommand(id); });
    return b;
  }

  // Puts the plain caption back without the number. The countdown is not started again afterwards.
  // Does nothing when no countdown is running, so any handler may call it.
  void StopCountdown() {
    if (!m_countdown.isActive()) return;
    m_countdown.stop();
    if (m_defaultButton) m_defaultButton->setText(m_defaultCaption);
  }

  void OnCommand(uint32_t id) {
    StopCountdown();
    // Reporting hands the message to the callback and leaves the box open, since the user still
    // has to answer it.
    if (id == kXmbReport) {
      if (m_p.reportCallback) m_p.reportCallback(m_message, m_p.reportValue);
      return;
    }
    Press(id);
  }

  void Press(uint32_t value) {
    // A cancel is this time's answer only: remembered, the command could
    // never run again.
    const bool keep = m_check->isChecked() && value != kXmbCancel;
    if (keep) value |= kXmbDontShowAgain;
    // The flag is already in value here, so the stored number carries it. Without a callerModule
    // the caller still gets the flag, but nothing is stored.
    if (keep && m_p.callerModule && *m_p.callerModule) Remember(value);
    m_result = value;
    done(static_cast<int>(value & 0xFFFF));
  }

  // Opens the key with kRegCreateKey, unlike ReadRemembered(). If the key cannot be opened, the
  // answer is dropped silently and the box appears again next time.
  void Remember(uint32_t value) const {
    CRegistry key(kRegCreateKey);
    if (!key.OpenKey(XMessageBoxKeyPath(m_p.companyKey).c_str())) return;
    const std::u16string name = XMessageBoxValueName(m_p.callerModule, m_p.callerLine);
    key.Entry(name).SetNumber(value);  // a failed write is not reported
  }

  XMessageBoxParams_S m_p;
  QString m_message;
  uint32_t m_result = kXmbOK;
  bool m_hasOk = false;
  bool m_closeDisabled = false;
  bool m_placed = false;
  std::vector<QPushButton*> m_buttons;
  // Parallel to m_buttons: AddButton() appends to both, so the same index means the same button.
  std::vector<uint32_t> m_buttonIds;
  std::vector<QPushButton*> m_numbered;  // buttons 1 to 26
  QPushButton* m_defaultButton = nullptr;
  uint32_t m_defaultId = kXmbOK;
  QString m_defaultCaption;
  QCheckBox* m_check = nullptr;
  QTimer m_countdown;
  QTimer m_enable;
  // The number the next tick will show, not the time left.
  int m_remaining = 0;
};

// True only for an existing numeric value that has at least one of kXmbRememberedBits; otherwise
// answer is left untouched and the box is shown.
bool ReadRemembered(const XMessageBoxParams_S& p, uint32_t* answer) {
  CRegistry key;
  if (!key.OpenKey(XMessageBoxKeyPath(p.companyKey).c_str())) return false;
  CRegEntry& e = key.Entry(XMessageBoxValueName(p.callerModule, p.callerLine));
  if (!e.Exists() || e.Type() != plat::kRegNumber) return false;
  if (!(e.Number() & kXmbRememberedBits)) return false;
  *answer = e.Number();
  return true;
}

}  // namespace

// With companyKey "Abc" and a program file app.exe the path is Software\Abc\app.exe\XMessageBox;
// an empty companyKey leaves out its part. The file name keeps its extension, so renaming the
// program loses sight of the remembered answers.
std::u16string XMessageBoxKeyPath(const QString& companyKey) {
  QString exe = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
  if (exe.isEmpty()) exe = QStringLiteral("ombrix");
  QString path = QStringLiteral("Software\\");
  if (!companyKey.isEmpty()) path += companyKey + u'\\';
  path += exe + QStringLiteral("\\XMessageBox");
  return path.toStdU16String();
}

std::u16string XMessageBoxValueName(const char16_t* module, int line) {
  std::u16string name;
  for (size_t i = 0; module && module[i]; ++i) {
    const unsigned c = module[i];
    name += kNameTable[(c + (c >> 6) + 7 * i) & 63];
  }
  for (char ch : std::to_string(line)) name += static_cast<char16_t>(ch);
  return name;
}

// Blocks until the box is answered. The result may carry kXmbDontShowAgain or kXmbTimedOut on top
// of the button id, so mask these off before comparing. Null params means default settings.
uint32_t ShowXMessageBox(const QString& caption, const XMessageBoxParams_S* params, QWidget* owner,
                         const QString& message) {
  if (!owner) owner = QApplication::activeWindow();
  XMessageBoxParams_S p = params ? *params : XMessageBoxParams_S();

  if (p.callerModule && *p.callerModule) {
    uint32_t answer = 0;
    // A remembered answer returns before the beep and the dialog, with its stored flags still set.
    if (ReadRemembered(p, &answer)) return answer;
  }
  p.countdownSeconds = ClampSeconds(p.countdownSeconds);
  p.disabledSeconds = ClampSeconds(p.disabledSeconds);

  CXMessageBoxDlg box(caption.isEmpty() ? QStringLiteral("Error") : caption, p, owner, message);
  QApplication::beep();
  box.exec();
  return box.Result();
}

// Loads both texts by id and calls the overload above, where a caption that comes back empty turns
// into "Error".
uint32_t ShowXMessageBox(uint32_t captionId, const XMessageBoxParams_S* params, QWidget* owner,
                         uint32_t messageId) {
  return ShowXMessageBox(LoadRes(captionId), params, owner, LoadRes(messageId));
}

#include "xmessagebox.moc"
