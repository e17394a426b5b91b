/*
 * Lets the user choose a folder by tree, history or typing, with the edit text of the history box
 * as the meeting point. Moving in the tree or picking an entry writes into that box, and OnOK
 * judges only what the box holds. The history is loaded from the settings in the constructor and
 * written back only after a folder was confirmed. The file system model delivers rows late, so
 * m_pendingFolder remembers the folder to keep in view until the user moves on.
 */
#include "app/prod/dialogs/xfolderdlg.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtGui/QFileSystemModel>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTreeView>
#include <QtWidgets/QVBoxLayout>
#include <algorithm>

#include "app/prod/frame/framesvc.h"
#include "app/prod/frame/shellui.h"
#include "plat/regstore.h"
#include "settings/langstring.h"
#include "settings/registry.h"

namespace {

constexpr uint32_t kStrSelectFolder = 41500;
constexpr uint32_t kStrFolderName = 41501;
constexpr uint32_t kStrNotAccessible = 41502;
constexpr uint32_t kStrOK = 61195;
constexpr uint32_t kStrCancel = 61196;

// Together these two name the stored history. Changing either would leave existing entries unread.
constexpr char16_t kHistorySection[] = u"FolderHistory";
constexpr char16_t kHistoryPrefix[] = u"Folder";
// The dialog keeps this many folders.
constexpr int kFolderEntries = 50;
// Stale values beyond the history are looked for up to this index.
constexpr int kMaxStoredIndex = 1000;

std::u16string U16(const QString& s) {
  return s.toStdU16String();
}

}  // namespace

// ------------------------------------------------------------ CHistoryCombo

CHistoryCombo::CHistoryCombo(QWidget* parent) : QComboBox(parent) {
  setEditable(true);
  // The history decides the order and what is added; the box neither sorts
  // nor inserts typed texts by itself.
  setInsertPolicy(QComboBox::NoInsert);
  // This does not stop insertItem from adding duplicates; PushEntry removes them itself.
  setDuplicatesEnabled(false);
  setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  setMinimumContentsLength(20);
}

std::u16string CHistoryCombo::ValueName(int index) const {
  // Four digits with leading zeros: index 7 with the prefix "Folder" gives "Folder0007".
  return U16(m_strKeyPrefix + QString::asprintf("%04d", index));
}

std::u16string CHistoryCombo::CurrentKey() const {
  // An explicit key wins, then the bare prefix, then "Last". LoadFolderHistory clears the explicit
  // key, so the current text is stored as "Folder", apart from the numbered values.
  if (!m_strCurrentKey.isEmpty()) return U16(m_strCurrentKey);
  if (!m_strKeyPrefix.isEmpty()) return U16(m_strKeyPrefix);
  return u"Last";
}

void CHistoryCombo::LoadFolderHistory(const std::u16string& profileKey) {
  m_strSection = profileKey + u"\\" + kHistorySection;
  m_strKeyPrefix = QString::fromUtf16(kHistoryPrefix);
  m_strCurrentKey.clear();
  m_bSaveCurrent = true;
  clear();
  CRegistry key;
  // A missing key means an empty history. The section and prefix are already set by now, so
  // StoreHistory can create the key later.
  if (!key.OpenKey(m_strSection.c_str())) return;
  for (int i = 0; i < m_nMaxEntries; ++i) {
    CRegEntry& e = key.Entry(ValueName(i));
    if (!e.Exists()) break;
    const QString text = QString::fromUtf16(e.GetText());
    if (text.isEmpty()) break;
    // A folder that is gone is skipped, whereas a missing or empty value ends the loop. If 0001 no
    // longer exists on disk, 0000 and 0002 still load, and the next store numbers them without the
    // gap.
    if (m_bCheckExists && !QFileInfo::exists(text)) continue;
    addItem(text);
  }
  const QString current = QString::fromUtf16(key.Entry(CurrentKey()).GetText());
  if (current.isEmpty()) return;
  // The whole text must match, letter case included. When no entry does, as when it was left out
  // above, the text goes into the edit field alone.
  const int at = findText(current, Qt::MatchFixedString | Qt::MatchCaseSensitive);
  if (at >= 0)
    setCurrentIndex(at);
  else
    setEditText(current);
}

int CHistoryCombo::PushEntry(const QString& text) {
  if (m_strSection.empty() || m_strKeyPrefix.isEmpty()) {
    addItem(text);
    return count() - 1;
  }
  const QString entry = text.trimmed();
  if (entry.isEmpty()) return -1;
  insertItem(0, entry);
  // Runs from the end so that a removal does not shift rows still to be checked, and stops before
  // row 0, the new entry. Pushing "/c" onto {"/a", "/b", "/C"} gives {"/c", "/a", "/b"}.
  for (int i = count() - 1; i > 0; --i)
    if (itemText(i).compare(entry, Qt::CaseInsensitive) == 0) removeItem(i);
  while (count() > m_nMaxEntries) removeItem(count() - 1);
  setCurrentIndex(0);
  return 0;
}

bool CHistoryCombo::StoreHistory() {
  // A box without a settings key has nothing to store, which counts as success.
  if (m_strSection.empty()) return true;
  const QString edit = currentText().trimmed();
  // Pushed before the writes, so the text in the box is stored as the newest entry.
  if (!edit.isEmpty()) PushEntry(edit);
  // One write of the store for the whole history.
  plat::RegBatch batch;
  CRegistry key(kRegCreateKey);
  if (!key.OpenKey(m_strSection.c_str())) return false;
  bool ok = true;
  const int n = std::min(count(), m_nMaxEntries + 1);
  for (int i = 0; i < n; ++i) {
    const std::u16string text = U16(itemText(i));
    // The write stands before "&& ok", so one refused value does not stop the rest from being
    // written.
    ok = key.Entry(ValueName(i)).SetText(text.c_str()) && ok;
  }
  // Values left from a longer history.
  for (int i = n; i < kMaxStoredIndex; ++i) {
    const std::u16string name = ValueName(i);
    // Stops at the first missing value. With 3 entries now and 5 stored before, 0003 and 0004 are
    // deleted and the loop ends at 0005.
    if (!key.Entry(name).Exists()) break;
    ok = plat::RegDeleteValue(plat::RegRoot::CurrentUser, m_strSection, name) && ok;
  }
  if (m_bSaveCurrent) {
    const std::u16string text = U16(currentText().trimmed());
    ok = key.Entry(CurrentKey()).SetText(text.c_str()) && ok;
  }
  // Commit comes first in the expression, so it runs even when a single write was refused.
  return batch.Commit() && ok;
}

void CHistoryCombo::LimitEntries(int maxEntries) {
  // A negative limit counts as 0, which empties the box and makes a later load read nothing.
  m_nMaxEntries = std::max(0, maxEntries);
  while (count() > m_nMaxEntries) removeItem(count() - 1);
}

QStringList CHistoryCombo::Entries() const {
  QStringList out;
  for (int i = 0; i < count(); ++i) out << itemText(i);
  return out;
}

// ----------------------------------------------------------- CXFolderDialog

CXFolderDialog::CXFolderDialog(const std::u16string& profileKey, QWidget* parent)
    : QDialog(parent ? parent : GetMainWindow()), m_profileKey(profileKey) {
  setObjectName(QStringLiteral("CXFolderDialog"));
  setSizeGripEnabled(true);

  m_model = new QFileSystemModel(this);
  // Folders and drives only, without the "." and ".." entries; files are not listed.
  m_model->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
  m_model->setRootPath(QDir::rootPath());
  m_tree = new QTreeView(this);
  m_tree->setObjectName(QStringLiteral("FolderTree"));
  m_tree->setModel(m_model);
  m_tree->setRootIndex(m_model->index(QDir::rootPath()));
  // Only the names: sizes, kinds and dates say nothing about folders.
  for (int c = 1; c < m_model->columnCount(); ++c) m_tree->hideColumn(c);
  m_tree->setHeaderHidden(true);
  m_tree->setSelectionMode(QAbstractItemView::SingleSelection);

  m_label = new QLabel(Lang(kStrFolderName), this);
  m_cmbHistory = new CHistoryCombo(this);
  m_cmbHistory->setObjectName(QStringLiteral("FolderHistory"));
  m_label->setBuddy(m_cmbHistory);
  m_ok = new QPushButton(Lang(kStrOK), this);
  m_ok->setObjectName(QStringLiteral("OK"));
  m_ok->setDefault(true);
  m_cancel = new QPushButton(Lang(kStrCancel), this);

  auto* row = new QHBoxLayout;
  row->addWidget(m_label);
  row->addWidget(m_cmbHistory, 1);
  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton(m_ok, QDialogButtonBox::AcceptRole);
  buttons->addButton(m_cancel, QDialogButtonBox::RejectRole);
  auto* box = new QVBoxLayout(this);
  box->addWidget(m_tree, 1);
  box->addLayout(row);
  box->addWidget(buttons);

  connect(m_ok, &QPushButton::clicked, this, &CXFolderDialog::OnOK);
  connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
  // activated reports choices made by the user only. Selecting an entry from code, as below or in
  // PushEntry, does not move the tree.
  connect(m_cmbHistory, &QComboBox::activated, this, &CXFolderDialog::OnHistoryChosen);
  // After the view has laid the new rows out.
  connect(m_model, &QAbstractItemModel::rowsInserted, this, &CXFolderDialog::KeepShownInSight,
          Qt::QueuedConnection);
  connect(m_model, &QAbstractItemModel::layoutChanged, this, &CXFolderDialog::KeepShownInSight,
          Qt::QueuedConnection);
  // Must come after setModel, which gives the view a new selection model; an earlier connection
  // would listen to the old one.
  connect(m_tree->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) { OnTreeFolderChanged(current); });

  // The limit and the existence check must be set before the load, which applies both while
  // reading.
  m_cmbHistory->LimitEntries(kFolderEntries);
  m_cmbHistory->m_bCheckExists = true;
  m_cmbHistory->LoadFolderHistory(m_profileKey);
  // The newest folder is offered first.
  if (m_cmbHistory->count() > 0) m_cmbHistory->setCurrentIndex(0);
  SetTitle(QString());
  resize(520, 440);
}

CXFolderDialog::~CXFolderDialog() = default;

void CXFolderDialog::SetTitle(const QString& title) {
  m_strTitle = title;
  setWindowTitle(title.isEmpty() ? Lang(kStrSelectFolder) : title);
}

int CXFolderDialog::DoModal() {
  return exec() == QDialog::Accepted ? 1 : 2;
}

void CXFolderDialog::showEvent(QShowEvent* event) {
  // Waits for the first show because SetInitialFolder is called after construction. Showing the
  // dialog again keeps its state.
  if (!m_started) {
    m_started = true;
    HideMapPopups();
    QString start = m_strInitialFolder;
    // The folder given by the caller comes first, then the text in the box, then the home folder;
    // each is used only if it is an existing folder.
    if (start.isEmpty() || !QFileInfo(start).isDir()) start = m_cmbHistory->currentText().trimmed();
    if (start.isEmpty() || !QFileInfo(start).isDir()) start = QDir::homePath();
    // Showing the start folder writes it into the box; a folder given by
    // the caller or the newest one of the history is the same text.
    const QString offered = m_cmbHistory->currentText();
    ShowFolder(start);
    // ShowFolder has just written the tree's spelling into the box through OnTreeFolderChanged.
    // Unless the caller gave a folder, the history's own text is put back.
    if (m_strInitialFolder.isEmpty() && !offered.isEmpty()) m_cmbHistory->setEditText(offered);
    m_cmbHistory->setFocus();
    if (m_cmbHistory->lineEdit()) m_cmbHistory->lineEdit()->selectAll();
  }
  QDialog::showEvent(event);
}

QString CXFolderDialog::ShownFolder() const {
  const QModelIndex i = m_tree->currentIndex();
  return i.isValid() ? m_model->filePath(i) : QString();
}

void CXFolderDialog::ShowFolder(const QString& folder) {
  const QModelIndex i = m_model->index(folder);
  if (!i.isValid()) return;
  // Set before setCurrentIndex, which runs OnTreeFolderChanged at once; that method would clear
  // any other pending folder. The model's spelling is stored so that the two paths compare equal.
  m_pendingFolder = m_model->filePath(i);
  m_tree->setCurrentIndex(i);
  // Opens the parents down to it.
  m_tree->scrollTo(i, QAbstractItemView::PositionAtCenter);
}

void CXFolderDialog::KeepShownInSight() {
  // The folders beside the shown one's parents arrive later and push it
  // down: keep it in sight until the user moves elsewhere.
  if (m_pendingFolder.isEmpty()) return;
  // Looked up by path each time, since rows have been inserted or moved since the folder was
  // shown.
  const QModelIndex i = m_model->index(m_pendingFolder);
  if (i.isValid() && i == m_tree->currentIndex())
    m_tree->scrollTo(i, QAbstractItemView::PositionAtCenter);
}

void CXFolderDialog::OnTreeFolderChanged(const QModelIndex& current) {
  if (!current.isValid()) return;
  m_strSelectedFolder = m_model->filePath(current);
  // A different folder means the user moved on, so KeepShownInSight must stop pulling the view
  // back.
  if (m_strSelectedFolder != m_pendingFolder) m_pendingFolder.clear();
  m_cmbHistory->setEditText(m_strSelectedFolder);
}

void CXFolderDialog::OnHistoryChosen(int index) {
  const QString entry = m_cmbHistory->itemText(index).trimmed();
  // An entry that is no longer a folder leaves the tree alone; its text stays in the box, where
  // OnOK checks it.
  if (entry.isEmpty() || !QFileInfo(entry).isDir()) return;
  ShowFolder(QDir::cleanPath(QFileInfo(entry).absoluteFilePath()));
  // The entry as the history holds it, not as the tree spells it.
  m_cmbHistory->setEditText(entry);
}

QString CXFolderDialog::ResolveTyped(const QString& text) const {
  QString path = text;
  // With the home folder "/home/u", "~/x" becomes "/home/u/x", as mid(1) keeps the slash. A text
  // such as "~x" is not expanded and counts as a relative name.
  if (path == u'~' || path.startsWith(QStringLiteral("~/"))) path = QDir::homePath() + path.mid(1);
  if (QDir::isRelativePath(path)) {
    const QString base = ShownFolder();
    // With "/data" shown in the tree, "new" gives "/data/new" and "../new" is cleaned to "/new".
    // With no folder shown, the home folder is the base.
    path = QDir(base.isEmpty() ? QDir::homePath() : base).filePath(path);
  }
  return QDir::cleanPath(path);
}

void CXFolderDialog::OnOK() {
  // Kept untrimmed, so that a refusal can put back exactly what was typed.
  const QString typed = m_cmbHistory->currentText();
  const QString text = typed.trimmed();
  // An empty box is kept away from ResolveTyped, which would turn it into the shown folder and let
  // it pass.
  const QString folder = text.isEmpty() ? QString() : ResolveTyped(text);
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
    ShellMessageBox(FormatMsg(Lang(kStrNotAccessible), text), kMbOK | kMbIconWarning, this);
    m_cmbHistory->setEditText(typed);
    m_cmbHistory->setFocus();
    return;
  }
  // The confirmed folder is the result and the history's newest entry,
  // whether it was chosen, picked from the history or typed.
  m_strSelectedFolder = folder;
  // Must precede StoreHistory, which takes the new entry from the edit text; the history thus gets
  // the resolved path, not "~" or a relative name.
  m_cmbHistory->setEditText(folder);
  // The result is not checked: a history that could not be stored does not keep the dialog from
  // closing with the folder.
  m_cmbHistory->StoreHistory();
  accept();
}
