/*
 * Shows the workspace's project folders in a list and hands opening, deleting, importing and
 * exporting to the code that owns those jobs. The static presenter functions read the folders and
 * call the project command object, the import routine or the frame document, while the dialog only
 * holds the widgets and passes on the selected name. No project list is kept between calls: after
 * a delete or an import, Fill reads the folders again and chooses the row. DoModal must fill the
 * list before it runs the window, and closing goes through done, which stores the placement that
 * the first showEvent restores.
 */
#include "app/prod/dialogs/prjmgrdlg.h"

#include <QtWidgets/QFrame>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>
#include <algorithm>

#include "app/prod/dialogs/iconmgrdlg.h"
#include "app/prod/frame/framesvc.h"
#include "app/prod/frame/prjshell.h"
#include "app/prod/frame/shellui.h"
#include "settings/langstring.h"
#include "store/command/prjcmdobj.h"
#include "store/project/prjfolder.h"
#include "store/project/prjmgr.h"
#include "widgets/dlgpos.h"
#include "widgets/waitcursor.h"

namespace {

// Ids of string resources. Lang turns most of them into captions; kStrAskDelete is loaded as a
// pattern that FormatMsg fills with the project's name.
constexpr uint32_t kStrCaption = 41600;
constexpr uint32_t kStrList = 41601;
constexpr uint32_t kStrOpen = 41602;
constexpr uint32_t kStrDelete = 41603;
constexpr uint32_t kStrExport = 41604;
constexpr uint32_t kStrImport = 164;
constexpr uint32_t kStrClose = 165;
constexpr uint32_t kStrAskDelete = 51;
// Saving and restoring the placement both use this key. Under a new key the placements stored so
// far would no longer be found.
const QString kPlacement = QStringLiteral("CPrjMgrDlg");

}  // namespace

// ---- the projects, apart from the window ----------------------------------

QStringList PrjMgrPresenter::Projects() {
  FileEntryList_S list;
  ListSubFolders(prjMgr_C::g_GetPrjMgr().GetWorkspaceFolder(), list);
  QStringList out;
  for (int i = 0; i < list.Count(); ++i)
    out << QString::fromStdU16String(GetFileEntryName(list, i));
  // Names that differ only in case compare equal at first, so the exact comparison decides:
  // "Alpha" comes before "alpha". Without it their order could vary, as std::sort does not keep
  // equal elements in place.
  std::sort(out.begin(), out.end(), [](const QString& a, const QString& b) {
    const int c = a.compare(b, Qt::CaseInsensitive);
    return c != 0 ? c < 0 : a < b;
  });
  return out;
}

// For {"Alpha", "Beta"} the name "beta" gives 1, while "Gamma" or an empty name gives 0. Rows
// match the order Projects returned, so the list must show the names in that order.
int PrjMgrPresenter::SelectionFor(const QStringList& projects, const QString& name) {
  if (projects.isEmpty()) return -1;
  if (!name.isEmpty()) {
    for (int i = 0; i < projects.size(); ++i)
      if (projects[i].compare(name, Qt::CaseInsensitive) == 0) return i;
  }
  return 0;
}

QString PrjMgrPresenter::ImportPrjFiles(QString& path, QWidget* owner, QStringList* chosen) {
  return ImportPrjPackages(path, owner, chosen);
}

void PrjMgrPresenter::Open(const QString& name) {
  if (!name.isEmpty()) prjCmdObj_C::g_GetPrjCmdObj().OpenPrj(name);
}

bool PrjMgrPresenter::Delete(const QString& name, QWidget* owner) {
  if (name.isEmpty()) return false;
  QString ask;
  LoadResString(kStrAskDelete, ask);
  // Any answer but Yes leaves the project alone and tells the caller that nothing needs
  // refreshing.
  if (ShellMessageBox(FormatMsg(ask, name), kMbYesNo, owner) != kIdYes) return false;
  prjCmdObj_C::g_GetPrjCmdObj().DeletePrj(name);
  // Reports the user's answer, not the outcome of DeletePrj. OnDelete then reads the folders
  // again, so the list shows what is really there.
  return true;
}

void PrjMgrPresenter::Export(const QString& name) {
  // Does nothing when there is no frame document or no name.
  if (CFrameDoc_I* doc = GetFrameDoc(); doc && !name.isEmpty()) doc->ExportPrjCopy(name);
}

// ---- the window -------------------------------------------------------------

CPrjMgrDlg::CPrjMgrDlg(QWidget* parent) : QDialog(parent ? parent : GetMainWindow()) {
  setObjectName(QStringLiteral("CPrjMgrDlg"));
  setWindowTitle(Lang(kStrCaption));
  m_label = new QLabel(Lang(kStrList), this);
  m_list = new QListWidget(this);
  m_list->setObjectName(QStringLiteral("ProjectList"));
  m_list->setSelectionMode(QAbstractItemView::SingleSelection);
  auto button = [this](uint32_t id, const char* name) {
    auto* b = new QPushButton(Lang(id), this);
    b->setObjectName(QString::fromLatin1(name));
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter pressed in the
    // list would then click one of them.
    b->setAutoDefault(false);
    return b;
  };
  m_open = button(kStrOpen, "Open");
  m_delete = button(kStrDelete, "Delete");
  m_importBtn = button(kStrImport, "Import");
  m_export = button(kStrExport, "Export");
  m_close = button(kStrClose, "Close");

  auto* side = new QVBoxLayout;
  for (QPushButton* b : {m_open, m_delete, m_importBtn, m_export}) side->addWidget(b);
  side->addStretch(1);
  auto* middle = new QHBoxLayout;
  middle->addWidget(m_list, 1);
  middle->addLayout(side);
  auto* line = new QFrame(this);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  auto* bottom = new QHBoxLayout;
  bottom->addStretch(1);
  bottom->addWidget(m_close);
  auto* box = new QVBoxLayout(this);
  box->addWidget(m_label);
  box->addLayout(middle, 1);
  box->addWidget(line);
  box->addLayout(bottom);
  resize(460, 400);

  connect(m_open, &QPushButton::clicked, this, &CPrjMgrDlg::OnOpen);
  // The signal's item argument is dropped: OnOpen asks for the selection itself, so a double click
  // and the button take the same path.
  connect(m_list, &QListWidget::itemDoubleClicked, this, &CPrjMgrDlg::OnOpen);
  connect(m_delete, &QPushButton::clicked, this, &CPrjMgrDlg::OnDelete);
  connect(m_importBtn, &QPushButton::clicked, this, &CPrjMgrDlg::OnImport);
  connect(m_export, &QPushButton::clicked, this, &CPrjMgrDlg::OnExport);
  // Passes its own result code, so that DoModal can tell Close from Escape, which arrives as
  // QDialog::Rejected.
  connect(m_close, &QPushButton::clicked, this, [this] { done(kIdClose); });
  // A mouse click makes the row current before it selects it: the buttons
  // follow the selection, whichever comes last.
  connect(m_list, &QListWidget::currentRowChanged, this, &CPrjMgrDlg::UpdateButtons);
  connect(m_list, &QListWidget::itemSelectionChanged, this, &CPrjMgrDlg::UpdateButtons);
}

CPrjMgrDlg::~CPrjMgrDlg() = default;

QString CPrjMgrDlg::ImportPrjFiles(QString& path, QStringList* chosen) {
  return PrjMgrPresenter::ImportPrjFiles(path, GetMainWindow(), chosen);
}

int CPrjMgrDlg::DoModal() {
  m_select.clear();
  // Reads the flag and resets it in one step, so import mode holds for one run; the next DoModal
  // goes straight to the list unless SetImportFlag is called again.
  if (std::exchange(m_import, false)) {
    QString path;
    m_select = ImportPrjFiles(path);
    if (m_select.isEmpty()) return kIdCancel;
  }
  // A project just imported is preselected; without an import it is the active project.
  const QString name = m_select.isEmpty()
                           ? QString::fromStdU16String(prjMgr_C::g_GetPrjMgr().GetActivePrjName())
                           : m_select;
  Fill(name);
  m_list->setFocus();
  // Folds each result other than kIdClose into kIdCancel, so callers see just these two values.
  return exec() == kIdClose ? int(kIdClose) : int(kIdCancel);
}

void CPrjMgrDlg::Fill(const QString& name) {
  m_list->clear();
  const QStringList projects = PrjMgrPresenter::Projects();
  m_list->addItems(projects);
  const int row = PrjMgrPresenter::SelectionFor(projects, name);
  // The row is -1 when there are no projects, and then nothing is made current.
  if (row >= 0) m_list->setCurrentRow(row);
  // Needed even when no row was set: with an empty list this is what disables the buttons that act
  // on a project.
  UpdateButtons();
}

QString CPrjMgrDlg::SelectedName() const {
  QListWidgetItem* item = m_list->currentItem();
  // Current and selected are separate states in Qt: a Ctrl+click can deselect the row and leave it
  // current. Such a row counts as no choice and gives an empty name.
  return item && item->isSelected() ? item->text() : QString();
}

void CPrjMgrDlg::UpdateButtons() {
  const bool any = !SelectedName().isEmpty();
  // Import and Close need no project, so they stay enabled.
  for (QPushButton* b : {m_open, m_delete, m_export}) b->setEnabled(any);
}

void CPrjMgrDlg::OnOpen() {
  const QString name = SelectedName();
  if (name.isEmpty()) return;
  PrjMgrPresenter::Open(name);
  done(kIdClose);
}

void CPrjMgrDlg::OnDelete() {
  if (!PrjMgrPresenter::Delete(SelectedName(), this)) return;
  // The deleted name is gone, so no name is passed and the first remaining project is selected.
  Fill(QString());
}

void CPrjMgrDlg::OnImport() {
  QString path;
  // The path is only an output the routine requires. The returned name picks the row; an empty
  // one, as after a cancelled import, selects the first project.
  Fill(PrjMgrPresenter::ImportPrjFiles(path, this));
}

void CPrjMgrDlg::OnExport() {
  PrjMgrPresenter::Export(SelectedName());
  UpdateButtons();
}

void CPrjMgrDlg::showEvent(QShowEvent* event) {
  // Only the first show restores the placement, so a dialog shown again stays where the user left
  // it.
  if (!m_placed) {
    m_placed = true;
    HideMapPopups();
    RestoreDlgPosition(this, kPlacement);
  }
  QDialog::showEvent(event);
}

void CPrjMgrDlg::done(int result) {
  // Saved before the base class hides the window. Escape and the close box get here too, since
  // QDialog routes them through done.
  SaveDlgPosition(this, kPlacement);
  QDialog::done(result);
}
