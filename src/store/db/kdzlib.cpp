/*
 * Keeps the open object libraries of the process and creates, finds, updates and releases their
 * records, each change going to the record in memory and to its database row. A library registers
 * under a small index when it opens, and a record's uLib leads back through that index to its
 * library. Creators take a record from the type's index, fill it with interned strings and ids of
 * other records, then write the row, undoing the allocation if that fails. Releasing puts the id
 * on a free chain for a later creator. Strings and arena memory last until Close, so no record may
 * be used after it.
 */
#include "store/db/kdzlib.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "utDM/memblock.h"
#include "utDM/strpool.h"

// ---- registry --------------------------------------------------------------

namespace {

// Indexes run from 1 to 254. Slot 0 stays empty because index 0 stands for no library: RegisterLib
// returns it on refusal and GetObjLibrary rejects it.
struct kdzLibRegistry_S {
  uint8_t nextFree = 1;  // 0 after a registration found no further free index
  uint8_t count = 0;
  kdzLib_C* slots[255] = {};
};

// Created by the first library open and kept for the life of the process.
kdzLibRegistry_S* g_registry = nullptr;

kdzLibRegistry_S& Registry() {
  if (!g_registry) g_registry = new kdzLibRegistry_S;
  return *g_registry;
}

// Size of the buffer in which ReleaseObj saves a record before clearing it. A record type larger
// than all of these must be added here, or the end of its record would not be saved and could not
// be restored after a failed row write.
constexpr size_t kMaxRecSize =
    std::max({sizeof(kdzTypeD_S), sizeof(kdzTagFile_S), sizeof(kdzValD_S), sizeof(kdzLink_S),
              sizeof(kdzVal_S), sizeof(kdzCP_S), sizeof(kdzPOI_S), sizeof(kdzWayPoint_S),
              sizeof(kdzLine_S), sizeof(kdzMap_S), sizeof(kdzPropInt_S), sizeof(kdzPropDouble_S),
              sizeof(kdzPropText_S), sizeof(kdzVP_S), sizeof(kdzGPSLog_S), sizeof(kdzVStyle_S)});

// A null record gives id 0, which FindObj refuses as an object id, so an absent reference is
// stored as 0.
uint32_t IdOf(const kdzObj_S* rec) {
  return rec ? rec->uOwnID : 0;
}

// Null for a null or closed library. The creators, walks and ownership checks all come through
// here, so this test is what makes them fail quietly on a closed library.
ObjIndex_S* IndexOf(kdzLib_C* lib, uint8_t type) {
  if (!lib || !lib->IsOpen() || !lib->GetDB()) return nullptr;
  return lib->GetDB()->GetTypeIndex(type);
}

// True when the record is the one the library files under its id.
bool Owns(kdzLib_C* lib, const kdzObj_S* rec) {
  ObjIndex_S* idx = rec ? IndexOf(lib, rec->uType) : nullptr;
  return idx && FindObjInIndex(idx->hash, rec->uOwnID) == rec;
}

}  // namespace

// Hands out the lowest free index, or 0 when the library cannot be registered. The first library
// gets 1 and leaves nextFree at 2.
uint8_t RegisterLib(kdzLib_C* lib) {
  kdzLibRegistry_S& r = Registry();
  if (r.count >= 254 || r.nextFree == 0) return 0;
  uint8_t index = r.nextFree;
  uint8_t found = 0;
  // An index is granted only if another free one lies above it to become nextFree. With nextFree
  // at 254 the loop has nothing to test, so the registration is refused and 253 is the highest
  // index handed out.
  for (int i = index + 1; i <= 254; ++i) {
    if (!r.slots[i]) {
      found = uint8_t(i);
      break;
    }
  }
  if (!found) {
    r.nextFree = 0;
    return 0;
  }
  r.slots[index] = lib;
  ++r.count;
  r.nextFree = found;
  return index;
}

void kdzLib_C::Unregister() {
  if (!g_registry || m_index < 1 || m_index > 254) return;
  kdzLibRegistry_S& r = *g_registry;
  // A slot that holds another library is left alone, so count drops only for a library that is
  // really entered.
  if (r.slots[m_index] != this) return;
  r.slots[m_index] = nullptr;
  --r.count;
  // Keeps nextFree at the lowest free index, which RegisterLib relies on since it searches upwards
  // only. With 1 to 3 taken and nextFree at 4, closing library 2 sets it to 2; the next
  // registration takes 2, passes slot 3 and finds 4 again. After a refusal left 0, the freed index
  // makes registration possible again.
  if (m_index < r.nextFree || r.nextFree == 0) r.nextFree = m_index;
}

// Null for a record whose library has unregistered, as its slot is then empty. The range test also
// keeps the index inside the slots.
kdzLib_C* GetObjLibrary(const kdzObj_S* rec) {
  if (!rec || !g_registry || rec->uLib < 1 || rec->uLib > 254) return nullptr;
  return g_registry->slots[rec->uLib];
}

bool UpdateObjInDB(kdzObj_S* rec) {
  kdzLib_C* lib = GetObjLibrary(rec);
  return lib && lib->IsOpen() && kdzLib_C::UpdateObj(rec, lib);
}

// With a library given, the record must belong to that one; without it, the library is looked up
// through the record's uLib.
bool UpdateObjInDB(kdzLib_C* lib, kdzObj_S* rec) {
  return lib ? kdzLib_C::UpdateObj(rec, lib) : UpdateObjInDB(rec);
}

// ---- library -------------------------------------------------------------------

const std::u16string& kdzLib_C::GetLastError() const {
  // The database holds the message while it exists. Close copies it to m_error, so it can still be
  // read afterwards.
  return m_db ? m_db->GetLastError() : m_error;
}

const char16_t* kdzLib_C::Intern(const char16_t* text) {
  return text && m_pool ? StrPoolIntern(m_pool, text) : nullptr;
}

// A request for 13 bytes takes 16, one for 16 stays at 16. The memory is released with the whole
// arena in Close, and destructors of objects placed in it have to be called by hand.
void* kdzLib_C::CarveArena(unsigned n) {
  // Rounded to 8 so that the pointers of the carved records stay aligned.
  return m_arena ? m_arena->Carve((n + 7u) & ~7u) : nullptr;
}

// Closes what was open before, then builds the string pool, the arena and the database in it. Each
// failure runs Close first and sets the state afterwards, because Close resets the state to
// kClosed.
bool kdzLib_C::Open(const char16_t* path, prjObjLib_S* owner) {
  Close();
  Registry();
  // Cleared after Close, which may just have stored the message of the previous database here.
  m_error.clear();
  m_owner = owner;
  m_pool = StrPoolInit(kStrPoolFirstBlock);
  m_arena = new (std::nothrow) MemBlock_S;
  if (m_arena) m_arena->Init(kArenaBytes);
  if (!m_pool || !m_arena || !m_arena->buffer) {
    Close();
    m_error = u"out of memory";
    m_state = kOpenFailed;
    return false;
  }
  m_path = Intern(path);
  void* mem = CarveArena(sizeof(kdzObjDB_C));
  if (!mem) {
    Close();
    m_state = kOpenFailed;
    return false;
  }
  m_db = new (mem) kdzObjDB_C;
  m_index = RegisterLib(this);
  if (m_db->Open(this, m_path)) {
    m_state = kOpen;
    return true;
  }
  // Copied before Close, which destroys the database that holds the message and overwrites
  // m_error.
  std::u16string why = m_db->GetLastError();
  Close();
  m_error = why.empty() ? std::u16string(u"cannot open the object database") : why;
  m_state = kOpenFailed;
  return false;
}

// Also cleans up a half-finished Open, so each member is released only as far as it was set up.
// Returns false only when the database reports a failed close; the library ends up closed either
// way.
bool kdzLib_C::Close() {
  // Must come before m_index is reset below, since the slot is found through it.
  Unregister();
  bool ok = true;
  if (m_db) {
    ok = m_db->Close();
    m_error = m_db->GetLastError();
    m_db->~kdzObjDB_C();  // carved from the arena
    m_db = nullptr;
  }
  // The database lies in the arena, so it has to be closed and destroyed before this memory goes.
  if (m_arena) {
    m_arena->Release();
    delete m_arena;
    m_arena = nullptr;
  }
  StrPoolDestroy(m_pool);
  m_pool = nullptr;
  m_path = nullptr;
  m_state = kClosed;
  m_index = 0;
  m_owner = nullptr;
  return ok;
}

// ---- lookups -------------------------------------------------------------------

kdzObj_S* kdzLib_C::FindObj(kdzLib_C* lib, uint8_t type, uint32_t id) {
  // The walks below skip records with fZero set, but this look-up does not test the flag; a caller
  // that needs a live object has to check it.
  ObjIndex_S* idx = IndexOf(lib, type);
  if (!idx || id == 0 || id > idx->highestId) return nullptr;
  return FindObjInIndex(idx->hash, id);
}

namespace {

// Returns the first record from id upwards that is not released. Ids are expected without gaps, so
// a missing record ends the walk while a released one is passed over: with ids 1 to 4 and 2
// released, starting at 2 gives 3. The test for 0 ends the walk when the id wraps around after the
// largest value.
kdzObj_S* FirstLiveFrom(ObjIndex_S* idx, uint32_t id) {
  if (!idx) return nullptr;
  for (; id != 0 && id <= idx->highestId; ++id) {
    kdzObj_S* rec = FindObjInIndex(idx->hash, id);
    if (!rec) return nullptr;
    if (!rec->fZero) return rec;
  }
  return nullptr;
}

}  // namespace

kdzObj_S* kdzLib_C::FirstObj(kdzLib_C* lib, uint8_t type) {
  return FirstLiveFrom(IndexOf(lib, type), 1);
}

// The position in a walk is the id alone. Objects added meanwhile under higher ids are still
// reached, those that take over a lower id are not.
kdzObj_S* kdzLib_C::NextObj(const kdzObj_S* rec, kdzLib_C* lib) {
  if (!rec) return nullptr;
  return FirstLiveFrom(IndexOf(lib, rec->uType), rec->uOwnID + 1);
}

// Appends the links that leave the given start to the list, without emptying it, and returns how
// many were added. An endType of 0 accepts any end; otherwise both end type and end id must match.
// Each call walks all records of the link type.
int kdzLib_C::CollectLinks(ptrList_T<>& list, kdzLib_C* lib, uint8_t linkType, uint8_t startType,
                           uint32_t startId, uint8_t endType, uint32_t endId) {
  if (!lib || !lib->IsOpen()) return 0;
  uint8_t kind = lib->GetDB()->GetTypeKind(linkType);
  // Value records are let through as well and read as kdzLink_S below, so both record types must
  // keep their start and end fields in the same place.
  if (kind != KIND_LINK && kind != KIND_VAL) return 0;
  int n = 0;
  for (kdzObj_S* o = FirstObj(lib, linkType); o; o = NextObj(o, lib)) {
    auto* l = static_cast<kdzLink_S*>(o);
    if (l->fStartType != startType || l->fStartID != startId) continue;
    if (endType != 0 && (l->fEndType != endType || l->fEndID != endId)) continue;
    list.AddTail(o);
    ++n;
  }
  return n;
}

// A null or closed library gives 0 and leaves the list as it is. The queries down to QueryLines
// behave the same way.
int kdzLib_C::QueryAll(kdzLib_C* lib, uint8_t type, ptrList_T<>& list) {
  return lib && lib->IsOpen() ? lib->GetDB()->QueryAllOfType(list, type) : 0;
}

int kdzLib_C::QueryByRef(kdzLib_C* lib, ptrList_T<>& list, uint8_t type, uint8_t refType,
                         uint32_t refId) {
  return lib && lib->IsOpen() ? lib->GetDB()->QueryObjsByField(list, type, refType, refId) : 0;
}

int kdzLib_C::QueryMaps(kdzLib_C* lib, ptrList_T<>& list, int globalSel, int calibratedSel,
                        uint32_t parentId) {
  return lib && lib->IsOpen() ? lib->GetDB()->QueryMaps(list, globalSel, calibratedSel, parentId)
                              : 0;
}

int kdzLib_C::QueryPOIs(kdzLib_C* lib, ptrList_T<>& list, const IntRect_S* rect,
                        const GeoRegion_S* region, uint32_t mapId) {
  return lib && lib->IsOpen() ? lib->GetDB()->QueryPOIs(mapId, list, rect, region) : 0;
}

int kdzLib_C::QueryCPs(kdzLib_C* lib, ptrList_T<>& list, const IntRect_S* rect,
                       const GeoRegion_S* region, uint32_t mapId) {
  return lib && lib->IsOpen() ? lib->GetDB()->QueryCPs(mapId, list, rect, region) : 0;
}

int kdzLib_C::QueryWayPoints(kdzLib_C* lib, ptrList_T<>& list, uint32_t mapId,
                             const IntRect_S* rect, const GeoRegion_S* region, int32_t orderFirst,
                             int32_t orderLast) {
  return lib && lib->IsOpen()
             ? lib->GetDB()->QueryWayPoints(mapId, list, rect, region, orderFirst, orderLast)
             : 0;
}

int kdzLib_C::QueryLines(kdzLib_C* lib, ptrList_T<>& list, uint32_t parentId, bool groupsOnly,
                         uint32_t mapId) {
  return lib && lib->IsOpen() ? lib->GetDB()->QueryLines(parentId, list, groupsOnly, mapId) : 0;
}

bool kdzLib_C::UpdateObj(kdzObj_S* rec, kdzLib_C* lib) {
  // Compares addresses, not just ids: a copy of a record, or one from another library with the
  // same type and id, is refused before it can overwrite a row.
  if (!Owns(lib, rec)) return false;
  kdzObjDB_C* db = lib->GetDB();
  return db->UpdateRow(db->GetTypeKind(rec->uType), rec);
}

// ---- creators --------------------------------------------------------------------

namespace {

// A record of the type with a reused or new id, or null.
template <class R>
R* TakeRecord(kdzLib_C* lib, uint8_t type, bool* reused) {
  ObjIndex_S* idx = IndexOf(lib, type);
  return idx ? static_cast<R*>(idx->Alloc(reused)) : nullptr;
}

// Writes the new record's row. On failure the id goes back where it came
// from: a reused one onto the free chain (its row untouched), a new one is
// given up so that the file keeps rows 1 to fObjNo without a gap.
bool WriteNewRecord(kdzLib_C* lib, kdzObj_S* rec, bool reused) {
  kdzObjDB_C* db = lib->GetDB();
  uint8_t kind = db->GetTypeKind(rec->uType);
  ObjIndex_S* idx = db->GetTypeIndex(rec->uType);
  // A reused id still has its row in the table, so that row is overwritten; only a new id needs an
  // insert.
  bool ok = reused ? db->UpdateRow(kind, rec) : db->InsertRow(rec);
  if (!ok) {
    if (reused) {
      // Cleared before it returns to the chain, so the values of the failed creation do not show
      // up in the next object that takes this id.
      ClearObjFields(rec, kind);
      idx->PushFree(rec);
    } else {
      idx->UndoNewId(rec);
    }
    return false;
  }
  db->TouchSummaryRow(rec->uType);
  return true;
}

}  // namespace

// Like the other creators, returns null when no record can be had or its row cannot be written; in
// the second case WriteNewRecord has already taken the id back.
kdzTypeD_S* NewTypeD(const char16_t* name, kdzLib_C* lib, const char16_t* icon, uint8_t userFlag) {
  bool reused = false;
  auto* r = TakeRecord<kdzTypeD_S>(lib, OBJ_TYPED, &reused);
  if (!r) return nullptr;
  r->fName = lib->Intern(name);
  r->fIcon = lib->Intern(icon);
  r->uUserFlag = userFlag;
  return WriteNewRecord(lib, r, reused) ? r : nullptr;
}

kdzTagFile_S* NewTagFileObj(const char16_t* name, uint8_t type, kdzLib_C* lib,
                            const char16_t* description, uint8_t kindCode) {
  // Both types share one record layout, so the caller's type decides which index the id comes
  // from. Any other type would put a record of the wrong layout into an index.
  if (type != OBJ_TAGD && type != OBJ_FILED) return nullptr;
  bool reused = false;
  auto* r = TakeRecord<kdzTagFile_S>(lib, type, &reused);
  if (!r) return nullptr;
  r->fName = lib->Intern(name);
  r->fDescription = lib->Intern(description);
  r->fObjType = kindCode;
  r->fUserText = nullptr;
  return WriteNewRecord(lib, r, reused) ? r : nullptr;
}

// Inserts the definition after prev, or enters it in the category's fValID when prev is null. With
// 4 followed by 7, a new definition 9 after 4 takes 7 as its next and 4 then points to 9, so
// following fNextID gives 4, 9, 7.
kdzValD_S* NewValD(const char16_t* name, kdzLib_C* lib, kdzTypeD_S* category, uint8_t valueType,
                   kdzValD_S* prev, uint8_t userFlag) {
  bool reused = false;
  auto* r = TakeRecord<kdzValD_S>(lib, OBJ_VALD, &reused);
  if (!r) return nullptr;
  r->fName = lib->Intern(name);
  r->fObjType = valueType;
  r->uUserFlag = userFlag;
  r->fParentID = IdOf(category);
  if (prev) {
    r->fPrevID = IdOf(prev);
    r->fNextID = prev->fNextID;
  }
  if (!WriteNewRecord(lib, r, reused)) return nullptr;
  // Neighbours learn of the new definition only once its row exists.
  if (prev) {
    if (prev->fNextID != r->uOwnID) {
      prev->fNextID = r->uOwnID;
      UpdateObjInDB(lib, prev);
    }
  } else if (category && category->fValID != r->uOwnID) {
    category->fValID = r->uOwnID;
    UpdateObjInDB(lib, category);
  }
  return r;
}

kdzLink_S* NewLink(const kdzObj_S* start, uint8_t type, kdzLib_C* lib, const kdzObj_S* end) {
  // Values are not accepted here although CollectLinks reads them like links: they carry a text as
  // well and are made by NewVal.
  if (type != OBJ_NTAG && type != OBJ_FTAG && type != OBJ_VSTAG) return nullptr;
  bool reused = false;
  auto* r = TakeRecord<kdzLink_S>(lib, type, &reused);
  if (!r) return nullptr;
  // A null start or end is stored as type 0 and id 0.
  r->fStartType = start ? start->uType : 0;
  r->fStartID = IdOf(start);
  r->fEndType = end ? end->uType : 0;
  r->fEndID = IdOf(end);
  return WriteNewRecord(lib, r, reused) ? r : nullptr;
}

kdzVal_S* NewVal(const kdzObj_S* start, kdzLib_C* lib, const kdzObj_S* end, const char16_t* value) {
  bool reused = false;
  auto* r = TakeRecord<kdzVal_S>(lib, OBJ_VAL, &reused);
  if (!r) return nullptr;
  r->fStartType = start ? start->uType : 0;
  r->fStartID = IdOf(start);
  r->fEndType = end ? end->uType : 0;
  r->fEndID = IdOf(end);
  r->fValue = lib->Intern(value);
  return WriteNewRecord(lib, r, reused) ? r : nullptr;
}

kdzPOI_S* NewPOI(const char16_t* name, kdzLib_C* lib, int32_t x, int32_t y, const GeoPt_S& pos,
                 const kdzObj_S* category, const kdzObj_S* map, uint8_t userFlag) {
  bool reused = false;
  auto* r = TakeRecord<kdzPOI_S>(lib, OBJ_POI, &reused);
  if (!r) return nullptr;
  r->fName = lib->Intern(name);
  // In a place mark fLongitude and fLatitude hold the integers x and y, while the geographic
  // position is in fRealLong and fRealLati. A track point differs: NewWP puts the integers in
  // fPosX and fPosY and the position in fLongitude and fLatitude.
  r->fLongitude = x;
  r->fLatitude = y;
  r->fRealLong = pos.x;
  r->fRealLati = pos.y;
  r->fAltitude = pos.z;
  r->uUserFlag = userFlag;
  r->fTypeID = IdOf(category);
  r->fMapID = IdOf(map);
  return WriteNewRecord(lib, r, reused) ? r : nullptr;
}

kdzVP_S* NewVP(const char16_t* name, kdzLib_C* lib, const kdzObj_S* category, const kdzObj_S* track,
               const kdzObj_S* poi, const kdzObj_S* wayPoint, const kdzObj_S* nextVP) {
  bool reused = false;
  auto* r = TakeRecord<kdzVP_S>(lib, OBJ_VP, &reused);
  if (!r) return nullptr;
  r->fName = lib->Intern(name);
  r->fOrder = 0;
  r->fTypeID = IdOf(category);
  r->fParentID = IdOf(track);
  r->fPOIID = IdOf(poi);
  r->fWPID = IdOf(wayPoint);
  r->fVPID = IdOf(nextVP);
  return WriteNewRecord(lib, r, reused) ? r : nullptr;
}

kdzWayPoint_S* NewWP(int32_t x, int32_t y, kdzLib_C* lib, const kdzObj_S* track, const GeoPt_S& pos,
                     const kdzObj_S* map, const kdzObj_S* next, const kdzObj_S* gpsLog) {
  bool reused = false;
  auto* r = TakeRecord<kdzWayPoint_S>(lib, OBJ_WP, &reused);
  if (!r) return nullptr;
  r->fPosX = x;
  r->fPosY = y;
  r->fLongitude = pos.x;
  r->fLatitude = pos.y;
  r->fAltitude = pos.z;
  r->fOrder = 0;
  r->fParentID = IdOf(track);
  r->fMapID = IdOf(map);
  // Only the new point's own link is set. Unlike NewValD, nothing here makes a preceding point
  // refer to the new one.
  r->fNextID = IdOf(next);
  r->fGPSLogID = IdOf(gpsLog);
  return WriteNewRecord(lib, r, reused) ? r : nullptr;
}

kdzGPSLog_S* NewGPSLog(uint32_t time1, kdzLib_C* lib, uint32_t time2, double speed) {
  bool reused = false;
  auto* r = TakeRecord<kdzGPSLog_S>(lib, OBJ_GPSLOG, &reused);
  if (!r) return nullptr;
  r->fGPSTime1 = time1;
  r->fGPSTime2 = time2;
  r->fGPSSpeed = speed;
  return WriteNewRecord(lib, r, reused) ? r : nullptr;
}

kdzVStyle_S* NewVStyle(const char16_t* name, kdzLib_C* lib, uint8_t defineType) {
  bool reused = false;
  auto* r = TakeRecord<kdzVStyle_S>(lib, OBJ_VSTYLE, &reused);
  if (!r) return nullptr;
  r->fName = lib->Intern(name);
  r->fVSDefineType = defineType;
  return WriteNewRecord(lib, r, reused) ? r : nullptr;
}

kdzLine_S* NewLine(const char16_t* name, kdzLib_C* lib, const kdzObj_S* category,
                   const kdzObj_S* map) {
  bool reused = false;
  auto* r = TakeRecord<kdzLine_S>(lib, OBJ_LINE, &reused);
  if (!r) return nullptr;
  r->fName = lib->Intern(name);
  r->fTypeID = IdOf(category);
  r->fMapID = IdOf(map);
  r->fIsGroup = 0;  // a released track keeps its group flag
  return WriteNewRecord(lib, r, reused) ? r : nullptr;
}

kdzMap_S* NewMap(const char16_t* name, kdzLib_C* lib, const char16_t* file, uint8_t global) {
  bool reused = false;
  auto* r = TakeRecord<kdzMap_S>(lib, OBJ_MAP, &reused);
  if (!r) return nullptr;
  r->fName = lib->Intern(name);
  r->fFile = lib->Intern(file);
  r->fMapGlobal = global;
  return WriteNewRecord(lib, r, reused) ? r : nullptr;
}

kdzCP_S* NewCP(const char16_t* name, kdzLib_C* lib, const kdzObj_S* map, int32_t x, int32_t y,
               double longitude, double latitude) {
  // A control record without a map is refused before an id is taken, so there is nothing to undo.
  if (!map) return nullptr;
  bool reused = false;
  auto* r = TakeRecord<kdzCP_S>(lib, OBJ_CP, &reused);
  if (!r) return nullptr;
  r->fName = lib->Intern(name);
  r->fParentID = IdOf(map);
  r->fPosX = x;
  r->fPosY = y;
  r->fLongitude = longitude;
  r->fLatitude = latitude;
  return WriteNewRecord(lib, r, reused) ? r : nullptr;
}

// Does not look for a property of the same name on the owner. Calling it twice makes two records,
// and FindPropInt then returns the one with the lower id, so look first and change the value of an
// existing one.
kdzPropInt_S* NewPropInt(kdzLib_C* lib, const kdzObj_S* owner, const char16_t* name,
                         int32_t value) {
  if (!owner) return nullptr;
  bool reused = false;
  auto* r = TakeRecord<kdzPropInt_S>(lib, OBJ_PROPINT, &reused);
  if (!r) return nullptr;
  r->fName = lib->Intern(name);
  // An id is unique only within its type, so the owner is stored as type and id together.
  r->fObjType = owner->uType;
  r->fObjID = IdOf(owner);
  r->fValue = value;
  return WriteNewRecord(lib, r, reused) ? r : nullptr;
}

kdzPropText_S* NewPropText(kdzLib_C* lib, const kdzObj_S* owner, const char16_t* name,
                           const char16_t* value) {
  if (!owner) return nullptr;
  bool reused = false;
  auto* r = TakeRecord<kdzPropText_S>(lib, OBJ_PROPTEXT, &reused);
  if (!r) return nullptr;
  r->fName = lib->Intern(name);
  r->fObjType = owner->uType;
  r->fObjID = IdOf(owner);
  r->fValue = lib->Intern(value);
  return WriteNewRecord(lib, r, reused) ? r : nullptr;
}

// ---- release and properties ------------------------------------------------------

bool ReleaseObj(kdzObj_S* rec, kdzLib_C* lib, bool keepRow) {
  if (!rec || !lib || !lib->IsOpen()) return false;
  // A second release would chain the id twice and hand it out twice.
  if (rec->fZero) return false;
  if (!Owns(lib, rec)) return false;
  kdzObjDB_C* db = lib->GetDB();
  ObjIndex_S* idx = db->GetTypeIndex(rec->uType);
  uint8_t kind = db->GetTypeKind(rec->uType);
  // The limit keeps the copy inside the saved buffer.
  size_t size = std::min(size_t(idx->recSize), kMaxRecSize);
  alignas(kdzObj_S) unsigned char saved[kMaxRecSize];
  std::memcpy(saved, static_cast<void*>(rec), size);
  ClearObjFields(rec, kind);
  if (!keepRow) {
    // Set for the row write, so that the row is stored as released, and taken back before the
    // record goes to the free chain. The id is chained only after the write succeeded; otherwise a
    // live row could have its id handed out again.
    rec->fZero = 1;
    if (!db->UpdateRow(kind, rec)) {
      std::memcpy(static_cast<void*>(rec), saved, size);  // record and row stay as they were
      return false;
    }
    rec->fZero = 0;
  }
  idx->PushFree(rec);
  db->TouchSummaryRow(rec->uType);
  return true;
}

namespace {

// The owner's first live property of the name in id order. The records in
// memory are walked as CollectLinks walks links, a few compares a record: a
// query scanned the same records in the table (it has no index on the owner)
// and built a list of them for every look-up: a tenth of the processor time
// of binding and writing a thousand photos.
kdzObj_S* FindProp(kdzLib_C* lib, uint8_t propType, const kdzObj_S* owner, const char16_t* name) {
  if (!lib || !lib->IsOpen() || !owner) return nullptr;
  const uint8_t ownerType = owner->uType;
  const uint32_t ownerId = IdOf(owner);
  // Names are compared by address below. That works because equal texts have one address within a
  // library's pool, so lib has to be the library that holds the properties.
  const char16_t* key = lib->Intern(name);
  for (kdzObj_S* o = kdzLib_C::FirstObj(lib, propType); o; o = kdzLib_C::NextObj(o, lib)) {
    auto* p = static_cast<kdzProp_S*>(o);
    // The first match in id order wins; if properties 3 and 8 both fit, 3 is returned.
    if (p->fObjType == ownerType && p->fObjID == ownerId && p->fName == key) return p;
  }
  return nullptr;
}

}  // namespace

kdzPropInt_S* FindPropInt(kdzLib_C* lib, const kdzObj_S* owner, const char16_t* name) {
  return static_cast<kdzPropInt_S*>(FindProp(lib, OBJ_PROPINT, owner, name));
}

kdzPropText_S* FindPropText(kdzLib_C* lib, const kdzObj_S* owner, const char16_t* name) {
  return static_cast<kdzPropText_S*>(FindProp(lib, OBJ_PROPTEXT, owner, name));
}
