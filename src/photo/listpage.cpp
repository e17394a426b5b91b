/*
 * Keeps a list page in step with the hub while putting off work that need not be done yet. Hub
 * events arrive in OnHub, which refreshes the list or passes the event to the derived page.
 * HoldRefresh and HoldSelect record work that has to wait, and CatchUp carries it out later. Both
 * pending flags start true, so the first CatchUp fills the list and shows the current item.
 */
#include "photo/listpage.h"

#include <QtWidgets/QGridLayout>
#include <QtWidgets/QTableView>
#include <QtWidgets/QToolButton>

#include "settings/langstring.h"
#include "settings/notify.h"
#include "store/command/cmdsvc.h"
#include "widgets/reportgrid.h"

CItemListPage::CItemListPage(QWidget* parent) : CLazyPage(false, parent) {
  setFocusPolicy(Qt::StrongFocus);
}

QToolButton* CItemListPage::NewToolButton(QStyle::StandardPixmap icon) {
  auto* button = new QToolButton(this);
  button->setIcon(style()->standardIcon(icon));
  button->setAutoRaise(true);
  return button;
}

QGridLayout* CItemListPage::LayOutList(QToolButton* remove, QTableView* list) {
  m_pRemove = remove;
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(2, 2, 2, 2);
  grid->setSpacing(4);
  grid->addWidget(remove, 0, 1, Qt::AlignRight);
  grid->addWidget(list, 1, 0, 1, 2);
  // Row 1 is the one row given a stretch here, so spare height goes to the list.
  grid->setRowStretch(1, 148);
  connect(remove, &QToolButton::clicked, this, [this] { OnRemoveSelected(); });
  return grid;
}

bool CItemListPage::HoldRefresh(bool force) {
  if (MustWait(force)) {
    m_bRefreshPending = true;
    return true;
  }
  m_bRefreshPending = false;
  return false;
}

bool CItemListPage::HoldSelect(bool force) {
  if (MustWait(force)) {
    m_bSelectPending = true;
    return true;
  }
  m_bSelectPending = false;
  return false;
}

void CItemListPage::FocusRow(QTableView* list, const void* item) {
  // With the selection model's signals blocked the view is not told of the change either, hence
  // the explicit repaint below.
  const QSignalBlocker quiet(list->selectionModel());
  FocusGridRowByData(list, item);
  list->viewport()->update();
}

void CItemListPage::PublishRemoval(int event) {
  // The hub gets the address of a local, valid only until the broadcast returns.
  int kind = 1;
  NotifyBroadcast(m_nNotifyId, event, &kind);
  if (cmdDocument_I* doc = GetCmdServices().document) doc->SetModifiedFlag(true);
}

void CItemListPage::CatchUp() {
  // The refresh comes first, as the current item can be focused only once its row exists.
  if (m_bRefreshPending) RefreshList(true);
  if (m_bSelectPending) SelectCurrent();
}

void CItemListPage::Subscribe() {
  // OnHub calls pure virtual methods through this pointer, so the derived object has to be built
  // before events arrive.
  m_nNotifyId = NotifySubscribe(&CItemListPage::OnHub, this);
}

CItemListPage::~CItemListPage() {
  NotifyUnsubscribe(m_nNotifyId);
}

void CItemListPage::OnHub(int sender, int event, void* data, void* user) {
  auto* self = static_cast<CItemListPage*>(user);
  // The page's own broadcasts, such as the one in PublishRemoval, are not handled here again.
  if (sender == self->m_nNotifyId) return;
  switch (event) {
    case NTF_PRJ_LOADED:
    case NTF_PHOTOS_CHANGED:
    case NTF_OBJS_CHANGED:
    case NTF_OPTIONS_CHANGED:
    case NTF_DISP_TIMEZONE:
      // Times shifted, items re-grouped or shown otherwise: both lists show
      // dates and place marks.
      self->RefreshList(false);
      break;
    default:
      self->OnHubEvent(event, data);
      break;
  }
}
