// The track picker: ticks and the OK button, the header box, the columns of
// tracks with and without times, distance units, the remembered position,
// names shown as text, and a screenshot.
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include "common/testenv.h"
#include "core/gpslink_fixture.h"
#include "logger/core/logdecode.h"
#include "logger/core/trackbuild.h"
#include "logger/selecttrackdlg.h"
#include "qtapp.h"
#include "settings/options.h"
#include "settings/zonetime.h"
#include "utDM/filetime.h"

using namespace gpslinktest;

namespace {

// 2024-06-10 08:00:00 UTC.
constexpr int64_t kT0 = 1718006400;

// Each test fills tracks through Logged, builds the dialog over that list, and reads the result
// back through the grid. The dialogs are locals of the test bodies, so they are gone before these
// members, which are destroyed in reverse order: tracks first, prj last.
class SelectTrackTest : public testing::Test {
 protected:
  // No widget can be made before the application exists. The distance unit outlives a test, so it
  // is reset on both sides of each one.
  void SetUp() override {
    EnsureQtApp();
    SetDistanceUnit(0);
  }
  void TearDown() override { SetDistanceUnit(0); }

  // Logged tracks of n points each, 5 s and about 11 m apart, a day apart.
  void Logged(std::initializer_list<int> sizes, const std::string& device = "") {
    LogPointArray_S a;
    ASSERT_TRUE(a.Init());
    int64_t t = kT0;
    for (int n : sizes) {
      for (int i = 0; i < n; ++i) {
        LogPoint_S p = {};
        // The last of n points lies 5 * (n - 1) seconds after the first: 10 points end at kT0 +
        // 45, the end time checked below.
        p.time = t + 5 * i;
        p.valid = 1;
        // 1e-4 degrees of latitude is about 11.1 m, so 10 points have nine gaps and make 100 m,
        // and 200 points about 2.2 km.
        p.latitude = 48.1 + i * 1e-4;
        p.longitude = 11.5;
        a.Append(p);
      }
      t += 86400;
    }
    DeviceProgress_S progress;
    ASSERT_EQ(gpsLink_C::BuildTracks(&progress, prj.Project(), a, device, tracks, 60), LOGGER_OK);
  }
  QString Cell(CSelectTrackDlg& dlg, int row, int col) {
    QTableWidgetItem* it = dlg.Grid()->item(row, col);
    return it ? it->text() : QString("<none>");
  }
  // The events go to the viewport, where a Qt scroll area takes its mouse input. sendEvent
  // delivers them before it returns, so callers can check the ticks at once.
  void ClickHeaderBox(CSelectTrackDlg& dlg) {
    CSelTrackHeader* h = dlg.Grid()->HeaderBox();
    const QPointF at = h->CheckBoxRect().center();
    QMouseEvent press(QEvent::MouseButtonPress, at, h->viewport()->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(h->viewport(), &press);
    // The buttons still held are NoButton here, since Qt leaves the released button out of that
    // state.
    QMouseEvent release(QEvent::MouseButtonRelease, at, h->viewport()->mapToGlobal(at),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(h->viewport(), &release);
  }

  ProjectBench prj;
  RecordingShell shell;
  ptrList_T<kdzLine_C> tracks;
};

TEST_F(SelectTrackTest, TicksDecideTheOkButton) {
  Logged({10, 10, 10});
  CSelectTrackDlg dlg(tracks);
  dlg.SetPromptId(254);
  dlg.show();
  CSelTrackGridListWnd* grid = dlg.Grid();
  ASSERT_EQ(grid->rowCount(), 3);
  for (int r = 0; r < 3; ++r) EXPECT_TRUE(grid->RowChecked(r));
  EXPECT_TRUE(dlg.OkButton()->isEnabled());
  EXPECT_EQ(dlg.windowTitle(), "Select Track");
  EXPECT_EQ(dlg.Prompt()->text(), "Please select tracks to add to current project:");

  for (int r = 0; r < 3; ++r) grid->SetRowChecked(r, false);
  EXPECT_FALSE(dlg.OkButton()->isEnabled());
  grid->SetRowChecked(1, true);
  EXPECT_TRUE(dlg.OkButton()->isEnabled());
  EXPECT_EQ(dlg.CheckedTracks(), std::vector<kdzLine_C*>{grid->RowTrack(1)});
  // Rows keep the order of the list: row 1 is its second track.
  EXPECT_EQ(grid->RowTrack(1), tracks.head->next->data);

  // The header box: all ticked, so the first click unticks every row.
  ClickHeaderBox(dlg);
  // Just row 1 was ticked before this click, yet the click must clear the rows, not tick the other
  // two.
  EXPECT_FALSE(grid->HeaderBox()->IsChecked());
  for (int r = 0; r < 3; ++r) EXPECT_FALSE(grid->RowChecked(r));
  EXPECT_FALSE(dlg.OkButton()->isEnabled());
  ClickHeaderBox(dlg);
  for (int r = 0; r < 3; ++r) EXPECT_TRUE(grid->RowChecked(r));
  EXPECT_TRUE(dlg.OkButton()->isEnabled());
  EXPECT_EQ(dlg.CheckedTracks().size(), 3u);
  EXPECT_EQ(shell.popupsHidden, 1);
}

TEST_F(SelectTrackTest, ColumnsOfTimedAndUntimedTracks) {
  Logged({10}, "<b>Bike</b>");
  // A track the user drew: no times, and points without logs.
  kdzLine_C* drawn = prj.Project()->NewLine(nullptr, GetRouteRootType(), u"Drawn");
  ASSERT_NE(drawn, nullptr);
  // GeoPt_S takes the longitude first. The two points differ by 0.02 degrees of latitude, about
  // 2.2 km, which the distance column shows below.
  ASSERT_NE(kdzLine_C::InsertWayPoint(prj.Project(), drawn, 0, 0, GeoPt_S(11.5, 48.1, 0), nullptr,
                                      nullptr),
            nullptr);
  ASSERT_NE(kdzLine_C::InsertWayPoint(prj.Project(), drawn, 0, 0, GeoPt_S(11.5, 48.12, 0), nullptr,
                                      nullptr),
            nullptr);
  tracks.AddTail(drawn);
  // Two hours ahead of UTC in June.
  ASSERT_TRUE(SetDispTimeZone(QStringLiteral("W. Europe Standard Time")));
  CSelectTrackDlg dlg(tracks);
  dlg.show();
  ASSERT_EQ(dlg.Grid()->rowCount(), 2);
  // The device name is shown as it stands: text, never markup.
  // Named with its start time in the display zone of the moment it was read
  // (UTC then).
  EXPECT_EQ(Cell(dlg, 0, CSelTrackGridListWnd::kColName), "<b>Bike</b> 6/10/24 8:00:00 AM");
  const QString start =
      FormatDispDate(UnixToFileTime(kT0)) + " " + FormatFileTimeOfDay(UnixToFileTime(kT0));
  EXPECT_EQ(Cell(dlg, 0, CSelTrackGridListWnd::kColStart), start);
  // The expected cell text comes from the same formatters, so these fixed times prove that the
  // zone really took effect: 08:00 UTC reads 10:00.
  EXPECT_TRUE(FormatFileTimeOfDay(UnixToFileTime(kT0)).startsWith("10:00:00 AM"));
  EXPECT_TRUE(FormatFileTimeOfDay(UnixToFileTime(kT0 + 45)).startsWith("10:00:45 AM"));
  EXPECT_EQ(Cell(dlg, 0, CSelTrackGridListWnd::kColEnd),
            FormatDispDate(UnixToFileTime(kT0 + 45)) + " " +
                FormatFileTimeOfDay(UnixToFileTime(kT0 + 45)));
  EXPECT_EQ(Cell(dlg, 1, CSelTrackGridListWnd::kColName), "Drawn");
  EXPECT_EQ(Cell(dlg, 1, CSelTrackGridListWnd::kColStart), "");
  EXPECT_EQ(Cell(dlg, 1, CSelTrackGridListWnd::kColEnd), "");
  EXPECT_EQ(Cell(dlg, 1, CSelTrackGridListWnd::kColDistance), "2.2 km");
  EXPECT_EQ(Cell(dlg, 0, CSelTrackGridListWnd::kColDistance), "100 m");
  EXPECT_TRUE(dlg.Grid()->item(0, CSelTrackGridListWnd::kColDistance)->textAlignment() &
              Qt::AlignRight);
}

TEST(SelectTrack, DistanceTexts) {
  const struct {
    double km;
    int unit;
    const char* text;
  } cases[] = {
      {1.0, 0, "1.0 km"},
      {0.9995, 0, "999 m"},
      {-0.5, 0, "-500 m"},
      {2.0, 1, "1.2 mi"},
      {1.5, 1, "4922 ft"},
      {0.1, 2, "0.1 NM"},
      {12.34, 0, "12.3 km"},
      // A tie rounds as C's "%.1f" does.
      {1.25, 0, "1.2 km"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FormatTrackDistance(c.km, c.unit), QString::fromUtf8(c.text))
        << c.km << " " << c.unit;
}

TEST_F(SelectTrackTest, LengthInTheChosenUnit) {
  Logged({200});  // about 2.2 km
  SetDistanceUnit(1);
  CSelectTrackDlg dlg(tracks);
  dlg.show();
  EXPECT_EQ(dlg.Grid()->item(0, CSelTrackGridListWnd::kColDistance)->text(),
            FormatTrackDistance(tracks.head->data->GetLength(), 1));
  // The check above uses the formatter on both sides; this one pins the unit itself.
  EXPECT_TRUE(dlg.Grid()->item(0, CSelTrackGridListWnd::kColDistance)->text().endsWith(" mi"));
}

TEST_F(SelectTrackTest, ReopensWhereItWasClosed) {
  Logged({5});
  QRect closedAt;
  {
    // The inner scope destroys the first dialog before the second is made, so the position can't
    // come from a window that is still alive.
    CSelectTrackDlg dlg(tracks);
    dlg.show();
    dlg.setGeometry(120, 90, 700, 420);
    // Read back instead of reusing the numbers above, as a widget may adjust the geometry it is
    // asked for, for example to its minimum size.
    closedAt = dlg.geometry();
    dlg.accept();
  }
  CSelectTrackDlg again(tracks);
  again.show();
  EXPECT_EQ(again.geometry().size(), closedAt.size());
  EXPECT_EQ(again.geometry().topLeft(), closedAt.topLeft());
}

TEST_F(SelectTrackTest, Screenshot) {
  Logged({120, 60, 300}, "Trail");
  CSelectTrackDlg dlg(tracks);
  dlg.SetPromptId(254);
  dlg.show();
  // One unticked row lets the picture show both states of the box.
  dlg.Grid()->SetRowChecked(1, false);
  // expandedTo takes the larger value of each dimension, so the picture is at least 640 by 260 and
  // grows if the layout wants more.
  dlg.resize(dlg.sizeHint().expandedTo(QSize(640, 260)));
  const QString png = QString::fromStdString(testenv::ShotPath("selecttrack.png"));
  EXPECT_TRUE(dlg.grab().save(png));
}

}  // namespace
