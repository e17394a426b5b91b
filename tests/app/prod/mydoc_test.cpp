/*
 * Drives the project document through its life: creating, opening, saving, exporting, importing
 * and deleting projects in a temporary workspace. The fixture registers one document with the
 * project manager, and a scripted user supplies the answers and file choices that the document
 * asks for. Answers are queued before the call that will need them, and the recorded messages and
 * file requests are then checked together with the title, the active project and the files on
 * disk. Where the content matters, a named place mark category serves as a marker that is looked
 * for after the project has been moved or saved.
 */
#include "app/prod/document/mydoc.h"

#include <gtest/gtest.h>

#include <QtCore/QProcess>
#include <map>
#include <memory>

#include "app/prod/appfixture.h"
#include "app/prod/frame/recentlist.h"
#include "app/prod/qtapp.h"
#include "app/prod/shelltest.h"
#include "plat/regstore.h"
#include "settings/notify.h"
#include "store/db/kdzlib.h"
#include "store/db/kdzobj.h"
#include "store/db/kdzobjdb.h"
#include "store/model/kdzattr.h"
#include "store/project/prjfolder.h"
#include "store/project/prjmgr.h"
#include "utDM/strformat.h"

namespace fs = std::filesystem;

namespace {

using apptest::Mgr;
using apptest::Q;
// Live categories of that name in a saved project's database.
int SavedCategories(const fs::path& project, const char* name) {
  // The sqlite3 command reads the file in the project's folder, so the count shows what was really
  // saved and not what the open project holds in memory. Output that is not a number counts as 0.
  std::string out;
  testenv::Run({"sqlite3", (project / "qmuser.poi").string(),
                std::string("SELECT COUNT(*) FROM TypeD WHERE fZero=0 AND fName='") + name + "';"},
               &out);
  return std::atoi(out.c_str());
}

// Counts the broadcasts of one event it receives.
struct HubListener {
  // The hub is given this object's address as user data, so a listener must stay where it was
  // built for as long as it is subscribed.
  explicit HubListener(int event) : event(event) {
    id = NotifySubscribe(
        [](int, int ev, void*, void* user) {
          auto* self = static_cast<HubListener*>(user);
          // The callback is handed the event's number and compares it here, so other broadcasts
          // leave the count alone.
          if (ev == self->event) ++self->count;
        },
        this);
  }
  // Ends the subscription before the object goes, so that no later broadcast reaches a dead
  // pointer.
  ~HubListener() { NotifyUnsubscribe(id); }
  int event;
  int id = 0;
  int count = 0;
};

// Gives each test its own workspace, program folder and document. The manager holds only a plain
// pointer to the document, so the fixture owns it and takes care of the order in which the two let
// go of each other.
class DocTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureQtApp();
    workspace = testenv::MakeTempDir("ws");
    Mgr().InitAppFolders(testenv::MakeTempDir("prog"));
    // If this fails, the test body is skipped but TearDown still runs, with a null document.
    ASSERT_EQ(Mgr().SetWorkspaceRoot(workspace), PRJ_OK);
    doc = std::make_unique<CmyPOIDoc>();
    Mgr().SetDocument(doc.get());
  }
  void TearDown() override {
    // The project closes while the document is still registered; the manager then drops its
    // pointer before the document is destroyed.
    Mgr().CloseActivePrj();
    Mgr().SetDocument(nullptr);
    doc.reset();
  }

  // A saved project of the workspace, left open.
  void MakeProject(const QString& name) {
    // A failure here returns only from this helper, and the calling test goes on. The last message
    // shown is added to explain why the project was not made.
    ASSERT_TRUE(doc->NewPrj(name, QString())) << user.LastMessage().toStdString();
  }

  // Queues replies and records what was asked. The records grow during a test, so the tests either
  // clear them or compare sizes before and after a step.
  shelltest::ScriptedUser user;
  fs::path workspace;
  std::unique_ptr<CmyPOIDoc> doc;
};

// Checks the text for a choice of codes, then that every code in the range has a string, then that
// codes outside it stay silent.
TEST(ShowPrjErrorTest, EveryCodeShowsItsMessageWithTheName) {
  struct Case {
    int code;
    const char* text;
  };
  // Each text is the result for the name Trip. Code 9 and some others have no place for the name,
  // and it is left out there.
  const Case cases[] = {
      {1, "Failed to copy file - Trip!"},
      {9, "Name exists or is invalid. Please give another new name."},
      {14, "There is no active project!"},
      {15, "Failed to open project - Trip."},
      {16, "Project exists!"},
      {17, "Project - 'Trip' is not exist."},
      {20, "Failed to save project - Trip!"},
      // Only the first line of the replace question.
      {22, "Template project Trip exists."},
      {24, "No data in device."},
  };
  shelltest::ScriptedUser user;
  for (const Case& c : cases) {
    // Starting from an empty list makes the size check below prove exactly one message for each
    // code.
    user.messages.clear();
    ShowPrjError(c.code, QStringLiteral("Trip"));
    ASSERT_EQ(user.messages.size(), 1u) << c.code;
    EXPECT_EQ(user.messages[0].toStdString(), c.text) << c.code;
    EXPECT_EQ(user.types.back(), kMbOK | kMbIconError);
  }
  // The table above skips some codes; this covers the whole range from 1 to 24.
  for (int code = 1; code <= 24; ++code) EXPECT_NE(PrjErrStringId(code), 0u) << code;
  user.messages.clear();
  // 0 is success, while 25 and -1 lie just outside the range: none of them may bring up a message.
  ShowPrjError(0, QStringLiteral("Trip"));
  ShowPrjError(25, QStringLiteral("Trip"));
  ShowPrjError(-1, QStringLiteral("Trip"));
  EXPECT_TRUE(user.messages.empty());
}

TEST_F(DocTest, NewProjectTitlesAndModifiedMark) {
  HubListener loaded(NTF_PRJ_LOADED);
  MakeProject(QStringLiteral("Trip"));
  EXPECT_TRUE(fs::is_directory(workspace / "Trip"));
  EXPECT_EQ(doc->GetTitle(), QStringLiteral("Trip"));
  // The listener subscribed before the project was made, so the count of 1 is the load caused by
  // creating it.
  EXPECT_EQ(loaded.count, 1);
  doc->SetModifiedFlag(true);
  EXPECT_EQ(doc->GetTitle(), QStringLiteral("Trip*"));
  // A name in use is never replaced: the new project gets a free one.
  doc->SetModifiedFlag(false);
  // With the modified flag cleared, no save question comes between this call and the new project.
  MakeProject(QStringLiteral("Trip"));
  EXPECT_EQ(doc->GetTitle(), QStringLiteral("Trip_1"));
  EXPECT_TRUE(fs::is_directory(workspace / "Trip"));
}

TEST_F(DocTest, RecentProjectsAreTheLastFourNamesWithoutTheModifiedMark) {
  shelltest::FreshUser fresh;
  // Five projects for four places: after E is made the oldest name, A, has dropped out and the
  // newest stands first.
  for (const char* name : {"A", "B", "C", "D", "E"}) MakeProject(QString::fromLatin1(name));
  EXPECT_EQ(ReadRecentProjects(), (QStringList{"E", "D", "C", "B"}));
  // Opening them again in order, B modified while open (its save declined).
  ASSERT_TRUE(plat::RegDeleteKeyTree(plat::RegRoot::CurrentUser,
                                     AppProfileKeyPath() + u"\\Recent File List"));
  // The stored list was just deleted, so whatever it holds after this loop comes from opening
  // projects alone.
  for (const char* name : {"A", "B", "C", "D", "E"}) {
    ASSERT_TRUE(doc->OpenPrj(QString::fromLatin1(name))) << name;
    if (QLatin1String(name) == QLatin1String("B")) {
      doc->SetModifiedFlag(true);
      EXPECT_EQ(doc->GetTitle(), QStringLiteral("B*"));
      // This answer is used in the next round, when opening C asks whether to save B. The title
      // reads B* at that moment, and the list must still record plain B.
      user.Answer(kIdNo);
    }
  }
  EXPECT_EQ(ReadRecentProjects(), (QStringList{"E", "D", "C", "B"}));
  // One entry per name, whatever the spelling it was opened with; the
  // values are the ones the profile names.
  ASSERT_TRUE(doc->OpenPrj(QStringLiteral("c")));
  // C moves from third place to the front instead of being added again: E, D, C, B becomes C, E,
  // D, B. The entry keeps the project's own capital letter although it was opened as "c".
  EXPECT_EQ(ReadRecentProjects(), (QStringList{"C", "E", "D", "B"}));
  std::vector<plat::RegNamedValue> values;
  ASSERT_TRUE(plat::RegReadValues(plat::RegRoot::CurrentUser,
                                  AppProfileKeyPath() + u"\\Recent File List", &values));
  ASSERT_EQ(values.size(), 4u);
  // File1 holds the most recent name and File4 the oldest of the four.
  EXPECT_TRUE(values[0].name == u"File1" && values[0].value.text == u"C");
  EXPECT_TRUE(values[3].name == u"File4" && values[3].value.text == u"B");
}

TEST_F(DocTest, LogDownloadMarksTheProjectModified) {
  MakeProject(QStringLiteral("Trip"));
  // The broadcast carries a pointer to an int. A value of 1 leaves the project unmarked and a
  // value of 0 marks it modified.
  int zero = 0, one = 1;
  NotifyBroadcast(0, NTF_LOG_READ, &one);
  EXPECT_EQ(doc->GetTitle(), QStringLiteral("Trip"));
  NotifyBroadcast(0, NTF_LOG_READ, &zero);
  EXPECT_EQ(doc->GetTitle(), QStringLiteral("Trip*"));
  // The document's own broadcasts do not reach it.
  doc->SetModifiedFlag(false);
  // The first argument names the sender. Passing the document's own hub id makes this its own
  // broadcast, whereas the ones above came from 0.
  NotifyBroadcast(doc->HubId(), NTF_OBJS_CHANGED, nullptr);
  EXPECT_FALSE(doc->IsModified());
}

// Alps is created last and is therefore the open project; each failing operation must leave it so.
TEST_F(DocTest, EachFailureShowsItsMessageAndChangesNothing) {
  MakeProject(QStringLiteral("Trip"));
  MakeProject(QStringLiteral("Alps"));
  const fs::path broken = testenv::MakeTempDir("pkg") / "Broken.qmm";
  // The file exists and can be read, so the import fails on its content and not on a missing path.
  testenv::WriteFile(broken, "not a package");

  struct Case {
    const char* what;
    // Returns true on success. ImportPrj gives back a project name instead, so its case turns a
    // non-empty name into true.
    std::function<bool()> run;
    std::string message;
  };
  const Case cases[] = {
      {"open a missing project", [&] { return doc->OpenPrj(QStringLiteral("Nowhere")); },
       "Project - 'Nowhere' is not exist."},
      {"new project with a bad name", [&] { return doc->NewPrj(QStringLiteral("a/b"), {}); },
       "Name exists or is invalid. Please give another new name."},
      {"new project from a missing template",
       [&] { return doc->NewPrj(QStringLiteral("New1"), QStringLiteral("NoTemplate")); },
       "Template project 'NoTemplate' is not exist."},
      {"save as an existing name", [&] { return doc->SaveAsPrj(QStringLiteral("Trip")); },
       "Project exists!"},
      {"delete a missing project", [&] { return doc->DeletePrj(QStringLiteral("Nowhere")); },
       "Project - 'Nowhere' is not exist."},
      {"import a broken package", [&] { return !doc->ImportPrj(Q(broken)).isEmpty(); },
       "Failed to open project - " + broken.string() + "."},
      {"export into a missing folder",
       [&] {
         // The parent folders do not exist, so creating the package file fails.
         return doc->ExportPrj(Q(workspace / "no" / "such" / "x.qmm"), QStringLiteral("Alps"));
       },
       "Failed to create file - " + (workspace / "no" / "such" / "x.qmm").string() + "!"},
  };
  for (const Case& c : cases) {
    user.messages.clear();
    // The operations run one after another on the same document, so each also shows that the
    // failures before it did no lasting harm.
    EXPECT_FALSE(c.run()) << c.what;
    ASSERT_EQ(user.messages.size(), 1u) << c.what;
    EXPECT_EQ(user.messages[0].toStdString(), c.message) << c.what;
    // The open project stays open and named in the title.
    EXPECT_EQ(Mgr().GetActivePrjName(), u"Alps") << c.what;
    EXPECT_EQ(doc->GetTitle(), QStringLiteral("Alps")) << c.what;
  }
  // A failed creation or import must not leave a half-made project folder behind.
  EXPECT_FALSE(fs::exists(workspace / "New1"));
  EXPECT_FALSE(fs::exists(workspace / "Broken"));
}

TEST_F(DocTest, OperationsWithoutAnOpenProject) {
  user.messages.clear();
  // The fixture opens no project, and this test makes none, so both operations fail before they
  // can write anything.
  EXPECT_FALSE(doc->SaveAsPrj(QStringLiteral("Copy")));
  EXPECT_FALSE(doc->SavePrjAsTemplate(QStringLiteral("Tmpl")));
  ASSERT_EQ(user.messages.size(), 2u);
  EXPECT_EQ(user.messages[0], QStringLiteral("There is no active project!"));
  EXPECT_EQ(user.messages[1], QStringLiteral("There is no active project!"));
  doc->SetModifiedFlag(false);
  // Without a project the title falls back to this word, and the cleared flag keeps the star away.
  EXPECT_EQ(doc->GetTitle(), QStringLiteral("Untitled"));
}

TEST_F(DocTest, OpenSaveAsTemplateAndDelete) {
  MakeProject(QStringLiteral("Trip"));
  // Creates the category when it is not there yet. It marks this project's content, so the checks
  // below can tell that the copy, the template and the project made from it really carry the data.
  GetPlaceMarkCategory(u"TripOnly");
  ASSERT_TRUE(doc->SaveAsPrj(QStringLiteral("Trip2")));
  // Saving under a new name makes the copy the open project; the original stays in the workspace
  // and is opened again further down.
  EXPECT_EQ(doc->GetTitle(), QStringLiteral("Trip2"));
  EXPECT_TRUE(apptest::HasCategory(u"TripOnly"));

  ASSERT_TRUE(doc->SavePrjAsTemplate(QStringLiteral("Base")));
  EXPECT_TRUE(Mgr().TemplateExists(u"Base"));
  // Replacing a template asks with both lines of its question.
  user.Answer(kIdCancel);
  EXPECT_FALSE(doc->SavePrjAsTemplate(QStringLiteral("Base")));
  EXPECT_EQ(user.LastMessage(),
            QStringLiteral("Template project Base exists.\nReplace it with the current project?"));
  user.Answer(kIdOK);
  EXPECT_TRUE(doc->SavePrjAsTemplate(QStringLiteral("Base")));

  ASSERT_TRUE(doc->NewPrj(QStringLiteral("FromBase"), QStringLiteral("Base")));
  // The category can only have come through the template, since the new project was given no
  // content of its own.
  EXPECT_TRUE(apptest::HasCategory(u"TripOnly"));

  ASSERT_TRUE(doc->OpenPrj(QStringLiteral("Trip")));
  EXPECT_EQ(doc->GetTitle(), QStringLiteral("Trip"));

  // Another project goes without a question; the open one stays as it is,
  // neither closed nor loaded again.
  HubListener loaded(NTF_PRJ_LOADED);
  // Both listeners start after Trip was opened, so their counts cover the two deletions only.
  HubListener closing(NTF_PRJ_CLOSING);
  const size_t asked = user.messages.size();
  ASSERT_TRUE(doc->DeletePrj(QStringLiteral("Trip2")));
  // An unchanged number of messages proves that no question was shown.
  EXPECT_EQ(user.messages.size(), asked);
  EXPECT_EQ(loaded.count, 0);
  EXPECT_EQ(closing.count, 0);
  EXPECT_FALSE(fs::exists(workspace / "Trip2"));

  // The open one asks first; its name in another case is the same project.
  user.Answer(kIdCancel);
  EXPECT_FALSE(doc->DeletePrj(QStringLiteral("trip")));
  // The question uses the project's own spelling, Trip, and not the "trip" that was passed in.
  EXPECT_EQ(user.LastMessage(), QStringLiteral("Delete current active project - Trip?"));
  EXPECT_TRUE(fs::exists(workspace / "Trip"));
  EXPECT_EQ(Mgr().GetActivePrjName(), u"Trip");
  user.Answer(kIdOK);
  // The same call as before, now confirmed: the folder goes, the project closes and the title
  // falls back.
  ASSERT_TRUE(doc->DeletePrj(QStringLiteral("trip")));
  EXPECT_FALSE(fs::exists(workspace / "Trip"));
  EXPECT_FALSE(Mgr().IsPrjOpen());
  EXPECT_EQ(doc->GetTitle(), QStringLiteral("Untitled"));
  // The views let go of it as it closes; no project is loaded after it.
  EXPECT_EQ(closing.count, 1);
  EXPECT_EQ(loaded.count, 0);
}

TEST_F(DocTest, CancellingTheSavePromptStopsOpenAndNew) {
  MakeProject(QStringLiteral("Alps"));
  MakeProject(QStringLiteral("Trip"));
  // From here on, leaving this project raises the save question, which each step below answers
  // differently.
  doc->SetModifiedFlag(true);

  user.Answer(kIdCancel);
  EXPECT_FALSE(doc->OpenPrj(QStringLiteral("Alps")));
  EXPECT_EQ(user.LastMessage(), QStringLiteral("Save changes to Trip?"));
  EXPECT_EQ(Mgr().GetActivePrjName(), u"Trip");
  // Cancel must keep the edits marked as unsaved, or a later close would drop them without asking.
  EXPECT_TRUE(doc->IsModified());

  user.Answer(kIdCancel);
  EXPECT_FALSE(doc->NewPrj(QStringLiteral("Fresh"), QString()));
  // The question comes before any folder is made, so cancelling leaves no trace of the new
  // project.
  EXPECT_FALSE(fs::exists(workspace / "Fresh"));
  EXPECT_EQ(Mgr().GetActivePrjName(), u"Trip");
  EXPECT_EQ(doc->GetTitle(), QStringLiteral("Trip*"));

  // No: the edits are dropped and the other project opens.
  user.Answer(kIdNo);
  EXPECT_TRUE(doc->OpenPrj(QStringLiteral("Alps")));
  EXPECT_EQ(doc->GetTitle(), QStringLiteral("Alps"));
  EXPECT_FALSE(doc->IsModified());
}

TEST_F(DocTest, AFailedOrCancelledSaveKeepsTheProjectOpen) {
  MakeProject(QStringLiteral("Trip"));
  doc->SetModifiedFlag(true);

  // Yes, then the save dialog is cancelled.
  user.Answer(kIdYes);
  // Two replies are needed here: Yes answers the question, and this one answers the file dialog
  // that Yes leads to.
  user.CancelFileDialog();
  EXPECT_FALSE(doc->CanCloseFrame());
  EXPECT_TRUE(doc->IsModified());
  EXPECT_EQ(Mgr().GetActivePrjName(), u"Trip");

  // Yes, and the package cannot be written.
  user.Answer(kIdYes);
  // The folder "missing" does not exist, so the save fails after a file has been chosen. The
  // document must then stay open and modified, just as if the user had cancelled.
  user.ChooseFile(workspace / "missing" / "Trip.qmm");
  EXPECT_FALSE(doc->CanCloseFrame());
  EXPECT_TRUE(doc->IsModified());
  EXPECT_EQ(doc->GetTitle(), QStringLiteral("Trip*"));
  EXPECT_TRUE(Mgr().IsPrjOpen());

  // Cancel keeps it open too; No lets it close.
  user.Answer(kIdCancel);
  EXPECT_FALSE(doc->CanCloseFrame());
  user.Answer(kIdNo);
  EXPECT_TRUE(doc->CanCloseFrame());
  // Answering No also clears the flag, so the edits count as dropped.
  EXPECT_FALSE(doc->IsModified());
}

TEST_F(DocTest, SaveAsksForAPackageOnceThenReusesIt) {
  MakeProject(QStringLiteral("Trip"));
  const fs::path pkg = testenv::MakeTempDir("out") / "Trip.qmm";
  // Only one file is queued, because only the first save should need it.
  user.ChooseFile(pkg);
  doc->SetModifiedFlag(true);
  doc->OnFileSave();
  ASSERT_EQ(user.fileRequests.size(), 1u);
  // Tells a save dialog from an open dialog; the recorded request carries both kinds.
  EXPECT_TRUE(user.fileRequests[0].save);
  EXPECT_EQ(user.fileRequests[0].defaultExt, QStringLiteral("qmm"));
  EXPECT_TRUE(fs::is_regular_file(pkg));
  EXPECT_FALSE(doc->IsModified());
  EXPECT_EQ(doc->GetTitle(), QStringLiteral("Trip"));

  // With the package gone, its return after the next save proves that the remembered path was
  // written to again.
  fs::remove(pkg);
  doc->SetModifiedFlag(true);
  doc->OnFileSave();
  // Still one request in all, so the second save opened no dialog.
  EXPECT_EQ(user.fileRequests.size(), 1u);
  EXPECT_TRUE(fs::is_regular_file(pkg));
  EXPECT_FALSE(doc->IsModified());

  // Save As always asks.
  doc->OnFileSaveAs();
  EXPECT_EQ(user.fileRequests.size(), 2u);
}

TEST_F(DocTest, SavingUnderAnotherProjectsNameAsksFirst) {
  MakeProject(QStringLiteral("Trip2"));
  MakeProject(QStringLiteral("Trip"));
  GetPlaceMarkCategory(u"TripOnly");
  doc->SetModifiedFlag(true);
  // The bytes of the other project's database, kept to show that a refused save does not touch it.
  const std::string before = testenv::ReadFile(workspace / "Trip2" / "qmuser.poi");
  // The package's file name decides the project name, so Trip2.qmm clashes with the saved project
  // Trip2 while Trip is open.
  const fs::path pkg = testenv::MakeTempDir("out") / "Trip2.qmm";

  user.Answer(kIdCancel);
  EXPECT_FALSE(doc->ExportPrj(Q(pkg), QStringLiteral("Trip")));
  // The question names the project it would replace and the file.
  EXPECT_EQ(user.LastMessage().toStdString(),
            "The workspace already holds another project named \"Trip2\". Saving the open "
            "project \"Trip\" to " +
                pkg.string() + " replaces that project and everything in it. Replace it?");
  EXPECT_FALSE(fs::exists(pkg));
  EXPECT_EQ(testenv::ReadFile(workspace / "Trip2" / "qmuser.poi"), before);
  EXPECT_EQ(Mgr().GetActivePrjName(), u"Trip");
  // A refused export must not be remembered as the document's package, or the next plain save
  // would go there.
  EXPECT_TRUE(doc->GetPackageFile().isEmpty());

  user.Answer(kIdOK);
  ASSERT_TRUE(doc->ExportPrj(Q(pkg), QStringLiteral("Trip")));
  EXPECT_TRUE(fs::is_regular_file(pkg));
  // Exporting the open project under another file name makes that name the open project. It now
  // holds Trip's category, and the old Trip folder remains.
  EXPECT_EQ(Mgr().GetActivePrjName(), u"Trip2");
  EXPECT_EQ(doc->GetTitle(), QStringLiteral("Trip2"));
  EXPECT_TRUE(apptest::HasCategory(u"TripOnly"));
  EXPECT_TRUE(fs::exists(workspace / "Trip"));

  // Saving again goes to the same package and project without a question.
  const size_t asked = user.messages.size();
  doc->SetModifiedFlag(true);
  // The project and the package now share the name Trip2, so there is no clash left to ask about.
  doc->OnFileSave();
  EXPECT_EQ(user.messages.size(), asked);
  EXPECT_FALSE(doc->IsModified());
}

TEST_F(DocTest, ExportingAnotherProjectWritesOnlyItsPackage) {
  MakeProject(QStringLiteral("Alps"));
  MakeProject(QStringLiteral("Trip"));
  const fs::path pkg = testenv::MakeTempDir("out") / "Alps.qmm";
  // Alps is not the open project, so its package is written without changing which project is
  // open.
  ASSERT_TRUE(doc->ExportPrj(Q(pkg), QStringLiteral("Alps")));
  EXPECT_TRUE(fs::is_regular_file(pkg));
  EXPECT_EQ(Mgr().GetActivePrjName(), u"Trip");
  EXPECT_TRUE(fs::exists(workspace / "Alps"));
  // The package name in another case is still the open project's own.
  const fs::path own = pkg.parent_path() / "trip.qmm";
  // The comparison of names ignores case: "trip" counts as Trip, so the open project keeps its
  // name and spelling.
  ASSERT_TRUE(doc->ExportPrj(Q(own), QStringLiteral("Trip")));
  EXPECT_EQ(Mgr().GetActivePrjName(), u"Trip");
  EXPECT_TRUE(fs::exists(workspace / "Trip"));
}

TEST_F(DocTest, OpenProjectImportsTheChosenPackagesAndOpensTheLast) {
  MakeProject(QStringLiteral("Alps"));
  GetPlaceMarkCategory(u"AlpsOnly");
  const fs::path out = testenv::MakeTempDir("out");
  // Exporting the open project renames it after the package, so Alps is now open as Lakes, and the
  // next export has to ask for Lakes.
  ASSERT_TRUE(doc->ExportPrj(Q(out / "Lakes.qmm"), QStringLiteral("Alps")));
  ASSERT_TRUE(doc->ExportPrj(Q(out / "Hills.qmm"), QStringLiteral("Lakes")));
  MakeProject(QStringLiteral("Other"));

  // One entry of the queue is the result of one dialog, here with two files chosen at once.
  user.files.push_back(QStringList{Q(out / "Lakes.qmm"), Q(out / "Hills.qmm")});
  // Each package is named like a saved project: replacing it is asked
  // first, and the user says yes to both.
  user.Answer(kIdYes);
  user.Answer(kIdYes);
  doc->OnOpenProject();
  // The files are imported in the order chosen, and the last of them is the one left open.
  EXPECT_EQ(Mgr().GetActivePrjName(), u"Hills");
  EXPECT_EQ(doc->GetTitle(), QStringLiteral("Hills"));
  EXPECT_TRUE(apptest::HasCategory(u"AlpsOnly"));
  EXPECT_FALSE(user.fileRequests.back().save);
  EXPECT_TRUE(user.fileRequests.back().multiple);
}

TEST_F(DocTest, ImportOverTheOpenProjectOffersItsSaveFirst) {
  MakeProject(QStringLiteral("Trip"));
  const fs::path pkg = testenv::MakeTempDir("out") / "Trip.qmm";
  ASSERT_TRUE(doc->ExportPrj(Q(pkg), QStringLiteral("Trip")));
  doc->SetModifiedFlag(true);
  user.Answer(kIdCancel);
  // An empty name means that nothing was imported. The cancelled save question stops the import
  // before it replaces anything.
  EXPECT_TRUE(doc->ImportPrj(Q(pkg)).isEmpty());
  EXPECT_TRUE(Mgr().IsPrjOpen());
  EXPECT_TRUE(doc->IsModified());

  // No gives up the edits, and the import may then replace the open project.
  user.Answer(kIdNo);
  EXPECT_EQ(doc->ImportPrj(Q(pkg)), QStringLiteral("Trip"));
  // The import replaced the open project, which is closed now.
  EXPECT_FALSE(Mgr().IsPrjOpen());
  EXPECT_EQ(doc->GetTitle(), QStringLiteral("Untitled"));
}

TEST_F(DocTest, SaveAfterOpeningOnePackageWritesBackToThatPackage) {
  const fs::path out = testenv::MakeTempDir("out");
  MakeProject(QStringLiteral("Trip1"));
  GetPlaceMarkCategory(u"TripOnly");
  // The package is spelled "trip1" while its project is Trip1, which lets the title further down
  // show which of the two names was used.
  ASSERT_TRUE(doc->ExportPrj(Q(out / "trip1.qmm"), QStringLiteral("Trip1")));
  // Save As small.qmm, then Open trip1.qmm and Save.
  MakeProject(QStringLiteral("small"));
  // With Trip1 gone, opening the package later finds no saved project of that name to replace.
  ASSERT_TRUE(doc->DeletePrj(QStringLiteral("Trip1")));
  user.ChooseFile(out / "small.qmm");
  // The document now remembers small.qmm as its package. If opening another package did not
  // replace that path, the save below would overwrite this file.
  doc->OnFileSaveAs();
  ASSERT_TRUE(fs::is_regular_file(out / "small.qmm"));
  // Full copies of the project's files and its package, compared after the save to show that
  // neither was written.
  const auto smallTree = testenv::FileTree(workspace / "small");
  const std::string smallPackage = testenv::ReadFile(out / "small.qmm");

  user.files.push_back(QStringList{Q(out / "trip1.qmm")});
  doc->OnOpenProject();
  ASSERT_EQ(doc->GetTitle(), QStringLiteral("trip1"));
  GetPlaceMarkCategory(u"Edited");
  doc->SetModifiedFlag(true);
  const size_t asked = user.messages.size(), dialogs = user.fileRequests.size();
  doc->OnFileSave();
  EXPECT_EQ(user.messages.size(), asked) << user.LastMessage().toStdString();
  // No new message and no new dialog: the save already knew its package from the opening.
  EXPECT_EQ(user.fileRequests.size(), dialogs);
  EXPECT_FALSE(doc->IsModified());
  EXPECT_EQ(doc->GetTitle(), QStringLiteral("trip1"));
  // The other project and its package are untouched.
  EXPECT_EQ(testenv::FileTree(workspace / "small"), smallTree);
  EXPECT_EQ(testenv::ReadFile(out / "small.qmm"), smallPackage);
  // The opened project is saved in place and its package holds the edit.
  EXPECT_EQ(SavedCategories(workspace / "trip1", "Edited"), 1);
  EXPECT_EQ(SavedCategories(workspace / "trip1", "TripOnly"), 1);
  int err = PRJ_OK;
  // The package is unpacked under a name of its own, so that the content of the file itself can be
  // checked and not the project folder saved beside it.
  ASSERT_EQ(Mgr().ImportPrjPackage(out / "trip1.qmm", u"Check", &err), u"Check");
  EXPECT_EQ(SavedCategories(workspace / "Check", "Edited"), 1);
}

TEST_F(DocTest, SaveAfterOpeningSeveralPackagesAsksWhere) {
  const fs::path out = testenv::MakeTempDir("out");
  MakeProject(QStringLiteral("Alps"));
  ASSERT_TRUE(doc->ExportPrj(Q(out / "Lakes.qmm"), QStringLiteral("Alps")));
  // The first export turned the open project into Lakes, so Alps is now an ordinary saved project
  // and this call only writes its package.
  ASSERT_TRUE(doc->ExportPrj(Q(out / "Hills.qmm"), QStringLiteral("Alps")));
  user.files.push_back(QStringList{Q(out / "Lakes.qmm"), Q(out / "Hills.qmm")});
  doc->OnOpenProject();
  ASSERT_EQ(doc->GetTitle(), QStringLiteral("Hills"));
  doc->SetModifiedFlag(true);
  const size_t dialogs = user.fileRequests.size();
  // With several packages opened at once none is taken as the place to save, so the save below
  // opens a dialog, which is cancelled.
  user.CancelFileDialog();
  doc->OnFileSave();
  ASSERT_EQ(user.fileRequests.size(), dialogs + 1);
  EXPECT_TRUE(user.fileRequests.back().save);
  EXPECT_TRUE(doc->IsModified());
  // A project opened from the workspace does not take another's package
  // either.
  user.ChooseFile(out / "Hills.qmm");
  // The chosen file is remembered from here on, so opening Lakes next has a path it could wrongly
  // inherit.
  doc->OnFileSave();
  ASSERT_TRUE(doc->OpenPrj(QStringLiteral("Lakes")));
  doc->SetModifiedFlag(true);
  user.CancelFileDialog();
  doc->OnFileSave();
  // Three dialogs since the count was taken: the cancelled one, the one that chose Hills.qmm, and
  // the one for Lakes.
  EXPECT_EQ(user.fileRequests.size(), dialogs + 3);
  EXPECT_TRUE(fs::exists(workspace / "Hills"));
}

// Two instances work on one saved project: the test's own and a second
// process (test_prod_instance) that saves first, within the same second.
// A package opens with its database loaded once, and neither the open nor
// the save reads the database whole to tell another instance's save.
TEST_F(DocTest, OpeningAPackageLoadsOnceAndReadsNoWholeFileForItsChangeMark) {
  MakeProject(QStringLiteral("Big"));
  // Enough rows to push the database past 100000 bytes, so that reading it whole would far exceed
  // the limits checked below. The last one is Category 2999.
  for (int i = 0; i < 3000; ++i) GetPlaceMarkCategory(FormatW(u"Category %d", i));
  const fs::path out = testenv::MakeTempDir("out");
  const fs::path pkg = out / "Big.qmm";
  ASSERT_TRUE(doc->ExportPrj(Q(pkg), QStringLiteral("Big")));
  MakeProject(QStringLiteral("Other"));

  // Both counters run on for the whole process, so the test compares differences and not absolute
  // values.
  const uint64_t loads = kdzObjDB_C::LoadCount();
  const uint64_t marked = prjMgr_C::ChangeMarkBytesRead();
  user.files.push_back(QStringList{Q(pkg)});
  // The package replaces the saved "Big" project: asked first, and yes.
  user.Answer(kIdYes);
  doc->OnOpenProject();
  ASSERT_EQ(Mgr().GetActivePrjName(), u"Big");
  EXPECT_TRUE(apptest::HasCategory(u"Category 2999"));
  // Exactly one load covers importing the package and opening its project.
  EXPECT_EQ(kdzObjDB_C::LoadCount() - loads, 1u);
  const uint64_t saved = fs::file_size(workspace / "Big" / "qmuser.poi");
  ASSERT_GT(saved, 100000u);
  // A mark reads the descriptor and the database's header, nothing more.
  EXPECT_LE(prjMgr_C::ChangeMarkBytesRead() - marked, 4096u + 100u);

  GetPlaceMarkCategory(u"Later");
  doc->SetModifiedFlag(true);
  const uint64_t beforeSave = prjMgr_C::ChangeMarkBytesRead();
  doc->OnFileSave();
  EXPECT_FALSE(doc->IsModified()) << user.LastMessage().toStdString();
  EXPECT_EQ(SavedCategories(workspace / "Big", "Later"), 1);
  // The save is allowed two marks, 2 * 4196 = 8392 bytes, still only a small part of the file.
  EXPECT_LE(prjMgr_C::ChangeMarkBytesRead() - beforeSave, 2 * (4096u + 100u));
  // The same starting value as above, so the save added no load of its own.
  EXPECT_EQ(kdzObjDB_C::LoadCount() - loads, 1u);
}

TEST_F(DocTest, SavingOverAnotherInstancesSaveAsksFirst) {
  const fs::path out = testenv::MakeTempDir("out");
  // The folder comes from the build as a string literal and is joined to the rest of the path when
  // this is compiled.
  const QString helper = QStringLiteral(OMBRIX_BINARY_DIR "/tests/app/prod/test_prod_instance");
  ASSERT_TRUE(fs::is_regular_file(helper.toStdString()));
  struct Case {
    const char* name;
    int answer;
    bool savedAsNew;  // the No path: the save-as dialog picks a new name
  };
  // Each case has a project name of its own, so the files left by one cannot affect the next.
  const Case cases[] = {
      {"KCancel", kIdCancel, false},
      {"KNew", kIdNo, true},
      {"KOver", kIdYes, false},
  };
  for (const Case& c : cases) {
    const QString name = QString::fromLatin1(c.name);
    doc->SetModifiedFlag(false);  // the case before may leave its edits unsaved
    MakeProject(name);
    // This side's edit stays unsaved while the other process saves "FromB" into the same project.
    // Which of the two categories is on disk later tells whose save won.
    GetPlaceMarkCategory(u"FromA");
    doc->SetModifiedFlag(true);
    const fs::path pkg = out / (std::string(c.name) + ".qmm");
    QProcess other;
    other.start(helper, {Q(Mgr().GetProgramFolder()), Q(workspace), name, QStringLiteral("FromB"),
                         Q(testenv::MakeTempDir("other") / (std::string(c.name) + ".qmm"))});
    // The other save must be complete before this side saves, or there would be no conflict to
    // detect. The limit is 30 seconds.
    ASSERT_TRUE(other.waitForFinished(30000)) << c.name;
    ASSERT_EQ(other.exitCode(), 0) << c.name << other.readAllStandardError().toStdString();
    // Its own working copy beside this one's.
    EXPECT_EQ(QString::fromLocal8Bit(other.readAllStandardOutput()).trimmed(), name + "2");
    const fs::path saved = workspace / c.name;
    ASSERT_EQ(SavedCategories(saved, "FromB"), 1) << c.name;
    // Taken after the other process has ended, so it holds exactly the state that Cancel and No
    // must preserve.
    const auto theirs = testenv::FileTree(saved);

    user.ChooseFile(pkg);
    user.Answer(c.answer);
    // Only the No answer leads to a further file dialog, so only that case queues a second file.
    if (c.savedAsNew) user.ChooseFile(out / (std::string(c.name) + "-mine.qmm"));
    const size_t asked = user.messages.size();
    doc->OnFileSave();
    ASSERT_EQ(user.messages.size(), asked + 1) << c.name;
    EXPECT_EQ(user.LastMessage(),
              "The project \"" + name +
                  "\" was saved by another Ombrix window or program after you opened it here. "
                  "Yes: overwrite that save with your changes (its changes are lost). No: save "
                  "your changes under a new name. Cancel: save nothing.")
        << c.name;
    if (c.answer == kIdYes) {
      EXPECT_EQ(SavedCategories(saved, "FromA"), 1);
      // Overwriting replaces the other save and does not merge with it: FromA is there and FromB
      // is gone.
      EXPECT_EQ(SavedCategories(saved, "FromB"), 0);
      EXPECT_FALSE(doc->IsModified());
      // Its own save is no stranger: the next one asks nothing.
      doc->SetModifiedFlag(true);
      doc->OnFileSave();
      EXPECT_EQ(user.messages.size(), asked + 1);
      EXPECT_FALSE(doc->IsModified());
    } else {
      // The other instance's save stays as it was, byte for byte.
      EXPECT_EQ(testenv::FileTree(saved), theirs) << c.name;
    }
    if (c.answer == kIdCancel) {
      EXPECT_TRUE(doc->IsModified());
      // Cancel stops the package as well as the project, although a file had been chosen for it.
      EXPECT_FALSE(fs::exists(pkg));
    }
    if (c.savedAsNew) {
      // The new project takes its name from the chosen file, so KNew-mine.qmm gives KNew-mine.
      const fs::path mine = workspace / (std::string(c.name) + "-mine");
      EXPECT_EQ(Mgr().GetActivePrjName(), (name + "-mine").toStdU16String());
      EXPECT_EQ(SavedCategories(mine, "FromA"), 1);
      // The new project holds this side's edits only; the other save remains in the original.
      EXPECT_EQ(SavedCategories(mine, "FromB"), 0);
    }
  }
}

TEST_F(DocTest, OpenMovesEveryValueOfAnOldDescriptionAttribute) {
  MakeProject(QStringLiteral("Trip"));
  kdzLib_C* lib = Mgr().GetObjLib();
  kdzTypeD_S* venues = GetPlaceMarkCategory(u"Venues");
  ASSERT_NE(venues, nullptr);
  // An older project's description attribute, not a text attribute.
  kdzValD_S* old = NewAttrDef(lib, u"Description", venues, ATTR_RATING, false);
  ASSERT_NE(old, nullptr);
  // Each text is used both as a place's name and as its attribute value, so the check after
  // reopening can compare the two without a table.
  const char16_t* texts[] = {u"by the lake", u"old town"};
  for (const char16_t* text : texts) {
    kdzPOI_S* poi = NewPOI(text, lib, 0, 0, GeoPt_S{8.5, 47.3, 400}, venues, nullptr, 0);
    ASSERT_NE(poi, nullptr);
    ASSERT_NE(NewVal(poi, lib, old, text), nullptr);
  }
  doc->SetModifiedFlag(true);
  ASSERT_EQ(Mgr().SaveActivePrj(), PRJ_OK);
  // Making another project replaces Trip as the open one, so the next open has to read it from
  // disk.
  MakeProject(QStringLiteral("Other"));

  ASSERT_TRUE(doc->OpenPrj(QStringLiteral("Trip")));
  // The earlier pointers belonged to the project that was closed, so they are fetched again from
  // the reopened one.
  lib = Mgr().GetObjLib();
  venues = GetPlaceMarkCategory(u"Venues");
  ptrList_T<kdzValD_S> defs;
  GetAttrDefs(defs, venues);
  kdzValD_S* description = nullptr;
  int named = 0;
  for (auto* n = defs.head; n; n = n->next) {
    if (std::u16string(n->data->fName) != u"Description") continue;
    ++named;
    description = n->data;
  }
  // Exactly one definition may carry the name: a second would mean that the old one stayed beside
  // its replacement. This also guarantees that the pointer used next is not null.
  ASSERT_EQ(named, 1);
  EXPECT_EQ(description->fObjType, ATTR_TEXT);
  int moved = 0;
  for (kdzObj_S* o = kdzLib_C::FirstObj(lib, OBJ_POI); o; o = kdzLib_C::NextObj(o, lib)) {
    auto* poi = static_cast<kdzPOI_S*>(o);
    kdzVal_S* value = GetPOIAttrValue(description, poi);
    ASSERT_NE(value, nullptr) << QString::fromUtf16(poi->fName).toStdString();
    EXPECT_EQ(std::u16string(value->fValue), std::u16string(poi->fName));
    ++moved;
  }
  // Without this count the loop above would pass even if it had found no places at all.
  EXPECT_EQ(moved, 2);
}

}  // namespace
