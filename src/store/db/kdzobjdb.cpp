/*
 * Keeps a library's records in memory and mirrors them in SQLite, with one table per object type
 * and a summary table of counts. Opening builds an index per type, creates or upgrades the tables
 * and loads the rows; from then on SQL queries yield ids that the index turns into records. Writes
 * gather in an open transaction, which Commit ends once waiting rows and counts are written. Ids
 * run from 1 without gaps within a type, so deleted records stay as rows marked by fZero and are
 * reused through a free chain.
 */
#include "store/db/kdzobjdb.h"

#include <atomic>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "store/db/kdzlib.h"
#include "store/db/kdzupgrade.h"
#include "utDM/memblock.h"
#include "utDM/strformat.h"

// Holds one row per object type, found by fUserType, after a first row with fUserType 0 whose
// fDBType is the schema version.
const char16_t kSummaryTable[] = u"QM_KDZLib";

namespace {

const char16_t kSelectSummary[] = u"SELECT * FROM %s";
const char16_t kUpdateSummaryRow[] = u"UPDATE %s SET %s=?, %s=? WHERE %s=? ;";

}  // namespace

// ---- SQL texts of the object tables -----------------------------------------

std::u16string BuildCreateTableSql(uint8_t kind, const char16_t* table) {
  int n = 0;
  const ObjColumn_S* cols = GetKindColumns(kind, &n);
  if (!cols || !table) return {};
  std::u16string s = u"CREATE TABLE ";
  s += table;
  // In SQLite, INT PRIMARY KEY makes a unique column beside the rowid, whereas INTEGER PRIMARY KEY
  // would make fID the rowid itself.
  s += u" (fID INT PRIMARY KEY, fZero INT";
  for (int i = 0; i < n; ++i) {
    s += u", ";
    s += cols[i].name;
    s += u' ';
    s += cols[i].sqlType;
  }
  s += u");";
  return s;
}

std::u16string BuildInsertRowSql(uint8_t kind, const char16_t* table) {
  int n = 0;
  if (!GetKindColumns(kind, &n) || !table) return {};
  std::u16string s = u"INSERT INTO ";
  s += table;
  s += u" VALUES (";
  // Together with the last placeholder this makes n + 2 parameters: fID, fZero and the n columns.
  // A kind with 3 columns gets 5.
  for (int i = 0; i < n + 1; ++i) s += u"?, ";
  s += u"?);";
  return s;
}

// The parameters are numbered 1 for fZero, 2 to n + 1 for the kind's columns and n + 2 for the id
// in the WHERE clause; UpdateRow binds by these positions.
std::u16string BuildUpdateRowSql(uint8_t kind, const char16_t* table) {
  int n = 0;
  const ObjColumn_S* cols = GetKindColumns(kind, &n);
  if (!cols || !table) return {};
  std::u16string s = u"UPDATE ";
  s += table;
  s += u" SET fZero=?";
  for (int i = 0; i < n; ++i) {
    s += u", ";
    s += cols[i].name;
    s += u"=?";
  }
  s += u" WHERE fID=? ;";
  return s;
}

// ---- id table ----------------------------------------------------------------

uint32_t IdHashBucketsFor(uint32_t n) {
  uint64_t b = ((uint64_t(n) >> 8) + 1) * 256;
  return b > 0xFFFFFF00u ? 0xFFFFFF00u : uint32_t(b);
}

// Enlarges the table and never shrinks it. When realloc fails, the old table and its bucket count
// stay valid, so the ids filed so far can still be found.
bool IdHash_S::Grow(uint32_t n) {
  if (n <= buckets) return true;
  void* mem = std::realloc(table, size_t(n) * sizeof(kdzObj_S*));
  if (!mem) return false;
  table = static_cast<kdzObj_S**>(mem);
  AdviseHugePages(table, size_t(n) * sizeof(kdzObj_S*));
  // realloc leaves the added slots undefined, and lookups take a null slot to mean that the id has
  // no record.
  std::memset(static_cast<void*>(table + buckets), 0, size_t(n - buckets) * sizeof(kdzObj_S*));
  buckets = n;
  return true;
}

// Files the record in slot uOwnID - 1, replacing whatever was there. Id 0 means no id and is
// accepted without being filed. False means the table could not grow to hold the id.
bool IdHash_S::Insert(kdzObj_S* rec) {
  uint32_t id = rec->uOwnID;
  if (id == 0) return true;
  if (id > buckets) {
    // Half as much again at least, so filing ids one by one copies each
    // slot a bounded number of times.
    uint64_t want = uint64_t(buckets) + buckets / 2;
    // With 512 buckets and id 513, want is 512 + 256 = 768, which IdHashBucketsFor rounds to 1024.
    // An id further off than half the table sets the size itself.
    if (want < id) want = id;
    if (want > uint64_t(INT32_MAX)) want = INT32_MAX;  // ids are bound as signed 32-bit
    if (!Grow(IdHashBucketsFor(uint32_t(want))) || id > buckets) return false;
  }
  if (id > highestSeen) highestSeen = id;
  table[id - 1] = rec;
  return true;
}

// Clears the slot only if it still points at this very record, so a stale record cannot unfile the
// one that took its id. highestSeen drops by one when the top id goes, even if the slot below is
// empty; taking ids off from the top downwards therefore keeps it exact.
void IdHash_S::Remove(kdzObj_S* rec) {
  uint32_t id = rec->uOwnID;
  if (!table || id == 0 || id > highestSeen || table[id - 1] != rec) return;
  table[id - 1] = nullptr;
  if (id == highestSeen) highestSeen = id - 1;
}

void IdHash_S::Destroy() {
  std::free(table);
  table = nullptr;
  buckets = highestSeen = 0;
}

// The bound is highestSeen and not the bucket count. It is 0 while there is no table, so the slot
// access below is not reached then.
kdzObj_S* FindObjInIndex(const IdHash_S* hash, uint32_t id) {
  if (!hash || id == 0 || id > hash->highestSeen) return nullptr;
  // A released record's fID holds its free-chain link, so match the own id.
  kdzObj_S* rec = hash->table[id - 1];
  return rec && rec->uOwnID == id ? rec : nullptr;
}

// ---- type index ------------------------------------------------------------

bool ObjIndex_S::Init(uint32_t expectedRows) {
  Free();
  highestId = freeCount = freeHead = 0;
  records = new (std::nothrow) RecPool_S;
  hash = new (std::nothrow) IdHash_S;
  if (!records || !hash) {
    Free();
    return false;
  }
  records->Init(recSize);
  // The loaded rows take large blocks made at once; new records the small
  // first block and those added after it.
  if (expectedRows > RecPool_S::kRecsPerBlock) records->Reserve(expectedRows);
  hash->Grow(IdHashBucketsFor(expectedRows));
  // The result of Grow is not looked at above; a failure shows here as a missing table.
  return records->blocks && hash->table;
}

// Gives out a deleted record if the free chain has one, otherwise a record with the next id. A
// reused record gets fID and fZero reset here but keeps its other fields, and its row already
// exists in the file, so the caller learns through reused which case it has. Null means no memory
// or no ids left.
kdzObj_S* ObjIndex_S::Alloc(bool* reused) {
  if (reused) *reused = false;
  if (!records || !hash) return nullptr;
  if (freeCount > 0 && freeHead != 0) {
    uint32_t h = freeHead;
    kdzObj_S* rec = FindObjInIndex(hash, h);
    if (rec && rec->fZero) {
      // The released record's fID is the id of the next free one. It must be read before the
      // record's own id is put back.
      freeHead = rec->fID;
      rec->fID = h;
      rec->fZero = 0;
      --freeCount;
      if (reused) *reused = true;
      return rec;
    }
    // A chain that leads nowhere is dropped rather than followed: its ids
    // stay deleted rows and are chained again at the next open.
    freeHead = 0;
    freeCount = 0;
  }
  if (highestId >= uint32_t(INT32_MAX)) return nullptr;  // ids are bound as signed 32-bit
  kdzObj_S* rec = spare;
  if (rec) {
    // The spare was filled in by an earlier attempt, so it is cleared before it gets its new id.
    std::memset(static_cast<void*>(rec), 0, size_t(recSize));
    spare = nullptr;
  } else {
    rec = static_cast<kdzObj_S*>(records->Take());
  }
  ++highestId;
  rec->uLib = uLib;
  rec->uType = uType;
  rec->fID = rec->uOwnID = highestId;
  if (!hash->Insert(rec)) {
    // Out of memory: the id stays unused and the record is handed out next.
    --highestId;
    spare = rec;
    return nullptr;
  }
  return rec;
}

// Files a row read from the file under its stored id. highestId is merely counted up, so it equals
// the id only if rows arrive as 1, 2, 3 and so on, which LoadType checks before calling.
kdzObj_S* ObjIndex_S::AddLoaded(uint32_t id, bool deleted) {
  if (!records || !hash) return nullptr;
  ++highestId;
  auto* rec = static_cast<kdzObj_S*>(records->Take());
  rec->uLib = uLib;
  rec->uType = uType;
  rec->fID = rec->uOwnID = id;
  if (!hash->Insert(rec)) return nullptr;
  if (deleted) PushFree(rec);
  return rec;
}

// Puts the record at the head of the free chain: its fID becomes the link to the former head, and
// uOwnID keeps the real id. Releasing 4 and then 7 on an empty chain gives 7, 4, 0, so 7 is reused
// first. Chaining a record twice would make the chain run in a circle.
void ObjIndex_S::PushFree(kdzObj_S* rec) {
  rec->fID = freeHead;
  rec->fZero = 1;
  ++freeCount;
  freeHead = rec->uOwnID;
}

// Takes back the newest id after Alloc gave it out, for a record that is not to be kept. Any other
// id is left alone, since giving it up would leave a gap in the sequence. The memory is kept as
// the spare for the next Alloc.
void ObjIndex_S::UndoNewId(kdzObj_S* rec) {
  if (!rec || rec->uOwnID != highestId || !hash) return;
  hash->Remove(rec);
  --highestId;
  spare = rec;
}

// The statements are finalized here, so this has to run while the connection is still open. It may
// be called repeatedly, as Init and Close both do. highestId and the free chain are left to Init.
void ObjIndex_S::Free() {
  insertStmt.Finalize();
  updateStmt.Finalize();
  batchStmt.Finalize();
  batchRows = 0;
  pending.clear();
  unwrittenFrom = 0;
  if (hash) {
    hash->Destroy();
    delete hash;
  }
  if (records) {
    records->FreeAll();
    delete records;
  }
  hash = nullptr;
  records = nullptr;
  spare = nullptr;
}

// ---- database ----------------------------------------------------------------

void kdzObjDB_C::Reset() {
  m_dense = 1;
  m_rowsLost = 0;
  m_bulk = 0;
  m_inTrans = 0;
  m_typeCount = 0;
  m_lib = nullptr;
  m_slots = nullptr;
  m_db = nullptr;
}

// With a database the reference is to the connection's own text, so copy it if it must outlast the
// next statement or the close.
const std::u16string& kdzObjDB_C::GetLastError() const {
  return m_db ? m_db->GetLastError() : m_noError;
}

namespace {

std::atomic<uint64_t> g_loads{0};
kdzLoadObserverFn g_loadObserver = nullptr;
void* g_loadObserverUser = nullptr;
// Counted over the rows of all types together: a load of 20000 rows reports at 8192 and 16384, and
// LoadRows adds the final 20000.
constexpr uint32_t kLoadReportRows = 8192;

}  // namespace

uint64_t kdzObjDB_C::LoadCount() {
  return g_loads.load();
}

// Hands back the former callback and its user pointer so that a caller can restore both later. The
// pair is kept in plain variables for the whole process; change it while no store is being opened.
kdzLoadObserverFn kdzObjDB_C::SetLoadObserver(kdzLoadObserverFn fn, void* user, void** oldUser) {
  kdzLoadObserverFn old = g_loadObserver;
  if (oldUser) *oldUser = g_loadObserverUser;
  g_loadObserver = fn;
  g_loadObserverUser = user;
  return old;
}

// Opens or creates the store at path, closing an earlier one first. Creation, upgrade and loading
// run in a single transaction, which is left open on success for the writes that follow. After a
// failure the connection remains until Close, so GetLastError can still tell the reason.
bool kdzObjDB_C::Open(kdzLib_C* lib, const char16_t* path) {
  Close();
  if (!lib) return false;
  m_lib = lib;
  void* mem = lib->CarveArena(sizeof(sqlDB_C));
  if (!mem) return false;
  m_db = new (mem) sqlDB_C;
  bool isNew = false;
  if (!path || !m_db->Open(path, &isNew)) return false;

  Begin();
  bool ok = BuildSlots();
  if (ok) ok = isNew ? CreateTables() : ReadSummary();
  if (ok) ok = LoadRows();
  if (!ok && m_inTrans) {
    // Nothing of a failed open (a half-made file, a failed upgrade) stays.
    std::u16string why = m_db->GetLastError();
    m_db->Exec(u"ROLLBACK TRANSACTION;");
    m_db->SetErrorText(why);
    m_inTrans = 0;
  }
  return ok;
}

// Makes one slot per row of ObjTypeTable, which ends at typeId 0, plus slot 0 for the version row
// of the summary. If the type ids are exactly 1, 2, 3 and so on, m_dense stays set and a type is
// its own slot number; otherwise GetTypeSlotNo searches.
bool kdzObjDB_C::BuildSlots() {
  uint32_t n = 0;
  for (; ObjTypeTable[n].typeId != 0; ++n) {
    const ObjTypeDef_S& row = ObjTypeTable[n];
    if (row.typeId != n + 1) {
      m_dense = 0;
      if (row.kind < 1 || row.kind > KIND_MAX || !row.name) return false;
    }
  }
  m_typeCount = n;
  void* mem = m_lib->CarveArena(unsigned((n + 1) * sizeof(TypeSlot_S)));
  if (!mem) return false;
  m_slots = static_cast<TypeSlot_S*>(mem);
  // The arena hands out raw memory, so slots and indexes are constructed in place. FreeIndexes has
  // to call the index destructors by hand for the same reason.
  for (uint32_t i = 0; i <= n; ++i) new (&m_slots[i]) TypeSlot_S;
  m_slots[0].kind = uint8_t(kKdzSchemaVersion);
  for (uint32_t i = 0; i < n; ++i) {
    const ObjTypeDef_S& row = ObjTypeTable[i];
    TypeSlot_S& slot = m_slots[i + 1];
    slot.typeId = row.typeId;
    slot.kind = row.kind;
    slot.recSize = row.recSize;
    // Interned names can be compared as pointers, which ReadSummary does.
    slot.name = m_lib->Intern(row.name);
    void* im = m_lib->CarveArena(sizeof(ObjIndex_S));
    if (!im) return false;
    slot.index = new (im) ObjIndex_S;
    slot.index->uLib = m_lib->GetIndex();
    slot.index->uType = row.typeId;
    slot.index->recSize = row.recSize;
  }
  return true;
}

// Writes the summary rows in slot order, version row first, because ReadSummary reads them back by
// position. The counts start at 0 and are brought up to date by Commit.
bool kdzObjDB_C::CreateTables() {
  {
    sqlStmt_C st(
        *m_db,
        FormatW(u"CREATE TABLE %s (%s INT, %s INT, %s INT, %s INT, %s VARCHAR(128));",
                kSummaryTable, u"fUserType", u"fDBType", u"fObjNo", u"fObjFreeNo", u"fTypeName"));
    if (!st.Ok() || !st.Run()) return false;
  }
  sqlStmt_C ins(*m_db, FormatW(u"INSERT INTO %s VALUES(?, ?, ?, ?, ?);", kSummaryTable));
  if (!ins.Ok()) return false;
  for (uint32_t i = 0; i <= m_typeCount; ++i) {
    const TypeSlot_S& slot = m_slots[i];
    sqlReset_C reset(ins);
    if (!ins.BindInt(1, slot.typeId) || !ins.BindInt(2, slot.kind) || !ins.BindInt(3, 0) ||
        !ins.BindInt(4, 0) || !ins.BindText(5, i == 0 ? nullptr : slot.name) || !ins.Run())
      return false;
  }
  for (uint32_t i = 1; i <= m_typeCount; ++i) {
    std::u16string sql = BuildCreateTableSql(m_slots[i].kind, m_slots[i].name);
    if (sql.empty()) {
      m_db->SetErrorText(u"no table form for the kind of " + std::u16string(m_slots[i].name));
      return false;
    }
    sqlStmt_C st(*m_db, sql);
    if (!st.Ok() || !st.Run()) return false;
  }
  return true;
}

// Checks the version row, upgrades an older schema and takes the row counts of each type. The
// summary rows are matched to the slots by position, so a file opens only if its types stand in
// the same order, with the same ids, kinds and names, as in ObjTypeTable.
bool kdzObjDB_C::ReadSummary() {
  std::u16string sql = FormatW(kSelectSummary, kSummaryTable);
  sqlStmt_C st(*m_db, sql);
  if (!st.Ok()) return false;
  bool row = false;
  if (!st.Step(&row)) return false;
  if (!row || st.ColumnInt(1) != 0) {
    m_db->SetErrorText(u"the version row of the summary is missing: " + sql);
    return false;
  }
  int version = st.ColumnInt(2);
  if (version == 0) version = 9;
  if (version < kKdzSchemaVersion) {
    // The running SELECT is ended before the upgrade changes the database. It is prepared again
    // afterwards and stepped once, which leaves it just past the version row, where the loop below
    // expects it.
    st.Finalize();
    if (!UpgradeDB(version, m_db)) {
      if (m_db->GetLastError().empty())
        m_db->SetErrorText(u"schema version " + FormatW(u"%d", version) + u" cannot be upgraded");
      return false;
    }
    if (!st.Prepare(*m_db, sql.c_str()) || !st.Step(&row) || !row) return false;
  }
  bool ok = true;
  for (uint32_t i = 1; i <= m_typeCount; ++i) {
    TypeSlot_S& slot = m_slots[i];
    if (!st.Step(&row)) return false;
    if (!row) {
      m_db->SetErrorText(u"the summary ends before type " + std::u16string(slot.name) + u": " +
                         sql);
      return false;
    }
    const char16_t* name = m_lib->Intern(st.ColumnText(5));
    if (st.ColumnInt(1) != slot.typeId || st.ColumnInt(2) != slot.kind || name != slot.name) {
      // The text of the first mismatch is kept when further rows do not match either.
      if (ok)
        m_db->SetErrorText(u"the summary row of type " + std::u16string(slot.name) +
                           u" does not match: " + sql);
      ok = false;
      continue;
    }
    // The row count includes deleted rows, as it is written from highestId. It tells LoadType how
    // many rows to demand and InsertRow which ids the file already holds.
    slot.rowsAtOpen = uint32_t(st.ColumnInt(3));
    slot.freeRowsAtOpen = uint32_t(st.ColumnInt(4));
  }
  return ok;
}

// Adds up the totals of all types before loading the first, so that the observer is given a fixed
// total. A store without rows neither raises the load count nor calls the observer, but its types
// still go through LoadType to get their empty indexes.
bool kdzObjDB_C::LoadRows() {
  m_loadDone = 0;
  m_loadTotal = 0;
  bool existing = false;
  for (uint32_t i = 1; i <= m_typeCount; ++i) {
    m_loadTotal += m_slots[i].rowsAtOpen;
    existing = existing || m_slots[i].rowsAtOpen > 0;
  }
  if (existing) ++g_loads;
  for (uint32_t i = 1; i <= m_typeCount; ++i) {
    TypeSlot_S& slot = m_slots[i];
    if (!slot.index) return false;
    if (!LoadType(slot)) return false;
  }
  if (g_loadObserver && m_loadTotal) g_loadObserver(g_loadObserverUser, m_loadDone, m_loadTotal);
  return true;
}

// Reads exactly rowsAtOpen rows, and row k must carry id k. A gap or a row out of order fails the
// open, since the index and highestId rely on an unbroken sequence. This is why deleted rows stay
// in the table and why ids without rows are given up before a commit.
bool kdzObjDB_C::LoadType(TypeSlot_S& slot) {
  ObjIndex_S& idx = *slot.index;
  if (!idx.Init(slot.rowsAtOpen)) return false;
  if (slot.rowsAtOpen == 0) return true;
  std::u16string sql = FormatW(u"SELECT * FROM %s ;", slot.name);
  sqlStmt_C st(*m_db, sql);
  if (!st.Ok()) return false;
  int cols = 0;
  GetKindColumns(slot.kind, &cols);
  // The two extra columns are fID and fZero. A table with more columns than the kind needs is
  // accepted.
  if (st.ColumnCount() < cols + 2) {
    m_db->SetErrorText(u"table " + std::u16string(slot.name) + u" lacks columns: " + sql);
    return false;
  }
  for (uint32_t k = 1; k <= slot.rowsAtOpen; ++k) {
    bool row = false;
    if (!st.Step(&row)) return false;
    if (!row || uint32_t(st.ColumnInt(1)) != k) {
      m_db->SetErrorText(FormatW(u"table %s: row %u ", slot.name, unsigned(k)) +
                         (row ? u"is out of sequence: " : u"is missing: ") + sql);
      return false;
    }
    // Deleted rows join the free chain as they are met, so after a load the highest deleted id is
    // the first to be reused.
    kdzObj_S* rec = idx.AddLoaded(k, st.ColumnInt(2) != 0);
    if (!rec) return false;
    ReadRow(st, rec, slot.kind);
    if (++m_loadDone % kLoadReportRows == 0 && g_loadObserver)
      g_loadObserver(g_loadObserverUser, m_loadDone, m_loadTotal);
  }
  return true;
}

// Copies the kind's columns into the record at the offsets given by the column table. memcpy is
// used because a byte offset into the record says nothing about alignment or the object's type
// there.
void kdzObjDB_C::ReadRow(sqlStmt_C& st, kdzObj_S* rec, uint8_t kind) {
  int n = 0;
  const ObjColumn_S* cols = GetKindColumns(kind, &n);
  auto* base = reinterpret_cast<unsigned char*>(rec);
  for (int i = 0; i < n; ++i) {
    const ObjColumn_S& c = cols[i];
    // Columns count from 1, and the first two are fID and fZero, which LoadType has handled.
    int col = i + 3;
    unsigned char* p = base + c.offset;
    switch (c.field) {
      case FLD_U8:
      case FLD_HDRFLAG:
        *p = uint8_t(st.ColumnInt(col));
        break;
      case FLD_U16: {
        uint16_t v = uint16_t(st.ColumnInt(col));
        std::memcpy(p, &v, sizeof v);
        break;
      }
      case FLD_I32:
      case FLD_ID: {
        int32_t v = st.ColumnInt(col);
        std::memcpy(p, &v, sizeof v);
        break;
      }
      case FLD_PIXEL: {
        // Pixel positions kept in DOUBLE columns read back truncated; a value
        // beyond 32 bits (a damaged file) is held at the nearest end.
        double d = st.ColumnDouble(col);
        // NaN fails both comparisons and leaves 0. The range is tested first because converting a
        // double that does not fit an int32_t is undefined. 12.7 is read as 12 and -1.9 as -1.
        int32_t v = 0;
        if (d <= double(INT32_MIN))
          v = INT32_MIN;
        else if (d >= double(INT32_MAX))
          v = INT32_MAX;
        else if (!std::isnan(d))
          v = int32_t(d);
        std::memcpy(p, &v, sizeof v);
        break;
      }
      case FLD_DOUBLE: {
        double v = st.ColumnDouble(col);
        std::memcpy(p, &v, sizeof v);
        break;
      }
      case FLD_TEXT: {
        const char16_t* t = st.ColumnText(col);
        // The column's text belongs to the statement and does not outlast the next step, so the
        // record points at the library's interned string instead. NULL stays a null pointer.
        const char16_t* v = t ? m_lib->Intern(t) : nullptr;
        std::memcpy(p, &v, sizeof v);
        break;
      }
    }
  }
}

// The counterpart of ReadRow: binds the kind's columns to consecutive parameters from first on. An
// insert passes 3, after id and fZero; an update passes 2, after fZero; a batch passes a separate
// start for each row. A field type without a case leaves ok false and stops the write.
bool kdzObjDB_C::BindRow(sqlStmt_C& st, int first, const kdzObj_S* rec, uint8_t kind) {
  int n = 0;
  const ObjColumn_S* cols = GetKindColumns(kind, &n);
  auto* base = reinterpret_cast<const unsigned char*>(rec);
  for (int i = 0; i < n; ++i) {
    const ObjColumn_S& c = cols[i];
    int param = first + i;
    const unsigned char* p = base + c.offset;
    bool ok = false;
    switch (c.field) {
      case FLD_U8:
      case FLD_HDRFLAG:
        ok = st.BindInt(param, int32_t(*p));
        break;
      case FLD_U16: {
        uint16_t v;
        std::memcpy(&v, p, sizeof v);
        ok = st.BindInt(param, int32_t(v));
        break;
      }
      case FLD_I32:
      case FLD_ID: {
        int32_t v;
        std::memcpy(&v, p, sizeof v);
        ok = st.BindInt(param, v);
        break;
      }
      case FLD_PIXEL: {
        int32_t v;
        std::memcpy(&v, p, sizeof v);
        ok = st.BindDouble(param, double(v));
        break;
      }
      case FLD_DOUBLE: {
        double v;
        std::memcpy(&v, p, sizeof v);
        ok = st.BindDouble(param, v);
        break;
      }
      case FLD_TEXT: {
        const char16_t* v;
        std::memcpy(&v, p, sizeof v);
        ok = st.BindText(param, v);
        break;
      }
    }
    if (!ok) return false;
  }
  return true;
}

void kdzObjDB_C::FreeIndexes() {
  if (!m_slots) return;
  for (uint32_t i = 0; i <= m_typeCount; ++i) {
    if (m_slots[i].index) {
      m_slots[i].index->Free();
      m_slots[i].index->~ObjIndex_S();
      m_slots[i].index = nullptr;
    }
  }
}

// Commits what can be committed and then tears down whatever the result. If Commit refuses, the
// open transaction is lost with the connection and the file keeps its last committed state; false
// tells the caller so.
bool kdzObjDB_C::Close() {
  bool ok = true;
  if (m_db && m_db->IsOpen()) ok = Commit();

  // SQLite does not fully close a connection that still has prepared statements, so those of the
  // indexes and the summary go first.
  FreeIndexes();
  m_summaryStmt.Finalize();
  if (m_db) {
    if (!m_db->Close()) ok = false;
    m_db->~sqlDB_C();  // carved from the library's arena
  }
  Reset();
  return ok;
}

// Does nothing while a transaction is open, so writers and queries can call it freely and their
// work gathers until Commit.
void kdzObjDB_C::Begin() {
  if (m_inTrans || !IsOpen()) return;
  m_db->Exec(u"BEGIN TRANSACTION;");
  m_inTrans = 1;
}

// The order matters. Waiting rows go out first, as that is where a refused row shows up;
// TrimUnwritten may then lower highestId and mark the summary dirty; only after that are the
// counts written. A row count larger than the rows present would make the next open fail in
// LoadType.
bool kdzObjDB_C::Commit() {
  if (!IsOpen()) return true;
  // A store whose records lack rows must never reach the file: the
  // transaction stays open and goes with the close.
  if (!WritePendingRows() || m_rowsLost || !TrimUnwritten()) return false;
  if (!m_inTrans) return true;
  // Rows and the counters that describe them reach the file together.
  if (!WriteDirtySummaryRows()) return false;
  if (m_db->Exec(u"COMMIT TRANSACTION;")) {
    m_inTrans = 0;
    return true;
  }
  // A busy COMMIT keeps the transaction open for a later try; one that
  // SQLite had to roll back is over.
  if (!m_db->InTransaction()) m_inTrans = 0;
  return false;
}

// Commits and then writes the whole summary once more with full syncing. Commit must come first,
// because SQLite does not change the synchronous setting inside a transaction. With none open,
// each summary update commits by itself and so makes SQLite sync the file.
bool kdzObjDB_C::Flush() {
  if (!IsOpen()) return false;
  if (!Commit()) return false;
  m_db->Exec(u"PRAGMA synchronous = FULL;");
  bool ok = UpdateSummary();
  m_db->Exec(u"PRAGMA synchronous = OFF;");
  return ok;
}

// An unknown type gets slot 0, the version row, and not null. Its kind field holds the schema
// version, so code that must tell unknown types apart asks GetTypeSlotNo for 0.
const TypeSlot_S* kdzObjDB_C::GetTypeSlot(uint8_t type) const {
  if (!m_slots) return nullptr;
  return &m_slots[GetTypeSlotNo(type)];
}

uint32_t kdzObjDB_C::GetTypeSlotNo(uint8_t type) const {
  if (!m_slots) return 0;
  if (m_dense) return type <= m_typeCount ? type : 0;
  for (uint32_t i = 1; i <= m_typeCount; ++i)
    if (m_slots[i].typeId == type) return i;
  return 0;
}

uint8_t kdzObjDB_C::GetTypeKind(uint8_t type) const {
  const TypeSlot_S* s = GetTypeSlot(type);
  return s ? s->kind : 0;
}

const char16_t* kdzObjDB_C::GetTypeName(uint8_t type) const {
  const TypeSlot_S* s = GetTypeSlot(type);
  return s ? s->name : nullptr;
}

ObjIndex_S* kdzObjDB_C::GetTypeIndex(uint8_t type) const {
  const TypeSlot_S* s = GetTypeSlot(type);
  return s ? s->index : nullptr;
}

// ---- row writes --------------------------------------------------------------

bool kdzObjDB_C::InsertRow(kdzObj_S* rec) {
  if (!rec || !IsOpen()) return false;
  uint32_t no = GetTypeSlotNo(rec->uType);
  if (no == 0) return false;
  TypeSlot_S& slot = m_slots[no];
  ObjIndex_S* idx = slot.index;
  if (!idx) return false;
  if (rec->uOwnID <= slot.rowsAtOpen) {
    m_db->SetErrorText(
        FormatW(u"%s row %u was in the file at open", slot.name, unsigned(rec->uOwnID)));
    return false;
  }
  if (idx->unwrittenFrom != 0) {
    m_db->SetErrorText(FormatW(u"%s row %u was refused", slot.name, unsigned(idx->unwrittenFrom)));
    return false;
  }
  Begin();
  if (m_bulk == 0) {
    if (!idx->insertStmt.Ok() &&
        !idx->insertStmt.Prepare(*m_db, BuildInsertRowSql(slot.kind, slot.name).c_str()))
      return false;
    sqlStmt_C& st = idx->insertStmt;
    sqlReset_C reset(st);
    // uOwnID is bound and not fID, since fID of a released record holds its link in the free
    // chain.
    return st.BindInt(1, int32_t(rec->uOwnID)) && st.BindInt(2, rec->fZero) &&
           BindRow(st, 3, rec, slot.kind) && st.Run();
  }
  // Just the pointer is queued. The fields are read when the batch is written, so changes made
  // until then go into the insert, and the record has to stay in place.
  idx->pending.push_back(rec);
  return idx->pending.size() < size_t(kInsertBatch) || WritePending(slot);
}

// Bulks nest: the inner calls only count down, and the outermost one writes the waiting rows.
// False means some records have no row in the file.
bool kdzObjDB_C::EndBulk() {
  if (m_bulk == 0) return true;
  if (--m_bulk > 0) return !m_rowsLost;
  return WritePendingRows() && !m_rowsLost && TrimUnwritten();
}

// Makes room ahead for more new records. With highestId 100, 30 free and more = 50, it reserves 20
// records and sizes the table for id 150, which means 256 buckets.
bool kdzObjDB_C::Reserve(uint8_t type, uint32_t more) {
  ObjIndex_S* idx = GetTypeIndex(type);
  if (!idx || !idx->hash) return false;
  const uint64_t want = uint64_t(idx->highestId) + more;
  if (want > uint64_t(INT32_MAX)) return false;
  // The records too, beyond the free ones the type has.
  if (idx->records && more > idx->freeCount) idx->records->Reserve(more - idx->freeCount);
  return idx->hash->Grow(IdHashBucketsFor(uint32_t(want)));
}

bool kdzObjDB_C::RowsMissing() const {
  if (m_rowsLost) return true;
  for (uint32_t i = 1; m_slots && i <= m_typeCount; ++i)
    if (m_slots[i].index && m_slots[i].index->unwrittenFrom != 0) return true;
  return false;
}

// Gives up the ids from unwrittenFrom on, provided their records have all been released. While one
// is still in use the type stays blocked and the result is false, which keeps Commit from writing
// a gap. On success the ids become available again and inserts resume.
bool kdzObjDB_C::TrimUnwritten() {
  bool ok = true;
  for (uint32_t i = 1; m_slots && i <= m_typeCount; ++i) {
    ObjIndex_S* idx = m_slots[i].index;
    if (!idx || idx->unwrittenFrom == 0) continue;
    const uint32_t from = idx->unwrittenFrom;
    bool allFree = true;
    for (uint32_t id = from; id <= idx->highestId && allFree; ++id) {
      const kdzObj_S* rec = FindObjInIndex(idx->hash, id);
      allFree = !rec || rec->fZero;
    }
    if (!allFree) {
      ok = false;
      continue;
    }
    // The free chain keeps its order without the ids given up.
    uint32_t* link = &idx->freeHead;
    uint32_t left = idx->freeCount;
    // The count taken at the start bounds the walk, so a chain that runs in a circle still ends.
    while (*link != 0 && left-- > 0) {
      kdzObj_S* rec = FindObjInIndex(idx->hash, *link);
      if (!rec) break;
      if (rec->uOwnID >= from) {
        *link = rec->fID;
        --idx->freeCount;
      } else {
        link = &rec->fID;
      }
    }
    // Going from the top down lets each Remove lower highestSeen along with it. The loop cannot
    // wrap below zero because from is at least 1.
    for (uint32_t id = idx->highestId; id >= from; --id)
      if (kdzObj_S* rec = FindObjInIndex(idx->hash, id)) idx->hash->Remove(rec);
    idx->highestId = from - 1;
    idx->unwrittenFrom = 0;
    m_slots[i].summaryDirty = true;
  }
  return ok;
}

// Writes the waiting rows of one type in the order they were queued: full batches through a
// many-row insert, the rest one by one. Through both stages k is the number of rows written so
// far. With a batch of 100, 250 rows make two batches and 50 single inserts.
bool kdzObjDB_C::WritePending(TypeSlot_S& slot) {
  ObjIndex_S* idx = slot.index;
  if (!idx || idx->pending.empty()) return true;
  int n = 0;
  if (!GetKindColumns(slot.kind, &n)) return false;
  const int perRow = n + 2;
  std::vector<kdzObj_S*> rows;
  // Emptied up front, so that a failure does not leave rows queued to be tried again; what went
  // unwritten is recorded in unwrittenFrom or m_rowsLost.
  rows.swap(idx->pending);
  size_t k = 0;
  bool ok = true;
  if (idx->batchRows == 0) {
    // As many rows as the connection lets one statement bind, at most
    // kInsertBatch; fewer than two make no batch.
    const int fit = m_db->VariableLimit() / perRow;
    idx->batchRows = fit < kInsertBatch ? fit : kInsertBatch;
  }
  const int batch = idx->batchRows;
  if (batch >= 2 && rows.size() >= size_t(batch)) {
    if (!idx->batchStmt.Ok()) {
      std::u16string one = BuildInsertRowSql(slot.kind, slot.name);
      // "INSERT INTO t VALUES (?, ...);" becomes "... VALUES (?, ...), (?, ...), ...;"
      const size_t open = one.find(u'(');
      // The length leaves off the closing semicolon, so the tuple can be repeated with commas
      // between. The first parenthesis has to be that of VALUES, which holds as long as table
      // names contain none.
      std::u16string tuple = one.substr(open, one.size() - open - 1);
      std::u16string sql = one.substr(0, open);
      for (int r = 0; r < batch; ++r) sql += (r ? u", " : u"") + tuple;
      sql += u";";
      if (!idx->batchStmt.Prepare(*m_db, sql.c_str())) ok = false;
    }
    for (; ok && k + size_t(batch) <= rows.size(); k += size_t(batch)) {
      sqlStmt_C& st = idx->batchStmt;
      // Every parameter is bound anew for each batch: no clearing between.
      bool bound = true;
      for (int r = 0; bound && r < batch; ++r) {
        const kdzObj_S* rec = rows[k + size_t(r)];
        // With 5 parameters per row, the rows of a batch start at 1, 6, 11 and so on.
        const int first = r * perRow + 1;
        bound = st.BindInt(first, int32_t(rec->uOwnID)) && st.BindInt(first + 1, rec->fZero) &&
                BindRow(st, first + 2, rec, slot.kind);
      }
      // A refused statement takes back its own rows: the batch is then
      // written row by row below to find the row the file refuses.
      const bool ran = bound && st.Run();
      // SQLite refuses new bindings on a statement that has run and not been reset, so it is
      // rewound before the next batch.
      st.Rewind();
      if (!ran) break;
    }
    // A refusal that ended the transaction took the earlier rows with it.
    if (m_inTrans && !m_db->InTransaction()) {
      // Rows written earlier in the transaction are gone as well, so unwrittenFrom could not
      // describe the damage. Commit refuses from here on, until Close or a new Open resets the
      // store.
      m_rowsLost = 1;
      return false;
    }
  }
  if (ok && k < rows.size() && !idx->insertStmt.Ok() &&
      !idx->insertStmt.Prepare(*m_db, BuildInsertRowSql(slot.kind, slot.name).c_str()))
    ok = false;
  for (; ok && k < rows.size(); ++k) {
    sqlStmt_C& st = idx->insertStmt;
    sqlReset_C reset(st);
    const kdzObj_S* rec = rows[k];
    ok = st.BindInt(1, int32_t(rec->uOwnID)) && st.BindInt(2, rec->fZero) &&
         BindRow(st, 3, rec, slot.kind) && st.Run();
    if (!ok) break;  // k stays on the refused row
  }
  if (!ok) {
    // This row and the newer ones stay without rows until they are released.
    if (k < rows.size()) idx->unwrittenFrom = rows[k]->uOwnID;
    if (k == rows.size() || (m_inTrans && !m_db->InTransaction())) m_rowsLost = 1;
  }
  // The next rows of the type gather in the same room.
  rows.clear();
  if (idx->pending.empty()) idx->pending.swap(rows);
  return ok;
}

// Goes on to the other types after a failure, so one refused row does not hold back rows that can
// be written.
bool kdzObjDB_C::WritePendingRows() {
  if (!m_slots || !IsOpen()) return true;
  bool ok = true;
  for (uint32_t i = 1; i <= m_typeCount; ++i)
    if (m_slots[i].index && !m_slots[i].index->pending.empty()) ok = WritePending(m_slots[i]) && ok;
  return ok;
}

// Rewrites the whole row of a record, including fZero, so releasing and reusing a record are
// stored this way too. The kind passed in must be that of the record's type, which guards against
// binding the fields by a wrong layout.
bool kdzObjDB_C::UpdateRow(uint8_t kind, kdzObj_S* rec) {
  if (!rec || !IsOpen()) return false;
  uint32_t no = GetTypeSlotNo(rec->uType);
  if (no == 0) return false;
  TypeSlot_S& slot = m_slots[no];
  ObjIndex_S* idx = slot.index;
  if (!idx || slot.kind != kind) return false;
  int n = 0;
  if (!GetKindColumns(kind, &n)) return false;
  // A record whose row the file refused has no row to update; it is given
  // up once released (see TrimUnwritten).
  if (idx->unwrittenFrom != 0 && rec->uOwnID >= idx->unwrittenFrom) return true;
  Begin();
  // The record's own row may still wait in its type's batch; the waiting
  // rows of other types are no concern of this statement and keep gathering.
  if (!WritePending(slot)) return false;
  if (!idx->updateStmt.Ok() &&
      !idx->updateStmt.Prepare(*m_db, BuildUpdateRowSql(slot.kind, slot.name).c_str()))
    return false;
  sqlStmt_C& st = idx->updateStmt;
  sqlReset_C reset(st);
  // Parameter 1 is fZero and the columns take 2 to n + 1, so the id falls on n + 2; with 5 columns
  // that is 7.
  return st.BindInt(1, rec->fZero) && BindRow(st, 2, rec, kind) &&
         st.BindInt(n + 2, int32_t(rec->uOwnID)) && st.Run();
}

bool UpdateObjRow(kdzObjDB_C* db, uint8_t kind, kdzObj_S* rec) {
  return db && db->UpdateRow(kind, rec);
}

// Does not start a transaction itself. Flush depends on this to have the updates commit one by
// one, while other callers already run inside one.
bool kdzObjDB_C::WriteSummaryRow(uint8_t type, uint32_t rows, uint32_t freeRows) {
  if (!m_summaryStmt.Ok() &&
      !m_summaryStmt.Prepare(
          *m_db, FormatW(kUpdateSummaryRow, kSummaryTable, u"fObjNo", u"fObjFreeNo", u"fUserType")
                     .c_str()))
    return false;
  sqlReset_C reset(m_summaryStmt);
  return m_summaryStmt.BindInt(1, int32_t(rows)) && m_summaryStmt.BindInt(2, int32_t(freeRows)) &&
         m_summaryStmt.BindInt(3, type) && m_summaryStmt.Run();
}

// Writes the counts of a type now, whereas TouchSummaryRow leaves them for the next Commit.
bool kdzObjDB_C::UpdateSummaryRow(uint8_t type) {
  if (!IsOpen()) return false;
  ObjIndex_S* idx = GetTypeIndex(type);
  if (!idx) return false;
  Begin();
  if (!WriteSummaryRow(type, idx->highestId, idx->freeCount)) return false;
  m_slots[GetTypeSlotNo(type)].summaryDirty = false;
  return true;
}

void kdzObjDB_C::TouchSummaryRow(uint8_t type) {
  uint32_t no = GetTypeSlotNo(type);
  // Slot 0 stands for an unknown type here, so the version row is not marked.
  if (no != 0) m_slots[no].summaryDirty = true;
}

// A flag is cleared only once its row is written, so after a failure the remaining types stay
// marked for the next try.
bool kdzObjDB_C::WriteDirtySummaryRows() {
  if (!m_slots) return true;
  for (uint32_t i = 1; i <= m_typeCount; ++i) {
    TypeSlot_S& slot = m_slots[i];
    if (!slot.summaryDirty || !slot.index) continue;
    if (!WriteSummaryRow(slot.typeId, slot.index->highestId, slot.index->freeCount)) return false;
    slot.summaryDirty = false;
  }
  return true;
}

// Writes every row whether marked or not. The version row gets zero counts, and its version column
// is untouched by the statement.
bool kdzObjDB_C::UpdateSummary() {
  if (!IsOpen() || !m_slots) return false;
  if (!WriteSummaryRow(0, 0, 0)) return false;
  for (uint32_t i = 1; i <= m_typeCount; ++i) {
    TypeSlot_S& slot = m_slots[i];
    uint32_t rows = slot.index ? slot.index->highestId : 0;
    uint32_t freeRows = slot.index ? slot.index->freeCount : 0;
    if (!WriteSummaryRow(slot.typeId, rows, freeRows)) return false;
    slot.summaryDirty = false;
  }
  return true;
}

// ---- queries -----------------------------------------------------------------

namespace {

std::u16string OrderPart(uint8_t kind) {
  return kind == KIND_TYPED || kind == KIND_MAP ? FormatW(u"ORDER BY %s", u"fOrder")
                                                : std::u16string(u" ");
}

// A missing rectangle, or one without width or height, adds no condition and so matches
// everything. BETWEEN includes both ends and needs the smaller bound first. Left 10, right 50, top
// 20 and bottom 80 keep rows with 10 to 50 in colX and 20 to 80 in colY.
void AddRectPiece(std::u16string& cond, const IntRect_S* r, const char16_t* colX,
                  const char16_t* colY) {
  if (!r || r->left == r->right || r->top == r->bottom) return;
  cond += FormatW(u"AND ( %s BETWEEN %d AND %d ) AND ( %s BETWEEN %d AND %d ) ", colX, int(r->left),
                  int(r->right), colY, int(r->top), int(r->bottom));
}

void AddRegionPiece(std::u16string& cond, const GeoRegion_S* g, const char16_t* colX,
                    const char16_t* colY) {
  if (!g || g->max.x == g->min.x || g->max.y == g->min.y) return;
  cond += FormatW(u"AND ( %s BETWEEN %f AND %f ) AND ( %s BETWEEN %f AND %f ) ", colX, g->min.x,
                  g->max.x, colY, g->min.y, g->max.y);
}

void AddEqPiece(std::u16string& cond, const char16_t* col, int value) {
  cond += FormatW(u"AND %s = %d ", col, value);
}

// Excludes deleted rows. Because this condition is always there, the pieces added later can all
// begin with AND.
std::u16string StartCond() {
  return FormatW(u"%s=0 ", u"fZero");
}

}  // namespace

// Steps a prepared query whose first column is fID and appends the matching in-memory records to
// the list, returning how many were added. The list is not cleared first. Filters are judged on
// the stored rows, so a changed field counts only after UpdateRow, while the records returned are
// the live ones.
int kdzObjDB_C::RunIdQuery(sqlStmt_C& st, uint8_t type, ptrList_T<>& list) {
  // A query sees every row the store has made.
  WritePendingRows();
  ObjIndex_S* idx = GetTypeIndex(type);
  int n = 0;
  bool row = false;
  while (st.Step(&row) && row) {
    uint32_t id = uint32_t(st.ColumnInt(1));
    // Ids outside the index are skipped rather than treated as an error.
    if (!idx || !idx->hash || id == 0 || id > idx->highestId) continue;
    if (kdzObj_S* rec = FindObjInIndex(idx->hash, id)) {
      list.AddTail(rec);
      ++n;
    }
  }
  return n;
}

int kdzObjDB_C::RunIdQuery(const std::u16string& sql, uint8_t type, ptrList_T<>& list) {
  sqlStmt_C st(*m_db, sql);
  if (!st.Ok()) return 0;
  return RunIdQuery(st, type, list);
}

int kdzObjDB_C::QueryAllOfType(ptrList_T<>& list, uint8_t type) {
  if (!IsOpen() || GetTypeSlotNo(type) == 0) return 0;
  Begin();
  return RunIdQuery(FormatW(u"SELECT %s FROM %s WHERE %s=0 %s;", u"fID", GetTypeName(type),
                            u"fZero", OrderPart(GetTypeKind(type)).c_str()),
                    type, list);
}

// An mapId of 0 means any map. In this table the integer rectangle is matched against fLongitude
// and fLatitude and the region against fRealLong and fRealLati; QueryCPs and QueryWayPoints match
// the region against the columns named fLongitude and fLatitude.
int kdzObjDB_C::QueryPOIs(uint32_t mapId, ptrList_T<>& list, const IntRect_S* rect,
                          const GeoRegion_S* region) {
  if (!IsOpen() || GetTypeKind(OBJ_POI) != KIND_POI) return 0;
  Begin();
  std::u16string cond = StartCond();
  if (mapId != 0) AddEqPiece(cond, u"fMapID", int(mapId));
  AddRectPiece(cond, rect, u"fLongitude", u"fLatitude");
  AddRegionPiece(cond, region, u"fRealLong", u"fRealLati");
  std::u16string where = FormatW(u"WHERE %s ", cond.c_str());
  return RunIdQuery(FormatW(u"SELECT %s FROM %s %s;", u"fID", GetTypeName(OBJ_POI), where.c_str()),
                    OBJ_POI, list);
}

int kdzObjDB_C::QueryCPs(uint32_t mapId, ptrList_T<>& list, const IntRect_S* rect,
                         const GeoRegion_S* region) {
  if (!IsOpen() || GetTypeKind(OBJ_CP) != KIND_CP) return 0;
  Begin();
  std::u16string cond = StartCond();
  if (mapId != 0) AddEqPiece(cond, u"fParentID", int(mapId));
  AddRectPiece(cond, rect, u"fPosX", u"fPosY");
  AddRegionPiece(cond, region, u"fLongitude", u"fLatitude");
  std::u16string where = FormatW(u"WHERE %s ", cond.c_str());
  return RunIdQuery(FormatW(u"SELECT %s FROM %s %s;", u"fID", GetTypeName(OBJ_CP), where.c_str()),
                    OBJ_CP, list);
}

int kdzObjDB_C::QueryVPs(uint32_t trackId, ptrList_T<>& list) {
  if (!IsOpen() || GetTypeKind(OBJ_VP) != KIND_VP) return 0;
  Begin();
  std::u16string cond = StartCond();
  if (trackId != 0) AddEqPiece(cond, u"fParentID", int(trackId));
  std::u16string where = FormatW(u"WHERE %s ORDER BY %s ;", cond.c_str(), u"fOrder");
  return RunIdQuery(FormatW(u"SELECT %s FROM %s %s;", u"fID", GetTypeName(OBJ_VP), where.c_str()),
                    OBJ_VP, list);
}

int kdzObjDB_C::QueryWayPoints(uint32_t mapId, ptrList_T<>& list, const IntRect_S* rect,
                               const GeoRegion_S* region, int32_t orderFirst, int32_t orderLast) {
  if (!IsOpen() || GetTypeKind(OBJ_WP) != KIND_WP) return 0;
  Begin();
  std::u16string cond = StartCond();
  if (mapId != 0) AddEqPiece(cond, u"fMapID", int(mapId));
  AddRectPiece(cond, rect, u"fPosX", u"fPosY");
  AddRegionPiece(cond, region, u"fLongitude", u"fLatitude");
  // The range includes both ends: 3 and 7 keep fOrder 3 to 7. An orderFirst of 0 or a negative
  // orderLast leaves the order unrestricted.
  if (orderFirst != 0 && orderLast >= 0)
    cond += FormatW(u"AND ( %s BETWEEN %d AND %d ) ", u"fOrder", int(orderFirst), int(orderLast));
  std::u16string where = FormatW(u"WHERE %s ORDER BY %s ;", cond.c_str(), u"fOrder");
  return RunIdQuery(FormatW(u"SELECT %s FROM %s %s;", u"fID", GetTypeName(OBJ_WP), where.c_str()),
                    OBJ_WP, list);
}

int kdzObjDB_C::QueryLines(uint32_t parentId, ptrList_T<>& list, bool groupsOnly, uint32_t mapId) {
  if (!IsOpen() || GetTypeKind(OBJ_LINE) != KIND_LINE) return 0;
  Begin();
  std::u16string cond = StartCond();
  if (parentId != 0) AddEqPiece(cond, u"fParentID", int(parentId));
  if (mapId != 0) AddEqPiece(cond, u"fMapID", int(mapId));
  if (groupsOnly) AddEqPiece(cond, u"fIsGroup", 1);
  std::u16string where = FormatW(u"WHERE %s ", cond.c_str());
  return RunIdQuery(FormatW(u"SELECT %s FROM %s %s;", u"fID", GetTypeName(OBJ_LINE), where.c_str()),
                    OBJ_LINE, list);
}

// Each selector has three states: 1 keeps rows whose flag is 0, 2 keeps those whose flag is 1, and
// other values do not filter. A parentId of 0, or one that is negative as a signed number, does
// not filter either.
int kdzObjDB_C::QueryMaps(ptrList_T<>& list, int globalSel, int calibratedSel, uint32_t parentId) {
  if (!IsOpen() || GetTypeKind(OBJ_MAP) != KIND_MAP) return 0;
  Begin();
  std::u16string cond = StartCond();
  if (globalSel == 1 || globalSel == 2) AddEqPiece(cond, u"fMapGlobal", globalSel - 1);
  if (calibratedSel == 1 || calibratedSel == 2) AddEqPiece(cond, u"fBeCal", calibratedSel - 1);
  if (int32_t(parentId) > 0) AddEqPiece(cond, u"fParentID", int(parentId));
  std::u16string where = FormatW(u"WHERE %s ORDER BY %s ", cond.c_str(), u"fOrder");
  return RunIdQuery(FormatW(u"SELECT %s FROM %s %s;", u"fID", GetTypeName(OBJ_MAP), where.c_str()),
                    OBJ_MAP, list);
}

namespace {

// Reference column of a queried kind for a reference kind; null when none.
const char16_t* RefColumn(uint8_t kind, uint8_t refKind) {
  // The same column name refers to different kinds: fParentID leads to a typed object for
  // KIND_TYPED and KIND_VALD, to a map for KIND_CP and KIND_MAP, and to a line for KIND_LINE and
  // KIND_VP.
  switch (kind) {
    case KIND_TYPED:
    case KIND_VALD:
      return refKind == KIND_TYPED ? u"fParentID" : nullptr;
    case KIND_CP:
    case KIND_MAP:
      return refKind == KIND_MAP ? u"fParentID" : nullptr;
    case KIND_POI:
      return refKind == KIND_TYPED ? u"fTypeID" : refKind == KIND_MAP ? u"fMapID" : nullptr;
    case KIND_WP:
      return refKind == KIND_MAP ? u"fMapID" : nullptr;
    case KIND_LINE:
      return refKind == KIND_TYPED  ? u"fTypeID"
             : refKind == KIND_LINE ? u"fParentID"
             : refKind == KIND_VP   ? u"fVPID"
                                    : nullptr;
    case KIND_VP:
      return refKind == KIND_TYPED  ? u"fTypeID"
             : refKind == KIND_POI  ? u"fPOIID"
             : refKind == KIND_LINE ? u"fParentID"
                                    : nullptr;
    default:
      return nullptr;
  }
}

}  // namespace

// Finds the objects of one type that refer to a given object of another. Pairs of kinds without a
// reference column give 0 results. Unlike the filters above, a refId of 0 is compared as it stands
// and finds rows that store 0.
int kdzObjDB_C::QueryObjsByField(ptrList_T<>& list, uint8_t type, uint8_t refType, uint32_t refId) {
  if (!IsOpen() || GetTypeSlotNo(type) == 0 || GetTypeSlotNo(refType) == 0) return 0;
  uint8_t kind = GetTypeKind(type);
  const char16_t* col = RefColumn(kind, GetTypeKind(refType));
  if (!col) return 0;
  Begin();
  sqlStmt_C st(*m_db, FormatW(u"SELECT %s FROM %s WHERE %s=0 AND %s=? %s;", u"fID",
                              GetTypeName(type), u"fZero", col, OrderPart(kind).c_str()));
  if (!st.Ok() || !st.BindInt(1, int32_t(refId))) return 0;
  return RunIdQuery(st, type, list);
}

// An owner is named by type and id together, because ids are counted separately in each type and
// the same number occurs in several.
int kdzObjDB_C::QueryPropsOfObj(ptrList_T<>& list, uint8_t propType, uint8_t ownerType,
                                uint32_t ownerId) {
  if (!IsOpen() ||
      (propType != OBJ_PROPINT && propType != OBJ_PROPDOUBLE && propType != OBJ_PROPTEXT) ||
      GetTypeSlotNo(propType) == 0)
    return 0;
  Begin();
  sqlStmt_C st(*m_db, FormatW(u"SELECT %s FROM %s WHERE %s=0 AND %s=? AND %s=?;", u"fID",
                              GetTypeName(propType), u"fZero", u"fObjType", u"fObjID"));
  if (!st.Ok() || !st.BindInt(1, ownerType) || !st.BindInt(2, int32_t(ownerId))) return 0;
  return RunIdQuery(st, propType, list);
}
