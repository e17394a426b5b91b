// The program itself, run as a user runs it (offscreen, own home and XDG
// folders): the built-in project test ends with exit code 0.
#include <gtest/gtest.h>

#include <QtCore/QProcess>
#include <QtCore/QProcessEnvironment>
#include <filesystem>

#include "app/prod/appfixture.h"
#include "app/prod/document/mydoc.h"
#include "app/prod/qtapp.h"
#include "app/prod/shelltest.h"
#include "store/project/prjmgr.h"

namespace fs = std::filesystem;

namespace {

const char kProgram[] = OMBRIX_BINARY_DIR "/src/app/prod/ombrix";

using apptest::Q;
struct RunResult {
  bool finished = false;
  int exitCode = -1;
  QString output;
};

// Runs the program with its own folders; a run that does not end within the
// time limit (a message box waiting for a person) is killed and fails.
RunResult RunProgram(const shelltest::FreshUser& user, const QStringList& args) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("HOME"), Q(user.home));
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), Q(user.root / "config"));
  env.insert(QStringLiteral("XDG_DATA_HOME"), Q(user.root / "data"));
  env.insert(QStringLiteral("XDG_DOCUMENTS_DIR"), Q(user.documents));
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  p.setProcessEnvironment(env);
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(QString::fromLatin1(kProgram), args);
  RunResult r;
  if (!p.waitForStarted(10000)) return r;
  r.finished = p.waitForFinished(60000);
  if (!r.finished) {
    p.kill();
    p.waitForFinished(5000);
  }
  r.exitCode = p.exitCode();
  r.output = QString::fromLocal8Bit(p.readAll());
  return r;
}

TEST(StartupTest, ProjectTestRunsAndExitsWithZero) {
  ASSERT_TRUE(fs::is_regular_file(kProgram)) << "build the ombrix target first";
  EnsureQtApp();
  shelltest::FreshUser user;
  shelltest::ScriptedUser answers;

  // The package the test imports from the home folder, made here.
  prjMgr_C& mgr = prjMgr_C::g_GetPrjMgr();
  const fs::path source = testenv::MakeTempDir("src");
  mgr.InitAppFolders(testenv::MakeTempDir("prog"));
  ASSERT_EQ(mgr.SetWorkspaceRoot(source), PRJ_OK);
  {
    CmyPOIDoc doc;
    ASSERT_TRUE(doc.NewPrj(QStringLiteral("Seed"), QString()));
    ASSERT_TRUE(doc.ExportPrj(Q(user.home / "test.qmm"), QStringLiteral("Seed")));
    mgr.CloseActivePrj();
  }

  const RunResult r = RunProgram(user, {QStringLiteral("-test:testProjectFunction")});
  ASSERT_TRUE(r.finished) << r.output.toStdString();
  EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();
  const fs::path workspace = user.documents / "OmbrixV4_Workspace";
  for (const char* name : {"test12", "test1234", "test", "test1"})
    EXPECT_TRUE(fs::is_directory(workspace / name)) << name;
  EXPECT_TRUE(fs::is_directory(user.root / "data" / "Ombrix" / "Template" / "newPrjTemp"));
  EXPECT_TRUE(fs::is_regular_file(user.home / "test1.qmm"));
  // Every working copy was dropped at exit.
  const fs::path working = user.root / "data" / "Ombrix" / "ActiveProject";
  EXPECT_TRUE(fs::is_empty(working)) << working;
}

}  // namespace
