// Undo and redo of the map edits of the track command object.
//
// Two process-wide stacks of undo records, newest first. A record keeps
// snapshots of the values and the ids of the objects it touched, never the
// objects: it finds them again through three id maps (track points, tracks,
// place marks), which undo and redo re-point whenever they create an object
// anew (a re-created object gets a new id from the store).
//
// The history belongs to the project that was open when it was recorded: it
// and the maps are emptied when another project is loaded, and every lookup
// checks that the open library is still the one of the history, so no
// record ever reaches an object of a closed library. A lookup also refuses
// an object that was released since, and the records check that what they
// find is the object they changed (a released id may have been handed to an
// unrelated object); a record that finds nothing does nothing.
#pragma once

#include <QtCore/QString>
#include <cstdint>
#include <string>
#include <vector>

#include "store/command/cmdsvc.h"

struct kdzObj_S;
struct kdzTypeD_S;
struct prjObjLib_S;
class kdzLib_C;
class kdzLine_C;
class kdzPOI_C;
class kdzWayPoint_C;

// One undo step.
class UndoObj_V {
 public:
  virtual void Undo() = 0;
  virtual void Redo() = 0;
  // Records are deleted through the base when a stack is emptied.
  virtual ~UndoObj_V() = default;

  UndoObj_V* pNext = nullptr;  // the record below on its stack
};

// Several records recorded one after the other, undone and redone as one
// step: the count records directly below it.
class MultiUndoObj_C : public UndoObj_V {
 public:
  explicit MultiUndoObj_C(int count) : m_count(count) {}
  void Undo() override;
  void Redo() override;
  int GetCount() const { return m_count; }

 private:
  int m_count;
};

// Pushes the record (taking it over). After an undo since the last record
// the whole history goes first, else only the redo stack.
void RecordUndo(UndoObj_V* rec);
// Undoes (redoes) the newest record and moves it to the other stack;
// nothing when the stack is empty.
void UndoStep();
void RedoStep();
void ClearUndoHistory();
void ClearRedoStack();
bool CanUndo();
bool CanRedo();
// Records on each stack (for tests and the multi record).
int GetUndoCount();
int GetRedoCount();
// The undo record on top of the undo stack, or null.
UndoObj_V* PeekUndo();
UndoObj_V* PeekRedo();

// Edits the history covers: the track command object's and the steps'
// own. Any other edit of the project (an object change, a log read, photos
// bound or unbound) empties the whole history when the hub reports it: a
// step redone or undone over objects changed since would garble them.
struct UndoCoveredEdit_S {
  UndoCoveredEdit_S();
  ~UndoCoveredEdit_S();
  UndoCoveredEdit_S(const UndoCoveredEdit_S&) = delete;
  UndoCoveredEdit_S& operator=(const UndoCoveredEdit_S&) = delete;
};

// Single records made since the last Delete Objects began.
int GetUndoStepCount();
void SetUndoStepCount(int n);
void AddUndoStep();

// ---- id maps ---------------------------------------------------------------

enum UndoMap : uint8_t { UNDO_MAP_WP = 0, UNDO_MAP_LINE = 1, UNDO_MAP_POI = 2 };

// Points the map's entry for id at obj (null: the id has no live object).
// The first entry after a clear ties the history to the open library.
void UndoMapSet(UndoMap map, uint32_t id, kdzObj_S* obj);
// The live object of the entry: null when there is none, the open library
// is not the history's, or the object was released or is not the object
// the entry was made for (its own id or type differ).
kdzObj_S* UndoMapFind(UndoMap map, uint32_t id);
// Empties the three maps.
void ClearUndoMaps();

// The open project's object library, or null.
kdzLib_C* UndoOpenLib();
prjObjLib_S* UndoOpenPrj();
// True while the history and the maps belong to the open library; when they
// do not, both are emptied first.
bool UndoCheckLib();

// ---- snapshots -------------------------------------------------------------

// A track point as it was. Taking it registers the point and its track in
// the id maps.
struct WayPointCopy_S {
  double pos[3] = {0, 0, 0};    // longitude, latitude, altitude
  double other[3] = {0, 0, 0};  // the position a move gave it
  int32_t pixel[2] = {0, 0};    // stored pixel position
  int level = 0;                // zoom level
  uint8_t hasLog = 0;
  uint32_t time1 = 0, time2 = 0;
  double speed = 0;
  int32_t pointId = -1;  // -1: no point
  int32_t trackId = 0;
  uint32_t mapId = 0;

  void Take(kdzWayPoint_C* wp);
  bool IsPoint() const { return pointId >= 0; }
  // The live point of the snapshot, when it still belongs to the snapshot's
  // track.
  kdzWayPoint_C* Find() const;
  // The same, when it also stands at the snapshot's position.
  kdzWayPoint_C* FindAt() const;
};

// A place mark as it was. Taking it registers the place mark.
struct PlaceMarkCopy_S {
  int32_t id = -1;  // -1: no place mark
  double pos[3] = {0, 0, 0};
  double other[3] = {0, 0, 0};
  int32_t pixel[2] = {0, 0};
  std::u16string name;
  uint32_t categoryId = 0;
  uint32_t mapId = 0;
  std::u16string iconName;
  std::vector<QString> photoPaths;

  void Take(kdzPOI_C* poi);
  // The live place mark of the snapshot, when it still has the snapshot's
  // name, category and position.
  kdzPOI_C* FindAsTaken() const;
};

// ---- records ---------------------------------------------------------------

// A point moved (or removed) with the hidden points around it that the edit
// deleted: those between the previous and the next point visible at the zoom
// level of the edit.
class WayPointEditUndo_C : public UndoObj_V {
 public:
  WayPointCopy_S point;
  WayPointCopy_S prevVisible;          // or of no point
  std::vector<WayPointCopy_S> before;  // deleted before the point, in chain order
  std::vector<WayPointCopy_S> after;   // deleted after it

 protected:
  // Re-creates the before list after the previous visible point (at the
  // front without one); the last one re-created, or the previous point.
  kdzWayPoint_C* RecreateBefore();
  void RecreateAfter(kdzWayPoint_C* from);
  void DeleteHidden();
};

class MoveWayPointUndo_C : public WayPointEditUndo_C {
 public:
  // What the move changed besides the point's position: its pixel position
  // and the place mark linked to the point (id -1 for none).
  int32_t movedPixel[2] = {0, 0};
  PlaceMarkCopy_S linked;
  int32_t linkedMovedPixel[2] = {0, 0};

  void Undo() override;
  void Redo() override;
};

class RemoveWayPointUndo_C : public WayPointEditUndo_C {
 public:
  void Undo() override;
  void Redo() override;
};

class MovePlaceMarkUndo_C : public UndoObj_V {
 public:
  PlaceMarkCopy_S poi;
  int32_t movedPixel[2] = {0, 0};
  // The photo whose position the move set (empty path for none).
  QString photoPath;
  cmdPhotoPos_S photoBefore, photoMoved;

  void Undo() override;
  void Redo() override;

 private:
  void MoveTo(const double from[3], const double to[3], const int32_t pixel[2],
              const cmdPhotoPos_S& photo);
};

class RemovePlaceMarkUndo_C : public UndoObj_V {
 public:
  PlaceMarkCopy_S poi;

  void Undo() override;
  void Redo() override;
};

// A place mark the user added: undo removes it, redo makes it again.
class AddPlaceMarkUndo_C : public RemovePlaceMarkUndo_C {
 public:
  void Undo() override { RemovePlaceMarkUndo_C::Redo(); }
  void Redo() override { RemovePlaceMarkUndo_C::Undo(); }
};

class RemoveTrackUndo_C : public UndoObj_V {
 public:
  int32_t trackId = -1;
  std::u16string name;
  uint32_t categoryId = 0;
  uint32_t mapId = 0;
  std::vector<WayPointCopy_S> points;  // in chain order
  uint8_t hasTimes = 0;
  uint32_t t1 = 0, t2 = 0;
  uint8_t hasStyle = 0;
  uint8_t color[4] = {0, 0, 0, 255};  // red, green, blue, 255
  int32_t width = 0;
  int32_t pattern = 0;

  // Takes the track's values and snapshots of all its points.
  void Take(kdzLine_C* line);
  void Undo() override;
  void Redo() override;
};

// A track the user drew: undo removes it, redo makes it again.
class AddTrackUndo_C : public RemoveTrackUndo_C {
 public:
  void Undo() override { RemoveTrackUndo_C::Redo(); }
  void Redo() override { RemoveTrackUndo_C::Undo(); }
};

class SplitTrackUndo_C : public UndoObj_V {
 public:
  int32_t firstId = -1;   // the track that was split
  int32_t secondId = -1;  // the new track
  WayPointCopy_S point;   // the point after which it was split

  void Undo() override;
  void Redo() override;
};

// Tracks merged into the earliest one: undo splits them off again with their
// own names, categories, times and styles; redo merges them once more.
class MergeTracksUndo_C : public UndoObj_V {
 public:
  struct Part {
    RemoveTrackUndo_C track;  // the merged-in track as it was
    int32_t boundaryId = -1;  // the point the track before it ended on
  };
  int32_t mergedId = -1;    // the track the others joined
  std::vector<Part> parts;  // in merge (time) order

  void Undo() override;
  void Redo() override;
};

// Points drawn on at a track's start or end: undo deletes them, redo draws
// them again after the point they followed (at the front without one).
class ContinueTrackUndo_C : public UndoObj_V {
 public:
  struct Added {
    WayPointCopy_S point;
    int32_t placeMarkId = -1;  // the place mark tied to it, -1 for none
  };
  WayPointCopy_S anchor;      // the point before the first new one, or of no point
  std::vector<Added> points;  // in chain order

  void Undo() override;
  void Redo() override;
};

// Sets a track point's stored pixel position (stored on change) and marks
// the boxes of its runs stale, so the geometry recomputes them.
void SetWayPointPixel(kdzWayPoint_C* wp, int32_t x, int32_t y);

// Re-creates a track point from its snapshot after a point (at the front of
// the track when none); null when the snapshot's track is gone.
kdzWayPoint_C* RecreateWayPoint(const WayPointCopy_S& copy, kdzWayPoint_C* after);
// Re-creates a place mark with its icon and photos; null when it cannot be.
kdzPOI_C* RecreatePlaceMark(const PlaceMarkCopy_S& copy);
// Deletes a place mark with its photos, through the destination set when it
// is a destination. Removing its last photo may already delete it; it is
// then neither deleted again nor read. Returns whether photos went.
// sender is the hub id of the photo event.
bool DeletePlaceMarkWithPhotos(kdzPOI_C* poi, int sender);
