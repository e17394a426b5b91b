#include "map/googlemapview.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QUrl>
#include <QtWidgets/QTabWidget>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "common/testenv.h"
#include "core/chart_fixture.h"
#include "map/core/mapzoom.h"
#include "map/mapfixture.h"
#include "settings/langstring.h"
#include "settings/notify.h"
#include "settings/options.h"
#include "store/command/cmdsvc.h"
#include "store/model/kdzmodel.h"
#include "store/project/prjmgr.h"

namespace fs = std::filesystem;

namespace {

// Records what the view asks of its browser instead of loading it.
class RecordingView : public CGoogleMapView {
 public:
  // Addresses in the order they were opened. Tests clear the list just before the step they check,
  // so its size is the number of navigations that step made.
  std::vector<std::u16string> navigations;
  // Each call is kept as one string, so a single comparison covers the function, the order of its
  // arguments and their number format.
  std::vector<std::u16string> calls;

 protected:
  // The page is never loaded, so tests that need its content read the written file back through
  // the recorded address.
  void Navigate(const std::u16string& address) override { navigations.push_back(address); }
  void CallPage(const std::u16string& function, const std::vector<std::u16string>& args) override {
    // Three arguments give "wndZoomTo(a,b,c)"; a call without arguments gives "appReload()", the
    // form the last test counts.
    std::u16string c = function + u"(";
    for (size_t i = 0; i < args.size(); ++i) c += (i ? u"," : u"") + args[i];
    calls.push_back(c + u")");
  }
};

// compare clips the length to what s holds, so an address shorter than the prefix is simply
// unequal and nothing is thrown.
bool StartsWith(const std::u16string& s, const std::u16string& p) {
  return s.compare(0, p.size(), p) == 0;
}

// The text of a written page (UTF-16 after its byte-order mark).
std::u16string PageText(const std::u16string& address) {
  std::ifstream f(fs::path(address.substr(7)), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(f)), {});
  // A file that is missing or cannot be opened yields no bytes. The early return then gives empty
  // text, so a caller's search fails instead of the size below wrapping under zero.
  if (bytes.size() < 2) return {};
  return std::u16string(reinterpret_cast<const char16_t*>(bytes.data() + 2),
                        (bytes.size() - 2) / 2);
}

// Gives each test a program folder with web files and a workspace, but no open project: a test
// that needs one calls OpenProject, so the behaviour without a project can be tested too.
class WebMapView : public ::testing::Test {
 protected:
  // Qt allows a widget only once a QApplication exists, and the test bodies build views.
  WebMapView() { mapfixture::EnsureGuiApp(); }

  fs::path root = testenv::MakeTempDir("webmapview");
  prjMgr_C& mgr = prjMgr_C::g_GetPrjMgr();

  // The test framework calls this before each test. The missing-files test also calls it by hand,
  // which closes that test's project as well as restoring the files.
  void SetUp() override {
    mgr.CloseActivePrj();
    // Comes before InitAppFolders because writing the web files also creates the program folder
    // that call is given.
    RestoreWebFiles();
    mgr.InitAppFolders(root / "program");
    ASSERT_EQ(mgr.SetWorkspaceRoot(root / "ws"), PRJ_OK);
    // The model outlives a test. Without the reset, level 12 from the photo test could become the
    // starting view of a later one.
    GetSharedMapZoom() = MapZoom_S();
  }
  void TearDown() override { mgr.CloseActivePrj(); }

  // A new project, open; false when it could not be made.
  bool OpenProject() {
    std::u16string name = u"Web";
    int err = -1;
    return mgr.CreatePrj(name, &err) != nullptr;
  }
  void RemoveWebFiles() { fs::remove_all(root / "program" / "web"); }
  void RestoreWebFiles() { mapfixture::WriteWebFiles(root / "program"); }
};

TEST_F(WebMapView, PageFilesCycleZeroToFourPerKind) {
  std::vector<int> pages, offline;
  // Seven values, like the six below, cross the wrap wherever the counter stands: from 3 they run
  // 3, 4, 0, 1, 2, 3, 4.
  for (int i = 0; i < 7; ++i) pages.push_back(NextGoogleMapPageNumber());
  for (int i = 0; i < 6; ++i) offline.push_back(NextOfflinePageNumber());
  // Wherever the counters stand, each steps by one and wraps after 4.
  for (size_t i = 1; i < pages.size(); ++i) EXPECT_EQ(pages[i], (pages[i - 1] + 1) % 5);
  for (size_t i = 1; i < offline.size(); ++i) EXPECT_EQ(offline[i], (offline[i - 1] + 1) % 5);
}

TEST_F(WebMapView, EmptyProjectStartsAtTheDefaultViewAndShowsItsWrittenPage) {
  ASSERT_TRUE(OpenProject());
  RecordingView v;
  v.navigations.clear();
  // With true the page is built at once, although this view sits in no tab and was never shown;
  // with false a view on a hidden tab puts it off.
  v.RebuildPage(true);
  ASSERT_EQ(v.navigations.size(), 1u);
  const std::u16string folder = mgr.GetActivePrjFolder().generic_u16string();
  EXPECT_TRUE(StartsWith(v.navigations[0], u"file://" + folder + u"/GoogleMapTempFile"));
  const std::u16string path = v.navigations[0].substr(7);
  EXPECT_TRUE(fs::exists(fs::path(path)));
  EXPECT_TRUE(v.IsMapPageShown());
  EXPECT_FALSE(v.IsRebuildPending());
  // Nothing in the project gives a position, so the fixed start view is used: level 2 at latitude
  // 45, longitude 10.
  EXPECT_EQ(v.LastStartLevel(), 2);
  EXPECT_EQ(v.LastStartLat(), 45.0);
  EXPECT_EQ(v.LastStartLon(), 10.0);
}

// A project's name may hold what an address reads otherwise: the address
// of its page still names the page's file.
TEST_F(WebMapView, ThePageAddressNamesItsFileWhateverTheProjectIsCalled) {
  // In an address "#" starts a fragment, "?" a query and "%" an escape. Left unescaped, "Trip #2"
  // would cut the path off after "Trip ".
  for (const char16_t* name : {u"Trip #2", u"50% off?", u"Café & Bär"}) {
    // Closes the project of the round before, so that the active folder compared at the end
    // belongs to the project just made.
    mgr.CloseActivePrj();
    std::u16string n = name;
    int err = -1;
    ASSERT_NE(mgr.CreatePrj(n, &err), nullptr) << err;
    RecordingView v;
    v.navigations.clear();
    v.RebuildPage(true);
    ASSERT_EQ(v.navigations.size(), 1u);
    // Parsed the way a browser would and then turned back into a local path, which undoes the
    // escapes; the result has to be the real file on disk.
    const QUrl url(QString::fromStdU16String(v.navigations[0]));
    EXPECT_TRUE(url.isLocalFile());
    const fs::path file(url.toLocalFile().toStdU16String());
    EXPECT_TRUE(fs::is_regular_file(file)) << url.toString().toStdString();
    EXPECT_EQ(file.parent_path(), mgr.GetActivePrjFolder());
  }
}

TEST_F(WebMapView, WithoutAProjectNothingIsWrittenAndTheRebuildStaysPending) {
  const fs::path cwd = fs::current_path();
  // Without a project folder a bare file name would land in the working directory, so its entries
  // are counted before and after.
  const auto before = std::distance(fs::directory_iterator(cwd), fs::directory_iterator());
  RecordingView v;
  v.navigations.clear();
  v.RebuildPage(true, u"1:2:3:4:5:true");
  ASSERT_EQ(v.navigations.size(), 1u);
  EXPECT_EQ(v.navigations[0], u"about:blank");
  EXPECT_FALSE(v.IsMapPageShown());
  EXPECT_TRUE(v.IsRebuildPending());
  // The state text must survive the failed attempt, since the later rebuild has nowhere else to
  // take it from.
  EXPECT_EQ(v.PendingState(), u"1:2:3:4:5:true");
  EXPECT_EQ(std::distance(fs::directory_iterator(cwd), fs::directory_iterator()), before);

  // The project's load rebuilds the page that was asked for.
  ASSERT_TRUE(OpenProject());
  v.navigations.clear();
  // The result is read straight after the broadcast, with no event loop in between, so the view
  // has to react within the call.
  NotifyBroadcast(0, NTF_PRJ_LOADED, nullptr);
  ASSERT_EQ(v.navigations.size(), 1u);
  EXPECT_TRUE(StartsWith(v.navigations[0], u"file://"));
  EXPECT_TRUE(v.IsMapPageShown());
  EXPECT_FALSE(v.IsRebuildPending());
}

// The edition's start page needs its logo value and its file; without
// either the tab starts blank rather than on the browser's error page.
TEST_F(WebMapView, StartPageIsTheEditionsOwnOnlyWithItsLogoAndItsFile) {
  const char* dirs = std::getenv("XDG_DATA_DIRS");
  // A later setenv may invalidate the pointer from getenv, so the text is copied; the pointer
  // itself serves below only to tell whether the variable was set.
  const std::string oldDirs = dirs ? dirs : "";
  const fs::path start = root / "program" / "googleMap_init_en.htm";
  struct Case {
    const char* logo;  // null: no edition values at all
    bool file;
    bool ownStart;
  } cases[] = {
      {"/opt/edition/logo.png", true, true},
      {"/opt/edition/logo.png", false, false},
      {"", true, false},
      {nullptr, true, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    // A data folder of its own for each case: the values are read afresh.
    const fs::path data = root / ("data" + std::to_string(n++));
    fs::create_directories(data / "ombrix");
    if (c.logo)
      std::ofstream(data / "ombrix" / "bundle.ini")
          << "[Software\\Vornik Applications\\Ombrix\\Bundle]\n\"LogoFileName\"=\"" << c.logo
          << "\"\n";
    // Set before the view is made, so the view and its start page see this row's data folder.
    setenv("XDG_DATA_DIRS", data.c_str(), 1);
    // The start page's path is the same for every row, so each row writes or removes the file: the
    // second row must not find what the first one wrote.
    if (c.file)
      std::ofstream(start) << "<html></html>\n";
    else
      fs::remove(start);
    RecordingView v;
    v.navigations.clear();
    v.ShowStartPage();
    ASSERT_EQ(v.navigations.size(), 1u);
    const std::u16string own = u"file://" + start.generic_u16string();
    EXPECT_EQ(v.navigations[0], c.ownStart ? own : u"about:blank")
        << (c.logo ? c.logo : "(none)") << " file " << c.file;
    // A start page, own or blank, does not count as a map page.
    EXPECT_FALSE(v.IsMapPageShown());
  }
  // A variable that was absent is removed again, since getenv tells an empty value from none.
  if (dirs)
    setenv("XDG_DATA_DIRS", oldDirs.c_str(), 1);
  else
    unsetenv("XDG_DATA_DIRS");
}

TEST_F(WebMapView, APageThatCannotBeWrittenIsNotShownAndTheRebuildStaysPending) {
  ASSERT_TRUE(OpenProject());
  // Every numbered name is taken by a folder: no page file can be written.
  const fs::path folder = mgr.GetActivePrjFolder();
  // A folder of the same name makes opening the file for writing fail whatever the permissions
  // are. All five numbers are taken because the page counter may stand at any of them.
  for (int i = 0; i < 5; ++i)
    fs::create_directories(folder / ("GoogleMapTempFile" + std::to_string(i) + ".htm"));
  RecordingView v;
  v.navigations.clear();
  v.RebuildPage(true, u"1:2:3:4:5:true");
  ASSERT_EQ(v.navigations.size(), 1u);
  EXPECT_EQ(v.navigations[0], u"about:blank");
  EXPECT_FALSE(v.IsMapPageShown());
  EXPECT_TRUE(v.IsRebuildPending());
  EXPECT_EQ(v.PendingState(), u"1:2:3:4:5:true");

  // Once the page can be written the next project event shows it.
  for (int i = 0; i < 5; ++i)
    fs::remove(folder / ("GoogleMapTempFile" + std::to_string(i) + ".htm"));
  NotifyBroadcast(0, NTF_PRJ_LOADED, nullptr);
  // The list was not cleared after the first attempt: entry 0 is the blank page and entry 1 the
  // page shown by the event.
  ASSERT_EQ(v.navigations.size(), 2u);
  EXPECT_TRUE(StartsWith(v.navigations[1], u"file://"));
  EXPECT_TRUE(fs::is_regular_file(fs::path(v.navigations[1].substr(7))));
  EXPECT_TRUE(v.IsMapPageShown());
  EXPECT_FALSE(v.IsRebuildPending());
}

// The page speaks the interface's language: the option when set, else the
// user's locale, Simplified Chinese and Portuguese included.
TEST_F(WebMapView, PageLanguageFollowsTheInterfaceLanguage) {
  const LangId oldLang = GetDesiredLanguage();
  const uint16_t oldOption = GetDisplayLanguage();
  const char* env = std::getenv("LC_ALL");
  const std::string oldEnv = env ? env : "";
  RecordingView v;
  struct Case {
    uint16_t option;
    const char* locale;
    int index;
  } cases[] = {
      {0, "zh_CN.UTF-8", 1}, {0, "zh_TW.UTF-8", 2},    {0, "pt_BR.UTF-8", 8}, {0, "ja_JP.UTF-8", 7},
      {0, "C", 0},           {1041, "de_DE.UTF-8", 7}, {2052, "C", 1},
  };
  // In the last two rows the option outranks the locale: 1041 is Japanese and gives 7 under a
  // German locale, 2052 is Simplified Chinese and gives 1 under "C".
  for (const Case& c : cases) {
    ASSERT_TRUE(SetDisplayLanguage(c.option));
    setenv("LC_ALL", c.locale, 1);
    // Comes after the option and the locale are set, so the language read next is this row's and
    // not the one before.
    SetDesiredLanguage(0);
    EXPECT_EQ(v.GetPageLanguage(), c.index) << c.option << " " << c.locale;
  }
  if (env)
    setenv("LC_ALL", oldEnv.c_str(), 1);
  else
    unsetenv("LC_ALL");
  SetDisplayLanguage(oldOption);
  SetDesiredLanguage(oldLang);
}

TEST_F(WebMapView, MissingWebFilesShowTheOfflinePageWhoseReloadRebuildsOnceTheyAreBack) {
  ASSERT_TRUE(OpenProject());
  RemoveWebFiles();
  RecordingView v;
  // Online here depends on the web files being present: deleting them is enough to make the answer
  // false.
  EXPECT_FALSE(v.IsOnline());
  v.navigations.clear();
  v.RebuildPage(true);
  ASSERT_EQ(v.navigations.size(), 1u);
  EXPECT_NE(v.navigations[0].find(u"FailConnectGoogleMapTemp"), std::u16string::npos);
  EXPECT_FALSE(v.IsMapPageShown());
  std::ifstream f(fs::path(v.navigations[0].substr(7)), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(f)), {});
  ASSERT_GE(bytes.size(), 2u);
  // FF FE marks little-endian UTF-16; the text after it is read as 16-bit units in that order.
  EXPECT_EQ(bytes.substr(0, 2), std::string("\xff\xfe"));
  const std::u16string text(reinterpret_cast<const char16_t*>(bytes.data() + 2),
                            (bytes.size() - 2) / 2);
  EXPECT_NE(text.find(u"Failed to load Google Map!"), std::u16string::npos);
  EXPECT_NE(text.find(u"CMD:ReloadGoogleMapPage"), std::u16string::npos);

  SetUp();  // the web files are back
  // The same view object now answers true, so the files are looked for on each question rather
  // than once when the view is made.
  EXPECT_TRUE(v.IsOnline());
}

// An offline page that cannot be written is reported by its path, and the
// view shows an empty page rather than an older file of that name.
TEST_F(WebMapView, AnOfflinePageThatCannotBeWrittenIsReportedAndNotShown) {
  // Stands in for the application's shell. Its message box stores the text and answers at once, so
  // the report can be checked without a dialog waiting for a user.
  struct Shell final : cmdShell_I {
    std::vector<QString> boxes;
    void BeginWaitCursor() override {}
    void EndWaitCursor() override {}
    std::unique_ptr<cmdProgressRunner_I> NewProgressRunner() override { return nullptr; }
    int MessageBox(const QString& text, int) override {
      boxes.push_back(text);
      return kIdOK;
    }
    bool OpenUrl(const QUrl&) override { return false; }
    void SetStatusText(int, const QString&) override {}
    void SelectLowerTab(int) override {}
    void HideMapPopups() override {}
    bool EditPlaceMark(kdzPOI_C*, const QString&) override { return false; }
    bool EditDestination(kdzPOI_C*, bool) override { return false; }
  } shell;
  cmdShell_I* const before = GetCmdServices().shell;
  GetCmdServices().shell = &shell;
  ASSERT_TRUE(OpenProject());
  RemoveWebFiles();
  // Every numbered name is taken by a folder: no offline page can be written.
  const fs::path folder = mgr.GetActivePrjFolder();
  for (int i = 0; i < 5; ++i)
    fs::create_directories(folder / ("FailConnectGoogleMapTemp" + std::to_string(i) + ".htm"));
  RecordingView v;
  v.navigations.clear();
  v.RebuildPage(true);
  // Put back before the checks, so that one failing early cannot leave the services pointing at
  // this function's local shell.
  GetCmdServices().shell = before;
  ASSERT_EQ(v.navigations.size(), 1u);
  EXPECT_EQ(v.navigations[0], u"about:blank");
  EXPECT_FALSE(v.IsMapPageShown());
  ASSERT_EQ(shell.boxes.size(), 1u);
  EXPECT_TRUE(shell.boxes[0].startsWith(QStringLiteral("Failed to create file - ")));
  EXPECT_TRUE(shell.boxes[0].contains(QStringLiteral("FailConnectGoogleMapTemp")));
}

// Each file the page cannot do without is missed on its own: Leaflet and
// the chosen host's loader as much as the page's script.
TEST_F(WebMapView, AnyMissingWebFileOfThePageGivesTheOfflinePage) {
  ASSERT_TRUE(OpenProject());
  const fs::path web = root / "program" / "web";
  // Each host's loader counts only when that host is chosen: without "maps" the page is offline
  // for china false but online for china true, and the reverse holds for "maps-china". The last
  // row names a file the fixture never writes, so removing it changes nothing.
  struct Case {
    const char* file;
    bool china;
    bool online;
  } cases[] = {
      {"js/gmap/qmgmapview.js", false, false}, {"js/leaflet/leaflet.js", false, false},
      {"hosts/maps/maps", false, false},       {"hosts/maps/maps", true, true},
      {"hosts/maps-china/maps", true, false},  {"hosts/maps-china/maps", false, true},
      {"css/none.css", false, true},
  };
  const bool oldChina = GetUseChinaGoogleMap();
  RecordingView v;
  for (const Case& c : cases) {
    // Restores the file removed by the row before, so that one file at most is missing at a time.
    RestoreWebFiles();
    fs::remove(web / c.file);
    ASSERT_TRUE(SetUseChinaGoogleMap(c.china));
    EXPECT_EQ(v.IsOnline(), c.online) << c.file << " china " << c.china;
    v.navigations.clear();
    v.RebuildPage(true);
    ASSERT_EQ(v.navigations.size(), 1u) << c.file;
    EXPECT_EQ(v.navigations[0].find(u"FailConnectGoogleMapTemp") == std::u16string::npos, c.online)
        << c.file << " china " << c.china;
  }
  SetUseChinaGoogleMap(oldChina);
}

TEST_F(WebMapView, HiddenPageDefersTheRebuildUntilItIsShown) {
  ASSERT_TRUE(OpenProject());
  QTabWidget tabs;
  auto* other = new QWidget;
  // Made on the heap because addTab hands the widget to the tab widget, which deletes it.
  auto* v = new RecordingView;
  tabs.addTab(v, u"Google Map"_qs);
  tabs.addTab(other, u"Track Editor"_qs);
  v->SetTabContainer(&tabs, v);
  // Puts the other tab in front, so the request below meets a hidden view.
  tabs.setCurrentWidget(other);
  v->navigations.clear();
  v->RebuildPage(false, u"3:a:b:c:d:true");
  EXPECT_TRUE(v->navigations.empty());
  EXPECT_TRUE(v->IsRebuildPending());
  EXPECT_EQ(v->PendingState(), u"3:a:b:c:d:true");
  // An event that could refresh the map must not build a page behind another tab either.
  NotifyBroadcast(0, NTF_LOG_READ, nullptr);
  EXPECT_TRUE(v->navigations.empty());

  tabs.setCurrentWidget(v);
  EXPECT_TRUE(v->IsActivePage());
  tabs.show();
  // Showing the tabs takes effect through Qt events, which have to be processed before the
  // navigation can be seen.
  QCoreApplication::processEvents();
  // One page only: the explicit request and the log event while hidden are served by the same
  // rebuild.
  ASSERT_EQ(v->navigations.size(), 1u);
  EXPECT_TRUE(StartsWith(v->navigations[0], u"file://"));
  EXPECT_FALSE(v->IsRebuildPending());
  EXPECT_TRUE(v->PendingState().empty());
}

TEST_F(WebMapView, HiddenSyncKeepsTheSharedViewSizeAndTheNextFocusZoomsThePage) {
  QTabWidget tabs;
  auto* other = new QWidget;
  auto* v = new RecordingView;
  tabs.addTab(v, u"Google Map"_qs);
  tabs.addTab(other, u"Track Editor"_qs);
  v->SetTabContainer(&tabs, v);
  tabs.setCurrentWidget(other);
  // SetView takes width, height, longitude, latitude and level. SyncZoom also puts longitude
  // first, while the page call expected below puts latitude first.
  GetSharedMapZoom().SetView(640, 480, 0, 0, 3);
  v->SyncZoom(121.5, 24.12345678901, 12, false);
  EXPECT_EQ(GetSharedMapZoom().viewWidth, 640);
  EXPECT_EQ(GetSharedMapZoom().viewHeight, 480);
  EXPECT_EQ(GetSharedMapZoom().level, 12);
  EXPECT_TRUE(v->calls.empty());

  // The zeros are not sent on: a focus passes the shared model's position to the page.
  v->SyncZoom(0, 0, 0, true);
  ASSERT_EQ(v->calls.size(), 1u);
  // Eight decimals, rounded: 24.12345678901 becomes 24.12345679. The level goes as a whole number.
  EXPECT_EQ(v->calls[0], u"wndZoomTo(24.12345679,121.50000000,12)");

  // A model still at zero says nothing to the page.
  GetSharedMapZoom() = MapZoom_S();
  v->calls.clear();
  v->SyncZoom(0, 0, 0, true);
  EXPECT_TRUE(v->calls.empty());
}

TEST_F(WebMapView, PageStateGivesMapTypeAndBalloonOnlyWithSixFields) {
  ASSERT_TRUE(OpenProject());
  RecordingView v;
  struct Case {
    std::u16string state;
    const char16_t* mapType;
    bool balloon;
  } cases[] = {
      {u"3:a:b:c:d:true", u"'mapType':3,", true},
      {u"3:a:b:c:d:True", u"'mapType':3,", false},    // case-sensitive
      {u"3:a:b:c:d", u"'mapType':0,", false},         // five fields
      {u"3:a:b:c:d:true:x", u"'mapType':0,", false},  // seven fields
      {u"x:a:b:c:d:true", u"'mapType':0,", true},     // not a number
      {u"99999999999999:a:b:c:d:false", u"'mapType':", false},
  };
  // The first and the sixth field are judged apart: "x:a:b:c:d:true" gives map type 0 and still
  // turns the balloon on. For the number too large for a 32-bit int only the key is looked for,
  // which leaves its value open.
  for (const Case& c : cases) {
    const std::string label = QString::fromStdU16String(c.state).toStdString();
    v.navigations.clear();
    v.RebuildPage(true, c.state);
    ASSERT_EQ(v.navigations.size(), 1u) << label;
    const std::u16string text = PageText(v.navigations[0]);
    EXPECT_NE(text.find(c.mapType), std::u16string::npos) << label;
    EXPECT_EQ(text.find(u"gvbBullonOnfocus = true") != std::u16string::npos, c.balloon) << label;
  }
}

TEST_F(WebMapView, OnePhotoTakesTheSharedViewInsteadOfTheDefault) {
  ASSERT_TRUE(OpenProject());
  charttest::PhotoDouble photos;
  photos.Add(nullptr, 1);
  GetCmdServices().photos = &photos;
  GetSharedMapZoom().SetView(640, 480, 8.3, 46.6, 12);
  RecordingView v;
  v.RebuildPage(true);
  // The photo double is a local object, so the services let go of it as soon as the page is built.
  GetCmdServices().photos = nullptr;
  EXPECT_EQ(v.LastStartLevel(), 12);
  // Compared with the model's own centre rather than with 46.6 and 8.3, so the check does not
  // depend on how SetView settles the centre.
  EXPECT_DOUBLE_EQ(v.LastStartLat(), GetSharedMapZoom().centreLatitude);
  EXPECT_DOUBLE_EQ(v.LastStartLon(), GetSharedMapZoom().centreLongitude);
}

TEST_F(WebMapView, ProjectLoadOverTheOfflinePageWritesAMapPageWhileOfflineRetriesEachFocus) {
  ASSERT_TRUE(OpenProject());
  QTabWidget tabs;
  auto* other = new QWidget;
  auto* v = new RecordingView;
  tabs.addTab(v, u"Google Map"_qs);
  tabs.addTab(other, u"Track Editor"_qs);
  v->SetTabContainer(&tabs, v);
  tabs.setCurrentWidget(other);
  tabs.show();
  RemoveWebFiles();
  // Asked for while the other tab is in front, so it is only noted; the switch below carries it
  // out.
  v->RebuildPage(false);
  tabs.setCurrentWidget(v);
  QCoreApplication::processEvents();
  // Offline: the request stays, so each later focus tries again.
  ASSERT_FALSE(v->navigations.empty());
  EXPECT_NE(v->navigations.back().find(u"FailConnectGoogleMapTemp"), std::u16string::npos);
  EXPECT_TRUE(v->IsRebuildPending());
  // How many pages the first showing took is left open. This count is the baseline from which
  // leaving and returning must add exactly one.
  const size_t shown = v->navigations.size();
  tabs.setCurrentWidget(other);
  tabs.setCurrentWidget(v);
  QCoreApplication::processEvents();
  ASSERT_EQ(v->navigations.size(), shown + 1);
  EXPECT_NE(v->navigations.back().find(u"FailConnectGoogleMapTemp"), std::u16string::npos);

  // With the web files back, a project load over the offline page writes a
  // map page instead of asking the offline page to reload itself.
  RestoreWebFiles();
  // Cleared so that the count at the end covers only what the project load sends to the page.
  v->calls.clear();
  NotifyBroadcast(0, NTF_PRJ_LOADED, nullptr);
  EXPECT_NE(v->navigations.back().find(u"GoogleMapTempFile"), std::u16string::npos);
  EXPECT_TRUE(v->IsMapPageShown());
  EXPECT_FALSE(v->IsRebuildPending());
  EXPECT_EQ(std::count(v->calls.begin(), v->calls.end(), u"appReload()"), 0);
}

}  // namespace
