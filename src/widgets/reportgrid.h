#pragma once
// Report-grid operations shared by the track, photo and media grids: every
// row carries the object it shows (a pointer the grid never owns) in column
// 0 under kGridRowDataRole, and these find rows by it.
#include <QtCore/QAbstractItemModel>
#include <QtWidgets/QTableView>
#include <vector>

inline constexpr int kGridRowDataRole = Qt::UserRole + 0x4F;

// Stores the row's object in the model (the grid's model, or the source
// model behind a proxy).
void SetGridRowData(QAbstractItemModel* model, int row, const void* data);
// The object of a row of what the grid shows; null for a row without one.
void* GetGridRowData(const QTableView* grid, int row);

// Removes every row and every column of the grid; repaints it at once when
// redraw is set.
void ClearReportGrid(QTableView* grid, bool redraw);

// Empties list and appends the object of every selected row, top to bottom
// as the grid shows them; the count. Rows without an object are left out;
// 0 (list empty) when the grid has no rows or no columns.
int GetSelectedRowsData(const QTableView* grid, std::vector<void*>& list);

template <class T>
int GetSelectedRowsData(const QTableView* grid, std::vector<T*>& list) {
  std::vector<void*> raw;
  GetSelectedRowsData(grid, raw);
  list.clear();
  for (void* p : raw) list.push_back(static_cast<T*>(p));
  return static_cast<int>(list.size());
}

// The object of the focused (current) row; null when no row is focused.
void* GetFocusedRowData(const QTableView* grid);

// Focuses, selects and scrolls to the first row whose object is data;
// nothing for null or an object no row shows.
void FocusGridRowByData(QTableView* grid, const void* data);

// Widens each column narrower than its header text (a longer translation,
// say) or a cell's (names, dates, distances), so nothing of a filled grid is
// cut; wider columns keep their width.
void WidenColumnsToContents(QTableView* grid);
// Lays the columns out as a fill in the interface language does: each at
// its first width (widths, one a column), widened to its header and cells,
// so the longer texts of a language before leave no width behind.
void FitColumnsToTexts(QTableView* grid, const std::vector<int>& widths);

// The width at which the grid shows every column without scrolling
// sideways: its columns, its row titles, its frame and room for the
// vertical scroll bar (which more rows bring).
int ReportGridFullWidth(const QTableView* grid);
