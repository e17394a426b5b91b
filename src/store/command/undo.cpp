/*
 * Keeps the undo and redo history of the open project and carries out the recorded steps. A
 * command fills a record with copies and ids, RecordUndo takes it over, and UndoStep and RedoStep
 * move it between two linked stacks in one shared state. Records name objects by id: three maps
 * lead from a recorded id to the object that now stands for it, and a step that recreates an
 * object enters it under the old id. UndoCheckLib ties stacks and maps to one opened library and
 * empties them when that changes. An edit reported outside an UndoCoveredEdit_S ends the history.
 */
#include "store/command/undo.h"

#include <string>
#include <unordered_map>

#include "settings/notify.h"
#include "store/command/cmdsvc.h"
#include "store/command/destset.h"
#include "store/db/kdzlib.h"
#include "store/model/kdzattr.h"
#include "store/model/kdzmodel.h"
#include "store/model/linegeom.h"
#include "store/project/prjmgr.h"

namespace {

// The pointer alone proves nothing, since a record can be released and reused; the id beside it
// lets UndoMapFind notice that.
struct UndoEntry_S {
  kdzObj_S* obj;
  uint32_t objId;  // the object's own id when the entry was set
};

struct UndoState_S {
  UndoObj_V* undoTop = nullptr;
  UndoObj_V* redoTop = nullptr;
  int undoCount = 0;
  int redoCount = 0;
  // Set by UndoStep and cleared when a record is added or the history is emptied; RedoStep leaves
  // it set. While it is set, the next RecordUndo starts the history afresh.
  uint8_t undoneSinceRecord = 0;
  // Counts the removals of one selection: DeleteObjs sets it to 0, each removal adds its steps,
  // and the total becomes the size of the MultiUndoObj_C.
  int stepCount = 0;
  std::unordered_map<uint32_t, UndoEntry_S> maps[3];
  // The library the history and the maps belong to (null: none yet).
  kdzLib_C* lib = nullptr;
  uint8_t libIndex = 0;
  std::u16string libPath;
  uint64_t openSerial = 0;  // the project manager's count of opens
  int hubId = 0;
  int coveredDepth = 0;  // edits running that the history covers
};

// Indexed by UndoMap, so the order here must follow that enumeration.
const uint8_t kMapType[3] = {OBJ_WP, OBJ_LINE, OBJ_POI};

void OnHubEvent(int, int event, void*, void*);

// Subscribes to the hub on first use. The handler calls this function too, which is why it is
// declared ahead of it.
UndoState_S& St() {
  static UndoState_S st;
  if (!st.hubId) st.hubId = NotifySubscribe(&OnHubEvent, nullptr);
  return st;
}

// Unlinks each record before deleting it, so top never points at freed memory.
void FreeStack(UndoObj_V*& top, int& count) {
  while (top) {
    UndoObj_V* rec = top;
    top = rec->pNext;
    delete rec;
  }
  count = 0;
}

// Leaves no library bound, so the next UndoCheckLib binds whichever one is open then.
void ForgetLib() {
  UndoState_S& st = St();
  ClearUndoHistory();
  ClearUndoMaps();
  st.lib = nullptr;
  st.libIndex = 0;
  st.libPath.clear();
  st.openSerial = 0;
}

// Whether an event reports a change of the project's objects: objects
// changed, tracks read from the logger, photos or media added or removed
// (binding them makes and deletes place marks and their links on tracks).
bool ReportsEdit(int event, const void* data) {
  switch (event) {
    case NTF_OBJS_CHANGED:
    case NTF_LOG_READ:
      return true;
    case NTF_PHOTOS_CHANGED:
    case NTF_MEDIA_CHANGED: {
      // The payload is read as an int for the photo and media events only; without one, -1 counts
      // as no edit.
      const int kind = data ? *static_cast<const int*>(data) : -1;
      return kind == 0 || kind == 1;
    }
    default:
      return false;
  }
}

// Another project was loaded (or the open one replaced): nothing recorded
// so far may reach it. An edit the history does not cover ends it too.
void OnHubEvent(int, int event, void* data, void*) {
  if (event == NTF_PRJ_LOADED || event == NTF_RELOAD) {
    ForgetLib();
    return;
  }
  UndoState_S& st = St();
  // Commands and undo steps broadcast while their UndoCoveredEdit_S is alive, so their own news
  // finds a depth above 0 and leaves the history alone. Only the stacks go here; the maps and the
  // library binding stay.
  if (st.coveredDepth == 0 && (st.undoTop || st.redoTop) && ReportsEdit(event, data))
    ClearUndoHistory();
}

// The same open project: a project opened anew (even the same one again) may
// get a library at the old address, index and path, but never the old count
// of opens.
bool SameLib(const UndoState_S& st, kdzLib_C* lib) {
  if (st.lib != lib || !lib) return false;
  if (st.openSerial != prjMgr_C::g_GetPrjMgr().GetOpenSerial()) return false;
  const char16_t* path = lib->GetPath();
  return lib->GetIndex() == st.libIndex && st.libPath == (path ? path : u"");
}

// Ties an empty history to the open library.
void BindLib(UndoState_S& st, kdzLib_C* lib) {
  st.lib = lib;
  st.libIndex = lib ? lib->GetIndex() : 0;
  const char16_t* path = lib ? lib->GetPath() : nullptr;
  st.libPath = path ? path : u"";
  st.openSerial = prjMgr_C::g_GetPrjMgr().GetOpenSerial();
}

}  // namespace

kdzLib_C* UndoOpenLib() {
  kdzLib_C* lib = prjMgr_C::g_GetPrjMgr().GetObjLib();
  return lib && lib->IsOpen() ? lib : nullptr;
}

// True says that a library is open and bound, not that the old history survived: on a change of
// library everything is dropped first and the new one is bound empty. Callers therefore look at
// the stacks after this call, as UndoStep does.
bool UndoCheckLib() {
  UndoState_S& st = St();
  kdzLib_C* lib = UndoOpenLib();
  if (st.lib && SameLib(st, lib)) return true;
  bool empty = !st.undoTop && !st.redoTop && !st.lib;
  if (!empty) ForgetLib();
  if (!lib) return false;
  BindLib(st, lib);
  return true;
}

// Runs inside an UndoStep that has already taken this record off the stack, so the nested steps
// reach the records below it. With removals 1, 2, 3 the undo stack is M, 3, 2, 1 from the top;
// afterwards the redo stack is M, 1, 2, 3, and Redo can run the same count the other way.
void MultiUndoObj_C::Undo() {
  for (int i = 0; i < m_count; ++i) UndoStep();
}

void MultiUndoObj_C::Redo() {
  for (int i = 0; i < m_count; ++i) RedoStep();
}

// A counter rather than a flag, because covered edits nest: DeleteObjs calls RemoveTrack, and a
// multiple undo calls UndoStep. Cover ends only with the outermost one.
UndoCoveredEdit_S::UndoCoveredEdit_S() {
  ++St().coveredDepth;
}

UndoCoveredEdit_S::~UndoCoveredEdit_S() {
  --St().coveredDepth;
}

// Takes ownership of the record in every case, so the caller must not use it afterwards.
void RecordUndo(UndoObj_V* rec) {
  if (!rec) return;
  UndoState_S& st = St();
  if (!UndoCheckLib()) {
    // No project open: there is nothing the record could act on later.
    delete rec;
    return;
  }
  // A new edit after an undo drops the older records too. With three records and one undone, the
  // next record leaves a count of 1, not 3. The maps are kept, because the new record has already
  // entered its objects in them.
  if (st.undoneSinceRecord) ClearUndoHistory();
  rec->pNext = st.undoTop;
  st.undoTop = rec;
  ++st.undoCount;
  ClearRedoStack();
  st.undoneSinceRecord = 0;
}

void UndoStep() {
  UndoState_S& st = St();
  if (!UndoCheckLib() || !st.undoTop) return;
  cmdWaitCursor_S wait;
  UndoCoveredEdit_S covered;
  UndoObj_V* rec = st.undoTop;
  st.undoTop = rec->pNext;
  --st.undoCount;
  // The record is on neither stack while it runs, as a multiple undo needs. It goes to the redo
  // stack afterwards even if it found nothing to change.
  rec->Undo();
  rec->pNext = st.redoTop;
  st.redoTop = rec;
  ++st.redoCount;
  st.undoneSinceRecord = 1;
}

void RedoStep() {
  UndoState_S& st = St();
  if (!UndoCheckLib() || !st.redoTop) return;
  cmdWaitCursor_S wait;
  UndoCoveredEdit_S covered;
  UndoObj_V* rec = st.redoTop;
  st.redoTop = rec->pNext;
  --st.redoCount;
  rec->Redo();
  rec->pNext = st.undoTop;
  st.undoTop = rec;
  ++st.undoCount;
}

// Does not touch the maps or the bound library; ForgetLib clears those as well.
void ClearUndoHistory() {
  UndoState_S& st = St();
  FreeStack(st.undoTop, st.undoCount);
  ClearRedoStack();
  st.undoneSinceRecord = 0;
}

void ClearRedoStack() {
  UndoState_S& st = St();
  FreeStack(st.redoTop, st.redoCount);
}

bool CanUndo() {
  return St().undoTop != nullptr;
}

bool CanRedo() {
  return St().redoTop != nullptr;
}

int GetUndoCount() {
  return St().undoCount;
}

int GetRedoCount() {
  return St().redoCount;
}

UndoObj_V* PeekUndo() {
  return St().undoTop;
}

UndoObj_V* PeekRedo() {
  return St().redoTop;
}

int GetUndoStepCount() {
  return St().stepCount;
}

void SetUndoStepCount(int n) {
  St().stepCount = n;
}

void AddUndoStep() {
  ++St().stepCount;
}

// Replaces the entry under this id. A null object is entered too and makes later lookups fail,
// which is how a failed recreation is remembered.
void UndoMapSet(UndoMap map, uint32_t id, kdzObj_S* obj) {
  if (map > UNDO_MAP_POI || !UndoCheckLib()) return;
  St().maps[map][id] = UndoEntry_S{obj, obj ? obj->fID : 0};
}

// UndoCheckLib must come first: it empties the maps when the library has changed, so no pointer
// from an earlier library is followed. An object that was deleted, whose record now has another id
// or type, or that belongs elsewhere is not found.
kdzObj_S* UndoMapFind(UndoMap map, uint32_t id) {
  if (map > UNDO_MAP_POI || !UndoCheckLib()) return nullptr;
  UndoState_S& st = St();
  auto it = st.maps[map].find(id);
  if (it == st.maps[map].end()) return nullptr;
  kdzObj_S* obj = it->second.obj;
  // The library is the history's, so the record's memory is still its pool's.
  if (!obj || obj->IsDeleted() || obj->fID != it->second.objId || obj->uType != kMapType[map] ||
      GetObjLibrary(obj) != st.lib)
    return nullptr;
  return obj;
}

void ClearUndoMaps() {
  UndoState_S& st = St();
  for (auto& m : st.maps) m.clear();
}

// ---- records ---------------------------------------------------------------

namespace {

// Undo and redo send with sender 0, while the commands send with their own hub id.
void Broadcast(int sender, int sub, void* obj) {
  NtfObjChange_S chg;
  chg.subCode = sub;
  chg.object = obj;
  NotifyBroadcast(sender, NTF_OBJS_CHANGED, &chg);
}

// For objects already deleted: the caller reads the id before the deletion and no pointer is sent.
void BroadcastId(int sender, int sub, uint32_t id) {
  NtfObjChange_S chg;
  chg.subCode = sub;
  chg.id = id;
  NotifyBroadcast(sender, NTF_OBJS_CHANGED, &chg);
}

// Compares exactly. The moving commands read the new position back from the object after setting
// it, so an object left untouched still matches to the last bit.
bool SamePos(const double a[3], double x, double y, double z) {
  return a[0] == x && a[1] == y && a[2] == z;
}

std::u16string Text(const char16_t* s) {
  return s ? std::u16string(s) : std::u16string();
}

// The cast holds because UndoMapFind returns an object only if its type is the one of the map.
kdzLine_C* FindLine(int32_t id) {
  return static_cast<kdzLine_C*>(UndoMapFind(UNDO_MAP_LINE, uint32_t(id)));
}

kdzPOI_C* FindPOI(int32_t id) {
  return static_cast<kdzPOI_C*>(UndoMapFind(UNDO_MAP_POI, uint32_t(id)));
}

void SetPointPixel(kdzWayPoint_C* wp, const int32_t px[2]) {
  SetWayPointPixel(wp, px[0], px[1]);
}

// Goes on to the root, since the box of each parent takes in those below it.
void StaleBoxUp(lineSeg_S* node) {
  for (; node; node = node->parent) node->boxValid = 0;
}

// Sets a place mark's position and stored pixel position; stores on change.
void PlacePOI(kdzPOI_C* poi, const double pos[3], const int32_t px[2]) {
  if (poi->fLongitude != px[0] || poi->fLatitude != px[1]) {
    poi->fLongitude = px[0];
    poi->fLatitude = px[1];
    StoreObj(poi);
  }
  poi->SetPos(GeoPt_S(pos[0], pos[1], pos[2]));
}

// Moves a point and gives it a level (SetPos gives it 0).
void PlacePoint(kdzWayPoint_C* wp, const double pos[3], const int32_t px[2], int level) {
  wp->SetPos(GeoPt_S(pos[0], pos[1], pos[2]));
  SetPointPixel(wp, px);
  wp->dZoomLevel = level;
}

}  // namespace

// An unchanged pixel position returns early, without a store and without making any box stale.
void SetWayPointPixel(kdzWayPoint_C* wp, int32_t x, int32_t y) {
  if (!wp || (wp->fPosX == x && wp->fPosY == y)) return;
  wp->fPosX = x;
  wp->fPosY = y;
  StoreObj(wp);
  // The pixel boxes of the point's run, and of the run before when the
  // point is their shared boundary.
  if (lineSeg_S* run = wp->GetRun()) {
    StaleBoxUp(run);
    if (run->firstPoint == wp) StaleBoxUp(run->prev);
  }
}

prjObjLib_S* UndoOpenPrj() {
  prjObjLib_S* prj = prjMgr_C::g_GetPrjMgr().GetPrjObjLib();
  return prj && prj->IsOpen() ? prj : nullptr;
}

// The reset comes first, so a failed take leaves an empty copy. It also wipes other, which a
// moving command must therefore fill after this call.
void WayPointCopy_S::Take(kdzWayPoint_C* wp) {
  *this = WayPointCopy_S();
  if (!wp || !IsLiveObj(wp)) return;
  pos[0] = wp->fLongitude;
  pos[1] = wp->fLatitude;
  pos[2] = wp->fAltitude;
  pixel[0] = wp->fPosX;
  pixel[1] = wp->fPosY;
  level = wp->GetLevel();
  hasLog = wp->GetLog(&time1, &time2, &speed) ? 1 : 0;
  // Clears whatever GetLog may have written, so a point without a log holds zeros.
  if (!hasLog) time1 = time2 = 0, speed = 0;
  pointId = int32_t(ObjId(wp));
  mapId = wp->fMapID;
  UndoMapSet(UNDO_MAP_WP, uint32_t(pointId), wp);
  if (kdzLine_C* line = wp->GetLine()) {
    trackId = int32_t(ObjId(line));
    UndoMapSet(UNDO_MAP_LINE, uint32_t(trackId), line);
  }
}

// The point must still lie on the track now standing for trackId. Both ids go through the maps, so
// this also works after the track and its points were recreated.
kdzWayPoint_C* WayPointCopy_S::Find() const {
  if (pointId < 0) return nullptr;
  auto* wp = static_cast<kdzWayPoint_C*>(UndoMapFind(UNDO_MAP_WP, uint32_t(pointId)));
  kdzLine_C* line = FindLine(trackId);
  return wp && line && wp->fParentID == line->fID ? wp : nullptr;
}

// Also wants the recorded position, so that redo does not delete a point moved since.
kdzWayPoint_C* WayPointCopy_S::FindAt() const {
  kdzWayPoint_C* wp = Find();
  return wp && SamePos(pos, wp->fLongitude, wp->fLatitude, wp->fAltitude) ? wp : nullptr;
}

void PlaceMarkCopy_S::Take(kdzPOI_C* poi) {
  *this = PlaceMarkCopy_S();
  if (!poi || !IsLiveObj(poi)) return;
  id = int32_t(ObjId(poi));
  pos[0] = poi->fRealLong;
  pos[1] = poi->fRealLati;
  pos[2] = poi->fAltitude;
  pixel[0] = poi->fLongitude;
  pixel[1] = poi->fLatitude;
  name = Text(poi->fName);
  categoryId = poi->fTypeID;
  mapId = poi->fMapID;
  if (kdzVStyle_S* style = GetObjStyle(poi)) iconName = Text(style->fVSIconName);
  // Photos are kept by path, because they are removed along with the place mark and have to be
  // added again from their files.
  if (cmdPhotoMgr_I* photos = GetCmdServices().photos) {
    std::vector<CPhoto*> list;
    photos->GetPhotosOfObj(list, poi);
    for (CPhoto* ph : list) photoPaths.push_back(photos->GetPhotoPath(ph));
  }
  UndoMapSet(UNDO_MAP_POI, uint32_t(id), poi);
}

// Null when the category, name or position has changed, so redo leaves an edited place mark alone.
// Map, icon and photos are not compared.
kdzPOI_C* PlaceMarkCopy_S::FindAsTaken() const {
  kdzPOI_C* poi = id >= 0 ? FindPOI(id) : nullptr;
  if (!poi || poi->fTypeID != categoryId || Text(poi->fName) != name ||
      !SamePos(pos, poi->fRealLong, poi->fRealLati, poi->fAltitude))
    return nullptr;
  return poi;
}

// Inserts behind after, or at the front of the track when after is null. Log times and speed are
// restored only if the copy had them.
kdzWayPoint_C* RecreateWayPoint(const WayPointCopy_S& c, kdzWayPoint_C* after) {
  prjObjLib_S* prj = UndoOpenPrj();
  kdzLine_C* line = prj ? FindLine(c.trackId) : nullptr;
  kdzWayPoint_C* wp = nullptr;
  // A point of another track is no place to insert at.
  if (line && (!after || after->fParentID == line->fID)) {
    kdzMap_S* map = c.mapId ? static_cast<kdzMap_S*>(prj->FindObj(c.mapId, OBJ_MAP)) : nullptr;
    GeoPt_S pos(c.pos[0], c.pos[1], c.pos[2]);
    if (c.hasLog)
      wp = after ? kdzLine_C::InsertWayPointWithLog(prj, line, c.pixel[0], c.pixel[1], pos, map,
                                                    after, c.time1, c.time2, c.speed)
                 : kdzLine_C::InsertFirstWayPointWithLog(prj, map, line, c.pixel[0], c.pixel[1],
                                                         pos, c.time1, c.time2, c.speed);
    else
      wp = after ? kdzLine_C::InsertWayPoint(prj, line, c.pixel[0], c.pixel[1], pos, map, after)
                 : kdzLine_C::InsertFirstWayPoint(prj, map, line, c.pixel[0], c.pixel[1], pos);
    if (wp) wp->dZoomLevel = c.level;
  }
  // Entered under the old id even when the insertion failed. A point recorded as 57 and recreated
  // as 203 is found by 57 from now on; after a failure 57 finds nothing.
  if (c.pointId >= 0) UndoMapSet(UNDO_MAP_WP, uint32_t(c.pointId), wp);
  return wp;
}

kdzPOI_C* RecreatePlaceMark(const PlaceMarkCopy_S& c) {
  prjObjLib_S* prj = UndoOpenPrj();
  if (!prj) return nullptr;
  kdzLib_C* lib = prj->GetLib();
  auto* cat =
      c.categoryId ? static_cast<kdzTypeD_S*>(prj->FindObj(c.categoryId, OBJ_TYPED)) : nullptr;
  auto* map = c.mapId ? static_cast<kdzMap_S*>(prj->FindObj(c.mapId, OBJ_MAP)) : nullptr;
  kdzPOI_C* poi = nullptr;
  // Without a name or its category the place mark is not made, but its photos below still come
  // back, then bound to none and with their file links removed.
  if (!c.name.empty() && cat) {
    poi = static_cast<kdzPOI_C*>(NewPOI(c.name.c_str(), lib, c.pixel[0], c.pixel[1],
                                        GeoPt_S(c.pos[0], c.pos[1], c.pos[2]), cat, map, 0));
    if (poi && prj->root) prj->root->boxValid = 0;
  }
  if (poi) {
    if (kdzVStyle_S* style = NewObjStyle(prj, poi))
      SetStyleIconName(c.iconName.empty() ? nullptr : c.iconName.c_str(), style);
  }
  if (cmdPhotoMgr_I* photos = GetCmdServices().photos) {
    for (const QString& path : c.photoPaths) {
      CPhoto* ph = photos->AddPhoto(path);
      if (!ph) continue;
      photos->SetPhotoPlaceMark(ph, poi, false);
      if (kdzTagFile_S* file = photos->GetPhotoFile(ph)) {
        if (poi)
          AttachFileToObj(file, poi);
        else
          RemoveFileLinks(lib, file);
      }
    }
  }
  if (c.id >= 0) UndoMapSet(UNDO_MAP_POI, uint32_t(c.id), poi);
  return poi;
}

// Answers whether photos were removed, not whether the place mark was deleted. Call it under an
// UndoCoveredEdit_S, as its photo event otherwise counts as an outside edit and clears the
// history.
bool DeletePlaceMarkWithPhotos(kdzPOI_C* poi, int sender) {
  if (!poi || !IsLiveObj(poi)) return false;
  // Decided before the photos go: removing the last one deletes the place
  // mark, which must then be neither read nor deleted again.
  DestSet_C& dests = DestSet_C::g_GetDestSet();
  DestItem_S* item = nullptr;
  dests.Load(false);
  kdzTypeD_S* destCat = dests.GetCategory();
  if (destCat && poi->fTypeID == destCat->fID) item = dests.FindByPOI(poi);
  bool photosGone = false;
  bool poiGone = false;  // the manager deleted it with its last photo
  if (cmdPhotoMgr_I* photos = GetCmdServices().photos) {
    std::vector<CPhoto*> list;
    photos->GetPhotosOfObj(list, poi);
    // RemovePhoto stands on the left of the or, so it runs for every photo even once poiGone is
    // true.
    for (CPhoto* ph : list) poiGone = photos->RemovePhoto(ph) || poiGone;
    photosGone = !list.empty();
  }
  if (photosGone) {
    int kind = 1;
    NotifyBroadcast(sender, NTF_PHOTOS_CHANGED, &kind);
  }
  if (item)
    dests.RemoveDest(item);  // deletes the place mark unless it is gone already
  else if (!poiGone && IsLiveObj(poi))
    poi->Delete();
  return photosGone;
}

// Builds the chain forward from the previous visible point, or from the front of the track if
// there was none. A point that cannot be made is skipped and the next follows the last one made.
// Callers first check that a recorded previous point can still be found; otherwise the points
// would land at the front.
kdzWayPoint_C* WayPointEditUndo_C::RecreateBefore() {
  kdzWayPoint_C* cur = prevVisible.IsPoint() ? prevVisible.Find() : nullptr;
  for (const auto& c : before)
    if (kdzWayPoint_C* wp = RecreateWayPoint(c, cur)) cur = wp;
  return cur;
}

void WayPointEditUndo_C::RecreateAfter(kdzWayPoint_C* from) {
  kdzWayPoint_C* cur = from;
  for (const auto& c : after)
    if (kdzWayPoint_C* wp = RecreateWayPoint(c, cur)) cur = wp;
}

// Matches by position as well as id, so a hidden point that has moved since stays.
void WayPointEditUndo_C::DeleteHidden() {
  for (const auto* list : {&before, &after})
    for (const auto& c : *list)
      if (kdzWayPoint_C* wp = c.FindAt()) wp->Delete();
}

void MoveWayPointUndo_C::Undo() {
  kdzWayPoint_C* wp = point.Find();
  // Only the point the move left where it is, and only when its previous
  // visible point can be found again.
  if (!wp || !SamePos(point.other, wp->fLongitude, wp->fLatitude, wp->fAltitude)) return;
  if (prevVisible.IsPoint() && !prevVisible.Find()) return;
  kdzLine_C* line = wp->GetLine();
  PlacePoint(wp, point.pos, point.pixel, point.level);
  RecreateAfter(wp);
  RecreateBefore();
  if (kdzPOI_C* poi = linked.id >= 0 ? FindPOI(linked.id) : nullptr) {
    // The linked place mark goes back only if it is still where the move put it.
    if (SamePos(linked.other, poi->fRealLong, poi->fRealLati, poi->fAltitude))
      PlacePOI(poi, linked.pos, linked.pixel);
  }
  Broadcast(0, OBJCHG_POINT_MOVED, line);
}

void MoveWayPointUndo_C::Redo() {
  kdzWayPoint_C* wp = point.Find();
  if (!wp || !SamePos(point.pos, wp->fLongitude, wp->fLatitude, wp->fAltitude)) return;
  kdzLine_C* line = wp->GetLine();
  // Level 0 is what the edit itself left, since it moved the point with SetPos.
  PlacePoint(wp, point.other, movedPixel, 0);
  DeleteHidden();
  if (kdzPOI_C* poi = linked.id >= 0 ? FindPOI(linked.id) : nullptr) {
    if (SamePos(linked.pos, poi->fRealLong, poi->fRealLati, poi->fAltitude))
      PlacePOI(poi, linked.other, linkedMovedPixel);
  }
  Broadcast(0, OBJCHG_POINT_MOVED, line);
}

// Restores in chain order. For A, h1, P, h2, B with A as previous visible point, h1 goes behind A,
// P behind h1 and h2 behind P. If P cannot be made, h2 follows h1.
void RemoveWayPointUndo_C::Undo() {
  if (!FindLine(point.trackId)) return;
  if (prevVisible.IsPoint() && !prevVisible.Find()) return;
  kdzWayPoint_C* cur = RecreateBefore();
  kdzWayPoint_C* wp = RecreateWayPoint(point, cur);
  RecreateAfter(wp ? wp : cur);
  Broadcast(0, OBJCHG_REFRESH, nullptr);
}

// Removes only the points. When the edit took the whole track as well, RemoveTrack recorded that
// as a step of its own.
void RemoveWayPointUndo_C::Redo() {
  kdzLine_C* line = FindLine(point.trackId);
  if (!line) return;
  DeleteHidden();
  if (kdzWayPoint_C* wp = point.FindAt()) wp->Delete();
  Broadcast(0, OBJCHG_TRACK_POINTS_LOST, line);
}

// Serves both directions and acts only if the place mark is exactly at from. The photo follows
// only if the place mark's photo still has the recorded path; an empty path means that no photo
// was moved.
void MovePlaceMarkUndo_C::MoveTo(const double from[3], const double to[3], const int32_t pixel[2],
                                 const cmdPhotoPos_S& photo) {
  kdzPOI_C* p = poi.id >= 0 ? FindPOI(poi.id) : nullptr;
  if (!p || !SamePos(from, p->fRealLong, p->fRealLati, p->fAltitude)) return;
  PlacePOI(p, to, pixel);
  cmdPhotoMgr_I* photos = GetCmdServices().photos;
  if (photos && !photoPath.isEmpty()) {
    CPhoto* ph = photos->GetObjPhoto(p);
    if (ph && photos->GetPhotoPath(ph) == photoPath) photos->SetPhotoPosition(ph, photo);
  }
  Broadcast(0, OBJCHG_REFRESH, nullptr);
}

void MovePlaceMarkUndo_C::Undo() {
  MoveTo(poi.other, poi.pos, poi.pixel, photoBefore);
}

void MovePlaceMarkUndo_C::Redo() {
  MoveTo(poi.pos, poi.other, movedPixel, photoMoved);
}

void RemovePlaceMarkUndo_C::Undo() {
  if (!UndoOpenPrj()) return;
  kdzPOI_C* p = RecreatePlaceMark(poi);
  if (p) Broadcast(0, OBJCHG_POI_RESTORED, p);
}

void RemovePlaceMarkUndo_C::Redo() {
  kdzPOI_C* p = poi.FindAsTaken();
  if (!p) return;
  // Read from the object, because a recreated place mark may have another id than the recorded
  // one.
  uint32_t id = ObjId(p);
  DeletePlaceMarkWithPhotos(p, 0);
  BroadcastId(0, OBJCHG_POI_REMOVED, id);
}

void RemoveTrackUndo_C::Take(kdzLine_C* line) {
  if (!line || !IsLiveObj(line)) return;
  trackId = int32_t(ObjId(line));
  name = Text(line->fName);
  categoryId = line->fTypeID;
  mapId = line->fMapID;
  UndoMapSet(UNDO_MAP_LINE, uint32_t(trackId), line);
  points.clear();
  // Walks the hidden points too and ends at the track's own last point, whatever GetNext gives
  // there.
  for (kdzWayPoint_C* wp = line->GetFirstWayPoint(); wp; wp = wp->GetNext(-1)) {
    points.emplace_back().Take(wp);
    if (wp == line->GetLastWayPoint()) break;
  }
  hasTimes = line->GetTimes(&t1, &t2) ? 1 : 0;
  if (kdzVStyle_S* style = GetObjStyle(line)) {
    hasStyle = 1;
    // Splits the colour from the lowest byte up: 0x00FF8040 gives 64, 128, 255. The fourth value
    // is fixed at 255.
    uint32_t c = uint32_t(style->fVSFColor);
    color[0] = uint8_t(c);
    color[1] = uint8_t(c >> 8);
    color[2] = uint8_t(c >> 16);
    color[3] = 255;
    width = style->fVSWidth;
    pattern = style->fVSPattern;
  }
}

void RemoveTrackUndo_C::Undo() {
  prjObjLib_S* prj = UndoOpenPrj();
  if (!prj || trackId < 0) return;
  auto* cat = static_cast<kdzTypeD_S*>(prj->FindObj(categoryId, OBJ_TYPED));
  auto* map = mapId ? static_cast<kdzMap_S*>(prj->FindObj(mapId, OBJ_MAP)) : nullptr;
  kdzLine_C* line = cat ? prj->NewLine(map, cat, name.c_str()) : nullptr;
  // Entered before the points, because RecreateWayPoint finds the track through this id. Older
  // steps of the same selection, such as a removed point, then find the new track and its points
  // as well.
  UndoMapSet(UNDO_MAP_LINE, uint32_t(trackId), line);
  if (!line) return;
  if (hasTimes) line->SetTimes(t1, t2);
  if (hasStyle) {
    if (kdzVStyle_S* style = NewObjStyle(prj, line)) {
      SetStyleFillColor(style, color[0], color[1], color[2], 255);
      if (style->fVSWidth != width) {
        style->fVSWidth = width;
        StoreObj(style);
      }
      if (style->fVSPattern != pattern) {
        style->fVSPattern = pattern;
        StoreObj(style);
      }
    }
  }
  // Null puts the first point at the front; each later one follows the last that could be made.
  kdzWayPoint_C* prev = nullptr;
  for (const auto& c : points)
    if (kdzWayPoint_C* wp = RecreateWayPoint(c, prev)) prev = wp;
  Broadcast(0, OBJCHG_TRACK_ADDED, line);
}

// Goes by name and category only; changes to the points do not stop it.
void RemoveTrackUndo_C::Redo() {
  kdzLine_C* line = FindLine(trackId);
  if (!line || line->fTypeID != categoryId || Text(line->fName) != name) return;
  uint32_t id = ObjId(line);
  line->Delete(false);
  BroadcastId(0, OBJCHG_TRACK_REMOVED, id);
}

void SplitTrackUndo_C::Undo() {
  kdzLine_C* first = FindLine(firstId);
  kdzLine_C* second = FindLine(secondId);
  kdzWayPoint_C* wp = point.Find();
  // The two parts as the split left them: the first ends at the split point.
  if (!first || !second || first == second || !wp || first->fLstWPID != wp->fID) return;
  kdzLib_C* lib = GetObjLibrary(second);
  // The merge keeps the earliest track first; the second part's start time
  // came from the split and must not put it in front.
  if (CompareLineTimes(second, first) < 0) {
    for (const char16_t* prop : {u"t1", u"t2"})
      if (kdzPropInt_S* p = FindPropInt(lib, second, prop)) ReleaseObj(p, lib, false);
  }
  ptrList_T<kdzLine_C> list;
  list.AddTail(first);
  list.AddTail(second);
  kdzLine_C* merged = kdzLine_C::Merge(list);
  // The split point was recorded with this same track id, so Redo can find it on the merged track.
  UndoMapSet(UNDO_MAP_LINE, uint32_t(firstId), merged);
  Broadcast(0, OBJCHG_REFRESH, nullptr);
}

void SplitTrackUndo_C::Redo() {
  kdzWayPoint_C* wp = point.Find();
  if (!wp) return;
  kdzLine_C* second = nullptr;
  // The new second part takes over the old id, where the next Undo and later records look for it.
  if (kdzLine_C::Split(wp, &second)) UndoMapSet(UNDO_MAP_LINE, uint32_t(secondId), second);
  Broadcast(0, OBJCHG_REFRESH, nullptr);
}

// For A with points 1 to 3, B with 4 and 5 and C with 6 to 8, the boundaries are 3 and 5.
// Splitting at 5 frees C, then at 3 frees B, and A remains as merged. Starting at 3 would move
// point 5 off the merged track, and its part would be skipped.
void MergeTracksUndo_C::Undo() {
  kdzLine_C* merged = FindLine(mergedId);
  if (!merged) return;
  kdzLib_C* lib = GetObjLibrary(merged);
  prjObjLib_S* prj = UndoOpenPrj();
  // From the back: each split leaves the parts before it as they were merged.
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
    const RemoveTrackUndo_C& was = it->track;
    auto* wp = static_cast<kdzWayPoint_C*>(UndoMapFind(UNDO_MAP_WP, uint32_t(it->boundaryId)));
    if (!wp || wp->fParentID != merged->fID) continue;
    kdzLine_C* part = nullptr;
    if (!kdzLine_C::Split(wp, &part) || !part) continue;
    UndoMapSet(UNDO_MAP_LINE, uint32_t(was.trackId), part);
    SetObjName(was.name.c_str(), part);
    if (part->fTypeID != was.categoryId && prj && prj->FindObj(was.categoryId, OBJ_TYPED)) {
      part->fTypeID = was.categoryId;
      StoreObj(part);
    }
    // The split dated the part by its first point; the track's own times
    // (or none) come back.
    for (const char16_t* prop : {u"t1", u"t2"})
      if (kdzPropInt_S* p = FindPropInt(lib, part, prop)) ReleaseObj(p, lib, false);
    if (was.hasTimes) part->SetTimes(was.t1, was.t2);
    if (was.hasStyle) {
      kdzVStyle_S* style = GetObjStyle(part);
      // A style is made only if the track had one before the merge and the split gave the part
      // none.
      if (!style && prj) style = NewObjStyle(prj, part);
      if (style) {
        SetStyleFillColor(style, was.color[0], was.color[1], was.color[2], 255);
        style->fVSWidth = was.width;
        style->fVSPattern = was.pattern;
        StoreObj(style);
      }
    }
  }
  Broadcast(0, OBJCHG_REFRESH, nullptr);
}

void MergeTracksUndo_C::Redo() {
  kdzLine_C* merged = FindLine(mergedId);
  if (!merged) return;
  ptrList_T<kdzLine_C> list;
  list.AddTail(merged);
  for (const Part& p : parts)
    if (kdzLine_C* line = FindLine(p.track.trackId)) list.AddTail(line);
  // Parts that can no longer be found were left out above, and one track alone is nothing to
  // merge.
  if (list.GetCount() < 2) return;
  kdzLine_C* again = kdzLine_C::Merge(list);
  UndoMapSet(UNDO_MAP_LINE, uint32_t(mergedId), again);
  Broadcast(0, OBJCHG_REFRESH, nullptr);
}

void ContinueTrackUndo_C::Undo() {
  kdzLine_C* line = nullptr;
  for (const Added& a : points)
    if (kdzWayPoint_C* wp = a.point.FindAt()) {
      // Read before the deletion, as the broadcast after the loop needs the track.
      line = wp->GetLine();
      wp->Delete();
    }
  if (line) Broadcast(0, OBJCHG_TRACK_POINTS_LOST, line);
}

void ContinueTrackUndo_C::Redo() {
  if (points.empty() || !FindLine(points.front().point.trackId)) return;
  // At the end only after the point the new ones followed; at the front
  // before whatever is first now.
  kdzWayPoint_C* cur = nullptr;
  if (anchor.IsPoint() && !(cur = anchor.Find())) return;
  kdzLine_C* line = FindLine(points.front().point.trackId);
  prjObjLib_S* prj = UndoOpenPrj();
  for (const Added& a : points) {
    kdzWayPoint_C* wp = RecreateWayPoint(a.point, cur);
    if (!wp) continue;
    // The place mark is looked up by id and linked to the new point again; if it is gone, the
    // point comes back without it.
    if (kdzPOI_C* poi = a.placeMarkId >= 0 ? FindPOI(a.placeMarkId) : nullptr; poi && prj)
      kdzLine_C::InsertVPAtPoint(line, wp, prj, poi->fName, poi->GetType(), poi);
    cur = wp;
  }
  Broadcast(0, OBJCHG_REFRESH, line);
}
