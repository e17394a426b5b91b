// The track command object: the edits the user makes on the map (splitting
// and merging tracks, dragging place marks and track points, removing place
// marks, track points, tracks or a whole selection). Each edit changes the
// object model, records its undo step and tells the other windows through
// the notification hub, with the command object's hub id as sender.
//
// The zoom level of an edit is the shared zoom model's current level (every
// point when no zoom model is registered): a dragged or removed point takes
// the place of the points hidden between its visible neighbours.
#pragma once

#include <vector>

#include "store/command/cmdobj.h"
#include "utDM/geo.h"
#include "utDM/ptrlist.h"

struct kdzObj_S;
class kdzLine_C;
class kdzPOI_C;
class kdzWayPoint_C;

class trackCmdObj_C : public cmdObj_V {
 public:
  static trackCmdObj_C& g_GetTrackCmdObj();
  ~trackCmdObj_C() override;

  // What the split answers (false at the track's last point).
  bool SplitTrack(kdzWayPoint_C* point);
  // False when the merge produced no track.
  bool MergeTracks(ptrList_T<kdzLine_C>& tracks);
  // Dispatches a place mark or a track point; false for anything else.
  bool MoveObj(kdzObj_S* obj, const GeoPt_S& pos);
  bool MovePlaceMark(kdzPOI_C* poi, const GeoPt_S& pos);
  bool MoveWayPoint(kdzWayPoint_C* point, const GeoPt_S& pos);
  bool RemovePlaceMark(kdzPOI_C* poi);
  // Adds the point's track to touched (each track once, in the order met),
  // or removes the whole track (and takes
  // it out of touched) when no more than one point of it stays visible.
  bool RemoveWayPoint(kdzWayPoint_C* point, ptrList_T<kdzLine_C>& touched);
  bool RemoveTrack(kdzLine_C* track);
  // A place mark or track the user has just made on the map: its undo step
  // (undo removes it again) and the news for the other windows.
  bool AddedPlaceMark(kdzPOI_C* poi);
  bool AddedTrack(kdzLine_C* track);
  // Points the user has just drawn on at the start or end of a track, in
  // chain order: their undo step and the news for the other windows. False
  // (and no step) when none of them is a live point of the track.
  bool ContinuedTrack(kdzLine_C* track, const std::vector<kdzWayPoint_C*>& added);
  // Removes every place mark, track point and track of the selection as one
  // undo step and empties the list; false for an empty list.
  bool DeleteObjs(ptrList_T<>& selection);

  int GetHubId() const { return m_hubId; }

 private:
  trackCmdObj_C();
  int ZoomLevel() const;
  void Broadcast(int sub, void* obj);
  void BroadcastId(int sub, uint32_t id);

  int m_hubId = 0;
  ptrList_T<kdzLine_C>* m_touched = nullptr;  // of the running Delete Objects
};
