/*
 * Lets the user pick photos, edit what is sent with each one and upload the resulting queue to
 * Flickr. The wizard owns the queue that its pages share: leaving the select page rebuilds it, the
 * settings page fills in defaults and writes edits into it, and finishing adds privacy flags
 * before the upload loop walks it. Queue positions and list rows are the same numbers on the
 * settings page, so a selected row directly names its item. The pages are added by InitPages, not
 * by the constructor, so InitPages has to run before DoModal.
 */
#include "photo/uploadwizard.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QVBoxLayout>

#include "photo/core/photo.h"
#include "settings/langstring.h"
#include "settings/options.h"
#include "store/command/cmdsvc.h"
#include "store/model/kdzattr.h"
#include "store/model/kdzmodel.h"

namespace {

constexpr int kThumbW = 120, kThumbH = 90;

// The text is copied up to its first NUL, so the result does not depend on the lifetime of s.
QString W(const WStr_C& s) {
  return QString::fromStdU16String(std::u16string(s.c_str()));
}

// This and the next two helpers ask the photo manager first and read the photo's own fields when
// there is no manager, so the queue logic also works without one. In that fallback a null photo
// gives an empty name or a null pointer.
QString PhotoName(CPhoto* photo) {
  if (cmdPhotoMgr_I* mgr = GetCmdServices().photos) return mgr->GetPhotoName(photo);
  return photo ? photo->m_strFileName : QString();
}

kdzPOI_C* PhotoPlaceMark(CPhoto* photo) {
  if (cmdPhotoMgr_I* mgr = GetCmdServices().photos) return mgr->GetPhotoPlaceMark(photo);
  return photo ? photo->m_pPlaceMark : nullptr;
}

kdzTagFile_S* PhotoFile(CPhoto* photo) {
  if (cmdPhotoMgr_I* mgr = GetCmdServices().photos) return mgr->GetPhotoFile(photo);
  return photo ? photo->m_pFile : nullptr;
}

// The photo's thumbnail centred on a white 120 x 90 picture.
QIcon ThumbIcon(CPhoto* photo) {
  QImage canvas(kThumbW, kThumbH, QImage::Format_RGB32);
  canvas.fill(Qt::white);
  // A photo without a usable thumbnail keeps the plain white canvas, so its list cell has the same
  // size as the others.
  if (const QImage* thumb = photo ? photo->GetThumbnail(100) : nullptr; thumb && !thumb->isNull()) {
    const QImage scaled =
        thumb->scaled(kThumbW, kThumbH, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPainter p(&canvas);
    // The scaled picture fills one direction and is centred in the other: a 200 x 300 thumbnail
    // becomes 60 x 90 and is drawn at x = (120 - 60) / 2 = 30, y = 0.
    p.drawImage((kThumbW - scaled.width()) / 2, (kThumbH - scaled.height()) / 2, scaled);
  }
  return QIcon(QPixmap::fromImage(canvas));
}

// Fills a list with one item per photo under the progress dialog.
template <typename Item>
void LoadThumbs(QListWidget* list, const std::vector<CPhoto*>& photos, Item makeItem) {
  // There may be no shell and hence no progress dialog, so each use of progress is guarded and the
  // list is filled either way.
  cmdWaitCursor_S wait;
  std::unique_ptr<cmdProgressRunner_I> progress;
  if (cmdShell_I* shell = GetCmdServices().shell) progress = shell->NewProgressRunner();
  if (progress) {
    progress->SetTitle(Lang(182));
    progress->SetText(1, Lang(182));
    progress->SetButtonText(Lang(61196));
    progress->StartShow();
    progress->SetProgress(static_cast<int>(photos.size()), 0);
  }
  list->setUpdatesEnabled(false);
  list->clear();
  for (size_t i = 0; i < photos.size(); ++i) {
    const QString name = PhotoName(photos[i]);
    if (progress) {
      progress->SetText(2, name);
      progress->SetProgress(static_cast<int>(photos.size()), static_cast<int>(i + 1));
    }
    // Constructing the item with the list as parent appends it and gives the list ownership.
    // makeItem therefore changes an item that is already in the list, which makes the list emit
    // itemChanged; callers with connected slots have to silence them around this function.
    auto* item = new QListWidgetItem(ThumbIcon(photos[i]), name, list);
    makeItem(item, static_cast<int>(i));
  }
  list->setUpdatesEnabled(true);
  if (progress) progress->Finish();
}

QListWidget* NewThumbList(QWidget* parent) {
  auto* list = new QListWidget(parent);
  list->setViewMode(QListView::IconMode);
  list->setIconSize(QSize(kThumbW, kThumbH));
  list->setResizeMode(QListView::Adjust);
  list->setMovement(QListView::Static);
  list->setSpacing(4);
  list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  return list;
}

}  // namespace

// The edge is stored as the combo box item's data, so code looks a choice up by its pixel value
// and not by its row: 1280 is found at index 2. The string ids are not consecutive (213 is
// followed by 216), so they cannot be computed from the row.
const UploadEdgeChoice_S kUploadEdgeChoices[6] = {{209, 500},  {210, 800},  {211, 1280},
                                                  {212, 1600}, {213, 2048}, {216, -1}};

// ---- plain logic ----

void CUploadSelection::Load(const std::vector<CPhoto*>& photos) {
  // Both vectors get the same length and share their indices. BuildQueue and the accessors index
  // them without a range check and rely on this.
  m_photos = photos;
  m_checked.assign(photos.size(), 1);
}

int CUploadSelection::CheckedCount() const {
  int n = 0;
  for (uint8_t c : m_checked) n += c != 0;
  return n;
}

void CUploadSelection::CheckAll(bool checked) {
  m_checked.assign(m_photos.size(), checked);
}

// The new queue is built aside because the old one is still being searched for items to keep. With
// A and B queued and B and C now checked, the result is B with its typed texts and C as a fresh
// item; A is dropped along with whatever was typed for it.
void CUploadSelection::BuildQueue(UploadQueue_T& queue) const {
  UploadQueue_T out;
  for (size_t i = 0; i < m_photos.size(); ++i) {
    if (!m_checked[i]) continue;
    CUploadPhotoItem item;
    item.photo = m_photos[i];
    for (const CUploadPhotoItem& old : queue)
      if (old.photo == m_photos[i]) {
        item = old;
        break;
      }
    out.append(item);
  }
  queue = out;
}

// Each replace takes the first "%d" still present, so the order of the calls decides which number
// goes where. For 3 and 12, "%d / %d selected" becomes "3 / %d selected" and then "3 / 12
// selected".
QString UploadCountText(int selected, int all) {
  QString s = Lang(183);
  s.replace(s.indexOf(QLatin1String("%d")), 2, QString::number(selected));
  s.replace(s.indexOf(QLatin1String("%d")), 2, QString::number(all));
  return s;
}

void FillUploadDefaults(UploadQueue_T& queue) {
  for (CUploadPhotoItem& item : queue) {
    // An item is filled once, even if the user has since emptied its title. BuildQueue carries the
    // flag over with the item, so going back and forth between the pages does not bring the
    // defaults back.
    if (item.filled) continue;
    item.filled = 1;
    item.params.title = PhotoName(item.photo);
    item.params.description = item.photo ? item.photo->GetComment() : QString();
    if (kdzPOI_C* poi = PhotoPlaceMark(item.photo)) {
      double v[3] = {0, 0, 0};
      // The position arrives as longitude first, then latitude; the third value is not used.
      // Without a place mark or a position the item's location stays as it was.
      if (GetObjPos(poi, v)) {
        item.params.longitude = v[0];
        item.params.latitude = v[1];
      }
    }
  }
}

namespace {

// Returns a reference into p, so the same helper serves reading and writing. A value other than
// title or description selects the tags.
QString& Field(FlickrUploadParams_S& p, UploadField_T f) {
  return f == kFieldTitle ? p.title : f == kFieldDescription ? p.description : p.tags;
}

}  // namespace

// Empty texts do not count as disagreement. Titles "sea", "" and "sea" give the shared text "sea";
// "sea", "" and "sky" give an empty text with agree false. With nothing selected the texts are
// empty, agree stays true and the check boxes stay hidden.
UploadEditState_S UploadEditState(const UploadQueue_T& queue, const std::vector<int>& selected) {
  UploadEditState_S st;
  for (int f = 0; f < 3; ++f) {
    for (int i : selected) {
      if (i < 0 || i >= queue.size()) continue;
      // The cast only serves to share Field with the writing code; the queue is not changed
      // through it.
      const QString& t =
          Field(const_cast<FlickrUploadParams_S&>(queue[i].params), UploadField_T(f));
      // Testing agree keeps a field that has already failed from starting over: after "sea" and
      // "sky" the text is empty again, and a third "sea" must not be taken as the shared text.
      if (st.text[f].isEmpty() && st.agree[f] && !t.isEmpty()) {
        st.text[f] = t;
      } else if (!st.text[f].isEmpty() && !t.isEmpty() && st.text[f] != t) {
        st.agree[f] = false;
        st.text[f].clear();
      }
    }
  }
  st.showChecks = selected.size() > 1;
  return st;
}

// Indices outside the queue are skipped, and an empty selection changes nothing. An empty text is
// written like any other and clears the field.
void ApplyUploadEdit(UploadQueue_T& queue, const std::vector<int>& selected, UploadField_T field,
                     const QString& text) {
  for (int i : selected)
    if (i >= 0 && i < queue.size()) Field(queue[i].params, field) = text;
}

void ApplyUploadSettings(const UploadGlobalSetting_S& setting, UploadQueue_T& queue,
                         CFlickrAuth_C& account, int& edge) {
  QString active;
  // Cleared first, so that an unknown name leaves an empty account and not the one from an earlier
  // call.
  account.Clear();
  for (const CFlickrAuth_C& a : GetFlickrAccounts(active))
    if (W(a.username) == setting.accountName) {
      account = a;
      break;
    }
  for (CUploadPhotoItem& item : queue) {
    item.params.is_public = setting.isPublic;
    // The friend and family boxes keep their checks while they are disabled, so a public choice
    // has to mask them here. Public with both boxes checked yields public only; private with both
    // checked yields friend and family.
    item.params.is_friend = !setting.isPublic && setting.isFriend;
    item.params.is_family = !setting.isPublic && setting.isFamily;
  }
  edge = setting.edge;
}

int UploadPhotos(UploadQueue_T& queue, const CFlickrAuth_C& account, int edge) {
  cmdWaitCursor_S wait;
  std::unique_ptr<cmdProgressRunner_I> progress;
  if (cmdShell_I* shell = GetCmdServices().shell) progress = shell->NewProgressRunner();
  const int total = static_cast<int>(queue.size());
  if (progress) {
    progress->SetTitle(Lang(186));
    progress->SetText(1, Lang(186));
    progress->SetButtonText(Lang(61196));
    progress->StartShow();
    progress->SetProgress(total, 0);
  }
  // A private folder: the copies never meet a file of the user's.
  QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/ombrix-flickr-XXXXXX"));
  const CFlickrAuth_C auth = account;
  // The full-size choice of -1 becomes 0 here, the value passed to SaveResized when there is no
  // edge limit.
  const int size = edge > 0 ? edge : 0;
  int uploaded = 0;
  for (int n = 1; n <= total; ++n) {
    if (progress && progress->CancelRequested()) break;
    CUploadPhotoItem& item = queue[n - 1];
    // The copy carries the photo's name. If the folder could not be created the path is empty, and
    // the test below reports each photo as a file error without attempting an upload.
    const QString temp = folder.isValid() ? folder.filePath(PhotoName(item.photo)) : QString();
    if (progress) {
      progress->SetText(1, Lang(186) + QStringLiteral(" (%1/%2)").arg(n).arg(total));
      progress->SetText(2, temp);
      progress->SetProgress(total, n);
    }
    if (temp.isEmpty() || !item.photo || !item.photo->SaveResized(temp, size)) {
      QFile::remove(temp);
      ShowUploadError(FLICKR_FILE_OPEN);
      continue;
    }
    QString id, src;
    // Starting from this value means that an exchange which ends without setting a result is
    // reported as a failure.
    FlickrResult_T r = FLICKR_NO_REPLY;
    // Off the window's thread; the dialog's Cancel ends the exchange at once.
    const bool cancelled = !FlickrRunWithProgress(
        [&] { r = FlickrUpload(id, src, auth, temp, item.params); }, progress.get());
    if (r != FLICKR_OK && !cancelled) ShowUploadError(r);
    // The id alone decides whether the photo counts as uploaded. It is stored even when the result
    // is an error or the user has cancelled, because the photo then has an entry on the service
    // that the project should know of.
    if (!id.isEmpty()) {
      ++uploaded;
      if (kdzTagFile_S* file = PhotoFile(item.photo)) {
        SetFlickrInfo(file, id.toStdU16String().c_str(), src.toStdU16String().c_str());
        if (cmdDocument_I* doc = GetCmdServices().document) doc->SetModifiedFlag(true);
      }
    }
    // Removing the copy right away keeps the folder down to one picture and frees the name for a
    // later photo with the same file name. It comes before the cancel test so that a cancelled
    // photo's copy goes too.
    QFile::remove(temp);
    if (cancelled) break;
  }
  if (progress) progress->Finish();
  return uploaded;
}

// ---- select page ----

CUploadSelPhotoDlg::CUploadSelPhotoDlg(CUploadPhotoWizard* wizard)
    : QWizardPage(wizard), m_wizard(wizard) {
  setObjectName(QStringLiteral("CUploadSelPhotoDlg"));
  setTitle(Lang(192));
  auto* label = new QLabel(Lang(193), this);
  m_list = NewThumbList(this);
  auto* all = new QPushButton(Lang(194), this);
  auto* none = new QPushButton(Lang(195), this);
  m_count = new QLabel(this);
  m_count->setObjectName(QStringLiteral("Count"));
  auto* row = new QHBoxLayout;
  row->addWidget(all);
  row->addWidget(none);
  row->addStretch(1);
  row->addWidget(m_count);
  auto* box = new QVBoxLayout(this);
  box->addWidget(label);
  box->addWidget(m_list, 1);
  box->addLayout(row);
  connect(all, &QPushButton::clicked, this, &CUploadSelPhotoDlg::SelectAll);
  connect(none, &QPushButton::clicked, this, &CUploadSelPhotoDlg::ClearSelection);
  // Both signals end in SyncChecks, since ticking a box and highlighting an item can each change
  // the set of checked photos.
  connect(m_list, &QListWidget::itemChanged, this, [this] { SyncChecks(); });
  connect(m_list, &QListWidget::itemSelectionChanged, this, [this] { SyncChecks(); });
}

// QWizard calls this each time the page is entered with Next or at a restart. Rebuilding the list
// then would check every photo again and lose the user's choice.
void CUploadSelPhotoDlg::initializePage() {
  if (m_loaded) return;  // built once per wizard
  m_loaded = true;
  LoadPhotoList();
}

void CUploadSelPhotoDlg::LoadPhotoList() {
  std::vector<CPhoto*> photos;
  if (cmdPhotoMgr_I* mgr = GetCmdServices().photos) mgr->GetPhotosInTimeOrder(photos);
  m_sel.Load(photos);
  // Setting up each item emits itemChanged. Without the flag SyncChecks would run on a half-built
  // list and copy check states that are not set yet into m_sel.
  m_syncing = true;
  LoadThumbs(m_list, photos, [](QListWidgetItem* item, int i) {
    item->setData(Qt::UserRole, i);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Checked);
  });
  m_syncing = false;
  UpdateCount();
}

// Copies the list's checks into m_sel, which BuildQueue reads. Setting a check state emits
// itemChanged and would call this method again, so m_syncing stops the nested call. Unticking a
// highlighted photo is undone here, because the highlight wins.
void CUploadSelPhotoDlg::SyncChecks() {
  if (m_syncing) return;
  m_syncing = true;
  // A highlighted photo stays checked while it is highlighted.
  for (int i = 0; i < m_list->count(); ++i) {
    QListWidgetItem* item = m_list->item(i);
    if (item->isSelected()) item->setCheckState(Qt::Checked);
    m_sel.SetChecked(i, item->checkState() == Qt::Checked);
  }
  m_syncing = false;
  UpdateCount();
}

void CUploadSelPhotoDlg::SelectAll() {
  m_syncing = true;
  for (int i = 0; i < m_list->count(); ++i) m_list->item(i)->setCheckState(Qt::Checked);
  // The flag has to be down again before SyncChecks, which otherwise returns at once and leaves
  // m_sel and the count stale.
  m_syncing = false;
  SyncChecks();
}

void CUploadSelPhotoDlg::ClearSelection() {
  m_syncing = true;
  // The highlight has to go first: SyncChecks below would check every photo still highlighted
  // again.
  m_list->clearSelection();
  for (int i = 0; i < m_list->count(); ++i) m_list->item(i)->setCheckState(Qt::Unchecked);
  m_syncing = false;
  SyncChecks();
}

void CUploadSelPhotoDlg::UpdateCount() {
  m_count->setText(UploadCountText(m_sel.CheckedCount(), m_sel.Count()));
}

// Runs when the page is left with Next, so the settings page finds a queue that matches the
// checks.
bool CUploadSelPhotoDlg::validatePage() {
  m_sel.BuildQueue(m_wizard->Queue());
  return true;
}

// ---- settings page ----

CUploadPhotoSettingDlg::CUploadPhotoSettingDlg(CUploadPhotoWizard* wizard)
    : QWizardPage(wizard), m_wizard(wizard) {
  setObjectName(QStringLiteral("CUploadPhotoSettingDlg"));
  setTitle(Lang(196));
  auto* label = new QLabel(Lang(197), this);
  m_list = NewThumbList(this);
  m_title = new QLineEdit(this);
  m_description = new QPlainTextEdit(this);
  m_tags = new QLineEdit(this);
  m_count = new QLabel(this);
  m_count->setObjectName(QStringLiteral("Count"));
  auto* grid = new QGridLayout;
  const uint32_t texts[3] = {198, 199, 200};
  QWidget* edits[3] = {m_title, m_description, m_tags};
  for (int f = 0; f < 3; ++f) {
    m_agree[f] = new QCheckBox(this);
    m_agree[f]->hide();
    // Each field takes two grid rows, 2f for check box and label and 2f + 1 for the edit. The
    // description is field 1, so its edit sits in row 3, the row that is given the spare height
    // below.
    grid->addWidget(m_agree[f], 2 * f, 0);
    grid->addWidget(new QLabel(Lang(texts[f]), this), 2 * f, 1, Qt::AlignLeft);
    grid->addWidget(edits[f], 2 * f + 1, 0, 1, 2);
    edits[f]->installEventFilter(this);
    // Ticking the box of a field whose items differ unlocks its edit; the text entered then
    // replaces the differing texts of all selected items.
    connect(m_agree[f], &QCheckBox::toggled, edits[f], &QWidget::setEnabled);
  }
  grid->setRowStretch(3, 1);
  grid->setColumnStretch(1, 1);
  auto* body = new QHBoxLayout;
  body->addWidget(m_list, 7);
  body->addLayout(grid, 3);
  auto* box = new QVBoxLayout(this);
  box->addWidget(label);
  box->addLayout(body, 1);
  box->addWidget(m_count);
  connect(m_list, &QListWidget::itemSelectionChanged, this, &CUploadPhotoSettingDlg::UpdateEdits);
}

void CUploadPhotoSettingDlg::initializePage() {
  LoadQueueList();
}

void CUploadPhotoSettingDlg::LoadQueueList() {
  UploadQueue_T& queue = m_wizard->Queue();
  // Defaults come before the list is filled, and so before UpdateEdits reads the items.
  FillUploadDefaults(queue);
  std::vector<CPhoto*> photos;
  for (const CUploadPhotoItem& item : queue) photos.push_back(item.photo);
  // Clearing the list can emit itemSelectionChanged, which would run UpdateEdits against a list
  // that does not match the queue yet. The single call after the fill replaces those updates.
  m_list->blockSignals(true);
  LoadThumbs(m_list, photos, [](QListWidgetItem* item, int i) { item->setData(Qt::UserRole, i); });
  m_list->blockSignals(false);
  UpdateEdits();
}

std::vector<int> CUploadPhotoSettingDlg::Selected() const {
  std::vector<int> out;
  for (int i = 0; i < m_list->count(); ++i)
    if (m_list->item(i)->isSelected()) out.push_back(i);
  return out;
}

QString CUploadPhotoSettingDlg::EditText(UploadField_T field) const {
  return field == kFieldTitle         ? m_title->text()
         : field == kFieldDescription ? m_description->toPlainText()
                                      : m_tags->text();
}

// Shows the queue's texts for the current selection and overwrites what the edits hold, so a typed
// text has to reach the queue through ApplyEdit before this runs.
void CUploadPhotoSettingDlg::UpdateEdits() {
  const std::vector<int> sel = Selected();
  const UploadEditState_S st = UploadEditState(m_wizard->Queue(), sel);
  m_title->setText(st.text[kFieldTitle]);
  m_description->setPlainText(st.text[kFieldDescription]);
  m_tags->setText(st.text[kFieldTags]);
  QWidget* edits[3] = {m_title, m_description, m_tags};
  for (int f = 0; f < 3; ++f) {
    // Signals are blocked because toggled would switch the edit on its own; the enabled state also
    // depends on how many items are selected and is set below. A single item always leaves its
    // edits enabled.
    m_agree[f]->blockSignals(true);
    m_agree[f]->setChecked(st.agree[f]);
    m_agree[f]->blockSignals(false);
    m_agree[f]->setVisible(st.showChecks);
    edits[f]->setEnabled(!st.showChecks || st.agree[f]);
  }
  m_count->setText(UploadCountText(static_cast<int>(sel.size()), m_list->count()));
}

// The selection is read at the time of the call, so this has to run while the items the text was
// typed for are still selected. With none selected the text goes nowhere.
void CUploadPhotoSettingDlg::ApplyEdit(UploadField_T field) {
  ApplyUploadEdit(m_wizard->Queue(), Selected(), field, EditText(field));
}

bool CUploadPhotoSettingDlg::eventFilter(QObject* watched, QEvent* event) {
  // The filter is installed on the three edits alone, so whatever is not the title or the
  // description is the tags edit.
  const UploadField_T field = watched == m_title         ? kFieldTitle
                              : watched == m_description ? kFieldDescription
                                                         : kFieldTags;
  if (event->type() == QEvent::FocusOut) {
    ApplyEdit(field);
  } else if (watched == m_title && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      ApplyEdit(kFieldTitle);
      // The key is swallowed after the title is stored; passed on, it would reach the dialog and
      // press its default button, leaving the page.
      return true;
    }
  }
  return QWizardPage::eventFilter(watched, event);
}

bool CUploadPhotoSettingDlg::validatePage() {
  // The edit with the focus has not been left yet.
  if (QWidget* w = focusWidget()) {
    if (w == m_title) ApplyEdit(kFieldTitle);
    if (w == m_description) ApplyEdit(kFieldDescription);
    if (w == m_tags) ApplyEdit(kFieldTags);
  }
  return true;
}

// ---- account page ----

CUploadGlobalSettingDlg::CUploadGlobalSettingDlg(CUploadPhotoWizard* wizard)
    : QWizardPage(wizard), m_wizard(wizard) {
  setObjectName(QStringLiteral("CUploadGlobalSettingDlg"));
  setTitle(Lang(201));
  m_account = new QComboBox(this);
  m_public = new QRadioButton(Lang(204), this);
  m_private = new QRadioButton(Lang(205), this);
  m_friend = new QCheckBox(Lang(206), this);
  m_family = new QCheckBox(Lang(207), this);
  m_edge = new QComboBox(this);
  for (const auto& c : kUploadEdgeChoices) m_edge->addItem(Lang(c.stringId), c.edge);
  auto* grid = new QGridLayout(this);
  grid->addWidget(new QLabel(Lang(202), this), 0, 0);
  grid->addWidget(m_account, 0, 1);
  grid->addWidget(new QLabel(Lang(203), this), 1, 0);
  grid->addWidget(m_public, 1, 1);
  grid->addWidget(m_private, 2, 1);
  grid->addWidget(m_friend, 3, 1);
  grid->addWidget(m_family, 4, 1);
  grid->addWidget(new QLabel(Lang(208), this), 5, 0, 1, 2);
  grid->addWidget(m_edge, 6, 1);
  grid->setColumnStretch(1, 1);
  grid->setRowStretch(7, 1);
  connect(m_public, &QRadioButton::clicked, this, [this] { OnPrivacy(true); });
  connect(m_private, &QRadioButton::clicked, this, [this] { OnPrivacy(false); });
}

// Entering the page with Next resets account, privacy and edge to their starting values. A missing
// active account falls back to the first entry.
void CUploadGlobalSettingDlg::initializePage() {
  QString active;
  m_account->clear();
  for (const CFlickrAuth_C& a : GetFlickrAccounts(active)) m_account->addItem(W(a.username));
  const int at = m_account->findText(active, Qt::MatchExactly | Qt::MatchCaseSensitive);
  m_account->setCurrentIndex(at >= 0 ? at : 0);
  m_friend->setChecked(true);
  m_family->setChecked(true);
  // Called directly because the buttons are connected through clicked, which a setChecked call
  // does not emit. For the same reason OnPrivacy can set both buttons without calling itself.
  OnPrivacy(true);
  m_edge->setCurrentIndex(m_edge->findData(1280));
}

void CUploadGlobalSettingDlg::OnPrivacy(bool isPublic) {
  m_public->setChecked(isPublic);
  m_private->setChecked(!isPublic);
  m_friend->setEnabled(!isPublic);
  m_family->setEnabled(!isPublic);
}

// The account is passed on by its displayed name, which ApplyUploadSettings compares with the
// stored usernames. An empty box gives an empty name.
UploadGlobalSetting_S CUploadGlobalSettingDlg::Setting() const {
  UploadGlobalSetting_S s;
  s.accountName = m_account->currentText();
  s.isPublic = m_public->isChecked();
  s.isFriend = m_friend->isChecked();
  s.isFamily = m_family->isChecked();
  s.edge = m_edge->currentData().toInt();
  return s;
}

void CUploadGlobalSettingDlg::ApplySettings() {
  ApplyUploadSettings(Setting(), m_wizard->m_queue, m_wizard->m_account, m_wizard->m_edge);
}

// ---- the wizard ----

CUploadPhotoWizard::CUploadPhotoWizard(const QString& caption, QWidget* parent) : QWizard(parent) {
  setObjectName(QStringLiteral("CUploadPhotoWizard"));
  setWindowTitle(caption);
  setWizardStyle(QWizard::ClassicStyle);
  // Finish is visible from the first page on, but QWizard keeps it disabled until the last one.
  setOption(QWizard::HaveFinishButtonOnEarlyPages, true);
  setButtonText(QWizard::CancelButton, Lang(61196));
  // The pages are children of the wizard and are deleted with it, whether or not InitPages has
  // added them.
  m_select = new CUploadSelPhotoDlg(this);
  m_setting = new CUploadPhotoSettingDlg(this);
  m_global = new CUploadGlobalSettingDlg(this);
  resize(640, 480);
}

CUploadPhotoWizard::~CUploadPhotoWizard() = default;

void CUploadPhotoWizard::InitPages() {
  m_queue.clear();
  // removePage takes a page out without deleting it, so the same three objects can be added again.
  // A repeated call empties the queue, but the select page keeps its list and checks because it
  // loads once.
  for (int id : pageIds()) removePage(id);
  addPage(m_select);
  addPage(m_setting);
  addPage(m_global);
}

// Accepted means that the upload loop has run, not that each photo succeeded; failures are
// reported while it runs.
int CUploadPhotoWizard::DoModal() {
  return exec() == QDialog::Accepted ? kIdOK : kIdCancel;
}

void CUploadPhotoWizard::accept() {
  // QWizard validates the current page inside its own accept, which comes after the upload here.
  // Text still in a focused edit is therefore stored first.
  if (currentPage() == m_setting) m_setting->validatePage();
  // Has to precede the upload, which takes the account and edge set here and sends the privacy
  // flags written into the items.
  m_global->ApplySettings();
  UploadPhotos();
  QWizard::accept();
}

// The leading :: selects the free function; without it the name would mean this method. The number
// of uploaded photos is not passed on.
void CUploadPhotoWizard::UploadPhotos() {
  ::UploadPhotos(m_queue, m_account, m_edge);
}
