// Internals shared by the object model's source files.
#pragma once

#include <cstdint>
#include <vector>

#include "store/db/kdzobjdb.h"
#include "store/model/kdzmodel.h"

namespace kdzmodel {

// The record's library when it is open, else null.
kdzLib_C* OpenLibOf(const kdzObj_S* rec);

// Resolves ids of one type of one library without the registry on each
// step: the walks over point chains go through here.
class TypeIndex_C {
 public:
  TypeIndex_C(kdzLib_C* lib, uint8_t type);
  // The live record, or null.
  kdzObj_S* Get(uint32_t id) const {
    if (!m_idx || id == 0 || id > m_idx->highestId) return nullptr;
    kdzObj_S* r = FindObjInIndex(m_idx->hash, id);
    return r && !r->fZero ? r : nullptr;
  }
  // Upper bound of a walk's steps: a chain longer than the type's id count
  // has a cycle.
  uint32_t MaxSteps() const { return m_idx ? m_idx->highestId + 1 : 0; }
  // Ids in use (an upper bound of any chain's length while the free count holds).
  uint32_t LiveCount() const {
    return m_idx && m_idx->highestId > m_idx->freeCount ? m_idx->highestId - m_idx->freeCount : 0;
  }

 private:
  ObjIndex_S* m_idx = nullptr;
};

// Every live record of a type, in id order.
template <class T>
void ForEachObj(kdzLib_C* lib, uint8_t type, T&& fn) {
  for (kdzObj_S* o = kdzLib_C::FirstObj(lib, type); o; o = kdzLib_C::NextObj(o, lib)) fn(o);
}

// The track's VP chain from fStartID (bounded, live VPs only).
std::vector<kdzVP_S*> VPChain(const kdzLine_S* line);

// Copies an untyped query result into a typed list.
template <class T>
int MoveList(ptrList_T<>& from, ptrList_T<T>& to) {
  int n = 0;
  for (auto* p = from.head; p; p = p->next) {
    to.AddTail(static_cast<T*>(static_cast<kdzObj_S*>(p->data)));
    ++n;
  }
  from.RemoveAll();
  return n;
}

// Global map of a library: fMapGlobal 1, lowest fOrder, then lowest id.
kdzMap_S* FindGlobalMapIn(kdzLib_C* lib);

// A track record with its geometry group; type may be null.
kdzLine_C* NewLineRecord(prjObjLib_S* prj, kdzMap_S* map, kdzTypeD_S* type, const char16_t* name);
// The track's geometry group, made when it has none.
lineSeg_S* EnsureGroup(kdzLine_C* line);
// Clears box validity of the node and every ancestor.
void InvalidateBoxUp(lineSeg_S* node);

}  // namespace kdzmodel
