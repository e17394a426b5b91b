// At the default window size nothing is cut: each column of the track
// grids is as wide as its widest text, and the lower page titles read whole.
#include <gtest/gtest.h>

#include <QtGui/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QTableView>
#include <string>

#include "app/prod/appfixture.h"
#include "app/prod/frame/framecmds.h"
#include "app/prod/frame/mainframe.h"
#include "app/prod/pages/tracklistdlg.h"
#include "logger/selecttrackdlg.h"
#include "store/model/kdzmodel.h"
#include "store/project/prjmgr.h"
#include "utDM/filetime.h"

namespace {

using apptest::Mgr;

class FrameFitTest : public apptest::RunningAppTest {
 protected:
  // A timed track of three points, one of them far away for a long distance.
  void AddTrack(const char16_t* name, int hour) {
    prjObjLib_S* prj = Mgr().GetPrjObjLib();
    kdzLine_C* line = prj->NewLine(nullptr, GetRouteRootType(), name);
    kdzWayPoint_C* last = nullptr;
    const uint64_t start = kFileTimeUnixEpoch + (1718000000ull + 3600ull * hour) * 10000000ull;
    for (int i = 0; i < 3; ++i) {
      const uint64_t ft = start + 600ull * i * 10000000ull;
      last = kdzLine_C::InsertWayPointWithLog(prj, line, 0, 0, GeoPt_S(11.6 + 4.0 * i, 48.25, 510),
                                              prj->globalMap, last, uint32_t(ft >> 32),
                                              uint32_t(ft), 5.0f);
    }
    line->SetTimes(uint32_t(start >> 32), uint32_t(start));
    prj->CalcBounds();
  }
};

// Each visible column at least as wide as its header and its widest cell.
void ExpectColumnsFit(QTableView* grid, const char* what) {
  auto* view = static_cast<QAbstractItemView*>(grid);
  QHeaderView* header = grid->horizontalHeader();
  for (int c = 0; c < grid->model()->columnCount(); ++c) {
    if (header->isSectionHidden(c) || header->sectionResizeMode(c) == QHeaderView::Fixed) continue;
    EXPECT_GE(grid->columnWidth(c), view->sizeHintForColumn(c)) << what << " column " << c;
    EXPECT_GE(grid->columnWidth(c), header->sectionSizeHint(c)) << what << " header " << c;
  }
}

TEST_F(FrameFitTest, TrackGridsAndLowerPageTitlesAreNotCutAtTheDefaultSize) {
  AddTrack(u"Ombrix Trail 2024/06/10 06:13 with a long name", 0);
  AddTrack(u"Ombrix Trail 2024/06/10 09:13", 3);
  auto* page = dynamic_cast<CTrackListDlg*>(Frame()->LowerPage(kPageTrackList));
  ASSERT_NE(page, nullptr);
  Frame()->SelectLowerPage(kPageTrackList);
  page->Reload(true);
  QApplication::processEvents();
  ExpectColumnsFit(page->Grid(), "Track List");

  // Merge Tracks offers both in the Select Track dialog.
  bool shown = false;
  apptest::WhenShown<CSelectTrackDlg>(
      [](CSelectTrackDlg* dlg) {
        ExpectColumnsFit(dlg->Grid(), "Select Track");
        dlg->reject();
      },
      &shown);
  Frame()->UpdateCommands();
  Frame()->Command(ID_MERGE_TRACKS)->trigger();
  EXPECT_TRUE(shown);

  // Every lower page title fits its tab, and every tab lies in the bar.
  QTabBar* bar = Frame()->m_wndLowerTabs->findChild<QTabBar*>();
  ASSERT_NE(bar, nullptr);
  for (int i = 0; i < bar->count(); ++i) {
    const QString title = bar->tabText(i);
    SCOPED_TRACE(title.toStdString());
    EXPECT_GE(bar->tabRect(i).width(), bar->fontMetrics().horizontalAdvance(title));
    EXPECT_LE(bar->tabRect(i).right(), bar->width());
  }
}

}  // namespace
