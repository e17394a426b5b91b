#pragma once
// "Photo List", a page of the lower tabs: every photo of the open project in
// a grid, the current photo in a preview and its EXIF values in a property
// list, and a button that removes the selected photos. It follows the photo
// manager's current photo; while its tab is not shown, events only mark the
// work it does on its next activation.
#include <QtWidgets/QWidget>

class CPhoto;
class CImgViewer;
class CPhotoGridListWnd;
class CPhotoPropGridWnd;
class QTabWidget;
class QToolButton;

// Asks a Yes/No question; true for Yes. Tests put their own answer in.
using PhotoAskFn = bool (*)(QWidget* parent, const QString& text);
// The asker of the photo pages; the default shows a message box.
PhotoAskFn& PhotoPagesAsker();

class CPhotoListDlg : public QWidget {
  Q_OBJECT
 public:
  explicit CPhotoListDlg(QWidget* parent = nullptr);
  ~CPhotoListDlg() override;

  // The tab container holding the page; null: always active.
  void SetTabContainer(QTabWidget* tabs) { m_pTabContainer = tabs; }
  // The page (or the frame it sits in) is the container's selected page.
  bool IsPageActive() const;

  void UpdateLangTexts();
  void ClearList();
  void SelectPhoto(CPhoto* photo, bool force);
  void RefreshList(bool force);
  void UpdateRemoveButton();
  void OnRemoveSelected();
  // The pending work of an activation.
  void CatchUp();

  bool IsRefreshPending() const { return m_bRefreshPending; }
  bool IsSelectPending() const { return m_bSelectPending; }
  int RefreshCount() const { return m_nRefreshes; }
  int HubId() const { return m_nNotifyId; }
  CPhotoGridListWnd* Grid() const { return m_grid; }
  CPhotoPropGridWnd* PropGrid() const { return m_props; }
  CImgViewer* Preview() const { return m_preview; }
  QToolButton* RemoveButton() const { return m_remove; }

 protected:
  void showEvent(QShowEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;

 private:
  static void OnHubEvent(int sender, int event, void* data, void* user);

  QToolButton* m_remove;
  CPhotoGridListWnd* m_grid;
  CPhotoPropGridWnd* m_props;
  CImgViewer* m_preview;
  int m_nNotifyId = 0;
  QTabWidget* m_pTabContainer = nullptr;
  bool m_bRefreshPending = true;
  bool m_bSelectPending = true;
  int m_nRefreshes = 0;
};
