/*
 * Runs the project commands of prjCmdObj_C against doubles for the document, the photo manager and
 * the shell, which the commands find through GetCmdServices(). The fixture fills that global
 * before a test and empties it afterwards, so no pointer to a destroyed double stays registered. A
 * KMZ export passes from the command to the photo double and back into the command's progress
 * callback, which drives a runner made by the shell double. The runner writes into the shell's own
 * log, so one list shows the order of the whole dialog.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings/options.h"
#include "store/cmdsvc.h"
#include "store/prjcmdobj.h"

namespace {

// Project calls are recorded as "verb:arguments", so one list comparison checks which calls came,
// in what order and with which argument in which place. answer is the result of the bool project
// operations; ImportPrj returns importName instead.
struct FakeDoc : cmdDocument_I {
  std::vector<std::u16string> calls;
  bool answer = true;
  std::u16string importName;

  bool IsModified() const override { return false; }
  void SetModifiedFlag(bool) override {}
  bool NewPrj(const std::u16string& n, const std::u16string& t) override {
    calls.push_back(u"new:" + n + u"|" + t);
    return answer;
  }
  bool OpenPrj(const std::u16string& n) override {
    calls.push_back(u"open:" + n);
    return answer;
  }
  bool SaveAsPrj(const std::u16string& n) override {
    calls.push_back(u"saveas:" + n);
    return answer;
  }
  bool SavePrjAsTemplate(const std::u16string& n) override {
    calls.push_back(u"template:" + n);
    return answer;
  }
  bool DeletePrj(const std::u16string& n) override {
    calls.push_back(u"delete:" + n);
    return answer;
  }
  std::u16string ImportPrj(const std::u16string& f) override {
    calls.push_back(u"import:" + f);
    return importName;
  }
  bool ExportPrj(const std::u16string& f, const std::u16string& n) override {
    calls.push_back(u"export:" + f + u"|" + n);
    return answer;
  }
};

// The log belongs to the shell double and must outlive the runner, because even the destructor
// writes to it. That entry lets a test see that the runner was released, and that this happened
// after "finish".
struct FakeRunner : cmdProgressRunner_I {
  std::vector<std::string>* log;
  bool cancel = false;
  int range = 100;
  explicit FakeRunner(std::vector<std::string>* l) : log(l) {}
  ~FakeRunner() override { log->push_back("destroyed"); }
  void SetTitle(const std::u16string&) override { log->push_back("title"); }
  void SetButtonText(const std::u16string&) override { log->push_back("button"); }
  void SetText(int line, const std::u16string&) override {
    log->push_back("text" + std::to_string(line));
  }
  void SetProgress(int r, int p) override {
    range = r;
    log->push_back("progress " + std::to_string(r) + " " + std::to_string(p));
  }
  int GetRange() override { return range; }
  void StartShow() override { log->push_back("show"); }
  bool CancelRequested() override { return cancel; }
  void Finish() override { log->push_back("finish"); }
};

struct FakeShell : cmdShell_I {
  std::vector<std::string> log;
  // Borrowed: the caller of NewProgressRunner owns the runner, so this pointer may be used only
  // until "destroyed" appears in the log.
  FakeRunner* last = nullptr;
  void BeginWaitCursor() override { log.push_back("wait"); }
  void EndWaitCursor() override { log.push_back("endwait"); }
  std::unique_ptr<cmdProgressRunner_I> NewProgressRunner() override {
    auto r = std::make_unique<FakeRunner>(&log);
    last = r.get();
    return r;
  }
};

// Reports three steps; the user cancels after the first.
struct FakePhotos : cmdPhotoMgr_I {
  FakeShell* shell = nullptr;
  // The -1 start values show that a call did not arrive, since the tests set positive sizes.
  int viewSide = -1, kmzSide = -1, open = -1;
  std::vector<bool> answers;
  int GetPhotosOfObj(std::vector<CPhoto*>&, kdzPOI_C*) override { return 0; }
  void RemovePhoto(CPhoto*) override {}
  CPhoto* AddPhoto(const std::u16string&) override { return nullptr; }
  CPhoto* GetObjPhoto(kdzPOI_C*) override { return nullptr; }
  std::u16string GetPhotoPath(CPhoto*) override { return {}; }
  kdzTagFile_S* GetPhotoFile(CPhoto*) override { return nullptr; }
  void SetPhotoPlaceMark(CPhoto*, kdzPOI_C*, bool) override {}
  void SetPhotoPosition(CPhoto*, double, double, double) override {}
  bool ViewInGoogleEarth(int side) override {
    viewSide = side;
    return false;
  }
  // Calls the callback once before and once after the cancel, so answers holds one result for each
  // state. It returns false in any case, which lets a test tell the command's own result from the
  // manager's.
  bool ExportKmz(const std::u16string&, int side, cmdProgressFn fn, void* user, int o) override {
    kmzSide = side;
    open = o;
    answers.push_back(fn(10, u"photo 1", user));
    if (shell && shell->last) shell->last->cancel = true;
    answers.push_back(fn(50, u"photo 2", user));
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
    // The values are positional: document, photo manager, a third service left null, shell.
    GetCmdServices() = cmdServices_S{&doc, &photos, nullptr, &shell};
  }
  void TearDown() override { GetCmdServices() = cmdServices_S{}; }
};

TEST_F(PrjCmdObjTest, ProjectOperationsPassTheirTextsToTheDocument) {
  EXPECT_TRUE(cmd.NewPrj(u"Trip", u""));
  EXPECT_TRUE(cmd.NewPrj(u"Trip", u"Hiking"));
  EXPECT_TRUE(cmd.OpenPrj(u"Trip"));
  EXPECT_TRUE(cmd.SaveAsPrj(u"Trip2"));
  EXPECT_TRUE(cmd.SavePrjAsTemplate(u"T"));
  EXPECT_TRUE(cmd.DeletePrj(u"Old"));
  // The command takes the name first, the document the file first.
  EXPECT_TRUE(cmd.ExportPrj(u"Trip", u"/tmp/trip.qmm"));
  std::vector<std::u16string> want = {
      u"new:Trip|",  u"new:Trip|Hiking",          u"open:Trip", u"saveas:Trip2", u"template:T",
      u"delete:Old", u"export:/tmp/trip.qmm|Trip"};
  EXPECT_EQ(doc.calls, want);
}

// answer = false covers the bool operations, while the import outcome is set through importName
// alone. The empty log at the end also rules out a wait cursor or a progress runner.
TEST_F(PrjCmdObjTest, FailuresComeBackAsTheDocumentGaveThem) {
  doc.answer = false;
  EXPECT_FALSE(cmd.OpenPrj(u"Missing"));
  EXPECT_FALSE(cmd.ExportPrj(u"Trip", u"/x.qmm"));
  // A package that cannot be imported: the name the import produced.
  doc.importName = u"";
  EXPECT_EQ(cmd.ImportPrj(u"/broken.qmm"), u"");
  doc.importName = u"broken";
  EXPECT_EQ(cmd.ImportPrj(u"/broken.qmm"), u"broken");
  // The command itself shows nothing.
  EXPECT_TRUE(shell.log.empty());
}

TEST_F(PrjCmdObjTest, WithoutDocumentNothingRuns) {
  GetCmdServices().document = nullptr;
  EXPECT_FALSE(cmd.NewPrj(u"A", u""));
  EXPECT_FALSE(cmd.OpenPrj(u"A"));
  EXPECT_EQ(cmd.ImportPrj(u"/a.qmm"), u"");
  // The document double is still alive here, so an empty list shows that no call reached it.
  EXPECT_TRUE(doc.calls.empty());
}

TEST_F(PrjCmdObjTest, KmzExportRunsTheDialogAndSurvivesCancel) {
  // The size is a global option; the other photo test uses 800, so a value left over from there
  // could not pass as 640.
  ASSERT_TRUE(SetMaxKMZPhotoSize(640));
  EXPECT_TRUE(cmd.ExportKmz(u"/tmp/a.kmz"));
  EXPECT_EQ(photos.kmzSide, 640);
  EXPECT_EQ(photos.open, 0);
  // The step after the cancel stops the work; the command still succeeds.
  EXPECT_EQ(photos.answers, (std::vector<bool>{true, false}));
  std::vector<std::string> want = {"title", "button",          "text1",  "progress 100 0", "show",
                                   "text2", "progress 100 10", "finish", "destroyed"};
  // The callback at 10 adds "text2" and "progress 100 10". The one at 50 finds the cancel and adds
  // nothing, so "finish" follows directly.
  EXPECT_EQ(shell.log, want);
}

TEST_F(PrjCmdObjTest, ViewInGoogleEarthAnswersWhatThePhotoManagerAnswers) {
  ASSERT_TRUE(SetMaxKMZPhotoSize(800));
  EXPECT_FALSE(cmd.ViewInGoogleEarth());
  EXPECT_EQ(photos.viewSide, 800);
  GetCmdServices().photos = nullptr;
  EXPECT_FALSE(cmd.ViewInGoogleEarth());
  // Without a photo manager the two commands differ: viewing answers false, the export true.
  EXPECT_TRUE(cmd.ExportKmz(u"/tmp/a.kmz"));
}

// The runner travels as the callback's user pointer; with null there is no one to ask about a
// cancel, so the answer is to continue.
TEST(PrjCmdObjProgress, CallbackWithoutRunnerGoesOn) {
  EXPECT_TRUE(prjCmdObj_C::ProgressCallback(5, u"x", nullptr));
}

}  // namespace
