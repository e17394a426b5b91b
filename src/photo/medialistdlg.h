#pragma once
// "Media List", a page of the lower tabs: every sound and video item of the
// open project in a grid, the current item's name, date, size and duration
// in a property list, a full-screen button and a button that removes the
// selected items. It follows the photo manager's current media item; while
// its tab is not shown, events only mark the work it does on its next
// activation.
#include "photo/listpage.h"

class CMediaItem;
class CMediaGridListWnd;
class CMediaPlayerHtmlCtrl;
class CMediaPropGridWnd;
class QToolButton;

// Which buttons an item allows: full screen needs an item the player can
// enlarge (no QuickTime file); removal needs an item.
struct MediaButtons_S {
  bool fullScreen;
  bool remove;
};
MediaButtons_S MediaButtonsFor(const CMediaItem* current);

class CMediaListDlg : public CItemListPage {
  Q_OBJECT
 public:
  explicit CMediaListDlg(QWidget* parent = nullptr);
  ~CMediaListDlg() override;

  void UpdateLangTexts();
  // Empties the grid and the properties (the items are about to go).
  void ClearList();
  void SelectMedia(CMediaItem* media, bool force);
  void RefreshList(bool force) override;
  void UpdateButtons();
  void SetMediaInfo(const QString& size, const QString& duration);
  void OnFullScreen();
  void OnRemoveSelected() override;

  CMediaGridListWnd* Grid() const { return m_grid; }
  CMediaPlayerHtmlCtrl* Player() const { return m_player; }
  CMediaPropGridWnd* PropGrid() const { return m_props; }
  QToolButton* FullScreenButton() const { return m_fullScreen; }

 protected:
  void SelectCurrent() override;
  void OnHubEvent(int event, void* data) override;

 private:
  CMediaGridListWnd* m_grid;
  CMediaPlayerHtmlCtrl* m_player;
  CMediaPropGridWnd* m_props;
  QToolButton* m_fullScreen;
  QToolButton* m_remove;
};
