// Object records of a library: the common header, one record layout per
// storage kind, the object type table and the column set of every kind.
//
// Records live in their library's record pools from the open to the close
// (never allocated one by one). Texts are pointers into the library's string
// pool (null = no text); a reference field holds another object's id (0 =
// none). The model classes (kdzPOI_C, kdzWayPoint_C, kdzLine_C, ...) derive
// from these records without adding data, so a record pointer of the type is
// the model object.
#pragma once

#include <cstddef>
#include <cstdint>

#include "utDM/ptrlist.h"

// Object type ids: the row of the type table, one byte.
enum ObjTypeId : uint8_t {
  OBJ_NONE = 0,
  OBJ_TYPED = 1,        // categories
  OBJ_TAGD = 2,         // tag definitions
  OBJ_FILED = 3,        // attached files
  OBJ_VALD = 4,         // custom attribute definitions
  OBJ_NTAG = 5,         // name-tag links
  OBJ_FTAG = 6,         // file-tag links
  OBJ_VAL = 7,          // custom attribute values
  OBJ_CP = 8,           // control points of raster maps
  OBJ_POI = 9,          // place marks
  OBJ_WP = 10,          // track points
  OBJ_LINE = 11,        // tracks and track groups
  OBJ_MAP = 12,         // raster maps
  OBJ_PROPINT = 13,     // integer properties
  OBJ_PROPDOUBLE = 14,  // real-number properties
  OBJ_PROPTEXT = 15,    // text properties
  OBJ_VP = 16,          // place marks pushed at track points
  OBJ_GPSLOG = 17,      // logger times and speed of track points
  OBJ_VSTYLE = 18,      // visual styles
  OBJ_VSTAG = 19,       // style links
  OBJ_TYPE_COUNT = 19,
};

// Storage kinds: select the column set and the record layout (10 to 15 unused).
enum ObjKind : uint8_t {
  KIND_TYPED = 1,
  KIND_TAGFILE = 2,
  KIND_VALD = 3,
  KIND_LINK = 4,
  KIND_VAL = 5,
  KIND_CP = 6,
  KIND_POI = 7,
  KIND_WP = 8,
  KIND_LINE = 9,
  KIND_MAP = 16,
  KIND_PROPINT = 17,
  KIND_PROPDOUBLE = 18,
  KIND_PROPTEXT = 19,
  KIND_VP = 20,
  KIND_GPSLOG = 21,
  KIND_VSTYLE = 22,
  KIND_MAX = 22,
};

// The current schema version, kept in the version row of "QM_KDZLib".
constexpr int kKdzSchemaVersion = 12;

// Common header, first in every record. (No chain link: the record pools
// keep their free chains themselves, and eight bytes a record are 16 MB in a
// project of a million points.)
struct kdzObj_S {
  uint8_t uLib;       // registry index of the library; 0 and 255 mean none
  uint8_t uUserFlag;  // fUserFlag of categories and attribute definitions;
                      // a place mark's creator flag (not stored); else 0
  uint8_t uType;      // ObjTypeId
  uint8_t fZero;      // 1 while deleted (released)
  uint32_t fID;       // the id; while deleted, the next id of the free chain
  uint32_t uOwnID;    // the id, kept while fID holds the free-chain link

  bool IsDeleted() const { return fZero != 0; }
};

// Records with a name carry it first, then one pointer that is not stored
// (a track's geometry group node; null for every other type).
struct kdzNamed_S : kdzObj_S {
  const char16_t* fName;
  void* pNode;
};

struct kdzTypeD_S : kdzNamed_S {  // 1 TypeD; fUserFlag is the header's
  const char16_t* fIcon;
  uint32_t fParentID;  // parent category
  uint32_t fValID;     // first attribute definition
  int32_t fOrder;
  uint32_t fVStyleID;
};

struct kdzTagFile_S : kdzNamed_S {  // 2 TagD, 3 FileD
  uint8_t fObjType;                 // kind code
  const char16_t* fDescription;
  const char16_t* fUserText;
};

struct kdzValD_S : kdzNamed_S {  // 4 ValD; fUserFlag is the header's
  uint8_t fObjType;              // value type code
  uint32_t fParentID;            // category
  uint32_t fNextID;
  uint32_t fPrevID;
};

struct kdzLink_S : kdzObj_S {  // 5 NTag, 6 FTag, 19 VSTag
  uint8_t fStartType;
  uint8_t fEndType;
  uint32_t fStartID;
  uint32_t fEndID;
};

struct kdzVal_S : kdzLink_S {  // 7 Val
  const char16_t* fValue;
};

struct kdzCP_S : kdzNamed_S {  // 8 CP
  uint32_t fParentID;          // raster map
  int32_t fPosX;
  int32_t fPosY;
  double fLongitude;
  double fLatitude;
};

struct kdzPOI_S : kdzNamed_S {  // 9 POI
  uint32_t fTypeID;             // category
  uint32_t fMapID;              // raster map
  int32_t fLongitude;           // pixel x, stored as a double
  int32_t fLatitude;            // pixel y, stored as a double
  double fRealLong;             // degrees
  double fRealLati;
  double fAltitude;  // metres
};

struct kdzWayPoint_S : kdzObj_S {  // 10 WP
  uint32_t fParentID;              // track
  uint32_t fNextID;                // next point, 0 at the last
  uint32_t fGPSLogID;
  uint32_t fMapID;
  int32_t fPosX;
  int32_t fPosY;
  int32_t fOrder;  // before the doubles, where it fills what would be padding
  double fLongitude;
  double fLatitude;
  double fAltitude;
  double dZoomLevel;  // not stored: -1, or 0 to 17
  void* pRun;         // not stored: the geometry run holding the point
};

struct kdzLine_S : kdzNamed_S {  // 11 Line; pNode is the geometry group node
  uint8_t fIsGroup;
  uint32_t fTypeID;
  uint32_t fParentID;  // group
  uint32_t fVPID;
  uint32_t fStartID;  // first VP of the track's VP chain
  uint32_t fEndID;    // last VP
  uint32_t f1stWPID;
  uint32_t fLstWPID;
  uint32_t fMapID;
};

struct kdzMap_S : kdzNamed_S {  // 12 Map
  const char16_t* fFile;
  uint32_t fParentID;
  uint8_t fBeCal;
  uint8_t fMapGlobal;
  int32_t fOrder;
  uint8_t fMapLevel;
  uint16_t fMapGSize;
  int32_t fMapWidth;
  int32_t fMapHeight;
  double fMapLBLong, fMapLBLati;
  double fMapLULong, fMapLULati;
  double fMapRULong, fMapRULati;
  double fMapRBLong, fMapRBLati;
};

struct kdzProp_S : kdzNamed_S {  // properties: owner and flag word
  uint8_t fObjType;
  uint32_t fObjID;
  int32_t fUserFlag;
};
struct kdzPropInt_S : kdzProp_S {  // 13 PropInt
  int32_t fValue;
};
struct kdzPropDouble_S : kdzProp_S {  // 14 PropDouble
  double fValue;
};
struct kdzPropText_S : kdzProp_S {  // 15 PropText
  const char16_t* fValue;
};

struct kdzVP_S : kdzNamed_S {  // 16 VP
  uint32_t fTypeID;
  uint32_t fParentID;  // track
  uint32_t fPOIID;
  uint32_t fWPID;
  uint32_t fVPID;  // next VP of the track's chain
  int32_t fOrder;
};

struct kdzGPSLog_S : kdzObj_S {  // 17 GPSLog: FILETIME halves, speed
  uint32_t fGPSTime1;
  uint32_t fGPSTime2;
  double fGPSSpeed;
};

struct kdzVStyle_S : kdzNamed_S {  // 18 VStyle
  uint8_t fVSDefineType;
  uint16_t fVSStyleType;
  int32_t fVSPattern;
  int32_t fVSWidth;
  int32_t fVSHeight;
  int32_t fVSFColor;  // red in the lowest byte, alpha in the highest
  int32_t fVSBColor;
  int32_t fVSOColor;
  int32_t fVSFontSize;
  const char16_t* fVSFontName;
  const char16_t* fVSPatternName;
  const char16_t* fVSIconName;
};

// ---- type table ------------------------------------------------------------

struct ObjTypeDef_S {
  uint8_t typeId;  // 0 ends the table
  uint8_t kind;    // ObjKind
  int32_t recSize;
  const char16_t* name;
};

// The 19 object types in id order, ended by a row of type id 0.
extern const ObjTypeDef_S ObjTypeTable[];

// ---- columns ---------------------------------------------------------------

// How a column maps onto its record field.
enum ObjField : uint8_t {
  FLD_U8,       // unsigned byte
  FLD_U16,      // unsigned 16-bit
  FLD_I32,      // signed 32-bit
  FLD_ID,       // 32-bit object id, bound as signed 32-bit
  FLD_DOUBLE,   // double
  FLD_TEXT,     // pooled text
  FLD_PIXEL,    // signed 32-bit written as a double, read truncated
  FLD_HDRFLAG,  // the header's user flag byte
};

struct ObjColumn_S {
  const char16_t* name;
  const char16_t* sqlType;  // INT, DOUBLE, TEXT, VARCHAR(256), VARCHAR(128)
  uint8_t field;            // ObjField
  uint16_t offset;          // of the field in the record
};

// The columns of a kind after fID and fZero, in table order; null (count 0)
// for a kind without a table form.
const ObjColumn_S* GetKindColumns(uint8_t kind, int* count);

// Clears what a release clears: the kind's stored fields, the user flag and
// the node pointer; a control point keeps its name, a track its group flag,
// a track point its zoom level and run.
void ClearObjFields(kdzObj_S* rec, uint8_t kind);

// The id of a listed object, for ptrList_T::RemoveById.
uint32_t ptrListObjId(const void* obj);
inline uint32_t ptrListObjId(const kdzObj_S* obj) {
  return obj->fID;
}
// The store's untyped lists hold its records: the id is the header's.
template <>
struct ptrListId_T<void> {
  static uint32_t Of(const void* obj) { return ptrListObjId(obj); }
};
