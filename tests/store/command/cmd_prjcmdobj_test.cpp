/*
 * Checks that the project commands hand their arguments to the registered services and bring the
 * answers back, including when a service is absent. The document double keeps a list of calls,
 * while the shell and its progress runner share one log that fixes the order of the dialog steps.
 * During an export the photo double plays the manager: it calls the command's progress callback,
 * raises the cancel flag on the running dialog and calls again. Registration is global, so the
 * fixture sets up the services for a test and clears them after it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings/options.h"
#include "store/command/cmd_shell_double.h"
#include "store/command/cmdsvc.h"
#include "store/command/nullphotos.h"
#include "store/command/prjcmdobj.h"

namespace {

// answer steers the bool project operations together; an import is steered by importName, as its
// result is a name and not a flag.
struct FakeDoc : cmdDocument_I {
  std::vector<QString> calls;
  bool answer = true;
  QString importName;

  bool IsModified() const override { return false; }
  void SetModifiedFlag(bool) override {}
  bool NewPrj(const QString& n, const QString& t) override {
    // The bar is written even when the second text is empty, so the list tells "new:Trip|" from
    // "new:Trip|Hiking".
    calls.push_back("new:" + n + "|" + t);
    return answer;
  }
  bool OpenPrj(const QString& n) override {
    calls.push_back("open:" + n);
    return answer;
  }
  bool SaveAsPrj(const QString& n) override {
    calls.push_back("saveas:" + n);
    return answer;
  }
  bool SavePrjAsTemplate(const QString& n) override {
    calls.push_back("template:" + n);
    return answer;
  }
  bool DeletePrj(const QString& n) override {
    calls.push_back("delete:" + n);
    return answer;
  }
  QString ImportPrj(const QString& f) override {
    calls.push_back("import:" + f);
    return importName;
  }
  bool ExportPrj(const QString& f, const QString& n) override {
    calls.push_back("export:" + f + "|" + n);
    return answer;
  }
};

struct FakeRunner : cmdProgressRunner_I {
  // Points into the shell double, which has to live longer than the runner because the destructor
  // logs too.
  std::vector<std::string>* log;
  bool cancel = false;
  int range = 100;
  explicit FakeRunner(std::vector<std::string>* l) : log(l) {}
  ~FakeRunner() override { log->push_back("destroyed"); }
  void SetTitle(const QString&) override { log->push_back("title"); }
  void SetButtonText(const QString&) override { log->push_back("button"); }
  void SetText(int line, const QString&) override { log->push_back("text" + std::to_string(line)); }
  // Keeps the range so that GetRange returns the one last set; before the first call it is 100.
  void SetProgress(int r, int p) override {
    range = r;
    log->push_back("progress " + std::to_string(r) + " " + std::to_string(p));
  }
  int GetRange() override { return range; }
  void StartShow() override { log->push_back("show"); }
  bool CancelRequested() override { return cancel; }
  void Finish() override { log->push_back("finish"); }
};

// The base class returns no progress runner and merely counts wait cursors. Both are overridden
// here so that runner steps and cursor changes land in one ordered log.
struct FakeShell : cmdtest::RecordingCmdShell {
  std::vector<std::string> log;
  FakeRunner* last = nullptr;
  void BeginWaitCursor() override { log.push_back("wait"); }
  void EndWaitCursor() override { log.push_back("endwait"); }
  std::unique_ptr<cmdProgressRunner_I> NewProgressRunner() override {
    auto r = std::make_unique<FakeRunner>(&log);
    // Ownership passes to the caller; last merely lets the photo double reach the runner while the
    // export is under way.
    last = r.get();
    return r;
  }
};

// Reports three steps; the user cancels after the first.
struct FakePhotos : cmdtest::NullPhotos {
  FakeShell* shell = nullptr;
  int viewSide = -1, kmzSide = -1, open = -1;
  std::vector<bool> answers;
  bool ViewInGoogleEarth(int side) override {
    viewSide = side;
    return false;
  }
  // The flag is raised between the two callback calls, so the first answer belongs to a running
  // export and the second to a cancelled one. The false at the end stands for an export that
  // produced nothing.
  bool ExportKmz(const QString&, int side, cmdProgressFn fn, void* user, int o) override {
    kmzSide = side;
    open = o;
    answers.push_back(fn(10, "photo 1", user));
    if (shell && shell->last) shell->last->cancel = true;
    answers.push_back(fn(50, "photo 2", user));
    return false;
  }
};

struct PrjCmdObjTest : ::testing::Test {
  FakeDoc doc;
  FakeShell shell;
  FakePhotos photos;
  prjCmdObj_C& cmd = prjCmdObj_C::g_GetPrjCmdObj();

  void SetUp() override {
    photos.shell = &shell;
    // Replaces the whole set, including the shell entry that the base class of FakeShell made on
    // construction. After TearDown has cleared the set, that base class's destructor puts back the
    // shell it found.
    GetCmdServices() = cmdServices_S{&doc, &photos, nullptr, &shell};
  }
  void TearDown() override { GetCmdServices() = cmdServices_S{}; }
};

TEST_F(PrjCmdObjTest, ProjectOperationsPassTheirTextsToTheDocument) {
  EXPECT_TRUE(cmd.NewPrj("Trip", ""));
  EXPECT_TRUE(cmd.NewPrj("Trip", "Hiking"));
  EXPECT_TRUE(cmd.OpenPrj("Trip"));
  EXPECT_TRUE(cmd.SaveAsPrj("Trip2"));
  EXPECT_TRUE(cmd.SavePrjAsTemplate("T"));
  EXPECT_TRUE(cmd.DeletePrj("Old"));
  // The command takes the name first, the document the file first.
  EXPECT_TRUE(cmd.ExportPrj("Trip", "/tmp/trip.qmm"));
  std::vector<QString> want = {
      "new:Trip|",  "new:Trip|Hiking",          "open:Trip", "saveas:Trip2", "template:T",
      "delete:Old", "export:/tmp/trip.qmm|Trip"};
  EXPECT_EQ(doc.calls, want);
}

// One flag makes open and export fail, yet the import still returns its own text, first empty and
// then "broken", which shows that the command passes the name on unchanged.
TEST_F(PrjCmdObjTest, FailuresComeBackAsTheDocumentGaveThem) {
  doc.answer = false;
  EXPECT_FALSE(cmd.OpenPrj("Missing"));
  EXPECT_FALSE(cmd.ExportPrj("Trip", "/x.qmm"));
  // A package that cannot be imported: the name the import produced.
  doc.importName = "";
  EXPECT_EQ(cmd.ImportPrj("/broken.qmm"), "");
  doc.importName = "broken";
  EXPECT_EQ(cmd.ImportPrj("/broken.qmm"), "broken");
  // The command itself shows nothing.
  EXPECT_TRUE(shell.log.empty());
}

// Only the document is taken away; the other services stay registered. The bool commands answer
// false and the import an empty name.
TEST_F(PrjCmdObjTest, WithoutDocumentNothingRuns) {
  GetCmdServices().document = nullptr;
  EXPECT_FALSE(cmd.NewPrj("A", ""));
  EXPECT_FALSE(cmd.OpenPrj("A"));
  EXPECT_EQ(cmd.ImportPrj("/a.qmm"), "");
  EXPECT_TRUE(doc.calls.empty());
}

// The log holds one "text2" for two callback calls: the step at 10 is shown, while the step at 50
// meets the cancel and returns false before it changes the dialog. The runner is still finished
// and released.
TEST_F(PrjCmdObjTest, KmzExportRunsTheDialogAndSurvivesCancel) {
  ASSERT_TRUE(SetMaxKMZPhotoSize(640));
  // A cancelled export reports what the photo manager answered: no package.
  EXPECT_FALSE(cmd.ExportKmz("/tmp/a.kmz"));
  EXPECT_EQ(photos.kmzSide, 640);
  EXPECT_EQ(photos.open, 0);
  // The step after the cancel stops the work.
  EXPECT_EQ(photos.answers, (std::vector<bool>{true, false}));
  std::vector<std::string> want = {"title", "button",          "text1",  "progress 100 0", "show",
                                   "text2", "progress 100 10", "finish", "destroyed"};
  EXPECT_EQ(shell.log, want);
}

TEST_F(PrjCmdObjTest, ViewInGoogleEarthAnswersWhatThePhotoManagerAnswers) {
  // Differs from the 640 of the export test, so the value seen by the photo double must come from
  // this call.
  ASSERT_TRUE(SetMaxKMZPhotoSize(800));
  EXPECT_FALSE(cmd.ViewInGoogleEarth());
  EXPECT_EQ(photos.viewSide, 800);
  GetCmdServices().photos = nullptr;
  EXPECT_FALSE(cmd.ViewInGoogleEarth());
  // Without a photo manager nothing was written.
  EXPECT_FALSE(cmd.ExportKmz("/tmp/a.kmz"));
}

// Needs no fixture, as the callback is static and gets its runner through the last argument. Null
// means that nobody can cancel, so the work goes on.
TEST(PrjCmdObjProgress, CallbackWithoutRunnerGoesOn) {
  EXPECT_TRUE(prjCmdObj_C::ProgressCallback(5, "x", nullptr));
}

}  // namespace
