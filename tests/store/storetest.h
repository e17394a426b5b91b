#pragma once
// Helpers of the object store tests: paths, SQL run on a database file from
// outside the store (the sqlite3 command, or a connection of our own), and a
// library opened on a fresh file.
#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/testenv.h"
#include "gtest/gtest.h"
#include "store/db/kdzlib.h"
#include "utDM/utf.h"

namespace storetest {

inline std::filesystem::path NewDbPath(const std::string& hint = "db") {
  return testenv::MakeTempDir(hint) / "qmuser.poi";
}

inline std::u16string U16(const std::filesystem::path& p) {
  return p.u16string();
}
inline std::string U8(const std::u16string& s) {
  return ToUtf8(s);
}

// Output of the sqlite3 command on the file: one line per row, columns
// separated by '|', NULL written as NULL.
inline std::string SqlCmd(const std::filesystem::path& db, const std::string& sql) {
  std::string out;
  int rc = testenv::Run({"sqlite3", "-batch", "-noheader", "-nullvalue", "NULL", db.string(), sql},
                        &out);
  EXPECT_EQ(rc, 0) << sql;
  return out;
}

// Runs statements on the file through a connection of the test's own;
// returns SQLite's error text, empty on success.
inline std::string SqlExec(const std::filesystem::path& db, const std::string& sql) {
  sqlite3* h = nullptr;
  std::string err;
  if (sqlite3_open(db.string().c_str(), &h) != SQLITE_OK) {
    err = h ? sqlite3_errmsg(h) : "open failed";
  } else {
    char* msg = nullptr;
    if (sqlite3_exec(h, sql.c_str(), nullptr, nullptr, &msg) != SQLITE_OK) {
      err = msg ? msg : "failed";
      sqlite3_free(msg);
    }
  }
  sqlite3_close(h);
  return err;
}

// Rows of a query as "a|b|c" lines (NULL for null), through our own connection.
inline std::vector<std::string> SqlRows(const std::filesystem::path& db, const std::string& sql) {
  std::vector<std::string> rows;
  sqlite3* h = nullptr;
  if (sqlite3_open_v2(db.string().c_str(), &h, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(h);
    ADD_FAILURE() << "cannot open " << db;
    return rows;
  }
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(h, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << sqlite3_errmsg(h) << ": " << sql;
  } else {
    while (sqlite3_step(st) == SQLITE_ROW) {
      std::string line;
      for (int i = 0; i < sqlite3_column_count(st); ++i) {
        if (i) line += '|';
        const unsigned char* t = sqlite3_column_text(st, i);
        line += t ? reinterpret_cast<const char*>(t) : "NULL";
      }
      rows.push_back(line);
    }
  }
  sqlite3_finalize(st);
  sqlite3_close(h);
  return rows;
}

inline std::string SqlOne(const std::filesystem::path& db, const std::string& sql) {
  auto rows = SqlRows(db, sql);
  return rows.empty() ? std::string("<none>") : rows[0];
}

// A library on a database file; closes on destruction.
struct Lib {
  std::filesystem::path path;
  std::u16string path16;
  std::unique_ptr<kdzLib_C> lib = std::make_unique<kdzLib_C>();

  explicit Lib(std::filesystem::path p) : path(std::move(p)), path16(U16(path)) {}
  bool Open() { return lib->Open(path16.c_str(), nullptr); }
  bool Close() { return lib->Close(); }
  bool Reopen() {
    lib->Close();
    return Open();
  }
  kdzLib_C* operator->() { return lib.get(); }
  kdzLib_C* get() { return lib.get(); }
  std::string Error() const { return U8(lib->GetLastError()); }
};

}  // namespace storetest
