// The speed/altitude page and its two chart windows: the charts follow each
// other through the hub (window, hover, selection, track, unit), the page
// keeps its halves, only the speed chart has buttons, and a screenshot.
#include "map/speedaltpage.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QToolButton>
#include <cmath>
#include <initializer_list>

#include "app/prod/drawntext.h"
#include "common/testenv.h"
#include "core/chart_fixture.h"
#include "map/core/profiledraw.h"
#include "map/speedaltchart.h"
#include "settings/notify.h"

using namespace charttest;

namespace {

// Expected times in the tests are written as second offsets from this start, so a change here
// moves the tracks and those expectations together.
const int64_t kStart = UtcSecs(2026, 7, 14, 9, 12, 40);

// Everything the hub carries while it is alive.
struct HubRecorder {
  // A flat copy of one broadcast: only the field that belongs to the event's kind is filled, the
  // others keep their null or zero defaults.
  struct Event {
    int sender;
    int event;
    void* object = nullptr;  // track or point
    NtfPosition_S position{};
    NtfTimeRange_S range{};
  };
  std::vector<Event> events;
  // Members are built in declaration order, so events already exists when the subscription hands
  // out this object's address; the destructor ends it by the same id.
  int id = NotifySubscribe(&HubRecorder::OnEvent, this);
  ~HubRecorder() { NotifyUnsubscribe(id); }

  // The event code decides what data points at. The payload is copied during the call so a test
  // can read it after the broadcast has returned; codes without a case are recorded with sender
  // and code alone.
  static void OnEvent(int sender, int event, void* data, void* user) {
    Event e{sender, event};
    switch (event) {
      case NTF_TRACK_SELECTED:
        e.object = static_cast<NtfSelect_S*>(data)->object;
        break;
      case NTF_TRACKPT_SELECTED:
      case NTF_TRACKPT_HOVER:
        // Here data is the address of a pointer to the point, so one dereference gives the point
        // itself.
        e.object = *static_cast<void**>(data);
        break;
      case NTF_POSITION:
        e.position = *static_cast<NtfPosition_S*>(data);
        break;
      case NTF_TIME_RANGE:
        e.range = *static_cast<NtfTimeRange_S*>(data);
        break;
    }
    static_cast<HubRecorder*>(user)->events.push_back(e);
  }
  // Comparing this whole list checks the order of the events and also that nothing else was sent.
  std::vector<int> Codes() const {
    std::vector<int> out;
    for (const Event& e : events) out.push_back(e.event);
    return out;
  }
};

// Follows Qt's convention that buttons() holds the button during its press but no longer on its
// release. sendEvent delivers before it returns, so the hub's events can be checked on the next
// line.
void SendMouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button = Qt::NoButton) {
  const Qt::MouseButtons held =
      type == QEvent::MouseButtonPress ? Qt::MouseButtons(button) : Qt::MouseButtons(Qt::NoButton);
  QMouseEvent e(type, QPointF(at), QPointF(w->mapToGlobal(at)), button, held, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

QPoint At(const PlotPt_S& p) {
  return QPoint(p.x, p.y);
}

class SpeedAltPageTest : public ChartTest {
 protected:
  // An hour's ride, a point every 10 s.
  kdzLine_C* Ride(const char16_t* name, int64_t start = kStart) {
    // 361 points make 360 gaps of 10 s, which is 3600 s. The i % 7 term gives neighbouring points
    // different values on top of the slow wave.
    return EvenTrack(
        name, start, 361, 10, [](int i) { return 18 + 12 * std::sin(i / 25.0) + (i % 7); },
        [](int i) { return 420 + 180 * std::sin(i / 90.0); });
  }
  // Paints both charts as the screen would.
  static void Paint(CSpeedAltitudeViewDlg& page) { page.grab(); }
};

TEST_F(SpeedAltPageTest, ZoomingTheSpeedChartGivesTheAltitudeChartTheSameWindow) {
  kdzLine_C* t = Ride(u"Ride");
  CSpeedAltitudeViewDlg page(0);
  page.resize(620, 600);
  page.show();
  Paint(page);
  AttributePlot_C& speed = page.SpeedView()->Plot();
  AttributePlot_C& alt = page.AltView()->Plot();
  // Nothing has been selected yet: both charts must find the project's only track by themselves.
  ASSERT_EQ(speed.m_track, t);
  ASSERT_EQ(alt.m_track, t);
  QToolButton* zoomIn = page.SpeedView()->Button(ID_CHART_ZOOMIN);
  ASSERT_TRUE(zoomIn->isEnabled());
  EXPECT_FALSE(page.SpeedView()->Button(ID_CHART_ZOOMOUT)->isEnabled());

  // Subscribed only after the page is shown and painted, so the list starts with what the click
  // causes.
  HubRecorder hub;
  zoomIn->click();
  ASSERT_EQ(hub.Codes(), std::vector<int>{NTF_TIME_RANGE});
  // Zooming in halves the window about its middle: 3600 s centred on 1800 s becomes 1800 s, from
  // 900 to 2700.
  EXPECT_EQ(hub.events[0].range.start, FileTimeOf(kStart + 900));
  EXPECT_EQ(hub.events[0].range.end, FileTimeOf(kStart + 2700));
  EXPECT_EQ(alt.m_windowStart, speed.m_windowStart);
  EXPECT_EQ(alt.m_windowEnd, speed.m_windowEnd);
  EXPECT_EQ(alt.m_windowSeconds, 1800);
  EXPECT_TRUE(page.SpeedView()->Button(ID_CHART_ZOOMOUT)->isEnabled());

  // The new window has to be painted before ticks and vertices are compared, as these are read in
  // pixels of the drawn plot.
  Paint(page);
  ASSERT_EQ(alt.m_ticks.size(), speed.m_ticks.size());
  for (size_t i = 0; i < alt.m_ticks.size(); ++i) EXPECT_EQ(alt.m_ticks[i].x, speed.m_ticks[i].x);
  // 1800 s over 600 px: points 10 s apart are 3.33 px apart, the first
  // inside the window at the plot's left edge.
  EXPECT_EQ(alt.m_vertices[1].x, alt.m_plot.left);
  // Index 1 is the point at 900 s, because index 0 holds the one just before the window. The next
  // point lies 10 * 600 / 1800 = 3.33 px on, which lands on pixel 3.
  EXPECT_EQ(alt.m_vertices[2].x, alt.m_plot.left + 3);
}

TEST_F(SpeedAltPageTest, HoverAndClickArePublishedAndTheOtherChartMarksThePoint) {
  Ride(u"Ride");
  CSpeedAltitudeViewDlg page(0);
  page.resize(620, 600);
  page.show();
  Paint(page);
  AttributePlot_C& speed = page.SpeedView()->Plot();
  AttributePlot_C& alt = page.AltView()->Plot();
  // m_vertices and m_vertexPoints run in parallel, so one index gives both the pixel and the track
  // point. With the same track and window, index 100 is the same point in the altitude chart too.
  const PlotPt_S v = speed.m_vertices[100];
  kdzWayPoint_C* wp = speed.m_vertexPoints[100];

  HubRecorder hub;
  SendMouse(page.SpeedView(), QEvent::MouseMove, At(v));
  // Exactly one event: the altitude chart follows the hover without announcing one of its own,
  // which would show up here as a second entry.
  ASSERT_EQ(hub.Codes(), std::vector<int>{NTF_TRACKPT_HOVER});
  EXPECT_EQ(hub.events[0].object, wp);
  EXPECT_EQ(hub.events[0].sender, page.SpeedView()->SubscriberId());
  // The mouse position of the other chart is set as soon as the hover arrives; its hovered point
  // is read only after the next paint.
  EXPECT_EQ(alt.m_mousePoint, alt.m_vertices[100]);
  Paint(page);
  EXPECT_EQ(alt.m_hovered, wp);

  hub.events.clear();
  SendMouse(page.SpeedView(), QEvent::MouseButtonPress, At(v), Qt::LeftButton);
  SendMouse(page.SpeedView(), QEvent::MouseButtonRelease, At(v), Qt::LeftButton);
  // The extra parentheses keep the macro from splitting its arguments at the comma inside the
  // braces.
  ASSERT_EQ(hub.Codes(), (std::vector<int>{NTF_TRACKPT_SELECTED, NTF_POSITION}));
  EXPECT_EQ(hub.events[0].object, wp);
  EXPECT_EQ(hub.events[1].position.object, wp);
  EXPECT_DOUBLE_EQ(hub.events[1].position.longitude, wp->GetPos().x);
  EXPECT_DOUBLE_EQ(hub.events[1].position.latitude, wp->GetPos().y);
}

TEST_F(SpeedAltPageTest, HeaderArrowsStepTracksAndTheAltitudeChartFollows) {
  Ride(u"Morning");
  // Starts eight hours after the first track, so the window start tells the two apart as well as
  // the pointer.
  kdzLine_C* evening = Ride(u"Evening", kStart + 8 * 3600);
  CSpeedAltitudeViewDlg page(0);
  page.resize(620, 600);
  page.show();
  Paint(page);
  AttributePlot_C& speed = page.SpeedView()->Plot();
  ASSERT_TRUE(speed.HasRightArrow());
  const PlotRect_S& r = speed.m_rightArrow;
  HubRecorder hub;
  // A press without a release is enough: the arrow acts when the button goes down.
  SendMouse(page.SpeedView(), QEvent::MouseButtonPress,
            QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2), Qt::LeftButton);
  ASSERT_EQ(hub.Codes(), std::vector<int>{NTF_TRACK_SELECTED});
  EXPECT_EQ(hub.events[0].object, evening);
  Paint(page);
  EXPECT_EQ(page.AltView()->Plot().m_track, evening);
  EXPECT_EQ(page.AltView()->Plot().m_windowStart, FileTimeOf(kStart + 8 * 3600));
  EXPECT_EQ(speed.HeaderText(), QStringLiteral("(2/2) Evening"));
}

TEST_F(SpeedAltPageTest, AUnitChangeReachesBothChartsAndTheSharedHolder) {
  Ride(u"Ride");
  CSpeedAltitudeViewDlg page(0);
  page.resize(620, 600);
  page.show();
  Paint(page);
  int unit = 1;
  // The hub takes the new unit by address. The shared holder is checked straight after the call,
  // the axis labels only after a repaint.
  NotifyBroadcast(0, NTF_OPTIONS_CHANGED, &unit);
  EXPECT_EQ(DistUnit_S::g_GetDistUnit().unit, 1);
  Paint(page);
  EXPECT_EQ(page.SpeedView()->Plot().AxisLabel(1), QStringLiteral("20mi/h"));
  EXPECT_TRUE(page.AltView()->Plot().AxisLabel(1).endsWith(QStringLiteral("ft")));
}

TEST_F(SpeedAltPageTest, HalvesButtonsAndMouseOfThePage) {
  Ride(u"Ride");
  CSpeedAltitudeViewDlg page(0);
  page.show();
  // Both heights are even, so the halves of 300 and 420 px fill the page exactly. The page stays
  // at 700 by 840 after the loop, which the mouse check below relies on.
  for (QSize size : {QSize(400, 600), QSize(700, 840)}) {
    page.resize(size);
    Paint(page);
    const int half = size.height() / 2;
    EXPECT_EQ(page.SpeedView()->geometry(), QRect(0, 0, size.width(), half));
    EXPECT_EQ(page.AltView()->geometry(), QRect(0, half, size.width(), half));
  }
  // Walks the buttons by number, so the ids from zoom in to later must stay consecutive.
  for (int id = ID_CHART_ZOOMIN; id <= ID_CHART_LATER; ++id) {
    EXPECT_TRUE(page.AltView()->Button(id)->isHidden());
    EXPECT_FALSE(page.SpeedView()->Button(id)->isHidden());
  }
  EXPECT_FALSE(page.AltView()->Plot().m_showHeader);
  EXPECT_TRUE(page.SpeedView()->Plot().m_showHeader);

  // A move 10 px below the page's middle reaches the altitude chart at y 10.
  const QPoint inPage(200, 840 / 2 + 10);
  // Looks the child up by position as a real mouse would; mapFrom then turns page point (200, 430)
  // into (200, 10), since the chart begins at y 420.
  QWidget* target = page.childAt(inPage);
  ASSERT_EQ(target, page.AltView());
  SendMouse(target, QEvent::MouseMove, target->mapFrom(&page, inPage));
  EXPECT_EQ(page.AltView()->Plot().m_mousePoint, (PlotPt_S{200, 10}));
}

// The thumbnail of the photo of the place mark nearest the mouse (within
// 10 px across) is drawn above the hovered point; without a photo manager
// there is none.
TEST_F(SpeedAltPageTest, ThePhotoOfThePlaceMarkNearestTheMouseIsShown) {
  kdzLine_C* t = Ride(u"Ride");
  PhotoDouble photos;
  photos.thumbFolder = QString::fromStdString((root / "thumbs").string());
  QDir().mkpath(photos.thumbFolder);
  // Each photo is one plain colour, so a single pixel of the painted chart tells which of the two
  // was drawn.
  for (auto [id, colour] : {std::pair{3, QColor(220, 0, 0)}, std::pair{4, QColor(0, 170, 0)}}) {
    QImage img(150, 100, QImage::Format_RGB32);
    img.fill(colour);
    ASSERT_TRUE(img.save(photos.thumbFolder + QStringLiteral("/p%1.jpg").arg(id)));
  }
  // The plot is 600 px wide from x 10 for 3600 s, so point 100, at 1000 s, lies at 10 + 166.7,
  // pixel 176.
  photos.Add(PlaceMarkAt(t, Point(t, 100), u"A"), 3);  // x 176
  kdzPOI_C* b = PlaceMarkAt(t, Point(t, 106), u"B");   // x 186
  photos.Add(b, 4);

  CSpeedView view(0);
  view.resize(620, 300);
  view.show();
  view.grab();
  AttributePlot_C& plot = view.Plot();
  ASSERT_EQ(plot.m_marks.size(), 2u);
  const PlotPt_S v = plot.m_vertices[104];  // x 183: 7 px from A, 3 from B
  SendMouse(&view, QEvent::MouseMove, At(v));
  view.grab();
  EXPECT_EQ(plot.m_photo, nullptr);
  EXPECT_EQ(plot.m_photoX, -100);

  GetCmdServices().photos = &photos;
  // No second mouse move is sent: the chart keeps the position, and this repaint picks the photo
  // now that there is a manager.
  const QImage shot = view.grab().toImage();
  EXPECT_EQ(plot.m_photo, photos.GetObjPhoto(b));
  EXPECT_EQ(plot.m_photoX, 186);
  // The hovered point goes by the mouse alone and stays 104, although the photo belongs to the
  // mark at point 106.
  EXPECT_EQ(plot.m_hovered, Point(t, 104));
  // 100 px high from y 10, centred on the place mark.
  const QColor inside = shot.pixelColor(186 - 60, 100);
  // JPEG does not keep colours exactly, so the green is tested by bounds. The pixel 60 px left of
  // the mark is inside a picture reaching 75 px to each side.
  EXPECT_GT(inside.green(), 120);
  EXPECT_LT(inside.red(), 80);
  // Row 118 is below the picture's lower edge at 10 + 100 = 110.
  EXPECT_NE(shot.pixelColor(186, 118), QColor(0, 170, 0));
}

TEST_F(SpeedAltPageTest, Screenshot) {
  kdzLine_C* t = EvenTrack(
      u"Lakeside loop", kStart, 361, 20,
      [](int i) {
        return 22 + 9 * std::sin(i / 20.0) + 4 * std::sin(i / 3.0) + (i > 300 ? 12 : 0);
      },
      [](int i) { return 430 + 260 * std::sin(i / 110.0) + 15 * std::sin(i / 9.0); });
  // A second track gives the header an arrow to show in the picture.
  Ride(u"Evening ride", kStart + 9 * 3600);
  SetStyleFillColor(NewObjStyle(Prj(), t), 20, 130, 60, 255);
  PhotoDouble photos;
  photos.thumbFolder = QString::fromStdString((root / "thumbs").string());
  QDir().mkpath(photos.thumbFolder);
  QImage thumb(150, 100, QImage::Format_RGB32);
  {
    // The painter lives in its own block so that it has finished with the image before the image
    // is saved.
    QPainter p(&thumb);
    QLinearGradient sky(0, 0, 0, 100);
    sky.setColorAt(0, QColor(90, 150, 220));
    sky.setColorAt(1, QColor(200, 225, 250));
    p.fillRect(thumb.rect(), sky);
    p.setBrush(QColor(70, 110, 70));
    p.setPen(Qt::NoPen);
    const QPointF hill[] = {{0, 100}, {40, 45}, {75, 70}, {110, 35}, {150, 100}};
    p.drawPolygon(hill, 5);
  }
  ASSERT_TRUE(thumb.save(photos.thumbFolder + QStringLiteral("/p7.jpg")));
  for (int i : {60, 170, 290}) {
    kdzPOI_C* poi = PlaceMarkAt(t, Point(t, i), u"View point");
    // Only the middle mark gets a photo. The mouse goes to point 172, two points or 40 s away,
    // about 4 px at this width and so within reach.
    if (i == 170) photos.Add(poi, 7);
  }
  GetCmdServices().photos = &photos;

  CSpeedAltitudeViewDlg page(0);
  page.resize(720, 560);
  page.show();
  Paint(page);
  AttributePlot_C& speed = page.SpeedView()->Plot();
  // Stays -1 if the point has no vertex, and the assertion then stops the test before it is used
  // as an index.
  int at = -1;
  for (size_t i = 0; i < speed.m_vertexPoints.size(); ++i)
    if (speed.m_vertexPoints[i] == Point(t, 172)) at = int(i);
  ASSERT_GE(at, 0);
  SendMouse(page.SpeedView(), QEvent::MouseMove, At(speed.m_vertices[at]));
  Paint(page);
  EXPECT_EQ(speed.m_marks.size(), 3u);
  EXPECT_NE(speed.m_photo, nullptr);
  EXPECT_EQ(page.AltView()->Plot().m_hovered, Point(t, 172));

  const QString png = QString::fromStdString(testenv::ShotPath("speedaltitude.png"));
  // The picture is only written, not compared with a stored one; the test fails here just when
  // saving fails.
  EXPECT_TRUE(page.grab().save(png));
}

// A walk of 40 seconds that crosses no whole minute: both charts name its
// start and end under the plot, each label whole inside its chart.
TEST_F(SpeedAltPageTest, AWalkWithinOneMinuteShowsItsStartAndEndOnBothCharts) {
  // Five points 10 s apart run from 09:12:10 to 09:12:50, so no whole minute falls between them to
  // carry a tick.
  EvenTrack(
      u"Short walk", UtcSecs(2026, 7, 14, 9, 12, 10), 5, 10, [](int i) { return 4 + i % 3; },
      [](int i) { return 410 + 2 * i; });
  CSpeedAltitudeViewDlg page(0);
  page.resize(620, 560);
  page.show();
  Paint(page);
  for (CAttributeView* chart :
       std::initializer_list<CAttributeView*>{page.SpeedView(), page.AltView()}) {
    SCOPED_TRACE(chart->Plot().Title().toStdString());
    // The chart paints through a picture of itself: its texts are caught
    // where they are drawn into it.
    sweep::TextCatcherDevice device(chart->size());
    {
      // The inner block ends the painter before the device is asked for its texts. The thumb is
      // left empty, so no photo is passed in.
      QPainter p(&device);
      ProfileThumb_S thumb;
      DrawProfile(p, chart->Plot(), ProfileFonts_S::FromApplication(), QColor(Qt::white), thumb);
    }
    bool start = false, end = false;
    for (const sweep::DrawnText& t : device.Texts()) {
      if (t.text == QStringLiteral("09:12:10 AM")) start = true;
      if (t.text == QStringLiteral("09:12:50 AM")) end = true;
      // One pixel of slack on each side allows for the text box reaching slightly past the glyphs.
      EXPECT_GE(t.box.left(), -1.0) << t.text.toStdString();
      EXPECT_LE(t.box.right(), chart->width() + 1.0) << t.text.toStdString();
      // Above the plot a label stays inside it: the strips beside the plot
      // are painted over after the labels.
      const PlotRect_S& plot = chart->Plot().m_plot;
      if (t.box.top() < plot.top + chart->Plot().m_textHeight) {
        EXPECT_LE(t.box.right(), plot.right + 1.0) << t.text.toStdString();
      }
    }
    EXPECT_TRUE(start);
    EXPECT_TRUE(end);
  }
  const QString png = QString::fromStdString(testenv::ShotPath("speedaltitude-shortwalk.png"));
  EXPECT_TRUE(page.grab().save(png));
}

}  // namespace
