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

#include <cstdint>

struct kdzObj_S;
class kdzLib_C;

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
// True while the history and the maps belong to the open library; when they
// do not, both are emptied first.
bool UndoCheckLib();
