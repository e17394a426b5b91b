/*
 * Runs a table whose rows each carry a pointer to an item, and passes the focused row's item to
 * the derived grid's PublishItem. A derived fill calls BeginFill first, then sets the cells and
 * row pointers. Mouse and key handlers let QTableView act first and then go through
 * OnCellMouseClick or OnCellKey, where the publishing rule is applied. A language change rewrites
 * the texts through RowTexts without a new fill.
 */
#include "photo/itemgrid.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QStandardItemModel>
#include <QtWidgets/QHeaderView>

#include "settings/langstring.h"
#include "settings/notify.h"
#include "settings/registry.h"
#include "widgets/reportgrid.h"

namespace {

// The grids only publish; their hub node exists to own a sender id.
void NoHubEvents(int, int, void*, void*) {}

}  // namespace

CItemGridListWnd::CItemGridListWnd(std::vector<uint32_t> headerIds, std::vector<int> widths,
                                   const char16_t* stateKey, QWidget* parent)
    : QTableView(parent),
      m_model(new QStandardItemModel(this)),
      m_headerIds(std::move(headerIds)),
      m_widths(std::move(widths)),
      m_stateKey(stateKey) {
  m_nNotifyId = NotifySubscribe(&NoHubEvents, this);
  setModel(m_model);
  setSelectionBehavior(SelectRows);
  setSelectionMode(ExtendedSelection);
  setEditTriggers(NoEditTriggers);
  verticalHeader()->hide();
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
}

CItemGridListWnd::~CItemGridListWnd() {
  // Needs the model and header, which are children of this widget and still exist here; Qt deletes
  // them later, in the base destructors.
  SaveState();
  NotifyUnsubscribe(m_nNotifyId);
}

void CItemGridListWnd::SaveState() {
  // An empty grid writes nothing, so a layout stored earlier is not replaced by that of a grid
  // without rows.
  if (m_model->rowCount() < 1 || m_model->columnCount() < 1) return;
  CRegistry key(kRegCreateKey);
  if (!key.OpenKey(m_stateKey)) return;
  const QByteArray state = horizontalHeader()->saveState();
  key.Entry(u"State").SetBinary(reinterpret_cast<const uint8_t*>(state.constData()),
                                static_cast<size_t>(state.size()));
}

void CItemGridListWnd::BeginFill(int rowCount) {
  if (m_model->rowCount() || m_model->columnCount()) ClearReportGrid(this, false);
  const int columns = static_cast<int>(m_headerIds.size());
  m_model->setColumnCount(columns);
  for (int c = 0; c < columns; ++c)
    m_model->setHorizontalHeaderItem(c, new QStandardItem(Lang(m_headerIds[size_t(c)])));
  // Done again at each fill, so column widths start from m_widths and the header texts in the
  // current language.
  FitColumnsToTexts(this, m_widths);
  m_model->setRowCount(rowCount);
}

void CItemGridListWnd::UpdateLangTexts() {
  const int columns = static_cast<int>(m_headerIds.size());
  // Before the first fill there are no columns; BeginFill will fetch the titles in the language
  // chosen by then.
  if (m_model->columnCount() < columns) return;
  for (int c = 0; c < columns; ++c)
    m_model->setHorizontalHeaderItem(c, new QStandardItem(Lang(m_headerIds[size_t(c)])));
  // Rewritten in place, so selection, focus and scrolling stay.
  for (int r = 0; r < m_model->rowCount(); ++r) {
    // The base RowTexts returns an empty list, so the inner loop does not run and the row keeps
    // its texts.
    const QStringList cells = RowTexts(GetGridRowData(this, r));
    for (int c = 0; c < cells.size() && c < m_model->columnCount(); ++c)
      if (QStandardItem* cell = m_model->item(r, c)) cell->setText(cells[c]);
  }
  FitColumnsToTexts(this, m_widths);
  viewport()->update();
}

QStringList CItemGridListWnd::RowTexts(const void*) const {
  return {};
}

bool CItemGridListWnd::OnCellMouseClick(int clickCount) {
  void* item = GetFocusedRowData(this);
  if (!item) return false;
  // The result tells whether a focused row holds an item, not whether it was published: a count of
  // 1 returns true and publishes nothing.
  if (PublishesOnClick(clickCount)) PublishItem(item);
  return true;
}

bool CItemGridListWnd::OnCellKey(bool keyUp) {
  void* item = GetFocusedRowData(this);
  if (!item) return false;
  if (PublishesOnKey(keyUp)) PublishItem(item);
  return true;
}

void CItemGridListWnd::mouseReleaseEvent(QMouseEvent* event) {
  QTableView::mouseReleaseEvent(event);
  if (event->button() == Qt::LeftButton) OnCellMouseClick(0);
}

void CItemGridListWnd::mouseDoubleClickEvent(QMouseEvent* event) {
  QTableView::mouseDoubleClickEvent(event);
  // Qt sends press, release, double click, release, so a double click on a row publishes its item
  // three times: with counts 0, 2 and 0.
  if (event->button() == Qt::LeftButton) OnCellMouseClick(2);
}

void CItemGridListWnd::keyReleaseEvent(QKeyEvent* event) {
  QTableView::keyReleaseEvent(event);
  // Holding an arrow key yields auto-repeat releases; skipping them publishes the row where the
  // key is let go, not each row passed.
  if (!event->isAutoRepeat()) OnCellKey(true);
}
