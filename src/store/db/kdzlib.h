// Object store of one open library: the only door through which object
// records are created, found, enumerated, queried, written back and deleted.
//
// Every record names its library by an index into the process-wide registry
// (1 to 253; 0 and 255 mean none), so any record finds its library without a
// pointer. Operations on a library that is not open do nothing and return
// null, 0 or false; nothing throws or shows a message. A failing statement
// leaves its SQLite message and SQL text in GetLastError().
#pragma once

#include <cstdint>
#include <string>

#include "store/db/kdzobj.h"
#include "store/db/kdzobjdb.h"
#include "utDM/geo.h"
#include "utDM/ptrlist.h"

struct MemBlock_S;
struct StrPool_S;
struct prjObjLib_S;

class kdzLib_C {
 public:
  enum : uint8_t { kClosed = 0, kOpen = 1, kOpenFailed = 2 };
  static constexpr unsigned kArenaBytes = 4096;
  static constexpr int kStrPoolFirstBlock = 1048576;

  kdzLib_C() = default;
  ~kdzLib_C() { Close(); }
  kdzLib_C(const kdzLib_C&) = delete;
  kdzLib_C& operator=(const kdzLib_C&) = delete;

  // Opens the object database at path (creating or upgrading it) and loads
  // every record; true when open.
  bool Open(const char16_t* path, prjObjLib_S* owner);
  // Leaves the registry, commits and closes the database and frees every
  // record and text of the library. False when the final commit failed.
  bool Close();

  uint8_t GetState() const { return m_state; }
  bool IsOpen() const { return m_state == kOpen; }
  uint8_t GetIndex() const { return m_index; }
  const char16_t* GetPath() const { return m_path; }
  prjObjLib_S* GetOwner() const { return m_owner; }
  kdzObjDB_C* GetDB() const { return m_db; }
  StrPool_S* GetStrPool() const { return m_pool; }
  // The pooled copy of a text; null for null.
  const char16_t* Intern(const char16_t* text);
  // n bytes of the arena (rounded up to 8), zero-filled; null when full.
  void* CarveArena(unsigned n);
  // SQLite's message and the statement of the last failure; empty when none.
  const std::u16string& GetLastError() const;

  // Lookups without SQL. FindObj may return a released record (IsDeleted()).
  static kdzObj_S* FindObj(kdzLib_C* lib, uint8_t type, uint32_t id);
  static kdzObj_S* FirstObj(kdzLib_C* lib, uint8_t type);
  static kdzObj_S* NextObj(const kdzObj_S* rec, kdzLib_C* lib);
  // Live links of linkType from (startType, startId) and, when endType is not
  // 0, to (endType, endId), in id order.
  static int CollectLinks(ptrList_T<>& list, kdzLib_C* lib, uint8_t linkType, uint8_t startType,
                          uint32_t startId, uint8_t endType, uint32_t endId);

  // Queries through the database; each returns the count appended.
  static int QueryAll(kdzLib_C* lib, uint8_t type, ptrList_T<>& list);
  static int QueryByRef(kdzLib_C* lib, ptrList_T<>& list, uint8_t type, uint8_t refType,
                        uint32_t refId);
  static int QueryMaps(kdzLib_C* lib, ptrList_T<>& list, int globalSel, int calibratedSel,
                       uint32_t parentId);
  static int QueryPOIs(kdzLib_C* lib, ptrList_T<>& list, const IntRect_S* rect,
                       const GeoRegion_S* region, uint32_t mapId);
  static int QueryCPs(kdzLib_C* lib, ptrList_T<>& list, const IntRect_S* rect,
                      const GeoRegion_S* region, uint32_t mapId);
  static int QueryWayPoints(kdzLib_C* lib, ptrList_T<>& list, uint32_t mapId, const IntRect_S* rect,
                            const GeoRegion_S* region, int32_t orderFirst, int32_t orderLast);
  static int QueryLines(kdzLib_C* lib, ptrList_T<>& list, uint32_t parentId, bool groupsOnly,
                        uint32_t mapId);

  // Rewrites the record's row; false when not written.
  static bool UpdateObj(kdzObj_S* rec, kdzLib_C* lib);

 private:
  void Unregister();

  uint8_t m_state = kClosed;
  uint8_t m_index = 0;
  const char16_t* m_path = nullptr;
  prjObjLib_S* m_owner = nullptr;
  kdzObjDB_C* m_db = nullptr;
  MemBlock_S* m_arena = nullptr;
  StrPool_S* m_pool = nullptr;
  std::u16string m_error;
};

// ---- registry --------------------------------------------------------------

// Index 1 to 253 for the library, or 0 when the registry is full.
uint8_t RegisterLib(kdzLib_C* lib);
// The library a record belongs to (open or not), or null.
kdzLib_C* GetObjLibrary(const kdzObj_S* rec);
// Rewrites the record's row in its own library when that library is open.
bool UpdateObjInDB(kdzObj_S* rec);
// The same with the library given (null: the record's own library).
bool UpdateObjInDB(kdzLib_C* lib, kdzObj_S* rec);

// ---- creators --------------------------------------------------------------
// Each returns the new record, or null when the library is not open or the
// row cannot be written (the id is then unused). Texts are interned; a record
// argument gives its id (a link's ends also their type); null gives 0.

kdzTypeD_S* NewTypeD(const char16_t* name, kdzLib_C* lib, const char16_t* icon, uint8_t userFlag);
// type is OBJ_TAGD or OBJ_FILED.
kdzTagFile_S* NewTagFileObj(const char16_t* name, uint8_t type, kdzLib_C* lib,
                            const char16_t* description, uint8_t kindCode);
// Without prev the definition becomes the category's first; with prev it
// follows prev in the category's chain.
kdzValD_S* NewValD(const char16_t* name, kdzLib_C* lib, kdzTypeD_S* category, uint8_t valueType,
                   kdzValD_S* prev, uint8_t userFlag);
// type is OBJ_NTAG, OBJ_FTAG or OBJ_VSTAG.
kdzLink_S* NewLink(const kdzObj_S* start, uint8_t type, kdzLib_C* lib, const kdzObj_S* end);
kdzVal_S* NewVal(const kdzObj_S* start, kdzLib_C* lib, const kdzObj_S* end, const char16_t* value);
// (x, y) is the stored pixel position; the user flag stays in memory only.
kdzPOI_S* NewPOI(const char16_t* name, kdzLib_C* lib, int32_t x, int32_t y, const GeoPt_S& pos,
                 const kdzObj_S* category, const kdzObj_S* map, uint8_t userFlag);
kdzVP_S* NewVP(const char16_t* name, kdzLib_C* lib, const kdzObj_S* category, const kdzObj_S* track,
               const kdzObj_S* poi, const kdzObj_S* wayPoint, const kdzObj_S* nextVP);
// A point written with its GPS-log record names it in the same row write.
kdzWayPoint_S* NewWP(int32_t x, int32_t y, kdzLib_C* lib, const kdzObj_S* track, const GeoPt_S& pos,
                     const kdzObj_S* map, const kdzObj_S* next, const kdzObj_S* gpsLog = nullptr);
kdzGPSLog_S* NewGPSLog(uint32_t time1, kdzLib_C* lib, uint32_t time2, double speed);
kdzVStyle_S* NewVStyle(const char16_t* name, kdzLib_C* lib, uint8_t defineType);
kdzLine_S* NewLine(const char16_t* name, kdzLib_C* lib, const kdzObj_S* category,
                   const kdzObj_S* map);
kdzMap_S* NewMap(const char16_t* name, kdzLib_C* lib, const char16_t* file, uint8_t global);
// A control point of a raster map: picture pixel (x, y) at a position.
kdzCP_S* NewCP(const char16_t* name, kdzLib_C* lib, const kdzObj_S* map, int32_t x, int32_t y,
               double longitude, double latitude);
// The owner is required.
kdzPropInt_S* NewPropInt(kdzLib_C* lib, const kdzObj_S* owner, const char16_t* name, int32_t value);
kdzPropText_S* NewPropText(kdzLib_C* lib, const kdzObj_S* owner, const char16_t* name,
                           const char16_t* value);

// ---- release and properties ------------------------------------------------

// Clears the record, marks its row deleted (unless keepRow) and puts its id
// at the head of its type's free chain. A record already released, or one
// of another library, is left alone (false). When the row cannot be
// written, the record and its row stay as they were (false).
bool ReleaseObj(kdzObj_S* rec, kdzLib_C* lib, bool keepRow);

// The owner's live property of that name (the lowest id first), or null.
kdzPropInt_S* FindPropInt(kdzLib_C* lib, const kdzObj_S* owner, const char16_t* name);
kdzPropText_S* FindPropText(kdzLib_C* lib, const kdzObj_S* owner, const char16_t* name);
