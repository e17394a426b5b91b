// Every path that closes the open project and opens it again - the first
// save into a package, Save Project As, a save that replaces another
// project, a save that keeps both, and opening the package over the project
// itself - and Export Project, which closes nothing: afterwards every view
// shows the project again as it did before, with its rows and selection,
// also a page that was behind another meanwhile. Deleting the open project
// closes it with nothing after it: every view lets go of it.
#include <gtest/gtest.h>

#include <QtCore/QUrl>
#include <QtGui/QAction>
#include <QtGui/QStandardItemModel>
#include <QtTest/QTest>
#include <QtWebEngineCore/QWebEnginePage>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTabWidget>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "app/prod/appfixture.h"
#include "app/prod/dialogs/prjmgrdlg.h"
#include "app/prod/document/mydoc.h"
#include "app/prod/frame/mainframe.h"
#include "app/prod/framecommand.h"
#include "app/prod/joins/mapjoin.h"
#include "app/prod/joins/mediapagesjoin.h"
#include "app/prod/joins/photopagesjoin.h"
#include "app/prod/pages/tracklistdlg.h"
#include "common/pagejs.h"
#include "common/qtwait.h"
#include "map/googlemapview.h"
#include "map/mainmapview.h"
#include "map/mapviewwnd.h"
#include "map/objpopupinfownd.h"
#include "map/speedaltchart.h"
#include "map/speedaltpage.h"
#include "map/webbrowser.h"
#include "photo/core/photofixture.h"
#include "photo/mediagrid.h"
#include "photo/medialistdlg.h"
#include "photo/photogrid.h"
#include "photo/photolistdlg.h"
#include "settings/notify.h"
#include "settings/viewoptions.h"
#include "store/model/kdzmodel.h"
#include "store/project/prjfolder.h"
#include "store/project/prjmgr.h"
#include "widgets/thinframe.h"

namespace fs = std::filesystem;

namespace {

using apptest::Mgr;
using apptest::Q;
using testenv::WaitFor;

class ReopenViewsTest : public apptest::RunningAppTest {
 protected:
  void SetUp() override {
    RunningAppTest::SetUp();
    if (HasFatalFailure()) return;
    AppViewOptions_S::g_GetViewOptions().m_bShowPOIInfoTip = 1;
    Frame()->resize(1200, 800);
    out = user.root / "packages";
    fs::create_directories(out);
  }
  void TearDown() override {
    AppViewOptions_S::g_GetViewOptions() = AppViewOptions_S();
    RunningAppTest::TearDown();
  }

  CMapViewWnd* MapWnd() { return GetMainMapWnd(); }
  CMainAreaMapWnd& MapView() { return MapWnd()->View(); }
  CTrackListDlg* TrackList() {
    return dynamic_cast<CTrackListDlg*>(Frame()->LowerPage(kPageTrackList));
  }
  CSpeedAltitudeViewDlg* Charts() {
    return dynamic_cast<CSpeedAltitudeViewDlg*>(Frame()->LowerPage(kPageSpeedAltitude));
  }
  CGoogleMapView* WebMap() {
    return dynamic_cast<CGoogleMapView*>(Frame()->UpperPage(kUpperWebMap));
  }
  void ShowUpper(QWidget* page) {
    Frame()->m_wndUpperTabs->setCurrentWidget(CThinFrame::FrameOf(page) ? CThinFrame::FrameOf(page)
                                                                        : page);
    QApplication::processEvents();
  }
  void Run(int command) { apptest::RunCommand(Frame(), command); }

  // The day as the user has it before saving: two tracks read from the
  // logger, a place mark, a photo and a video.
  void MakeTheDay() {
    ASSERT_NE(apptest::AddLoggedTrack(u"Morning", 8.5, 0), nullptr);
    ASSERT_NE(apptest::AddLoggedTrack(u"Evening", 8.7, 5), nullptr);
    int fromLogger = 0;
    NotifyBroadcast(0, NTF_LOG_READ, &fromLogger);
    prjObjLib_S* prj = Mgr().GetPrjObjLib();
    ASSERT_NE(NewPOI(u"Chapel", prj->lib, 0, 0, GeoPt_S(8.6, 47.0, 400), GetPlaceMarkRootType(),
                     prj->globalMap, 0),
              nullptr);
    prj->CalcBounds();
    const fs::path media = testenv::MakeTempDir("media");
    photofix::MakeJpeg(media, "Harbour.jpg", 64, 48, {"-DateTimeOriginal=2008:05:01 12:00:00"});
    testenv::WriteFile(media / "Interview.avi", std::string(4096, 'x'));
    answers.files.push_back({Q(media / "Harbour.jpg"), Q(media / "Interview.avi")});
    ASSERT_NO_FATAL_FAILURE(Run(ID_ADD_MEDIA_FILES));
    app->Document()->ReloadPrjViews(false, false);
    QApplication::processEvents();
  }

  // The day in a project of its own: the start's project for the first
  // case, a new one for each case after it.
  void MakeTheDayInAProjectOfItsOwn(bool first) {
    if (!first) {
      app->Document()->SetModifiedFlag(false);
      ASSERT_TRUE(app->Document()->NewPrj(QStringLiteral("Untitled"), QString()));
    }
    MakeTheDay();
  }

  kdzPOI_C* PlaceMark() {
    kdzLib_C* lib = Mgr().GetObjLib();
    for (kdzObj_S* o = kdzLib_C::FirstObj(lib, OBJ_POI); o; o = kdzLib_C::NextObj(o, lib)) {
      auto* poi = static_cast<kdzPOI_C*>(o);
      if (!o->IsDeleted() && poi->fName && std::u16string(poi->fName) == u"Chapel") return poi;
    }
    return nullptr;
  }

  // Every view shows the open project as a user sees it after a load.
  void ExpectViewsWhole(const std::string& where) {
    SCOPED_TRACE(where);
    ASSERT_TRUE(Mgr().IsPrjOpen());
    ptrList_T<kdzLine_C> lines;
    Mgr().GetPrjObjLib()->GetLines(lines);
    ASSERT_EQ(lines.GetCount(), 2);
    kdzLine_C* first = lines.GetHeadData();

    // Track list: the rows, the first track selected and shown, Play.
    CTrackListDlg* list = TrackList();
    ASSERT_NE(list, nullptr);
    Frame()->SelectLowerPage(kPageTrackList);
    QApplication::processEvents();
    ASSERT_EQ(list->Grid()->Model()->rowCount(), 2);
    EXPECT_EQ(list->Grid()->Model()->item(0, 0)->text(), QStringLiteral("Morning"));
    EXPECT_EQ(list->Grid()->Model()->item(1, 0)->text(), QStringLiteral("Evening"));
    EXPECT_EQ(list->Grid()->currentIndex().row(), 0);
    EXPECT_EQ(list->Grid()->TrackOfRow(0), first);
    EXPECT_EQ(list->Slider().GetTrack(), first);
    EXPECT_TRUE(list->PlayButton()->isEnabled());
    EXPECT_EQ(list->PropGrid()->Value(0), QStringLiteral("Morning"));
    EXPECT_FALSE(list->PropGrid()->Value(4).isEmpty());

    // Charts: both plot the reopened project's track.
    CSpeedAltitudeViewDlg* charts = Charts();
    ASSERT_NE(charts, nullptr);
    Frame()->SelectLowerPage(kPageSpeedAltitude);
    charts->resize(500, 400);
    charts->grab();
    EXPECT_EQ(charts->SpeedView()->Plot().m_track, first);
    EXPECT_EQ(charts->AltView()->Plot().m_track, first);

    // Photo and media lists.
    Frame()->SelectLowerPage(kPagePhotoList);
    QApplication::processEvents();
    ASSERT_NE(GetPhotoListPage(), nullptr);
    EXPECT_EQ(GetPhotoListPage()->Grid()->model()->rowCount(), 1);
    Frame()->SelectLowerPage(kPageMediaList);
    QApplication::processEvents();
    ASSERT_NE(GetMediaListPage(), nullptr);
    EXPECT_EQ(GetMediaListPage()->Grid()->model()->rowCount(), 1);
    Frame()->SelectLowerPage(kPageTrackList);

    // Track Editor: the project's map, and a click on the place mark
    // selects it and opens its pop-up.
    ShowUpper(MapWnd());
    ASSERT_EQ(MapView().CurrentMap(), Mgr().GetPrjObjLib()->globalMap);
    kdzPOI_C* mark = PlaceMark();
    ASSERT_NE(mark, nullptr);
    MapView().ObjPopup().m_workArea = [](QPoint) { return QRect(-5000, -5000, 10000, 10000); };
    const QPoint at = MapView().ObjPixel(mark);
    QTest::mouseMove(MapWnd(), at);
    QTest::mouseClick(MapWnd(), Qt::LeftButton, {}, at);
    QApplication::processEvents();
    EXPECT_EQ(MapView().GetFirstSelected(), mark);
    EXPECT_TRUE(MapView().IsObjInfoShown());
    EXPECT_EQ(MapView().ObjPopup().m_pObj, mark);

    // Web map: its page is written from the project now open and draws both
    // tracks and the place mark.
    CGoogleMapView* web = WebMap();
    ASSERT_NE(web, nullptr);
    ShowUpper(web);
    const QString folder = QString::fromStdString(Mgr().GetActivePrjFolder().string());
    QWebEnginePage* page = web->Browser()->page();
    // The page may be written more than once (a reload asks for a new page
    // with its state): wait for one that stays.
    QString drawn;
    EXPECT_TRUE(WaitFor(
        [&] {
          if (!page->url().toLocalFile().startsWith(folder)) return false;
          drawn = testenv::Js(page,
                              "window.qm && qm.map && qm.loaded ? Object.keys(qm.lines).length + "
                              "' ' + Object.keys(qm.markers).length : ''",
                              2000)
                      .toString();
          return drawn == QStringLiteral("2 1");
        },
        30000))
        << page->url().toString().toStdString() << " not in " << folder.toStdString()
        << " or lines and markers drawn: " << drawn.toStdString();
    ShowUpper(MapWnd());
  }

  // No view shows the project that closed (whose working folder was
  // folder): no rows, no track, no map, and the web map no longer shows its
  // page.
  void ExpectViewsEmpty(const QString& folder) {
    CTrackListDlg* list = TrackList();
    Frame()->SelectLowerPage(kPageTrackList);
    QApplication::processEvents();
    EXPECT_EQ(list->Grid()->Model()->rowCount(), 0);
    EXPECT_EQ(list->Slider().GetTrack(), nullptr);
    EXPECT_FALSE(list->PlayButton()->isEnabled());
    EXPECT_TRUE(list->PropGrid()->Value(0).isEmpty());
    Frame()->SelectLowerPage(kPageSpeedAltitude);
    Charts()->grab();
    EXPECT_EQ(Charts()->SpeedView()->Plot().m_track, nullptr);
    EXPECT_EQ(Charts()->AltView()->Plot().m_track, nullptr);
    Frame()->SelectLowerPage(kPagePhotoList);
    QApplication::processEvents();
    EXPECT_EQ(GetPhotoListPage()->Grid()->model()->rowCount(), 0);
    Frame()->SelectLowerPage(kPageMediaList);
    QApplication::processEvents();
    EXPECT_EQ(GetMediaListPage()->Grid()->model()->rowCount(), 0);
    Frame()->SelectLowerPage(kPageTrackList);
    ShowUpper(MapWnd());
    EXPECT_EQ(MapView().CurrentMap(), nullptr);

    CGoogleMapView* web = WebMap();
    ShowUpper(web);
    QWebEnginePage* page = web->Browser()->page();
    EXPECT_TRUE(WaitFor(
        [&] {
          return !web->IsMapPageShown() && !web->IsMapPageLoading() &&
                 !page->url().toLocalFile().startsWith(folder);
        },
        30000))
        << page->url().toString().toStdString();
    ShowUpper(MapWnd());
  }

  fs::path out;
};

// A table of the paths: set-up (saves the project first where the path
// needs a saved one), the path itself through the frame's commands, and the
// project open afterwards.
TEST_F(ReopenViewsTest, EveryViewIsWholeAfterEachPathThatReopensTheProject) {
  struct Case {
    const char* what;
    std::function<void()> path;
    const char16_t* openAfter;
  };
  // The first save, into a package of that name.
  auto saveAs = [&](const std::string& name) {
    answers.ChooseFile(out / (name + ".qmm"));
    Run(ID_FILE_SAVE);
    ASSERT_EQ(Mgr().GetActivePrjName(), QString::fromStdString(name).toStdU16String());
  };
  const Case cases[] = {
      {"first save into a package", [&] { saveAs("Trip"); }, u"Trip"},
      {"save as",
       [&] {
         saveAs("Walk");
         answers.ChooseFile(out / "Hike.qmm");
         Run(ID_FILE_SAVE_AS);
       },
       u"Hike"},
      {"export a copy",
       [&] {
         answers.ChooseFile(out / "Copy.qmm");
         Run(ID_EXPORT_PROJECT);
         EXPECT_TRUE(fs::is_regular_file(out / "Copy.qmm"));
       },
       u"Untitled"},
      {"save over another project: replace",
       [&] {
         Mgr().CopyActivePrjTo(Mgr().GetWorkspaceFolder() / "Lake");
         answers.Answer(kIdOK);
         answers.ChooseFile(out / "Lake.qmm");
         Run(ID_FILE_SAVE_AS);
       },
       u"Lake"},
      {"saved elsewhere meanwhile: keep both",
       [&] {
         saveAs("Ride");
         // Another instance saved the project since.
         const fs::path qmx = Mgr().GetWorkspaceFolder() / "Ride" / "qmuser.qmx";
         fs::last_write_time(qmx, fs::last_write_time(qmx) + std::chrono::hours(1));
         app->Document()->SetModifiedFlag(true);
         answers.Answer(kIdNo);
         answers.ChooseFile(out / "Ride again.qmm");
         Run(ID_FILE_SAVE);
       },
       u"Ride again"},
      {"open the project's own package",
       [&] {
         saveAs("Swim");
         answers.ChooseFile(out / "Swim.qmm");
         Run(ID_FILE_OPEN);
       },
       u"Swim"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(MakeTheDayInAProjectOfItsOwn(&c == cases));
    ASSERT_NO_FATAL_FAILURE(ExpectViewsWhole(std::string(c.what) + ", before"));
    c.path();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(Mgr().GetActivePrjName(), c.openAfter);
    // A saved project is unmodified; the exported copy saved nothing.
    const bool saved = std::u16string(c.openAfter) != u"Untitled";
    EXPECT_EQ(app->Document()->GetTitle(),
              QString::fromStdU16String(c.openAfter) + (saved ? "" : "*"));
    EXPECT_TRUE(answers.answers.empty());
    EXPECT_TRUE(answers.files.empty());
    ASSERT_NO_FATAL_FAILURE(ExpectViewsWhole(std::string(c.what) + ", after"));
  }
}

// A save that closes the project and opens it again while another lower
// page is in front (the charts after a look at the day's speed, the photo
// list after adding a folder): the track list, shown again, has its first
// track selected and shown, and Play, as the charts have it.
TEST_F(ReopenViewsTest, TheTrackListKeepsItsRowWhileAnotherPageIsInFront) {
  const struct {
    const char* what;
    int front;
    const char* package;
    int command;
  } cases[] = {
      {"first save, charts in front", kPageSpeedAltitude, "Ride", ID_FILE_SAVE},
      {"save as, photo list in front", kPagePhotoList, "Ride two", ID_FILE_SAVE_AS},
      {"save as, media list in front", kPageMediaList, "Ride three", ID_FILE_SAVE_AS},
  };
  ASSERT_NO_FATAL_FAILURE(MakeTheDay());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(ExpectViewsWhole("before"));
    Frame()->SelectLowerPage(c.front);
    QApplication::processEvents();
    answers.ChooseFile(out / (std::string(c.package) + ".qmm"));
    Run(c.command);
    ASSERT_EQ(Mgr().GetActivePrjName(), QString::fromUtf8(c.package).toStdU16String());
    ASSERT_NO_FATAL_FAILURE(ExpectViewsWhole("after"));
  }
}

// The open project deleted in the Project Manager: every view lets go of it
// as of any project that closes, the web map's page with it, and no project
// is loaded after it.
TEST_F(ReopenViewsTest, DeletingTheOpenProjectEmptiesEveryView) {
  ASSERT_NO_FATAL_FAILURE(MakeTheDay());
  ASSERT_NO_FATAL_FAILURE(ExpectViewsWhole("before"));
  const QString name = QString::fromStdU16String(Mgr().GetActivePrjName());
  const QString folder = QString::fromStdString(Mgr().GetActivePrjFolder().string());
  apptest::LoadNotices loaded;
  app->Document()->SetModifiedFlag(false);
  answers.Answer(kIdYes);  // delete it
  answers.Answer(kIdOK);   // although it is open
  ASSERT_TRUE(PrjMgrPresenter::Delete(name, Frame()));
  QApplication::processEvents();
  ASSERT_FALSE(Mgr().IsPrjOpen());
  EXPECT_TRUE(answers.answers.empty());
  EXPECT_EQ(loaded.Count(), 0);

  ExpectViewsEmpty(folder);
}

// Copies of a project's files fail while it lives, as on a full disk.
struct ProjectCopiesFail {
  ProjectCopiesFail() {
    SetPrjCopyFileFn([](const fs::path&, const fs::path&) { return false; });
  }
  ~ProjectCopiesFail() { SetPrjCopyFileFn(nullptr); }
  ProjectCopiesFail(const ProjectCopiesFail&) = delete;
  ProjectCopiesFail& operator=(const ProjectCopiesFail&) = delete;
};

// A new or opened project that cannot be made or opened once the open one
// has closed, and an import in the Project Manager that replaces the open
// project: no project is loaded after it, and every view lets go of the one
// that closed, the web map's page with it, as after deleting it.
TEST_F(ReopenViewsTest, EveryViewLetsGoOfAProjectClosedWithNoneAfterIt) {
  struct Case {
    const char* what;
    std::function<void()> before;  // may be empty
    std::function<void()> path;
    bool refused;  // the user is told the project could not be made or opened
  };
  const Case cases[] = {
      {"New, its files not copied to work in",
       {},
       [&] {
         answers.Answer(kIdNo);  // the day's edits
         ProjectCopiesFail fail;
         Run(ID_FILE_NEW);
       },
       true},
      {"Open of a package, its files not copied to work in",
       [&] {
         answers.ChooseFile(out / "Other.qmm");
         Run(ID_EXPORT_PROJECT);
       },
       [&] {
         answers.Answer(kIdNo);
         answers.ChooseFile(out / "Other.qmm");
         ProjectCopiesFail fail;
         Run(ID_FILE_OPEN);
       },
       true},
      {"Open in the Project Manager of a folder that holds no project",
       [&] { fs::create_directories(Mgr().GetWorkspaceFolder() / "Hollow"); },
       [&] {
         answers.Answer(kIdNo);
         PrjMgrPresenter::Open(QStringLiteral("Hollow"));
       },
       true},
      {"Import in the Project Manager of the open project's package",
       [&] {
         answers.ChooseFile(out / "Lake.qmm");
         Run(ID_FILE_SAVE);
         ASSERT_EQ(Mgr().GetActivePrjName(), u"Lake");
       },
       [&] {
         answers.Answer(kIdNo);  // the edits since the save
         answers.ChooseFile(out / "Lake.qmm");
         QString path;
         EXPECT_EQ(PrjMgrPresenter::ImportPrjFiles(path, Frame()), QStringLiteral("Lake"));
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(MakeTheDayInAProjectOfItsOwn(&c == cases));
    if (c.before) {
      ASSERT_NO_FATAL_FAILURE(c.before());
    }
    ASSERT_NO_FATAL_FAILURE(ExpectViewsWhole("before"));
    apptest::LoadNotices loaded;
    const QString folder = QString::fromStdString(Mgr().GetActivePrjFolder().string());
    answers.messages.clear();
    c.path();
    QApplication::processEvents();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_FALSE(Mgr().IsPrjOpen());
    EXPECT_TRUE(answers.answers.empty());
    EXPECT_TRUE(answers.files.empty());
    EXPECT_EQ(!answers.messages.empty() && (answers.types.back() & kMbIconError) != 0, c.refused)
        << answers.LastMessage().toStdString();
    EXPECT_EQ(loaded.Count(), 0);
    EXPECT_EQ(app->Document()->GetTitle(), QStringLiteral("Untitled"));
    ExpectViewsEmpty(folder);
  }
}

}  // namespace
