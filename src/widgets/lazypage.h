#pragma once
// A page of the lower tabs that refreshes or selects later while its tab is
// hidden and catches up when it is shown: work asked without force while
// another page of its tab container is selected only marks itself pending,
// and CatchUp does what was marked once the page shows or takes the focus.
#include <QtWidgets/QWidget>

class QTabWidget;

class CLazyPage : public QWidget {
  Q_OBJECT
 public:
  // aloneActive: a page without a tab container counts as the selected one.
  explicit CLazyPage(bool aloneActive, QWidget* parent = nullptr);

  // The tab container holding the page; null: work is never held back.
  void SetTabContainer(QTabWidget* tabs) { m_pTabContainer = tabs; }
  // The page (or the frame it sits in) is the container's selected page.
  bool IsPageActive() const;
  // The pending work of an activation.
  virtual void CatchUp() = 0;

 protected:
  // Work asked now without force waits for the page's next activation.
  bool MustWait(bool force) const { return !force && m_pTabContainer && !IsPageActive(); }
  void showEvent(QShowEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;

 private:
  QTabWidget* m_pTabContainer = nullptr;
  bool m_bAloneActive;
};
