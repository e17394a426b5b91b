// The web map view in the main frame: it takes the "Google Map" tab and
// knows when that tab is the one shown. Photos whose names hold quotes,
// markup, line ends and URL characters load in the page's slide show, in
// the photo window of a place mark's pop-up and in the photo the track
// replay shows, each from its very file, and no name runs as script.
#include <gtest/gtest.h>

#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtWebEngineCore/QWebEnginePage>
#include <QtWebEngineCore/QWebEngineProfile>
#include <QtWidgets/QApplication>
#include <QtWidgets/QTabWidget>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/prod/app.h"
#include "app/prod/appfixture.h"
#include "app/prod/dialogs/optionsdlg.h"
#include "app/prod/frame/mainframe.h"
#include "app/prod/qtapp.h"
#include "app/prod/timedphotos.h"
#include "common/localonly.h"
#include "common/pagejs.h"
#include "common/qtwait.h"
#include "common/testenv.h"
#include "map/core/mapzoom.h"
#include "map/googlemapview.h"
#include "map/webbrowser.h"
#include "photo/core/photo.h"
#include "photo/core/photocmdobj.h"
#include "photo/core/photomgr.h"
#include "settings/langstring.h"
#include "settings/notify.h"
#include "settings/options.h"
#include "store/command/trackcmdobj.h"
#include "store/model/kdzmodel.h"
#include "store/project/prjmgr.h"
#include "utDM/fileurl.h"
#include "widgets/thinframe.h"

namespace {

// The tab container that holds a page.
QTabWidget* TabsOf(QWidget* page) {
  for (QWidget* w = page->parentWidget(); w; w = w->parentWidget())
    if (auto* tabs = qobject_cast<QTabWidget*>(w)) return tabs;
  return nullptr;
}

using WebMapJoinTest = apptest::AppTest;

TEST_F(WebMapJoinTest, TheViewTakesTheGoogleMapTabAndFollowsItsSelection) {
  ASSERT_TRUE(Start());
  auto* view = dynamic_cast<CGoogleMapView*>(app->MainFrame()->UpperPage(kUpperWebMap));
  ASSERT_NE(view, nullptr);
  QWidget* frame = CThinFrame::FrameOf(view);
  ASSERT_NE(frame, nullptr);
  QTabWidget* tabs = TabsOf(frame);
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

using testenv::WaitFor;

using testenv::Js;

class WebMapTabShot : public apptest::RunningAppTest {};

TEST_F(WebMapTabShot, TheTabShowsTheOpenProjectsTracksAndPlaceMarks) {
  // The screenshot must not depend on tiles.
  GetBrowserProfile()->setUrlRequestInterceptor(testenv::LocalOnlyGuard(false));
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
  QTabWidget* tabs = TabsOf(page);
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

// ---- the tile note ------------------------------------------------------------

// With tiles that cannot come (the tests' tile address has nothing behind
// it), the note over the map stays on every page the frame writes anew: after
// a change of language (in the new language), whether the tab was shown or
// not, and after Merge Tracks.
class WebMapTileNote : public apptest::RunningAppTest {
 protected:
  void TearDown() override {
    SetDesiredLanguage(0);
    SetDisplayLanguage(0);
    RunningAppTest::TearDown();
  }
  QString Note() {
    return Js(view->Browser()->page(),
              "window.qm && qm.map && qm.tileNote && qm.tileNote.style.display !== 'none' && "
              "qm.tileNote.isConnected ? qm.tileNote.textContent : ''")
        .toString();
  }
  // Waits for a page other than the one marked old, with its map up.
  bool NewPage() {
    return WaitFor(
        [&] {
          return Js(view->Browser()->page(),
                    "!window.qmOldPage && !!(window.qm && qm.map && qm.loaded)")
              .toBool();
        },
        30000);
  }
  void MarkOld() { Js(view->Browser()->page(), "window.qmOldPage = true; 1"); }
  CGoogleMapView* view = nullptr;
};

TEST_F(WebMapTileNote, TheNoteStaysOnEveryPageWrittenAnew) {
  prjObjLib_S* prj = prjMgr_C::g_GetPrjMgr().GetPrjObjLib();
  ASSERT_NE(prj, nullptr);
  kdzLine_C* lines[2] = {};
  for (int t = 0; t < 2; ++t) {
    lines[t] = prj->NewLine(nullptr, GetRouteRootType(), t ? u"Afternoon" : u"Morning");
    ASSERT_NE(lines[t], nullptr);
    for (int i = 0; i < 10; ++i)
      kdzLine_C::InsertWayPoint(prj, lines[t], i, i,
                                GeoPt_S(8.20 + 0.004 * (i + 10 * t), 46.50, 500), prj->globalMap,
                                nullptr);
    lines[t]->CalcLevels();
  }
  ASSERT_TRUE(prj->BuildGeometry());
  view = dynamic_cast<CGoogleMapView*>(Frame()->UpperPage(kUpperWebMap));
  ASSERT_NE(view, nullptr);
  QWidget* page = CThinFrame::FrameOf(view);
  QTabWidget* tabs = TabsOf(page);
  ASSERT_NE(tabs, nullptr);
  tabs->setCurrentWidget(page);
  GetSharedMapZoom().SetView(800, 500, 8.25, 46.50, 12);
  MarkOld();
  NotifyBroadcast(0, NTF_PRJ_LOADED, nullptr);
  ASSERT_TRUE(NewPage());
  const auto note = [] { return Lang(43300); };
  ASSERT_TRUE(WaitFor([&] { return Note() == note(); }, 30000)) << Note().toStdString();
  const QString english = note();

  // The language changes as the Options dialog changes it, with the tab shown.
  ASSERT_TRUE(SetDisplayLanguage(0x407));
  SetDesiredLanguage(0x407);
  ASSERT_NE(note(), english);
  MarkOld();
  OptionsProgramHooks().reloadLanguage();
  OptionsProgramHooks().rebuildWebMap();
  ASSERT_TRUE(NewPage());
  EXPECT_TRUE(WaitFor([&] { return Note() == note(); }, 30000)) << Note().toStdString();

  // And with another tab shown: the page comes when the tab does.
  tabs->setCurrentIndex(tabs->indexOf(page) == 0 ? 1 : 0);
  QApplication::processEvents();
  ASSERT_TRUE(SetDisplayLanguage(0x411));
  SetDesiredLanguage(0x411);
  MarkOld();
  OptionsProgramHooks().reloadLanguage();
  OptionsProgramHooks().rebuildWebMap();
  tabs->setCurrentWidget(page);
  QApplication::processEvents();
  ASSERT_TRUE(NewPage());
  EXPECT_TRUE(WaitFor([&] { return Note() == note(); }, 30000)) << Note().toStdString();

  // Merge Tracks.
  MarkOld();
  ptrList_T<kdzLine_C> both;
  both.AddTail(lines[0]);
  both.AddTail(lines[1]);
  ASSERT_TRUE(trackCmdObj_C::g_GetTrackCmdObj().MergeTracks(both));
  both.RemoveAll();
  ASSERT_TRUE(NewPage());
  EXPECT_TRUE(WaitFor([&] { return Note() == note(); }, 30000)) << Note().toStdString();
}

// ---- photos with hostile names ------------------------------------------------

namespace fs = std::filesystem;

// The photo window's picture once it has loaded or failed: its address and
// its natural width (0 for a picture that did not load).
const char kShownPicture[] =
    "(function () { var i = document.getElementById('lbImage');"
    "  if (!i || !Lytebox.isOpen() || !i.getAttribute('src') || !i.complete) return null;"
    "  return [i.getAttribute('src'), i.naturalWidth]; })()";

class WebMapPhotoNames : public apptest::RunningAppTest {
 protected:
  void TearDown() override {
    if (web) Js(web, "if (window.qm) { qm.loaded = false; qm.queue = []; } 1");
    GetBrowserProfile()->setUrlRequestInterceptor(nullptr);
    apptest::RunningAppTest::TearDown();
  }

  // The natural width of each file the photo window showed, by its path
  // (0: the picture did not load).
  using Shown = std::map<std::u16string, int>;

  // Waits for the photo window's picture to load or fail and notes it.
  bool TakePicture(Shown& shown) {
    QVariantList picture;
    const bool done = WaitFor(
        [&] {
          picture = Js(web, kShownPicture).toList();
          return picture.size() == 2;
        },
        10000);
    if (!done) return false;
    shown[QUrl(picture[0].toString()).toLocalFile().toStdU16String()] = picture[1].toInt();
    return true;
  }

  void ExpectEveryPhotoLoaded(const Shown& shown, const char* where) {
    for (const std::string& name : names) {
      SCOPED_TRACE(std::string(where) + ": " + name);
      const auto it = shown.find((dir / name).u16string());
      if (it == shown.end())
        ADD_FAILURE() << "never shown under its own name";
      else
        EXPECT_GT(it->second, 0) << "shown, but the picture did not load";
    }
  }

  // One timed picture under every hostile name.
  const std::vector<std::string> names = {
      "it's.jpg",
      "say \"cheese\".jpg",
      "back\\slash.jpg",
      "<img src=x onerror=window.qmRan=1>.jpg",
      "fish & chips.jpg",
      "new\nline.jpg",
      "line\xe2\x80\xa8separator.jpg",
      "paragraph\xe2\x80\xa9separator.jpg",
      "a blank.jpg",
      "100%25 sure.jpg",
      "#1.jpg",
      "why?.jpg",
      "\xd1\x84\xd0\xbe\xd1\x82\xd0\xbe.jpg",
      "');window.qmRan=2;('.jpg",
      "\\\";window.qmRan=3;x=\\\".jpg",
  };
  const fs::path dir = testenv::MakeTempDir("hostile");
  QWebEnginePage* web = nullptr;
};

TEST_F(WebMapPhotoNames, EveryNameLoadsInTheSlideShowThePopUpWindowAndTheReplay) {
  if (!testenv::HaveProgram("exiftool")) GTEST_SKIP() << "exiftool is needed";
  GetBrowserProfile()->setUrlRequestInterceptor(testenv::LocalOnlyGuard(false));
  prjObjLib_S* prj = prjMgr_C::g_GetPrjMgr().GetPrjObjLib();
  ASSERT_NE(prj, nullptr);
  apptest::AddWalk(prj);
  const QString seed = apptest::TimedJpeg(testenv::MakeTempDir("seed"), "seed.jpg");
  for (const std::string& name : names)
    ASSERT_TRUE(fs::copy_file(seed.toStdString(), dir / name)) << name;
  const int count = int(names.size());

  // Added as Add Photos adds a folder: each photo on a place mark of the walk.
  CPhotoManager& photos = CPhotoManager::g_GetPhotoMgr();
  ASSERT_TRUE(photoCmdObj_C::g_GetPhotoCmdObj().AddMediaFromFolder(apptest::Q(dir)));
  ASSERT_EQ(photos.GetPhotoCount(), count);
  for (const std::string& name : names) {
    CPhoto* photo = photos.FindPhoto(apptest::Q(dir / name));
    ASSERT_NE(photo, nullptr) << name;
    ASSERT_NE(photo->m_pPlaceMark, nullptr) << name;
  }

  // The web map tab shows the project's page.
  Frame()->resize(1000, 700);
  auto* view = dynamic_cast<CGoogleMapView*>(Frame()->UpperPage(kUpperWebMap));
  ASSERT_NE(view, nullptr);
  QWidget* tab = CThinFrame::FrameOf(view);
  QTabWidget* tabs = TabsOf(tab);
  ASSERT_NE(tabs, nullptr);
  GetSharedMapZoom().SetView(800, 500, 8.005, 47.0, 13);
  tabs->setCurrentWidget(tab);
  view->RebuildPage(true);
  web = view->Browser()->page();
  ASSERT_TRUE(WaitFor(
      [&] {
        return Js(web, "!!(window.qm && qm.map && qm.loaded) && Object.keys(qm.markers).length")
                   .toInt() > 0;
      },
      30000));

  // The slide show, as its button starts it and its Next button steps it.
  Js(web, "document.querySelector('.qmSlideShow').click(); 1");
  Shown shown;
  for (int i = 0; i < count; ++i) {
    ASSERT_TRUE(TakePicture(shown)) << "slide " << i;
    Js(web, "document.getElementById('lbNext').click(); 1");
    WaitFor([&] { return Js(web, "Lytebox.position()").toInt() == (i + 1) % count; });
  }
  Js(web, "document.getElementById('lbClose').click(); 1");
  ExpectEveryPhotoLoaded(shown, "slide show");

  // The photo window of each place mark's pop-up, opened from its picture.
  shown.clear();
  for (const QVariant& id : Js(web, "Object.keys(qm.markers)").toList()) {
    Js(web, QStringLiteral("qm.markers[%1].marker.openPopup(); 1").arg(id.toString()));
    const int thumbs =
        Js(web, "document.querySelectorAll('.leaflet-popup .qmThumb').length").toInt();
    for (int t = 0; t < thumbs; ++t) {
      Js(web, QStringLiteral("document.querySelectorAll('.leaflet-popup .qmThumb')[%1].click(); 1")
                  .arg(t));
      ASSERT_TRUE(TakePicture(shown)) << "place mark " << id.toString().toStdString();
      Js(web, "Lytebox.close(); 1");
    }
  }
  ExpectEveryPhotoLoaded(shown, "pop-up");

  // The photo the track replay's slide show holds at, as the track list
  // announces it.
  shown.clear();
  for (const std::string& name : names) {
    NtfPhotoShow_S show{1, photos.FindPhoto(apptest::Q(dir / name))};
    NotifyBroadcast(0, NTF_PHOTO_SHOW, &show);
    EXPECT_TRUE(TakePicture(shown)) << "replay: " << name;
    NtfPhotoShow_S hide{0, nullptr};
    NotifyBroadcast(0, NTF_PHOTO_SHOW, &hide);
    WaitFor([&] { return !Js(web, "Lytebox.isOpen()").toBool(); });
  }
  ExpectEveryPhotoLoaded(shown, "replay");

  // The page makes a photo's address as the program does.
  const QVariantList made =
      Js(web,
         "var out = []; for (var id in qm.markers) (qm.markers[id].rec.photos || [])"
         ".forEach(function (p) { out.push([p.link, qmFileUrl(p.link)]); }); out")
          .toList();
  EXPECT_EQ(made.size(), count);
  for (const QVariant& pair : made) {
    const QVariantList p = pair.toList();
    ASSERT_EQ(p.size(), 2);
    EXPECT_EQ(p[1].toString().toStdU16String(), FileUrl(p[0].toString().toStdU16String()))
        << p[0].toString().toStdString();
  }

  // No name ran as script, and every place mark reached the page.
  EXPECT_EQ(Js(web, "typeof window.qmRan").toString(), QStringLiteral("undefined"));
  EXPECT_EQ(Js(web, "Object.keys(qm.markers).length").toInt(),
            Js(web, "gvoaMarkers.length").toInt());
}

}  // namespace
