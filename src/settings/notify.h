#pragma once
// Process-wide notification hub: a publisher broadcasts an event code with a
// data record and every other subscriber's callback runs at once, on the
// same thread, newest subscriber first. User-interface thread only.
#include <cstdint>

// Callback of one subscriber; user is the pointer given at subscription.
typedef void (*NotifyCallback)(int senderId, int event, void* data, void* user);

// One subscription; a node whose callback is null is free for reuse. Nodes
// are never freed while the program runs.
struct NotifyNode_S {
  int id;
  void* user;
  NotifyCallback callback;
  NotifyNode_S* next;
};

// Address of the list head (empty on first use).
NotifyNode_S** GetNotifyList();
// Returns the subscriber id: the first free node is reused (it keeps its id
// and place), else a new node with the next id goes to the head. callback
// must not be null.
int NotifySubscribe(NotifyCallback callback, void* user);
// Clears the callback of the node with this id; the node stays for reuse.
void NotifyUnsubscribe(int id);
// Calls every subscriber whose id differs from senderId (0 reaches all).
void NotifyBroadcast(int senderId, int event, void* data);

// Event codes. Data points to a record in the sender's frame, valid during
// the broadcast only; single values are passed as a pointer to a variable.
enum : int {
  NTF_PRJ_LOADED = 0,        // none
  NTF_LOG_READ = 1,          // int, always 0
  NTF_PHOTOS_CHANGED = 3,    // int kind 0-3
  NTF_PHOTO_SELECTED = 4,    // pointer to a variable holding the photo item
  NTF_MEDIA_CHANGED = 5,     // int kind 0-1
  NTF_MEDIA_SELECTED = 6,    // pointer to a variable holding the media item (or null)
  NTF_OBJ_SELECTED = 7,      // NtfSelect_S (place mark)
  NTF_TRACK_SELECTED = 8,    // NtfSelect_S (track)
  NTF_TRACKPT_SELECTED = 9,  // pointer to a variable holding the track point
  NTF_TRACKPT_HOVER = 10,    // pointer to a variable holding the track point
  NTF_OBJS_CHANGED = 11,     // NtfObjChange_S
  NTF_OPTIONS_CHANGED = 12,  // int, the distance unit
  NTF_POSITION = 13,         // NtfPosition_S
  NTF_TIME_RANGE = 14,       // NtfTimeRange_S
  NTF_DISP_TIMEZONE = 16,    // int, the new bias in minutes
  NTF_PHOTO_SHOW = 17,       // NtfPhotoShow_S
  NTF_RELOAD = 18,           // none; handled like NTF_PRJ_LOADED
  // none; sent by the project manager while the open project's records are
  // still there, just before they are freed (close, replace, Save As,
  // delete). Every window drops what it holds of them.
  NTF_PRJ_CLOSING = 19,
};

// Sub-codes of NTF_OBJS_CHANGED.
enum : int {
  OBJCHG_REFRESH = 0,            // the changed object, or null when several changed
  OBJCHG_TRACK_ADDED = 1,        // the track added or restored
  OBJCHG_TRACK_REMOVED = 2,      // id of the removed track
  OBJCHG_POI_RESTORED = 3,       // the restored place mark
  OBJCHG_POI_REMOVED = 4,        // id of the removed place mark
  OBJCHG_TRACK_POINTS_LOST = 5,  // the track that lost points
  OBJCHG_POINT_MOVED = 6,        // the track whose point was moved
  OBJCHG_TIMES_SHIFTED = 7,      // none
};

struct NtfSelect_S {
  void* object;                // place mark (7) or track (8)
  unsigned char selectOnPage;  // 1: the web map page selects it too
};

struct NtfObjChange_S {
  int subCode;
  union {
    void* object;  // the changed object, or null
    uintptr_t id;  // sub-codes 2 and 4: id of the object that is gone
  };
};

struct NtfPosition_S {
  void* object;  // the track point
  double longitude;
  double latitude;
};

struct NtfTimeRange_S {
  uint64_t start;  // FILETIME
  uint64_t end;    // FILETIME
};

struct NtfPhotoShow_S {
  unsigned char show;  // 1 show, 0 hide
  void* photo;         // the photo item
};
