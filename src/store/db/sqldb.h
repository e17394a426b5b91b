// Thin wrapper over the SQLite C interface with UTF-16 texts.
//
// sqlDB_C is one connection holding one current statement at a time (the
// classic prepare / bind / step / column / finalize sequence). sqlStmt_C is a
// statement of its own, finalized by its destructor, for code that keeps
// statements or must not leak one on an early return; sqlTxn_C is a
// transaction guard that rolls back unless kept.
//
// Nothing here throws or shows a message: failures return false, 0, 0.0 or
// null, and the failing statement's SQLite message together with the SQL text
// is kept as the connection's last error text.
#pragma once

#include <cstdint>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

class sqlDB_C {
 public:
  enum : uint8_t { kClosed = 0, kOpen = 1, kOpenFailed = 2 };
  enum : uint8_t { kStmtIdle = 0, kStmtPrepared = 1, kStmtStepped = 2, kStmtFinalized = 3 };

  sqlDB_C() = default;
  ~sqlDB_C();
  sqlDB_C(const sqlDB_C&) = delete;
  sqlDB_C& operator=(const sqlDB_C&) = delete;

  // Opens (and creates when missing) the file; *isNew tells whether no file was
  // there. Runs "PRAGMA synchronous = OFF;" and "PRAGMA count_changes = 0;".
  bool Open(const char16_t* path, bool* isNew);
  // False, staying open, while SQLite still holds the file busy.
  bool Close();

  // Refused while a prepared statement has not been stepped yet.
  bool Prepare(const char16_t* sql);
  bool Step(bool* gotRow);
  bool Finalize();
  // Only between Prepare and the first Step; false when SQLite refuses the
  // parameter. BindText binds without copying: the text must stay unchanged
  // until the statement was stepped. A null text leaves the parameter NULL.
  bool BindInt(int param, int32_t value);
  bool BindDouble(int param, double value);
  bool BindText(int param, const char16_t* text);
  // Only after a Step (1-based columns); 0, 0.0 or null otherwise. A text is
  // valid until the next Step or Finalize.
  int32_t ColumnInt(int col);
  double ColumnDouble(int col);
  const char16_t* ColumnText(int col);
  // Prepare, one Step, Finalize; true when it prepared and stepped well.
  bool Exec(const char16_t* sql);

  uint8_t GetOpenState() const { return m_openState; }
  uint8_t GetStmtState() const { return m_stmtState; }
  bool IsOpen() const { return m_openState == kOpen; }
  const char16_t* GetPath() const { return m_path.empty() ? nullptr : m_path.c_str(); }
  sqlite3* Handle() const { return m_db; }
  // The most parameters one statement may have on this connection.
  int VariableLimit() const;
  // True while an explicit transaction is open on the connection.
  bool InTransaction() const;

  // SQLite's message and the statement of the last failure; empty when none.
  const std::u16string& GetLastError() const { return m_lastError; }
  void ClearError() { m_lastError.clear(); }
  // Records a failure of a statement (rc is SQLite's result code).
  void SetError(int rc, const char16_t* sql);
  void SetError(int rc, sqlite3_stmt* stmt);
  void SetErrorText(const std::u16string& text) { m_lastError = text; }

 private:
  uint8_t m_openState = kClosed;
  uint8_t m_stmtState = kStmtIdle;
  std::u16string m_path;
  sqlite3* m_db = nullptr;
  sqlite3_stmt* m_stmt = nullptr;
  std::u16string m_lastError;
};

// A statement of its own, finalized when it goes out of scope. Reset() makes
// it ready for new bindings; a kept statement is prepared once and reused.
class sqlStmt_C {
 public:
  sqlStmt_C() = default;
  sqlStmt_C(sqlDB_C& db, const char16_t* sql) { Prepare(db, sql); }
  sqlStmt_C(sqlDB_C& db, const std::u16string& sql) { Prepare(db, sql.c_str()); }
  ~sqlStmt_C() { Finalize(); }
  sqlStmt_C(const sqlStmt_C&) = delete;
  sqlStmt_C& operator=(const sqlStmt_C&) = delete;
  sqlStmt_C(sqlStmt_C&& o) noexcept;
  sqlStmt_C& operator=(sqlStmt_C&& o) noexcept;

  bool Prepare(sqlDB_C& db, const char16_t* sql);
  void Finalize();
  bool Ok() const { return m_stmt != nullptr; }

  bool BindInt(int param, int32_t value);
  bool BindDouble(int param, double value);
  bool BindText(int param, const char16_t* text);  // null binds NULL
  // One step: true with *gotRow set for a row, true at the end, false (the
  // error recorded on the connection) otherwise.
  bool Step(bool* gotRow);
  // Steps to the end, for statements that return no rows.
  bool Run();
  // Ready for new bindings; bound values are cleared.
  void Reset();
  // Ready to run again with the values bound so far, for a caller that
  // binds every parameter anew before each run.
  void Rewind();

  int32_t ColumnInt(int col);
  double ColumnDouble(int col);
  const char16_t* ColumnText(int col);
  int ColumnCount() const;

 private:
  sqlDB_C* m_db = nullptr;
  sqlite3_stmt* m_stmt = nullptr;
};

// Resets a kept statement on every way out of a scope.
class sqlReset_C {
 public:
  explicit sqlReset_C(sqlStmt_C& s) : m_s(s) {}
  ~sqlReset_C() { m_s.Reset(); }
  sqlReset_C(const sqlReset_C&) = delete;
  sqlReset_C& operator=(const sqlReset_C&) = delete;

 private:
  sqlStmt_C& m_s;
};

// "BEGIN TRANSACTION;" unless one is open; rolls back on destruction unless
// Keep() or Commit() was called. A guard that found a transaction open does
// nothing.
class sqlTxn_C {
 public:
  explicit sqlTxn_C(sqlDB_C& db);
  ~sqlTxn_C();
  sqlTxn_C(const sqlTxn_C&) = delete;
  sqlTxn_C& operator=(const sqlTxn_C&) = delete;

  bool Began() const { return m_began; }
  // Leaves the transaction open for the caller to commit later.
  void Keep() { m_began = false; }
  bool Commit();
  void Rollback();

 private:
  sqlDB_C& m_db;
  bool m_began = false;
};
