#include "widgets/lazypage.h"

#include <QtWidgets/QTabWidget>

CLazyPage::CLazyPage(bool aloneActive, QWidget* parent)
    : QWidget(parent), m_bAloneActive(aloneActive) {}

bool CLazyPage::IsPageActive() const {
  if (!m_pTabContainer) return m_bAloneActive;
  // The container may hold the page inside a frame of its own.
  const QWidget* current = m_pTabContainer->currentWidget();
  return current && (current == this || current->isAncestorOf(this));
}

void CLazyPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (IsPageActive()) CatchUp();
}

void CLazyPage::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  CatchUp();
}
