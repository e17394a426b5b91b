// The SQLite wrapper: open and new-file detection, the one-statement state
// machine, binds that SQLite refuses, error texts, and the RAII guards.
#include "store/db/sqldb.h"

#include <string>

#include "storetest.h"

using namespace storetest;

namespace {

// Gives a test its own file with an open connection and an empty table T. path must stay declared
// before path16, which is initialised from it. If an ASSERT in SetUp fails, GoogleTest skips the
// test body.
struct SqlDbTest : ::testing::Test {
  std::filesystem::path path = NewDbPath("sqldb");
  std::u16string path16 = U16(path);
  sqlDB_C db;
  void SetUp() override {
    bool isNew = false;
    ASSERT_TRUE(db.Open(path16.c_str(), &isNew));
    ASSERT_TRUE(db.Exec(u"CREATE TABLE T (a INT, b DOUBLE, c TEXT);"));
  }
};

TEST(SqlDb, OpenReportsNewFileAndFailure) {
  auto path = NewDbPath("sqlopen");
  std::u16string p16 = U16(path);
  sqlDB_C db;
  bool isNew = false;
  ASSERT_TRUE(db.Open(p16.c_str(), &isNew));
  EXPECT_TRUE(isNew);
  EXPECT_EQ(db.GetOpenState(), sqlDB_C::kOpen);
  // The table gives the file some content, so the second open meets a real database and must
  // report it as not new.
  ASSERT_TRUE(db.Exec(u"CREATE TABLE T (a INT);"));
  ASSERT_TRUE(db.Close());
  EXPECT_EQ(db.GetOpenState(), sqlDB_C::kClosed);
  EXPECT_EQ(db.GetPath(), nullptr);
  ASSERT_TRUE(db.Open(p16.c_str(), &isNew));
  EXPECT_FALSE(isNew);

  // A folder cannot be opened as a database.
  sqlDB_C bad;
  std::u16string dir = U16(path.parent_path());
  EXPECT_FALSE(bad.Open(dir.c_str(), &isNew));
  EXPECT_EQ(bad.GetOpenState(), sqlDB_C::kOpenFailed);
  EXPECT_FALSE(bad.GetLastError().empty());
}

// A name beyond ASCII (a letter with a mark, CJK, a character outside the
// basic plane) is the file's name exactly, and a file made new keeps its
// texts in UTF-16 as every project database does.
TEST(SqlDb, NamesBeyondAsciiAreTheFilesOwnAndNewFilesAreUtf16) {
  // The last character lies outside the basic plane and takes two UTF-16 units, so a conversion
  // that handles units one by one would spoil the folder name.
  const std::filesystem::path dir =
      NewDbPath("sqlname").parent_path() /
      std::filesystem::path(u"Reise \u00fcber \u53f0\u5317 \U0001F3D4");
  std::filesystem::create_directories(dir);
  const std::filesystem::path path = dir / std::filesystem::path(u"qm\u00fcser.poi");
  const std::u16string p16 = path.u16string();
  {
    sqlDB_C db;
    bool isNew = false;
    ASSERT_TRUE(db.Open(p16.c_str(), &isNew)) << U8(db.GetLastError());
    EXPECT_TRUE(isNew);
    ASSERT_TRUE(db.Exec(u"CREATE TABLE T (a TEXT);"));
    ASSERT_TRUE(db.Exec(u"INSERT INTO T VALUES('\u53f0\u5317');"));
    ASSERT_TRUE(db.Close());
  }
  // A garbled name could still open and read back through the same wrapper. Looking for the exact
  // path through the standard library catches that.
  EXPECT_TRUE(std::filesystem::is_regular_file(path));
  sqlDB_C db;
  // Starts as true, so the false expected below can only come from Open.
  bool isNew = true;
  ASSERT_TRUE(db.Open(p16.c_str(), &isNew));
  EXPECT_FALSE(isNew);
  ASSERT_TRUE(db.Prepare(u"PRAGMA encoding;"));
  bool row = false;
  ASSERT_TRUE(db.Step(&row) && row);
  // Columns count from 1 here, as parameters do. The encoding is fixed when a database is created,
  // so this reads what the first open chose; the little-endian form is what a little-endian
  // machine gives.
  EXPECT_EQ(std::u16string(db.ColumnText(1)), u"UTF-16le");
  db.Finalize();
  ASSERT_TRUE(db.Prepare(u"SELECT a FROM T;"));
  ASSERT_TRUE(db.Step(&row) && row);
  EXPECT_EQ(std::u16string(db.ColumnText(1)), u"\u53f0\u5317");
}

TEST_F(SqlDbTest, NullTextStaysNullAndReadsBackNull) {
  ASSERT_TRUE(db.Prepare(u"INSERT INTO T VALUES(?, ?, ?);"));
  EXPECT_TRUE(db.BindInt(1, -7));
  EXPECT_TRUE(db.BindDouble(2, 2.5));
  // A null text is not bound and the call returns false, yet the statement stays usable: SQLite
  // takes a parameter without a value as NULL, which typeof confirms below.
  EXPECT_FALSE(db.BindText(3, nullptr));
  bool row = true;
  ASSERT_TRUE(db.Step(&row));
  EXPECT_FALSE(row);
  ASSERT_TRUE(db.Finalize());
  EXPECT_EQ(SqlOne(path, "SELECT a, b, typeof(c) FROM T"), "-7|2.5|null");

  ASSERT_TRUE(db.Prepare(u"SELECT a, b, c FROM T;"));
  // The stored value is -7, so 0 shows that no row was read.
  EXPECT_EQ(db.ColumnInt(1), 0) << "no column before a step";
  ASSERT_TRUE(db.Step(&row));
  ASSERT_TRUE(row);
  EXPECT_EQ(db.ColumnInt(1), -7);
  EXPECT_EQ(db.ColumnDouble(2), 2.5);
  EXPECT_EQ(db.ColumnText(3), nullptr);
  EXPECT_FALSE(db.BindInt(1, 1)) << "no bind after a step";
  db.Finalize();
}

TEST_F(SqlDbTest, UnsteppedStatementBlocksTheNextPrepare) {
  ASSERT_TRUE(db.Prepare(u"SELECT a FROM T;"));
  // A prepared statement that has not been stepped is still waiting for its binds, so neither
  // Prepare nor Exec may replace it. Finalize is the way to give it up.
  EXPECT_FALSE(db.Prepare(u"SELECT b FROM T;"));
  EXPECT_FALSE(db.Exec(u"SELECT c FROM T;"));
  ASSERT_TRUE(db.Finalize());
  EXPECT_TRUE(db.Prepare(u"SELECT b FROM T;"));
  bool row = false;
  // T is empty, so the step succeeds without a row. That is enough to count as stepped.
  EXPECT_TRUE(db.Step(&row));
  // A stepped statement is finalized by the next prepare.
  EXPECT_TRUE(db.Prepare(u"SELECT c FROM T;"));
  db.Finalize();
}

// Binds SQLite refuses (no such parameter) are reported, with the statement.
TEST_F(SqlDbTest, RefusedBindsAreReported) {
  struct Case {
    const char* what;
    bool (*bind)(sqlDB_C&, int);
  } cases[] = {
      {"int", [](sqlDB_C& d, int p) { return d.BindInt(p, 1); }},
      {"double", [](sqlDB_C& d, int p) { return d.BindDouble(p, 1.0); }},
      {"text", [](sqlDB_C& d, int p) { return d.BindText(p, u"x"); }},
  };
  for (const Case& c : cases) {
    // The statement has parameters 1 to 3, so these lie just below, just above and far beyond the
    // range.
    for (int param : {0, 4, 99}) {
      ASSERT_TRUE(db.Prepare(u"INSERT INTO T VALUES(?, ?, ?);"));
      // Clears what the previous round left, so the text checked below must come from this bind.
      db.ClearError();
      EXPECT_FALSE(c.bind(db, param)) << c.what << " " << param;
      std::string err = U8(db.GetLastError());
      EXPECT_NE(err.find("range"), std::string::npos) << err;
      EXPECT_NE(err.find("INSERT INTO T"), std::string::npos) << err;
      // A refused bind must not spoil the statement: a valid parameter is still accepted.
      EXPECT_TRUE(c.bind(db, 1)) << c.what;
      // The statement was not stepped, so without this the Prepare of the next round would be
      // refused.
      db.Finalize();
    }
  }
}

TEST_F(SqlDbTest, FailingSqlKeepsMessageAndStatement) {
  EXPECT_FALSE(db.Exec(u"INSERT INTO Missing VALUES(1);"));
  std::string err = U8(db.GetLastError());
  EXPECT_NE(err.find("no such table"), std::string::npos) << err;
  EXPECT_NE(err.find("INSERT INTO Missing VALUES(1);"), std::string::npos) << err;
  EXPECT_EQ(db.GetStmtState(), sqlDB_C::kStmtIdle);

  // SetUp already made T, so this fails while being prepared and the guard holds no statement.
  sqlStmt_C st(db, u"CREATE TABLE T (a INT);");
  EXPECT_FALSE(st.Ok());
  err = U8(db.GetLastError());
  EXPECT_NE(err.find("already exists"), std::string::npos) << err;
  EXPECT_NE(err.find("CREATE TABLE T"), std::string::npos) << err;

  // A statement that fails when stepped names itself too.
  ASSERT_TRUE(db.Exec(u"CREATE TABLE U (a INT PRIMARY KEY);"));
  ASSERT_TRUE(db.Exec(u"INSERT INTO U VALUES(1);"));
  // Preparing succeeds because the SQL is valid. The duplicate key comes to light only when Run
  // steps the statement, so Ok and Run both need checking.
  sqlStmt_C dup(db, u"INSERT INTO U VALUES(1);");
  ASSERT_TRUE(dup.Ok());
  EXPECT_FALSE(dup.Run());
  err = U8(db.GetLastError());
  EXPECT_NE(err.find("UNIQUE"), std::string::npos) << err;
  EXPECT_NE(err.find("INSERT INTO U VALUES(1);"), std::string::npos) << err;
}

// A statement left alive makes the connection busy; the guard's scope ends it.
TEST_F(SqlDbTest, StatementGuardFinalizesOnEveryPath) {
  {
    sqlStmt_C kept(db, u"SELECT a FROM T;");
    ASSERT_TRUE(kept.Ok());
    bool row = false;
    kept.Step(&row);
    // The refused close must leave the connection open, so that it can be closed once the guard's
    // scope has ended.
    EXPECT_FALSE(db.Close()) << "a live statement keeps the connection busy";
    EXPECT_TRUE(db.IsOpen());
  }
  EXPECT_TRUE(db.Close());
}

TEST_F(SqlDbTest, KeptStatementIsResetForReuse) {
  sqlStmt_C ins(db, u"INSERT INTO T VALUES(?, ?, ?);");
  ASSERT_TRUE(ins.Ok());
  for (int i = 1; i <= 3; ++i) {
    // Resets the statement when the round ends. SQLite refuses a bind on a statement that has been
    // stepped and not reset, so without it the second round would fail.
    sqlReset_C reset(ins);
    // Unlike BindText of the connection, the one of the kept statement returns true for a null
    // text.
    ASSERT_TRUE(ins.BindInt(1, i) && ins.BindDouble(2, i * 0.5) && ins.BindText(3, nullptr));
    ASSERT_TRUE(ins.Run());
  }
  // The sums show that each round stored its own values: 1 + 2 + 3 is 6 and 0.5 + 1.0 + 1.5 is
  // 3.0.
  EXPECT_EQ(SqlOne(path, "SELECT count(*), sum(a), sum(b) FROM T"), "3|6|3.0");
}

TEST_F(SqlDbTest, TransactionGuardRollsBackUnlessCommitted) {
  {
    // No Commit follows, so leaving the scope has to roll the insert back.
    sqlTxn_C txn(db);
    ASSERT_TRUE(txn.Began());
    ASSERT_TRUE(db.Exec(u"INSERT INTO T VALUES(1, 0, NULL);"));
  }
  EXPECT_FALSE(db.InTransaction());
  EXPECT_EQ(SqlOne(path, "SELECT count(*) FROM T"), "0");
  {
    sqlTxn_C txn(db);
    ASSERT_TRUE(db.Exec(u"INSERT INTO T VALUES(2, 0, NULL);"));
    ASSERT_TRUE(txn.Commit());
  }
  // Only the committed 2 may be there; the 1 from the first scope would show as well if it had
  // been kept.
  EXPECT_EQ(SqlOne(path, "SELECT a FROM T"), "2");
}

}  // namespace
