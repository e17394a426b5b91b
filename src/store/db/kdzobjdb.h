// Object database of one open library: run-time type slots built from the
// object type table, one in-memory index per type (ids, free chain, id table,
// record pool), the rows of every created, changed or deleted object, one
// lazily begun transaction between two flushes, and the id queries of the
// data model. Field values are never re-read from the file after the open.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store/db/kdzobj.h"
#include "store/db/sqldb.h"
#include "utDM/geo.h"
#include "utDM/ptrlist.h"

struct MemBlock_S;
struct RecPool_S;
class kdzLib_C;

// Id table of one type: slot id - 1 holds the record of that id. Ids of a
// type are handed out densely from 1 (loaded rows are 1..n, new ids are the
// highest + 1, released ids are reused), so a direct table finds any id in
// one step. It grows geometrically in whole steps of 256 slots as higher ids
// are filed; it lives on the heap, outside the library's arena.
struct IdHash_S {
  uint32_t buckets = 0;      // slots
  uint32_t highestSeen = 0;  // highest id filed
  kdzObj_S** table = nullptr;

  // Makes room for at least n slots; false when out of memory (the table
  // is then as it was).
  bool Grow(uint32_t n);
  // Files the record under its own id; false when the table cannot grow.
  bool Insert(kdzObj_S* rec);
  // Takes the record out again (only for the newest id, after a failed insert).
  void Remove(kdzObj_S* rec);
  void Destroy();
};

// ((n >> 8) + 1) * 256: the slot count for n ids, with room for one more.
uint32_t IdHashBucketsFor(uint32_t n);

// The record filed under exactly that id (live or deleted), or null.
kdzObj_S* FindObjInIndex(const IdHash_S* hash, uint32_t id);

// New rows are written this many at a time (one statement per batch), or
// as many as the connection lets one statement bind when that is fewer.
constexpr int kInsertBatch = 256;

// Index of one type.
struct ObjIndex_S {
  uint8_t uLib = 0;
  uint8_t uType = 0;
  int32_t recSize = 0;
  uint32_t highestId = 0;  // fObjNo
  uint32_t freeCount = 0;  // fObjFreeNo
  uint32_t freeHead = 0;   // 0 when the free chain is empty
  RecPool_S* records = nullptr;
  IdHash_S* hash = nullptr;
  kdzObj_S* spare = nullptr;  // record of an undone id, handed out next
  sqlStmt_C insertStmt;       // kept row statements of the type
  sqlStmt_C updateStmt;
  sqlStmt_C batchStmt;             // inserts batchRows rows at once
  int batchRows = 0;               // rows of batchStmt (0: not yet known)
  std::vector<kdzObj_S*> pending;  // new rows not yet written, in id order
  // The lowest id whose row the file refused in a batch (0: none): it and
  // every id above it have no row.
  uint32_t unwrittenFrom = 0;

  // Empties the index and makes its record pool and id table.
  bool Init(uint32_t expectedRows);
  // A record with the most recently freed id, or a new highest id.
  kdzObj_S* Alloc(bool* reused);
  // A record for loaded row k; a deleted row goes onto the free chain.
  kdzObj_S* AddLoaded(uint32_t id, bool deleted);
  // Puts a record at the head of the free chain.
  void PushFree(kdzObj_S* rec);
  // Undoes the Alloc of a new highest id: the id is unused again.
  void UndoNewId(kdzObj_S* rec);
  void Free();
};

struct TypeSlot_S {
  uint8_t typeId = 0;
  uint8_t kind = 0;
  int32_t recSize = 0;
  uint32_t rowsAtOpen = 0;
  uint32_t freeRowsAtOpen = 0;
  const char16_t* name = nullptr;  // interned table name
  ObjIndex_S* index = nullptr;
  bool summaryDirty = false;  // the summary row waits for the next commit
};

// Names of the summary table and its columns.
extern const char16_t kSummaryTable[];  // "QM_KDZLib"

// "CREATE TABLE <name> (...);" of a kind; empty for a kind without a table form.
std::u16string BuildCreateTableSql(uint8_t kind, const char16_t* table);
std::u16string BuildInsertRowSql(uint8_t kind, const char16_t* table);
std::u16string BuildUpdateRowSql(uint8_t kind, const char16_t* table);

// Watches the loading of existing files: rows read so far and rows in all,
// called every few thousand rows and once at the end; any thread-unsafe work
// of the caller (a progress dialog) is fine, the load runs on the caller's
// thread.
using kdzLoadObserverFn = void (*)(void* user, uint64_t rowsDone, uint64_t rowsTotal);

class kdzObjDB_C {
 public:
  kdzObjDB_C() = default;
  ~kdzObjDB_C() { Close(); }
  kdzObjDB_C(const kdzObjDB_C&) = delete;
  kdzObjDB_C& operator=(const kdzObjDB_C&) = delete;

  // Opens or creates the file, upgrading an older one, and loads every row.
  // A failed open rolls back whatever it wrote.
  bool Open(kdzLib_C* lib, const char16_t* path);
  // How many existing files the process has loaded so far (every Open that
  // reached the rows counts once).
  static uint64_t LoadCount();
  // The observer of the next loads (null: none); returns the one before.
  static kdzLoadObserverFn SetLoadObserver(kdzLoadObserverFn fn, void* user, void** oldUser);
  // Commits and closes; false when the commit or the close failed.
  bool Close();
  // Commits, then rewrites the summary with synchronous writes; false when
  // the commit or a summary row failed (see GetLastError).
  bool Flush();
  void Begin();
  // Writes waiting summary rows and commits; false when the COMMIT failed.
  bool Commit();

  bool IsOpen() const { return m_db != nullptr && m_db->IsOpen(); }
  bool InTransaction() const { return m_inTrans != 0; }
  uint32_t GetTypeCount() const { return m_typeCount; }
  uint8_t GetTypeKind(uint8_t type) const;
  const char16_t* GetTypeName(uint8_t type) const;
  ObjIndex_S* GetTypeIndex(uint8_t type) const;
  uint32_t GetTypeSlotNo(uint8_t type) const;
  const TypeSlot_S* GetTypeSlot(uint8_t type) const;
  sqlDB_C* GetConnection() const { return m_db; }
  kdzLib_C* GetLib() const { return m_lib; }

  // SQLite's message and the statement of the last failure.
  const std::u16string& GetLastError() const;

  // Row writes. Between BeginBulk and EndBulk (a bulk build such as the
  // tracks of a log) a new row waits with others of its type and is written
  // in a batch, at the latest before another statement touches its rows
  // (an update of a record of its type, a query, a commit); the record's
  // fields are read then, so they are the record's latest. When the file
  // refuses a row of a batch, the rows before it are written one by one and
  // that row and every newer one of its type stay without a row: further
  // inserts of the type fail, updates of those records write nothing, and no
  // commit succeeds until the caller has released all of them (the build
  // taken back); then their ids are given up and the file is whole again.
  // Outside a bulk build every row is written at once and a refused one
  // fails its insert.
  bool InsertRow(kdzObj_S* rec);
  void BeginBulk() { ++m_bulk; }
  // Ends one bulk build; the last one writes the waiting rows (false when
  // that failed).
  bool EndBulk();
  // Writes every waiting new row; false when one could not be written.
  bool WritePendingRows();
  // Makes room in the type's id table for `more` new ids, so that a build
  // of that many records does not grow it step by step; false when out of
  // memory (nothing lost: the table then grows as it goes).
  bool Reserve(uint8_t type, uint32_t more);
  // True while records of some type lack their rows (see above).
  bool RowsMissing() const;
  bool UpdateRow(uint8_t kind, kdzObj_S* rec);
  bool UpdateSummaryRow(uint8_t type);
  bool UpdateSummary();
  // The type's summary row is rewritten before the next commit.
  void TouchSummaryRow(uint8_t type);

  // Queries: append live records to the list, return the count appended.
  int QueryAllOfType(ptrList_T<>& list, uint8_t type);
  int QueryPOIs(uint32_t mapId, ptrList_T<>& list, const IntRect_S* rect,
                const GeoRegion_S* region);
  int QueryCPs(uint32_t mapId, ptrList_T<>& list, const IntRect_S* rect, const GeoRegion_S* region);
  int QueryVPs(uint32_t trackId, ptrList_T<>& list);
  // Order range applies when first is not 0 and last is not negative.
  int QueryWayPoints(uint32_t mapId, ptrList_T<>& list, const IntRect_S* rect,
                     const GeoRegion_S* region, int32_t orderFirst, int32_t orderLast);
  int QueryLines(uint32_t parentId, ptrList_T<>& list, bool groupsOnly, uint32_t mapId);
  // Selectors: 1 = flag 0, 2 = flag 1, anything else = either.
  int QueryMaps(ptrList_T<>& list, int globalSel, int calibratedSel, uint32_t parentId);
  int QueryObjsByField(ptrList_T<>& list, uint8_t type, uint8_t refType, uint32_t refId);
  int QueryPropsOfObj(ptrList_T<>& list, uint8_t propType, uint8_t ownerType, uint32_t ownerId);

 private:
  bool BuildSlots();
  bool CreateTables();
  bool ReadSummary();
  bool LoadRows();
  bool WritePending(TypeSlot_S& slot);
  // Gives up the ids without rows of every type whose records of them are
  // all released; false while some are still in use.
  bool TrimUnwritten();
  bool LoadType(TypeSlot_S& slot);
  void ReadRow(sqlStmt_C& st, kdzObj_S* rec, uint8_t kind);
  bool BindRow(sqlStmt_C& st, int first, const kdzObj_S* rec, uint8_t kind);
  int RunIdQuery(sqlStmt_C& st, uint8_t type, ptrList_T<>& list);
  int RunIdQuery(const std::u16string& sql, uint8_t type, ptrList_T<>& list);
  bool WriteSummaryRow(uint8_t type, uint32_t rows, uint32_t freeRows);
  bool WriteDirtySummaryRows();
  void FreeIndexes();
  void Reset();

  uint8_t m_dense = 1;
  uint8_t m_inTrans = 0;
  uint8_t m_rowsLost = 0;    // the transaction went with a refused batch: nothing more is committed
  uint32_t m_bulk = 0;       // open bulk builds
  uint64_t m_loadDone = 0;   // rows read by the load under way
  uint64_t m_loadTotal = 0;  // rows the summary promises
  uint32_t m_typeCount = 0;
  kdzLib_C* m_lib = nullptr;
  TypeSlot_S* m_slots = nullptr;
  sqlDB_C* m_db = nullptr;
  sqlStmt_C m_summaryStmt;
  std::u16string m_noError;
};

// UPDATE of a record's row by its id; false for a kind without a row form.
bool UpdateObjRow(kdzObjDB_C* db, uint8_t kind, kdzObj_S* rec);
