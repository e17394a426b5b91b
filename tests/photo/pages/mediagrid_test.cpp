// The media grid: its five columns, a row per media item with the place
// mark's coordinates, and the item published by the photo grid's rule.
#include "photo/mediagrid.h"

#include <QtGui/QStandardItemModel>

#include "pagesfixture.h"
#include "photo/core/mediaitem.h"
#include "settings/notify.h"
#include "widgets/reportgrid.h"

namespace photopagestest {
namespace {

// Adds media files to the fixture's photo manager, fills a grid from it and reads the cells back
// through the grid's model. The second test calls the mouse and key handlers directly and counts
// what reaches the event log.
QString Cell(const CMediaGridListWnd* grid, int row, int col) {
  return grid->Model()->index(row, col).data().toString();
}

TEST_F(PagesTest, MediaRowsShowNameDatePlaceMarkAndCoordinates) {
  testenv::WriteFile(pics / "clip.mp4", "x");
  testenv::WriteFile(pics / "talk.wav", "x");
  CMediaItem* clip = mgr.AddMedia(photofix::Q(pics / "clip.mp4"));
  CMediaItem* talk = mgr.AddMedia(photofix::Q(pics / "talk.wav"));
  ASSERT_TRUE(clip && talk);
  // Longitude comes first, then latitude. 47.99999 degrees is 47°59'59.96", so rounding the
  // seconds has to carry through minutes into degrees and give 48°0'0" rather than 47°59'60".
  clip->m_pPlaceMark = UserPlaceMark(u"Summit", 8.5, 47.99999);

  CMediaGridListWnd grid;
  grid.FillList();
  ASSERT_EQ(grid.Model()->rowCount(), 2);
  ASSERT_EQ(grid.Model()->columnCount(), 5);
  const char* headers[] = {"Name", "Date", "Place Mark", "Latitude", "Longitude"};
  for (int c = 0; c < 5; ++c)
    EXPECT_EQ(grid.Model()->headerData(c, Qt::Horizontal).toString(), headers[c]);
  // The row order is not assumed: clip is found by its pointer and talk has to be in the other
  // row.
  const int clipRow = GetGridRowData(&grid, 0) == clip ? 0 : 1;
  ASSERT_EQ(GetGridRowData(&grid, clipRow), clip);
  ASSERT_EQ(GetGridRowData(&grid, 1 - clipRow), talk);
  EXPECT_EQ(Cell(&grid, clipRow, 0), "clip.mp4");
  EXPECT_EQ(Cell(&grid, clipRow, 1), clip->GetDateText() + " " + clip->GetTimeText());
  EXPECT_EQ(Cell(&grid, clipRow, 2), "Summit");
  EXPECT_EQ(Cell(&grid, clipRow, 3), QString::fromUtf16(u"48°0'0\"N"));
  EXPECT_EQ(Cell(&grid, clipRow, 4), QString::fromUtf16(u"8°30'0\"E"));
  // talk has no place mark, so its last three columns stay blank.
  for (int c = 2; c < 5; ++c) EXPECT_EQ(Cell(&grid, 1 - clipRow, c), "");
  EXPECT_EQ(MediaRowTexts(nullptr, 0), QStringList(5, QString()));
}

TEST_F(PagesTest, MediaGridPublishesOnReleaseDoubleClickAndKeyUpOnly) {
  testenv::WriteFile(pics / "clip.mp4", "x");
  CMediaItem* clip = mgr.AddMedia(photofix::Q(pics / "clip.mp4"));
  ASSERT_NE(clip, nullptr);
  EventLog log;
  CMediaGridListWnd grid;
  grid.FillList();
  EXPECT_FALSE(grid.OnCellMouseClick(0));  // no focused row
  FocusGridRowByData(&grid, clip);
  // Focusing the row may publish too, so the log is emptied to count the handler calls alone.
  log.events.clear();
  log.objects.clear();
  EXPECT_TRUE(grid.OnCellMouseClick(1));
  EXPECT_TRUE(log.events.empty());
  EXPECT_TRUE(grid.OnCellMouseClick(0));
  EXPECT_TRUE(grid.OnCellMouseClick(2));
  EXPECT_TRUE(grid.OnCellKey(false));
  EXPECT_TRUE(grid.OnCellKey(true));
  // The four calls after the silent one give three events although all return true, so the return
  // value does not tell whether something was published.
  EXPECT_EQ(log.events, std::vector<std::string>(3, std::to_string(NTF_MEDIA_SELECTED)));
}

}  // namespace
}  // namespace photopagestest
