/*
 * Brings an object database up to schema 12 through a chain of steps, one per schema, which
 * UpgradeDB enters at the file's own version. Each step creates or alters tables, adds summary
 * rows for new types and stores its version number in the summary table. Later steps rely on the
 * tables the earlier ones left. No step begins, commits or rolls back a transaction, so a failure
 * leaves its partial changes for the caller to undo.
 */
#include "store/db/kdzupgrade.h"

#include "store/db/kdzobj.h"
#include "store/db/kdzobjdb.h"
#include "store/db/sqldb.h"
#include "utDM/strformat.h"

namespace {

// One statement, prepared and stepped once.
bool Run(sqlDB_C* db, const std::u16string& sql) {
  sqlStmt_C st(*db, sql);
  bool row = false;
  // One step is enough: the statements passed here return no rows and complete in a single step.
  return st.Ok() && st.Step(&row);
}

// The summary row of type 0 carries the schema version in its fDBType column. An UPDATE that
// matches no row is no error in SQLite, so true does not prove that the row exists.
bool SetVersion(sqlDB_C* db, int version) {
  return Run(db, FormatW(u"UPDATE %s SET %s=%d WHERE %s=0", kSummaryTable, u"fDBType", version,
                         u"fUserType"));
}

// The INSERT names no columns, so the five values must follow the column order of the summary
// table: type, kind, two zeros and the table name.
bool InsertSummaryRow(sqlDB_C* db, int type, int kind, const char16_t* name) {
  sqlStmt_C st(*db, FormatW(u"INSERT INTO %s VALUES(?, ?, ?, ?, ?);", kSummaryTable));
  bool row = false;
  return st.Ok() && st.BindInt(1, type) && st.BindInt(2, kind) && st.BindInt(3, 0) &&
         st.BindInt(4, 0) && st.BindText(5, name) && st.Step(&row);
}

// The format takes the table first, then the column. Existing rows read the DEFAULT of the new
// column, or NULL when the format gives none.
bool AddColumn(sqlDB_C* db, const char16_t* format, const char16_t* table, const char16_t* col) {
  return Run(db, FormatW(format, table, col));
}

}  // namespace

bool UpgradeTo10(sqlDB_C* db) {
  if (!db || !db->IsOpen()) return false;
  // The summary rows go in only while the statements before them succeed; the
  // tables are made either way.
  if (SetVersion(db, 10)) {
    sqlStmt_C count(*db, FormatW(u"SELECT COUNT(*) FROM %s;", kSummaryTable));
    bool row = false;
    if (count.Ok() && count.Step(&row) && row) {
      // The new types are numbered on from the row count: with summary rows for types 0 to 19, n
      // is 20 and the property types become 20, 21 and 22. This needs the existing types to run
      // from 0 without gaps.
      int n = count.ColumnInt(1);
      count.Finalize();
      static const struct {
        int kind;
        const char16_t* name;
      } kProps[] = {{KIND_PROPINT, u"PropInt"},
                    {KIND_PROPDOUBLE, u"PropDouble"},
                    {KIND_PROPTEXT, u"PropText"}};
      for (int i = 0; i < 3; ++i)
        if (!InsertSummaryRow(db, n + i, kProps[i].kind, kProps[i].name)) break;
    }
  }
  // The three property tables differ only in the type of fValue, which fills the last placeholder.
  const char16_t* kPropTable =
      u"CREATE TABLE %s (%s INT PRIMARY KEY, %s INT, %s VARCHAR(256), %s INT, %s INT, %s INT, %s "
      u"%s);";
  static const struct {
    const char16_t* table;
    const char16_t* valueType;
  } kPropTables[] = {{u"PropInt", u"INT"}, {u"PropDouble", u"DOUBLE"}, {u"PropText", u"TEXT"}};
  for (const auto& t : kPropTables) {
    if (!Run(db, FormatW(kPropTable, t.table, u"fID", u"fZero", u"fName", u"fObjType", u"fObjID",
                         u"fUserFlag", u"fValue", t.valueType)))
      return false;
  }
  if (!AddColumn(db, u"ALTER TABLE %s ADD %s INT DEFAULT 0 ;", u"TypeD", u"fOrder")) return false;
  if (!AddColumn(db, u"ALTER TABLE %s ADD %s INT DEFAULT 0 ;", u"Map", u"fOrder")) return false;
  for (const char16_t* col : {u"fMapLevel", u"fMapGSize", u"fMapWidth", u"fMapHeight"})
    if (!AddColumn(db, u"ALTER TABLE %s ADD %s INT DEFAULT 0;", u"Map", col)) return false;
  return true;
}

bool UpgradeTo11(sqlDB_C* db) {
  if (!db || !db->IsOpen()) return false;
  // Unlike in UpgradeTo10, a failed version update ends this step at once.
  if (!SetVersion(db, 11)) return false;
  if (!AddColumn(db, u"ALTER TABLE %s ADD %s TEXT;", u"CP", u"fName")) return false;
  for (const char16_t* col : {u"fRealLong", u"fRealLati"})
    if (!AddColumn(db, u"ALTER TABLE %s ADD %s DOUBLE DEFAULT 0 ;", u"POI", col)) return false;
  for (const char16_t* col : {u"fPosX", u"fPosY"})
    if (!AddColumn(db, u"ALTER TABLE %s ADD %s INT DEFAULT 0 ;", u"WP", col)) return false;
  if (!AddColumn(db, u"ALTER TABLE %s ADD %s INT DEFAULT 0 ;", u"Map", u"fMapGlobal")) return false;
  for (const char16_t* col : {u"fMapLBLong", u"fMapLBLati", u"fMapLULong", u"fMapLULati",
                              u"fMapRULong", u"fMapRULati", u"fMapRBLong", u"fMapRBLati"})
    if (!AddColumn(db, u"ALTER TABLE %s ADD %s DOUBLE DEFAULT 0 ;", u"Map", col)) return false;
  return true;
}

bool UpgradeTo12(sqlDB_C* db) {
  if (!db || !db->IsOpen()) return false;
  // Both tables are rebuilt below from the current table form instead of being altered, so the
  // columns UpgradeTo11 added to WP go as well.
  for (const char16_t* t : {u"WP", u"Line"})
    if (!Run(db, FormatW(u"DROP TABLE %s ;", t))) return false;
  // WP and Line are not listed because their summary rows exist already; only their counters are
  // reset further down.
  static const struct {
    int type;
    int kind;
    const char16_t* name;
  } kNew[] = {{OBJ_VP, KIND_VP, u"VP"},
              {OBJ_GPSLOG, KIND_GPSLOG, u"GPSLog"},
              {OBJ_VSTYLE, KIND_VSTYLE, u"VStyle"},
              {OBJ_VSTAG, KIND_LINK, u"VSTag"}};
  for (const auto& r : kNew)
    if (!InsertSummaryRow(db, r.type, r.kind, r.name)) return false;
  static const struct {
    int kind;
    const char16_t* name;
  } kTables[] = {{KIND_WP, u"WP"},         {KIND_LINE, u"Line"},     {KIND_VP, u"VP"},
                 {KIND_GPSLOG, u"GPSLog"}, {KIND_VSTYLE, u"VStyle"}, {KIND_LINK, u"VSTag"}};
  // A kind without a table form yields an empty statement, which fails to prepare and so ends the
  // upgrade.
  for (const auto& t : kTables)
    if (!Run(db, BuildCreateTableSql(uint8_t(t.kind), t.name))) return false;
  // The old track tables are gone with their rows: their counters must say
  // so, or the next load looks for rows that no longer exist.
  for (int type : {int(OBJ_WP), int(OBJ_LINE)}) {
    sqlStmt_C st(*db, FormatW(u"UPDATE %s SET %s=?, %s=? WHERE %s=? ;", kSummaryTable, u"fObjNo",
                              u"fObjFreeNo", u"fUserType"));
    bool row = false;
    if (!st.Ok() || !st.BindInt(1, 0) || !st.BindInt(2, 0) || !st.BindInt(3, type) ||
        !st.Step(&row))
      return false;
  }
  if (!AddColumn(db, u"ALTER TABLE %s ADD %s DOUBLE DEFAULT 0 ;", u"POI", u"fAltitude"))
    return false;
  if (!AddColumn(db, u"ALTER TABLE %s ADD %s INT DEFAULT 9 ;", u"TypeD", u"fUserFlag"))
    return false;
  if (!AddColumn(db, u"ALTER TABLE %s ADD %s INT DEFAULT 0 ;", u"TypeD", u"fVStyleID"))
    return false;
  if (!AddColumn(db, u"ALTER TABLE %s ADD %s INT DEFAULT 0 ;", u"ValD", u"fUserFlag")) return false;
  for (const char16_t* t : {u"TagD", u"FileD"}) {
    if (!AddColumn(db, u"ALTER TABLE %s ADD %s VARCHAR(256) ;", t, u"fDescription")) return false;
    if (!AddColumn(db, u"ALTER TABLE %s ADD %s TEXT ;", t, u"fUserText")) return false;
  }
  // Stored last, so the file says 12 only once every other statement of this step has succeeded.
  return SetVersion(db, 12);
}

// Each case falls through to the next: version 10 runs UpgradeTo11 and then UpgradeTo12, while
// version 11 runs only the latter.
bool UpgradeDB(int version, sqlDB_C* db) {
  if (version == 0) version = 9;
  switch (version) {
    case 9:
      if (!UpgradeTo10(db)) return false;
      [[fallthrough]];
    case 10:
      if (!UpgradeTo11(db)) return false;
      [[fallthrough]];
    case 11:
      return UpgradeTo12(db);
    default:
      // A file already at 12 ends here too, so this is to be called only for older files.
      return false;
  }
}
