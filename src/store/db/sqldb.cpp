/*
 * Wraps SQLite in a connection, separately held statements and a scoped transaction. The
 * connection has one statement slot of its own, whose state enforces the order prepare, bind,
 * step, read; each sqlStmt_C holds its own handle, so several can be live on one connection.
 * Failures SQLite reports through either path end up in the connection's last error text.
 * Parameters and columns both count from 1 here, and SQLite's zero-based column numbers are
 * adjusted on reading.
 */
#include "store/db/sqldb.h"

#include <sqlite3.h>

#include <filesystem>
#include <system_error>

#include "utDM/utf.h"

namespace {

std::u16string StmtText(sqlite3_stmt* stmt) {
  const char* sql = stmt ? sqlite3_sql(stmt) : nullptr;
  return sql ? FromUtf8(sql) : std::u16string();
}

// A lookup that fails with an error code counts as a missing file.
bool FileExists(const char16_t* path) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::path(std::u16string(path)), ec);
}

}  // namespace

// ---- sqlDB_C ---------------------------------------------------------------

sqlDB_C::~sqlDB_C() {
  Close();
  if (m_db) {  // still busy: let SQLite close it once its statements are gone
    // Unlike sqlite3_close, this accepts unfinalized statements and defers the real close until
    // the last one is finalized.
    sqlite3_close_v2(m_db);
    m_db = nullptr;
  }
}

void sqlDB_C::SetError(int rc, const char16_t* sql) {
  m_lastError.clear();
  const char16_t* msg = m_db ? static_cast<const char16_t*>(sqlite3_errmsg16(m_db)) : nullptr;
  // SQLite's detailed message describes the connection's latest call, so it is used only when its
  // code matches rc. An empty statement, for example, prepares with SQLITE_OK but is reported as
  // SQLITE_ERROR; the codes differ and the generic text for rc is taken.
  if (msg && m_db && sqlite3_errcode(m_db) == rc) {
    m_lastError = msg;
  } else {
    const char* s = sqlite3_errstr(rc);
    while (s && *s) m_lastError.push_back(char16_t(static_cast<unsigned char>(*s++)));
  }
  if (sql && *sql) {
    m_lastError += u": ";
    m_lastError += sql;
  }
}

void sqlDB_C::SetError(int rc, sqlite3_stmt* stmt) {
  std::u16string sql = StmtText(stmt);
  SetError(rc, sql.c_str());
}

// SQLite leaves autocommit mode on BEGIN and returns to it on commit or rollback, including a
// rollback it makes by itself after some errors.
bool sqlDB_C::InTransaction() const {
  return m_db && !sqlite3_get_autocommit(m_db);
}

bool sqlDB_C::Open(const char16_t* path, bool* isNew) {
  // A path is also kept after a failed open; Close then only clears the state. If the old
  // connection is still busy, it stays open and the new path is not tried.
  if (!m_path.empty() && !Close()) return false;
  if (isNew) *isNew = false;
  if (!path || !*path) {
    m_openState = kOpenFailed;
    m_lastError = u"no database path";
    return false;
  }
  m_path = path;
  // Checked before the open, which may itself create the file.
  if (isNew) *isNew = !FileExists(path);
  sqlite3* db = nullptr;
  // A connection is only ever used by the thread that opened it: SQLite's
  // own lock around every call would only cost time (a tenth of a large
  // project's load).
  int rc =
      sqlite3_open_v2(ToUtf8(path).c_str(), &db,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite usually hands out a handle even when the open fails. It is set for the moment so that
    // SetError can read its message, and must still be closed.
    m_db = db;
    SetError(rc, path);
    if (db) sqlite3_close(db);
    m_db = nullptr;
    m_openState = kOpenFailed;
    return false;
  }
  m_db = db;
  m_openState = kOpen;
  m_stmtState = kStmtIdle;
  // A new file keeps its texts in UTF-16 (a file that has any is left as it
  // is).
  Exec(u"PRAGMA encoding = 'UTF-16';");
  Exec(u"PRAGMA synchronous = OFF;");
  Exec(u"PRAGMA count_changes = 0;");
  m_lastError.clear();
  return true;
}

bool sqlDB_C::Close() {
  if (m_openState == kOpen && m_db) {
    Finalize();
    int rc = sqlite3_close(m_db);
    // Any unfinalized sqlStmt_C on this connection gives SQLITE_BUSY. Handle, path and open state
    // then stay as they were, so Close can be called again once those statements are gone.
    if (rc == SQLITE_BUSY) {
      SetError(rc, u"close");
      return false;
    }
    m_db = nullptr;
  }
  m_path.clear();
  m_openState = kClosed;
  m_stmtState = kStmtIdle;
  return true;
}

bool sqlDB_C::Prepare(const char16_t* sql) {
  if (m_openState != kOpen || !sql) return false;
  // A statement that was prepared but not yet stepped is never replaced silently; one that was
  // stepped is finalized to make room.
  if (m_stmtState == kStmtPrepared) return false;
  if (m_stmtState == kStmtStepped) Finalize();
  m_stmtState = kStmtPrepared;
  size_t units = std::char_traits<char16_t>::length(sql);
  // The length is passed in bytes, two per UTF-16 unit.
  int rc = sqlite3_prepare16_v2(m_db, sql, int(units * sizeof(char16_t)), &m_stmt, nullptr);
  // Text without a statement, such as an empty string, gives SQLITE_OK and a null handle; that
  // counts as a failure too.
  if (rc != SQLITE_OK || !m_stmt) {
    if (m_stmt) sqlite3_finalize(m_stmt);
    m_stmt = nullptr;
    SetError(rc == SQLITE_OK ? SQLITE_ERROR : rc, sql);
    m_stmtState = kStmtIdle;
    return false;
  }
  return true;
}

// True means a row or the end of the statement; only gotRow tells them apart.
bool sqlDB_C::Step(bool* gotRow) {
  if (m_openState != kOpen || !m_stmt) return false;
  m_stmtState = kStmtStepped;
  if (gotRow) *gotRow = false;
  int rc = sqlite3_step(m_stmt);
  if (rc == SQLITE_ROW) {
    if (gotRow) *gotRow = true;
    return true;
  }
  if (rc == SQLITE_DONE) return true;
  SetError(rc, m_stmt);
  m_stmtState = kStmtIdle;
  return false;
}

bool sqlDB_C::Finalize() {
  if (m_openState != kOpen) return false;
  m_stmtState = kStmtFinalized;
  if (!m_stmt) return false;
  sqlite3_finalize(m_stmt);
  m_stmt = nullptr;
  return true;
}

bool sqlDB_C::BindInt(int param, int32_t value) {
  // Binding is possible only between Prepare and the first Step.
  if (m_stmtState != kStmtPrepared || !m_stmt) return false;
  int rc = sqlite3_bind_int64(m_stmt, param, sqlite3_int64(value));
  if (rc != SQLITE_OK) {
    SetError(rc, m_stmt);
    return false;
  }
  return true;
}

bool sqlDB_C::BindDouble(int param, double value) {
  if (m_stmtState != kStmtPrepared || !m_stmt) return false;
  int rc = sqlite3_bind_double(m_stmt, param, value);
  if (rc != SQLITE_OK) {
    SetError(rc, m_stmt);
    return false;
  }
  return true;
}

bool sqlDB_C::BindText(int param, const char16_t* text) {
  if (m_stmtState != kStmtPrepared || !m_stmt || !text) return false;
  // SQLITE_STATIC means SQLite keeps the pointer and makes no copy, so the text must stay alive
  // and unchanged until the statement has run.
  int rc = sqlite3_bind_text16(m_stmt, param, text, -1, SQLITE_STATIC);
  if (rc != SQLITE_OK) {
    SetError(rc, m_stmt);
    return false;
  }
  return true;
}

int32_t sqlDB_C::ColumnInt(int col) {
  if (m_stmtState != kStmtStepped || !m_stmt) return 0;
  return int32_t(sqlite3_column_int64(m_stmt, col - 1));
}

double sqlDB_C::ColumnDouble(int col) {
  if (m_stmtState != kStmtStepped || !m_stmt) return 0.0;
  return sqlite3_column_double(m_stmt, col - 1);
}

// The pointer belongs to SQLite and ends with the next step or the finalize of the statement; copy
// the text to keep it.
const char16_t* sqlDB_C::ColumnText(int col) {
  if (m_stmtState != kStmtStepped || !m_stmt) return nullptr;
  return static_cast<const char16_t*>(sqlite3_column_text16(m_stmt, col - 1));
}

// Uses the connection's own slot, so it fails while a prepared statement there awaits its first
// step, and discards one already stepped.
bool sqlDB_C::Exec(const char16_t* sql) {
  if (!Prepare(sql)) return false;
  bool row = false;
  bool ok = Step(&row);
  // Finalizes after a failed step too; the error text was copied by then and survives.
  Finalize();
  return ok;
}

// ---- sqlStmt_C -------------------------------------------------------------

sqlStmt_C::sqlStmt_C(sqlStmt_C&& o) noexcept : m_db(o.m_db), m_stmt(o.m_stmt) {
  o.m_stmt = nullptr;
}

// Releases the statement held so far before taking over the other one. The source keeps its
// connection pointer but no statement, so its calls do nothing or fail.
sqlStmt_C& sqlStmt_C::operator=(sqlStmt_C&& o) noexcept {
  if (this != &o) {
    Finalize();
    m_db = o.m_db;
    m_stmt = o.m_stmt;
    o.m_stmt = nullptr;
  }
  return *this;
}

// Can be called again on the same object: the old statement is finalized first, even if the new
// one then fails to prepare.
bool sqlStmt_C::Prepare(sqlDB_C& db, const char16_t* sql) {
  Finalize();
  m_db = &db;
  if (!db.IsOpen() || !sql) return false;
  size_t units = std::char_traits<char16_t>::length(sql);
  int rc = sqlite3_prepare16_v2(db.Handle(), sql, int(units * sizeof(char16_t)), &m_stmt, nullptr);
  if (rc != SQLITE_OK || !m_stmt) {
    if (m_stmt) sqlite3_finalize(m_stmt);
    m_stmt = nullptr;
    db.SetError(rc == SQLITE_OK ? SQLITE_ERROR : rc, sql);
    return false;
  }
  return true;
}

void sqlStmt_C::Finalize() {
  if (m_stmt) sqlite3_finalize(m_stmt);
  m_stmt = nullptr;
}

bool sqlStmt_C::BindInt(int param, int32_t value) {
  if (!m_stmt) return false;
  int rc = sqlite3_bind_int64(m_stmt, param, sqlite3_int64(value));
  if (rc != SQLITE_OK) m_db->SetError(rc, m_stmt);
  return rc == SQLITE_OK;
}

bool sqlStmt_C::BindDouble(int param, double value) {
  if (!m_stmt) return false;
  int rc = sqlite3_bind_double(m_stmt, param, value);
  if (rc != SQLITE_OK) m_db->SetError(rc, m_stmt);
  return rc == SQLITE_OK;
}

bool sqlStmt_C::BindText(int param, const char16_t* text) {
  if (!m_stmt) return false;
  // A null text is stored as NULL here, whereas sqlDB_C::BindText refuses it. Other text is not
  // copied and must outlive the execution.
  int rc = text ? sqlite3_bind_text16(m_stmt, param, text, -1, SQLITE_STATIC)
                : sqlite3_bind_null(m_stmt, param);
  if (rc != SQLITE_OK) m_db->SetError(rc, m_stmt);
  return rc == SQLITE_OK;
}

bool sqlStmt_C::Step(bool* gotRow) {
  if (gotRow) *gotRow = false;
  if (!m_stmt) return false;
  int rc = sqlite3_step(m_stmt);
  if (rc == SQLITE_ROW) {
    if (gotRow) *gotRow = true;
    return true;
  }
  if (rc == SQLITE_DONE) return true;
  m_db->SetError(rc, m_stmt);
  return false;
}

// Steps to the end and discards any rows on the way.
bool sqlStmt_C::Run() {
  bool row = true;
  while (row) {
    if (!Step(&row)) return false;
  }
  return true;
}

// Makes the statement ready to run again with every parameter back to NULL, so that no value of
// the last run carries over. Rewind keeps the bindings.
void sqlStmt_C::Reset() {
  if (!m_stmt) return;
  sqlite3_reset(m_stmt);
  sqlite3_clear_bindings(m_stmt);
}

void sqlStmt_C::Rewind() {
  if (m_stmt) sqlite3_reset(m_stmt);
}

int sqlDB_C::VariableLimit() const {
  // A limit of -1 asks for the current value without changing it.
  return m_db ? sqlite3_limit(m_db, SQLITE_LIMIT_VARIABLE_NUMBER, -1) : 0;
}

int32_t sqlStmt_C::ColumnInt(int col) {
  return m_stmt ? int32_t(sqlite3_column_int64(m_stmt, col - 1)) : 0;
}

double sqlStmt_C::ColumnDouble(int col) {
  return m_stmt ? sqlite3_column_double(m_stmt, col - 1) : 0.0;
}

const char16_t* sqlStmt_C::ColumnText(int col) {
  return m_stmt ? static_cast<const char16_t*>(sqlite3_column_text16(m_stmt, col - 1)) : nullptr;
}

int sqlStmt_C::ColumnCount() const {
  return m_stmt ? sqlite3_column_count(m_stmt) : 0;
}

// ---- sqlTxn_C --------------------------------------------------------------

sqlTxn_C::sqlTxn_C(sqlDB_C& db) : m_db(db) {
  // Inside a transaction that is already open the guard begins nothing: its Commit returns false
  // and its destructor leaves the outer transaction alone.
  if (db.IsOpen() && !db.InTransaction()) m_began = db.Exec(u"BEGIN TRANSACTION;");
}

sqlTxn_C::~sqlTxn_C() {
  Rollback();
}

bool sqlTxn_C::Commit() {
  if (!m_began) return false;
  bool ok = m_db.Exec(u"COMMIT TRANSACTION;");
  // A failed COMMIT may leave the transaction open; the destructor rolls back.
  if (ok || !m_db.InTransaction()) m_began = false;
  return ok;
}

void sqlTxn_C::Rollback() {
  if (!m_began) return;
  m_began = false;
  // SQLite may have rolled back by itself after a serious error; another ROLLBACK would then fail.
  if (m_db.InTransaction()) {
    std::u16string keep = m_db.GetLastError();  // the failure that led here matters more
    m_db.Exec(u"ROLLBACK TRANSACTION;");
    if (!keep.empty()) m_db.SetErrorText(keep);
  }
}
