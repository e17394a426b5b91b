/*
 * Asks for a new name and releases it only once the text has passed a check. The edit starts with
 * a prompt text; OK runs OnOK, which lets AcceptRenameText judge the text and either keeps the
 * dialog open or stores the name and accepts. Callers run Exec first and read the name only when
 * it returned true. The placement is restored on the first show and saved in done.
 */
#include "app/prod/dialogs/renamedlg.h"

#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include "app/prod/frame/framesvc.h"
#include "app/prod/frame/shellui.h"
#include "settings/langstring.h"
#include "widgets/dlgpos.h"

namespace {

constexpr uint32_t kStrCaption = 248;
constexpr uint32_t kStrOldName = 249;
constexpr uint32_t kStrNewName = 250;
// Used twice: the constructor puts this text into the edit and AcceptRenameText refuses it. Both
// must use the same id, or the untouched prompt would pass as a name.
constexpr uint32_t kStrPrompt = 27;
constexpr uint32_t kStrGiveName = 21;
constexpr uint32_t kStrOK = 61195;
constexpr uint32_t kStrCancel = 61196;

}  // namespace

bool AcceptRenameText(const QString& text) {
  if (text.isEmpty() || text == Lang(kStrPrompt)) {
    ShellMessageBox(Lang(kStrGiveName), kMbOK);
    return false;
  }
  return true;
}

CRenameDlg::CRenameDlg(const QString& oldName, QWidget* parent)
    : QDialog(parent ? parent : GetMainWindow()), m_old(oldName) {
  setObjectName(QStringLiteral("CRenameDlg"));
  setWindowTitle(Lang(kStrCaption));
  m_oldLabel = new QLabel(Lang(kStrOldName), this);
  m_oldName = new QLabel(m_old, this);
  m_oldName->setObjectName(QStringLiteral("OldName"));
  // Lets the user mark and copy parts of the old name for use in the new one.
  m_oldName->setTextInteractionFlags(Qt::TextSelectableByMouse);
  m_newLabel = new QLabel(Lang(kStrNewName), this);
  m_edit = new QLineEdit(this);
  m_edit->setObjectName(QStringLiteral("NewName"));
  m_ok = new QPushButton(Lang(kStrOK), this);
  m_ok->setDefault(true);
  m_cancel = new QPushButton(Lang(kStrCancel), this);

  auto* grid = new QGridLayout;
  grid->addWidget(m_oldLabel, 0, 0);
  grid->addWidget(m_oldName, 0, 1);
  grid->addWidget(m_newLabel, 1, 0);
  grid->addWidget(m_edit, 1, 1);
  grid->setColumnStretch(1, 1);
  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton(m_ok, QDialogButtonBox::AcceptRole);
  buttons->addButton(m_cancel, QDialogButtonBox::RejectRole);
  auto* box = new QVBoxLayout(this);
  box->addLayout(grid);
  box->addStretch(1);
  box->addWidget(buttons);
  // OK leads to OnOK, not straight to accept, so that a refused text can keep the dialog open. The
  // button box's own accepted signal stays unconnected.
  connect(m_ok, &QPushButton::clicked, this, &CRenameDlg::OnOK);
  connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);

  // The prompt, all selected, so typing replaces it.
  m_edit->setText(Lang(kStrPrompt));
  m_edit->selectAll();
  m_edit->setFocus();
  resize(380, 140);
}

CRenameDlg::~CRenameDlg() = default;

// Cancel, Escape and the close box all give false, and m_newName is then not set by this run.
bool CRenameDlg::Exec() {
  return exec() == QDialog::Accepted;
}

void CRenameDlg::OnOK() {
  const QString text = m_edit->text();
  if (!AcceptRenameText(text)) {
    // The message box took the keyboard; the user can go on typing at once.
    m_edit->setFocus();
    return;
  }
  // Stored before accept, which ends the modal loop and lets the caller read it.
  m_newName = text;
  accept();
}

void CRenameDlg::showEvent(QShowEvent* event) {
  // Later shows keep the place the dialog already has. The key here must be the one that done
  // saves under.
  if (!m_placed) {
    m_placed = true;
    HideMapPopups();
    RestoreDlgPosition(this, QStringLiteral("CRenameDlg"));
  }
  QDialog::showEvent(event);
}

void CRenameDlg::done(int result) {
  // Runs for OK and Cancel alike, while the window is still visible.
  SaveDlgPosition(this, QStringLiteral("CRenameDlg"));
  QDialog::done(result);
}
