#include "photo/listpage.h"

#include <QtWidgets/QGridLayout>
#include <QtWidgets/QTableView>
#include <QtWidgets/QToolButton>

#include "settings/langstring.h"
#include "settings/notify.h"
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
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(2, 2, 2, 2);
  grid->setSpacing(4);
  grid->addWidget(remove, 0, 1, Qt::AlignRight);
  grid->addWidget(list, 1, 0, 1, 2);
  grid->setRowStretch(1, 148);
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
  const QSignalBlocker quiet(list->selectionModel());
  FocusGridRowByData(list, item);
  list->viewport()->update();
}

void CItemListPage::CatchUp() {
  if (m_bRefreshPending) RefreshList(true);
  if (m_bSelectPending) SelectCurrent();
}

void CItemListPage::Subscribe() {
  m_nNotifyId = NotifySubscribe(&CItemListPage::OnHub, this);
}

void CItemListPage::Unsubscribe() {
  NotifyUnsubscribe(m_nNotifyId);
}

void CItemListPage::OnHub(int sender, int event, void* data, void* user) {
  auto* self = static_cast<CItemListPage*>(user);
  if (sender == self->m_nNotifyId) return;
  self->OnHubEvent(event, data);
}
