/*
 * Reads and edits the records that hang off place marks, tracks and files by scanning a library
 * for records whose type and id fields name the object in question. Edits go through the record
 * and are then stored, and a record that already holds the wanted content is not stored again.
 * Definitions of a category form a doubly linked chain of ids that starts in the category, so
 * adding or deleting one must keep the neighbours and the category in step. Functions that fill a
 * list append to what it already holds and return how many entries they added.
 */
#include "store/model/kdzattr.h"

#include <vector>

#include "store/model/kdzmodel_p.h"

using namespace kdzmodel;

namespace {

// Live link records of a type matching a filter, in id order.
template <class Fn>
std::vector<kdzLink_S*> Links(kdzLib_C* lib, uint8_t type, Fn match) {
  // Matches are collected before the caller sees them, so callers can release or change these
  // records without disturbing the walk over the library.
  std::vector<kdzLink_S*> out;
  ForEachObj(lib, type, [&](kdzObj_S* o) {
    auto* l = static_cast<kdzLink_S*>(o);
    if (match(l)) out.push_back(l);
  });
  return out;
}

bool StartsAt(const kdzLink_S* l, uint8_t type, uint32_t id) {
  // The id is compared together with the type, because objects are looked up by both and an id
  // alone does not identify one.
  return l->fStartType == type && l->fStartID == id;
}

bool SetText(kdzObj_S* rec, const char16_t** field, const char16_t* text) {
  if (!IsLiveObj(rec)) return false;
  const char16_t* t = InternLibText(text, GetObjLibrary(rec));
  // This compares pointers and not characters, so it relies on interning to give the same pointer
  // for the same text. Unchanged text counts as success without a store.
  if (*field == t) return true;
  *field = t;
  return StoreObj(rec);
}

// Returns the first value that links owner to def, or null. The search runs in the library of def,
// so owner must belong to that same library for its id to mean anything there.
kdzVal_S* FindValue(const kdzValD_S* def, uint8_t startType, const kdzObj_S* owner) {
  kdzLib_C* lib = OpenLibOf(def);
  if (!lib || def->IsDeleted() || !IsLiveObj(owner)) return nullptr;
  for (kdzObj_S* o = kdzLib_C::FirstObj(lib, OBJ_VAL); o; o = kdzLib_C::NextObj(o, lib)) {
    auto* v = static_cast<kdzVal_S*>(o);
    if (StartsAt(v, startType, ObjId(owner)) && v->fEndType == OBJ_VALD && v->fEndID == ObjId(def))
      return v;
  }
  return nullptr;
}

}  // namespace

// ---- categories and definitions --------------------------------------------

kdzTypeD_S* NewCategory(const char16_t* name, kdzLib_C* lib, const char16_t* icon, uint8_t flags) {
  if (!name || !icon || !lib || !lib->IsOpen()) return nullptr;
  int count = 0;
  ForEachObj(lib, OBJ_TYPED, [&](kdzObj_S* o) {
    // Counted before the new category exists, so it does not count itself: with three top-level
    // categories present, the new one gets order 4.
    if (static_cast<kdzTypeD_S*>(o)->fParentID == 0) ++count;
  });
  kdzTypeD_S* c = NewTypeD(name, lib, icon, uint8_t(flags | 0x80));
  if (c && c->fOrder != count + 1) {
    c->fOrder = count + 1;
    StoreObj(c);
  }
  return c;
}

int GetTopCategories(prjObjLib_S* prj, ptrList_T<kdzTypeD_S>& list) {
  if (!prj || !prj->IsOpen()) return 0;
  int n = 0;
  ForEachObj(prj->lib, OBJ_TYPED, [&](kdzObj_S* o) {
    // A parent id of 0 marks a top-level category; those with a parent are passed over.
    if (static_cast<kdzTypeD_S*>(o)->fParentID == 0) {
      list.AddTail(static_cast<kdzTypeD_S*>(o));
      ++n;
    }
  });
  return n;
}

kdzValD_S* NewAttrDef(kdzLib_C* lib, const char16_t* name, kdzTypeD_S* category, uint8_t valueType,
                      bool hidden) {
  // The category must live in lib, since the chain refers to its members by ids that are resolved
  // within one library.
  if (!lib || !lib->IsOpen() || !IsLiveObj(category) || GetObjLibrary(category) != lib)
    return nullptr;
  ptrList_T<kdzValD_S> defs;
  GetAttrDefs(defs, category);
  // The last definition of the current chain is handed over as the one the new definition follows.
  return NewValD(name, lib, category, valueType, defs.GetTailData(), hidden ? kAttrHidden : 0);
}

int GetAttrDefs(ptrList_T<kdzValD_S>& list, const kdzTypeD_S* category) {
  kdzLib_C* lib = OpenLibOf(category);
  if (!lib || category->IsDeleted()) return 0;
  TypeIndex_C defs(lib, OBJ_VALD);
  // Limits the walk, so that a damaged chain whose next ids form a loop still ends.
  uint32_t steps = defs.MaxSteps();
  int n = 0;
  // Starts at the category's fValID and follows fNextID until an id finds no definition.
  for (auto* d = static_cast<kdzValD_S*>(defs.Get(category->fValID)); d && steps-- > 0;
       d = static_cast<kdzValD_S*>(defs.Get(d->fNextID))) {
    list.AddTail(d);
    ++n;
  }
  return n;
}

kdzTypeD_S* GetAttrDefCategory(const kdzValD_S* def) {
  return def ? static_cast<kdzTypeD_S*>(FindRefObj(def, OBJ_TYPED, def->fParentID)) : nullptr;
}

int GetAttrDefDefaults(const kdzValD_S* def, ptrList_T<kdzVal_S>& list) {
  kdzLib_C* lib = OpenLibOf(def);
  if (!lib || def->IsDeleted()) return 0;
  int n = 0;
  for (kdzLink_S* l : Links(lib, OBJ_VAL, [def](const kdzLink_S* v) {
         // A default belongs to no object, which shows as a start type and start id of 0.
         return v->fStartType == 0 && v->fStartID == 0 && v->fEndType == OBJ_VALD &&
                v->fEndID == ObjId(def);
       })) {
    list.AddTail(static_cast<kdzVal_S*>(l));
    ++n;
  }
  return n;
}

// The order matters here: the defaults go first, then the remaining values are detached, then the
// neighbours are joined, and the definition is released last because every earlier step still
// reads its id and links. The result reports only that last release.
bool DeleteAttrDef(kdzValD_S* def) {
  if (!IsLiveObj(def)) return false;
  kdzLib_C* lib = GetObjLibrary(def);
  ptrList_T<kdzVal_S> defaults;
  GetAttrDefDefaults(def, defaults);
  for (auto* n = defaults.head; n; n = n->next) ReleaseObj(n->data, lib, false);
  // Values that objects hold stay, but no longer name the definition: its id
  // is handed out again, and the next definition must not adopt them.
  for (kdzLink_S* l : Links(lib, OBJ_VAL, [def](const kdzLink_S* v) {
         return v->fEndType == OBJ_VALD && v->fEndID == ObjId(def);
       })) {
    // The start fields are kept, so GetObjAttrValues still lists the value for its object, while a
    // lookup by definition no longer finds it.
    l->fEndType = 0;
    l->fEndID = 0;
    StoreObj(l);
  }
  // For a chain A, B, C, deleting B makes A point on to C here, and C point back to A further
  // down.
  if (auto* prev = static_cast<kdzValD_S*>(FindRefObj(def, OBJ_VALD, def->fPrevID))) {
    if (prev->fNextID != def->fNextID) {
      prev->fNextID = def->fNextID;
      StoreObj(prev);
    }
  } else if (kdzTypeD_S* cat = GetAttrDefCategory(def)) {
    // Without a predecessor the definition should be the head of the chain, but the category is
    // changed only if it really names this one.
    if (cat->fValID == ObjId(def)) {
      cat->fValID = def->fNextID;
      StoreObj(cat);
    }
  }
  if (auto* next = static_cast<kdzValD_S*>(FindRefObj(def, OBJ_VALD, def->fNextID))) {
    if (next->fPrevID != def->fPrevID) {
      next->fPrevID = def->fPrevID;
      StoreObj(next);
    }
  }
  return ReleaseObj(def, lib, false);
}

// ---- values ----------------------------------------------------------------

kdzVal_S* GetPOIAttrValue(const kdzValD_S* def, const kdzPOI_S* poi) {
  // Finds only a value held by the place mark itself. The definition's defaults are not consulted,
  // so null means that no own value is set.
  return FindValue(def, OBJ_POI, poi);
}

kdzVal_S* GetLineAttrValue(const kdzValD_S* def, const kdzLine_S* line) {
  return FindValue(def, OBJ_LINE, line);
}

int GetObjAttrValues(const kdzObj_S* obj, ptrList_T<kdzVal_S>& list) {
  kdzLib_C* lib = OpenLibOf(obj);
  if (!lib || obj->IsDeleted()) return 0;
  int n = 0;
  for (kdzLink_S* l : Links(lib, OBJ_VAL, [obj](const kdzLink_S* v) {
         // Matches by start only, so values whose definition has been deleted are included.
         return StartsAt(v, obj->uType, ObjId(obj));
       })) {
    list.AddTail(static_cast<kdzVal_S*>(l));
    ++n;
  }
  return n;
}

bool SetValText(const char16_t* text, kdzVal_S* val) {
  return val && SetText(val, &val->fValue, text);
}

kdzValD_S* GetValDef(const kdzVal_S* val) {
  return val ? static_cast<kdzValD_S*>(FindRefObj(val, OBJ_VALD, val->fEndID)) : nullptr;
}

kdzObj_S* GetValStartObj(const kdzVal_S* val) {
  // For a default the start type and id are both 0, so it names no object.
  return val ? FindRefObj(val, val->fStartType, val->fStartID) : nullptr;
}

// ---- properties ------------------------------------------------------------

const char16_t* GetObjAnnotation(const kdzObj_S* obj) {
  kdzLib_C* lib = OpenLibOf(obj);
  kdzPropText_S* p = lib ? FindPropText(lib, obj, u"kdzAnnotate") : nullptr;
  // Null can mean either that the property is missing or that it holds no text.
  return p ? p->fValue : nullptr;
}

bool HasCAShowName(const kdzTagFile_S* tag) {
  kdzLib_C* lib = OpenLibOf(tag);
  // Tests only that the property exists, so it is true even where GetCAShowName returns null
  // because the value is null.
  return lib && FindPropText(lib, tag, u"_CAShowName") != nullptr;
}

const char16_t* GetCAShowName(const kdzTagFile_S* tag) {
  kdzLib_C* lib = OpenLibOf(tag);
  kdzPropText_S* p = lib ? FindPropText(lib, tag, u"_CAShowName") : nullptr;
  return p ? p->fValue : nullptr;
}

bool SetPropInt(kdzObj_S* obj, const char16_t* name, int32_t value) {
  if (!IsLiveObj(obj) || !name) return false;
  kdzLib_C* lib = GetObjLibrary(obj);
  if (kdzPropInt_S* p = FindPropInt(lib, obj, name)) {
    // An equal value returns true without a store.
    if (p->fValue == value) return true;
    p->fValue = value;
    return StoreObj(p);
  }
  return NewPropInt(lib, obj, name, value) != nullptr;
}

bool SetPropText(kdzObj_S* obj, const char16_t* name, const char16_t* value) {
  if (!IsLiveObj(obj) || !name) return false;
  kdzLib_C* lib = GetObjLibrary(obj);
  // An existing property is changed in place, so setting a name again does not add a second record
  // for it.
  if (kdzPropText_S* p = FindPropText(lib, obj, name)) return SetText(p, &p->fValue, value);
  return NewPropText(lib, obj, name, value) != nullptr;
}

bool SetFlickrInfo(kdzObj_S* obj, const char16_t* id, const char16_t* src) {
  if (!IsLiveObj(obj)) return false;
  // Both calls run before the results are combined, so a failure on the id does not stop the
  // source from being set.
  bool a = SetPropText(obj, u"flickrID", id);
  bool b = SetPropText(obj, u"flickrSrc", src);
  return a && b;
}

// Call this while the object is still live, because a deleted one is turned away at the start.
// Only links that start at the object are released: attached file records themselves stay, and so
// do links that end at it.
void ReleaseObjAttachments(kdzObj_S* obj) {
  kdzLib_C* lib = OpenLibOf(obj);
  if (!lib || obj->IsDeleted()) return;
  uint8_t type = obj->uType;
  uint32_t id = ObjId(obj);
  if (kdzVStyle_S* style = GetObjStyle(obj)) ReleaseStyle(style, obj);
  for (uint8_t propType : {OBJ_PROPINT, OBJ_PROPDOUBLE, OBJ_PROPTEXT}) {
    // Properties name their object in fObjType and fObjID instead of link fields, so Links cannot
    // select them. They are likewise gathered first and released after the walk.
    std::vector<kdzObj_S*> props;
    ForEachObj(lib, propType, [&](kdzObj_S* o) {
      auto* p = static_cast<kdzProp_S*>(o);
      if (p->fObjType == type && p->fObjID == id) props.push_back(o);
    });
    for (kdzObj_S* p : props) ReleaseObj(p, lib, false);
  }
  for (uint8_t linkType : {OBJ_VAL, OBJ_NTAG, OBJ_FTAG, OBJ_VSTAG}) {
    for (kdzLink_S* l :
         Links(lib, linkType, [&](const kdzLink_S* k) { return StartsAt(k, type, id); }))
      ReleaseObj(l, lib, false);
  }
}

// ---- tags and files --------------------------------------------------------

int GetTagDs(prjObjLib_S* prj, ptrList_T<kdzTagFile_S>& list) {
  if (!prj || !prj->IsOpen()) return 0;
  int n = 0;
  ForEachObj(prj->lib, OBJ_TAGD, [&](kdzObj_S* o) {
    list.AddTail(static_cast<kdzTagFile_S*>(o));
    ++n;
  });
  return n;
}

int kdzPOI_C::GetFiles(ptrList_T<kdzTagFile_S>& list, uint8_t kind) const {
  kdzLib_C* lib = OpenLibOf(this);
  if (!lib || IsDeleted()) return 0;
  int n = 0;
  for (kdzLink_S* l : Links(lib, OBJ_FTAG, [this](const kdzLink_S* k) {
         return StartsAt(k, OBJ_POI, ObjId(this));
       })) {
    kdzTagFile_S* f = GetLinkFile(l);
    // A kind of 0 accepts every file; links whose file record cannot be found are skipped and not
    // counted.
    if (!f || (kind != 0 && f->fObjType != kind)) continue;
    list.AddTail(f);
    ++n;
  }
  return n;
}

kdzTagFile_S* GetLinkFile(const kdzLink_S* link) {
  return link ? static_cast<kdzTagFile_S*>(FindRefObj(link, OBJ_FILED, link->fEndID)) : nullptr;
}

int GetFilesOfKind(ptrList_T<kdzTagFile_S>& list, prjObjLib_S* prj, uint8_t kind) {
  if (!prj || !prj->IsOpen()) return 0;
  int n = 0;
  ForEachObj(prj->lib, OBJ_FILED, [&](kdzObj_S* o) {
    // The kind must match exactly; unlike in GetFiles, 0 is not a wildcard here.
    if (static_cast<kdzTagFile_S*>(o)->fObjType == kind) {
      list.AddTail(static_cast<kdzTagFile_S*>(o));
      ++n;
    }
  });
  return n;
}

int GetFileOwners(const kdzTagFile_S* file, ptrList_T<kdzPOI_C>& list) {
  kdzLib_C* lib = OpenLibOf(file);
  if (!lib || file->IsDeleted()) return 0;
  int n = 0;
  for (kdzLink_S* l : Links(lib, OBJ_FTAG, [file](const kdzLink_S* k) {
         return k->fEndType == OBJ_FILED && k->fEndID == ObjId(file) && k->fStartID != 0;
       })) {
    // An entry that resolves to null is still added and counted, so callers must check each one.
    list.AddTail(static_cast<kdzPOI_C*>(FindRefObj(l, OBJ_POI, l->fStartID)));
    ++n;
  }
  return n;
}

int RemoveFileLinks(kdzLib_C* lib, const kdzTagFile_S* file) {
  if (!lib || !lib->IsOpen() || !file) return 0;
  int n = 0;
  for (kdzLink_S* l : Links(lib, OBJ_FTAG, [file](const kdzLink_S* k) {
         return k->fEndType == OBJ_FILED && k->fEndID == ObjId(file);
       })) {
    // Counts only the links that were really released, so the result can be lower than the number
    // found.
    if (ReleaseObj(l, lib, false)) ++n;
  }
  return n;
}

kdzLink_S* AttachFileToObj(kdzTagFile_S* file, kdzObj_S* obj) {
  if (!IsLiveObj(file) || !IsLiveObj(obj)) return nullptr;
  kdzLib_C* lib = GetObjLibrary(file);
  if (GetObjLibrary(obj) != lib) return nullptr;
  // All checks come before this step, so a refused call leaves the existing links alone. Attaching
  // a file to the object it already belongs to replaces its link with a new one.
  RemoveFileLinks(lib, file);
  return NewLink(obj, OBJ_FTAG, lib, file);
}

bool DetachFile(kdzTagFile_S* file) {
  if (!IsLiveObj(file)) return false;
  RemoveFileLinks(GetObjLibrary(file), file);
  // True for any live file, even one that had no links; the file record itself stays in the
  // library.
  return true;
}

bool SetFileUserText(const char16_t* text, kdzTagFile_S* file) {
  return file && SetText(file, &file->fUserText, text);
}
