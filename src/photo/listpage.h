#pragma once
// What the "Photo List" and "Media List" pages share: a grid of the open
// project's items with a remove button over it, the work held back while
// the tab is hidden (refreshing the list, showing the current item), and
// the hub subscription through which they follow the photo manager.
#include <QtWidgets/QStyle>

#include "settings/langstring.h"
#include "widgets/lazypage.h"

class QGridLayout;
class QTableView;
class QToolButton;

// Asks a Yes/No question; true for Yes. Tests put their own answer in.
using PhotoAskFn = bool (*)(QWidget* parent, const QString& text);
// The asker of the photo pages; the default shows a message box.
PhotoAskFn& PhotoPagesAsker();

class CItemListPage : public CLazyPage {
  Q_OBJECT
 public:
  bool IsRefreshPending() const { return m_bRefreshPending; }
  bool IsSelectPending() const { return m_bSelectPending; }
  int HubId() const { return m_nNotifyId; }

  virtual void RefreshList(bool force) = 0;
  // Refreshes and shows the current item when either waits.
  void CatchUp() override;

 protected:
  explicit CItemListPage(QWidget* parent);
  // A flat tool button with a standard icon.
  QToolButton* NewToolButton(QStyle::StandardPixmap icon);
  // The remove button at the top right over the list, which takes the
  // height; the caller puts the rest below, from row 2.
  QGridLayout* LayOutList(QToolButton* remove, QTableView* list);
  // True (and the work marked) when a refresh or a selection asked now
  // waits for the page's next activation; false when it is to be done now,
  // and it is no longer pending.
  bool HoldRefresh(bool force);
  bool HoldSelect(bool force);
  // Focuses the item's row without publishing it (the page's own doing).
  static void FocusRow(QTableView* list, const void* item);
  // Asks whether the selected items go; true for Yes. Inline: the
  // asker lives with the photo list.
  bool AskRemove() { return PhotoPagesAsker()(this, Lang(kStrAskDelete)); }
  // Subscribes to the hub (the end of the page's constructor) and leaves it
  // (the start of its destructor).
  void Subscribe();
  void Unsubscribe();
  // Shows the photo manager's current item again.
  virtual void SelectCurrent() = 0;
  // A hub event another sender broadcast.
  virtual void OnHubEvent(int event, void* data) = 0;

 private:
  static void OnHub(int sender, int event, void* data, void* user);
  static constexpr uint32_t kStrAskDelete = 308;

  bool m_bRefreshPending = true;
  bool m_bSelectPending = true;
  int m_nNotifyId = 0;
};
