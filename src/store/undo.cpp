/*
 * Keeps undo records on two linked stacks and moves them between these as steps are undone and
 * redone, next to three id maps through which records find their objects again. Both hang on the
 * library open at the time: recording, stepping and map access go through UndoCheckLib first,
 * which empties everything when the library has changed. A project-load or reload event from the
 * hub does the same. All state sits in one function-local static reached through St().
 */
#include "store/undo.h"

#include <string>
#include <unordered_map>

#include "settings/notify.h"
#include "store/cmdsvc.h"
#include "store/kdzlib.h"
#include "store/prjmgr.h"

namespace {

struct UndoEntry_S {
  kdzObj_S* obj;
  // Kept apart from the map key, which may be an older id: after a re-creation key 7 can lead to
  // an object whose own id is 12, and 12 is stored here.
  uint32_t objId;  // the object's own id when the entry was set
};

struct UndoState_S {
  UndoObj_V* undoTop = nullptr;
  UndoObj_V* redoTop = nullptr;
  int undoCount = 0;
  int redoCount = 0;
  uint8_t undoneSinceRecord = 0;
  int stepCount = 0;
  std::unordered_map<uint32_t, UndoEntry_S> maps[3];
  // The library the history and the maps belong to (null: none yet).
  kdzLib_C* lib = nullptr;
  uint8_t libIndex = 0;
  std::u16string libPath;
  int hubId = 0;
};

// Indexed by UndoMap, so the order must follow that enum.
const uint8_t kMapType[3] = {OBJ_WP, OBJ_LINE, OBJ_POI};

void OnHubEvent(int, int event, void*, void*);

UndoState_S& St() {
  static UndoState_S st;
  // Subscribes on first use and tries again on later calls for as long as the id is 0.
  if (!st.hubId) st.hubId = NotifySubscribe(&OnHubEvent, nullptr);
  return st;
}

void FreeStack(UndoObj_V*& top, int& count) {
  while (top) {
    UndoObj_V* rec = top;
    top = rec->pNext;
    delete rec;
  }
  count = 0;
}

void ForgetLib() {
  UndoState_S& st = St();
  ClearUndoHistory();
  ClearUndoMaps();
  st.lib = nullptr;
  st.libIndex = 0;
  st.libPath.clear();
}

// Another project was loaded (or the open one replaced): nothing recorded
// so far may reach it.
void OnHubEvent(int, int event, void*, void*) {
  if (event == NTF_PRJ_LOADED || event == NTF_RELOAD) ForgetLib();
}

// The stored pointer is only compared, never followed, since its library may be gone; index and
// path are read from the open one.
bool SameLib(const UndoState_S& st, kdzLib_C* lib) {
  if (st.lib != lib || !lib) return false;
  const char16_t* path = lib->GetPath();
  return lib->GetIndex() == st.libIndex && st.libPath == (path ? path : u"");
}

// Ties an empty history to the open library.
void BindLib(UndoState_S& st, kdzLib_C* lib) {
  st.lib = lib;
  st.libIndex = lib ? lib->GetIndex() : 0;
  const char16_t* path = lib ? lib->GetPath() : nullptr;
  st.libPath = path ? path : u"";
}

}  // namespace

kdzLib_C* UndoOpenLib() {
  kdzLib_C* lib = prjMgr_C::g_GetPrjMgr().GetObjLib();
  return lib && lib->IsOpen() ? lib : nullptr;
}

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

void MultiUndoObj_C::Undo() {
  for (int i = 0; i < m_count; ++i) UndoStep();
}

// Undoing records A, B and a multi record of 2 leaves A above B on the redo stack with the multi
// record on top, so this replays A, then B.
void MultiUndoObj_C::Redo() {
  for (int i = 0; i < m_count; ++i) RedoStep();
}

void RecordUndo(UndoObj_V* rec) {
  if (!rec) return;
  UndoState_S& st = St();
  if (!UndoCheckLib()) {
    // No project open: there is nothing the record could act on later.
    delete rec;
    return;
  }
  // Must come before the push, or the new record would be deleted too. A redo does not reset the
  // flag, so undo, redo and record also empties the history.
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
  UndoObj_V* rec = st.undoTop;
  // Unlinked before Undo runs, because a multi record calls UndoStep again and must meet the
  // record below, not itself.
  st.undoTop = rec->pNext;
  --st.undoCount;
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
  UndoObj_V* rec = st.redoTop;
  st.redoTop = rec->pNext;
  --st.redoCount;
  rec->Redo();
  rec->pNext = st.undoTop;
  st.undoTop = rec;
  ++st.undoCount;
}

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

void UndoMapSet(UndoMap map, uint32_t id, kdzObj_S* obj) {
  if (map > UNDO_MAP_POI || !UndoCheckLib()) return;
  // A null object is stored with id 0, and UndoMapFind then returns null for it.
  St().maps[map][id] = UndoEntry_S{obj, obj ? obj->fID : 0};
}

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
