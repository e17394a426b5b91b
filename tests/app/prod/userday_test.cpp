// A user's day through the main frame, as one person meets the program: a
// first start with map tiles from the loopback tile server, Read Log from
// the logger simulator, the first save into a package, Save Project As, an
// edit kept through a cancelled Open, Continue Track undone and redone,
// photos added and a Write GPS cut short beside the leftovers of a killed
// writer, Exit, and a second start of another process with the same
// profile, given the day's package as the desktop gives it. After each step every view is looked at
// (the track list's rows, selection and properties, Play, the charts, the Track Editor, the web
// map's tiles and tracks, the title's "*") and the files on the disk.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QProcess>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QStandardItemModel>
#include <QtWebEngineCore/QWebEnginePage>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTabWidget>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/prod/app.h"
#include "app/prod/appfixture.h"
#include "app/prod/document/mydoc.h"
#include "app/prod/frame/mainframe.h"
#include "app/prod/frame/pdlg.h"
#include "app/prod/framecommand.h"
#include "app/prod/joins/mapjoin.h"
#include "app/prod/logreadfixture.h"
#include "app/prod/mapmenu.h"
#include "app/prod/mappagecount.h"
#include "app/prod/pages/tracklistdlg.h"
#include "app/prod/qtapp.h"
#include "app/prod/shelltest.h"
#include "common/jpegfiles.h"
#include "common/pagejs.h"
#include "common/qtwait.h"
#include "common/testenv.h"
#include "logger/core/loggerclock.h"
#include "logger/selecttrackdlg.h"
#include "map/googlemapview.h"
#include "map/mainmapview.h"
#include "map/mapviewwnd.h"
#include "map/profilechart.h"
#include "map/speedaltchart.h"
#include "map/speedaltpage.h"
#include "map/tileserverfixture.h"
#include "photo/core/photocmdobj.h"
#include "photo/core/photomgr.h"
#include "photo/medialistdlg.h"
#include "photo/photogrid.h"
#include "photo/photolistdlg.h"
#include "plat/file.h"
#include "settings/viewoptions.h"
#include "store/model/kdzmodel.h"
#include "store/project/prjmgr.h"

namespace fs = std::filesystem;

namespace {

using apptest::Q;
using logreadtest::FakeBridge;
using logreadtest::HintOk;
using logreadtest::HurriedClock;
using logreadtest::ModalUser;
using logreadtest::Simulator;
using testenv::Js;
using testenv::WaitFor;

// The second start runs in a process of its own; it finds the day's
// folders here, and is skipped in any other run.
constexpr char kDayEnv[] = "OMBRIX_USER_DAY";
constexpr char kDayPointsEnv[] = "OMBRIX_USER_DAY_POINTS";
constexpr char kDayPackageEnv[] = "OMBRIX_USER_DAY_PACKAGE";
// The tile cache is the process's own from its first tile on: the second
// start reads the one the first start's tiles went to.
constexpr char kDayCacheEnv[] = "OMBRIX_USER_DAY_CACHE";

// Three walks of one day (gaps of two and three hours), 10, 10 and 12
// points five seconds apart.
const char kDay[] =
    "mask 0x2003F\n"
    "repeat 10 5 t=1718000000 lat=48.1 lon=11.5 ele=500 speed=4\n"
    "repeat 10 5 t=1718007245 lat=48.2 lon=11.6 ele=510 speed=4\n"
    "repeat 12 5 t=1718018000 lat=48.4 lon=11.7 ele=520 speed=4\n";
constexpr int kTracks = 3;
constexpr int kPhotos = 40;

// The files of a folder but its photos: what a write left beside them.
std::vector<std::string> Strangers(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (name.size() < 4 || name.compare(name.size() - 4, 4, ".jpg") != 0 || name[0] == '.')
      out.push_back(name);
  }
  return out;
}

// What every view shows of the open project; filled by Look.
struct Seen {
  QString title;
  int rows = -1;
  int selectedRow = -1;
  bool play = false;
  QString propName, propDistance;
  QString speedHeader, altHeader;
  bool editorPicture = false;
  int webTracks = -1;
  int webPoints = -1;  // of the web map's track of the continued walk
  int photoRows = -1;
};

class UserDay : public apptest::AppTest {
 protected:
  void TearDown() override {
    if (app) {
      QWidget* w = app->MainFrame();
      answers.answers.clear();
      answers.Answer(kIdNo);
      w->close();
      app->ExitInstance();
    }
    AppTest::TearDown();
    SetDefaultLoggerClock(nullptr);
  }

  // The program started as the desktop starts it, with a package to open
  // or none, its window shown.
  void StartShown(const QString& package = QString()) {
    ASSERT_TRUE(Start(package.isEmpty() ? QStringList() : QStringList{package}));
    Frame()->resize(1200, 800);
    Frame()->show();
    QApplication::processEvents();
  }
  void Run(int id) { apptest::RunCommand(Frame(), id); }
  CGoogleMapView* WebMap() {
    return dynamic_cast<CGoogleMapView*>(Frame()->UpperPage(kUpperWebMap));
  }
  QVariant Page(const QString& script) { return Js(WebMap()->Browser()->page(), script); }
  // Shows an upper tab: the web map (true) or the Track Editor.
  void ShowUpper(bool web) {
    CTabPageWnds* tabs = Frame()->m_wndUpperTabs;
    const int index = tabs->FindPage(Frame()->UpperPage(web ? kUpperWebMap : kUpperMapView));
    ASSERT_GE(index, 0);
    tabs->setCurrentIndex(index);
    QApplication::processEvents();
  }
  // The web map shown, its page up with the project's tracks and its tiles
  // settled; false when it did not come within the time.
  bool WebMapUp(int tracks) {
    ShowUpper(true);
    return WaitFor(
        [&] {
          return WebMap()->IsMapPageShown() &&
                 Page(QStringLiteral("!!(window.qm && qm.map && qm.loaded && qm.tiles && "
                                     "!qm.tiles.isLoading()) && Object.keys(qm.lines).length == %1 "
                                     "&& document.querySelectorAll('img.leaflet-tile-loaded')"
                                     ".length > 0")
                          .arg(tracks))
                     .toBool();
        },
        30000);
  }
  QString TileNote() {
    return Page(
               "qm.tileNote && qm.tileNote.style.display !== 'none' ? qm.tileNote.textContent : ''")
        .toString();
  }
  kdzLine_C* TrackNamed(const QString& name) {
    prjObjLib_S* prj = prjMgr_C::g_GetPrjMgr().GetPrjObjLib();
    if (!prj) return nullptr;
    for (kdzObj_S* o = kdzLib_C::FirstObj(prj->lib, OBJ_LINE); o;
         o = kdzLib_C::NextObj(o, prj->lib)) {
      auto* line = static_cast<kdzLine_C*>(o);
      if (!line->IsDeleted() && line->fName && QString::fromUtf16(line->fName) == name) return line;
    }
    return nullptr;
  }
  QString TrackNames() {
    QStringList names;
    kdzLib_C* lib = prjMgr_C::g_GetPrjMgr().GetObjLib();
    for (kdzObj_S* o = lib ? kdzLib_C::FirstObj(lib, OBJ_LINE) : nullptr; o;
         o = kdzLib_C::NextObj(o, lib))
      if (!o->IsDeleted()) names << QString::fromUtf16(static_cast<kdzLine_C*>(o)->fName);
    return names.join(QStringLiteral(", "));
  }
  // The walk the day continues, found anew each time: a project closed and
  // opened again (a save under a new name) holds new objects.
  kdzLine_C* Walk() {
    kdzLib_C* lib = prjMgr_C::g_GetPrjMgr().GetObjLib();
    if (!lib || walkId < 0) return nullptr;
    for (kdzObj_S* o = kdzLib_C::FirstObj(lib, OBJ_LINE); o; o = kdzLib_C::NextObj(o, lib))
      if (int(o->fID) == walkId && !o->IsDeleted()) return static_cast<kdzLine_C*>(o);
    return nullptr;
  }
  static int Points(kdzLine_C* line) {
    int n = 0;
    for (kdzWayPoint_C* p = line ? line->GetFirstWayPoint() : nullptr; p; p = p->GetNext()) ++n;
    return n;
  }

  // Every view as the user sees it now, and the web map's points of the walk.
  Seen Look() {
    kdzLine_C* walk = Walk();
    Seen s;
    QApplication::processEvents();
    s.title = Frame()->windowTitle();
    Frame()->SelectLowerPage(kPageTrackList);
    QApplication::processEvents();
    auto* list = dynamic_cast<CTrackListDlg*>(Frame()->LowerPage(kPageTrackList));
    if (list) {
      s.rows = list->Grid()->Model()->rowCount();
      const QModelIndex current = list->Grid()->currentIndex();
      s.selectedRow = current.isValid() ? current.row() : -1;
      s.play = list->PlayButton()->isEnabled();
      s.propName = list->PropGrid()->Value(0);
      s.propDistance = list->PropGrid()->Value(4);
    }
    Frame()->SelectLowerPage(kPageSpeedAltitude);
    QApplication::processEvents();
    if (auto* charts =
            dynamic_cast<CSpeedAltitudeViewDlg*>(Frame()->LowerPage(kPageSpeedAltitude))) {
      charts->SpeedView()->Plot().RebuildIfNeeded();
      charts->AltView()->Plot().RebuildIfNeeded();
      s.speedHeader = charts->SpeedView()->Plot().HeaderText();
      s.altHeader = charts->AltView()->Plot().HeaderText();
    }
    Frame()->SelectLowerPage(kPagePhotoList);
    QApplication::processEvents();
    if (auto* photos = dynamic_cast<CPhotoListDlg*>(Frame()->LowerPage(kPagePhotoList)))
      s.photoRows = photos->Grid()->Model()->rowCount();
    Frame()->SelectLowerPage(kPageTrackList);
    ShowUpper(false);
    if (CMainAreaMapWnd* editor = GetMainAreaMapWnd()) s.editorPicture = editor->HasPicture();
    // A page written anew after an edit may replace the one just read: the
    // figures count once two readings a moment apart agree.
    const QString points = QStringLiteral("qm.lines[%1] ? qm.lines[%1].pts.length : -1")
                               .arg(walk ? int(walk->fID) : -1);
    for (int tries = 0; tries < 5 && WebMapUp(kTracks); ++tries) {
      const int tracks = Page("Object.keys(qm.lines).length").toInt();
      const int shown = Page(points).toInt();
      WaitFor([] { return false; }, 300);
      if (WebMap()->IsRebuildPending() || !WebMapUp(kTracks)) continue;
      if (Page("Object.keys(qm.lines).length").toInt() == tracks && Page(points).toInt() == shown) {
        s.webTracks = tracks;
        s.webPoints = shown;
        break;
      }
    }
    ShowUpper(false);
    return s;
  }
  // The views of a project with its three walks, whatever path led here.
  void ExpectWhole(const Seen& s, const char* step, bool modified, int photos = 0) {
    SCOPED_TRACE(step);
    EXPECT_EQ(s.title.contains(u'*'), modified) << s.title.toStdString();
    EXPECT_EQ(s.rows, kTracks);
    EXPECT_GE(s.selectedRow, 0);
    EXPECT_TRUE(s.play);
    EXPECT_FALSE(s.propName.isEmpty());
    EXPECT_FALSE(s.propDistance.isEmpty());
    EXPECT_FALSE(s.speedHeader.isEmpty());
    EXPECT_FALSE(s.altHeader.isEmpty());
    EXPECT_TRUE(s.editorPicture);
    EXPECT_EQ(s.webTracks, kTracks);
    EXPECT_EQ(s.photoRows, photos);
  }

  // Continue Track from the Track Editor's context menu at the walk's last
  // point, two points added, the second ending it.
  void ContinueWalk() {
    kdzLine_C* walk = Walk();
    ASSERT_NE(walk, nullptr);
    ShowUpper(false);
    CMainAreaMapWnd* view = GetMainAreaMapWnd();
    CMapViewWnd* wnd = GetMainMapWnd();
    ASSERT_TRUE(view && wnd);
    const QPoint end = view->GeoToPixel(walk->GetLastWayPoint()->GetPos());
    view->OnMouseMove(end);
    view->OnLButtonDown(end);
    view->OnLButtonUp(end, MapKeys_S());
    ASSERT_TRUE(apptest::ChooseFromMapMenu(wnd, end, ID_MAP_CONTINUE_TRACK))
        << "Continue Track was not offered";
    const QPoint a = end + QPoint(30, 20), b = end + QPoint(60, 35);
    view->OnMouseMove(a);
    view->OnLButtonDown(a);
    view->OnLButtonUp(a, MapKeys_S());
    view->OnMouseMove(b);
    view->OnLButtonDown(b);
    view->OnLButtonUp(b, MapKeys_S());
    view->OnLButtonDblClk(b);
    QApplication::processEvents();
  }

  shelltest::FreshUser user;
  shelltest::ScriptedUser answers;
  int walkId = -1;
};

// What the second process checks: started with the day's package, the
// program opens its project once, with its edits, its views whole, and the
// web map draws its tiles from the disk cache.
TEST_F(UserDay, SecondStartOfTheDay) {
  const char* day = std::getenv(kDayEnv);
  if (!day) GTEST_SKIP() << "the second start of UserDay.ADayThroughTheFrame";
  // The day's profile: its home, settings, data and cache folders.
  const fs::path root = day;
  user.Set("HOME", root / "home");
  user.Set("XDG_CONFIG_HOME", root / "config");
  user.Set("XDG_DATA_HOME", root / "data");
  if (const char* cache = std::getenv(kDayCacheEnv)) user.Set("XDG_CACHE_HOME", cache);
  user.Set("XDG_DOCUMENTS_DIR", root / "home" / "Documents");
  // The day's package opened from the desktop: the program starts with it.
  const char* package = std::getenv(kDayPackageEnv);
  ASSERT_NE(package, nullptr);
  apptest::MapPageCount pages(true);
  answers.Answer(kIdYes);  // the workspace's copy of the project is replaced
  ASSERT_NO_FATAL_FAILURE(StartShown(QString::fromLocal8Bit(package)));
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(prjMgr_C::g_GetPrjMgr().IsPrjOpen());
  EXPECT_TRUE(answers.answers.empty()) << "the start did not ask to replace the project";
  // The web map in front writes the project's page once and loads it once.
  EXPECT_TRUE(WaitFor(
      [&] {
        return WebMap()->IsMapPageShown() && !WebMap()->IsMapPageLoading() &&
               !WebMap()->IsRebuildPending();
      },
      30000));
  EXPECT_EQ(pages.Writes(), 1);
  EXPECT_EQ(pages.Loads(), 1);
  // Save writes back to the package the day was started with.
  EXPECT_EQ(app->Document()->GetPackageFile(), QString::fromLocal8Bit(package));
  answers.answers.clear();
  answers.messages.clear();
  kdzLine_C* walk = TrackNamed(QStringLiteral("Evening walk"));
  ASSERT_NE(walk, nullptr)
      << "the renamed walk is not in "
      << QString::fromStdU16String(prjMgr_C::g_GetPrjMgr().GetActivePrjName()).toStdString() << ": "
      << TrackNames().toStdString();
  walkId = int(walk->fID);
  EXPECT_EQ(Points(Walk()), 14);  // continued by two points
  const Seen s = Look();
  ExpectWhole(s, "second start", false, kPhotos);
  // The web map draws the walk as the first process last saw it.
  if (const char* points = std::getenv(kDayPointsEnv)) {
    EXPECT_EQ(s.webPoints, std::atoi(points));
  }
  EXPECT_EQ(TileNote(), QString());
  EXPECT_TRUE(answers.messages.empty()) << answers.LastMessage().toStdString();
}

TEST_F(UserDay, ADayThroughTheFrame) {
  ASSERT_TRUE(fs::is_regular_file(logreadtest::kSimulator)) << "build the loggersim_cli target";
  if (!testenv::HaveProgram("exiftool")) GTEST_SKIP() << "exiftool is needed";
  tileserverfixture::TileServer server;
  ASSERT_TRUE(server.Running());
  user.Set("OMBRIX_TILE_URL", server.Template().toStdString());
  const fs::path out = testenv::MakeTempDir("day");
  ScaledLoggerClock_C clock{logreadtest::kSpeedup};
  SetDefaultLoggerClock(&clock);

  // ---- first start, Read Log ------------------------------------------------
  ASSERT_NO_FATAL_FAILURE(StartShown());
  ASSERT_FALSE(HasFatalFailure());
  {
    Simulator sim(kDay);
    ASSERT_FALSE(sim.Path().empty());
    FakeBridge bridge(sim.Path());
    ModalUser person;
    person.On(HintOk);
    person.On([](QDialog* dlg) {
      auto* picker = qobject_cast<CSelectTrackDlg*>(dlg);
      if (!picker) return false;
      picker->OkButton()->click();
      return true;
    });
    HurriedClock hurried;
    PDlgClock_V* old = PDlgSetClock(&hurried);
    Run(ID_READ_LOG);
    PDlgSetClock(old);
  }
  ASSERT_EQ(app->Document()->IsModified(), true);
  // The third walk is the one the day renames and continues.
  {
    auto* list = dynamic_cast<CTrackListDlg*>(Frame()->LowerPage(kPageTrackList));
    ASSERT_NE(list, nullptr);
    Frame()->SelectLowerPage(kPageTrackList);
    QApplication::processEvents();
    ASSERT_EQ(list->Grid()->Model()->rowCount(), kTracks);
    ASSERT_NE(list->Grid()->TrackOfRow(2), nullptr);
    walkId = int(list->Grid()->TrackOfRow(2)->fID);
  }
  Seen s = Look();
  ExpectWhole(s, "after Read Log", true);
  // The page draws a track by its thinned points: what counts is that each
  // edit reaches it.
  const int webPoints = s.webPoints;
  EXPECT_GT(webPoints, 1);
  EXPECT_EQ(TileNote(), QString());
  EXPECT_GT(server.Count(), 0) << "the first start drew no tiles from the server";

  // ---- the first save goes into a new package -------------------------------
  const fs::path package = out / "Day.qmm";
  answers.ChooseFile(package);
  Run(ID_FILE_SAVE);
  EXPECT_TRUE(fs::is_regular_file(package));
  ExpectWhole(Look(), "after the first save", false);

  // ---- Save Project As ------------------------------------------------------
  const fs::path second = out / "Day two.qmm";
  answers.ChooseFile(second);
  Run(ID_FILE_SAVE_AS);
  answers.answers.clear();
  EXPECT_TRUE(fs::is_regular_file(second));
  ASSERT_NE(Walk(), nullptr);
  ExpectWhole(Look(), "after Save Project As", false);

  // ---- an edit kept through "No" and a cancelled Open -----------------------
  {
    auto* list = dynamic_cast<CTrackListDlg*>(Frame()->LowerPage(kPageTrackList));
    Frame()->SelectLowerPage(kPageTrackList);
    QApplication::processEvents();
    list->Grid()->ApplyNewName(2, QStringLiteral("Evening walk"));
  }
  EXPECT_TRUE(app->Document()->IsModified());
  answers.Answer(kIdNo);
  answers.CancelFileDialog();
  Run(ID_FILE_OPEN);
  answers.answers.clear();
  answers.files.clear();
  EXPECT_TRUE(app->Document()->IsModified()) << "a cancelled Open dropped the edit";
  ASSERT_EQ(TrackNamed(QStringLiteral("Evening walk")), Walk());
  ExpectWhole(Look(), "after a cancelled Open", true);

  // ---- Continue Track, Undo, Redo ---------------------------------------------
  ContinueWalk();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(Points(Walk()), 14);
  s = Look();
  ExpectWhole(s, "after Continue Track", true);
  const int continued = s.webPoints;
  EXPECT_GT(continued, webPoints) << "the web map shows the walk without its new points";
  Run(ID_EDIT_UNDO);
  EXPECT_EQ(Points(Walk()), 12);
  EXPECT_EQ(Look().webPoints, webPoints);
  Run(ID_EDIT_REDO);
  EXPECT_EQ(Points(Walk()), 14);
  EXPECT_EQ(Look().webPoints, continued);

  // ---- photos, and a Write GPS cut short -----------------------------------
  const fs::path pics = out / "pictures";
  fs::create_directories(pics);
  {
    // Taken during the third walk.
    const fs::path first = jpegfiles::MakeJpeg(pics, "IMG_0000.jpg", 64, 48);
    std::vector<std::string> args = {"-DateTimeOriginal=2024:06:10 11:13:40", first.string()};
    for (int i = 1; i < kPhotos; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "IMG_%04d.jpg", i);
      fs::copy_file(first, pics / name);
      args.push_back((pics / name).string());
    }
    ASSERT_EQ(jpegfiles::Exiftool(args), 0);
  }
  // A writer killed in the middle of its write left its new file beside a
  // photo.
  {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      plat::NewFile left;
      if (!left.Create(plat::Writer::kPhotoTags, pics / "IMG_0000.jpg")) {
        const char junk[] = "half a photo";
        left.Out().WriteAll(junk, sizeof junk);
      }
      raise(SIGKILL);
      _exit(1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
  }
  const std::vector<std::string> leftovers = Strangers(pics);
  ASSERT_EQ(leftovers.size(), 1u) << "the killed writer left no file";
  AppViewOptions_S& opts = AppViewOptions_S::g_GetViewOptions();
  opts.m_photoZone = ZoneTime_C();
  opts.m_nMaxDiffPhotoTime = 120;
  ASSERT_TRUE(photoCmdObj_C::g_GetPhotoCmdObj().AddMediaFromFolder(Q(pics)));
  QApplication::processEvents();
  CPhotoManager& photos = CPhotoManager::g_GetPhotoMgr();
  EXPECT_EQ(photos.GetPhotoCount(), kPhotos) << "a leftover came in as a photo";
  EXPECT_EQ(photos.GetMediaCount(), 0);
  EXPECT_TRUE(Strangers(pics).empty()) << "adding the folder did not sweep the leftover";
  std::map<std::string, std::string> before;
  for (const auto& e : fs::directory_iterator(pics))
    before[e.path().filename().string()] = testenv::ReadFile(e.path());
  {
    // Cancel as soon as the progress shows.
    HurriedClock hurried;
    PDlgClock_V* old = PDlgSetClock(&hurried);
    int cancels = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* progress = qobject_cast<CPDlg*>(QApplication::activeModalWidget());
      if (cancels || !progress || !progress->isVisible() || !progress->m_btnCancel->isEnabled())
        return;
      ++cancels;
      progress->m_btnCancel->click();
    });
    poll.start(2);
    Run(ID_WRITE_GPS_INFO);
    poll.stop();
    PDlgSetClock(old);
    EXPECT_EQ(cancels, 1) << "the write ended before it could be cut short";
  }
  answers.messages.clear();
  int written = 0;
  for (const auto& [name, old] : before) {
    const std::string now = testenv::ReadFile(pics / name);
    if (now == old) continue;
    ++written;
    std::string tags;
    ASSERT_EQ(testenv::Run({"exiftool", "-q", "-q", "-validate", "-n", "-GPSLatitude",
                            (pics / name).string()},
                           &tags),
              0)
        << name;
    EXPECT_NE(tags.find("48.4"), std::string::npos) << name << ": " << tags;
  }
  EXPECT_LT(written, kPhotos) << "nothing was cut short";
  EXPECT_TRUE(Strangers(pics).empty());
  // The folder added again brings nothing new.
  ASSERT_TRUE(photoCmdObj_C::g_GetPhotoCmdObj().AddMediaFromFolder(Q(pics)));
  QApplication::processEvents();
  EXPECT_EQ(photos.GetPhotoCount(), kPhotos);
  EXPECT_EQ(photos.GetMediaCount(), 0);
  s = Look();
  ExpectWhole(s, "after Write GPS", true, kPhotos);

  // ---- Exit, saving ---------------------------------------------------------
  answers.answers.clear();
  answers.Answer(kIdYes);
  EXPECT_TRUE(Frame()->close());
  app->ExitInstance();
  app.reset();
  EXPECT_TRUE(answers.answers.empty()) << "Exit did not ask to save the day's edits";
  prjMgr_C::g_GetPrjMgr().CloseActivePrj();
  SetDefaultLoggerClock(nullptr);

  // ---- the second start, in a process of its own ----------------------------
  const int repeats = server.Repeats();
  QProcess next;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove(QStringLiteral("GTEST_TOTAL_SHARDS"));
  env.remove(QStringLiteral("GTEST_SHARD_INDEX"));
  env.insert(QString::fromLatin1(kDayEnv), Q(user.root));
  env.insert(QString::fromLatin1(kDayPointsEnv), QString::number(continued));
  env.insert(QString::fromLatin1(kDayPackageEnv), Q(second));
  if (const char* cache = std::getenv("XDG_CACHE_HOME"))
    env.insert(QString::fromLatin1(kDayCacheEnv), QString::fromLocal8Bit(cache));
  next.setProcessEnvironment(env);
  next.setProcessChannelMode(QProcess::MergedChannels);
  next.start(QCoreApplication::applicationFilePath(),
             {QStringLiteral("--gtest_filter=UserDay.SecondStartOfTheDay")});
  ASSERT_TRUE(next.waitForStarted(20000));
  const bool ended = next.waitForFinished(180000);
  if (!ended) next.kill();
  const QString said = QString::fromLocal8Bit(next.readAll());
  ASSERT_TRUE(ended) << said.toStdString();
  EXPECT_EQ(next.exitCode(), 0) << said.toStdString();
  EXPECT_TRUE(said.contains(QStringLiteral("[  PASSED  ] 1 test"))) << said.toStdString();
  // It drew tiles (it checks that itself) and asked for none that the first
  // start was sent.
  EXPECT_EQ(server.Repeats(), repeats) << "the second start fetched tiles the cache holds";
}

}  // namespace
