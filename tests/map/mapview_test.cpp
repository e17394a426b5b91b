// The map editor's view: the controller's mouse, key, pan and zoom rules on
// a recording subclass, the paint passes, and the object handlers' drawing,
// labels and distance tests, with pixel probes where a person would look.
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtPrintSupport/QPrintPreviewDialog>
#include <QtPrintSupport/QPrintPreviewWidget>
#include <QtPrintSupport/QPrinter>
#include <QtWidgets/QApplication>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <future>
#include <string>
#include <vector>

#include "common/testenv.h"
#include "map/core/iconimagelist.h"
#include "map/core/mapviewbase.h"
#include "map/core/rastermap.h"
#include "map/mainmapview.h"
#include "map/mapfixture.h"
#include "map/mapobjhdl.h"
#include "map/mapprint.h"
#include "map/mapviewwnd.h"
#include "settings/langstring.h"
#include "settings/notify.h"
#include "settings/options.h"
#include "settings/zonetime.h"
#include "store/command/cmdsvc.h"
#include "store/model/kdzattr.h"
#include "store/model/kdzmodel.h"
#include "store/model/linegeom.h"
#include "store/project/prjfolder.h"

namespace fs = std::filesystem;

namespace {

constexpr QRgb kGround = qRgb(242, 239, 233);

// A shell that counts its message boxes.
class CountingShell final : public cmdShell_I {
 public:
  int boxes = 0;
  QString lastText;
  void BeginWaitCursor() override {}
  void EndWaitCursor() override {}
  std::unique_ptr<cmdProgressRunner_I> NewProgressRunner() override { return nullptr; }
  int MessageBox(const QString& text, int) override {
    ++boxes;
    lastText = text;
    return kIdOK;
  }
  bool OpenUrl(const QUrl&) override { return false; }
  void SetStatusText(int, const QString&) override {}
  void SelectLowerTab(int) override {}
  void HideMapPopups() override {}
  bool EditPlaceMark(kdzPOI_C*, const QString&) override { return false; }
  bool EditDestination(kdzPOI_C*, bool) override { return false; }
};

// The base with every hook recorded.
class RecordingView final : public AreaMapWnd_V {
 public:
  std::vector<std::string> calls;
  QPoint selectPoint;
  MapKeys_S selectKeys;
  QPoint keyPanOffset;

  void DrawObj(QPainter&, kdzObj_S*, bool, bool) override {}
  int SelectInRect(const QRect&) override { return 0; }
  kdzObj_S* GetFirstSelected() const override { return nullptr; }
  kdzObj_S* GetHoverObj() const override { return nullptr; }
  void OnMapMouseMove(int, int) override {}
  kdzObj_S* HitTestObj(int, int) override { return nullptr; }
  void DrawEditFeedback(int, int) override {}
  bool SelectAtPoint(QPoint p, MapKeys_S keys, uint8_t, uint8_t) override {
    calls.push_back("SelectAtPoint");
    selectPoint = p;
    selectKeys = keys;
    return false;
  }
  bool BeforeKeyPan(QPoint* offset, bool) override {
    keyPanOffset = *offset;
    return true;
  }
  void DrawObjects(QPainter&, const QRect&) override {}
  void DrawHoverObj(QPainter&, const QRect&) override {}
  void DrawMapLayers(QPainter&, const QRect&) override {}
  bool MoveSelectedObjTo(QPoint) override {
    calls.push_back("MoveSelectedObjTo");
    return true;
  }
  bool EndVertexDrag(const QPoint*) override { return false; }
};

class MapViewControl : public ::testing::Test {
 protected:
  RecordingView view;
  kdzMap_S map{};  // stands for the current map; the pan only asks for one

  void SetUp() override {
    mapfixture::EnsureGuiApp();
    view.OnSize(QSize(805, 600));
    view.SetCurrentMap(&map);
    view.Zoom().SetView(805, 600, 10.0, 50.0, 12);
  }
};

TEST_F(MapViewControl, ClickUnderFivePixelsSelectsWithTheReleaseKeys) {
  view.OnLButtonDown(QPoint(100, 100));
  view.OnMouseMove(QPoint(104, 103));
  MapKeys_S keys;
  keys.control = 1;
  view.OnLButtonUp(QPoint(104, 103), keys);
  ASSERT_EQ(view.calls, std::vector<std::string>{"SelectAtPoint"});
  EXPECT_EQ(view.selectPoint, QPoint(104, 103));
  EXPECT_EQ(view.selectKeys.control, 1);
  EXPECT_EQ(view.selectKeys.shift, 0);
  EXPECT_EQ(view.Mode(), kModeIdle);
  EXPECT_DOUBLE_EQ(view.Zoom().centreLongitude, 10.0);
}

TEST_F(MapViewControl, ExactlyFivePixelsPanAndFourDoNot) {
  struct Case {
    int dx;
    bool pans;
  } cases[] = {{4, false}, {5, true}, {-5, true}};
  for (const Case& c : cases) {
    view.Zoom().SetView(805, 600, 10.0, 50.0, 12);
    view.calls.clear();
    const double before = view.Zoom().centreLongitude;
    view.OnLButtonDown(QPoint(200, 200));
    view.OnMouseMove(QPoint(200 + c.dx, 200));
    view.OnLButtonUp(QPoint(200 + c.dx, 200), MapKeys_S());
    EXPECT_EQ(view.Zoom().centreLongitude != before, c.pans) << c.dx;
    EXPECT_EQ(view.calls.empty(), c.pans) << c.dx;  // a pan is no click
    if (c.pans) {
      // The map follows the mouse: dragging right moves the centre west.
      const double step = view.Zoom().longitudeSteps[12];
      EXPECT_NEAR(view.Zoom().centreLongitude, before - c.dx * step, step) << c.dx;
    }
  }
}

TEST_F(MapViewControl, ArrowKeysPanATenthOfTheWindow) {
  view.OnKeyDown(MapKey::kRight);
  EXPECT_EQ(view.keyPanOffset, QPoint(80, 0));
  view.OnKeyDown(MapKey::kUp);
  EXPECT_EQ(view.keyPanOffset, QPoint(0, -60));
  view.OnKeyDown(MapKey::kLeft);
  EXPECT_EQ(view.keyPanOffset, QPoint(-80, 0));
  EXPECT_TRUE(view.OnKeyDown(MapKey::kEnter));  // nobody took it: the framework does
}

TEST_F(MapViewControl, EmptyAreaZoomEndsAtLevelTwentyOnThePoint) {
  const GeoPt_S at = view.PixelToGeo(QPoint(300, 250));
  view.m_bAreaZoom = true;
  view.OnLButtonDown(QPoint(300, 250));
  EXPECT_EQ(view.Mode(), kModeAreaZoom);
  view.OnLButtonUp(QPoint(300, 250), MapKeys_S());
  EXPECT_EQ(view.Level(), 20);
  EXPECT_NEAR(view.Zoom().centreLongitude, at.x, 1e-9);
  EXPECT_NEAR(view.Zoom().centreLatitude, at.y, 1e-9);
  EXPECT_FALSE(view.m_bAreaZoom);
  EXPECT_TRUE(view.m_bZoomChanged);
}

TEST_F(MapViewControl, ZoomStepsStopAtTheEnds) {
  view.Zoom().SetView(805, 600, 0, 0, 20);
  view.m_bZoomChanged = false;
  view.ZoomIn();
  EXPECT_EQ(view.Level(), 20);
  EXPECT_FALSE(view.m_bZoomChanged);
  view.Zoom().SetView(805, 600, 0, 0, 0);
  view.ZoomOut();
  EXPECT_EQ(view.Level(), 0);
  view.ZoomIn();
  EXPECT_EQ(view.Level(), 1);
}

TEST_F(MapViewControl, PictureErrorShowsOnceUntilAPictureLoads) {
  CountingShell shell;
  GetCmdServices().shell = &shell;
  AreaMapWnd_V::PictureErrorShown() = false;
  const fs::path dir = testenv::MakeTempDir("pic");
  view.SetCurrentMap(nullptr);
  EXPECT_FALSE(view.LoadMapImage(mapfixture::Q(dir / "missing.png")));
  EXPECT_FALSE(view.LoadMapImage(mapfixture::Q(dir / "also-missing.png")));
  EXPECT_EQ(shell.boxes, 1);
  EXPECT_TRUE(shell.lastText.contains(mapfixture::Q(dir / "missing.png")));
  mapfixture::Picture(dir / "good.png", 40, 30, qRgb(200, 0, 0));
  EXPECT_TRUE(view.LoadMapImage(mapfixture::Q(dir / "good.png")));
  EXPECT_EQ(view.Picture().size(), QSize(40, 30));
  EXPECT_FALSE(view.LoadMapImage(mapfixture::Q(dir / "missing.png")));
  EXPECT_EQ(shell.boxes, 2);
  GetCmdServices().shell = nullptr;
}

TEST_F(MapViewControl, BandFrameIsTheBandGrownBy31PixelsAtEveryPaint) {
  view.SetCurrentMap(nullptr);
  view.CreateBlankMapImage();
  view.m_bAreaZoom = true;
  view.OnLButtonDown(QPoint(300, 200));
  view.OnMouseMove(QPoint(400, 280));
  ASSERT_EQ(view.BandRect(), QRect(QPoint(300, 200), QPoint(400, 280)));
  EXPECT_EQ(view.BandFrameRect(), QRect(QPoint(269, 169), QPoint(431, 311)));
  for (int pass = 0; pass < 2; ++pass) {
    QImage target(805, 600, QImage::Format_RGB32);
    target.fill(kGround);
    QPainter p(&target);
    view.Paint(p, QRect());
    p.end();
    // The frame's shadow lies inside the grown rectangle, just off the band;
    // nothing is drawn outside the grown rectangle.
    EXPECT_NE(target.pixel(300 - 3, 240), kGround) << pass;
    EXPECT_EQ(target.pixel(269 - 1, 240), kGround) << pass;
    EXPECT_EQ(target.pixel(350, 169 - 1), kGround) << pass;
  }
}

TEST(MapViewDraw, VertexHandleFillsSevenToTwelve) {
  mapfixture::EnsureGuiApp();
  QImage img(20, 20, QImage::Format_RGB32);
  img.fill(kGround);
  QPainter p(&img);
  DrawVertexHandle(QPoint(10, 10), p, true, false);
  p.end();
  for (int i = 0; i < 20; ++i) {
    const bool inside = i >= 7 && i <= 12;
    EXPECT_EQ(img.pixel(i, 10) != kGround, inside) << i;
    EXPECT_EQ(img.pixel(10, i) != kGround, inside) << i;
  }
  EXPECT_EQ(img.pixel(7, 7), qRgb(0, 0, 0));      // the frame
  EXPECT_EQ(img.pixel(10, 10), qRgb(128, 0, 0));  // first flag: dark red
  img.fill(kGround);
  QPainter q(&img);
  DrawVertexHandle(QPoint(10, 10), q, false, true);
  q.end();
  EXPECT_EQ(img.pixel(10, 10), qRgb(189, 222, 252));  // second flag: light blue
}

TEST(MapViewDraw, HaloTextHasAWhiteRingAndShowsTheAmpersand) {
  mapfixture::EnsureGuiApp();
  QFont font = QGuiApplication::font();
  font.setPixelSize(16);
  QImage img(60, 40, QImage::Format_RGB32);
  img.fill(qRgb(0, 128, 0));
  QPainter p(&img);
  p.setRenderHint(QPainter::TextAntialiasing, false);
  DrawHaloText(p, QStringLiteral("&"), font, QPoint(10, 5), 2, QColor(0, 0, 128));
  p.end();
  int navy = 0, white = 0, navyBesideGround = 0;
  for (int y = 1; y < img.height() - 1; ++y)
    for (int x = 1; x < img.width() - 1; ++x) {
      const QRgb c = img.pixel(x, y);
      if (c == qRgb(255, 255, 255)) ++white;
      if (qBlue(c) > 100 && qRed(c) < 60 && qGreen(c) < 60) {
        ++navy;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx)
            if (img.pixel(x + dx, y + dy) == qRgb(0, 128, 0)) ++navyBesideGround;
      }
    }
  EXPECT_GT(navy, 0);  // "&" is drawn, not taken for a mnemonic
  EXPECT_GT(white, 0);
  EXPECT_EQ(navyBesideGround, 0);  // every text pixel sits inside the ring
}

TEST(MapViewDraw, SegmentDistanceTable) {
  struct Case {
    QPoint a, b, p;
    double want;
  } cases[] = {
      {{0, 0}, {10, 0}, {5, 3}, 3.0},                      // foot inside
      {{0, 0}, {10, 0}, {-3, 4}, 5.0},                     // beyond A
      {{0, 0}, {10, 0}, {14, 3}, 5.0},                     // beyond B
      {{0, 0}, {0, 10}, {4, 5}, 4.0},                      // vertical
      {{5, 5}, {5, 5}, {5, 5}, -1.0},                      // A = B: not hit
      {{0, 0}, {100000, 0}, {50000, 7}, 7.0},              // 64-bit products
      {{-60000, 0}, {60000, 1}, {0, 9}, std::sqrt(65.0)},  // foot truncated to (1, 1)
  };
  for (const Case& c : cases)
    EXPECT_NEAR(SegmentDistance(c.a, c.b, c.p), c.want, 1e-9)
        << c.a.x() << "," << c.a.y() << " " << c.b.x() << "," << c.b.y();
}

TEST(MapViewDraw, PointHitTestAndInfoBlockPlacement) {
  EXPECT_NEAR(PointHitTest(QPoint(10, 10), QRect(0, 0, 20, 20), QPoint(0, 0)), 14.1421356, 1e-6);
  EXPECT_EQ(PointHitTest(QPoint(20, 10), QRect(0, 0, 20, 20), QPoint(10, 10)), -1.0);
  EXPECT_EQ(PointHitTest(QPoint(10, 20), QRect(0, 0, 20, 20), QPoint(10, 10)), -1.0);
  EXPECT_EQ(PointHitTest(QPoint(0, 0), QRect(0, 0, 20, 20), QPoint(0, 0)), 0.0);

  const QRect client(0, 0, 800, 600);
  struct Case {
    QPoint p, want;
  } cases[] = {
      {{400, 300}, {385, 315}}, {{514, 300}, {499, 315}},  // 286 from the right edge: stays
      {{516, 300}, {301, 315}},                            // 284: 200 further left
      {{400, 464}, {385, 479}}, {{400, 466}, {385, 361}},  // 134 from the bottom: 120 higher
  };
  for (const Case& c : cases)
    EXPECT_EQ(InfoBlockOrigin(c.p, client), c.want) << c.p.x() << "," << c.p.y();
}

TEST(MapViewDraw, PenStylesAndColours) {
  EXPECT_EQ(PenStyleFromGdi(0), Qt::SolidLine);
  EXPECT_EQ(PenStyleFromGdi(2), Qt::DotLine);
  EXPECT_EQ(PenStyleFromGdi(5), Qt::NoPen);
  EXPECT_EQ(PenStyleFromGdi(9), Qt::SolidLine);
  EXPECT_EQ(ColorFromRef(0x00800000), QColor(0, 0, 128));
  EXPECT_EQ(ColorFromRef(0x000000FF), QColor(255, 0, 0));
}

// ---- with a project ----------------------------------------------------------

// The main view on a test project, its handler calls recorded (top level
// only: what the track handler draws for its place marks stays inside).
class ProjectView final : public CMainAreaMapWnd {
 public:
  prjObjLib_S* prj = nullptr;
  std::vector<std::string> calls;
  std::vector<kdzObj_S*> objs;
  std::vector<QPoint> offsets;
  int depth = 0;

  CMapDraw* layer = nullptr;  // a raster layer of the test's own

  prjObjLib_S* Project() const override { return prj; }
  void DrawMapLayers(QPainter& p, const QRect& update) override {
    if (layer) {
      layer->SetViewSize(MapArea().size(),
                         GeoPt_S(Zoom().centreLongitude, Zoom().centreLatitude, 0), Level());
      layer->Draw(p);
    }
    CMainAreaMapWnd::DrawMapLayers(p, update);
  }
  void DrawWithHandler(kdzObj_S* obj, QPainter& p, QPoint offset, bool sel, bool prim) override {
    if (depth == 0) {
      calls.push_back(std::string("draw") + (sel ? " sel" : "") + (prim ? " prim" : ""));
      objs.push_back(obj);
      offsets.push_back(offset);
    }
    ++depth;
    CMainAreaMapWnd::DrawWithHandler(obj, p, offset, sel, prim);
    --depth;
  }
  void LabelWithHandler(kdzObj_S* obj, QPainter& p, QPoint offset, int font, QColor c) override {
    if (depth == 0) {
      calls.push_back("label" + std::to_string(font) + (c == kLabelNavy ? " navy" : " red"));
      objs.push_back(obj);
      offsets.push_back(offset);
    }
    ++depth;
    CMainAreaMapWnd::LabelWithHandler(obj, p, offset, font, c);
    --depth;
  }
};

class MapViewProject : public ::testing::Test {
 protected:
  // The view's fonts come from the application, made first.
  MapViewProject() { mapfixture::EnsureGuiApp(); }

  prjObjLib_S* prj = nullptr;
  kdzTypeD_S* route = nullptr;
  ProjectView view;

  void SetUp() override {
    mapfixture::EnsureGuiApp();
    auto path = testenv::MakeTempDir("mapview") / "qmuser.poi";
    prj = new prjObjLib_S(1);
    ASSERT_TRUE(OpenPrjObjLib(prj, path.u16string().c_str()));
    route = NewCategory(u"Route", prj->lib, u"DefaultRouteIcon", 0);
    view.prj = prj;
    view.OnSize(QSize(400, 300));
    view.SetCurrentMap(prj->globalMap);
    view.Zoom().SetView(400, 300, 0, 0, 18);
    view.CreateBlankMapImage();
  }
  void TearDown() override {
    view.ResetView();
    prjObjLib_S::Free(prj);
  }

  // A styled track through the positions, in the given colour and width.
  kdzLine_C* Track(const char16_t* name, const std::vector<GeoPt_S>& pts, QRgb colour,
                   int width = 5) {
    kdzLine_C* line = prj->NewLine(nullptr, route, name);
    kdzWayPoint_C* last = nullptr;
    for (const GeoPt_S& p : pts)
      last = kdzLine_C::InsertWayPoint(prj, line, 0, 0, p, prj->globalMap, last);
    kdzVStyle_S* style = NewObjStyle(prj, line);
    SetStyleFillColor(style, qRed(colour), qGreen(colour), qBlue(colour), 255);
    style->fVSWidth = width;
    style->fVSPattern = 0;
    UpdateObjInDB(style);
    prj->CalcBounds();
    return line;
  }
  kdzPOI_C* POI(const char16_t* name, double lon, double lat, kdzMap_S* map = nullptr) {
    return static_cast<kdzPOI_C*>(
        NewPOI(name, prj->lib, 0, 0, GeoPt_S(lon, lat, 0), route, map, 0));
  }
  QImage Render() {
    QImage img(400, 300, QImage::Format_RGB32);
    img.fill(Qt::black);
    QPainter p(&img);
    view.Paint(p, QRect());
    return img;
  }
  static int CountColour(const QImage& img, QRgb c, QRect area = QRect()) {
    if (area.isNull()) area = img.rect();
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
      for (int x = area.left(); x <= area.right(); ++x) n += img.pixel(x, y) == c;
    return n;
  }
};

// One unit of position: a pixel at level 18 is about 5.4e-6 degrees.
constexpr double u = 0.001;

TEST_F(MapViewProject, PaintPassesRunInOrderWithTheFirstSelectedLastAndMoved) {
  kdzLine_C* t1 = Track(u"one", {{-0.5 * u, -0.3 * u, 0}, {0.5 * u, -0.3 * u, 0}}, qRgb(255, 0, 0));
  kdzLine_C* t2 = Track(u"two", {{-0.5 * u, 0.3 * u, 0}, {0.5 * u, 0.3 * u, 0}}, qRgb(0, 0, 255));
  kdzPOI_C* lone = POI(u"lone", 0.2 * u, 0.1 * u);
  kdzPOI_C* picked = POI(u"picked A&B", -0.2 * u, 0.1 * u);
  kdzPOI_C* pushed = POI(u"pushed", 0.5 * u, -0.3 * u);
  kdzLine_C::InsertVPAtPoint(t1, t1->GetLastWayPoint(), prj, u"pushed", route, pushed);
  view.Selection() = {picked, t2};
  QImage img(400, 300, QImage::Format_RGB32);
  QPainter p(&img);
  view.DrawObjects(p, QRect(0, 0, 400, 300));
  p.end();

  const std::vector<std::string> want = {"draw",           // t1 (t2 is selected, drawn later)
                                         "draw",           // t2 in the track pass too
                                         "label2 navy",    // lone
                                         "draw",           // lone
                                         "draw sel",       // t2, the other selected object
                                         "draw sel prim",  // picked
                                         "label3 navy"};   // picked's label
  ASSERT_EQ(view.calls, want);
  EXPECT_EQ(view.objs[0], t1);
  EXPECT_EQ(view.objs[1], t2);
  EXPECT_EQ(view.objs[2], lone);
  EXPECT_EQ(view.objs[4], t2);
  EXPECT_EQ(view.objs[5], picked);
  for (kdzObj_S* o : view.objs) EXPECT_NE(o, pushed);  // the track draws its own place marks
}

TEST_F(MapViewProject, DragOffsetMovesOnlyTheFirstSelected) {
  kdzPOI_C* a = POI(u"a", 0, 0);
  kdzPOI_C* b = POI(u"b", 0.1 * u, 0);
  view.Selection() = {a, b};
  view.OnLButtonDown(QPoint(200, 150));
  view.SetMode(kModeObjPress);
  view.OnMouseMove(QPoint(209, 150));
  ASSERT_TRUE(view.m_bObjDragStarted);
  QImage img(400, 300, QImage::Format_RGB32);
  QPainter p(&img);
  view.DrawObjects(p, QRect(0, 0, 400, 300));
  p.end();
  for (size_t i = 0; i < view.objs.size(); ++i)
    EXPECT_EQ(view.offsets[i], view.objs[i] == a ? QPoint(9, 0) : QPoint()) << view.calls[i];
}

TEST_F(MapViewProject, TrackIsDrawnInItsColourAndWidth) {
  Track(u"red", {{-0.5 * u, 0, 0}, {0.5 * u, 0, 0}}, qRgb(220, 20, 20), 3);
  const QImage img = Render();
  const QRgb red = qRgb(220, 20, 20);
  // Three pixels thick across the middle column, ground above and below.
  int thick = 0;
  for (int y = 140; y < 160; ++y) thick += img.pixel(200, y) == red;
  EXPECT_EQ(thick, 3);
  EXPECT_EQ(img.pixel(200, 130), kGround);
}

TEST_F(MapViewProject, EqualPixelsCollapseAndRunsAwayFromTheViewLeaveAGap) {
  kdzLine_C* same = Track(u"same", {{0, 0, 0}, {1e-8, -1e-8, 0}, {0.3 * u, 0, 0}}, qRgb(1, 2, 3));
  kdzLineHdl_C h(same);
  const auto lines = h.VisibleLines(view);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].size(), 2u);

  // Out of the view to the north, round the east and back in from the
  // south: several runs lie wholly outside, and no chord may join the ends.
  std::vector<GeoPt_S> pts;
  auto leg = [&](GeoPt_S from, GeoPt_S to, int n) {
    for (int i = 0; i < n; ++i) {
      const double t = double(i) / n;
      pts.emplace_back(from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t, 0);
    }
  };
  leg({-0.9 * u, 0, 0}, {-0.8 * u, 0, 0}, 10);
  leg({-0.8 * u, 0, 0}, {0, 20 * u, 0}, 10);
  leg({0, 20 * u, 0}, {30 * u, 20 * u, 0}, 600);
  leg({30 * u, 20 * u, 0}, {30 * u, -20 * u, 0}, 600);
  leg({30 * u, -20 * u, 0}, {0, -20 * u, 0}, 600);
  leg({0, -20 * u, 0}, {0.8 * u, 0, 0}, 10);
  pts.emplace_back(0.9 * u, 0, 0);
  const QRgb green = qRgb(0, 200, 0);
  kdzLine_C* away = Track(u"away", pts, green);
  kdzLineHdl_C ah(away);
  EXPECT_GE(ah.VisibleLines(view).size(), 2u);
  const QImage img = Render();
  EXPECT_GT(CountColour(img, green, QRect(0, 140, 60, 20)), 0);    // the west end
  EXPECT_GT(CountColour(img, green, QRect(340, 100, 60, 60)), 0);  // the east end
  EXPECT_EQ(CountColour(img, green, QRect(190, 0, 21, 300)), 0);   // no chord between
}

TEST_F(MapViewProject, HitTestUsesEveryPointAndFindVertexTheVisibleOnes) {
  // A bump of about 3 pixels, hidden at level 12 (its levels are
  // computed): the hit test still follows it, the drawn line takes the
  // shortcut.
  std::vector<GeoPt_S> pts;
  for (int i = 0; i <= 20; ++i) pts.emplace_back(i * 0.002, i == 10 ? 0.001 : 0.0, 0);
  kdzLine_C* line = Track(u"bump", pts, qRgb(9, 9, 9));
  line->CalcLevels();
  view.Zoom().SetView(400, 300, 0.02, 0, 12);
  kdzWayPoint_C* bump = line->GetFirstWayPoint();
  for (int i = 0; i < 10; ++i) bump = bump->GetNext();
  ASSERT_TRUE(bump->GetLevel() < 0 || bump->GetLevel() > 12) << bump->GetLevel();
  const QPoint at = view.ObjPixel(bump);
  kdzLineHdl_C h(line);
  const double d = h.HitTest(view, QRect(at - QPoint(4, 4), at + QPoint(4, 4)), at);
  EXPECT_GE(d, 0);
  EXPECT_LT(d, 1.0);
  for (const auto& drawn : h.VisibleLines(view))
    for (const QPoint& p : drawn) EXPECT_NE(p, at);
  EXPECT_NE(h.FindVertex(view, QRect(at - QPoint(4, 4), QSize(8, 8)), at), bump);
  EXPECT_EQ(h.HitTest(view, QRect(0, 0, 8, 8), QPoint(4, 4)), -1.0);  // nowhere near
}

TEST_F(MapViewProject, TrackLabelFollowsTheCursorAndShiftsNearTheEdges) {
  kdzLine_C* line = Track(u"Ridge", {{-0.5 * u, 0, 0}, {0.5 * u, 0, 0}}, qRgb(5, 5, 5));
  kdzLineHdl_C h(line);
  view.OnSize(QSize(800, 300));
  QImage img(800, 300, QImage::Format_RGB32);
  auto labelBox = [&](QPoint cursor) {
    img.fill(kGround);
    view.OnMouseMove(cursor);
    QPainter p(&img);
    EXPECT_TRUE(h.DrawLabel(view, p, QPoint(), view.LabelFont(3), 3, kLabelNavy));
    p.end();
    QRect box;
    for (int y = 0; y < 300; ++y)
      for (int x = 0; x < 800; ++x)
        if (img.pixel(x, y) != kGround) box |= QRect(x, y, 1, 1);
    return box;
  };
  const QRect free = labelBox(QPoint(40, 40));
  EXPECT_NEAR(free.left(), 40 - 15 + 3, 2);
  EXPECT_NEAR(free.top(), 40 + 15 + 3, 6);
  const QRect right = labelBox(QPoint(520, 40));  // 520 - 15 lies right of 800 - 300
  EXPECT_NEAR(right.left(), 520 - 15 - 200 + 3, 2);
  const QRect low = labelBox(QPoint(40, 200));  // 215 lies below 300 - 120
  EXPECT_NEAR(low.top(), 200 + 15 - 120 + 3, 6);
  view.OnMouseLeave();
  QPainter p(&img);
  EXPECT_FALSE(h.DrawLabel(view, p, QPoint(), view.LabelFont(3), 3, kLabelNavy));
}

class CountingHost final : public MapViewHost_I {
 public:
  int invalidated = 0;
  void Invalidate() override { ++invalidated; }
  void SetWaitCursor(bool) override {}
};

TEST_F(MapViewProject, HubEventsRepaintAndForgetRemovedObjects) {
  CountingHost host;
  view.SetHost(&host);
  kdzPOI_C* gone = POI(u"gone", 0, 0);
  kdzPOI_C* kept = POI(u"kept", 0.1 * u, 0);
  view.Selection() = {gone, kept};
  view.SetHoverObj(gone, true);

  NtfObjChange_S removed{};
  removed.subCode = OBJCHG_POI_REMOVED;
  removed.id = ObjId(gone);
  NotifyBroadcast(0, NTF_OBJS_CHANGED, &removed);
  EXPECT_EQ(view.Selection(), std::vector<kdzObj_S*>{kept});
  EXPECT_EQ(view.GetHoverObj(), nullptr);
  EXPECT_EQ(host.invalidated, 0);  // nothing repainted for a removal

  int zero = 0;
  NotifyBroadcast(0, NTF_LOG_READ, &zero);
  EXPECT_EQ(host.invalidated, 1);
  NtfObjChange_S refresh{};
  refresh.subCode = OBJCHG_REFRESH;
  NotifyBroadcast(0, NTF_OBJS_CHANGED, &refresh);  // several changed: selection goes
  EXPECT_TRUE(view.Selection().empty());
  EXPECT_EQ(host.invalidated, 2);

  view.SetCurrentMap(nullptr);  // without a map the view ignores the hub
  NotifyBroadcast(0, NTF_PRJ_LOADED, nullptr);
  EXPECT_EQ(host.invalidated, 2);
  view.SetHost(nullptr);
}

TEST_F(MapViewProject, PlaceMarkWithoutStyleDrawsOnlyTheFrameWhenSelected) {
  kdzPOI_C* poi = POI(u"plain", 0, 0);
  kdzPOIHdl_C h(poi);
  EXPECT_TRUE(h.GetIconName().isEmpty());
  QImage img(400, 300, QImage::Format_RGB32);
  img.fill(kGround);
  {
    QPainter p(&img);
    h.Draw(view, p, QPoint(), false, false);
  }
  EXPECT_EQ(CountColour(img, kGround), 400 * 300);
  {
    QPainter p(&img);
    h.Draw(view, p, QPoint(), true, false);
  }
  const QPoint at = view.ObjPixel(poi);
  // The frame's top-left corner at (x - 8 - 3, y - 8 - 4), 24 pixels wide.
  const QRect frame(at.x() - 11, at.y() - 12, 24, 24);
  EXPECT_GT(CountColour(img, qRgb(0, 0, 128), frame), 40);
  EXPECT_EQ(CountColour(img, kGround) - CountColour(img, kGround, frame), 400 * 300 - 24 * 24);
}

TEST_F(MapViewProject, PlaceMarkIconAndLabelSitAtItsPixel) {
  IconImageList_C icons(nullptr);
  icons.Load();
  SetMapIconImageList(&icons);
  kdzPOI_C* poi = POI(u"Inn", 0, 0);
  SetStyleIconName(u"pin", NewObjStyle(prj, poi));
  kdzPOIHdl_C h(poi);
  EXPECT_EQ(h.GetIconName(), QStringLiteral("pin"));
  const QPoint at = view.ObjPixel(poi);
  auto box = [&](auto draw) {
    QImage img(400, 300, QImage::Format_RGB32);
    img.fill(kGround);
    QPainter p(&img);
    draw(p);
    p.end();
    QRect r;
    for (int y = 0; y < 300; ++y)
      for (int x = 0; x < 400; ++x)
        if (img.pixel(x, y) != kGround) r |= QRect(x, y, 1, 1);
    return r;
  };
  // The icon in the 16 x 16 square from (x - 7, y - 8).
  const QRect icon = box([&](QPainter& p) { h.Draw(view, p, QPoint(), false, false); });
  EXPECT_TRUE(QRect(at.x() - 7, at.y() - 8, 16, 16).contains(icon)) << icon.x() << "," << icon.y();
  EXPECT_FALSE(icon.isEmpty());
  // The label from the icon's lower left corner, moved by its size index,
  // and moved with an offset.
  const QRect label =
      box([&](QPainter& p) { h.DrawLabel(view, p, QPoint(), view.LabelFont(2), 2, kLabelNavy); });
  EXPECT_NEAR(label.left(), at.x() - 8 + 2 - 1, 3);
  EXPECT_GE(label.top(), at.y() + 8 + 2 - 1);
  const QRect moved = box(
      [&](QPainter& p) { h.DrawLabel(view, p, QPoint(30, 20), view.LabelFont(2), 2, kLabelNavy); });
  EXPECT_EQ(moved.topLeft(), label.topLeft() + QPoint(30, 20));
  SetMapIconImageList(nullptr);
}

// A mark's label is drawn only while its icon is in view, kept inside the
// view when the icon is partly out; a mark beyond an edge shows nothing,
// neither a place mark of its own nor one a track draws for its point (a
// photo far off the track). The same in a narrow view in Russian.
TEST_F(MapViewProject, AMarksLabelShowsOnlyWhileItsIconIsInView) {
  IconImageList_C icons(nullptr);
  icons.Load();
  SetMapIconImageList(&icons);
  enum Where { kInside, kPartly, kBeyond };
  struct Layout {
    const char* what;
    QSize size;
    LangId lang;
    const char16_t* name;
  } layouts[] = {
      {"wide English", {400, 300}, kLangEnglish, u"Lookout over the harbour"},
      {"narrow Russian",
       {240, 300},
       0x419,
       u"\u0424\u043E\u0442\u043E \u0443 \u0441\u0442\u0430\u0440\u043E\u0439 "
       u"\u0433\u0430\u0432\u0430\u043D\u0438"},
  };
  for (const Layout& l : layouts) {
    SetDesiredLanguage(l.lang);
    view.OnSize(l.size);
    view.Zoom().SetView(l.size.width(), l.size.height(), 0, 0, 18);
    view.CreateBlankMapImage();
    const QRect area = view.MapArea();
    ASSERT_EQ(area.size(), l.size) << l.what;
    const int w = area.width(), h = area.height(), mx = w / 2, my = h / 2;
    // The icon is 16 pixels from 8 left of and above the mark's pixel.
    const struct Case {
      const char* edge;
      Where where;
      QPoint pixel;
    } cases[] = {
        {"left", kInside, {20, my}},      {"left", kPartly, {-3, my}},
        {"left", kBeyond, {-40, my}},     {"right", kInside, {w - 20, my}},
        {"right", kPartly, {w + 2, my}},  {"right", kBeyond, {w + 40, my}},
        {"top", kInside, {mx, 20}},       {"top", kPartly, {mx, -3}},
        {"top", kBeyond, {mx, -40}},      {"bottom", kInside, {mx, h - 20}},
        {"bottom", kPartly, {mx, h + 2}}, {"bottom", kBeyond, {mx, h + 40}},
    };
    for (const bool attached : {false, true}) {
      for (const Case& c : cases) {
        const std::string what = std::string(l.what) + ", " + c.edge +
                                 (c.where == kInside   ? " inside"
                                  : c.where == kPartly ? " partly in view"
                                                       : " beyond") +
                                 (attached ? ", attached to a track" : "");
        const GeoPt_S at = view.PixelToGeo(c.pixel);
        kdzPOI_C* mark = POI(l.name, at.x, at.y);
        SetStyleIconName(u"pin", NewObjStyle(prj, mark));
        kdzLine_C* track = nullptr;
        if (attached) {
          // A track across the view's middle that draws the mark for its
          // first point, as a photo taken far off the track is drawn.
          track =
              Track(u"walk", {view.PixelToGeo({10, my - 30}), view.PixelToGeo({w - 10, my - 30})},
                    qRgb(200, 30, 30), 2);
          kdzLine_C::InsertVPAtPoint(track, track->GetFirstWayPoint(), prj, l.name, route, mark);
        }
        const QImage img = Render();
        const std::vector<QRect> labels = view.DrawnLabels();
        if (track)
          ASSERT_TRUE(track->Delete(true)) << what;
        else
          ASSERT_TRUE(mark->Delete()) << what;
        prj->CalcBounds();
        if (c.where == kBeyond) {
          EXPECT_TRUE(labels.empty()) << what;
          EXPECT_EQ(CountColour(img, qRgb(0, 0, 128)), 0) << what;
          continue;
        }
        ASSERT_EQ(labels.size(), 1u) << what;
        EXPECT_TRUE(area.contains(labels[0])) << what;
        EXPECT_GT(CountColour(img, qRgb(0, 0, 128), labels[0].intersected(img.rect())), 20) << what;
      }
    }
  }
  SetDesiredLanguage(0);
  SetMapIconImageList(nullptr);
}

// Two photos off a track beyond the bottom of a narrow view, whose names
// kept inside would run into one along the edge, are not labelled at all.
TEST_F(MapViewProject, TwoMarksBelowANarrowViewAreNotLabelledAlongItsEdge) {
  SetDesiredLanguage(0x419);
  view.OnSize(QSize(240, 300));
  view.Zoom().SetView(240, 300, 0, 0, 18);
  view.CreateBlankMapImage();
  kdzLine_C* t = Track(u"walk", {view.PixelToGeo({10, 150}), view.PixelToGeo({230, 150})},
                       qRgb(200, 30, 30), 2);
  const char16_t* names[] = {u"\u0424\u043E\u0442\u043E \u0443 \u0440\u0435\u043A\u0438",
                             u"\u0424\u043E\u0442\u043E \u0443 \u043C\u043E\u0441\u0442\u0430"};
  const QPoint spots[] = {{60, 420}, {140, 2000}};
  for (int i = 0; i < 2; ++i) {
    const GeoPt_S at = view.PixelToGeo(spots[i]);
    kdzPOI_C* photo = POI(names[i], at.x, at.y);
    kdzLine_C::InsertVPAtPoint(t, i ? t->GetLastWayPoint() : t->GetFirstWayPoint(), prj, names[i],
                               route, photo);
  }
  const QImage img = Render();
  EXPECT_TRUE(view.DrawnLabels().empty());
  EXPECT_EQ(CountColour(img, qRgb(0, 0, 128)), 0);
  EXPECT_EQ(CountColour(img, qRgb(255, 255, 255), QRect(0, 250, 240, 50)), 0);  // no halo
  SetDesiredLanguage(0);
}

// The label that follows the pointer over a track, or the block of the track
// point under it, goes clear of the label of a place mark the track draws at
// its point, inside the view, wherever the pointer is.
TEST_F(MapViewProject, AHoverLabelGoesClearOfATrackPointsLabel) {
  view.OnSize(QSize(400, 300));
  std::vector<GeoPt_S> pts;
  for (int x = 20; x <= 380; x += 20) pts.push_back(view.PixelToGeo({x, 150}));
  kdzLine_C* t = Track(u"Coastal path along the old harbour wall", pts, qRgb(30, 150, 30), 3);
  kdzWayPoint_C* wp = t->GetFirstWayPoint();
  while (wp && view.ObjPixel(wp).x() < 200) wp = wp->GetNext();
  ASSERT_NE(wp, nullptr);
  const QPoint p = view.ObjPixel(wp);
  const GeoPt_S at = view.PixelToGeo(p);
  kdzPOI_C* summit = POI(u"Lighthouse viewpoint", at.x, at.y);
  kdzLine_C::InsertVPAtPoint(t, wp, prj, u"Lighthouse viewpoint", route, summit);
  struct Case {
    const char* what;
    QPoint cursor;
    uint8_t hovered;
  } cases[] = {
      // Half way to the next point: farther than a point is grabbed from.
      {"on the track right of the point", p + QPoint(10, 0), OBJ_LINE},
      {"on the track left of the point", p + QPoint(-10, 1), OBJ_LINE},
      {"at the next track point", p + QPoint(20, 0), OBJ_WP},
      {"at the track point before", p + QPoint(-20, 0), OBJ_WP},
      {"near the right edge", QPoint(370, 151), OBJ_LINE},
  };
  for (const Case& c : cases) {
    view.OnMouseMove(c.cursor);
    ASSERT_NE(view.GetHoverObj(), nullptr) << c.what;
    ASSERT_EQ(view.GetHoverObj()->uType, c.hovered) << c.what;
    const QImage img = Render();
    const std::vector<QRect> labels = view.DrawnLabels();
    ASSERT_EQ(labels.size(), 2u) << c.what;  // the place mark's, then the hover label
    EXPECT_FALSE(labels[0].intersects(labels[1])) << c.what;
    for (const QRect& box : labels) EXPECT_TRUE(view.MapArea().contains(box)) << c.what;
    // As drawn: the place mark's navy text and the hover label's dark red
    // (the handle of a hovered point aside) lie apart.
    QRect navy, red;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) {
        if (img.pixel(x, y) == qRgb(0, 0, 128)) navy |= QRect(x, y, 1, 1);
        if (img.pixel(x, y) == qRgb(128, 0, 0) &&
            (c.hovered != OBJ_WP || (QPoint(x, y) - c.cursor).manhattanLength() > 8))
          red |= QRect(x, y, 1, 1);
      }
    EXPECT_FALSE(navy.isEmpty()) << c.what;
    EXPECT_FALSE(red.isEmpty()) << c.what;
    EXPECT_FALSE(navy.intersects(red)) << c.what;
  }
  view.OnMouseLeave();
}

TEST_F(MapViewProject, PictureMapShowsItsPictureAndItsPlaceMarks) {
  const fs::path dir = testenv::MakeTempDir("picmap");
  mapfixture::Picture(dir / "plan.png", 200, 100, qRgb(30, 160, 30));
  kdzMap_S* map = NewMapObj(u"plan", prj->lib, u"plan.png");
  ASSERT_NE(map, nullptr);
  view.ResetView();
  view.OnSize(QSize(400, 300));
  view.SetCurrentMap(map);
  ASSERT_TRUE(view.LoadMapImage(mapfixture::Q(dir / "plan.png")));
  view.ZoomToFit();
  kdzPOI_C* mark =
      static_cast<kdzPOI_C*>(NewPOI(u"Door", prj->lib, 100, 50, GeoPt_S(0, 0, 0), route, map, 0));
  ASSERT_EQ(GetObjMap(mark), map);
  view.calls.clear();
  view.objs.clear();
  const QImage img = Render();
  // Drawn and labelled once: found by its map, not by a place on the world
  // the picture does not have.
  EXPECT_EQ(std::count(view.objs.begin(), view.objs.end(), mark), 2);
  EXPECT_EQ(view.DrawnLabels().size(), 1u);
  EXPECT_EQ(img.pixel(200, 150), qRgb(30, 160, 30));  // the picture's middle
  // The place mark at its stored pixel: its label below the picture's middle.
  const QPoint at = view.ObjPixel(mark);
  EXPECT_NEAR(at.x(), 200, 2);
  EXPECT_NEAR(at.y(), 150, 2);
  EXPECT_GT(CountColour(img, qRgb(0, 0, 128), QRect(at.x() - 10, at.y() + 6, 60, 24)), 0);
}

TEST_F(MapViewProject, TrackPointBlockLinesFollowUnitLogAndZone) {
  kdzLine_C* line = prj->NewLine(nullptr, route, u"Morning");
  // 12:00 UTC on 2026-07-01 and 2026-01-15, as FILETIME.
  const uint64_t july = (uint64_t(1782907200) + 11644473600ULL) * 10000000ULL;
  const uint64_t january = (uint64_t(1768478400) + 11644473600ULL) * 10000000ULL;
  kdzWayPoint_C* plain =
      kdzLine_C::InsertWayPoint(prj, line, 0, 0, GeoPt_S(0, 0, 100), prj->globalMap, nullptr);
  kdzWayPoint_C* summer =
      kdzLine_C::InsertWayPointWithLog(prj, line, 0, 0, GeoPt_S(0, 0, 100), prj->globalMap, plain,
                                       uint32_t(july >> 32), uint32_t(july), 50.0);
  kdzWayPoint_C* winter =
      kdzLine_C::InsertWayPointWithLog(prj, line, 0, 0, GeoPt_S(0, 0, 100), prj->globalMap, summer,
                                       uint32_t(january >> 32), uint32_t(january), 50.0);
  ASSERT_TRUE(SetDispTimeZone(QStringLiteral("W. Europe Standard Time")));
  ResetDispZone();

  EXPECT_EQ(WayPointInfoLines(plain, 0), std::vector<QString>{QStringLiteral("Morning")});

  const auto metric = WayPointInfoLines(summer, 2);  // nautical miles: km/h and m
  ASSERT_EQ(metric.size(), 4u);                      // no start time yet: no elapsed line
  EXPECT_TRUE(metric[1].contains(QStringLiteral("2:00:00 PM"))) << metric[1].toStdString();
  EXPECT_EQ(metric[2], QStringLiteral("Speed: 50 km/h"));
  EXPECT_EQ(metric[3], QStringLiteral("Altitude: 100 m"));
  EXPECT_TRUE(WayPointInfoLines(winter, 0)[1].contains(QStringLiteral("1:00:00 PM")));

  const auto imperial = WayPointInfoLines(summer, 1);
  EXPECT_EQ(imperial[2], QStringLiteral("Speed: 31 mi/h"));
  EXPECT_EQ(imperial[3], QStringLiteral("Altitude: 328 ft"));

  const uint64_t start = july - 3900ULL * 10000000ULL;  // 1 h 5 min earlier
  line->SetTimes(uint32_t(start >> 32), uint32_t(start));
  const auto timed = WayPointInfoLines(summer, 0);
  ASSERT_EQ(timed.size(), 5u);
  EXPECT_EQ(timed[2], QStringLiteral("Elapsed Time: ") +
                          QString::fromStdU16String(FormatDuration(3900LL * 10000000LL)));
}

TEST_F(MapViewProject, TrackPointWithoutLogHasNoHandle) {
  kdzLine_C* line = prj->NewLine(nullptr, route, u"Bare");
  kdzWayPoint_C* wp =
      kdzLine_C::InsertWayPoint(prj, line, 0, 0, GeoPt_S(0, 0, 0), prj->globalMap, nullptr);
  kdzWayPointHdl_C h(wp);
  QImage img(400, 300, QImage::Format_RGB32);
  img.fill(kGround);
  QPainter p(&img);
  h.DrawLabel(view, p, QPoint(), view.LabelFont(3), 3, kLabelDarkRed);
  p.end();
  EXPECT_EQ(img.pixel(200, 150), kGround);           // no handle at the point
  EXPECT_EQ(CreateObjHdl(prj->globalMap), nullptr);  // maps get no handler
}

TEST_F(MapViewProject, PrintingGivesOnePageInTheTracksColour) {
  const QRgb colour = qRgb(200, 30, 160);
  Track(u"print", {{-0.8 * u, -0.3 * u, 0}, {0.8 * u, 0.3 * u, 0}}, colour, 12);
  const fs::path pdf = testenv::MakeTempDir("print") / "map.pdf";
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(mapfixture::Q(pdf));
  ASSERT_TRUE(PrintMapView(view, printer));
  if (!testenv::HaveProgram("pdfinfo") || !testenv::HaveProgram("pdftoppm"))
    GTEST_SKIP() << "poppler-utils not installed";
  std::string info;
  ASSERT_EQ(testenv::Run({"pdfinfo", pdf.string()}, &info), 0);
  const size_t pages = info.find("Pages:");
  ASSERT_NE(pages, std::string::npos) << info;
  EXPECT_EQ(std::stoi(info.substr(pages + 6)), 1) << info;
  const fs::path png = pdf.parent_path() / "page";
  ASSERT_EQ(
      testenv::Run({"pdftoppm", "-png", "-r", "40", "-singlefile", pdf.string(), png.string()}), 0);
  QImage page(mapfixture::Q(png.string() + ".png"));
  ASSERT_FALSE(page.isNull());
  int near = 0;
  for (int y = 0; y < page.height(); ++y)
    for (int x = 0; x < page.width(); ++x) {
      const QRgb c = page.pixel(x, y);
      near += std::abs(qRed(c) - 200) < 12 && std::abs(qGreen(c) - 30) < 12 &&
              std::abs(qBlue(c) - 160) < 12;
    }
  EXPECT_GT(near, 20);

  QPrinter previewPrinter(QPrinter::ScreenResolution);
  std::unique_ptr<QPrintPreviewDialog> dialog(MakeMapPrintPreview(view, previewPrinter, nullptr));
  auto* preview = dialog->findChild<QPrintPreviewWidget*>();
  ASSERT_NE(preview, nullptr);
  dialog->resize(700, 600);
  dialog->show();
  preview->updatePreview();
  QApplication::processEvents();
  EXPECT_EQ(preview->pageCount(), 1);
  const QImage shot = preview->grab().toImage();
  int seen = 0;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x) {
      const QRgb c = shot.pixel(x, y);
      seen += std::abs(qRed(c) - 200) < 16 && std::abs(qGreen(c) - 30) < 16 &&
              std::abs(qBlue(c) - 160) < 16;
    }
  EXPECT_GT(seen, 5);
}

// The picture of docs/mapeditor.png: two tracks over a raster layer, place
// marks with icons and labels, one pushed at a track point, a selected
// place mark and a selected track with its vertices.
TEST_F(MapViewProject, RendersTheDocsPicture) {
  const fs::path dir = testenv::MakeTempDir("docmap");
  QImage land(400, 240, QImage::Format_RGB32);
  land.fill(qRgb(226, 236, 214));
  {
    QPainter p(&land);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(150, 190, 230), 9));
    p.drawLine(0, 200, 400, 120);  // a river
    p.setPen(QPen(QColor(255, 255, 255), 5));
    p.drawLine(40, 0, 120, 240);  // roads
    p.drawLine(0, 60, 400, 80);
    p.setPen(QPen(QColor(190, 190, 190), 1));
    p.drawLine(40, 0, 120, 240);
  }
  land.save(mapfixture::Q(dir / "land.png"));
  testenv::WriteFile(
      dir / "land.gmi",
      mapfixture::Gmi("land.png", 400, 240, {{0, 0, 8.50, 47.26}, {400, 240, 8.60, 47.20}}));
  CRMapView layer(dir);
  ASSERT_EQ(layer.MapCount(), 1);
  view.layer = &layer;
  IconImageList_C icons(nullptr);
  icons.Load();
  SetMapIconImageList(&icons);

  auto styled = [&](kdzObj_S* obj, const char16_t* icon) {
    SetStyleIconName(icon, NewObjStyle(prj, obj));
  };
  std::vector<GeoPt_S> morning, evening;
  for (int i = 0; i <= 24; ++i) {
    const double t = i / 24.0;
    morning.emplace_back(8.515 + 0.07 * t, 47.25 - 0.03 * t + 0.006 * std::sin(t * 9), 0);
    evening.emplace_back(8.585 - 0.05 * t, 47.212 + 0.02 * t * t, 0);
  }
  kdzLine_C* t1 = Track(u"Morning ride", morning, qRgb(230, 40, 40));
  kdzLine_C* t2 = Track(u"Evening walk", evening, qRgb(30, 90, 220));
  kdzPOI_C* cafe = POI(u"Caf\u00e9 & Bakery", 8.552, 47.243);
  styled(cafe, u"pin");
  kdzPOI_C* view1 = POI(u"Lookout", 8.528, 47.222);
  styled(view1, u"pin");
  kdzWayPoint_C* mid = t1->GetFirstWayPoint();
  for (int i = 0; i < 12; ++i) mid = mid->GetNext();
  double at[3];
  GetObjPos(mid, at);
  kdzPOI_C* pushed = POI(u"Pushed point", at[0], at[1]);
  styled(pushed, u"pin");
  kdzLine_C::InsertVPAtPoint(t1, mid, prj, u"Pushed point", route, pushed);
  prj->CalcBounds();

  view.OnSize(QSize(800, 520));
  view.Zoom().SetView(800, 520, 8.55, 47.23, 13);
  view.Selection() = {cafe, t2};
  QImage img(800, 520, QImage::Format_RGB32);
  img.fill(Qt::black);
  {
    QPainter p(&img);
    view.Paint(p, QRect());
  }
  SetMapIconImageList(nullptr);
  EXPECT_GT(CountColour(img, qRgb(230, 40, 40)), 50);
  EXPECT_GT(CountColour(img, qRgb(30, 90, 220)), 50);
  const QString png = QString::fromStdString(testenv::ShotPath("mapeditor.png"));
  EXPECT_TRUE(img.save(png));
}

// A map calibrated by two points is drawn north up in the box between its
// corners, also when its pixels are not square on the ground: two points
// cannot tell a turned picture from a stretched one. (A Border line gives
// just those corners; the similarity of the two points would turn this one
// by ten degrees.) Each mark on an edge of the picture is drawn where the
// box puts it: north stays north, east stays east.
TEST_F(MapViewProject, AMapCalibratedByTwoPointsIsDrawnNorthUpBetweenItsCorners) {
  const int w = 400, h = 240;
  const double lon0 = 8.50, lat0 = 47.26, lon1 = 8.60, lat1 = 47.20;
  const struct {
    const char* what;
    const char* file;
    std::string text;
  } cases[] = {
      {"a border line alone", "land.gmi",
       mapfixture::Gmi("land.png", w, h, {}, "47.26;8.50;47.20;8.60")},
      {"two points at the corners", "land.gmi",
       mapfixture::Gmi("land.png", w, h, {{0, 0, lon0, lat0}, {w, h, lon1, lat1}})},
      {"an OziExplorer map with two points at the corners", "land.map", ""},
  };
  const struct {
    QPoint at;  // picture pixel of the mark's centre
    QRgb colour;
  } marks[] = {{{w / 2, 10}, qRgb(230, 0, 0)},
               {{w / 2, h - 10}, qRgb(0, 0, 230)},
               {{10, h / 2}, qRgb(0, 200, 0)},
               {{w - 10, h / 2}, qRgb(230, 0, 230)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path dir = testenv::MakeTempDir("northup");
    QImage land(w, h, QImage::Format_RGB32);
    land.fill(Qt::white);
    for (const auto& m : marks)
      for (int y = m.at.y() - 6; y < m.at.y() + 6; ++y)
        for (int x = m.at.x() - 6; x < m.at.x() + 6; ++x) land.setPixel(x, y, m.colour);
    ASSERT_TRUE(land.save(mapfixture::Q(dir / "land.png")));
    const std::string text =
        !c.text.empty()
            ? c.text
            : mapfixture::OziMap(
                  (dir / "land.png").string(),
                  {{0, 0, 47, 15.6, 'N', 8, 30.0, 'E'}, {w, h, 47, 12.0, 'N', 8, 36.0, 'E'}}, w, h);
    testenv::WriteFile(dir / c.file, text);
    CRMapView layer(dir);
    ASSERT_EQ(layer.MapCount(), 1);
    view.layer = &layer;
    view.OnSize(QSize(800, 520));
    view.Zoom().SetView(800, 520, 8.55, 47.23, 13);
    QImage img(800, 520, QImage::Format_RGB32);
    img.fill(Qt::black);
    {
      QPainter p(&img);
      view.Paint(p, QRect());
    }
    view.layer = nullptr;
    for (const auto& m : marks) {
      int32_t x = 0, y = 0;
      view.Zoom().GeoToPixel(lon0 + (lon1 - lon0) * (m.at.x() + 0.5) / w,
                             lat0 + (lat1 - lat0) * (m.at.y() + 0.5) / h, &x, &y);
      ASSERT_TRUE(img.rect().contains(x, y));
      EXPECT_EQ(img.pixel(x, y), m.colour)
          << "mark of picture pixel " << m.at.x() << "," << m.at.y() << " not at " << x << "," << y;
    }
  }
}

// The map folder is read off the window's thread: while a read is held the
// window paints (the map not yet there) and pans at a key; once the read is
// let go the window repaints by itself and shows the map.
TEST_F(MapViewProject, TheWindowAnswersWhileTheMapFolderIsRead) {
  const fs::path dir = testenv::MakeTempDir("heldread");
  const QRgb green = qRgb(20, 160, 40);
  mapfixture::Picture(dir / "land.png", 200, 100, green, green);
  testenv::WriteFile(
      dir / "land.gmi",
      mapfixture::Gmi("land.png", 200, 100, {{0, 0, 8.50, 47.26}, {200, 100, 8.52, 47.25}}));
  std::promise<void> letGo;
  std::shared_future<void> letGone = letGo.get_future().share();
  std::atomic<bool> held{false}, heldTooLong{false};
  std::unique_ptr<CRMapView> layer = CRMapView::ReadInBackground(dir, [&] {
    held = true;
    // Only a window that waits for the read itself keeps this from going on.
    if (letGone.wait_for(std::chrono::seconds(60)) != std::future_status::ready) heldTooLong = true;
  });
  CMapViewWnd wnd;
  wnd.View().SetMapLayers({layer.get()});
  wnd.resize(400, 300);
  wnd.show();
  CMainAreaMapWnd& v = wnd.View();
  v.SetCurrentMap(prj->globalMap);
  v.Zoom().SetView(400, 300, 8.51, 47.255, 14);
  v.CreateBlankMapImage();

  QImage shot = wnd.grab().toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_EQ(CountColour(shot, green), 0);
  EXPECT_FALSE(layer->IsRead());
  const double before = v.Zoom().centreLongitude;
  QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
  QApplication::sendEvent(&wnd, &right);
  EXPECT_GT(v.Zoom().centreLongitude, before);
  v.Zoom().SetView(400, 300, 8.51, 47.255, 14);
  QCoreApplication::processEvents();
  EXPECT_FALSE(layer->IsRead());

  // Count the window's paints from here on.
  struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Paint) ++paints;
      return false;
    }
  } counter;
  wnd.installEventFilter(&counter);
  letGo.set_value();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (counter.paints == 0 && std::chrono::steady_clock::now() < deadline)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  wnd.removeEventFilter(&counter);
  EXPECT_GT(counter.paints, 0);
  EXPECT_TRUE(held);
  EXPECT_FALSE(heldTooLong);
  ASSERT_TRUE(layer->IsRead());
  EXPECT_EQ(layer->MapCount(), 1);
  shot = wnd.grab().toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_GT(CountColour(shot, green), 1000);
  v.ResetView();
}

// Control points far off the picture, at the ends of the 32-bit range,
// with a few near it that bend it by a pixel or two: the map is read, cut
// into parts, converted and drawn without any distance overflowing (the
// sanitizer build runs this).
TEST(RasterMapRead, ControlPointsFarOffThePictureAreReadAndDrawn) {
  mapfixture::EnsureGuiApp();
  const fs::path dir = testenv::MakeTempDir("farpoints");
  mapfixture::Picture(dir / "far.png", 60, 40, qRgb(20, 160, 40));
  // 8e-8 degrees a column and 4e-8 a row from 0, 0 keep the ends of the
  // range on the earth.
  const double step = 8e-8, rowStep = 4e-8;
  std::vector<mapfixture::GmiPoint> points;
  for (auto [x, y] : {std::pair{INT32_MIN, INT32_MIN},
                      {INT32_MAX, INT32_MIN},
                      {INT32_MIN, INT32_MAX},
                      {INT32_MAX, INT32_MAX},
                      {20, 10},
                      {45, 30},
                      {10, 35}})
    points.push_back({x, y, step * (x + (std::abs(x) < 100 ? y / 20.0 : 0)), -rowStep * y});
  testenv::WriteFile(dir / "far.gmi", mapfixture::Gmi("far.png", 60, 40, points));
  CRMapView layer(dir);
  ASSERT_EQ(layer.MapCount(), 1)
      << (layer.Refusals().empty() ? QString() : MapRefusalText(layer.Refusals()[0])).toStdString();
  const RasterMap_S& map = *layer.SortedMaps()[0];
  EXPECT_TRUE(map.parts);
  double lon, lat;
  ASSERT_TRUE(map.calib->PixelToGeo(30, 20, &lon, &lat));
  EXPECT_NEAR(lon, step * 31, step * 2);
  EXPECT_NEAR(lat, -rowStep * 20, rowStep * 2);
  // Far off the picture, and at no position at all.
  EXPECT_TRUE(map.calib->PixelToGeo(-1e300, 1e300, &lon, &lat));
  EXPECT_TRUE(map.calib->PixelToGeo(std::nan(""), 5, &lon, &lat));
  for (int level : {19, 20}) {
    QImage canvas(300, 200, QImage::Format_RGB32);
    canvas.fill(Qt::black);
    QPainter p(&canvas);
    ASSERT_TRUE(map.calib->PixelToGeo(30, 20, &lon, &lat));
    layer.SetViewSize(canvas.size(), GeoPt_S(lon, lat, 0), level);
    layer.Draw(p);
  }
}

}  // namespace
