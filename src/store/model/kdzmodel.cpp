/*
 * Opens a project's object library and gives its records their meaning: references become
 * pointers, reverse questions become scans, and edits become row writes. OpenPrjObjLib must
 * succeed first, because IsOpen guards the project's queries and OpenLibOf guards most record
 * functions. A forward reference is looked up by type and id in FindRefObj, while the reverse
 * direction, such as the tracks hanging from a VP, walks the records of a type and compares ids.
 * Single-field setters go through SetTextField or SetField, which end in StoreObj. The root
 * group's box is shared state: moving or deleting a place mark marks it stale, and the next region
 * query on the global map recalculates it.
 */
#include "store/model/kdzmodel.h"

#include <algorithm>
#include <new>

#include "store/model/kdzattr.h"
#include "store/model/kdzmodel_p.h"
#include "store/model/linegeom.h"
#include "utDM/memblock.h"
#include "utDM/strformat.h"

using namespace kdzmodel;

// ---- internals -------------------------------------------------------------

namespace kdzmodel {

// Folds "no library" and "library closed" into one null, so callers test a single pointer. It does
// not look at the record's released state, which is why callers that scan add their own IsDeleted
// test.
kdzLib_C* OpenLibOf(const kdzObj_S* rec) {
  kdzLib_C* lib = GetObjLibrary(rec);
  return lib && lib->IsOpen() ? lib : nullptr;
}

// An index whose hash is null is dropped as well, so after construction a non-null m_idx implies a
// hash to look ids up in.
TypeIndex_C::TypeIndex_C(kdzLib_C* lib, uint8_t type) {
  if (lib && lib->IsOpen() && lib->GetDB()) m_idx = lib->GetDB()->GetTypeIndex(type);
  if (m_idx && !m_idx->hash) m_idx = nullptr;
}

// Follows the chain from the track's fStartID through each fVPID until id 0. An id that does not
// resolve ends the walk, and the VPs gathered up to there are returned.
std::vector<kdzVP_S*> VPChain(const kdzLine_S* line) {
  std::vector<kdzVP_S*> chain;
  kdzLib_C* lib = OpenLibOf(line);
  if (!lib || line->IsDeleted()) return chain;
  TypeIndex_C vps(lib, OBJ_VP);
  uint32_t steps = vps.MaxSteps();
  // The step budget ends the walk even if the links form a loop. With MaxSteps 3 the body runs at
  // most three times, since the test sees 3, 2, 1 and then 0.
  for (uint32_t id = line->fStartID; id != 0 && steps-- > 0;) {
    auto* vp = static_cast<kdzVP_S*>(vps.Get(id));
    if (!vp) break;
    chain.push_back(vp);
    id = vp->fVPID;
  }
  return chain;
}

kdzMap_S* FindGlobalMapIn(kdzLib_C* lib) {
  kdzMap_S* best = nullptr;
  ForEachObj(lib, OBJ_MAP, [&](kdzObj_S* o) {
    auto* m = static_cast<kdzMap_S*>(o);
    // The strict comparison keeps the map met first when two global maps share the same fOrder.
    if (m->fMapGlobal == 1 && (!best || m->fOrder < best->fOrder)) best = m;
  });
  return best;
}

}  // namespace kdzmodel

// ---- project library -------------------------------------------------------

prjObjLib_S::prjObjLib_S(int number_) : number(number_) {
  // A failed allocation is not reported here; the null pool makes OpenPrjObjLib return false
  // later.
  nodePool = new (std::nothrow) RecPool_S;
  if (nodePool) nodePool->Init(int(sizeof(lineSeg_S)));
}

prjObjLib_S::~prjObjLib_S() {
  // The library goes before the pool because its records can hold pointers to pool nodes (pNode,
  // pRun). The same order applies when OpenPrjObjLib reopens.
  if (lib) {
    lib->Close();
    delete lib;
    lib = nullptr;
  }
  if (nodePool) {
    nodePool->FreeAll();
    delete nodePool;
    nodePool = nullptr;
  }
  root = nullptr;
  globalMap = nullptr;
}

void prjObjLib_S::Free(prjObjLib_S* p) {
  delete p;
}

bool prjObjLib_S::IsOpen() const {
  return state == kOpen && lib && lib->IsOpen();
}

// Can be called again on the same record: the earlier library and its geometry are torn down
// first, even if the new open then fails.
bool OpenPrjObjLib(prjObjLib_S* p, const char16_t* dbPath) {
  if (!p) return false;
  if (p->lib) {
    p->lib->Close();
    delete p->lib;
    p->lib = nullptr;
  }
  // Nodes of an earlier open belong to records that are gone.
  p->root = nullptr;
  p->globalMap = nullptr;
  if (p->nodePool) {
    p->nodePool->FreeAll();
    p->nodePool->Init(int(sizeof(lineSeg_S)));
  }
  // Failure is recorded up front, so each early return below leaves the state correct without
  // setting it again.
  p->state = prjObjLib_S::kOpenFailed;
  if (!dbPath || !p->nodePool) return false;
  p->lib = new (std::nothrow) kdzLib_C;
  if (!p->lib) return false;
  if (!p->lib->Open(dbPath, p)) return false;
  // Must come before FindGlobalMap, which tests IsOpen. With the state still at kOpenFailed it
  // would return null, and a second GLOBAL map would be made on every open.
  p->state = prjObjLib_S::kOpen;
  p->globalMap = p->FindGlobalMap();
  if (!p->globalMap) p->globalMap = NewMap(u"GLOBAL", p->lib, nullptr, 1);
  if (!p->globalMap || !p->BuildGeometry()) {
    // The library object stays allocated after this failure; the next open or the destructor
    // closes and deletes it.
    p->state = prjObjLib_S::kOpenFailed;
    return false;
  }
  return true;
}

prjObjLib_S* GetObjPrjLib(const kdzObj_S* rec) {
  kdzLib_C* lib = GetObjLibrary(rec);
  return lib ? lib->GetOwner() : nullptr;
}

// Takes id before type, the reverse of kdzLib_C::FindObj and FindRefObj. Both are integers, so
// swapped arguments would still compile.
kdzObj_S* prjObjLib_S::FindObj(uint32_t id, uint8_t type) const {
  if (!IsOpen()) return nullptr;
  kdzObj_S* r = kdzLib_C::FindObj(lib, type, id);
  return r && !r->IsDeleted() ? r : nullptr;
}

kdzMap_S* prjObjLib_S::FindGlobalMap() const {
  return IsOpen() ? FindGlobalMapIn(lib) : nullptr;
}

int prjObjLib_S::GetLines(ptrList_T<kdzLine_C>& list) const {
  if (!IsOpen()) return 0;
  int n = 0;
  ForEachObj(lib, OBJ_LINE, [&](kdzObj_S* o) {
    list.AddTail(static_cast<kdzLine_C*>(o));
    ++n;
  });
  return n;
}

// Handles each type whose flag byte is set and returns the number of objects appended over all of
// them. Tracks are matched by the box of their geometry group, not point by point, so a track can
// be taken although none of its points lies in the region.
int prjObjLib_S::GetObjsInRegion(ptrList_T<>& list, const GeoRegion_S& region, const uint8_t* flags,
                                 int zoom) {
  if (!IsOpen() || !flags) return 0;
  int n = 0;
  if (flags[OBJ_LINE - 1]) {
    bool all = !region.HasArea();
    ForEachObj(lib, OBJ_LINE, [&](kdzObj_S* o) {
      auto* line = static_cast<kdzLine_C*>(o);
      bool take = all;
      if (!take) {
        lineSeg_S* g = line->GetGroup();
        // Boxes are recalculated on demand: an edit just clears boxValid, and the cost falls on
        // the first query afterwards.
        if (g && !g->boxValid) line->CalcBounds();
        GeoRegion_S box;
        if (g) GetLineSegRegion(g, box);
        // A group without children has no extent to compare, so such a track appears only in the
        // query without area.
        take = g && g->childCount > 0 && box.Intersects(region);
      }
      if (take) {
        list.AddTail(o);
        ++n;
      }
    });
  }
  if (flags[OBJ_POI - 1]) n += kdzLib_C::QueryPOIs(lib, list, nullptr, &region, 0);
  if (flags[OBJ_CP - 1]) n += kdzLib_C::QueryCPs(lib, list, nullptr, &region, 0);
  if (flags[OBJ_WP - 1]) {
    // Points are first gathered into a local list, because the zoom filter has to look at each one
    // before it may enter the caller's list.
    ptrList_T<> points;
    kdzLib_C::QueryWayPoints(lib, points, 0, nullptr, &region, 0, -1);
    bool all = zoom < 0 || zoom > kMaxZoomLevel;
    for (auto* p = points.head; p; p = p->next) {
      auto* wp = static_cast<kdzWayPoint_C*>(static_cast<kdzObj_S*>(p->data));
      int lv = wp->GetLevel();
      // At zoom 5 a point of level 3 or 5 is taken, while level 6 and level -1 are left out. At
      // zoom -1 all of them pass.
      if (all || (lv >= 0 && lv <= zoom)) {
        list.AddTail(p->data);
        ++n;
      }
    }
  }
  return n;
}

int prjObjLib_S::GetPOIsInRegion(ptrList_T<kdzPOI_C>& list, const GeoRegion_S& region) const {
  if (!IsOpen()) return 0;
  bool all = !region.HasArea();
  int n = 0;
  ForEachObj(lib, OBJ_POI, [&](kdzObj_S* o) {
    auto* poi = static_cast<kdzPOI_C*>(o);
    if (all || region.Contains(poi->fRealLong, poi->fRealLati)) {
      list.AddTail(poi);
      ++n;
    }
  });
  return n;
}

// ---- records and references ------------------------------------------------

bool IsLiveObj(const kdzObj_S* rec) {
  return rec && !rec->IsDeleted() && OpenLibOf(rec);
}

kdzObj_S* FindRefObj(const kdzObj_S* from, uint8_t type, uint32_t id) {
  // Id 0 stands for "no reference", so it is answered before any lookup.
  if (id == 0) return nullptr;
  kdzLib_C* lib = OpenLibOf(from);
  if (!lib) return nullptr;
  kdzObj_S* r = kdzLib_C::FindObj(lib, type, id);
  return r && !r->IsDeleted() ? r : nullptr;
}

const char16_t* InternLibText(const char16_t* text, kdzLib_C* lib) {
  if (!text || !lib || !lib->GetStrPool()) return nullptr;
  return lib->Intern(text);
}

bool StoreObj(kdzObj_S* rec) {
  // A released record's fID is a free-chain link: never write through it.
  return IsLiveObj(rec) && UpdateObjInDB(rec);
}

namespace {

// Sets a pooled text field of a live record; stores on change.
bool SetTextField(kdzObj_S* rec, const char16_t** field, const char16_t* text) {
  // The text is interned before the comparison, which is by pointer; comparing the caller's own
  // pointer would report a change each time. An unchanged text returns true without a row write.
  if (!IsLiveObj(rec)) return false;
  const char16_t* t = InternLibText(text, GetObjLibrary(rec));
  if (*field == t) return true;
  *field = t;
  return StoreObj(rec);
}

// F is deduced from both the pointer and the value, so the value needs exactly the field's type.
// That is why SetStyleFillColor casts its unsigned colour to int32_t.
template <class F>
bool SetField(kdzObj_S* rec, F* field, F value) {
  if (!IsLiveObj(rec)) return false;
  if (*field == value) return true;
  *field = value;
  return StoreObj(rec);
}

}  // namespace

bool SetObjName(const char16_t* text, kdzNamed_S* obj) {
  return obj && SetTextField(obj, &obj->fName, text);
}

// Tries three sources in turn: the map named by fMapID, the project's remembered global map, then
// a scan for one, which serves when the remembered map has been released. Types other than place
// marks and track points give null, tracks included; those use kdzLine_C::GetMap, which has no
// fallback.
kdzMap_S* GetObjMap(const kdzObj_S* obj) {
  kdzLib_C* lib = OpenLibOf(obj);
  if (!lib || obj->IsDeleted()) return nullptr;
  uint32_t mapId = 0;
  if (obj->uType == OBJ_POI)
    mapId = static_cast<const kdzPOI_S*>(obj)->fMapID;
  else if (obj->uType == OBJ_WP)
    mapId = static_cast<const kdzWayPoint_S*>(obj)->fMapID;
  else
    return nullptr;
  if (auto* m = static_cast<kdzMap_S*>(FindRefObj(obj, OBJ_MAP, mapId))) return m;
  prjObjLib_S* prj = lib->GetOwner();
  if (prj && IsLiveObj(prj->globalMap)) return prj->globalMap;
  return FindGlobalMapIn(lib);
}

// Leaves v untouched when it returns false, as for a type that has no position here.
bool GetObjPos(const kdzObj_S* obj, double v[3]) {
  if (!obj || !v) return false;
  if (obj->uType == OBJ_POI) {
    auto* p = static_cast<const kdzPOI_S*>(obj);
    v[0] = p->fRealLong;
    v[1] = p->fRealLati;
    v[2] = p->fAltitude;
    return true;
  }
  if (obj->uType == OBJ_WP) {
    auto* w = static_cast<const kdzWayPoint_S*>(obj);
    v[0] = w->fLongitude;
    v[1] = w->fLatitude;
    v[2] = w->fAltitude;
    return true;
  }
  return false;
}

// The same field names differ by type: a place mark keeps pixels in fLongitude and fLatitude and
// its geographic position in fRealLong and fRealLati, whereas a track point keeps pixels in fPosX
// and fPosY.
bool GetObjPosXY(const kdzObj_S* obj, int32_t xy[2]) {
  if (!obj || !xy) return false;
  if (obj->uType == OBJ_POI) {
    auto* p = static_cast<const kdzPOI_S*>(obj);
    xy[0] = p->fLongitude;
    xy[1] = p->fLatitude;
    return true;
  }
  if (obj->uType == OBJ_WP) {
    auto* w = static_cast<const kdzWayPoint_S*>(obj);
    xy[0] = w->fPosX;
    xy[1] = w->fPosY;
    return true;
  }
  return false;
}

// ---- VP records ------------------------------------------------------------

kdzLine_C* GetVPLine(const kdzVP_S* vp) {
  return vp ? static_cast<kdzLine_C*>(FindRefObj(vp, OBJ_LINE, vp->fParentID)) : nullptr;
}

kdzPOI_C* GetVPPOI(const kdzVP_S* vp) {
  return vp ? static_cast<kdzPOI_C*>(FindRefObj(vp, OBJ_POI, vp->fPOIID)) : nullptr;
}

kdzWayPoint_C* GetVPWayPoint(const kdzVP_S* vp) {
  return vp ? static_cast<kdzWayPoint_C*>(FindRefObj(vp, OBJ_WP, vp->fWPID)) : nullptr;
}

// Takes a single step with no loop protection; use VPChain to walk a whole chain with a bound.
kdzVP_S* GetNextVP(const kdzVP_S* vp) {
  return vp ? static_cast<kdzVP_S*>(FindRefObj(vp, OBJ_VP, vp->fVPID)) : nullptr;
}

kdzVP_S* GetNextVP(const kdzLine_S* line) {
  return line ? static_cast<kdzVP_S*>(FindRefObj(line, OBJ_VP, line->fStartID)) : nullptr;
}

// Matches the track's fVPID, the VP the track hangs from. This is not fStartID, which heads the
// track's own chain.
int GetVPLines(const kdzVP_S* vp, ptrList_T<kdzLine_C>& list) {
  kdzLib_C* lib = OpenLibOf(vp);
  if (!lib || vp->IsDeleted()) return 0;
  int n = 0;
  ForEachObj(lib, OBJ_LINE, [&](kdzObj_S* o) {
    if (static_cast<kdzLine_S*>(o)->fVPID == ObjId(vp)) {
      list.AddTail(static_cast<kdzLine_C*>(o));
      ++n;
    }
  });
  return n;
}

// ---- raster maps and control points ----------------------------------------

kdzMap_S* NewMapObj(const char16_t* name, kdzLib_C* lib, const char16_t* file) {
  if (!lib || !lib->IsOpen()) return nullptr;
  // Counted before NewMap, so the new map is not included: with three maps of parent 0 present,
  // the new one gets fOrder 4.
  int count = 0;
  ForEachObj(lib, OBJ_MAP, [&](kdzObj_S* o) {
    if (static_cast<kdzMap_S*>(o)->fParentID == 0) ++count;
  });
  kdzMap_S* m = NewMap(name, lib, file, 0);
  if (m) SetField(m, &m->fOrder, int32_t(count + 1));
  return m;
}

bool SetMapSize(kdzMap_S* map, int32_t width, int32_t height) {
  if (!IsLiveObj(map)) return false;
  // Both sizes are compared and set together so that a change costs one row write rather than two.
  if (map->fMapWidth == width && map->fMapHeight == height) return true;
  map->fMapWidth = width;
  map->fMapHeight = height;
  return StoreObj(map);
}

bool GetMapSize(const kdzMap_S* map, int32_t* width, int32_t* height) {
  if (!map) return false;
  if (width) *width = map->fMapWidth;
  if (height) *height = map->fMapHeight;
  return true;
}

bool GetMapRegion(kdzMap_S* map, GeoRegion_S& region) {
  // Cleared first, so the early failure returns leave an empty region instead of the caller's old
  // one.
  region = GeoRegion_S();
  if (!IsLiveObj(map)) return false;
  if (map->fMapGlobal == 1) {
    prjObjLib_S* prj = GetObjPrjLib(map);
    if (!prj || !prj->root) return false;
    // SetPos and Delete of a place mark just clear boxValid; the project box is brought up to date
    // here before it is read.
    if (!prj->root->boxValid) prj->CalcBounds();
    return GetLineSegRegion(prj->root, region);
  }
  if (map->fBeCal == 1) {
    region.SetCorners(map->fMapLBLong, map->fMapLBLati, map->fMapLULong, map->fMapLULati,
                      map->fMapRULong, map->fMapRULati, map->fMapRBLong, map->fMapRBLati);
    return region.HasArea();
  }
  return false;
}

kdzMap_S* GetCPMap(const kdzCP_S* cp) {
  return cp ? static_cast<kdzMap_S*>(FindRefObj(cp, OBJ_MAP, cp->fParentID)) : nullptr;
}

bool GetCPPixel(const kdzCP_S* cp, int32_t* x, int32_t* y) {
  if (!cp) return false;
  if (x) *x = cp->fPosX;
  if (y) *y = cp->fPosY;
  return true;
}

bool GetCPPos(const kdzCP_S* cp, double v[3]) {
  if (!cp || !v) return false;
  v[0] = cp->fLongitude;
  v[1] = cp->fLatitude;
  v[2] = 0;
  return true;
}

// ---- visual styles ---------------------------------------------------------

namespace {

// Live style links ending at the style id.
std::vector<kdzLink_S*> LinksToStyle(kdzLib_C* lib, uint32_t styleId) {
  // The links are copied out so that callers can release them while looping, without changing the
  // records a running scan still has to step through.
  std::vector<kdzLink_S*> out;
  ForEachObj(lib, OBJ_VSTAG, [&](kdzObj_S* o) {
    auto* l = static_cast<kdzLink_S*>(o);
    if (l->fEndType == OBJ_VSTYLE && l->fEndID == styleId) out.push_back(l);
  });
  return out;
}

}  // namespace

kdzLink_S* GetObjStyleLink(const kdzObj_S* obj) {
  kdzLib_C* lib = OpenLibOf(obj);
  if (!lib || obj->IsDeleted()) return nullptr;
  kdzLink_S* found = nullptr;
  // Written as a plain loop so that it can stop at the first match. Type and id are both compared,
  // because records are identified by the pair.
  for (kdzObj_S* o = kdzLib_C::FirstObj(lib, OBJ_VSTAG); o && !found;
       o = kdzLib_C::NextObj(o, lib)) {
    auto* l = static_cast<kdzLink_S*>(o);
    if (l->fStartType == obj->uType && l->fStartID == ObjId(obj)) found = l;
  }
  return found;
}

// Resolves the style id in the given project's library, while GetObjStyle uses the library of the
// link itself.
kdzVStyle_S* GetObjStyleIn(const kdzObj_S* obj, prjObjLib_S* prj) {
  if (!prj) return nullptr;
  kdzLink_S* link = GetObjStyleLink(obj);
  return link ? static_cast<kdzVStyle_S*>(prj->FindObj(link->fEndID, OBJ_VSTYLE)) : nullptr;
}

kdzVStyle_S* GetObjStyle(const kdzObj_S* obj) {
  kdzLink_S* link = GetObjStyleLink(obj);
  return link ? static_cast<kdzVStyle_S*>(FindRefObj(link, OBJ_VSTYLE, link->fEndID)) : nullptr;
}

kdzLink_S* LinkStyle(kdzObj_S* obj, kdzVStyle_S* style) {
  if (!IsLiveObj(obj) || !IsLiveObj(style)) return nullptr;
  kdzLib_C* lib = GetObjLibrary(obj);
  // A link stores types and ids but no library, so both ends must live in the same one.
  if (lib != GetObjLibrary(style)) return nullptr;
  return NewLink(obj, OBJ_VSTAG, lib, style);
}

int GetStyleLinks(ptrList_T<kdzLink_S>& list, const kdzVStyle_S* style) {
  kdzLib_C* lib = OpenLibOf(style);
  if (!lib || style->IsDeleted()) return 0;
  int n = 0;
  for (kdzLink_S* l : LinksToStyle(lib, ObjId(style))) {
    list.AddTail(l);
    ++n;
  }
  return n;
}

// The true result means the style was live, not that it was released; it may still serve other
// objects.
bool ReleaseStyle(kdzVStyle_S* style, kdzObj_S* obj) {
  if (!IsLiveObj(style)) return false;
  kdzLib_C* lib = GetObjLibrary(style);
  std::vector<kdzLink_S*> links = LinksToStyle(lib, ObjId(style));
  size_t left = links.size();
  for (kdzLink_S* l : links) {
    if (obj && (l->fStartType != obj->uType || l->fStartID != ObjId(obj))) continue;
    // Just a successful release lowers the count. For a style with three links, dropping the one
    // from obj leaves 2 and the style stays; without obj the count reaches 0 and the style goes
    // too.
    if (ReleaseObj(l, lib, false)) --left;
  }
  if (left == 0) ReleaseObj(style, lib, false);
  return true;
}

// The old link is removed before the new style is made, since GetObjStyleLink returns the first
// link it finds and a leftover one could hide the new style.
kdzVStyle_S* NewObjStyle(prjObjLib_S* prj, kdzObj_S* obj) {
  if (!prj || !prj->IsOpen()) return nullptr;
  kdzLib_C* lib = prj->lib;
  std::u16string name = u"system";
  uint8_t defineType = 0;
  if (obj) {
    if (!IsLiveObj(obj) || GetObjLibrary(obj) != lib) return nullptr;
    if (kdzLink_S* link = GetObjStyleLink(obj)) {
      auto* old = static_cast<kdzVStyle_S*>(FindRefObj(link, OBJ_VSTYLE, link->fEndID));
      if (old) {
        // Passing obj limits this to its own links, so a style shared with other objects survives.
        ReleaseStyle(old, obj);
      } else {
        // The style went before its links: drop them all.
        for (kdzLink_S* l : LinksToStyle(lib, link->fEndID)) ReleaseObj(l, lib, false);
      }
    }
    const char16_t* table = lib->GetDB() ? lib->GetDB()->GetTypeName(obj->uType) : nullptr;
    name = FormatW(u"%s_%d", table ? table : u"", int(ObjId(obj)));
    defineType = obj->uType;
  }
  kdzVStyle_S* style = NewVStyle(name.c_str(), lib, defineType);
  if (style && obj) LinkStyle(obj, style);
  return style;
}

bool SetStyleIconName(const char16_t* text, kdzVStyle_S* style) {
  return style && SetTextField(style, &style->fVSIconName, text);
}

bool SetStylePatternName(const char16_t* text, kdzVStyle_S* style) {
  return style && SetTextField(style, &style->fVSPatternName, text);
}

bool SetStyleFontName(const char16_t* text, kdzVStyle_S* style) {
  return style && SetTextField(style, &style->fVSFontName, text);
}

bool SetStyleFillColor(kdzVStyle_S* style, uint8_t red, uint8_t green, uint8_t blue,
                       uint8_t alpha) {
  if (!style) return false;
  // Red sits in the lowest byte and alpha in the highest: red 255, green 128, blue 0, alpha 255
  // gives 0xFF0080FF, kept in the signed field as -16744193.
  uint32_t c = uint32_t(red) | uint32_t(green) << 8 | uint32_t(blue) << 16 | uint32_t(alpha) << 24;
  return SetField(style, &style->fVSFColor, int32_t(c));
}

// ---- place marks -----------------------------------------------------------

kdzTypeD_S* kdzPOI_C::GetType() const {
  return static_cast<kdzTypeD_S*>(FindRefObj(this, OBJ_TYPED, fTypeID));
}

bool kdzPOI_C::SetPos(const GeoPt_S& pos) {
  if (!IsLiveObj(this)) return false;
  // The comparison is exact, without tolerance, so even a tiny move is stored and makes the
  // project box stale.
  if (fRealLong == pos.x && fRealLati == pos.y && fAltitude == pos.z) return true;
  fRealLong = pos.x;
  fRealLati = pos.y;
  fAltitude = pos.z;
  // The project's box takes in every place mark.
  if (prjObjLib_S* prj = GetObjPrjLib(this); prj && prj->root) prj->root->boxValid = 0;
  return StoreObj(this);
}

int kdzPOI_C::GetVPs(ptrList_T<kdzVP_S>& list) const {
  kdzLib_C* lib = OpenLibOf(this);
  if (!lib || IsDeleted()) return 0;
  int n = 0;
  ForEachObj(lib, OBJ_VP, [&](kdzObj_S* o) {
    if (static_cast<kdzVP_S*>(o)->fPOIID == ObjId(this)) {
      list.AddTail(static_cast<kdzVP_S*>(o));
      ++n;
    }
  });
  return n;
}

bool kdzPOI_C::GetTime(uint32_t* t1, uint32_t* t2) const {
  kdzLib_C* lib = OpenLibOf(this);
  if (!lib || IsDeleted()) return false;
  kdzPropInt_S* p1 = FindPropInt(lib, this, u"t1");
  // Both properties are required; with one missing, the pair is ignored and the logged time is
  // used, so halves from two sources are never mixed.
  kdzPropInt_S* p2 = p1 ? FindPropInt(lib, this, u"t2") : nullptr;
  if (p1 && p2) {
    if (t1) *t1 = uint32_t(p1->fValue);
    if (t2) *t2 = uint32_t(p2->fValue);
    return true;
  }
  ptrList_T<kdzVP_S> vps;
  if (GetVPs(vps) == 0) return false;
  // Just the first VP found is asked. If its point has no log, the result is false even when a
  // later VP has one.
  kdzWayPoint_C* wp = GetVPWayPoint(vps.GetHeadData());
  return wp && wp->GetLog(t1, t2, nullptr);
}

bool kdzPOI_C::Delete() {
  if (!IsLiveObj(this)) return false;
  // Fetched now because it is still needed after the record itself has been released.
  kdzLib_C* lib = GetObjLibrary(this);
  // Must precede the release of the attachments: the style is reached through its link, which has
  // to exist still.
  if (kdzVStyle_S* style = GetObjStyle(this)) ReleaseStyle(style, this);
  ReleaseObjAttachments(this);
  // The VPs are collected before any is deleted, so the scan is finished by the time records start
  // to disappear.
  ptrList_T<kdzVP_S> vps;
  GetVPs(vps);
  for (auto* n = vps.head; n; n = n->next) DeleteVP(n->data);
  bool ok = ReleaseObj(this, lib, false);
  if (prjObjLib_S* prj = lib->GetOwner(); prj && prj->root) prj->root->boxValid = 0;
  return ok;
}

// ---- track points ----------------------------------------------------------

kdzLine_C* kdzWayPoint_C::GetLine() const {
  return static_cast<kdzLine_C*>(FindRefObj(this, OBJ_LINE, fParentID));
}

kdzVP_S* kdzWayPoint_C::GetVP() const {
  ptrList_T<kdzVP_S> list;
  return GetVPs(list) ? list.GetHeadData() : nullptr;
}

int kdzWayPoint_C::GetVPs(ptrList_T<kdzVP_S>& list) const {
  kdzLine_C* line = GetLine();
  if (!line || line->fStartID == 0) return 0;
  int n = 0;
  for (kdzVP_S* vp : VPChain(line)) {
    if (vp->fWPID == ObjId(this)) {
      list.AddTail(vp);
      ++n;
    } else if (n) {
      // VPs of one point stand together in the chain, so the first different one after a match
      // ends the search. For chain points 4, 7, 7, 9, asking for 7 yields two VPs and stops at 9.
      break;
    }
  }
  return n;
}

bool kdzWayPoint_C::GetLog(uint32_t* time1, uint32_t* time2, double* speed) const {
  auto* log = static_cast<kdzGPSLog_S*>(FindRefObj(this, OBJ_GPSLOG, fGPSLogID));
  if (!log) return false;
  if (time1) *time1 = log->fGPSTime1;
  if (time2) *time2 = log->fGPSTime2;
  if (speed) *speed = log->fGPSSpeed;
  return true;
}

// ---- tracks ----------------------------------------------------------------

kdzTypeD_S* kdzLine_C::GetType() const {
  return static_cast<kdzTypeD_S*>(FindRefObj(this, OBJ_TYPED, fTypeID));
}

kdzWayPoint_C* kdzLine_C::GetFirstWayPoint() const {
  return static_cast<kdzWayPoint_C*>(FindRefObj(this, OBJ_WP, f1stWPID));
}

kdzWayPoint_C* kdzLine_C::GetLastWayPoint() const {
  return static_cast<kdzWayPoint_C*>(FindRefObj(this, OBJ_WP, fLstWPID));
}

// Reads the stored tail instead of walking the chain, so code that edits the chain has to keep
// fEndID in step.
kdzVP_S* kdzLine_C::GetLastVP() const {
  return static_cast<kdzVP_S*>(FindRefObj(this, OBJ_VP, fEndID));
}

kdzMap_S* kdzLine_C::GetMap() const {
  return static_cast<kdzMap_S*>(FindRefObj(this, OBJ_MAP, fMapID));
}

bool kdzLine_C::SetTimes(uint32_t t1, uint32_t t2) {
  if (!IsLiveObj(this)) return false;
  // Two separate calls rather than one && expression, so t2 is written even if storing t1 fails.
  // The casts keep the bits: 0xD0000000 is stored as -805306368, and GetTimes turns it back.
  bool a = SetPropInt(this, u"t1", int32_t(t1));
  bool b = SetPropInt(this, u"t2", int32_t(t2));
  return a && b;
}

bool kdzLine_C::GetTimes(uint32_t* t1, uint32_t* t2) const {
  kdzLib_C* lib = OpenLibOf(this);
  if (!lib || IsDeleted()) return false;
  kdzPropInt_S* p1 = FindPropInt(lib, this, u"t1");
  kdzPropInt_S* p2 = p1 ? FindPropInt(lib, this, u"t2") : nullptr;
  if (!p1 || !p2) return false;
  if (t1) *t1 = uint32_t(p1->fValue);
  if (t2) *t2 = uint32_t(p2->fValue);
  return true;
}

// Selects by fParentID instead of following the chain, so a broken link does not hide a VP.
int kdzLine_C::GetVPs(ptrList_T<kdzVP_S>& list) const {
  kdzLib_C* lib = OpenLibOf(this);
  if (!lib || IsDeleted()) return 0;
  std::vector<kdzVP_S*> vps;
  ForEachObj(lib, OBJ_VP, [&](kdzObj_S* o) {
    if (static_cast<kdzVP_S*>(o)->fParentID == ObjId(this)) vps.push_back(static_cast<kdzVP_S*>(o));
  });
  // Sorted in a local vector so that entries already in the caller's list keep their places. The
  // stable sort leaves VPs of equal fOrder in the order the scan met them.
  std::stable_sort(vps.begin(), vps.end(),
                   [](const kdzVP_S* a, const kdzVP_S* b) { return a->fOrder < b->fOrder; });
  for (kdzVP_S* vp : vps) list.AddTail(vp);
  return int(vps.size());
}

int kdzLine_C::GetChildLines(ptrList_T<kdzLine_C>& list) const {
  kdzLib_C* lib = OpenLibOf(this);
  if (!lib || IsDeleted() || fIsGroup != 1) return 0;
  int n = 0;
  ForEachObj(lib, OBJ_LINE, [&](kdzObj_S* o) {
    // The first test keeps a track that names itself as parent from being listed as its own child,
    // which could trap a recursive caller.
    if (o != this && static_cast<kdzLine_S*>(o)->fParentID == ObjId(this)) {
      list.AddTail(static_cast<kdzLine_C*>(o));
      ++n;
    }
  });
  return n;
}
