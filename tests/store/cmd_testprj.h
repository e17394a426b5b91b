#pragma once
// A project of its own for the command, undo and destination tests: the
// project manager pointed at a fresh program folder and workspace, one
// project created and open, and the working database readable from outside
// (the sqlite3 command) after a flush.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/testenv.h"
#include "store/cmdsvc.h"
#include "store/prjmgr.h"
#include "store/undo.h"

namespace cmdtest {

struct ProjectTest : ::testing::Test {
  std::filesystem::path root = testenv::MakeTempDir("cmdprj");
  std::filesystem::path program = root / "program";
  std::filesystem::path ws = root / "Workspace";
  prjMgr_C& mgr = prjMgr_C::g_GetPrjMgr();

  void SetUp() override {
    mgr.CloseActivePrj();
    mgr.SetDocument(nullptr);
    ClearUndoHistory();
    ClearUndoMaps();
    std::filesystem::create_directories(program);
    mgr.InitAppFolders(program);
    ASSERT_EQ(mgr.SetWorkspaceRoot(ws), PRJ_OK);
    OpenNew(u"Work");
  }

  void TearDown() override {
    ClearUndoHistory();
    ClearUndoMaps();
    GetCmdServices() = cmdServices_S{};
    mgr.CloseActivePrj();
  }

  void OpenNew(std::u16string name) {
    int err = -1;
    ASSERT_NE(mgr.CreatePrj(name, &err), nullptr);
    ASSERT_EQ(err, PRJ_OK);
    ASSERT_NE(mgr.GetObjLib(), nullptr);
  }

  std::filesystem::path WorkingDb() const { return mgr.GetActivePrjFolder() / "qmuser.poi"; }

  // The open project's database as SQL text (after a flush), the oracle for
  // "the same stored state".
  std::string Dump() {
    EXPECT_EQ(mgr.FlushActivePrj(), PRJ_OK);
    std::string out;
    EXPECT_EQ(testenv::Run({"sqlite3", WorkingDb().string(), ".dump"}, &out), 0);
    return out;
  }

  // Rows of a query on the open project's database (after a flush).
  std::string Sql(const std::string& sql) {
    EXPECT_EQ(mgr.FlushActivePrj(), PRJ_OK);
    std::string out;
    EXPECT_EQ(testenv::Run({"sqlite3", "-batch", "-noheader", WorkingDb().string(), sql}, &out), 0);
    return out;
  }
};

}  // namespace cmdtest
