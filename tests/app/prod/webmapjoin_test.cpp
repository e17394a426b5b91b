// The web map view in the main frame: it takes the "Google Map" tab and
// knows when that tab is the one shown.
#include <gtest/gtest.h>

#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>
#include <QtWebEngineCore/QWebEnginePage>
#include <QtWebEngineCore/QWebEngineProfile>
#include <QtWebEngineCore/QWebEngineUrlRequestInterceptor>
#include <QtWidgets/QTabWidget>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>

#include "app/prod/app.h"
#include "app/prod/appfixture.h"
#include "app/prod/frame/mainframe.h"
#include "app/prod/qtapp.h"
#include "common/qtwait.h"
#include "common/testenv.h"
#include "map/googlemapview.h"
#include "map/mapzoom.h"
#include "map/webbrowser.h"
#include "settings/notify.h"
#include "store/model/kdzmodel.h"
#include "store/project/prjmgr.h"
#include "widgets/thinframe.h"

namespace {

using WebMapJoinTest = apptest::AppTest;

TEST_F(WebMapJoinTest, TheViewTakesTheGoogleMapTabAndFollowsItsSelection) {
  app = std::make_unique<CrevAzudavaApp>();
  ASSERT_TRUE(app->InitInstance({QStringLiteral("ombrix")}));
  auto* view = dynamic_cast<CGoogleMapView*>(app->MainFrame()->UpperPage(kUpperWebMap));
  ASSERT_NE(view, nullptr);
  QWidget* frame = CThinFrame::FrameOf(view);
  ASSERT_NE(frame, nullptr);
  QTabWidget* tabs = nullptr;
  for (QWidget* w = frame->parentWidget(); w && !tabs; w = w->parentWidget())
    tabs = qobject_cast<QTabWidget*>(w);
  ASSERT_NE(tabs, nullptr);
  const int index = tabs->indexOf(frame);
  ASSERT_GE(index, 0);
  EXPECT_EQ(tabs->tabText(index), QStringLiteral("Google Map"));

  tabs->setCurrentIndex(index);
  EXPECT_TRUE(view->IsActivePage());
  tabs->setCurrentIndex(index == 0 ? 1 : 0);
  EXPECT_FALSE(view->IsActivePage());

  // While hidden a project event only records the rebuild.
  view->RebuildPage(false, u"0:1:2:3:4:false");
  EXPECT_TRUE(view->IsRebuildPending());
}

// ---- the tab on a project, for the screenshot --------------------------------

// The screenshot must not depend on tiles: every request but local files and
// commands is turned away.
class LocalOnly : public QWebEngineUrlRequestInterceptor {
 public:
  using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
  void interceptRequest(QWebEngineUrlRequestInfo& info) override {
    const QString scheme = info.requestUrl().scheme();
    if (scheme != QLatin1String("file") && scheme != QLatin1String("cmd") &&
        scheme != QLatin1String("about"))
      info.block(true);
  }
};

using testenv::WaitFor;

QVariant Js(QWebEnginePage* page, const QString& script) {
  bool done = false;
  QVariant result;
  page->runJavaScript(script, [&](const QVariant& v) {
    result = v;
    done = true;
  });
  WaitFor([&] { return done; }, 5000);
  return result;
}

class WebMapTabShot : public apptest::RunningAppTest {};

TEST_F(WebMapTabShot, TheTabShowsTheOpenProjectsTracksAndPlaceMarks) {
  static LocalOnly* guard = new LocalOnly;
  GetBrowserProfile()->setUrlRequestInterceptor(guard);
  prjObjLib_S* prj = prjMgr_C::g_GetPrjMgr().GetPrjObjLib();
  ASSERT_NE(prj, nullptr);
  // Two walks and three place marks in a valley.
  const struct {
    const char16_t* name;
    double lon, lat;
  } walks[] = {{u"Ridge walk", 8.20, 46.50}, {u"Valley walk", 8.30, 46.60}};
  for (const auto& w : walks) {
    kdzLine_C* line = prj->NewLine(nullptr, GetRouteRootType(), w.name);
    ASSERT_NE(line, nullptr);
    for (int i = 0; i < 30; ++i)
      kdzLine_C::InsertWayPoint(prj, line, i, i,
                                GeoPt_S(w.lon + 0.004 * i, w.lat + 0.02 * std::sin(i * 0.3), 500),
                                prj->globalMap, nullptr);
    line->CalcLevels();
  }
  const struct {
    const char16_t* name;
    double lon, lat;
  } marks[] = {{u"Hut", 8.25, 46.52}, {u"Lake", 8.35, 46.62}, {u"Bridge", 8.28, 46.56}};
  for (const auto& m : marks)
    ASSERT_NE(NewPOI(m.name, prj->lib, 0, 0, GeoPt_S(m.lon, m.lat, 0), GetPlaceMarkRootType(),
                     prj->globalMap, 0),
              nullptr);
  ASSERT_TRUE(prj->BuildGeometry());

  Frame()->resize(1200, 760);
  auto* view = dynamic_cast<CGoogleMapView*>(Frame()->UpperPage(kUpperWebMap));
  ASSERT_NE(view, nullptr);
  QWidget* page = CThinFrame::FrameOf(view);
  QTabWidget* tabs = nullptr;
  for (QWidget* w = page->parentWidget(); w && !tabs; w = w->parentWidget())
    tabs = qobject_cast<QTabWidget*>(w);
  ASSERT_NE(tabs, nullptr);
  GetSharedMapZoom().SetView(1000, 560, 8.30, 46.56, 11);
  // Every page learns of the project as after an open. The hidden web map's
  // page asks for a new page with its state, which is written when its tab
  // is shown.
  tabs->setCurrentIndex(tabs->indexOf(page) == 0 ? 1 : 0);
  QApplication::processEvents();
  NotifyBroadcast(0, NTF_PRJ_LOADED, nullptr);
  ASSERT_TRUE(WaitFor([&] { return view->IsRebuildPending(); }, 30000));
  tabs->setCurrentWidget(page);
  QApplication::processEvents();
  ASSERT_TRUE(view->IsMapPageShown());
  EXPECT_FALSE(view->IsRebuildPending());
  QWebEnginePage* web = view->Browser()->page();
  ASSERT_TRUE(WaitFor(
      [&] {
        return Js(web, "!!(window.qm && qm.map && qm.loaded) && Object.keys(qm.markers).length")
                   .toInt() == 3;
      },
      30000));
  EXPECT_EQ(Js(web, "Object.keys(qm.lines).length").toInt(), 2);
  WaitFor([] { return false; }, 800);  // settled: markers and lines drawn
  const QImage shot = Frame()->grab().toImage();
  ASSERT_FALSE(shot.isNull());
  // Looked at and copied to docs/ by hand when the tab changes.
  EXPECT_TRUE(shot.save(QString::fromStdString(testenv::ShotPath("webmaptab.png"))));
  GetBrowserProfile()->setUrlRequestInterceptor(nullptr);
}

}  // namespace
