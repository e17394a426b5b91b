/*
 * Asks for a sign and four whole numbers and leaves them in the dialog's public members for the
 * caller. OnOK reads all the fields into a local array and copies them only when every one is
 * accepted, so a refusal or a cancel leaves the numbers as they were. The sign is different: the
 * radio buttons write m_bSign at once, so the members count as an answer only after Exec returns
 * true. The window position is restored at the first show and saved in done.
 */
#include "photo/shifttimedlg.h"

#include <QtWidgets/QFrame>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QVBoxLayout>

#include "settings/langstring.h"
#include "settings/numbertext.h"
#include "store/command/cmdsvc.h"
#include "widgets/dlgpos.h"

namespace {

constexpr uint32_t kStrCaption = 117;
constexpr uint32_t kStrLabels[4] = {169, 170, 61188, 158};
constexpr uint32_t kStrOK = 61195;
constexpr uint32_t kStrCancel = 61196;
const QString kDlgClass = QStringLiteral("CShiftPhotoTimeDlg");

}  // namespace

// Text made only of blanks counts as empty and gives 0. The value pointer must not be null.
TypedNumberFault ReadShiftField(const QString& text, int* value) {
  // A field left empty shifts by none of its unit.
  if (text.trimmed().isEmpty()) {
    *value = 0;
    return TypedNumberFault::kNone;
  }
  return ReadTypedWhole(text, false, kShiftFieldMax, value);
}

bool ParseShiftField(const QString& text, int* value) {
  return ReadShiftField(text, value) == TypedNumberFault::kNone;
}

CShiftPhotoTimeDlg::CShiftPhotoTimeDlg(QWidget* parent) : QDialog(parent) {
  setObjectName(kDlgClass);
  m_plus = new QRadioButton(QStringLiteral("+"), this);
  m_plus->setObjectName(QStringLiteral("Plus"));
  m_minus = new QRadioButton(QStringLiteral("-"), this);
  m_minus->setObjectName(QStringLiteral("Minus"));
  auto* signs = new QVBoxLayout;
  signs->addWidget(m_plus);
  signs->addWidget(m_minus);
  auto* fields = new QHBoxLayout;
  fields->addLayout(signs);
  for (int i = 0; i < 4; ++i) {
    m_edits[i] = new QLineEdit(this);
    m_edits[i]->setObjectName(QStringLiteral("Field%1").arg(i));
    // Room for blanks and a "+" around the digits; the reader decides.
    m_edits[i]->setMaxLength(kShiftFieldMaxDigits + 8);
    m_edits[i]->setMinimumWidth(56);
    m_labels[i] = new QLabel(this);
    fields->addWidget(m_edits[i]);
    fields->addWidget(m_labels[i]);
  }
  auto* line = new QFrame(this);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  m_ok = new QPushButton(this);
  m_ok->setDefault(true);
  m_cancel = new QPushButton(this);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(m_ok);
  buttons->addWidget(m_cancel);
  auto* box = new QVBoxLayout(this);
  box->addLayout(fields);
  box->addWidget(line);
  box->addLayout(buttons);
  box->setSizeConstraint(QLayout::SetMinimumSize);

  // clicked, unlike toggled, is not emitted by setChecked, so UpdateSignButtons can set both
  // buttons without calling these handlers again.
  connect(m_plus, &QRadioButton::clicked, this, [this] { OnPlus(); });
  connect(m_minus, &QRadioButton::clicked, this, [this] { OnMinus(); });
  connect(m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);

  UpdateLangTexts();
  // The fields take the members' values here only; members set after construction do not show up
  // in them.
  const int values[4] = {m_nDays, m_nHours, m_nMinutes, m_nSeconds};
  for (int i = 0; i < 4; ++i) m_edits[i]->setText(QString::number(values[i]));
  UpdateSignButtons();
}

CShiftPhotoTimeDlg::~CShiftPhotoTimeDlg() = default;

bool CShiftPhotoTimeDlg::Exec() {
  return exec() == QDialog::Accepted;
}

void CShiftPhotoTimeDlg::UpdateLangTexts() {
  setWindowTitle(Lang(kStrCaption));
  for (int i = 0; i < 4; ++i) m_labels[i]->setText(Lang(kStrLabels[i]));
  m_ok->setText(Lang(kStrOK));
  m_cancel->setText(Lang(kStrCancel));
}

void CShiftPhotoTimeDlg::UpdateSignButtons() {
  m_plus->setChecked(m_bSign);
  m_minus->setChecked(!m_bSign);
}

void CShiftPhotoTimeDlg::OnPlus() {
  m_bSign = m_plus->isChecked();
  UpdateSignButtons();
}

void CShiftPhotoTimeDlg::OnMinus() {
  // The minus button shows the opposite of m_bSign, hence the negation: minus checked gives false.
  m_bSign = !m_minus->isChecked();
  UpdateSignButtons();
}

void CShiftPhotoTimeDlg::OnOK() {
  // With 1, 2, x and 5 typed, the loop stops at the third field, names it in the message and
  // selects its text; the 1 and 2 already read go no further than this array.
  int values[4] = {};
  for (int i = 0; i < 4; ++i) {
    const TypedNumberFault fault = ReadShiftField(m_edits[i]->text(), &values[i]);
    if (fault != TypedNumberFault::kNone) {
      cmdMessageBox(TypedNumberRefusal(fault, TypedFieldName(Lang(kStrLabels[i])), kShiftFieldMax),
                    kMbOK | kMbIconWarning);
      m_edits[i]->setFocus();
      m_edits[i]->selectAll();
      return;
    }
  }
  m_nDays = values[0];
  m_nHours = values[1];
  m_nMinutes = values[2];
  m_nSeconds = values[3];
  accept();
}

void CShiftPhotoTimeDlg::showEvent(QShowEvent* event) {
  // Show events can come more than once for the same dialog. Restoring at the first only keeps a
  // later one from undoing a move by the user.
  if (!m_placed) {
    m_placed = true;
    RestoreDlgPosition(this, kDlgClass);
    cmdHideMapPopups();
  }
  QDialog::showEvent(event);
}

void CShiftPhotoTimeDlg::done(int result) {
  // accept and reject both end in done, so OK and Cancel alike save the position, and they do so
  // before the base class hides the window.
  SaveDlgPosition(this, kDlgClass);
  QDialog::done(result);
}
