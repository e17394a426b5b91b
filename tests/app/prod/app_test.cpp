/*
 * Starts the whole application inside the test process, often several times in one test, and
 * checks what it shows, stores and leaves on disk. The fixture joins a user with folders of its
 * own to scripted answers, which reply to message boxes and record their texts. A typical test
 * arranges options or files, calls Start, looks through Frame, Mgr and app, then calls Stop and
 * starts again to see what was kept. The project manager outlives the application object, so tests
 * that need a start with no project open close it themselves. The table of startup arguments runs
 * without an application.
 */
#include "app/prod/app.h"

#include <gtest/gtest.h>

#include <QtGui/QAction>
#include <QtGui/QImage>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDockWidget>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QToolBar>
#include <functional>
#include <memory>

#include "app/prod/appfixture.h"
#include "app/prod/dialogs/prjmgrdlg.h"
#include "app/prod/document/mydoc.h"
#include "app/prod/frame/mainframe.h"
#include "app/prod/mappagecount.h"
#include "app/prod/qtapp.h"
#include "app/prod/shelltest.h"
#include "common/qtwait.h"
#include "common/testenv.h"
#include "map/core/iconimagelist.h"
#include "map/googlemapview.h"
#include "settings/cmdline.h"
#include "settings/langstring.h"
#include "settings/notify.h"
#include "settings/options.h"
#include "settings/registry.h"
#include "settings/viewoptions.h"
#include "settings/zonetime.h"
#include "store/project/iconmgr.h"
#include "store/project/prjmgr.h"

namespace fs = std::filesystem;

namespace {

// What follows the project's name in the main window's title; the name gets a "*" while the
// document is modified.
constexpr char kTitleTail[] = " - Vornik GPS Ombrix PC Utility V4.1";

using apptest::Mgr;
using apptest::Q;
// The text of an options value, or "<absent>".
std::string OptionText(const char16_t* name) {
  CRegistry key;
  const std::u16string path = GetOptionsKeyPath().toStdU16String();
  // A missing key and a missing value give the same text, which keeps both apart from a value
  // stored as empty.
  if (!key.OpenKey(path.c_str())) return "<absent>";
  CRegEntry& e = key.Entry(name);
  if (!e.Exists()) return "<absent>";
  return QString::fromUtf16(e.GetText()).toStdString();
}

class AppTest : public apptest::AppTest {
 protected:
  fs::path Workspace() { return user.documents / "OmbrixV4_Workspace"; }

  // Both members are built after the apptest::AppTest base and destroyed before it, answers first,
  // so the base's constructor and destructor run without them.
  shelltest::FreshUser user;
  shelltest::ScriptedUser answers;
};

TEST_F(AppTest, FirstStartMakesTheWorkspaceAndAnUntitledProject) {
  ASSERT_TRUE(Start());
  EXPECT_EQ(GetWorkspaceLocation(), Q(Workspace()));
  EXPECT_TRUE(fs::is_directory(Workspace() / "Untitled"));
  EXPECT_EQ(Mgr().GetActivePrjName(), u"Untitled");
  EXPECT_EQ(Frame()->windowTitle().toStdString(), std::string("Untitled") + kTitleTail);
  // The title must follow the flag at once, with no event processing in between.
  app->Document()->SetModifiedFlag(true);
  EXPECT_EQ(Frame()->windowTitle().toStdString(), std::string("Untitled*") + kTitleTail);
  // Closing with the flag set asks whether to save, so it is cleared before the test goes on to
  // Stop.
  app->Document()->SetModifiedFlag(false);
  EXPECT_TRUE(answers.messages.empty());
  // The language choice is stored from the first run on.
  EXPECT_EQ(OptionText(u"DisplayLanguage"), "0");

  // A stored workspace is used as it stands, even when its folder is gone.
  Stop();
  // Only the folder goes; the location stays in the options. The next start must therefore make
  // the same folder again instead of choosing another.
  fs::remove_all(Workspace());
  ASSERT_TRUE(Start());
  EXPECT_EQ(GetWorkspaceLocation(), Q(Workspace()));
  EXPECT_TRUE(fs::is_directory(Workspace() / "Untitled"));
}

// What the Project Manager lists, in order of name: "a|b".
std::string ManagerList() {
  // The dialog is filled but never shown, so its list can be read without an event loop or a user.
  CPrjMgrDlg dlg;
  dlg.Fill(QString());
  QStringList names;
  for (int i = 0; i < dlg.List()->count(); ++i) names << dlg.List()->item(i)->text();
  // Sorting here makes the expected texts independent of the order in which the dialog lists the
  // projects.
  names.sort();
  return names.join(u'|').toStdString();
}

// Follows one workspace through six starts: an automatic project that stayed empty gives way to
// the next start's, while one with saved content, or one the user named, stays.
TEST_F(AppTest, EachStartLeavesOneEmptyProjectWhateverItsLanguage) {
  struct Restore {
    // The language is process-wide state. Resetting it in a destructor also covers a failed
    // ASSERT, which returns from the test early.
    ~Restore() { SetDesiredLanguage(0); }
  } restore;
  // Each start as a new process: no project open, the language chosen anew.
  const auto StartIn = [&](LangId lang) {
    // The manager still holds the project of the start before, because Stop does not end the
    // process; a real new process would have none open.
    Mgr().CloseActivePrj();
    SetDesiredLanguage(0);
    // An ASSERT inside a lambda leaves only the lambda, so after a failure here the test goes on
    // to its next check.
    ASSERT_TRUE(SetDisplayLanguage(lang));
    ASSERT_TRUE(Start());
  };
  const auto KeepATrack = [&] {
    apptest::AddLoggedTrack(u"Morning", 8.0, 0);
    app->Document()->SetModifiedFlag(true);
    // The save goes straight to the manager, past the document, so the test sets and clears the
    // document's modified flag itself.
    ASSERT_EQ(Mgr().SaveActivePrj(), PRJ_OK);
    app->Document()->SetModifiedFlag(false);
  };
  // The very first start, in German, makes one project.
  StartIn(0x407);
  EXPECT_EQ(ManagerList(), "Unbenannt");
  EXPECT_EQ(Mgr().GetActivePrjName(), u"Unbenannt");
  Stop();

  // The first start in French: the German start's project held nothing.
  StartIn(0x40C);
  // "Unbenannt" is gone from the list: it was empty, so the French start put its own project in
  // its place.
  EXPECT_EQ(ManagerList(), "Sans titre");
  EXPECT_EQ(Mgr().GetActivePrjName(), u"Sans titre");
  // Something saved in it makes it the user's: it stays.
  KeepATrack();
  Stop();
  // So does a project the user made under another name, empty or not.
  std::u16string trip = u"Trip";
  // "Trip" is created and closed with nothing in it, to show that being empty is not enough for a
  // project to be removed.
  ASSERT_NE(Mgr().CreatePrj(trip, nullptr), nullptr);
  Mgr().CloseActivePrj();

  StartIn(kLangEnglish);
  EXPECT_EQ(ManagerList(), "Sans titre|Trip|Untitled");
  KeepATrack();
  Stop();
  // With "Untitled" kept, each start's project takes the next free name,
  // and the next start's takes it over.
  for (int start = 0; start < 2; ++start) {
    // The first pass makes "Untitled_1" because "Untitled" now holds a track. The second finds
    // that "Untitled_1" empty and uses the name again, so no "Untitled_2" appears.
    StartIn(kLangEnglish);
    EXPECT_EQ(ManagerList(), "Sans titre|Trip|Untitled|Untitled_1");
    EXPECT_EQ(Mgr().GetActivePrjName(), u"Untitled_1");
    Stop();
  }
}

TEST_F(AppTest, WithoutDocumentsFolderTheWorkspaceIsInHome) {
  // The variable names a folder that does not exist, which must count as having no documents
  // folder at all.
  user.Set("XDG_DOCUMENTS_DIR", user.root / "no-such-folder");
  ASSERT_TRUE(Start());
  EXPECT_EQ(GetWorkspaceLocation(), Q(user.home / "OmbrixV4_Workspace"));
  EXPECT_TRUE(fs::is_directory(user.home / "OmbrixV4_Workspace" / "Untitled"));
}

// Each case blocks one folder the program needs and expects exactly one error box naming that
// folder. Only the settings case still lets a project open, since projects are not kept there.
TEST_F(AppTest, FoldersThatCannotBeWrittenAreNamedWithTheReason) {
  // A plain file where a folder should be: refused even to root.
  const fs::path file = user.root / "plain-file";
  testenv::WriteFile(file, "x");
  const std::string why = " cannot be written: Not a directory. ";
  const std::string noProject = "No project can be opened or saved until it can.";
  struct Case {
    const char* what;
    // Called in the loop once the case's own FreshUser exists, not while the table is built; the
    // expected messages, by contrast, are put together here at once from the path of the plain
    // file.
    std::function<void()> arrange;
    std::string message;
    bool projectOpens;
  };
  const Case cases[] = {
      {"workspace below a file", [&] { SetWorkspaceLocation(Q(file / "ws")); },
       "The folder " + (file / "ws").string() + why + noProject, false},
      {"workspace is a file", [&] { SetWorkspaceLocation(Q(file)); },
       "The folder " + file.string() + why + noProject, false},
      {"program folder below a file", [&] { user.Set("XDG_DATA_HOME", file / "data"); },
       "The folder " + (file / "data" / "Ombrix" / "ActiveProject").string() + why + noProject,
       false},
      {"settings below a file", [&] { user.Set("XDG_CONFIG_HOME", file / "config"); },
       "The settings folder " + (file / "config" / "ombrix").string() + why +
           "Options and the answers you give will not be kept.",
       true},
  };
  for (const Case& c : cases) {
    shelltest::FreshUser fresh;
    c.arrange();
    // One answers object serves all the cases, so its messages are emptied for the count and the
    // text below to be this case's alone.
    answers.messages.clear();
    ASSERT_TRUE(Start()) << c.what;
    ASSERT_EQ(answers.messages.size(), 1u) << c.what;
    EXPECT_EQ(answers.messages[0].toStdString(), c.message) << c.what;
    EXPECT_EQ(answers.types[0], kMbOK | kMbIconError) << c.what;
    EXPECT_EQ(Mgr().IsPrjOpen(), c.projectOpens) << c.what;
    // Brings the commands' enabled states up to date before they are read. Saving and reading a
    // log need a project; setting up the GPS does not.
    Frame()->UpdateCommands();
    for (int id : {ID_FILE_SAVE, ID_FILE_SAVE_AS, ID_READ_LOG})
      EXPECT_EQ(Frame()->Command(id)->isEnabled(), c.projectOpens) << c.what << " " << id;
    EXPECT_TRUE(Frame()->Command(ID_CONFIG_GPS)->isEnabled()) << c.what;
    Stop();
    // Stop leaves the manager's project open, and the last case does open one.
    Mgr().CloseActivePrj();
  }
}

// Checks the window right after a first start: where the bars are, the pages in their order, the
// time zone box and the commands, then the commands again with the project closed.
TEST_F(AppTest, MainWindowHasItsBarsPagesAndCommands) {
  ASSERT_TRUE(Start());
  CMainFrame* f = Frame();
  EXPECT_TRUE(f->isVisible());
  EXPECT_EQ(f->dockWidgetArea(f->TabBar()), Qt::RightDockWidgetArea);
  // 400 pixels, or more when the page titles need it to read whole.
  EXPECT_GE(f->LowerTabsWidth(), 400);
  // The dock need only come within 12 pixels of the wanted width, while the wanted width itself is
  // checked exactly as a minimum above.
  EXPECT_NEAR(f->TabBar()->width(), f->LowerTabsWidth(), 12);
  EXPECT_EQ(f->TabBar()->windowTitle(), QStringLiteral("Wnd Tabs"));
  auto* toolbar = f->findChild<QToolBar*>(QStringLiteral("MainToolBar"));
  ASSERT_NE(toolbar, nullptr);
  EXPECT_EQ(f->toolBarArea(toolbar), Qt::TopToolBarArea);
  EXPECT_EQ(f->centralWidget(), f->m_wndUpperTabs);

  const QStringList upper = {QStringLiteral("Google Map"), QStringLiteral("Track Editor")};
  // The count is asserted before the loop, so a missing or extra page is reported as such and not
  // as a row of wrong titles.
  ASSERT_EQ(f->m_wndUpperTabs->count(), upper.size());
  for (int i = 0; i < upper.size(); ++i) EXPECT_EQ(f->m_wndUpperTabs->tabText(i), upper[i]);
  // MapView() is the page titled "Track Editor"; the page titled "Google Map" is the other one, at
  // index 0.
  EXPECT_EQ(f->m_wndUpperTabs->widget(1), f->MapView());
  const QStringList lower = {QStringLiteral("Track List"), QStringLiteral("Speed/Altitude View"),
                             QStringLiteral("Photo View"), QStringLiteral("Photo List"),
                             QStringLiteral("Media List")};
  ASSERT_EQ(f->m_wndLowerTabs->count(), lower.size());
  for (int i = 0; i < lower.size(); ++i) EXPECT_EQ(f->m_wndLowerTabs->tabText(i), lower[i]);

  EXPECT_EQ(f->TimeZoneLabel()->text(), QStringLiteral("Display Time Zone:"));
  EXPECT_EQ(f->TimeZoneBox()->currentData().toString(), GetDispTimeZone());
  EXPECT_GE(f->minimumWidth(), 200);
  EXPECT_GE(f->minimumHeight(), 200);

  struct Rule {
    int id;
    bool enabled;
  };
  const Rule rules[] = {
      {ID_FILE_NEW, true},     {ID_FILE_OPEN, true},      {ID_FILE_SAVE, true},
      {ID_FILE_SAVE_AS, true}, {ID_EXPORT_PROJECT, true}, {ID_USERS_MANUAL, true},
      {ID_READ_LOG, true},     {ID_IMPORT_PROJECT, true}, {ID_OPTIONS, true},
      {ID_APP_ABOUT, true},    {ID_ICON_MANAGER, true},   {ID_IMPORT_ICONS, true},
  };
  for (const Rule& r : rules) {
    // The command must exist before its state is read through the pointer; a failed ASSERT ends
    // the test here instead of following a null.
    ASSERT_NE(f->Command(r.id), nullptr) << r.id;
    EXPECT_EQ(f->Command(r.id)->isEnabled(), r.enabled) << r.id;
  }
  EXPECT_EQ(f->Command(ID_APP_ABOUT)->text(), QStringLiteral("&About Ombrix V4"));
  EXPECT_EQ(f->Command(ID_ONLINE_SUPPORT)->text(), QStringLiteral("&Technical Support"));
  // Without a project the project commands are off.
  Mgr().CloseActivePrj();
  // The project was closed through the manager alone, so the frame is told to work out its command
  // states again.
  f->UpdateCommands();
  EXPECT_FALSE(f->Command(ID_FILE_SAVE)->isEnabled());
  EXPECT_TRUE(f->Command(ID_FILE_NEW)->isEnabled());
}

// Uses three starts: the first sets size and dock width, the second checks them and floats the
// bar, the third checks that it still floats.
TEST_F(AppTest, BarLayoutAndPlacementSurviveARestart) {
  ASSERT_TRUE(Start());
  Frame()->resize(900, 640);
  Frame()->resizeDocks({Frame()->TabBar()}, {520}, Qt::Horizontal);
  // Lets the pending layout run, so that the width read next is the one the dock really got.
  QApplication::processEvents();
  // The width after the restart is compared with this measured value, not with 520, because the
  // layout may settle a few pixels away from what was asked.
  const int width = Frame()->TabBar()->width();
  EXPECT_NEAR(width, 520, 12);
  Stop();

  ASSERT_TRUE(Start());
  EXPECT_EQ(Frame()->size(), QSize(900, 640));
  EXPECT_EQ(Frame()->dockWidgetArea(Frame()->TabBar()), Qt::RightDockWidgetArea);
  EXPECT_EQ(Frame()->TabBar()->width(), width);
  Frame()->TabBar()->setFloating(true);
  Stop();

  ASSERT_TRUE(Start());
  EXPECT_TRUE(Frame()->TabBar()->isFloating());
}

TEST_F(AppTest, NewAssetsReachTheProgramFolderAtTheNextStartAndTheUsersFilesStay) {
  const fs::path assets = user.root / "share" / "ombrix";
  // Writes a 16 by 16 PNG of one colour and makes its folder when needed. Distinct colours keep
  // the files apart in content.
  const auto icon = [](const fs::path& file, QColor colour) {
    fs::create_directories(file.parent_path());
    QImage img(16, 16, QImage::Format_RGB32);
    img.fill(colour);
    ASSERT_TRUE(img.save(Q(file), "PNG"));
  };
  icon(assets / "icon" / "Pin.png", Qt::red);
  user.Set("OMBRIX_ASSETS_DIR", assets);
  ASSERT_TRUE(Start());
  const fs::path program = app->ProgramFolder();
  EXPECT_TRUE(fs::exists(program / "icon" / "Pin.png"));
  IconImageList_C& pool = app->IconImageList();
  // GetIndex answers an unknown name with the default icon's index, so a different index is the
  // proof that the image was found.
  EXPECT_NE(pool.GetIndex(u"Pin.png"), pool.DefaultIconIndex());
  Stop();

  // The user adds an icon of their own; the next release brings new files.
  icon(program / "icon" / "mine.png", Qt::blue);
  // The file's bytes are kept to show that the next start leaves the user's icon exactly as it
  // was, not merely present.
  const std::string mine = testenv::ReadFile(program / "icon" / "mine.png");
  // Both files are new to the assets while the program folder already exists, so the copy must add
  // to a filled folder, including a subfolder it did not have.
  icon(assets / "icon" / "Star.png", Qt::yellow);
  testenv::WriteFile(assets / "web" / "js" / "page.js", "// map page\n");
  ASSERT_TRUE(Start());
  EXPECT_TRUE(fs::exists(program / "icon" / "Star.png"));
  EXPECT_EQ(testenv::ReadFile(program / "web" / "js" / "page.js"), "// map page\n");
  EXPECT_EQ(testenv::ReadFile(program / "icon" / "mine.png"), mine);
  IconImageList_C& again = app->IconImageList();
  EXPECT_NE(again.GetIndex(u"Star.png"), again.DefaultIconIndex());
  // The name is given without its extension here and with it above; both forms must find the
  // image.
  EXPECT_NE(again.GetIndex(u"mine"), again.DefaultIconIndex());
}

// The list holds the icons of the open project, not those of the pool: an icon shows in it only
// once it has been added to that project.
TEST_F(AppTest, ProjectIconImagesFollowTheOpenProject) {
  user.Set("OMBRIX_ASSETS_DIR", OMBRIX_BINARY_DIR "/share/ombrix");
  ASSERT_TRUE(Start());
  // The same reference is used to the end of the test, so switching projects must refill this
  // list, not replace it by another object.
  IconImageList_C& icons = app->Document()->PrjIconImageList();
  ASSERT_TRUE(icons.IsLoaded());
  // The default index means that the new project has no such icon yet.
  EXPECT_EQ(icons.GetIndex(u"Pin"), icons.DefaultIconIndex());
  // An icon taken from the pool shows at once.
  ASSERT_EQ(AddPrjIcon(u"Pin"), u"Pin");
  EXPECT_NE(icons.GetIndex(u"Pin"), icons.DefaultIconIndex());
  EXPECT_NE(icons.GetIndex(u"Pin.png"), icons.DefaultIconIndex());
  // Another project has icons of its own.
  ASSERT_TRUE(app->Document()->NewPrj(QStringLiteral("Second"), QString()));
  // "Pin" was added to the first project only, so the lookup falls back to the default again.
  EXPECT_EQ(icons.GetIndex(u"Pin"), icons.DefaultIconIndex());
}

// Stored options are set first, then the start must read them. The units must come through a Stop
// as the options last had them, while the view options are written out.
TEST_F(AppTest, UnitsAreReadAtStartAndNeverWrittenBack) {
  SetDistanceUnit(2);
  SetLatLongUnit(1);
  {
    // The key is opened for creation and closed at the end of this block, before the program
    // starts and reads it.
    CRegistry key(kRegCreateKey);
    ASSERT_TRUE(key.OpenKey(GetOptionsKeyPath().toStdU16String().c_str()));
    key.Entry(u"AppViewOptions_ShowCalibPoint").SetText(u"1");
  }
  // With the globals at 0, the 2 and the 1 expected after Start can have come only from the stored
  // options.
  g_DistanceUnit = 0;
  g_LatLongUnit = 0;
  ASSERT_TRUE(Start());
  EXPECT_EQ(CrevAzudavaApp::DistanceUnit(), 2);
  EXPECT_EQ(CrevAzudavaApp::LatLongUnit(), 1);
  const AppViewOptions_S& view = AppViewOptions_S::g_GetViewOptions();
  EXPECT_EQ(view.m_bShowCalibPoint, 1);
  EXPECT_EQ(view.m_bShowExternalPOI, 1);  // absent: the default stays
  EXPECT_EQ(view.m_bShowPOIInfoTip, 0);

  // The Options dialog changes a unit while the program runs.
  SetDistanceUnit(1);
  EXPECT_EQ(CrevAzudavaApp::DistanceUnit(), 1);
  Stop();
  // The stored unit is the 1 set while the program ran; a write-back of the value read at the
  // start would have put 2 here.
  EXPECT_EQ(GetDistanceUnit(), 1);
  EXPECT_EQ(GetLatLongUnit(), 1);
  EXPECT_EQ(OptionText(u"AppViewOptions_ShowCalibPoint"), "1");
  // This value was absent before the start, so finding it now shows that view options are stored
  // even when they hold their default.
  EXPECT_EQ(OptionText(u"AppViewOptions_ShowExternalPOI"), "1");
  EXPECT_EQ(OptionText(u"AppViewOptions_ShowPOIInfoTip"), "0");
}

// A test switch that names no known test still lets the program start, but with no project open
// and no request to quit.
TEST_F(AppTest, TestSwitchRunsTheNamedTestAndAnUnknownNameOpensNothing) {
  struct Case {
    const char* arg;
  };
  // Names match exactly: the wrong case is an unknown test too.
  const Case cases[] = {{"-test:nosuch"}, {"/TEST:testprojectfunction"}, {"-test"}};
  for (const Case& c : cases) {
    // The check below is that the start opens nothing, which a project left over in the manager
    // would spoil.
    Mgr().CloseActivePrj();
    ASSERT_TRUE(Start({QString::fromLatin1(c.arg)})) << c.arg;
    EXPECT_FALSE(Mgr().IsPrjOpen()) << c.arg;
    EXPECT_FALSE(app->QuitPosted()) << c.arg;
    app.reset();
  }
  // The known name begins with a small "t"; this one differs from it in that letter alone and must
  // be refused.
  EXPECT_FALSE(RunNamedTest(QStringLiteral("TestProjectFunction")));
}

// Runs the built-in project test through the command line and checks the projects, the template
// and the package it leaves, and that it asks to quit with code 0.
TEST_F(AppTest, TheProjectTestDrivesEveryProjectOperation) {
  // The test imports "test.qmm" from the home folder: make one.
  ASSERT_TRUE(Start());
  ASSERT_TRUE(app->Document()->ExportPrj(Q(user.home / "test.qmm"), QStringLiteral("Untitled")));
  app.reset();
  Mgr().CloseActivePrj();
  // The first start and the export are only preparation; clearing here makes the count of one
  // message below belong to the second start.
  answers.messages.clear();

  // The package is named like the saved project "test": replacing it is
  // asked first.
  answers.Answer(kIdYes);
  // The named test runs within Start, so the answer to its question has to be queued before this
  // call.
  ASSERT_TRUE(Start({QStringLiteral("-test:testProjectFunction")}));
  EXPECT_TRUE(app->QuitPosted());
  EXPECT_EQ(app->ExitCode(), 0);
  for (const char* name : {"test12", "test1234", "test", "test1"})
    EXPECT_TRUE(fs::is_directory(Workspace() / name)) << name;
  EXPECT_TRUE(Mgr().TemplateExists(u"newPrjTemp"));
  EXPECT_TRUE(fs::is_regular_file(user.home / "test1.qmm"));
  EXPECT_EQ(Mgr().GetActivePrjName(), u"test1");
  ASSERT_EQ(answers.messages.size(), 1u) << answers.LastMessage().toStdString();
  EXPECT_TRUE(answers.messages[0].startsWith(
      QStringLiteral("The workspace already holds a project named \"test\"")));
}

// Exports a package, then starts the program with it as the argument. The project must be open
// under the package's name, linked to that file, and loaded only once.
TEST_F(AppTest, PackageArgumentIsImportedAndOpened) {
  ASSERT_TRUE(Start());
  const fs::path pkg = user.root / "Lake Trip.qmm";
  ASSERT_TRUE(app->Document()->ExportPrj(Q(pkg), QStringLiteral("Untitled")));
  app.reset();
  Mgr().CloseActivePrj();

  // The counters are made before Start because the load they count happens during it.
  apptest::LoadNotices loaded;
  apptest::MapPageCount pages;
  // Saving the package made the workspace project "Lake Trip": replace it.
  answers.Answer(kIdYes);
  ASSERT_TRUE(Start({Q(pkg)}));
  EXPECT_EQ(Mgr().GetActivePrjName(), u"Lake Trip");
  EXPECT_EQ(Frame()->windowTitle().toStdString(), std::string("Lake Trip") + kTitleTail);
  // Save writes back to the package it was started with.
  EXPECT_EQ(app->Document()->GetPackageFile(), Q(pkg));
  // One load of the project: the views fill once, and the web map in front
  // writes its page and loads it once.
  auto* web = dynamic_cast<CGoogleMapView*>(Frame()->UpperPage(kUpperWebMap));
  ASSERT_NE(web, nullptr);
  // Waits until the page is shown, is not loading and has no rebuild pending. Counting earlier
  // could miss a second load still on its way and pass by mistake.
  EXPECT_TRUE(testenv::WaitFor(
      [&] { return web->IsMapPageShown() && !web->IsMapPageLoading() && !web->IsRebuildPending(); },
      30000));
  EXPECT_EQ(loaded.Count(), 1);
  EXPECT_EQ(pages.Writes(), 1);
  EXPECT_EQ(pages.Loads(), 1);
}

// Each argument is judged whole: a file name, even one with "-" in it or
// starting with "/", never reaches the key parser; a key value holding a
// blank (one argument from the shell) stays one value.
TEST(StartupArgsTest, FileNamesStayOutOfTheKeys) {
  // In the first three rows the key is what "-trip.qmm" or "/trip.qmm" would give if part of a
  // file name were taken for a switch, and it must be absent. In the last row the path follows
  // "/k:", so it is the key's value and no file name results.
  const struct {
    QStringList args;
    QString fileName;
    QString key;
    const char* value;  // null: key absent
  } cases[] = {
      {{"/home/u/my-trip.qmm"}, "/home/u/my-trip.qmm", "trip.qmm", nullptr},
      {{"/trip.qmm"}, "/trip.qmm", "trip.qmm", nullptr},
      {{"my-trip.qmm"}, "my-trip.qmm", "trip.qmm", nullptr},
      {{"-test:testProjectFunction"}, "", "test", "testProjectFunction"},
      {{"/TEST:testProjectFunction", "/home/u/a.qmm"},
       "/home/u/a.qmm",
       "test",
       "testProjectFunction"},
      {{"-k:two words", "b.qmm"}, "b.qmm", "k", "two words"},
      {{"a.qmm", "b.qmm", "-z"}, "a.qmm", "z", ""},
      {{"/k:/home/u/trip.qmm"}, "", "k", "/home/u/trip.qmm"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.join(u' ').toStdString());
    // The program's own name comes first, as in a real argument list, and must not be taken for
    // the file name. With "a.qmm" and "b.qmm" both given, the first one wins.
    const StartupArgs_S got = ParseStartupArgs(QStringList{"ombrix"} + c.args);
    EXPECT_EQ(got.fileName, c.fileName);
    CCmdLineParser parser(got.commandLine);
    const QString* value = parser.GetKeyValue(c.key);
    // A key without a value, such as "-z", gives a pointer to an empty text, while a key that was
    // not given gives null; the two must stay distinct.
    if (!c.value) {
      EXPECT_EQ(value, nullptr);
    } else {
      ASSERT_NE(value, nullptr);
      EXPECT_EQ(*value, QString::fromUtf8(c.value));
    }
  }
}

// A package that cannot be read must make Start fail with a single message and leave no project
// folder of its name in the workspace.
TEST_F(AppTest, BrokenPackageArgumentShowsTheMessageAndEnds) {
  const fs::path pkg = user.root / "broken.qmm";
  // The first four bytes are those of a zip file but the rest is not, so a look at the signature
  // alone would accept it.
  testenv::WriteFile(pkg, "PK\x03\x04 not really");
  EXPECT_FALSE(Start({Q(pkg)}));
  ASSERT_EQ(answers.messages.size(), 1u);
  EXPECT_EQ(answers.messages[0], QStringLiteral("Failed to open project - %1.").arg(Q(pkg)));
  EXPECT_FALSE(fs::exists(Workspace() / "broken"));
}

TEST_F(AppTest, PhotoTimeSettingsAreReadAtStart) {
  SetPhotoTimeZone(QStringLiteral("India Standard Time"));
  SetMaxDiffPhotoTime(30);
  SetGroupPhotoDistance(75);
  ASSERT_TRUE(Start());
  const AppViewOptions_S& view = AppViewOptions_S::g_GetViewOptions();
  EXPECT_EQ(view.m_photoZone.StdName(), QStringLiteral("India Standard Time"));
  // The bias is in minutes to add to local time to get UTC. India is 5 hours 30 minutes ahead,
  // which gives -(5 * 60 + 30) = -330.
  EXPECT_EQ(view.m_photoZone.StandardBias(), -330);
  EXPECT_EQ(view.m_nMaxDiffPhotoTime, 30);
  EXPECT_EQ(view.m_nGroupPhotoDistance, 75);
}

// Choosing a zone must do three things at once: notify listeners one time with the new bias,
// change the zone in use, and store it for the next start.
TEST_F(AppTest, DisplayTimeZoneBoxStoresTheZoneAndPassesItsBias) {
  ASSERT_TRUE(Start());
  QComboBox* box = Frame()->TimeZoneBox();
  const int tokyo = box->findData(QStringLiteral("Tokyo Standard Time"));
  ASSERT_GE(tokyo, 0);
  struct Heard {
    int count = 0;
    int bias = 0;
  } heard;
  // The handler captures nothing, since its result goes through the user pointer; heard must
  // therefore outlive the subscription, which ends before it leaves scope.
  const int id = NotifySubscribe(
      [](int, int ev, void* data, void* user) {
        if (ev != NTF_DISP_TIMEZONE) return;
        auto* h = static_cast<Heard*>(user);
        ++h->count;
        // For this event data points to an int holding the bias in minutes.
        h->bias = *static_cast<int*>(data);
      },
      &heard);
  box->setCurrentIndex(tokyo);
  // setCurrentIndex does not emit activated, which Qt sends only for a choice by the user, so the
  // test emits it to play that part.
  emit box->activated(tokyo);
  NotifyUnsubscribe(id);
  EXPECT_EQ(heard.count, 1);
  // Tokyo is 9 hours ahead of UTC: -(9 * 60) = -540.
  EXPECT_EQ(heard.bias, -540);
  EXPECT_EQ(GetDispZone().StdName(), QStringLiteral("Tokyo Standard Time"));
  EXPECT_EQ(GetDispTimeZone(), QStringLiteral("Tokyo Standard Time"));
  Stop();
  ASSERT_TRUE(Start());
  EXPECT_EQ(Frame()->TimeZoneBox()->currentData().toString(),
            QStringLiteral("Tokyo Standard Time"));
  EXPECT_EQ(GetDispZone().StdName(), QStringLiteral("Tokyo Standard Time"));
}

// Covers both ways out of the question: Cancel refuses the close and leaves window and project as
// they were, No closes the window without saving the project.
TEST_F(AppTest, ClosingWithUnsavedChangesAsksAndCancelKeepsRunning) {
  ASSERT_TRUE(Start());
  app->Document()->SetModifiedFlag(true);
  // The answer is queued before close, which asks its question before it returns.
  answers.Answer(kIdCancel);
  EXPECT_FALSE(Frame()->close());
  EXPECT_TRUE(Frame()->isVisible());
  EXPECT_EQ(answers.LastMessage(), QStringLiteral("Save changes to Untitled?"));
  EXPECT_TRUE(Mgr().IsPrjOpen());

  answers.Answer(kIdNo);
  EXPECT_TRUE(Frame()->close());
  CRegistry key;
  // The bars and the placement are already stored when close returns, before any Stop.
  ASSERT_TRUE(key.OpenKey(MainFrameStateKeyPath().c_str()));
  EXPECT_TRUE(key.Entry(u"BarState").Exists());
  EXPECT_TRUE(key.Entry(u"Placement").Exists());
}

// The addresses opened are recorded in answers.opened in the order of the commands, so each
// trigger is checked by its index.
TEST_F(AppTest, HelpCommandsOpenTheManualAndTheAddresses) {
  ASSERT_TRUE(Start());
  Frame()->Command(ID_USERS_MANUAL)->trigger();
  Frame()->Command(ID_ONLINE_SUPPORT)->trigger();
  ASSERT_EQ(answers.opened.size(), 2u);
  EXPECT_EQ(answers.opened[0],
            QUrl::fromLocalFile(Q(app->ProgramFolder() / "docs" / "manual" / "index.html")));
  EXPECT_EQ(answers.opened[1].scheme(), QStringLiteral("https"));

  // The installation's bundle names its own address.
  const fs::path share = user.root / "share";
  testenv::WriteFile(share / "ombrix" / "bundle.ini",
                     "[Software\\Vornik Applications\\Ombrix\\Bundle]\n"
                     "\"SoftwareUpdate\"=\"https://updates.example.com/ombrix\"\n");
  // The bundle file and this variable are set while the program runs, so the command has to look
  // the address up when it is triggered, not at the start.
  user.Set("XDG_DATA_DIRS", share);
  Frame()->Command(ID_SOFTWARE_UPDATE)->trigger();
  ASSERT_EQ(answers.opened.size(), 3u);
  EXPECT_EQ(answers.opened[2], QUrl(QStringLiteral("https://updates.example.com/ombrix")));

  app->TestCmdWnd()->OnTestCmd(3);
  EXPECT_EQ(answers.LastMessage(), QStringLiteral("CRegressionCmd::OnTestCmd3"));
}

TEST_F(AppTest, MainWindowScreenshot) {
  ASSERT_TRUE(Start());
  Frame()->resize(1200, 760);
  QApplication::processEvents();
  const QImage shot = Frame()->grab().toImage();
  ASSERT_FALSE(shot.isNull());
  // The grabbed image is in device pixels and the window's width in logical ones: 1200 at a ratio
  // of 2 makes an image 2400 wide.
  EXPECT_EQ(shot.width(), Frame()->width() * shot.devicePixelRatio());
  // Painted, not blank: many colours.
  QSet<QRgb> colours;
  // Every seventh pixel both ways is enough to tell a painted window from a blank one and keeps it
  // quick: 1200 by 760 pixels give 172 * 109 = 18748 samples.
  for (int y = 0; y < shot.height(); y += 7)
    for (int x = 0; x < shot.width(); x += 7) colours.insert(shot.pixel(x, y));
  EXPECT_GT(colours.size(), 8);
  EXPECT_TRUE(shot.save(QString::fromStdString(testenv::ShotPath("mainwindow.png"))));
}

}  // namespace
