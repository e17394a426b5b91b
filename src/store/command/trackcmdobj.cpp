#include "store/command/trackcmdobj.h"

#include <algorithm>
#include <vector>

#include "settings/notify.h"
#include "store/command/cmdsvc.h"
#include "store/command/undo.h"
#include "store/model/kdzmodel.h"
#include "store/model/linegeom.h"

namespace {

void NoHubEvent(int, int, void*, void*) {}

// The stored pixel position of a position at the current zoom; false (keep
// the old one) without a zoom model.
bool PixelAt(const GeoPt_S& pos, int32_t px[2]) {
  cmdZoom_I* zoom = GetCmdServices().zoom;
  if (!zoom) return false;
  zoom->GeoToPixel(pos.x, pos.y, &px[0], &px[1]);
  return true;
}

// Puts a place mark at a position, and its pixel position at the current
// zoom, and notes in the record where it went.
void PlacePlaceMark(kdzPOI_C* poi, const GeoPt_S& pos, PlaceMarkCopy_S& copy,
                    int32_t movedPixel[2]) {
  int32_t px[2];
  if (PixelAt(pos, px) && (px[0] != poi->fLongitude || px[1] != poi->fLatitude)) {
    poi->fLongitude = px[0];
    poi->fLatitude = px[1];
    StoreObj(poi);
  }
  poi->SetPos(pos);
  movedPixel[0] = poi->fLongitude;
  movedPixel[1] = poi->fLatitude;
  copy.other[0] = poi->fRealLong;
  copy.other[1] = poi->fRealLati;
  copy.other[2] = poi->fAltitude;
}

// Deletes the points hidden at the zoom level between the point and its
// visible neighbours, and keeps them with the previous visible point in the
// record, so that undo puts them back where they were.
void DeleteHiddenAround(kdzLine_C* track, kdzWayPoint_C* point, int level,
                        WayPointEditUndo_C& rec) {
  // Each deleted point is copied first, in chain order.
  auto take = [](kdzWayPoint_C* wp, kdzWayPoint_C* end, std::vector<WayPointCopy_S>& into) {
    while (wp && wp != end) {
      kdzWayPoint_C* next = wp->GetNext(-1);
      into.emplace_back().Take(wp);
      wp->Delete();
      wp = next;
    }
  };
  kdzWayPoint_C* prev = point->GetPrev(level);
  rec.prevVisible.Take(prev);
  take(prev ? prev->GetNext(-1) : track->GetFirstWayPoint(), point, rec.before);
  take(point->GetNext(-1), point->GetNext(level), rec.after);
}

}  // namespace

trackCmdObj_C& trackCmdObj_C::g_GetTrackCmdObj() {
  static trackCmdObj_C obj;
  return obj;
}

trackCmdObj_C::trackCmdObj_C() : m_hubId(NotifySubscribe(&NoHubEvent, nullptr)) {}

trackCmdObj_C::~trackCmdObj_C() {
  NotifyUnsubscribe(m_hubId);
}

int trackCmdObj_C::ZoomLevel() const {
  cmdZoom_I* zoom = GetCmdServices().zoom;
  return zoom ? zoom->GetLevel() : -1;
}

void trackCmdObj_C::Broadcast(int sub, void* obj) {
  NtfObjChange_S chg;
  chg.subCode = sub;
  chg.object = obj;
  NotifyBroadcast(m_hubId, NTF_OBJS_CHANGED, &chg);
}

void trackCmdObj_C::BroadcastId(int sub, uint32_t id) {
  NtfObjChange_S chg;
  chg.subCode = sub;
  chg.id = id;
  NotifyBroadcast(m_hubId, NTF_OBJS_CHANGED, &chg);
}

bool trackCmdObj_C::SplitTrack(kdzWayPoint_C* point) {
  UndoCoveredEdit_S covered;
  if (!point || !IsLiveObj(point)) return false;
  auto* rec = new SplitTrackUndo_C;
  rec->point.Take(point);
  kdzLine_C* track = point->GetLine();
  kdzLine_C* second = nullptr;
  bool ok = kdzLine_C::Split(point, &second);
  if (ok && second && track) {
    rec->firstId = int32_t(ObjId(track));
    rec->secondId = int32_t(ObjId(second));
    UndoMapSet(UNDO_MAP_LINE, ObjId(track), track);
    UndoMapSet(UNDO_MAP_LINE, ObjId(second), second);
    RecordUndo(rec);
  } else {
    delete rec;
    second = nullptr;
  }
  Broadcast(OBJCHG_REFRESH, nullptr);
  NtfSelect_S sel{second, 1};
  NotifyBroadcast(m_hubId, NTF_TRACK_SELECTED, &sel);
  return ok;
}

bool trackCmdObj_C::MergeTracks(ptrList_T<kdzLine_C>& tracks) {
  UndoCoveredEdit_S covered;
  // The tracks in the order the merge joins them, each remembered as it is
  // with the point it will follow, so the merge can be undone.
  std::vector<kdzLine_C*> order;
  for (auto* n = tracks.head; n; n = n->next)
    if (IsLiveObj(n->data) && n->data->fIsGroup != 1 &&
        std::find(order.begin(), order.end(), n->data) == order.end())
      order.push_back(n->data);
  SortLinesByTime(order);
  auto* rec = new MergeTracksUndo_C;
  for (size_t i = 1; i < order.size(); ++i) {
    MergeTracksUndo_C::Part& part = rec->parts.emplace_back();
    part.track.Take(order[i]);
    kdzWayPoint_C* last = nullptr;
    for (size_t j = i; j-- > 0 && !last;) last = order[j]->GetLastWayPoint();
    if (last) {
      part.boundaryId = int32_t(ObjId(last));
      UndoMapSet(UNDO_MAP_WP, ObjId(last), last);
    }
  }
  kdzLine_C* merged = kdzLine_C::Merge(tracks);
  if (!merged) {
    delete rec;
    return false;
  }
  if (rec->parts.empty()) {
    delete rec;
  } else {
    rec->mergedId = int32_t(ObjId(merged));
    UndoMapSet(UNDO_MAP_LINE, ObjId(merged), merged);
    RecordUndo(rec);
  }
  Broadcast(OBJCHG_REFRESH, nullptr);
  NtfSelect_S sel{merged, 1};
  NotifyBroadcast(m_hubId, NTF_TRACK_SELECTED, &sel);
  return true;
}

bool trackCmdObj_C::MoveObj(kdzObj_S* obj, const GeoPt_S& pos) {
  if (!obj) return false;
  if (obj->uType == OBJ_POI) return MovePlaceMark(static_cast<kdzPOI_C*>(obj), pos);
  if (obj->uType == OBJ_WP) return MoveWayPoint(static_cast<kdzWayPoint_C*>(obj), pos);
  return false;
}

bool trackCmdObj_C::MovePlaceMark(kdzPOI_C* poi, const GeoPt_S& pos) {
  UndoCoveredEdit_S covered;
  if (!poi || !IsLiveObj(poi)) return false;
  auto* rec = new MovePlaceMarkUndo_C;
  rec->poi.Take(poi);
  PlacePlaceMark(poi, pos, rec->poi, rec->movedPixel);
  cmdPhotoMgr_I* photos = GetCmdServices().photos;
  if (CPhoto* ph = photos ? photos->GetObjPhoto(poi) : nullptr) {
    rec->photoPath = photos->GetPhotoPath(ph);
    rec->photoBefore = photos->GetPhotoPosition(ph);
    rec->photoMoved = cmdPhotoPos_S{pos.x, pos.y, pos.z, 1, 1};
    photos->SetPhotoPosition(ph, rec->photoMoved);
  }
  RecordUndo(rec);
  Broadcast(OBJCHG_REFRESH, poi);
  return true;
}

bool trackCmdObj_C::MoveWayPoint(kdzWayPoint_C* point, const GeoPt_S& pos) {
  UndoCoveredEdit_S covered;
  kdzLine_C* track = point && IsLiveObj(point) ? point->GetLine() : nullptr;
  if (!track) return false;
  int level = ZoomLevel();
  auto* rec = new MoveWayPointUndo_C;
  rec->point.Take(point);
  int32_t px[2] = {point->fPosX, point->fPosY};
  PixelAt(pos, px);
  point->SetPos(pos);
  SetWayPointPixel(point, px[0], px[1]);
  rec->movedPixel[0] = point->fPosX;
  rec->movedPixel[1] = point->fPosY;
  rec->point.other[0] = point->fLongitude;
  rec->point.other[1] = point->fLatitude;
  rec->point.other[2] = point->fAltitude;
  // The hidden points between the visible neighbours give way to the point.
  DeleteHiddenAround(track, point, level, *rec);
  // A place mark pushed at the point moves with it.
  kdzVP_S* vp = point->GetVP();
  if (kdzPOI_C* poi = vp ? GetVPPOI(vp) : nullptr) {
    rec->linked.Take(poi);
    PlacePlaceMark(poi, pos, rec->linked, rec->linkedMovedPixel);
  }
  RecordUndo(rec);
  Broadcast(OBJCHG_POINT_MOVED, track);
  return true;
}

bool trackCmdObj_C::RemovePlaceMark(kdzPOI_C* poi) {
  UndoCoveredEdit_S covered;
  if (!poi || !IsLiveObj(poi)) return false;
  auto* rec = new RemovePlaceMarkUndo_C;
  rec->poi.Take(poi);
  RecordUndo(rec);
  AddUndoStep();
  uint32_t id = ObjId(poi);
  DeletePlaceMarkWithPhotos(poi, m_hubId);
  BroadcastId(OBJCHG_POI_REMOVED, id);
  return true;
}

bool trackCmdObj_C::RemoveWayPoint(kdzWayPoint_C* point, ptrList_T<kdzLine_C>& touched) {
  UndoCoveredEdit_S covered;
  kdzLine_C* track = point && IsLiveObj(point) ? point->GetLine() : nullptr;
  if (!track) return false;
  int level = ZoomLevel();
  auto* rec = new RemoveWayPointUndo_C;
  rec->point.Take(point);
  DeleteHiddenAround(track, point, level, *rec);
  point->Delete();
  RecordUndo(rec);
  AddUndoStep();
  ptrList_T<kdzWayPoint_C> visible;
  if (track->GetWayPoints(visible, level) > 1) {
    bool known = false;
    for (auto* n = touched.head; n && !known; n = n->next) known = n->data == track;
    if (!known) touched.AddTail(track);
  } else {
    touched.RemoveData(track);
    RemoveTrack(track);
  }
  return true;
}

bool trackCmdObj_C::RemoveTrack(kdzLine_C* track) {
  UndoCoveredEdit_S covered;
  if (!track || !IsLiveObj(track)) return false;
  auto* rec = new RemoveTrackUndo_C;
  rec->Take(track);
  RecordUndo(rec);
  AddUndoStep();
  uint32_t id = ObjId(track);
  // Its points go with it: a later entry of the same selection must not
  // name it as a track that lost points.
  if (m_touched) m_touched->RemoveData(track);
  track->Delete(false);
  BroadcastId(OBJCHG_TRACK_REMOVED, id);
  return true;
}

bool trackCmdObj_C::AddedPlaceMark(kdzPOI_C* poi) {
  UndoCoveredEdit_S covered;
  if (!poi || !IsLiveObj(poi)) return false;
  auto* rec = new AddPlaceMarkUndo_C;
  rec->poi.Take(poi);
  RecordUndo(rec);
  Broadcast(OBJCHG_POI_RESTORED, poi);
  return true;
}

bool trackCmdObj_C::AddedTrack(kdzLine_C* track) {
  UndoCoveredEdit_S covered;
  if (!track || !IsLiveObj(track)) return false;
  auto* rec = new AddTrackUndo_C;
  rec->Take(track);
  RecordUndo(rec);
  Broadcast(OBJCHG_TRACK_ADDED, track);
  return true;
}

bool trackCmdObj_C::ContinuedTrack(kdzLine_C* track, const std::vector<kdzWayPoint_C*>& added) {
  UndoCoveredEdit_S covered;
  if (!track || !IsLiveObj(track)) return false;
  auto* rec = new ContinueTrackUndo_C;
  for (kdzWayPoint_C* wp : added) {
    if (!wp || !IsLiveObj(wp) || wp->GetLine() != track) continue;
    ContinueTrackUndo_C::Added& a = rec->points.emplace_back();
    a.point.Take(wp);
    kdzVP_S* vp = wp->GetVP();
    if (kdzPOI_C* poi = vp ? GetVPPOI(vp) : nullptr) {
      a.placeMarkId = int32_t(ObjId(poi));
      UndoMapSet(UNDO_MAP_POI, ObjId(poi), poi);
    }
  }
  if (rec->points.empty()) {
    delete rec;
    return false;
  }
  // The point the new ones follow on the chain: the old end, or none when
  // they went in at the front.
  kdzWayPoint_C* first = rec->points.front().point.Find();
  rec->anchor.Take(first ? first->GetPrev(-1) : nullptr);
  RecordUndo(rec);
  Broadcast(OBJCHG_REFRESH, track);
  return true;
}

bool trackCmdObj_C::DeleteObjs(ptrList_T<>& selection) {
  UndoCoveredEdit_S covered;
  if (selection.IsEmpty()) return false;
  cmdWaitCursor_S wait;
  std::vector<kdzObj_S*> objs;
  for (auto* n = selection.head; n; n = n->next) objs.push_back(static_cast<kdzObj_S*>(n->data));
  ptrList_T<kdzLine_C> touched;
  m_touched = &touched;
  SetUndoStepCount(0);
  for (kdzObj_S* obj : objs) {
    // An earlier removal may have taken this object with it (a track with
    // its points, a place mark with its last photo): released records are
    // skipped, and nothing is created meanwhile that could reuse their ids.
    if (!obj || !IsLiveObj(obj)) continue;
    switch (obj->uType) {
      case OBJ_POI:
        RemovePlaceMark(static_cast<kdzPOI_C*>(obj));
        break;
      case OBJ_WP:
        RemoveWayPoint(static_cast<kdzWayPoint_C*>(obj), touched);
        break;
      case OBJ_LINE:
        RemoveTrack(static_cast<kdzLine_C*>(obj));
        break;
      default:
        break;
    }
  }
  m_touched = nullptr;
  for (auto* n = touched.head; n; n = n->next)
    if (IsLiveObj(n->data)) Broadcast(OBJCHG_TRACK_POINTS_LOST, n->data);
  selection.RemoveAll();
  if (GetUndoStepCount() >= 2) RecordUndo(new MultiUndoObj_C(GetUndoStepCount()));
  return true;
}
