// The frame's commands keep their word: a package never replaces a saved
// project unasked, Export Project only exports, and what a command cannot do
// it says.
#include <gtest/gtest.h>

#include <QtCore/QItemSelectionModel>
#include <QtGui/QAction>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QToolButton>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/prod/app.h"
#include "app/prod/appfixture.h"
#include "app/prod/dialogs/aboutdlg.h"
#include "app/prod/dialogs/prjmgrdlg.h"
#include "app/prod/document/mydoc.h"
#include "app/prod/frame/framecmds.h"
#include "app/prod/frame/mainframe.h"
#include "app/prod/framecommand.h"
#include "app/prod/joins/flickrjoin.h"
#include "app/prod/joins/mapjoin.h"
#include "app/prod/joins/photopagesjoin.h"
#include "common/testenv.h"
#include "map/mainmapview.h"
#include "photo/core/flickrclient.h"
#include "photo/core/photomgr.h"
#include "photo/flickrauthdlg.h"
#include "photo/imgviewer.h"
#include "photo/photogrid.h"
#include "photo/photolistdlg.h"
#include "settings/langstring.h"
#include "settings/options.h"
#include "store/command/undo.h"
#include "store/db/kdzlib.h"
#include "store/db/kdzobj.h"
#include "store/model/kdzmodel.h"
#include "store/project/prjmgr.h"
#include "utDM/filetime.h"

namespace fs = std::filesystem;

namespace {

using apptest::Mgr;
using apptest::Q;

// The open project's tracks: name and number of points, in list order.
std::vector<std::pair<std::u16string, int>> Tracks() {
  // Names are copied into the result, so it stays usable after the tracks it came from are merged
  // away.
  std::vector<std::pair<std::u16string, int>> out;
  ptrList_T<kdzLine_C> lines;
  Mgr().GetPrjObjLib()->GetLines(lines);
  for (auto* n = lines.head; n; n = n->next) {
    int points = 0;
    // The check for the track's last way point comes after the count, so that point is included
    // and the walk goes no further, whatever GetNext(-1) would return there. A track with no
    // points gives 0.
    for (kdzWayPoint_C* wp = n->data->GetFirstWayPoint(); wp; wp = wp->GetNext(-1)) {
      ++points;
      if (wp == n->data->GetLastWayPoint()) break;
    }
    // A track without a name is listed under an empty one, because a u16string must not be built
    // from a null pointer.
    out.emplace_back(n->data->fName ? n->data->fName : u"", points);
  }
  // Empties only the local list. The tracks stay in the project, where the merge test goes on to
  // use them after calling Tracks().
  lines.RemoveAll();
  return out;
}

// Fixture for tests that need the program running. A test queues replies in answers, sends a
// command through Run(), then checks what answers recorded and what the project manager and the
// workspace hold.
class FrameWordTest : public apptest::RunningAppTest {
 protected:
  void TearDown() override {
    // The targets may be a local variable of the test body, as in the merge test, and that is
    // already gone here. The pointer is therefore dropped before the base class takes the program
    // down.
    SetFrameCmdTargets(nullptr);
    RunningAppTest::TearDown();
  }
  // A track of five logged points, starting an hour after the one before.
  kdzLine_C* AddTrack(const char16_t* name, double lon0) {
    // The counter is raised after use: the first track gets 0, the second 1, the third 2, and
    // their times follow from that.
    return apptest::AddLoggedTrack(name, lon0, m_tracks++);
  }
  // Starts at 0 for each test, since gtest builds a new fixture object every time.
  int m_tracks = 0;
  // Asked of app on every call rather than kept, because a test may destroy app and start another.
  fs::path Workspace() const { return app->WorkspaceFolder(); }
  CmyPOIDoc* Doc() const { return app->Document(); }
  void Run(int id) { apptest::RunCommand(Frame(), id); }
};

TEST_F(FrameWordTest, OpeningAPackageNamedLikeAClosedProjectAsksFirst) {
  // Both packages are written here, and the file dialog is later pointed at the second one.
  const fs::path out = testenv::MakeTempDir("pkg");
  // The workspace project "trip", and a package trip.qmm of other content.
  ASSERT_EQ(Mgr().ExportPrjPackage(u"Untitled", out / "plain.qmm"), PRJ_OK);
  int err = PRJ_OK;
  ASSERT_EQ(Mgr().ImportPrjPackage(out / "plain.qmm", u"trip", &err), u"trip");
  // Added after plain.qmm was written, so the project "trip" lacks this category while Untitled
  // and Trip.qmm have it. That is how the loop tells the contents apart.
  GetPlaceMarkCategory(u"PackageOnly");
  // The package's name differs from the project "trip" only in its capital letter, so the question
  // comes up only if names are matched without regard to case.
  ASSERT_EQ(Mgr().ExportPrjPackage(u"Untitled", out / "Trip.qmm"), PRJ_OK);
  // With nothing unsaved, opening a package has no reason to ask about saving. The loop counts on
  // exactly one message per run.
  Doc()->SetModifiedFlag(false);
  // Both snapshots are taken once the setup is complete, so a later difference can only come from
  // the open command.
  const auto workspace = testenv::FileTree(Workspace());
  const auto trip = testenv::FileTree(Workspace() / "trip");

  struct Case {
    const char* what;
    int answer;
    const char* offered;     // the free name the question offers
    const char16_t* opened;  // the project open afterwards
  };
  // The cases share one workspace and must run in this order. Cancel leaves everything alone, so
  // "Trip (2)" is still free for the second case. Keeping both uses that name up, so the third
  // case is offered "Trip (3)".
  const Case cases[] = {
      {"cancel", kIdCancel, "\"Trip (2)\"", u"Untitled"},
      {"keep both", kIdNo, "\"Trip (2)\"", u"Trip (2)"},
      // The package's project takes the place of "trip", under its own name.
      {"replace", kIdYes, "\"Trip (3)\"", u"Trip"},
  };
  for (const Case& c : cases) {
    answers.ChooseFile(out / "Trip.qmm");
    answers.Answer(c.answer);
    // Messages pile up over the cases, so each case measures from its own starting count.
    const size_t asked = answers.messages.size();
    Run(ID_FILE_OPEN);
    ASSERT_EQ(answers.messages.size(), asked + 1) << c.what;
    const std::string q = answers.messages.back().toStdString();
    // The question names the project, its last save, the package and the
    // name the package would take beside it.
    EXPECT_NE(q.find("named \"trip\", last saved "), std::string::npos) << q;
    EXPECT_NE(q.find((out / "Trip.qmm").string()), std::string::npos) << q;
    EXPECT_NE(q.find(c.offered), std::string::npos) << q;
    EXPECT_EQ(answers.types.back(), kMbYesNoCancel | kMbIconQuestion);
    EXPECT_EQ(Mgr().GetActivePrjName(), c.opened) << c.what;
    // Holds after cancelling too, because Untitled itself has the category. After a replacement it
    // shows that the package's content was opened, as the old "trip" never had it.
    EXPECT_TRUE(apptest::HasCategory(u"PackageOnly")) << c.what;
    if (c.answer == kIdCancel) {
      EXPECT_EQ(testenv::FileTree(Workspace()), workspace) << c.what;
    }
    // Keeping both adds a folder, so only the folder of "trip" can be compared here, not the whole
    // workspace. The title has no star: the imported project opens unmodified.
    if (c.answer == kIdNo) {
      EXPECT_EQ(testenv::FileTree(Workspace() / "trip"), trip) << c.what;
      EXPECT_EQ(Doc()->GetTitle(), QStringLiteral("Trip (2)"));
    }
  }
  // The two names differ only in case, so this pair of checks needs a file system that tells case
  // apart.
  EXPECT_FALSE(fs::exists(Workspace() / "trip"));
  EXPECT_TRUE(fs::is_directory(Workspace() / "Trip"));
}

TEST_F(FrameWordTest, ExportProjectWritesAPackageAndLeavesTheProjectAsItIs) {
  GetPlaceMarkCategory(u"Unsaved");
  // Set by hand so that the star in the title is certain to be there before the export, and can be
  // seen to survive it.
  Doc()->SetModifiedFlag(true);
  // Taken after the edit, so anything the edit itself wrote is part of the snapshot and only the
  // export could cause a difference.
  const auto before = testenv::FileTree(Workspace());
  const fs::path pkg = testenv::MakeTempDir("out") / "Elsewhere.qmm";
  answers.ChooseFile(pkg);
  Run(ID_EXPORT_PROJECT);
  ASSERT_TRUE(fs::is_regular_file(pkg));
  // The path was asked for with a save dialog, not an open dialog.
  EXPECT_TRUE(answers.fileRequests.back().save);
  // Nothing in the workspace changed, not a byte, and the project keeps its
  // name and its unsaved mark.
  EXPECT_EQ(testenv::FileTree(Workspace()), before);
  EXPECT_EQ(Mgr().GetActivePrjName(), u"Untitled");
  EXPECT_EQ(Doc()->GetTitle(), QStringLiteral("Untitled*"));
  EXPECT_TRUE(apptest::HasCategory(u"Unsaved"));
  // The package holds the project as it stood, unsaved edit included.
  int err = PRJ_OK;
  // Importing adds a project folder to the workspace, so this has to come after the comparison
  // with the earlier snapshot.
  ASSERT_EQ(Mgr().ImportPrjPackage(pkg, u"Check", &err), u"Check");
  std::string count;
  // Reads the imported database from outside with the sqlite3 program. Empty output would become 0
  // in atoi and fail the check.
  testenv::Run({"sqlite3", (Workspace() / "Check" / "qmuser.poi").string(),
                "SELECT COUNT(*) FROM TypeD WHERE fZero=0 AND fName='Unsaved';"},
               &count);
  EXPECT_EQ(std::atoi(count.c_str()), 1);

  // Save goes where it went before, not to the exported package.
  answers.CancelFileDialog();
  // One more file dialog after Save shows that the project still has no place of its own and that
  // Elsewhere.qmm was not quietly adopted as one.
  const size_t dialogs = answers.fileRequests.size();
  Run(ID_FILE_SAVE);
  EXPECT_EQ(answers.fileRequests.size(), dialogs + 1);
  EXPECT_FALSE(fs::exists(Workspace() / "Elsewhere"));
}

TEST_F(FrameWordTest, MergeTracksIsUndoneAndRedoneFromTheEditMenu) {
  // The checks that Undo and Redo start out disabled depend on an empty history. Adding the tracks
  // below must not enter anything in it either.
  ClearUndoHistory();
  AddTrack(u"Morning", 8.0);
  AddTrack(u"Evening", 8.2);
  AddTrack(u"Night", 8.4);
  FrameCmdTargets_S ticks;
  // Answers the command's question of which tracks to merge by taking all it offers, in their
  // given order, so no dialog is needed.
  ticks.selectTracks = [](uint32_t, ptrList_T<kdzLine_C>& tracks) {
    std::vector<kdzLine_C*> all;
    for (auto* n = tracks.head; n; n = n->next) all.push_back(n->data);
    return std::optional<std::vector<kdzLine_C*>>(all);
  };
  SetFrameCmdTargets(&ticks);
  ASSERT_NE(GetMainAreaMapWnd(), nullptr);

  // The keys of the two items.
  EXPECT_EQ(Frame()->Command(ID_EDIT_UNDO)->shortcut(), QKeySequence(QStringLiteral("Ctrl+Z")));
  // Redo has two key sequences, and shortcut() would return only the first, so the whole list is
  // read.
  const QList<QKeySequence> redo = Frame()->Command(ID_EDIT_REDO)->shortcuts();
  EXPECT_TRUE(redo.contains(QKeySequence(QStringLiteral("Ctrl+Y"))));
  EXPECT_TRUE(redo.contains(QKeySequence(QStringLiteral("Ctrl+Shift+Z"))));
  // The enabled state is brought up to date by UpdateCommands(), so it is called before each group
  // of isEnabled() checks.
  Frame()->UpdateCommands();
  EXPECT_FALSE(Frame()->Command(ID_EDIT_UNDO)->isEnabled());
  EXPECT_FALSE(Frame()->Command(ID_EDIT_REDO)->isEnabled());

  const auto three = Tracks();
  ASSERT_EQ(three.size(), 3u);
  Run(ID_MERGE_TRACKS);
  using Track = std::pair<std::u16string, int>;
  // Three tracks of five points become one of 5 + 5 + 5 = 15, under the name of the first.
  EXPECT_EQ(Tracks(), std::vector<Track>{Track(u"Morning", 15)});
  Frame()->UpdateCommands();
  EXPECT_FALSE(Frame()->Command(ID_EDIT_REDO)->isEnabled());

  Run(ID_EDIT_UNDO);
  EXPECT_EQ(Tracks(), three);
  Frame()->UpdateCommands();
  // A single Undo brought back all three tracks and left nothing more to undo, so the merge is one
  // step in the history.
  EXPECT_FALSE(Frame()->Command(ID_EDIT_UNDO)->isEnabled());

  Run(ID_EDIT_REDO);
  EXPECT_EQ(Tracks(), std::vector<Track>{Track(u"Morning", 15)});
  // Undoing a second time shows that Redo put the step back into the history in working order.
  Run(ID_EDIT_UNDO);
  EXPECT_EQ(Tracks(), three);
}

TEST_F(FrameWordTest, TheProjectManagerIsInTheFileMenuAndAClickSelects) {
  int err = PRJ_OK;
  const fs::path pkg = testenv::MakeTempDir("pkg") / "Alps.qmm";
  ASSERT_EQ(Mgr().ExportPrjPackage(u"Untitled", pkg), PRJ_OK);
  ASSERT_EQ(Mgr().ImportPrjPackage(pkg, u"Alps", &err), u"Alps");
  // Checked after the command: if the dialog never appeared, the expectations inside the lambda
  // would be skipped unnoticed. The lambda is registered before Run() so that it is waiting when
  // the dialog opens.
  bool ran = false;
  apptest::WhenShown<CPrjMgrDlg>(
      [](CPrjMgrDlg* dlg) {
        QListWidget* list = dlg->List();
        ASSERT_EQ(list->count(), 2);  // Alps, Untitled
        EXPECT_EQ(dlg->SelectedName(), QStringLiteral("Untitled"));
        // The open project is selected at first. Clearing that makes sure the selection seen later
        // comes from the click alone, and shows that Open needs a selection.
        list->clearSelection();
        EXPECT_FALSE(dlg->OpenButton()->isEnabled());
        // visualItemRect() is given in viewport coordinates, so the click goes to the viewport and
        // not to the list widget.
        const QRect row = list->visualItemRect(list->item(0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
        EXPECT_EQ(dlg->SelectedName(), QStringLiteral("Alps"));
        for (QPushButton* b : {dlg->OpenButton(), dlg->DeleteButton(), dlg->ExportButton()})
          EXPECT_TRUE(b->isEnabled()) << b->objectName().toStdString();
        QTest::mouseClick(dlg->OpenButton(), Qt::LeftButton);
      },
      &ran);
  Run(ID_PROJECT_MANAGER);
  EXPECT_TRUE(ran);
  EXPECT_EQ(Mgr().GetActivePrjName(), u"Alps");
  // The item stands in the File menu, after Import Project.
  QAction* import = Frame()->Command(ID_IMPORT_PROJECT);
  QMenu* file = nullptr;
  // An action can sit in several menus and toolbars. The cast passes over whatever is not a menu.
  for (QObject* o : import->associatedObjects())
    if (auto* m = qobject_cast<QMenu*>(o)) file = m;
  ASSERT_NE(file, nullptr);
  const QList<QAction*> items = file->actions();
  const int at = items.indexOf(import);
  ASSERT_GE(at, 0);
  // value() yields a null pointer past the end of the list, so a missing neighbour fails the
  // comparison instead of reading out of range. A separator between the two would fail it as well.
  EXPECT_EQ(items.value(at + 1), Frame()->Command(ID_PROJECT_MANAGER));
  EXPECT_EQ(Frame()->Command(ID_PROJECT_MANAGER)->text(), QStringLiteral("Project &Manager..."));
}

TEST_F(FrameWordTest, TheManualShipsAndWhatTheDesktopCannotOpenIsNamed) {
  Run(ID_USERS_MANUAL);
  ASSERT_EQ(answers.opened.size(), 1u);
  EXPECT_TRUE(answers.messages.empty());
  const fs::path manual = answers.opened[0].toLocalFile().toStdString();
  ASSERT_TRUE(fs::is_regular_file(manual)) << manual;
  const std::string html = testenv::ReadFile(manual);
  EXPECT_NE(html.find("Ombrix User's Manual"), std::string::npos);
  // Every picture it shows came with it.
  int pictures = 0;
  // The 5 is the length of src=" up to and including the quote. For src="a/b.png" the closing
  // quote is at + 12, so rel gets 12 - 5 = 7 characters, a/b.png. Paths count from the manual's
  // own folder.
  for (size_t at = html.find("src=\""); at != std::string::npos; at = html.find("src=\"", at + 1)) {
    const size_t end = html.find('"', at + 5);
    const std::string rel = html.substr(at + 5, end - at - 5);
    EXPECT_TRUE(fs::is_regular_file(manual.parent_path() / rel)) << rel;
    ++pictures;
  }
  // Without a lower bound the loop would pass on a page in which it found no pictures at all.
  EXPECT_GE(pictures, 10);

  // The desktop has no program for them: each one is named.
  answers.desktopOpens = false;
  // The expected name is a function because two of the addresses are known only once the command
  // has run and its request has been recorded in answers.opened.
  struct Case {
    int id;
    std::function<std::string()> named;
  };
  const Case cases[] = {
      {ID_USERS_MANUAL, [&] { return manual.string(); }},
      {ID_ONLINE_SUPPORT, [&] { return answers.opened.back().toString().toStdString(); }},
      {ID_VIEW_GOOGLE_EARTH, [&] { return answers.opened.back().toLocalFile().toStdString(); }},
  };
  for (const Case& c : cases) {
    answers.messages.clear();
    Run(c.id);
    ASSERT_EQ(answers.messages.size(), 1u) << c.id;
    EXPECT_EQ(answers.messages[0].toStdString(),
              "The desktop found no program to open " + c.named() +
                  ". Open it by hand, or install a program for it.");
    EXPECT_EQ(answers.types[0], kMbOK | kMbIconWarning);
  }
  // The Google Earth document named is there to be opened by hand.
  const fs::path kml = answers.opened.back().toLocalFile().toStdString();
  // The path comes from the last request made, so the Google Earth case has to stay last in the
  // table.
  EXPECT_EQ(kml.filename(), "track.kml");
  EXPECT_TRUE(fs::is_regular_file(kml));
}

TEST_F(FrameWordTest, TheReadLogHintCancelsWithEscapeAndItsCancelButton) {
  struct Case {
    const char* what;
    std::function<void(QDialog*)> act;
  };
  // The order matters: the last case follows the ticked and cancelled one, and its ran flag proves
  // that the hint came up again.
  const Case cases[] = {
      {"escape", [](QDialog* d) { QTest::keyClick(d, Qt::Key_Escape); }},
      {"cancel",
       [](QDialog* d) {
         // The button is found by object name, and its text is checked to make sure that this name
         // still belongs to Cancel.
         auto* cancel = d->findChild<QPushButton*>(QStringLiteral("xmb_button_2"));
         ASSERT_NE(cancel, nullptr);
         EXPECT_EQ(cancel->text(), QStringLiteral("Cancel"));
         QTest::mouseClick(cancel, Qt::LeftButton);
       }},
      // Ticked "Don't show again" and cancelled: the hint still comes next
      // time, or Read Log could never run.
      {"cancel remembered",
       [](QDialog* d) {
         auto* check = d->findChild<QCheckBox*>();
         ASSERT_NE(check, nullptr);
         check->setChecked(true);
         QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("xmb_button_2")),
                           Qt::LeftButton);
       }},
      {"escape after that", [](QDialog* d) { QTest::keyClick(d, Qt::Key_Escape); }},
  };
  for (const Case& c : cases) {
    bool ran = false;
    apptest::WhenShown<QDialog>(
        [&](QDialog* d) {
          EXPECT_EQ(d->objectName(), QStringLiteral("XMessageBox")) << c.what;
          c.act(d);
        },
        &ran);
    answers.messages.clear();
    Run(ID_READ_LOG);
    EXPECT_TRUE(ran) << c.what;
    // Nothing was read: no search for the logger, no message, no progress.
    EXPECT_TRUE(answers.messages.empty()) << c.what << ": " << answers.LastMessage().toStdString();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << c.what;
  }
}

TEST_F(FrameWordTest, HiddenMenuAndStatusBarsStayHiddenAfterARestart) {
  // Hidden comes first, then shown, so the second pass also proves that bars hidden in an earlier
  // run can be brought back for good.
  for (const bool shown : {false, true}) {
    for (int id : {ID_VIEW_MENU_BAR, ID_VIEW_STATUS_BAR}) {
      Frame()->UpdateCommands();
      // The commands toggle, so each runs only when its check mark differs from the wanted state.
      // The marks are refreshed just before they are read.
      if (Frame()->Command(id)->isChecked() != shown) Run(id);
    }
    // isHidden() tells whether the bar itself was hidden, whereas isVisible() would also depend on
    // the window around it.
    ASSERT_EQ(Frame()->menuBar()->isHidden(), !shown);
    ASSERT_EQ(Frame()->MainStatusBar()->isHidden(), !shown);
    // With nothing unsaved, close() has no question to ask and can be expected to succeed.
    Doc()->SetModifiedFlag(false);
    ASSERT_TRUE(Frame()->close());
    app.reset();
    // The project manager is still there after app is gone, so its open project is closed
    // separately before the program starts again.
    Mgr().CloseActivePrj();
    ASSERT_TRUE(Start());
    EXPECT_EQ(Frame()->menuBar()->isHidden(), !shown) << shown;
    EXPECT_EQ(Frame()->MainStatusBar()->isHidden(), !shown) << shown;
    Frame()->UpdateCommands();
    EXPECT_EQ(Frame()->Command(ID_VIEW_MENU_BAR)->isChecked(), shown);
    EXPECT_EQ(Frame()->Command(ID_VIEW_STATUS_BAR)->isChecked(), shown);
  }
}

// The program started by the test itself, for a user it sets up first.
class FrameStartTest : public apptest::AppTest {
 protected:
  // Tests change this user's surroundings before calling Start(), because the workspace folder is
  // worked out from them.
  shelltest::FreshUser user;
  shelltest::ScriptedUser answers;
};

TEST_F(FrameStartTest, WithoutUserDirsTheWorkspaceGoesToDocuments) {
  // No XDG_DOCUMENTS_DIR and no user-dirs.dirs: the XDG default holds.
  user.Set("XDG_DOCUMENTS_DIR", "");
  // Both conditions are asserted first, so that the result below can come only from the default
  // and not from a settings file or a missing folder.
  ASSERT_FALSE(fs::exists(user.root / "config" / "user-dirs.dirs"));
  ASSERT_TRUE(fs::is_directory(user.home / "Documents"));
  ASSERT_TRUE(Start());
  EXPECT_EQ(app->WorkspaceFolder(), user.home / "Documents" / "OmbrixV4_Workspace");
  EXPECT_TRUE(fs::is_directory(user.home / "Documents" / "OmbrixV4_Workspace" / "Untitled"));
  // The folder must not land directly in the home directory when no documents directory is
  // configured.
  EXPECT_FALSE(fs::exists(user.home / "OmbrixV4_Workspace"));
}

TEST_F(FrameStartTest, AnUnknownTestNameOpensNoProject) {
  ASSERT_TRUE(Start({QStringLiteral("-test:unknown")}));
  EXPECT_FALSE(Mgr().IsPrjOpen());
  // The unknown name neither ends the program nor raises a message: the window simply comes up
  // empty, and Save is disabled for want of a project.
  EXPECT_FALSE(app->QuitPosted());
  EXPECT_TRUE(Frame()->isVisible());
  EXPECT_FALSE(fs::exists(app->WorkspaceFolder() / "Untitled"));
  Frame()->UpdateCommands();
  EXPECT_FALSE(Frame()->Command(ID_FILE_SAVE)->isEnabled());
  EXPECT_TRUE(answers.messages.empty());
}

TEST_F(FrameWordTest, AnUploadWithoutAnAnswerNamesTheAddressAsked) {
  // Without a stored account the upload has to bring up the authorization dialog first, which is
  // where the button is clicked.
  SetFlickrAccounts({}, QString());
  // The service settings are shared by the whole program, so they are kept here and put back after
  // the last case.
  const FlickrService_S product = GetFlickrService();
  struct Case {
    const char* host;
    std::string message;
  };
  // Port 9 of the loopback: nothing listens there.
  const Case cases[] = {
      {"", "The photo service did not answer: this build of Ombrix names no address for it."},
      {"127.0.0.1:9", "The photo service did not answer at http://127.0.0.1:9/services/rest/."},
  };
  for (const Case& c : cases) {
    // Each case starts from the kept settings and changes only the host, so nothing carries over
    // from the case before.
    FlickrService_S service = product;
    service.apiHost = c.host;
    SetFlickrService(service);
    answers.messages.clear();
    bool ran = false;
    apptest::WhenShown<CFlickrAuthDlg>(
        [](CFlickrAuthDlg* d) { QTest::mouseClick(d->AuthorizeButton(), Qt::LeftButton); }, &ran);
    RunUploadFlickr();
    EXPECT_TRUE(ran);
    ASSERT_EQ(answers.messages.size(), 1u) << c.host;
    EXPECT_EQ(answers.messages[0].toStdString(), c.message);
    EXPECT_EQ(answers.types[0], kMbOK | kMbIconError);
  }
  SetFlickrService(product);
}

// Counts the paint events a widget receives.
struct PaintCounter : QObject {
  int paints = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++paints;
    // False lets the event go on to the widget. Returning true would swallow the paint, and the
    // preview would not be drawn.
    return false;
  }
};

TEST_F(FrameWordTest, ThePhotoListShowsTheNextPhotosPictureOnceOneIsRemoved) {
  // The pictures are made with outside programs, so a machine without them skips the test instead
  // of failing it.
  if (!testenv::HaveProgram("convert") || !testenv::HaveProgram("exiftool"))
    GTEST_SKIP() << "ImageMagick and exiftool are needed (scripts/setup)";
  const fs::path dir = testenv::MakeTempDir("photos");
  const struct {
    const char* name;
    const char* colour;
    const char* time;
  } photos[] = {{"Red.jpg", "red", "2008:05:01 07:30:00"},
                {"Blue.jpg", "blue", "2008:05:01 08:30:00"}};
  QStringList files;
  for (const auto& p : photos) {
    const fs::path jpeg = dir / p.name;
    ASSERT_EQ(
        testenv::Run({"convert", "-size", "64x48", std::string("xc:") + p.colour, jpeg.string()}),
        0);
    // The second program stamps the file the first one has just made. With -overwrite_original,
    // exiftool leaves no backup copy in the folder.
    ASSERT_EQ(testenv::Run({"exiftool", "-q", "-overwrite_original",
                            std::string("-DateTimeOriginal=") + p.time, jpeg.string()}),
              0);
    files << Q(jpeg);
  }
  // Both paths go in as one reply, as if two files had been picked in a single dialog.
  answers.files.push_back(files);
  Run(ID_ADD_MEDIA_FILES);
  CPhotoListDlg* list = GetPhotoListPage();
  ASSERT_NE(list, nullptr);
  Frame()->SelectLowerPage(kPagePhotoList);
  // The list takes in the new photos and draws itself before the counter is installed, so those
  // paints are not counted.
  list->CatchUp();
  QApplication::processEvents();
  ASSERT_EQ(list->Grid()->model()->rowCount(), 2);

  CPhotoManager& mgr = CPhotoManager::g_GetPhotoMgr();
  CPhoto* shown = mgr.GetCurrentPhoto();
  ASSERT_NE(shown, nullptr);
  // Selects exactly the row of the current photo, so that Remove takes away the one held in shown.
  list->Grid()->selectionModel()->select(
      list->Grid()->model()->index(list->Grid()->currentIndex().row(), 0),
      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  // The confirmation is answered with yes for this one click, and the asker kept here is put back
  // afterwards.
  PhotoAskFn ask = PhotoPagesAsker();
  PhotoPagesAsker() = [](QWidget*, const QString&) { return true; };
  PaintCounter counter;
  list->Preview()->installEventFilter(&counter);
  QTest::mouseClick(list->RemoveButton(), Qt::LeftButton);
  // A widget's update() only queues its repaint, and handling one event can queue others, so the
  // queue is worked through several times.
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  PhotoPagesAsker() = ask;
  list->Preview()->removeEventFilter(&counter);

  ASSERT_EQ(list->Grid()->model()->rowCount(), 1);
  CPhoto* next = mgr.GetCurrentPhoto();
  ASSERT_NE(next, nullptr);
  // The old pointer is only compared, never followed, since its photo has been removed.
  EXPECT_NE(next, shown);
  // The picture is drawn again for the photo now current, while the page
  // stays on screen.
  EXPECT_GT(counter.paints, 0);
  EXPECT_TRUE(list->IsPageActive());
}

TEST_F(FrameWordTest, AboutShowsTheRealVersionBuildDateAndYears) {
  bool ran = false;
  apptest::WhenShown<CAboutDlg>(
      [](CAboutDlg* d) {
        const QDate built = AboutBuildDate();
        EXPECT_TRUE(built.isValid());
        // This build, not the first release's date.
        EXPECT_GE(built.year(), 2024);
        EXPECT_EQ(d->BuildDate()->text(), "Build Date: " + built.toString(Qt::ISODate));
        bool version = false, years = false;
        for (QLabel* l : d->findChildren<QLabel*>()) {
          version |= l->text() == QStringLiteral("Ombrix PC Utility Version 4.1");
          years |= l->text().startsWith(QStringLiteral("Copyright (C) 2008-%1 ").arg(built.year()));
        }
        EXPECT_TRUE(version);
        EXPECT_TRUE(years);
        // Closes the dialog so that the command can return to the test.
        d->accept();
      },
      &ran);
  Run(ID_APP_ABOUT);
  EXPECT_TRUE(ran);
}

// The About box's version line is in the interface language, the version
// number whole in each.
TEST(FrameWordTexts, TheVersionLineIsInTheInterfaceLanguage) {
  SetDesiredLanguage(kLangEnglish);
  const QString english = AboutVersionText();
  EXPECT_TRUE(english.startsWith(QStringLiteral("Ombrix PC Utility Version ")))
      << english.toStdString();
  // Takes what follows the last space, so "Ombrix PC Utility Version 4.1" gives "4.1". The test
  // need not change when the number does.
  const QString number = english.section(u' ', -1);
  for (const LangInfo_S& lang : GetInterfaceLanguages()) {
    SCOPED_TRACE(lang.table);
    SetDesiredLanguage(lang.id);
    const QString text = AboutVersionText();
    EXPECT_TRUE(text.contains(number)) << text.toStdString();
    // A table that lacked the line and fell back to the English text would be caught here.
    if (lang.id != kLangEnglish) {
      EXPECT_NE(text, english);
    }
  }
  SetDesiredLanguage(0x419);
  EXPECT_FALSE(AboutVersionText().contains(QStringLiteral("Version")));
  // The language setting outlives the test, so it is set back to 0 for whatever runs next.
  SetDesiredLanguage(0);
}

// The English table's misspellings are mended, and no table keeps them.
TEST(FrameWordTexts, TheMisspeltTextsAreMended) {
  const struct {
    uint32_t id;
    const char* text;
  } mended[] = {
      {143, "Units and Coordinates"},
      {168, "Please connect the data logger and turn it on before reading the log."},
      {227, "Scanning serial port %d ... "},
      {251, "Line Width"},
      {301,
       "Empty name or invalid text (only English letters and digits are valid for the name "
       "field). Please type the name again."},
      {43207,
       "Invalid text in the Brief field (only English letters and digits are valid for it). "
       "Please type the brief text again."},
  };
  SetDesiredLanguage(0x409);
  for (const auto& m : mended) {
    // Fresh for each id, so a text that fails to load cannot pass on the strength of the one
    // before.
    QString s;
    LoadLangString(m.id, s);
    EXPECT_EQ(s.toStdString(), m.text) << m.id;
  }
  SetDesiredLanguage(0);
  for (const char* lang :
       {"de", "en", "es", "fr", "it", "ja", "ko", "nl", "pt_BR", "ru", "zh_CN", "zh_TW"}) {
    // The tables are read from the source tree as plain text, so each of them is searched whatever
    // the language set at the moment.
    const std::string table = testenv::ReadFile(fs::path(OMBRIX_SOURCE_DIR) / "src" / "res" /
                                                "strings" / (std::string(lang) + ".json"));
    for (const char* fault : {"Wdith", "vaild", "%dth", "Coordination", "before read log"})
      EXPECT_EQ(table.find(fault), std::string::npos) << lang << ": " << fault;
  }
}

}  // namespace
