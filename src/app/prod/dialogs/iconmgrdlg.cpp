/*
 * Shows the icon pool in a window and changes it on the user's orders. Presenter functions list,
 * delete, import and rename the pool's icon files; the shared window calls them from its buttons
 * and label edits. After a change the window does not patch single rows but rebuilds the list from
 * the pool through Fill. Each row keeps its pool name beside the editable label, which is how a
 * rename is noticed and undone. A subclass lays the window out once with Build and calls Fill to
 * give it rows.
 */
#include "app/prod/dialogs/iconmgrdlg.h"

#include <QtCore/QFileInfo>
#include <QtCore/QTimer>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStyle>
#include <QtWidgets/QVBoxLayout>

#include "app/prod/frame/framesvc.h"
#include "app/prod/frame/prjshell.h"
#include "app/prod/frame/shellui.h"
#include "imaging/ximage.h"
#include "map/core/iconimagelist.h"
#include "settings/langstring.h"
#include "store/command/cmdsvc.h"
#include "store/project/iconmgr.h"
#include "store/project/prjerr.h"
#include "store/project/prjfolder.h"
#include "widgets/dlgpos.h"
#include "widgets/waitcursor.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kStrCaption = 162;
constexpr uint32_t kStrPool = 163;
constexpr uint32_t kStrImport = 164;
constexpr uint32_t kStrNotImported = 40972;       // "The icon file %s was not imported: %s."
constexpr uint32_t kStrIconsNotImported = 41860;  // "These icon files were not imported:"
constexpr uint32_t kStrIconNotCopied = 41861;     // "it could not be copied into the icon folder"
constexpr uint32_t kStrClose = 165;
constexpr uint32_t kStrReplaceIcon = 31;
// Both dialogs keep one placement.
const QString kPlacement = QStringLiteral("CIconMgrDlg");
constexpr uint32_t kStrIconFile = 43846;  // "Icon File (%s)"
// Item data holding the name the pool knows the icon by. The label can differ from it while a
// typed name is still undecided.
constexpr int kOldNameRole = Qt::UserRole + 1;

// The framework's loading: the question keeps its second line.
QString Res(uint32_t id) {
  QString s;
  LoadResString(id, s);
  return s;
}

SystemPoolIconMgr& Pool() {
  return SystemPoolIconMgr::g_GetSystemPoolIconMgr();
}

}  // namespace

// ---- the pool, apart from the windows -----------------------------------------

QStringList IconPoolPresenter::List() {
  FileEntryList_S list;
  Pool().ListIcons(list);
  QStringList out;
  for (int i = 0; i < list.Count(); ++i)
    out << QString::fromStdU16String(GetFileEntryName(list, i));
  return out;
}

// Neither this loop nor OnDelete asks the user to confirm. The names must be pool names, not
// labels being edited.
void IconPoolPresenter::Delete(const QStringList& names) {
  for (const QString& name : names) {
    const int err = Pool().RemoveIcon(name.toStdU16String());
    if (err != PRJ_OK) ShowPrjError(err, name);
  }
}

// The result tells only whether files were chosen. It is kIdOK even when each file was refused or
// skipped, so a caller has to look at the pool to see what arrived.
int IconPoolPresenter::Import(QWidget* owner) {
  ShellFileDlg_S request;
  request.multiple = true;
  request.filter = FileFilterText(
      {{kStrIconFile, "BMP;JPEG;GIF;TIFF;PNG;ICO",
        "*.BMP;*.DIB;*.RLE;*.JPG;*.JPEG;*.JPE;*.JFIF;*.GIF;*.TIF;*.TIFF;*.PNG;*.ICO"},
       {0, "BMP (*.BMP;*.DIB;*.RLE)", "*.BMP;*.DIB;*.RLE"},
       {0, "JPEG (*.JPG;*.JPEG;*.JPE;*.JFIF)", "*.JPG;*.JPEG;*.JPE;*.JFIF"},
       {0, "GIF (*.GIF)", "*.GIF"},
       {0, "TIFF (*.TIF;*.TIFF)", "*.TIF;*.TIFF"},
       {0, "PNG (*.PNG)", "*.PNG"},
       {0, "ICO (*.ICO)", "*.ICO"}});
  const QStringList files = ShellFileDialog(request, owner);
  if (files.isEmpty()) return kIdCancel;
  // A file that is no picture would sit in the pool as an icon that never
  // draws: refused, named, with its reason, as is a picture that could not be
  // copied; several in one list.
  std::vector<cmdFileRefusal_S> refused;
  for (const QString& file : files) {
    const fs::path path = fs::path(file.toStdString());
    // The picture check comes before the replace question, so the user is not asked about a file
    // that would be refused anyway.
    if (const QString why = PictureRefusalText(path); !why.isEmpty()) {
      refused.push_back({file, why});
      continue;
    }
    // A "no" to replacing is the user's choice and not a failure: the file is skipped without an
    // entry in the refusals.
    if (Pool().HasIconFile(path) && ShellMessageBox(FormatMsg(Res(kStrReplaceIcon), file),
                                                    kMbOKCancel | kMbIconQuestion, owner) != kIdOK)
      continue;
    if (Pool().ImportIconFile(path).empty()) refused.push_back({file, Lang(kStrIconNotCopied)});
  }
  if (refused.size() == 1)
    ShellMessageBox(
        FormatMsg(Lang(kStrNotImported), QStringList{refused[0].name, refused[0].reason}),
        kMbOK | kMbIconWarning, owner);
  else
    cmdFileListMessage(Lang(kStrIconsNotImported), refused, kMbOK | kMbIconWarning);
  return kIdOK;
}

// Both early returns come before the pool is touched, and an empty name gives no message. Typing
// "a.ico" over "a.ico" answers kUnchanged; a pool error is shown under the new name and answers
// kEditAgain.
IconPoolPresenter::RenameResult IconPoolPresenter::Rename(const QString& oldName,
                                                          const QString& newName) {
  if (newName.isEmpty()) return kEditAgain;
  if (newName == oldName) return kUnchanged;
  const int err = Pool().RenameIconFile(oldName.toStdU16String(), newName.toStdU16String());
  if (err == PRJ_OK) return kRenamed;
  ShowPrjError(err, newName);
  return kEditAgain;
}

namespace {

// Borrowed, not owned: nothing here deletes it. Images hands out a reference to it, so it has to
// be set back to null before the list it points to goes away.
IconImageList_C* g_programImages = nullptr;

}  // namespace

void IconPoolPresenter::SetProgramImages(IconImageList_C* images) {
  g_programImages = images;
}

IconImageList_C& IconPoolPresenter::Images() {
  if (g_programImages) return *g_programImages;
  // Made at the first call that finds no program list, then kept until the program ends, even if a
  // program list is set later.
  static IconImageList_C own(&Pool());
  return own;
}

// ---- the shared window --------------------------------------------------------

CIconPoolDlg::CIconPoolDlg(QWidget* parent) : QDialog(parent ? parent : GetMainWindow()) {
  setWindowTitle(Lang(kStrCaption));
  m_label = new QLabel(Lang(kStrPool), this);
  m_delete = new QPushButton(this);
  m_delete->setObjectName(QStringLiteral("DeleteIcons"));
  m_delete->setIcon(style()->standardIcon(QStyle::SP_TrashIcon));
  m_import = new QPushButton(Lang(kStrImport), this);
  m_import->setObjectName(QStringLiteral("ImportIcons"));
  // Without this, Enter could press one of these buttons, as QDialog makes its push buttons
  // auto-default.
  m_import->setAutoDefault(false);
  m_delete->setAutoDefault(false);
  m_list = new QListWidget(this);
  m_list->setObjectName(QStringLiteral("IconList"));
  // Names run down a column and wrap into the next one; Adjust lays the columns out again when the
  // window changes size.
  m_list->setViewMode(QListView::ListMode);
  m_list->setFlow(QListView::TopToBottom);
  m_list->setWrapping(true);
  m_list->setResizeMode(QListView::Adjust);
  m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  m_list->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
  m_list->setIconSize(QSize(16, 16));
  connect(m_delete, &QPushButton::clicked, this, &CIconPoolDlg::OnDelete);
  connect(m_import, &QPushButton::clicked, this, &CIconPoolDlg::OnImport);
  connect(m_list, &QListWidget::itemSelectionChanged, this, &CIconPoolDlg::UpdateButtons);
  // The signal comes for changes made by code as well as by the user, hence the m_filling guard in
  // the slot.
  connect(m_list, &QListWidget::itemChanged, this, &CIconPoolDlg::OnItemChanged);
}

CIconPoolDlg::~CIconPoolDlg() = default;

// To be called once, from the subclass's constructor: a widget takes only one top layout. The
// bottom row passes into the ownership of that layout.
void CIconPoolDlg::Build(QLayout* bottomRow) {
  auto* top = new QHBoxLayout;
  top->addWidget(m_label);
  top->addStretch(1);
  top->addWidget(m_delete);
  top->addWidget(m_import);
  auto* box = new QVBoxLayout(this);
  box->addLayout(top);
  box->addWidget(m_list, 1);
  box->addLayout(bottomRow);
  resize(400, 360);
}

void CIconPoolDlg::Fill(const QString& select) {
  WaitCursor wait;
  // Setting data and flags on an item already in the list emits itemChanged. The flag keeps
  // OnItemChanged from acting on it.
  m_filling = true;
  // Deletes the items, so an item pointer kept from before a Fill is dead afterwards.
  m_list->clear();
  IconImageList_C& images = IconPoolPresenter::Images();
  // Loaded before the rows are made, since each row takes its picture by looking its name up in
  // this list.
  images.Load();
  QListWidgetItem* chosen = nullptr;
  for (const QString& name : IconPoolPresenter::List()) {
    auto* item = new QListWidgetItem(images.Icon(images.GetIndex(name)), name, m_list);
    item->setData(kOldNameRole, name);
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    if (!select.isEmpty() && name == select) chosen = item;
  }
  if (chosen) {
    chosen->setSelected(true);
    m_list->setCurrentItem(chosen);
    m_list->scrollToItem(chosen);
  }
  m_filling = false;
  // Called directly as well, so that the delete button is right even if the refill brought no
  // selection signal.
  UpdateButtons();
}

// Walks the rows because selectedItems promises no order, and answers the stored pool names, not
// the labels.
QStringList CIconPoolDlg::SelectedNames() const {
  QStringList out;
  for (int i = 0; i < m_list->count(); ++i)
    if (m_list->item(i)->isSelected()) out << m_list->item(i)->data(kOldNameRole).toString();
  return out;
}

void CIconPoolDlg::UpdateButtons() {
  m_delete->setEnabled(!m_list->selectedItems().isEmpty());
}

void CIconPoolDlg::OnDelete() {
  const QStringList names = SelectedNames();
  if (names.isEmpty()) return;
  IconPoolPresenter::Delete(names);
  // Runs after failed removals too, so the rows show what the pool still holds.
  Fill();
}

void CIconPoolDlg::OnImport() {
  if (IconPoolPresenter::Import(this) != kIdOK) return;
  Fill();
  m_list->setFocus();
}

void CIconPoolDlg::OnItemChanged(QListWidgetItem* item) {
  if (m_filling || !item) return;
  const QString oldName = item->data(kOldNameRole).toString();
  const QString newName = item->text();
  // Changes that leave the label equal to the stored name, such as a new flag or icon, end here.
  if (oldName.isEmpty() || newName == oldName) return;
  const IconPoolPresenter::RenameResult r = IconPoolPresenter::Rename(oldName, newName);
  if (r == IconPoolPresenter::kRenamed) {
    // The pool names the file; the pictures follow the new name.
    const QString fileName =
        QString::fromStdU16String(FileNameOf(Pool().GetIconPath(newName.toStdU16String())));
    // After the edit has finished with the item the refill replaces.
    const QString select = fileName.isEmpty() ? newName : fileName;
    QMetaObject::invokeMethod(
        this, [this, select] { Fill(select); }, Qt::QueuedConnection);
    return;
  }
  // Refused: the old label, and the editor once more.
  m_filling = true;
  // This emits itemChanged again; the flag around it keeps the slot from running a second rename.
  item->setText(oldName);
  m_filling = false;
  if (r == IconPoolPresenter::kEditAgain) {
    // Found again by its name: a refill meanwhile makes new items.
    QListWidget* list = m_list;
    // The editor opens only after the current edit has closed. With the list as the timer's
    // context, the call is dropped if the list is destroyed first.
    QTimer::singleShot(0, list, [list, oldName] {
      for (int i = 0; i < list->count(); ++i) {
        if (list->item(i)->data(kOldNameRole).toString() != oldName) continue;
        list->editItem(list->item(i));
        return;
      }
    });
  }
}

void CIconPoolDlg::showEvent(QShowEvent* event) {
  // Only the first show restores the stored place; a later show leaves the window where it is.
  if (!m_placed) {
    m_placed = true;
    HideMapPopups();
    RestoreDlgPosition(this, kPlacement);
  }
  QDialog::showEvent(event);
}

// Accept, reject and the Close button all end here, so the place is saved however the dialog was
// left.
void CIconPoolDlg::done(int result) {
  SaveDlgPosition(this, kPlacement);
  QDialog::done(result);
}

// ---- the manager ----------------------------------------------------------

CIconMgrDlg::CIconMgrDlg(QWidget* parent) : CIconPoolDlg(parent) {
  setObjectName(QStringLiteral("CIconMgrDlg"));
  m_close = new QPushButton(Lang(kStrClose), this);
  m_close->setObjectName(QStringLiteral("Close"));
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  row->addWidget(m_close);
  Build(row);
  // A result of its own, different from QDialog's Rejected, lets DoModal tell Close from Escape.
  connect(m_close, &QPushButton::clicked, this, [this] { done(kIdClose); });
}

CIconMgrDlg::~CIconMgrDlg() = default;

int CIconMgrDlg::DoModal() {
  // Here m_import is the manager's flag, which hides the base class's button of the same name. It
  // is cleared before the import runs, so the next DoModal opens the list directly unless the flag
  // is set again.
  if (std::exchange(m_import, false) && IconPoolPresenter::Import(parentWidget()) != kIdOK)
    return kIdCancel;
  // Filled after the import, so the new icons are in the list when it appears.
  Fill();
  const int r = exec();
  return r == kIdClose ? int(kIdClose) : int(kIdCancel);
}
