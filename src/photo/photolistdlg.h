#pragma once
// "Photo List", a page of the lower tabs: every photo of the open project in
// a grid, the current photo in a preview and its EXIF values in a property
// list, and a button that removes the selected photos. It follows the photo
// manager's current photo; while its tab is not shown, events only mark the
// work it does on its next activation.
#include "photo/listpage.h"

class CPhoto;
class CImgViewer;
class CPhotoGridListWnd;
class CPhotoPropGridWnd;
class QToolButton;

class CPhotoListDlg : public CItemListPage {
  Q_OBJECT
 public:
  explicit CPhotoListDlg(QWidget* parent = nullptr);
  ~CPhotoListDlg() override;

  void UpdateLangTexts();
  void ClearList();
  void SelectPhoto(CPhoto* photo, bool force);
  void RefreshList(bool force) override;
  void UpdateRemoveButton();
  void OnRemoveSelected() override;

  int RefreshCount() const { return m_nRefreshes; }
  CPhotoGridListWnd* Grid() const { return m_grid; }
  CPhotoPropGridWnd* PropGrid() const { return m_props; }
  CImgViewer* Preview() const { return m_preview; }

 protected:
  void SelectCurrent() override;
  void OnHubEvent(int event, void* data) override;

 private:
  QToolButton* m_remove;
  CPhotoGridListWnd* m_grid;
  CPhotoPropGridWnd* m_props;
  CImgViewer* m_preview;
  int m_nRefreshes = 0;
};
