#pragma once
// What the "Photo List" and "Media List" pages share: a grid of the open
// project's items with a remove button over it, the work held back while
// the tab is hidden (refreshing the list, showing the current item), and
// the hub subscription through which they follow the photo manager.
#include <QtWidgets/QStyle>
#include <vector>

#include "settings/langstring.h"
#include "widgets/lazypage.h"
#include "widgets/reportgrid.h"
#include "widgets/waitcursor.h"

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
  QToolButton* RemoveButton() const { return m_pRemove; }

  virtual void RefreshList(bool force) = 0;
  // The remove button's command.
  virtual void OnRemoveSelected() = 0;
  // Refreshes and shows the current item when either waits.
  void CatchUp() override;

 protected:
  explicit CItemListPage(QWidget* parent);
  ~CItemListPage() override;
  // A flat tool button with a standard icon.
  QToolButton* NewToolButton(QStyle::StandardPixmap icon);
  // The remove button (running OnRemoveSelected) at the top right over the
  // list, which takes the height; the caller puts the rest below, from
  // row 2.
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
  // Remove Selected: asks, then hands each selected item to remove under
  // the wait cursor, the list emptied first (its rows point at the items).
  // False when nothing was selected or the user said No.
  template <class T, class Remove>
  bool RemoveSelected(QTableView* list, Remove remove) {
    std::vector<T*> items;
    if (GetSelectedRowsData(list, items) == 0) return false;
    if (!AskRemove()) return false;
    WaitCursor wait;
    ClearReportGrid(list, false);
    for (T* item : items) remove(item);
    return true;
  }
  // After a removal: tells the hub what changed (event, one item kind) and
  // marks the project modified.
  void PublishRemoval(int event);
  // Subscribes to the hub, at the end of the page's constructor; the base
  // leaves it again.
  void Subscribe();
  // Shows the photo manager's current item again.
  virtual void SelectCurrent() = 0;
  // A hub event another sender broadcast, other than the project load and
  // the changes of photos, objects, options and display zone, which
  // refresh the list.
  virtual void OnHubEvent(int event, void* data) = 0;

 private:
  static void OnHub(int sender, int event, void* data, void* user);
  static constexpr uint32_t kStrAskDelete = 308;

  QToolButton* m_pRemove = nullptr;
  bool m_bRefreshPending = true;
  bool m_bSelectPending = true;
  int m_nNotifyId = 0;
};
