// The plot model of the speed and altitude charts, without a window: the
// window, its buttons and drag selection, the value scales, ticks and their
// labels, the polyline with its gaps and thinning, the hover and the header,
// and painting at any width. CI also runs this file built with
// -fsanitize=address,undefined.
#include <QtGui/QPainter>
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <vector>

#include "chart_fixture.h"
#include "map/core/profiledraw.h"
#include "map/core/speedaltplot.h"
#include "settings/langstring.h"
#include "settings/options.h"

using namespace charttest;

namespace {

const int64_t kStart = UtcSecs(2026, 7, 14, 10, 17, 23);
constexpr int kTextHeight = 12;

class ChartModelTest : public ChartTest {
 protected:
  // A client of the given size; the plot is 20 px narrower and 80 px lower.
  void Prepare(AttributePlot_C& plot, int width, int height = 300) {
    plot.PreparePaint(width, height, kTextHeight);
  }
  // A track of two logged points spanning the given seconds.
  kdzLine_C* Span(const char16_t* name, double seconds, int64_t start = kStart) {
    return Track(name, start, {{0, 10, 100}, {seconds, 12, 120}});
  }
  // The image of the prepared plot on a known background.
  QImage Paint(AttributePlot_C& plot, int width, int height) {
    ProfileThumb_S thumb;
    const ProfileFonts_S fonts = ProfileFonts_S::FromApplication();
    PrepareProfilePaint(plot, fonts, width, height, thumb);
    QImage img(std::max(width, 1), std::max(height, 1), QImage::Format_ARGB32);
    img.fill(Qt::black);
    QPainter p(&img);
    DrawProfile(p, plot, fonts, QColor(1, 2, 3), thumb);
    return img;
  }
  static bool AllOf(const QImage& img, QColor c) {
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x)
        if (img.pixelColor(x, y) != c) return false;
    return true;
  }
  static void Drag(AttributePlot_C& plot, int x0, int x1, int y = 150) {
    plot.ButtonDown(x0, y);
    plot.MouseMove(x1, y);
    plot.ButtonUp(x1, y);
  }
};

TEST_F(ChartModelTest, WithoutTracksOnlyTheBackgroundIsPaintedAndNothingIsEnabled) {
  SpeedPlot_C plot(0);
  const QImage img = Paint(plot, 600, 300);
  EXPECT_EQ(plot.m_track, nullptr);
  EXPECT_TRUE(AllOf(img, QColor(1, 2, 3)));
  for (int id = ID_CHART_ZOOMIN; id <= ID_CHART_LATER; ++id) EXPECT_FALSE(plot.IsEnabled(id));
  EXPECT_FALSE(plot.OnCommand(ID_CHART_ZOOMOUT));
}

TEST_F(ChartModelTest, ATrackWithoutBothTimeHalvesKeepsThePreviousWindow) {
  kdzLine_C* timed = Span(u"Timed", 600);
  kdzLine_C* none = Track(u"NoTimes", kStart + 86400, {{0}, {60}}, false);
  kdzLine_C* onlyHigh = Track(u"OnlyT1", kStart + 86400, {{0}, {60}}, false);
  ASSERT_TRUE(SetPropInt(onlyHigh, u"t1", int32_t(FileTimeOf(kStart + 86400) >> 32)));
  AltPlot_C plot(0);
  plot.SelectTrack(timed, false);
  const uint64_t start = plot.m_windowStart, end = plot.m_windowEnd;
  EXPECT_EQ(end - start, 600 * uint64_t(kTicksPerSec));
  for (kdzLine_C* t : {none, onlyHigh}) {
    plot.SelectTrack(t, false);
    EXPECT_EQ(plot.m_track, t);
    EXPECT_EQ(plot.m_windowStart, start);
    EXPECT_EQ(plot.m_windowEnd, end);
  }
}

// A track whose points carry no log ends where it starts: it has no window
// to plot, whatever the track shown before it spanned.
TEST_F(ChartModelTest, ATrackWithoutLoggedPointsHasAnEmptyWindow) {
  kdzLine_C* logged = Span(u"Logged", 3600);
  kdzLine_C* unlogged =
      Track(u"Unlogged", kStart + 86400, {{0, 0, 100, false}, {60, 0, 120, false}});
  SpeedPlot_C plot(0);
  plot.SelectTrack(logged, false);
  plot.SelectTrack(unlogged, false);
  EXPECT_EQ(plot.m_trackStart, FileTimeOf(kStart + 86400));
  EXPECT_EQ(plot.m_trackEnd, plot.m_trackStart);
  EXPECT_EQ(plot.m_windowLength, 0);
  Prepare(plot, 620);
  EXPECT_TRUE(plot.m_vertices.empty());
  EXPECT_TRUE(plot.m_ticks.empty());
  for (int id = ID_CHART_ZOOMIN; id <= ID_CHART_LATER; ++id) EXPECT_FALSE(plot.IsEnabled(id));
}

TEST_F(ChartModelTest, SixtySecondsDisableZoomInAndIgnoreADrag) {
  Track(u"Minute", kStart, {{0}, {30}, {60}});
  SpeedPlot_C plot(0);
  Prepare(plot, 620);
  ASSERT_EQ(plot.m_windowLength, 60 * kTicksPerSec);
  EXPECT_FALSE(plot.IsEnabled(ID_CHART_ZOOMIN));
  Drag(plot, 100, 400);
  EXPECT_EQ(plot.m_windowLength, 60 * kTicksPerSec);
  EXPECT_EQ(plot.m_windowStart, FileTimeOf(kStart));
  EXPECT_EQ(plot.m_mouseState, 0);
}

TEST_F(ChartModelTest, ZoomOutOnTheWholeTrackChangesNothing) {
  Span(u"Hour", 3600);
  SpeedPlot_C plot(0);
  Prepare(plot, 620);
  const uint64_t start = plot.m_windowStart, end = plot.m_windowEnd;
  EXPECT_TRUE(plot.OnCommand(ID_CHART_ZOOMOUT));
  plot.RebuildIfNeeded();
  EXPECT_EQ(plot.m_windowStart, start);
  EXPECT_EQ(plot.m_windowEnd, end);
  EXPECT_TRUE(plot.IsEnabled(ID_CHART_ZOOMIN));
  for (int id : {ID_CHART_ZOOMOUT, ID_CHART_EARLIER, ID_CHART_LATER})
    EXPECT_FALSE(plot.IsEnabled(id));
}

TEST_F(ChartModelTest, ButtonsMoveTheWindowInsideTheTrack) {
  Span(u"Hour", 3600);
  SpeedPlot_C plot(0);
  Prepare(plot, 620);
  const uint64_t t0 = FileTimeOf(kStart), s = kTicksPerSec;
  ASSERT_TRUE(plot.OnCommand(ID_CHART_ZOOMIN));
  EXPECT_EQ(plot.m_windowStart, t0 + 900 * s);
  EXPECT_EQ(plot.m_windowEnd, t0 + 2700 * s);
  EXPECT_EQ(plot.m_windowSeconds, 1800);
  plot.RebuildIfNeeded();
  for (int id = ID_CHART_ZOOMIN; id <= ID_CHART_LATER; ++id) EXPECT_TRUE(plot.IsEnabled(id));
  ASSERT_TRUE(plot.OnCommand(ID_CHART_EARLIER));  // a third back, stopped at the start
  EXPECT_EQ(plot.m_windowStart, t0 + 300 * s);
  ASSERT_TRUE(plot.OnCommand(ID_CHART_EARLIER));
  EXPECT_EQ(plot.m_windowStart, t0);
  EXPECT_EQ(plot.m_windowEnd, t0 + 1800 * s);
  EXPECT_FALSE(plot.OnCommand(ID_CHART_EARLIER));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(plot.OnCommand(ID_CHART_LATER));
  EXPECT_FALSE(plot.OnCommand(ID_CHART_LATER));
  EXPECT_EQ(plot.m_windowEnd, t0 + 3600 * s);
  EXPECT_EQ(plot.m_windowStart, t0 + 1800 * s);
  plot.RebuildIfNeeded();
  EXPECT_TRUE(plot.IsEnabled(ID_CHART_EARLIER));
  EXPECT_FALSE(plot.IsEnabled(ID_CHART_LATER));
}

// Every change of the window also changes the seconds the mouse maps by: a
// drag after a zoom, or after a window chosen elsewhere, selects what lies
// under the mouse.
TEST_F(ChartModelTest, ADragMapsXByTheWindowShownNow) {
  Span(u"Hour", 3600);
  SpeedPlot_C plot(0);
  Prepare(plot, 620);  // plot 10..610
  const uint64_t t0 = FileTimeOf(kStart), s = kTicksPerSec;
  ASSERT_TRUE(plot.OnCommand(ID_CHART_ZOOMIN));  // 900..2700 s
  plot.RebuildIfNeeded();
  Drag(plot, 10, 310);
  EXPECT_EQ(plot.m_windowStart, t0 + 900 * s);
  EXPECT_EQ(plot.m_windowEnd, t0 + 1800 * s);
  EXPECT_EQ(plot.m_windowSeconds, 900);

  ASSERT_TRUE(plot.SetTimeRange(t0 + 600 * s, t0 + 1200 * s));
  EXPECT_EQ(plot.m_windowSeconds, 600);
  plot.RebuildIfNeeded();
  Drag(plot, 310, 700);  // beyond the plot: up to its right edge
  EXPECT_EQ(plot.m_windowStart, t0 + 900 * s);
  EXPECT_EQ(plot.m_windowEnd, t0 + 1200 * s);
  // A range outside the track, or one that ends before it starts, is not taken.
  EXPECT_FALSE(plot.SetTimeRange(t0 + 4000 * s, t0 + 5000 * s));
  EXPECT_FALSE(plot.SetTimeRange(t0 + 1000 * s, t0 + 900 * s));
  EXPECT_EQ(plot.m_windowEnd, t0 + 1200 * s);
  // Drags of two pixels or less select nothing.
  Drag(plot, 300, 302);
  EXPECT_EQ(plot.m_windowStart, t0 + 900 * s);
}

struct TickCase {
  const char* name;
  double seconds;  // window
  int plotWidth;
  int stepMinutes;
  int64_t firstTick;  // seconds since 1970
};

class TickSteps : public ChartModelTest, public testing::WithParamInterface<TickCase> {};

TEST_P(TickSteps, FollowTheMinutesOneHundredPixelsCover) {
  const TickCase& c = GetParam();
  Span(u"T", c.seconds);
  SpeedPlot_C plot(0);
  Prepare(plot, c.plotWidth + 20);
  ASSERT_GE(plot.m_ticks.size(), 2u);
  EXPECT_EQ(plot.m_ticks[0].time, FileTimeOf(c.firstTick));
  EXPECT_EQ(plot.m_ticks[1].time - plot.m_ticks[0].time,
            uint64_t(c.stepMinutes) * 60 * kTicksPerSec);
  for (const PlotTick_S& t : plot.m_ticks) {
    EXPECT_GT(t.time, plot.m_windowStart);
    EXPECT_LT(t.time, plot.m_windowEnd);
    EXPECT_EQ(t.x, plot.XOfTime(t.time));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, TickSteps,
    testing::Values(
        // 1 minute per 100 px: 2 minutes, from the next even minute of the hour.
        TickCase{"TenMinutes", 600, 600, 2, UtcSecs(2026, 7, 14, 10, 18)},
        // 30 minutes per 100 px: hourly from the next full hour.
        TickCase{"ThreeHours", 3 * 3600, 600, 60, UtcSecs(2026, 7, 14, 11, 0)},
        // 480 minutes per 100 px: 720 minutes counted from midnight.
        TickCase{"OneDay", 86400, 300, 720, UtcSecs(2026, 7, 14, 12, 0)},
        // Past the table: whole 1200-minute units over what 100 px cover.
        TickCase{"ThreeWeeks", 21 * 86400, 1200, 3600, UtcSecs(2026, 7, 16, 12, 0)}),
    [](const testing::TestParamInfo<TickCase>& i) { return std::string(i.param.name); });

// A walk that crosses no whole minute still has its times on both charts:
// its start and end, to the second, at the plot's two ends.
TEST_F(ChartModelTest, AWalkWithinOneMinuteIsLabelledAtItsStartAndEnd) {
  const struct {
    const char* name;
    int64_t start;
    double seconds;
    std::vector<const char*> labels;
    bool ends;  // the ticks stand at the window's ends
  } cases[] = {
      {"within a minute",
       UtcSecs(2026, 7, 14, 10, 13, 10),
       40,
       {"10:13:10 AM", "10:13:50 AM"},
       true},
      {"one whole minute",
       UtcSecs(2026, 7, 14, 22, 13, 0),
       60,
       {"10:13:00 PM", "10:14:00 PM"},
       true},
      {"across a minute", UtcSecs(2026, 7, 14, 10, 13, 40), 50, {"10:14 AM"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kdzLine_C* walk = Span(u"Walk", c.seconds, c.start);
    SpeedPlot_C speed(0);
    AltPlot_C alt(0);
    for (AttributePlot_C* plot : std::initializer_list<AttributePlot_C*>{&speed, &alt}) {
      plot->SelectTrack(walk, false);
      Prepare(*plot, 620);
      ASSERT_EQ(plot->m_ticks.size(), c.labels.size());
      for (size_t i = 0; i < c.labels.size(); ++i) {
        const PlotTick_S& t = plot->m_ticks[i];
        EXPECT_EQ(AttributePlot_C::TickLabel(t.time, t.seconds), QString::fromLatin1(c.labels[i]));
        EXPECT_EQ(t.seconds, c.ends);
      }
      if (c.ends) {
        EXPECT_EQ(plot->m_ticks.front().x, plot->m_plot.left);
        EXPECT_EQ(plot->m_ticks.back().x, plot->m_plot.right);
      }
    }
  }
}

// Windows longer than about 107 days: ticks keep 100 px apart and reach the
// right end, never more than the 128 the chart holds.
TEST_F(ChartModelTest, LongWindowsKeepTicksApartToTheRightEnd) {
  Span(u"Long", 200.0 * 86400);
  for (int width : {120, 600, 1200, 3000}) {
    SpeedPlot_C plot(0);
    Prepare(plot, width + 20);
    ASSERT_FALSE(plot.m_ticks.empty()) << width;
    EXPECT_LE(plot.m_ticks.size(), size_t(AttributePlot_C::kMaxTicks));
    for (size_t i = 1; i < plot.m_ticks.size(); ++i)
      EXPECT_GE(plot.m_ticks[i].x - plot.m_ticks[i - 1].x, 99) << width;
    EXPECT_GT(plot.m_ticks.back().x, plot.m_plot.right - 2 * 110) << width;
  }
}

TEST_F(ChartModelTest, ThreeWeeksOnAWidePlotMapBothWays) {
  Span(u"Weeks", 21.0 * 86400);
  SpeedPlot_C plot(0);
  Prepare(plot, 1220);
  EXPECT_EQ(plot.XOfTime(plot.m_windowEnd), plot.m_plot.right);
  EXPECT_EQ(plot.XOfTime(plot.m_windowStart), plot.m_plot.left);
  EXPECT_EQ(plot.TimeOfX(plot.m_plot.right), plot.m_windowEnd);
  EXPECT_EQ(plot.TimeOfX(plot.m_plot.left + 600),
            plot.m_windowStart + uint64_t(21 * 86400 / 2) * kTicksPerSec);
}

TEST_F(ChartModelTest, TickLabelsUseATwelveHourDial) {
  const struct {
    int h, m;
    const char* text;
  } cases[] = {{0, 5, "00:05 AM"}, {11, 59, "11:59 AM"}, {12, 0, "12:00 PM"}, {23, 30, "11:30 PM"}};
  for (const auto& c : cases)
    EXPECT_EQ(AttributePlot_C::TickLabel(FileTimeOf(UtcSecs(2026, 3, 1, c.h, c.m))),
              QString::fromLatin1(c.text));
}

// A language whose clock runs to 24 hours labels ticks so; one with a
// twelve-hour dial keeps it, with its own words for AM and PM.
TEST_F(ChartModelTest, TickLabelsFollowTheInterfaceLanguagesClock) {
  const struct {
    LangId lang;
    const char* text;  // of 23:30
  } cases[] = {
      {kLangEnglish, "11:30 PM"},    {0x411, "23:30"}, {0x419, "23:30"}, {0x407, "23:30"},
      {0x412, "11:30 \uc624\ud6c4"},  // 오후
  };
  for (const auto& c : cases) {
    SetDesiredLanguage(c.lang);
    const QString label = AttributePlot_C::TickLabel(FileTimeOf(UtcSecs(2026, 3, 1, 23, 30)));
    EXPECT_EQ(label, QString::fromUtf8(c.text)) << c.lang;
    if (c.lang != kLangEnglish) {
      EXPECT_FALSE(label.contains(QStringLiteral("PM"))) << c.lang;
    }
  }
  SetDesiredLanguage(0);
}

// Each tick is labelled at its own instant's offset: summer time in July,
// standard time in January.
TEST_F(ChartModelTest, TickLabelsFollowTheDisplayZoneAtEachInstant) {
  ASSERT_TRUE(SetDispTimeZone(QStringLiteral("W. Europe Standard Time")));
  const struct {
    int month;
    const char* first;
  } cases[] = {{7, "01:00 PM"}, {1, "12:00 PM"}};
  for (const auto& c : cases) {
    const int64_t start = UtcSecs(2026, c.month, 14, 10, 30);
    kdzLine_C* t = Span(c.month == 7 ? u"July" : u"January", 3 * 3600, start);
    SpeedPlot_C plot(0);
    plot.SelectTrack(t, false);
    Prepare(plot, 620);
    ASSERT_EQ(plot.m_ticks.size(), 3u);
    EXPECT_EQ(plot.m_ticks[0].time, FileTimeOf(UtcSecs(2026, c.month, 14, 11, 0)));
    EXPECT_EQ(AttributePlot_C::TickLabel(plot.m_ticks[0].time), QString::fromLatin1(c.first));
  }
}

TEST_F(ChartModelTest, NoValuesAreSkippedAndNegativeOnesLieOnTheBottomLine) {
  kdzLine_C* t = Track(u"Alt", kStart,
                       {{0, 0, 100}, {60, 0, -3000}, {120, 0, 50}, {180, 0, -5}, {240, 0, 80}});
  AltPlot_C plot(0);
  Prepare(plot, 620);
  ASSERT_EQ(plot.m_vertices.size(), 4u);
  EXPECT_EQ(plot.m_vertexPoints[1], Point(t, 2));
  EXPECT_EQ(plot.m_vertices[2].y, plot.m_plot.bottom);
  EXPECT_EQ(plot.m_vertexPoints[2], Point(t, 3));
  EXPECT_LT(plot.m_vertices[0].y, plot.m_plot.bottom);
  EXPECT_DOUBLE_EQ(plot.m_minimum, -5);
  EXPECT_DOUBLE_EQ(plot.m_maximum, 100);
}

TEST_F(ChartModelTest, PointsOutsideTheWindowStartAndEndTheLine) {
  std::vector<Pt> pts;
  for (int i = 0; i <= 60; ++i) pts.push_back({i * 60.0, 10.0 + i, 100});
  kdzLine_C* t = Track(u"Hour", kStart, pts);
  SpeedPlot_C plot(0);
  Prepare(plot, 620);
  ASSERT_TRUE(plot.SetTimeRange(FileTimeOf(kStart + 1230), FileTimeOf(kStart + 2430)));
  plot.RebuildIfNeeded();
  // The last point before the window, the 20 inside, the first after it.
  ASSERT_EQ(plot.m_vertices.size(), 22u);
  EXPECT_EQ(plot.m_vertexPoints.front(), Point(t, 20));
  EXPECT_EQ(plot.m_vertexPoints.back(), Point(t, 41));
  EXPECT_LT(plot.m_vertices.front().x, plot.m_plot.left);
  EXPECT_GT(plot.m_vertices.back().x, plot.m_plot.right);
}

TEST_F(ChartModelTest, ThinningKeepsAtMostFourVerticesOfAColumn) {
  // 1000 s over 100 px: 10 s a column. 45 points in columns of their own,
  // 30 within one column (x 55), then 46 more.
  std::vector<Pt> pts;
  for (int i = 0; i < 45; ++i) pts.push_back({i * 10.0, 0, 100});
  const int run[30] = {120, 110, 140, 105, 130, 149, 101, 125, 115, 135, 111, 146, 102, 128, 118,
                       138, 108, 143, 104, 122, 132, 113, 147, 106, 127, 117, 137, 109, 144, 121};
  for (int k = 0; k < 30; ++k) pts.push_back({450 + k * 0.2, 0, double(run[k])});
  for (int j = 0; j < 46; ++j) pts.push_back({460 + j * 12.0, 0, 100});  // the last at 1000 s
  Track(u"Busy", kStart, pts);
  AltPlot_C plot(0);
  Prepare(plot, 120);
  std::vector<PlotPt_S> column;
  for (const PlotPt_S& v : plot.m_vertices)
    if (v.x == 55) column.push_back(v);
  ASSERT_GE(column.size(), 2u);
  EXPECT_LE(column.size(), 4u);
  EXPECT_EQ(column.front().y, plot.YOfValue(120));
  EXPECT_EQ(column.back().y, plot.YOfValue(121));
  const auto [lo, hi] =
      std::minmax_element(column.begin(), column.end(), [](auto& a, auto& b) { return a.y < b.y; });
  EXPECT_EQ(hi->y, plot.YOfValue(101));  // the lowest value
  EXPECT_EQ(lo->y, plot.YOfValue(149));  // the highest value
  // The other columns lost nothing.
  EXPECT_EQ(plot.m_vertices.size() - column.size(), 45u + 46u);
}

TEST_F(ChartModelTest, HoverFindsTheNearestVertexAndItsTextFlipsAtTheRightEdge) {
  kdzLine_C* t = EvenTrack(
      u"Ten", kStart, 11, 60, [](int i) { return 10.0 + i; }, [](int) { return 100.0; });
  SpeedPlot_C plot(0);
  Prepare(plot, 620);  // 60 px between points
  const PlotPt_S v = plot.m_vertices[3];
  plot.MouseMove(v.x + 9, v.y + 5);
  EXPECT_EQ(plot.m_hovered, Point(t, 3));
  plot.MouseMove(v.x + 10, v.y);  // ten columns off
  EXPECT_EQ(plot.m_hovered, nullptr);
  plot.MouseMove(v.x, v.y + 11);  // 121 squared
  EXPECT_EQ(plot.m_hovered, nullptr);
  plot.MouseMove(5, v.y);  // left of the plot
  EXPECT_EQ(plot.m_hovered, nullptr);

  const PlotRect_S left = plot.HoverTextRect(0, 150, 14);
  EXPECT_EQ(left.left, plot.m_vertices[0].x + 20);
  EXPECT_EQ(left.top, plot.m_vertices[0].y);
  const PlotRect_S right = plot.HoverTextRect(10, 150, 14);
  EXPECT_EQ(right.right, plot.m_vertices[10].x - 20);
  EXPECT_EQ(plot.HoverText(3), QStringLiteral("(13km/h) ") +
                                   FormatDispTime(FileTimeOf(kStart + 180), DispTime::kTime));
}

TEST_F(ChartModelTest, HeaderCountsTheTracksAndShowsTheArrowsThatLeadSomewhere) {
  kdzLine_C* a = Span(u"First", 600);
  kdzLine_C* b = Span(u"Second", 600, kStart + 86400);
  kdzLine_C* c = Span(u"Third", 600, kStart + 2 * 86400);
  SpeedPlot_C plot(0);
  plot.SelectTrack(b, false);
  Prepare(plot, 620);
  EXPECT_EQ(plot.HeaderText(), QStringLiteral("(2/3) Second"));
  EXPECT_TRUE(plot.HasLeftArrow());
  EXPECT_TRUE(plot.HasRightArrow());
  plot.LayoutHeader(120, 16);
  const int ly = (plot.m_leftArrow.top + plot.m_leftArrow.bottom) / 2;
  EXPECT_EQ(plot.ArrowAt(plot.m_leftArrow.left + 4, ly), -1);
  EXPECT_EQ(plot.ArrowAt(plot.m_rightArrow.left + 4 + 14, ly), 1);
  EXPECT_EQ(plot.ArrowAt(310, ly), 0);
  // Stepping ends at either end.
  EXPECT_EQ(plot.StepTrack(1), c);
  EXPECT_EQ(plot.HeaderText(), QStringLiteral("(3/3) Third"));
  EXPECT_FALSE(plot.HasRightArrow());
  EXPECT_EQ(plot.StepTrack(1), nullptr);
  EXPECT_EQ(plot.StepTrack(-2), a);
  EXPECT_FALSE(plot.HasLeftArrow());
  EXPECT_EQ(plot.StepTrack(-1), nullptr);
  // A fixed track shows its bare name and no arrows.
  plot.m_fixedTrack = true;
  EXPECT_EQ(plot.HeaderText(), QStringLiteral("First"));
  EXPECT_FALSE(plot.HasRightArrow());
}

TEST_F(ChartModelTest, ReloadFindsTheTrackAgainByName) {
  Span(u"Keep", 600);
  kdzLine_C* gone = Span(u"Gone", 600, kStart + 86400);
  SpeedPlot_C plot(0);
  plot.SelectTrack(gone, false);
  ASSERT_TRUE(gone->Delete(false));
  plot.SetReload();
  Prepare(plot, 620);
  ASSERT_NE(plot.m_track, nullptr);
  EXPECT_EQ(plot.HeaderText(), QStringLiteral("(1/1) Keep"));
}

struct ScaleCase {
  bool speed;
  double maximum;
  int step;
  int bands;
};

class ValueScales : public ChartModelTest, public testing::WithParamInterface<ScaleCase> {};

TEST_P(ValueScales, FollowTheHighestValue) {
  const ScaleCase& c = GetParam();
  Track(u"S", kStart, {{0, 5, 5}, {60, c.maximum, c.maximum}, {120, 1, 1}});
  SpeedPlot_C speed(0);
  AltPlot_C alt(0);
  AttributePlot_C& plot = c.speed ? static_cast<AttributePlot_C&>(speed) : alt;
  Prepare(plot, 620, 400);
  EXPECT_EQ(plot.m_axisBase, 0);
  EXPECT_EQ(plot.m_axisStep, c.step);
  EXPECT_EQ(plot.m_stepCount, c.bands);
  EXPECT_EQ(plot.m_stepHeight, (plot.m_plot.bottom - kTextHeight - plot.m_plot.top) / c.bands);
}

INSTANTIATE_TEST_SUITE_P(Table, ValueScales,
                         testing::Values(ScaleCase{true, 19.9, 20, 1}, ScaleCase{true, 20, 20, 2},
                                         ScaleCase{false, 99, 10, 10},
                                         ScaleCase{false, 100, 100, 2},
                                         ScaleCase{false, 4999, 500, 10},
                                         ScaleCase{false, 5000, 1000, 6}));

struct UnitCase {
  int unit;
  const char* speedText;
  const char* altText;
  double speedValue;
};

class Units : public ChartModelTest, public testing::WithParamInterface<UnitCase> {};

TEST_P(Units, ConvertAndLabelBothCharts) {
  const UnitCase& c = GetParam();
  kdzLine_C* t = Track(u"U", kStart, {{0, 100, 1000}, {60, 100, 1000}});
  SpeedPlot_C speed(c.unit);
  AltPlot_C alt(c.unit);
  Prepare(speed, 620);
  Prepare(alt, 620);
  EXPECT_DOUBLE_EQ(speed.GetPointValue(Point(t, 0)), c.speedValue);
  const QString time = u' ' + FormatDispTime(FileTimeOf(kStart), DispTime::kTime);
  EXPECT_EQ(speed.HoverText(0), QString::fromLatin1(c.speedText) + time);
  EXPECT_EQ(alt.HoverText(0), QString::fromLatin1(c.altText) + time);
}

INSTANTIATE_TEST_SUITE_P(Table, Units,
                         testing::Values(UnitCase{0, "(100km/h)", "(1000m)", 100},
                                         UnitCase{1, "(62mi/h)", "(3280ft)", 62.1504},
                                         UnitCase{2, "(100km/h)", "(1000m)", 100}));

TEST_F(ChartModelTest, AxisLabelsCarryTheUnit) {
  Track(u"A", kStart, {{0, 45, 1000}, {60, 1, 1}});
  SpeedPlot_C speed(1);
  Prepare(speed, 620);
  EXPECT_EQ(speed.m_stepCount, 2);  // 45 km/h is 27.97 mi/h
  EXPECT_EQ(speed.AxisLabel(2), QStringLiteral("40mi/h"));
}

TEST_F(ChartModelTest, PointsOfAnotherTrackMarkNothing) {
  kdzLine_C* a = EvenTrack(
      u"A", kStart, 5, 60, [](int) { return 10.0; }, [](int) { return 1.0; });
  kdzLine_C* b = EvenTrack(
      u"B", kStart, 5, 60, [](int) { return 10.0; }, [](int) { return 1.0; });
  SpeedPlot_C plot(0);
  plot.SelectTrack(a, false);
  Prepare(plot, 620);
  EXPECT_FALSE(plot.MarkPoint(Point(b, 2)));
  ASSERT_TRUE(plot.MarkPoint(Point(a, 2)));
  EXPECT_EQ(plot.m_mousePoint, plot.m_vertices[2]);
  EXPECT_EQ(plot.FindHover(), 2);
}

// Narrow charts have a plot of no width or less: nothing is mapped or
// divided by it, and only the background is painted. A 200-day track of a
// point every ten minutes paints at every width and a few heights.
TEST_F(ChartModelTest, AnyWidthPaintsWithoutFault) {
  EvenTrack(
      u"Long", kStart, 200 * 144, 600, [](int i) { return 5.0 + i % 70; },
      [](int i) { return i % 97 == 0 ? -3000.0 : 300.0 + i % 500; });
  for (int height : {0, 70, 200}) {
    for (int width = 0; width <= 25; ++width) {
      SpeedPlot_C plot(0);
      const QImage img = Paint(plot, width, height);
      if (width <= 20 || height <= 80) {
        EXPECT_FALSE(plot.HasPlot()) << width << "x" << height;
        if (width > 0 && height > 0) {
          EXPECT_TRUE(AllOf(img, QColor(1, 2, 3))) << width << "x" << height;
        }
      }
      plot.MouseMove(width / 2, height / 2);
      Drag(plot, 0, width);
      for (int id = ID_CHART_ZOOMIN; id <= ID_CHART_LATER; ++id) plot.OnCommand(id);
      Paint(plot, width, height);
      plot.TimeOfX(width);
    }
  }
  SpeedPlot_C wide(0);
  const QImage img = Paint(wide, 1600, 400);
  EXPECT_TRUE(wide.HasPlot());
  EXPECT_LE(wide.m_vertices.size(), size_t(4 * 1581 + 2));
  EXPECT_FALSE(AllOf(img, QColor(1, 2, 3)));
}

// A merged track: half an hour, eight hours of nothing, half an hour. A gap
// longer than the interval that splits tracks breaks the line; a shorter
// one, or no splitting at all, keeps it joined.
TEST_F(ChartModelTest, AMergedTracksGapBreaksTheLine) {
  std::vector<Pt> pts;
  for (int i = 0; i <= 30; ++i) pts.push_back({i * 60.0, 20.0 + i % 5, 100});
  for (int i = 0; i <= 30; ++i) pts.push_back({8 * 3600 + 1800 + i * 60.0, 30.0 + i % 5, 100});
  Track(u"Merged", kStart, pts);
  const int saved = GetSeparateTrackMinute();
  struct Case {
    int splitMinutes;
    bool broken;
  } cases[] = {{60, true}, {600, false}, {0, false}};
  for (const Case& c : cases) {
    SetSeparateTrackMinute(c.splitMinutes);
    SpeedPlot_C plot(0);
    const QImage img = Paint(plot, 620, 300);
    ASSERT_EQ(plot.m_breakBefore.size(), plot.m_vertices.size());
    // The vertices either side of the gap: the one that starts the second part.
    size_t after = 0;
    for (size_t i = 1; i < plot.m_vertexPoints.size(); ++i)
      if (Point(plot.m_vertexPoints[i]->GetLine(), 31) == plot.m_vertexPoints[i]) after = i;
    ASSERT_GT(after, 0u) << c.splitMinutes;
    EXPECT_EQ(plot.m_breakBefore[after] != 0, c.broken) << c.splitMinutes;
    EXPECT_EQ(std::count(plot.m_breakBefore.begin(), plot.m_breakBefore.end(), 1),
              c.broken ? 1 : 0);
    // Painted: the middle of the gap holds no line; a segment of the first
    // part shows the line's colour.
    const PlotPt_S a = plot.m_vertices[after - 1], b = plot.m_vertices[after];
    const QPoint gapMiddle((a.x + b.x) / 2, (a.y + b.y) / 2);
    const PlotPt_S p0 = plot.m_vertices[0], p1 = plot.m_vertices[1];
    const QColor line = img.pixelColor((p0.x + p1.x) / 2, (p0.y + p1.y) / 2);
    EXPECT_EQ(img.pixelColor(gapMiddle) == line, !c.broken) << c.splitMinutes;
  }
  SetSeparateTrackMinute(saved);
}

}  // namespace
