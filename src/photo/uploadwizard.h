#pragma once
// "Upload Photos to Flickr...": a three-page wizard (choose the photos; title,
// description and tags per photo; account, privacy and largest edge) whose
// Finish uploads every chosen photo with its map location and keeps the
// photo's Flickr id and "Medium" address in the project. The pages are thin:
// the choices, the shared edits and the upload loop are plain classes and
// functions below that tests drive without windows.
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtWidgets/QWizard>
#include <QtWidgets/QWizardPage>
#include <vector>

#include "photo/core/flickrclient.h"
#include "settings/flickrauth.h"

class CPhoto;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QRadioButton;

// One photo queued for upload. "filled" says the settings page has given it
// its starting title, description and location, so a return to the page
// keeps what the user typed.
struct CUploadPhotoItem {
  CPhoto* photo = nullptr;  // the photo manager's; not owned
  FlickrUploadParams_S params;
  uint8_t filled = 0;
};
using UploadQueue_T = QList<CUploadPhotoItem>;

// The select page's choice: every photo, oldest first, and its check.
class CUploadSelection {
 public:
  // All photos of the photo manager, each checked.
  void Load(const std::vector<CPhoto*>& photos);
  int Count() const { return static_cast<int>(m_photos.size()); }
  int CheckedCount() const;
  CPhoto* Photo(int i) const { return m_photos[i]; }
  bool IsChecked(int i) const { return m_checked[i] != 0; }
  void SetChecked(int i, bool checked) { m_checked[i] = checked; }
  void CheckAll(bool checked);
  // The queue of the checked photos in list order; a photo that was queued
  // already keeps its item (and what was typed for it).
  void BuildQueue(UploadQueue_T& queue) const;

 private:
  std::vector<CPhoto*> m_photos;
  std::vector<uint8_t> m_checked;
};

// "%d / %d selected" with the two counts.
QString UploadCountText(int selected, int all);

// Starting values of items not filled yet: the photo's file name as title,
// its comment as description, its place mark's position as location.
void FillUploadDefaults(UploadQueue_T& queue);

// Title, description and tags of the settings page.
enum UploadField_T { kFieldTitle = 0, kFieldDescription = 1, kFieldTags = 2 };

// What the three edits show for a selection of queued items: each field's
// shared text and whether the items agree on it; the check boxes show for
// a selection of more than one item.
struct UploadEditState_S {
  QString text[3];
  bool agree[3] = {true, true, true};
  bool showChecks = false;
};
UploadEditState_S UploadEditState(const UploadQueue_T& queue, const std::vector<int>& selected);
// An edit left: its text goes into that field of every selected item.
void ApplyUploadEdit(UploadQueue_T& queue, const std::vector<int>& selected, UploadField_T field,
                     const QString& text);

// The account page's choice.
struct UploadGlobalSetting_S {
  QString accountName;
  bool isPublic = true;
  bool isFriend = true;
  bool isFamily = true;
  int edge = 1280;  // largest edge in pixels, -1 full size
};
// The edge choices in order: string id and pixels.
struct UploadEdgeChoice_S {
  uint32_t stringId;
  int edge;
};
extern const UploadEdgeChoice_S kUploadEdgeChoices[6];

// Finish: the account of that username (empty when none has it), the
// privacy written into every item, the largest edge.
void ApplyUploadSettings(const UploadGlobalSetting_S& setting, UploadQueue_T& queue,
                         CFlickrAuth_C& account, int& edge);

// Uploads the queue in order under the progress dialog until the user
// cancels between photos. Each photo is copied (reduced to the edge when
// above 0) into a private folder first; a failed copy shows "Failed to open
// image file!" and skips the photo. Every failure shows its message and the
// next photo follows. A photo id the service gave is stored with the
// "Medium" address (or an empty one) and marks the project modified.
// Answers the number of photos that got an id.
int UploadPhotos(UploadQueue_T& queue, const CFlickrAuth_C& account, int edge);

class CUploadPhotoWizard;

class CUploadSelPhotoDlg : public QWizardPage {
  Q_OBJECT
 public:
  explicit CUploadSelPhotoDlg(CUploadPhotoWizard* wizard);
  void initializePage() override;
  bool validatePage() override;

  QListWidget* List() const { return m_list; }
  void SelectAll();
  void ClearSelection();

 private:
  void LoadPhotoList();
  void SyncChecks();
  void UpdateCount();

  CUploadPhotoWizard* m_wizard;
  CUploadSelection m_sel;
  QListWidget* m_list;
  QLabel* m_count;
  bool m_loaded = false;
  bool m_syncing = false;
};

class CUploadPhotoSettingDlg : public QWizardPage {
  Q_OBJECT
 public:
  explicit CUploadPhotoSettingDlg(CUploadPhotoWizard* wizard);
  void initializePage() override;
  bool validatePage() override;

  QListWidget* List() const { return m_list; }
  QLineEdit* TitleEdit() const { return m_title; }
  QPlainTextEdit* DescriptionEdit() const { return m_description; }
  QLineEdit* TagsEdit() const { return m_tags; }
  QCheckBox* AgreeBox(UploadField_T field) const { return m_agree[field]; }
  void UpdateEdits();
  // Copies an edit's text into the selected items.
  void ApplyEdit(UploadField_T field);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void LoadQueueList();
  std::vector<int> Selected() const;
  QString EditText(UploadField_T field) const;

  CUploadPhotoWizard* m_wizard;
  QListWidget* m_list;
  QLineEdit* m_title;
  QPlainTextEdit* m_description;
  QLineEdit* m_tags;
  QCheckBox* m_agree[3];
  QLabel* m_count;
};

class CUploadGlobalSettingDlg : public QWizardPage {
  Q_OBJECT
 public:
  explicit CUploadGlobalSettingDlg(CUploadPhotoWizard* wizard);
  void initializePage() override;

  QComboBox* AccountBox() const { return m_account; }
  QComboBox* EdgeBox() const { return m_edge; }
  QRadioButton* PublicButton() const { return m_public; }
  QRadioButton* PrivateButton() const { return m_private; }
  QCheckBox* FriendBox() const { return m_friend; }
  QCheckBox* FamilyBox() const { return m_family; }
  // The page's choice as it stands.
  UploadGlobalSetting_S Setting() const;
  // Finish: the choice into the wizard's account, items and edge.
  void ApplySettings();

 private:
  void OnPrivacy(bool isPublic);

  CUploadPhotoWizard* m_wizard;
  QComboBox* m_account;
  QRadioButton* m_public;
  QRadioButton* m_private;
  QCheckBox* m_friend;
  QCheckBox* m_family;
  QComboBox* m_edge;
};

class CUploadPhotoWizard : public QWizard {
  Q_OBJECT
 public:
  explicit CUploadPhotoWizard(const QString& caption, QWidget* parent = nullptr);
  ~CUploadPhotoWizard() override;

  // Empties the queue and adds the three pages.
  void InitPages();
  // Runs the wizard: kIdOK after the upload, kIdCancel when cancelled.
  int DoModal();

  UploadQueue_T& Queue() { return m_queue; }
  const CFlickrAuth_C& Account() const { return m_account; }
  int Edge() const { return m_edge; }
  CUploadSelPhotoDlg* SelectPage() const { return m_select; }
  CUploadPhotoSettingDlg* SettingPage() const { return m_setting; }
  CUploadGlobalSettingDlg* GlobalPage() const { return m_global; }

  // Finish: settings applied, the queue uploaded, the wizard ended.
  void accept() override;
  void UploadPhotos();

 private:
  friend class CUploadGlobalSettingDlg;
  UploadQueue_T m_queue;
  int m_edge = 1280;
  CFlickrAuth_C m_account;
  CUploadSelPhotoDlg* m_select = nullptr;
  CUploadPhotoSettingDlg* m_setting = nullptr;
  CUploadGlobalSettingDlg* m_global = nullptr;
};
