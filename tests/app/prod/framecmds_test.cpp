// The main frame's own commands in the program: what Export Track(s), Merge
// Tracks and the map routes hand on, the whole enabling table over the
// states a project goes through, the toolbar twins, the bars, and Print
// Setup on the printer Print uses.
#include "app/prod/frame/framecmds.h"

#include <gtest/gtest.h>

#include <QtCore/QFileInfo>
#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtGui/QImage>
#include <QtPrintSupport/QPageSetupDialog>
#include <QtPrintSupport/QPrintDialog>
#include <QtPrintSupport/QPrinter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDockWidget>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QToolBar>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/prod/app.h"
#include "app/prod/appfixture.h"
#include "app/prod/frame/mainframe.h"
#include "app/prod/framecommand.h"
#include "app/prod/joins/mapjoin.h"
#include "app/prod/joins/mediapagesjoin.h"
#include "app/prod/joins/photojoin.h"
#include "app/prod/qtapp.h"
#include "app/prod/rulephotos.h"
#include "app/prod/shelltest.h"
#include "logger/selecttrackdlg.h"
#include "map/mainmapview.h"
#include "map/mapprint.h"
#include "photo/core/photomgr.h"
#include "settings/langstring.h"
#include "store/command/cmdsvc.h"
#include "store/model/kdzattr.h"
#include "store/model/kdzmodel.h"
#include "store/project/prjmgr.h"
#include "utDM/filetime.h"

namespace fs = std::filesystem;

namespace {

using apptest::Mgr;
using apptest::Q;
// Copies the element pointers into a vector by walking the nodes from head, in list order. The
// tests can then compare what was handed over with ==, and the copy no longer depends on the list
// once the call has returned.
std::vector<kdzLine_C*> Items(ptrList_T<kdzLine_C>& list) {
  std::vector<kdzLine_C*> v;
  for (auto* n = list.head; n; n = n->next) v.push_back(n->data);
  return v;
}

// Replaces what the frame commands call with recording lambdas. A test sets tick, writerResult or
// mergeResult, runs a command, then reads what was recorded in prompts, offered, handed, written,
// merged or mapCommands. Tests that want the real behaviour put other targets in place of these.
class FrameCmdsTest : public apptest::RunningAppTest {
 protected:
  // A fatal failure in the base SetUp returns only from that function, so it is checked here
  // before anything is built on a program that did not start.
  void SetUp() override {
    RunningAppTest::SetUp();
    if (HasFatalFailure()) return;
    dir = testenv::MakeTempDir("framecmds");
    Install(false);
  }
  void TearDown() override {
    // The installed lambdas capture this, and the photo service may point at the photos member.
    // Both are undone before the base tears down, so nothing reaches into the fixture afterwards.
    SetFrameCmdTargets(nullptr);
    GetCmdServices().photos = &CPhotoManager::g_GetPhotoMgr();
    RunningAppTest::TearDown();
  }

  // Recording fakes; with realWriters the four writers write their files.
  void Install(bool realWriters) {
    FrameCmdTargets_S t;
    // The answer of the track dialog has three forms. An unset tick gives nullopt, which is
    // Cancel; an empty vector is OK with nothing ticked; otherwise the numbers are positions in
    // the offered list, so {0, 2} gives the first and third track. A position beyond the list
    // throws from at().
    t.selectTracks = [this](
                         uint32_t prompt,
                         ptrList_T<kdzLine_C>& tracks) -> std::optional<std::vector<kdzLine_C*>> {
      // Recorded before tick is looked at, so a cancelled dialog leaves its prompt and its offered
      // tracks behind too.
      prompts.push_back(prompt);
      offered = Items(tracks);
      if (!tick) return std::nullopt;
      std::vector<kdzLine_C*> out;
      for (int i : *tick) out.push_back(offered.at(size_t(i)));
      return out;
    };
    // With realWriters the four export members stay unset, while the track dialog, merge, map and
    // print fakes are still installed.
    if (!realWriters) {
      // Builds one recorder per format. Each call adds an entry of the form "gpx <path>", so a
      // single string comparison checks both which writer was picked and the path it got.
      auto writer = [this](const char* name) {
        return [this, name](ptrList_T<kdzLine_C>& l, const char16_t* path) {
          written.push_back(std::string(name) + " " + QString::fromUtf16(path).toStdString());
          handed = Items(l);
          return writerResult;
        };
      };
      t.exportGpx = writer("gpx");
      t.exportNmea = writer("nmea");
      t.exportCsv = writer("csv");
      // The KML writer takes the object library as a first argument, so it does not fit the
      // factory above. It also checks that this is the library of the open project.
      t.exportKml = [this](prjObjLib_S* lib, const char16_t* path, ptrList_T<kdzLine_C>& l) {
        EXPECT_EQ(lib, Mgr().GetPrjObjLib());
        written.push_back("kml " + QString::fromUtf16(path).toStdString());
        handed = Items(l);
        return writerResult;
      };
    }
    // One entry is added per call, so the size of merged tells how often a merge was asked for and
    // each entry tells with which tracks.
    t.mergeTracks = [this](ptrList_T<kdzLine_C>& l) {
      merged.push_back(Items(l));
      return mergeResult;
    };
    t.mapCommand = [this](CMainAreaMapWnd& view, int id) {
      EXPECT_EQ(&view, GetMainAreaMapWnd());
      mapCommands.push_back(id);
    };
    t.print = [this] { ++prints; };
    t.printPreview = [this] { ++previews; };
    SetFrameCmdTargets(&t);
  }

  // A track of five logged points, an hour apart from the last.
  kdzLine_C* AddTrack(const char16_t* name, double lon0) {
    kdzLine_C* line = apptest::AddLoggedTrack(name, lon0, trackCount++);
    // Kept from the first track alone; tracks added later leave it as it is. The selection and
    // split tests use it as a known point on the map.
    if (!firstPoint && line) firstPoint = line->GetFirstWayPoint();
    return line;
  }
  kdzPOI_C* AddPlaceMark() {
    prjObjLib_S* prj = Mgr().GetPrjObjLib();
    return static_cast<kdzPOI_C*>(NewPOI(u"Chapel", prj->lib, 0, 0, GeoPt_S(8.5, 47.3, 400),
                                         GetPlaceMarkRootType(), nullptr, 0));
  }
  // Brings a map picture into the project through the real command. The file answer has to be
  // queued before the trigger, because the command asks for it while it runs. The asserts return
  // only from this helper, so a caller wraps it in ASSERT_NO_FATAL_FAILURE.
  void InsertPicture() {
    QImage img(500, 300, QImage::Format_ARGB32);
    img.fill(qRgba(40, 120, 200, 255));
    ASSERT_TRUE(img.save(Q(dir / "Lake.png")));
    answers.ChooseFile(dir / "Lake.png");
    Frame()->Command(ID_INSERT_MAP)->trigger();
    ASSERT_NE(GetMainAreaMapWnd(), nullptr);
    ASSERT_TRUE(GetMainAreaMapWnd()->HasPicture());
  }
  // Reads the action as it stands. It does not bring the rules up to date, so call UpdateCommands
  // first after changing the project or the selection.
  bool Enabled(int id) { return Frame()->Command(id)->isEnabled(); }
  void Run(int id) { apptest::RunCommand(Frame(), id); }

  fs::path dir;
  int trackCount = 0;
  kdzWayPoint_C* firstPoint = nullptr;
  // Starts as an empty vector, meaning OK with no track ticked; reset() turns it into Cancel.
  std::optional<std::vector<int>> tick = std::vector<int>{};
  std::vector<uint32_t> prompts;
  // Plain pointers to lines owned elsewhere, kept for comparing identity.
  std::vector<kdzLine_C*> offered, handed;
  std::vector<std::string> written;
  bool writerResult = true;
  std::vector<std::vector<kdzLine_C*>> merged;
  bool mergeResult = true;
  std::vector<int> mapCommands;
  int prints = 0, previews = 0;
  // A member rather than a local of the test, because GetCmdServices().photos is pointed at it and
  // must stay good until TearDown puts the real manager back.
  apptest::RulePhotos_S photos;
};

// ---- enabling ----------------------------------------------------------------

// The commands of the table, each with the states it is enabled in.
enum State : unsigned {
  kNoProject = 1u << 0,
  kNoTracks = 1u << 1,
  kOneTrack = 1u << 2,
  kTwoTracks = 1u << 3,
  kMediaOnly = 1u << 4,
  kPhotos = 1u << 5,
  kCurrentPhoto = 1u << 6,
  kMapPicture = 1u << 7,
  kSelectedPoint = 1u << 8,
  kSelectedPlaceMark = 1u << 9,
};
// The ten bits 0 to 9, one for each State. A new state needs its own bit and a wider mask here, or
// the commands that are always on would be expected off in it.
constexpr unsigned kAll = 0x3FF;
constexpr unsigned kOpen = kAll & ~kNoProject;
// The states build on each other: the tracks stay from "one track" on, the
// photos go when the map picture comes, which stays.
constexpr unsigned kTracks1 = kOpen & ~kNoTracks;
// Worked through: kOpen is 0x3FE, without the two low track states kTracks1 is 0x3FC, and kTracks2
// is 0x3F8, which starts at bit 3, two tracks.
constexpr unsigned kTracks2 = kTracks1 & ~kOneTrack;
// The selection states are entered after the picture and keep it, so a command that needs just the
// picture is on in all three.
constexpr unsigned kPicture = kMapPicture | kSelectedPoint | kSelectedPlaceMark;

// Walks one project through the states in order and checks the whole table after each step. Since
// every step builds on what the earlier ones left, the order of states and the masks above have to
// be changed together.
TEST_F(FrameCmdsTest, EveryCommandFollowsItsRuleOverTheProjectStates) {
  const struct Row {
    int id;
    unsigned enabledIn;
  } rows[] = {
      // Read Log stores into the open project: without one it would lose
      // the download, so it waits for a project.
      {ID_READ_LOG, kOpen},
      {ID_CLEAR_LOG, kAll},
      {ID_CONFIG_GPS, kAll},
      {ID_ALWAYS_HOT_START, kAll},
      {ID_IMPORT_PROJECT, kAll},
      {ID_EXPORT_PROJECT, kOpen},
      {ID_FILE_SAVE, kOpen},
      {ID_FILE_SAVE_AS, kOpen},
      {ID_SAVE_AS_TEMPLATE, kOpen},
      {ID_EXPORT_TRACKS, kTracks1},
      {ID_IMPORT_DEST_FILE, kAll},
      {ID_EXPORT_DEST_FILE, kAll},
      {ID_VIEW_GOOGLE_EARTH, kOpen},
      {ID_EXPORT_KMZ, kOpen},
      {ID_ADD_MEDIA_FOLDER, kOpen},
      {ID_ADD_MEDIA_FILES, kOpen},
      {ID_REMOVE_PHOTO, kCurrentPhoto},
      {ID_WRITE_GPS_INFO, kPhotos | kCurrentPhoto},
      {ID_UPLOAD_FLICKR, kPhotos | kCurrentPhoto},
      {ID_SHIFT_TIME, kMediaOnly | kPhotos | kCurrentPhoto},
      {ID_SPLIT_TRACK, kSelectedPoint},
      {ID_MERGE_TRACKS, kTracks2},
      {ID_REMOVE_SELECTED, kSelectedPoint | kSelectedPlaceMark},
      {ID_PROPERTIES, kSelectedPlaceMark},
      {ID_FILE_PRINT, kPicture},
      {ID_FILE_PRINT_PREVIEW, kPicture},
      {ID_FILE_PRINT_SETUP, kAll},
      {ID_VIEW_MENU_BAR, kAll},
      {ID_VIEW_TOOL_BAR, kAll},
      {ID_VIEW_STATUS_BAR, kAll},
      {ID_VIEW_WND_TABS, kAll},
      {ID_OPTIONS, kAll},
      {ID_ICON_MANAGER, kAll},
      {ID_IMPORT_ICONS, kAll},
      {ID_APP_ABOUT, kAll},
      // Ids of bars the frame does not have.
      {ID_VIEW_PANE_32779, 0},
      {ID_VIEW_PANE_32808, 0},
      {ID_VIEW_PANE_32928, 0},
      {ID_VIEW_PANE_32929, 0},
      {ID_VIEW_PANE_32933, 0},
      {ID_VIEW_PANE_32945, 0},
  };
  // Menu id first, toolbar id second. Twins have no rows of their own in the table; each is
  // compared with its menu command in every state.
  const int twins[][2] = {
      {ID_READ_LOG, ID_READ_LOG_TOOLBAR},
      {ID_ADD_MEDIA_FOLDER, ID_ADD_MEDIA_FOLDER_TOOLBAR},
      {ID_ADD_MEDIA_FILES, ID_ADD_MEDIA_FILES_TOOLBAR},
      {ID_WRITE_GPS_INFO, ID_WRITE_GPS_INFO_TOOLBAR},
      {ID_VIEW_GOOGLE_EARTH, ID_VIEW_GOOGLE_EARTH_TOOLBAR},
      {ID_EXPORT_KMZ, ID_EXPORT_KMZ_TOOLBAR},
      {ID_SHIFT_TIME, ID_SHIFT_TIME_TOOLBAR},
      {ID_UPLOAD_FLICKR, ID_UPLOAD_FLICKR_TOOLBAR},
  };
  // The enter functions run in array order, on one project. The current photo is just a non-null
  // address cast to CPhoto*, so nothing reached from these states may read through it.
  const struct {
    State state;
    const char* what;
    std::function<void()> enter;
  } states[] = {
      {kNoTracks, "no tracks", [] {}},
      {kOneTrack, "one track", [this] { AddTrack(u"Morning", 8.0); }},
      {kTwoTracks, "two tracks", [this] { AddTrack(u"Evening", 8.2); }},
      {kMediaOnly, "media only",
       [this] {
         // Two media items and no photos, which separates Shift Time, on here, from Write GPS
         // Info, still off. From this step on the rules read the fake, and the next steps change
         // its fields in place.
         photos.media = 2;
         GetCmdServices().photos = &photos;
       }},
      {kPhotos, "photos", [this] { photos.photos = 3; }},
      {kCurrentPhoto, "a current photo",
       [this] { photos.current = reinterpret_cast<CPhoto*>(&photos); }},
      {kMapPicture, "a map picture", [this] { InsertPicture(); }},
      {kSelectedPoint, "a track point selected on the map",
       [this] { GetMainAreaMapWnd()->Selection() = {static_cast<kdzObj_S*>(firstPoint)}; }},
      {kSelectedPlaceMark, "a place mark selected on the map",
       [this] { GetMainAreaMapWnd()->Selection() = {static_cast<kdzObj_S*>(AddPlaceMark())}; }},
      {kNoProject, "no project",
       [] {
         // The selection still holds the place mark, which belongs to the project's library, so it
         // is emptied before that project is closed.
         GetMainAreaMapWnd()->Selection().clear();
         Mgr().CloseActivePrj();
       }},
  };
  for (const auto& s : states) {
    SCOPED_TRACE(s.what);
    // Each state adds to the one before; the last closes the project.
    if (s.state == kMapPicture) photos = apptest::RulePhotos_S();
    // A state that could not be entered ends the test, since all later ones would start from the
    // wrong project.
    ASSERT_NO_FATAL_FAILURE(s.enter());
    // The steps change the project, the fake and the selection directly, so the rules are
    // evaluated explicitly before any action is read.
    Frame()->UpdateCommands();
    for (const Row& r : rows) {
      ASSERT_NE(Frame()->Command(r.id), nullptr) << r.id;
      // Merge Tracks, for example, has 0x3F8. With one track the state is 0x4 and the overlap is
      // 0, so it must be off; with two tracks it is 0x8, the overlap is not 0, and it must be on.
      EXPECT_EQ(Enabled(r.id), (r.enabledIn & s.state) != 0) << r.id;
    }
    for (const auto& t : twins) {
      ASSERT_NE(Frame()->Command(t[1]), nullptr) << t[1];
      EXPECT_EQ(Enabled(t[1]), Enabled(t[0])) << t[1];
    }
    // The time zone controls carry no rule: they are expected on in all states, even with no
    // project.
    EXPECT_TRUE(Frame()->TimeZoneBox()->isEnabled());
    EXPECT_TRUE(Frame()->TimeZoneLabel()->isEnabled());
  }
}

// ---- export and merge ----------------------------------------------------------

TEST_F(FrameCmdsTest, ExportHandsTheTickedTracksToTheWriterOfTheExtensionWhateverItsCase) {
  AddTrack(u"Morning", 8.0);
  kdzLine_C* evening = AddTrack(u"Evening", 8.2);
  // Position 1 in the offered list is the second track, so handing on the wrong one or both would
  // show in handed.
  tick = std::vector<int>{1};
  const struct {
    const char* name;
    const char* writer;  // null: none takes it
  } cases[] = {
      {"trip.gpx", "gpx"},   {"trip.GPX", "gpx"}, {"trip.nmea", "nmea"}, {"trip.Nmea", "nmea"},
      {"trip.kml", "kml"},   {"trip.KML", "kml"}, {"trip.csv", "csv"},   {"trip.CsV", "csv"},
      {"trip.txt", nullptr}, {"trip", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The records are emptied for each case, so a size of 1 below means one writer call in this
    // case and not one left from the last.
    written.clear();
    answers.messages.clear();
    answers.ChooseFile(dir / c.name);
    Run(ID_EXPORT_TRACKS);
    // The prompt is handed over as the number of a language string, not as text.
    ASSERT_EQ(prompts.back(), 255u);
    EXPECT_EQ(offered.size(), 2u);
    if (c.writer) {
      ASSERT_EQ(written.size(), 1u);
      EXPECT_EQ(written[0], std::string(c.writer) + " " + (dir / c.name).string());
      EXPECT_EQ(handed, std::vector<kdzLine_C*>{evening});
      EXPECT_TRUE(answers.messages.empty());
    } else {
      EXPECT_TRUE(written.empty());
      EXPECT_EQ(answers.LastMessage(), Lang(256));
    }
  }
  // The save dialog asked for the four kinds, GPX first, proposing the
  // ticked track's name as a file name.
  const ShellFileDlg_S& request = answers.fileRequests.back();
  EXPECT_TRUE(request.save);
  // The filter alternates descriptions and patterns between bars. The compared start covers the
  // whole GPX pair and the beginning of the NMEA one, which fixes their order.
  EXPECT_TRUE(request.filter.startsWith(QStringLiteral("GPX File(*.gpx)|*.gpx|NMEA0183")));
  // Only the file name is compared, so the proposed folder is left open. The last chosen name was
  // "trip", so the proposal clearly comes from the track and not from the previous answer.
  EXPECT_EQ(QFileInfo(request.fileName).fileName(), "Evening.gpx");
  // Several tracks: the project's name.
  tick = std::vector<int>{0, 1};
  // Cancelling is enough here: the request is recorded when the dialog is asked for, and the
  // proposed name is in it.
  answers.CancelFileDialog();
  Run(ID_EXPORT_TRACKS);
  EXPECT_EQ(QFileInfo(answers.fileRequests.back().fileName).fileName(),
            QString::fromStdU16String(Mgr().GetActivePrjName()) + ".gpx");
}

TEST_F(FrameCmdsTest, ExportFailuresAndCancels) {
  AddTrack(u"Morning", 8.0);
  // A writer that fails: string 256 with the error icon.
  tick = std::vector<int>{0};
  // The fake still records the call before it returns false, so one entry in written shows that
  // the message follows from the writer's result and not from a missing writer.
  writerResult = false;
  answers.ChooseFile(dir / "trip.gpx");
  Run(ID_EXPORT_TRACKS);
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(answers.LastMessage(), Lang(256));
  // In a message box type the icon sits in bits 4 to 7, so the mask drops the button choice in the
  // low four bits.
  EXPECT_EQ(answers.types.back() & 0xF0, int(kMbIconError));

  // Cancel in the track dialog or in the file dialog ends it silently.
  written.clear();
  answers.messages.clear();
  tick.reset();
  Run(ID_EXPORT_TRACKS);
  // Counted after the cancelled track dialog, so the one extra request expected below belongs to
  // the second run, which gets as far as the file dialog.
  const size_t requests = answers.fileRequests.size();
  tick = std::vector<int>{0};
  answers.CancelFileDialog();
  Run(ID_EXPORT_TRACKS);
  EXPECT_EQ(answers.fileRequests.size(), requests + 1);
  EXPECT_TRUE(written.empty());
  EXPECT_TRUE(answers.messages.empty());
}

// Has a separate program read each exported file, so the writers are not judged by the program's
// own readers. The names repeat each format in another case to cover the choice by extension as
// well.
TEST_F(FrameCmdsTest, ExportWritesFilesGpsbabelReadsBack) {
  if (!testenv::HaveProgram("gpsbabel")) GTEST_SKIP() << "gpsbabel is needed (scripts/setup)";
  // Replaces the set from SetUp with one that has no export fakes, so the files are really
  // written; the ticked tracks still come from the fake dialog.
  Install(true);
  AddTrack(u"Morning", 8.0);
  AddTrack(u"Evening", 8.2);
  tick = std::vector<int>{0, 1};
  const struct {
    const char* name;
    const char* babel;
  } cases[] = {
      {"a.gpx", "gpx"}, {"b.GPX", "gpx"}, {"c.nmea", "nmea"},  {"d.NMEA", "nmea"},
      {"e.kml", "kml"}, {"f.KmL", "kml"}, {"g.csv", "unicsv"}, {"h.CSV", "unicsv"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    answers.ChooseFile(dir / c.name);
    Run(ID_EXPORT_TRACKS);
    EXPECT_TRUE(answers.messages.empty());
    ASSERT_TRUE(fs::exists(dir / c.name));
    // Ten points, read back as tracks (csv: as waypoints).
    const fs::path back = dir / (std::string(c.name) + ".back.csv");
    // gpsbabel takes -t for tracks and -w for waypoints. A unicsv file is read as waypoints, so
    // asking for tracks there would give no points.
    const std::string what = std::string(c.babel) == "unicsv" ? "-w" : "-t";
    ASSERT_EQ(testenv::Run({"gpsbabel", what, "-i", c.babel, "-f", (dir / c.name).string(), "-o",
                            "unicsv", "-F", back.string()}),
              0);
    std::string text = testenv::ReadFile(back);
    // Two tracks of five points make ten lines, and the header makes eleven.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 11) << text;  // header and ten points
    // A coordinate has to come through as well, since the line count alone would also accept rows
    // with wrong positions.
    EXPECT_NE(text.find("47.0"), std::string::npos) << text;
  }
}

// Cancel and a wrong number of ticks are told apart: Cancel ends without a word, while none or one
// ticked gives the failure message although no merge was tried.
TEST_F(FrameCmdsTest, MergeHandsOnTwoOrMoreTickedTracksElseSaysItFailed) {
  kdzLine_C* a = AddTrack(u"A", 8.0);
  kdzLine_C* b = AddTrack(u"B", 8.2);
  kdzLine_C* c = AddTrack(u"C", 8.4);
  const struct {
    const char* what;
    std::optional<std::vector<int>> tick;
    bool mergeResult;
    std::vector<kdzLine_C*> merged;  // empty: no merge called
    bool failed;
  } cases[] = {
      {"cancel", std::nullopt, true, {}, false},
      {"none ticked", std::vector<int>{}, true, {}, true},
      {"one ticked", std::vector<int>{1}, true, {}, true},
      {"two ticked", std::vector<int>{0, 2}, true, {a, c}, false},
      {"all ticked", std::vector<int>{0, 1, 2}, true, {a, b, c}, false},
      {"the merge fails", std::vector<int>{0, 1}, false, {a, b}, true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    merged.clear();
    answers.messages.clear();
    tick = k.tick;
    mergeResult = k.mergeResult;
    Run(ID_MERGE_TRACKS);
    // Holds for the cancelled case too, because the fake notes the prompt before it answers.
    EXPECT_EQ(prompts.back(), 343u);
    // The expected value is a list with one entry, so a second merge call would fail the
    // comparison even with the right tracks.
    if (k.merged.empty())
      EXPECT_TRUE(merged.empty());
    else
      EXPECT_EQ(merged, std::vector<std::vector<kdzLine_C*>>{k.merged});
    // With the messages cleared above, an empty string stands for no message at all.
    EXPECT_EQ(answers.LastMessage(), k.failed ? Lang(347) : QString());
  }
}

// ---- the map view's commands ----------------------------------------------------

TEST_F(FrameCmdsTest, MapCommandsReachTheMapViewWithItsOwnIds) {
  AddTrack(u"Morning", 8.0);
  ASSERT_NO_FATAL_FAILURE(InsertPicture());
  CMainAreaMapWnd* view = GetMainAreaMapWnd();
  // Nothing selected: the routes are off, and triggered anyway do nothing.
  view->Selection().clear();
  Frame()->UpdateCommands();
  // Triggered directly, because RunCommand would fail the test on a command that is off.
  for (int id : {ID_SPLIT_TRACK, ID_REMOVE_SELECTED, ID_PROPERTIES}) {
    EXPECT_FALSE(Enabled(id)) << id;
    Frame()->Command(id)->trigger();
  }
  EXPECT_TRUE(mapCommands.empty());

  // One selected point serves both commands, since the fake map command just records the id and
  // removes nothing. Run brings the rules up to date itself, so the new selection counts at once.
  view->Selection() = {static_cast<kdzObj_S*>(firstPoint)};
  Run(ID_SPLIT_TRACK);
  Run(ID_REMOVE_SELECTED);
  view->Selection() = {static_cast<kdzObj_S*>(AddPlaceMark())};
  Run(ID_PROPERTIES);
  // The frame's ids must arrive translated into the map view's own, in the order the commands were
  // run.
  EXPECT_EQ(mapCommands,
            (std::vector<int>{ID_MAP_SPLIT_TRACK, ID_MAP_DELETE_SELECTED, ID_MAP_PROPERTIES}));
  // Printing is tried with nothing selected, which shows that it depends on the picture alone.
  view->Selection().clear();

  Run(ID_FILE_PRINT);
  Run(ID_FILE_PRINT_PREVIEW);
  EXPECT_EQ(prints, 1);
  EXPECT_EQ(previews, 1);
  // Without a picture printing does nothing.
  view->ResetView();
  Frame()->Command(ID_FILE_PRINT)->trigger();
  Frame()->Command(ID_FILE_PRINT_PREVIEW)->trigger();
  EXPECT_EQ(prints, 1);
  EXPECT_EQ(previews, 1);
}

TEST_F(FrameCmdsTest, ASplitFromTheMenuSplitsTheTrackAtTheSelectedPoint) {
  // Drops the recording targets, so the command goes all the way to the map view and changes the
  // project.
  SetFrameCmdTargets(nullptr);
  AddTrack(u"Morning", 8.0);
  ASSERT_NO_FATAL_FAILURE(InsertPicture());
  prjObjLib_S* prj = Mgr().GetPrjObjLib();
  ptrList_T<kdzLine_C> before;
  ASSERT_EQ(prj->GetLines(before), 1);
  before.RemoveAll();
  // The third point: the track splits in two there.
  kdzWayPoint_C* third = firstPoint->GetNext()->GetNext();
  ASSERT_NE(third, nullptr);
  GetMainAreaMapWnd()->Selection() = {static_cast<kdzObj_S*>(third)};
  Run(ID_SPLIT_TRACK);
  ptrList_T<kdzLine_C> after;
  // Counted in the project itself: one line before the command, two after it.
  EXPECT_EQ(prj->GetLines(after), 2);
  after.RemoveAll();
}

// A frame without a map view: the map commands are off and do nothing.
using BareFrameTest = apptest::AppTest;

// Uses the fixture that does not start the program, so a frame can be built by hand while there is
// no map view. The three fakes share one counter, and any call that gets through would raise it.
TEST_F(BareFrameTest, MapCommandsWithoutAMapViewDoNothing) {
  shelltest::FreshUser user;
  ASSERT_EQ(GetMainAreaMapWnd(), nullptr);
  int calls = 0;
  FrameCmdTargets_S t;
  t.mapCommand = [&calls](CMainAreaMapWnd&, int) { ++calls; };
  t.print = [&calls] { ++calls; };
  t.printPreview = [&calls] { ++calls; };
  SetFrameCmdTargets(&t);
  {
    CMainFrame frame(nullptr);
    ASSERT_TRUE(frame.OnCreate());
    // Ties the commands to what they do. Without this step the triggers below would prove nothing,
    // since the actions would have no handler to reach.
    ConnectFrameCommands(&frame);
    frame.UpdateCommands();
    for (int id : {ID_SPLIT_TRACK, ID_REMOVE_SELECTED, ID_PROPERTIES, ID_FILE_PRINT,
                   ID_FILE_PRINT_PREVIEW}) {
      EXPECT_FALSE(frame.Command(id)->isEnabled()) << id;
      frame.Command(id)->trigger();
    }
  }
  // The fakes refer to the local counter and this fixture does not reset the targets, so it is
  // done before the test returns.
  SetFrameCmdTargets(nullptr);
  EXPECT_EQ(calls, 0);
}

// ---- the toolbar twins and the bars ---------------------------------------------

TEST_F(FrameCmdsTest, TwinsRunTheirMenuCommandAndLineUpByIdBeforeTheTimeZone) {
  const int pairs[][2] = {
      {ID_ADD_MEDIA_FOLDER, ID_ADD_MEDIA_FOLDER_TOOLBAR},
      {ID_ADD_MEDIA_FILES, ID_ADD_MEDIA_FILES_TOOLBAR},
      {ID_WRITE_GPS_INFO, ID_WRITE_GPS_INFO_TOOLBAR},
      {ID_VIEW_GOOGLE_EARTH, ID_VIEW_GOOGLE_EARTH_TOOLBAR},
      {ID_EXPORT_KMZ, ID_EXPORT_KMZ_TOOLBAR},
      {ID_SHIFT_TIME, ID_SHIFT_TIME_TOOLBAR},
      {ID_UPLOAD_FLICKR, ID_UPLOAD_FLICKR_TOOLBAR},
  };
  QToolBar* bar = Frame()->MainToolBar();
  const QList<QAction*> actions = bar->actions();
  // Read Log's twin is the starting point for the order check, which is why it is missing from the
  // pairs above.
  int lastIndex = int(actions.indexOf(Frame()->Command(ID_READ_LOG_TOOLBAR)));
  EXPECT_EQ(Frame()->Command(ID_READ_LOG_TOOLBAR)->property("twinOf").toInt(), ID_READ_LOG);
  int tzIndex = -1;
  for (int i = 0; i < actions.size(); ++i)
    if (bar->widgetForAction(actions[i]) == Frame()->TimeZoneLabel()) tzIndex = i;
  for (const auto& p : pairs) {
    SCOPED_TRACE(p[1]);
    QAction* twin = Frame()->Command(p[1]);
    QAction* menu = Frame()->Command(p[0]);
    ASSERT_NE(twin, nullptr);
    EXPECT_EQ(twin->property("twinOf").toInt(), p[0]);
    EXPECT_EQ(twin->data().toInt(), p[1]);
    EXPECT_EQ(bar->findChild<QAction*>(QStringLiteral("cmd%1").arg(p[1])), twin);
    const int index = int(actions.indexOf(twin));
    // indexOf gives -1 for an action that is not in the bar, which can never be greater than the
    // last index, so this also catches a missing twin.
    EXPECT_GT(index, lastIndex);
    EXPECT_LT(index, tzIndex);
    lastIndex = index;
    EXPECT_FALSE(twin->toolTip().contains(u'&'));

    // Its menu command's action, and only while that is enabled.
    int runs = 0;
    // Takes every listener off the menu command, so the counter is the one thing that runs and no
    // real command opens a dialog or starts work.
    QObject::disconnect(menu, &QAction::triggered, nullptr, nullptr);
    QObject::connect(menu, &QAction::triggered, [&runs] { ++runs; });
    // Sets the rule by hand, so the twin can be checked without bringing a project into the right
    // state. The twin has to follow at once, as no UpdateCommands is called here.
    Frame()->SetCommandRule(p[0], CMainFrame::kAlways);
    EXPECT_TRUE(twin->isEnabled());
    twin->trigger();
    EXPECT_EQ(runs, 1);
    Frame()->SetCommandRule(p[0], CMainFrame::kNotYet);
    EXPECT_FALSE(twin->isEnabled());
  }
  // A twin id that is taken, or a menu command that does not exist.
  EXPECT_EQ(Frame()->AddToolbarTwin(ID_EXPORT_TRACKS, ID_EXPORT_KMZ_TOOLBAR, QStyle::SP_FileIcon),
            nullptr);
  EXPECT_EQ(Frame()->AddToolbarTwin(12345, 12346, QStyle::SP_FileIcon), nullptr);
}

TEST_F(FrameCmdsTest, BarCommandsShowAndHideTheirBarWithACheckMark) {
  const struct {
    int id;
    QWidget* bar;
  } bars[] = {
      {ID_VIEW_MENU_BAR, Frame()->menuBar()},
      {ID_VIEW_TOOL_BAR, Frame()->MainToolBar()},
      {ID_VIEW_STATUS_BAR, Frame()->MainStatusBar()},
      {ID_VIEW_WND_TABS, Frame()->TabBar()},
  };
  for (const auto& b : bars) {
    SCOPED_TRACE(b.id);
    QAction* a = Frame()->Command(b.id);
    Frame()->UpdateCommands();
    EXPECT_TRUE(a->isCheckable());
    EXPECT_TRUE(a->isChecked());
    a->trigger();
    // isHidden tells whether the bar itself was hidden, while isVisible would also depend on the
    // frame being on screen.
    EXPECT_TRUE(b.bar->isHidden());
    EXPECT_FALSE(a->isChecked());
    a->trigger();
    EXPECT_FALSE(b.bar->isHidden());
    EXPECT_TRUE(a->isChecked());
  }
  // The bars' pop-up menu brings a hidden menu bar back.
  Frame()->Command(ID_VIEW_MENU_BAR)->trigger();
  // createPopupMenu hands its menu to the caller, who has to delete it. The actions in it belong
  // to the frame, so the same pointer can be looked for.
  std::unique_ptr<QMenu> popup(Frame()->createPopupMenu());
  ASSERT_TRUE(popup->actions().contains(Frame()->Command(ID_VIEW_MENU_BAR)));
  EXPECT_FALSE(Frame()->Command(ID_VIEW_MENU_BAR)->isChecked());
  Frame()->Command(ID_VIEW_MENU_BAR)->trigger();
  EXPECT_FALSE(Frame()->menuBar()->isHidden());
  for (int id : {ID_VIEW_PANE_32779, ID_VIEW_PANE_32808, ID_VIEW_PANE_32928, ID_VIEW_PANE_32929,
                 ID_VIEW_PANE_32933, ID_VIEW_PANE_32945}) {
    EXPECT_FALSE(Frame()->Command(id)->isEnabled()) << id;
    EXPECT_FALSE(Frame()->Command(id)->isChecked()) << id;
  }
}

// ---- Print Setup ------------------------------------------------------------------

// Presses a button of the modal dialog of type D once it shows; fails the
// test when it does not show.
template <class D>
void WhenShown(std::function<void(D*)> act) {
  // Call this before the command that opens the dialog, which blocks in its own event loop; the
  // timers run inside that loop. The counter and the poll function are shared pointers because
  // this function returns before the first tick.
  auto tries = std::make_shared<int>(0);
  auto poll = std::make_shared<std::function<void()>>();
  *poll = [act, tries, poll] {
    // A modal window of another type does not match the cast, so the polling goes on until a D is
    // in front or the tries run out.
    if (auto* d = qobject_cast<D*>(QApplication::activeModalWidget())) {
      act(d);
      return;
    }
    if (++*tries > 1500) {  // 30 s: ample for a loaded machine
      ADD_FAILURE() << "the dialog did not show";
      // Closes whatever is open, so that the blocked command can return and the test ends with a
      // failure instead of hanging.
      if (QWidget* w = QApplication::activeModalWidget()) w->close();
      return;
    }
    QTimer::singleShot(20, *poll);
  };
  QTimer::singleShot(0, *poll);
}

TEST_F(FrameCmdsTest, PrintSetupsLandscapeReachesTheNextPrint) {
  if (!testenv::HaveProgram("pdfinfo")) GTEST_SKIP() << "pdfinfo is needed (scripts/setup)";
  SetFrameCmdTargets(nullptr);
  ASSERT_NO_FATAL_FAILURE(InsertPicture());
  QPrinter& printer = GetAppPrinter();
  printer.setOutputFormat(QPrinter::PdfFormat);
  // Starts from portrait, so that landscape afterwards can only have come from the dialog.
  printer.setPageOrientation(QPageLayout::Portrait);
  const fs::path pdf = dir / "map.pdf";
  printer.setOutputFileName(Q(pdf));

  bool chosen = false;
  WhenShown<QPageSetupDialog>([&chosen](QPageSetupDialog* d) {
    if (auto* landscape = d->findChild<QRadioButton*>(QStringLiteral("landscape"))) {
      landscape->click();
      chosen = true;
    }
    // Accepted even when the button was not found, so the command returns; the flag then fails the
    // test outside the dialog.
    d->accept();
  });
  Run(ID_FILE_PRINT_SETUP);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(printer.pageLayout().orientation(), QPageLayout::Landscape);

  WhenShown<QPrintDialog>([](QPrintDialog* d) { d->accept(); });
  Run(ID_FILE_PRINT);
  ASSERT_TRUE(fs::exists(pdf));
  std::string info;
  // The written page is measured, not the printer's setting, which shows that Print used the
  // printer the setup dialog changed.
  ASSERT_EQ(testenv::Run({"pdfinfo", pdf.string()}, &info), 0);
  // "Page size: 841.89 x 595.276 pts (A4)": wider than high.
  const size_t at = info.find("Page size:");
  ASSERT_NE(at, std::string::npos) << info;
  double w = 0, h = 0;
  ASSERT_EQ(std::sscanf(info.c_str() + at, "Page size: %lf x %lf", &w, &h), 2) << info;
  EXPECT_GT(w, h) << info;
  // The printer is shared by the whole program, so orientation and file name are put back for
  // whoever uses it next.
  printer.setPageOrientation(QPageLayout::Portrait);
  printer.setOutputFileName(QString());
}

// The real track dialog: each command asks with its own prompt, and what
// is ticked when OK is pressed is handed on.
TEST_F(FrameCmdsTest, TheTrackDialogAsksWithThePromptOfItsCommand) {
  // selectTracks is left unset, so the real dialog opens; export and merge are still recorded and
  // write nothing.
  FrameCmdTargets_S t;
  t.exportGpx = [this](ptrList_T<kdzLine_C>& l, const char16_t*) {
    handed = Items(l);
    return true;
  };
  t.mergeTracks = [this](ptrList_T<kdzLine_C>& l) {
    merged.push_back(Items(l));
    return true;
  };
  SetFrameCmdTargets(&t);
  kdzLine_C* a = AddTrack(u"A", 8.0);
  kdzLine_C* b = AddTrack(u"B", 8.2);
  const struct {
    int id;
    uint32_t prompt;
  } cases[] = {{ID_EXPORT_TRACKS, 255}, {ID_MERGE_TRACKS, 343}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    QString prompt;
    int rows = 0;
    WhenShown<CSelectTrackDlg>([&prompt, &rows](CSelectTrackDlg* d) {
      prompt = d->Prompt()->text();
      rows = d->Grid()->rowCount();
      // OK is pressed without touching a tick. Both tracks are expected below, so the dialog has
      // to open with every row ticked.
      d->OkButton()->click();
    });
    // Queued in both rounds, though Export is the one command of the two that asks for a file.
    answers.ChooseFile(dir / "both.gpx");
    Run(c.id);
    EXPECT_EQ(prompt, Lang(c.prompt));
    EXPECT_EQ(rows, 2);
  }
  EXPECT_EQ(handed, (std::vector<kdzLine_C*>{a, b}));
  EXPECT_EQ(merged, (std::vector<std::vector<kdzLine_C*>>{{a, b}}));
  EXPECT_TRUE(answers.messages.empty());
  // The merge chose no file.
  EXPECT_EQ(answers.fileRequests.size(), 1u);
}

}  // namespace
