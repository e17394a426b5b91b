// Report-grid operations over item views: the selected rows' objects in the
// order shown, the focused row, focusing by object, and clearing.
#include "widgets/reportgrid.h"

#include <gtest/gtest.h>

#include <QtCore/QSortFilterProxyModel>
#include <QtGui/QStandardItemModel>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QTableWidget>

#include "widgetstest.h"

namespace {

struct Obj {
  const char* name;
};

class ReportGridTest : public testing::Test {
 protected:
  void SetUp() override {
    EnsureQtApp();
    model.setColumnCount(2);
    for (int r = 0; r < 5; ++r) {
      model.appendRow({new QStandardItem(QString::fromLatin1(objs[r].name)),
                       new QStandardItem(QString::number(r))});
      // Row 2 is a row without an object.
      if (r != 2) SetGridRowData(&model, r, &objs[r]);
    }
    grid.setModel(&model);
    grid.setSelectionBehavior(QAbstractItemView::SelectRows);
    grid.setSelectionMode(QAbstractItemView::ExtendedSelection);
  }
  void Select(int row, int col = -1) {
    const auto flags = QItemSelectionModel::Select |
                       (col < 0 ? QItemSelectionModel::Rows : QItemSelectionModel::NoUpdate);
    grid.selectionModel()->select(grid.model()->index(row, col < 0 ? 0 : col), flags);
  }

  Obj objs[5] = {{"d"}, {"b"}, {"x"}, {"e"}, {"a"}};
  QStandardItemModel model;
  QTableView grid;
};

TEST_F(ReportGridTest, SelectedRowsComeTopToBottomEachOnce) {
  std::vector<Obj*> list{&objs[0]};  // filled before: emptied first
  EXPECT_EQ(GetSelectedRowsData(&grid, list), 0);
  EXPECT_TRUE(list.empty());

  Select(3);
  Select(1);
  Select(4, 1);  // one cell of row 4
  Select(4, 0);  // and another: still one row
  Select(2);     // no object: left out
  ASSERT_EQ(GetSelectedRowsData(&grid, list), 3);
  EXPECT_EQ(list, (std::vector<Obj*>{&objs[1], &objs[3], &objs[4]}));
}

TEST_F(ReportGridTest, SortedGridGivesTheOrderItShows) {
  QSortFilterProxyModel proxy;
  proxy.setSourceModel(&model);
  grid.setModel(&proxy);
  grid.sortByColumn(0, Qt::AscendingOrder);  // a b d e x
  Select(0);
  Select(2);
  Select(3);
  std::vector<void*> list;
  ASSERT_EQ(GetSelectedRowsData(&grid, list), 3);
  EXPECT_EQ(list, (std::vector<void*>{&objs[4], &objs[0], &objs[3]}));

  FocusGridRowByData(&grid, &objs[1]);
  EXPECT_EQ(grid.currentIndex().row(), 1);
  EXPECT_EQ(GetFocusedRowData(&grid), &objs[1]);
}

TEST_F(ReportGridTest, FocusByObject) {
  EXPECT_EQ(GetFocusedRowData(&grid), nullptr);
  FocusGridRowByData(&grid, &objs[3]);
  EXPECT_EQ(grid.currentIndex().row(), 3);
  EXPECT_EQ(GetFocusedRowData(&grid), &objs[3]);
  std::vector<void*> list;
  EXPECT_EQ(GetSelectedRowsData(&grid, list), 1);  // the focused row is the selection

  // Null, or an object no row shows: the focus stays.
  Obj stranger{"s"};
  FocusGridRowByData(&grid, nullptr);
  FocusGridRowByData(&grid, &stranger);
  EXPECT_EQ(GetFocusedRowData(&grid), &objs[3]);

  // A focused row without an object answers null.
  grid.setCurrentIndex(model.index(2, 1));
  EXPECT_EQ(GetFocusedRowData(&grid), nullptr);
}

TEST_F(ReportGridTest, ClearRemovesRowsColumnsAndSelection) {
  FocusGridRowByData(&grid, &objs[1]);
  ClearReportGrid(&grid, true);
  EXPECT_EQ(model.rowCount(), 0);
  EXPECT_EQ(model.columnCount(), 0);
  EXPECT_EQ(GetFocusedRowData(&grid), nullptr);
  std::vector<void*> list;
  EXPECT_EQ(GetSelectedRowsData(&grid, list), 0);
  ClearReportGrid(&grid, false);  // an empty grid stays empty
  ClearReportGrid(nullptr, true);

  // The table widget's own model works the same way.
  QTableWidget table(3, 2);
  for (int r = 0; r < 3; ++r) {
    table.setItem(r, 0, new QTableWidgetItem(QString::number(r)));
    SetGridRowData(table.model(), r, &objs[r]);
  }
  FocusGridRowByData(&table, &objs[2]);
  EXPECT_EQ(GetFocusedRowData(&table), &objs[2]);
  ClearReportGrid(&table, false);
  EXPECT_EQ(table.rowCount(), 0);
  EXPECT_EQ(table.columnCount(), 0);
}

}  // namespace

// Columns laid out for the texts of a language: a long translated header
// widens its column past its first width; a short one leaves the column at
// its first width, also after a longer text of the language before.
TEST_F(ReportGridTest, ColumnsFitTheirTextsFromTheirFirstWidths) {
  const std::vector<int> first = {40, 150};
  model.setHorizontalHeaderLabels(
      {QStringLiteral("Толщина линии и ещё немного"), QStringLiteral("N")});
  grid.setColumnWidth(1, 300);
  FitColumnsToTexts(&grid, first);
  const int needed = grid.horizontalHeader()->sectionSizeHint(0);
  EXPECT_GT(needed, 40);
  EXPECT_EQ(grid.columnWidth(0), needed);
  EXPECT_EQ(grid.columnWidth(1), 150);

  model.setHorizontalHeaderLabels({QStringLiteral("W"), QStringLiteral("N")});
  FitColumnsToTexts(&grid, first);
  EXPECT_EQ(grid.columnWidth(0), std::max(40, grid.horizontalHeader()->sectionSizeHint(0)));
  EXPECT_LT(grid.columnWidth(0), needed);
  EXPECT_EQ(grid.columnWidth(1), 150);
}
