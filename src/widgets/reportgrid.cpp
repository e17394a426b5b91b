/*
 * Ties a pointer to every row of a table model, finds rows by it, and measures and widens columns.
 * SetGridRowData writes the pointer into column 0; the selection, focus and search functions read
 * it back through GetGridRowData, so their row numbers are those of the grid's own model, not of a
 * source behind a proxy. For widths, FitColumnsToTexts lays down first values and then lets
 * WidenColumnsToContents raise them. A null grid, or one without a model, makes a call do nothing
 * or give null or 0.
 */
#include "widgets/reportgrid.h"

#include <QtCore/QItemSelectionModel>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QScrollBar>
#include <algorithm>

void SetGridRowData(QAbstractItemModel* model, int row, const void* data) {
  if (!model || row < 0 || row >= model->rowCount() || model->columnCount() < 1) return;
  model->setData(model->index(row, 0), QVariant::fromValue(reinterpret_cast<quintptr>(data)),
                 kGridRowDataRole);
}

void* GetGridRowData(const QTableView* grid, int row) {
  const QAbstractItemModel* model = grid ? grid->model() : nullptr;
  if (!model || row < 0 || row >= model->rowCount() || model->columnCount() < 1) return nullptr;
  // A cell that never got the role holds an invalid QVariant, which converts to 0 and so comes
  // back as null.
  return reinterpret_cast<void*>(model->index(row, 0).data(kGridRowDataRole).value<quintptr>());
}

void ClearReportGrid(QTableView* grid, bool redraw) {
  QAbstractItemModel* model = grid ? grid->model() : nullptr;
  if (!model) return;
  if (model->rowCount() > 0) model->removeRows(0, model->rowCount());
  if (model->columnCount() > 0) model->removeColumns(0, model->columnCount());
  if (grid->selectionModel()) grid->selectionModel()->clear();
  if (redraw) grid->viewport()->repaint();
}

int GetSelectedRowsData(const QTableView* grid, std::vector<void*>& list) {
  list.clear();
  const QAbstractItemModel* model = grid ? grid->model() : nullptr;
  const QItemSelectionModel* sel = grid ? grid->selectionModel() : nullptr;
  if (!model || !sel || model->rowCount() == 0 || model->columnCount() == 0) return 0;
  // A row counts once however many of its cells are selected.
  std::vector<int> rows;
  for (const QItemSelectionRange& r : sel->selection())
    for (int row = r.top(); row <= r.bottom(); ++row) rows.push_back(row);
  // std::unique drops only neighbouring duplicates, so the sort must come first: rows 4, 2, 4
  // become 2, 4, 4 and then 2, 4. It also gives the top-to-bottom order.
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  for (int row : rows)
    if (void* data = GetGridRowData(grid, row)) list.push_back(data);
  return static_cast<int>(list.size());
}

void* GetFocusedRowData(const QTableView* grid) {
  if (!grid) return nullptr;
  const QModelIndex current = grid->currentIndex();
  return current.isValid() ? GetGridRowData(grid, current.row()) : nullptr;
}

void FocusGridRowByData(QTableView* grid, const void* data) {
  QAbstractItemModel* model = grid ? grid->model() : nullptr;
  // Null is refused because a row without an object also reads as null and would match.
  if (!data || !model || !grid->selectionModel()) return;
  for (int row = 0; row < model->rowCount(); ++row) {
    if (GetGridRowData(grid, row) != data) continue;
    const QModelIndex index = model->index(row, 0);
    grid->selectionModel()->setCurrentIndex(
        index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    grid->scrollTo(index);
    return;
  }
}

void WidenColumnsToContents(QTableView* grid) {
  if (!grid || !grid->model()) return;
  // The style and its font must be applied before the size hints below are taken, or they would
  // measure the wrong text.
  grid->ensurePolished();
  QHeaderView* header = grid->horizontalHeader();
  for (int c = 0; c < grid->model()->columnCount(); ++c) {
    if (header->isSectionHidden(c) || header->sectionResizeMode(c) == QHeaderView::Fixed) continue;
    // The cast is needed because QTableView makes its sizeHintForColumn protected, while the base
    // class has it public.
    const int needed = std::max(header->sectionSizeHint(c),
                                static_cast<QAbstractItemView*>(grid)->sizeHintForColumn(c));
    if (grid->columnWidth(c) < needed) grid->setColumnWidth(c, needed);
  }
}

void FitColumnsToTexts(QTableView* grid, const std::vector<int>& widths) {
  if (!grid || !grid->model()) return;
  // The shorter of the two counts ends the loop; a column without a first width keeps its own, but
  // is still widened below.
  for (int c = 0; c < grid->model()->columnCount() && c < int(widths.size()); ++c)
    grid->setColumnWidth(c, widths[size_t(c)]);
  WidenColumnsToContents(grid);
}

int ReportGridFullWidth(const QTableView* grid) {
  if (!grid || !grid->model()) return 0;
  int width = 2 * grid->frameWidth();
  // isHidden is asked rather than isVisible, so the row titles count even before the grid is first
  // shown.
  if (!grid->verticalHeader()->isHidden()) width += grid->verticalHeader()->sizeHint().width();
  for (int c = 0; c < grid->model()->columnCount(); ++c)
    if (!grid->isColumnHidden(c)) width += grid->columnWidth(c);
  if (grid->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff)
    width += grid->verticalScrollBar()->sizeHint().width();
  return width;
}
