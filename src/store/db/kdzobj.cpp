/*
 * Describes the object records as constant data, so that one loop can handle every record layout.
 * A row of the type table gives a type's storage kind and record size; the kind selects, through
 * GetKindColumns, an array that pairs each stored column with a field encoding and a byte offset.
 * ClearObjFields walks the same arrays to blank a record. The tables hold no state and need no
 * setup call, but their encodings and offsets must stay in step with the record structs.
 */
#include "store/db/kdzobj.h"

#include <cstring>

// The records derive from the header; GCC lays such non-virtual hierarchies
// out like plain structs, so offsetof is reliable here.
#pragma GCC diagnostic ignored "-Winvalid-offsetof"

const ObjTypeDef_S ObjTypeTable[] = {
    {OBJ_TYPED, KIND_TYPED, sizeof(kdzTypeD_S), u"TypeD"},
    {OBJ_TAGD, KIND_TAGFILE, sizeof(kdzTagFile_S), u"TagD"},
    {OBJ_FILED, KIND_TAGFILE, sizeof(kdzTagFile_S), u"FileD"},
    {OBJ_VALD, KIND_VALD, sizeof(kdzValD_S), u"ValD"},
    {OBJ_NTAG, KIND_LINK, sizeof(kdzLink_S), u"NTag"},
    {OBJ_FTAG, KIND_LINK, sizeof(kdzLink_S), u"FTag"},
    {OBJ_VAL, KIND_VAL, sizeof(kdzVal_S), u"Val"},
    {OBJ_CP, KIND_CP, sizeof(kdzCP_S), u"CP"},
    {OBJ_POI, KIND_POI, sizeof(kdzPOI_S), u"POI"},
    {OBJ_WP, KIND_WP, sizeof(kdzWayPoint_S), u"WP"},
    {OBJ_LINE, KIND_LINE, sizeof(kdzLine_S), u"Line"},
    {OBJ_MAP, KIND_MAP, sizeof(kdzMap_S), u"Map"},
    {OBJ_PROPINT, KIND_PROPINT, sizeof(kdzPropInt_S), u"PropInt"},
    {OBJ_PROPDOUBLE, KIND_PROPDOUBLE, sizeof(kdzPropDouble_S), u"PropDouble"},
    {OBJ_PROPTEXT, KIND_PROPTEXT, sizeof(kdzPropText_S), u"PropText"},
    {OBJ_VP, KIND_VP, sizeof(kdzVP_S), u"VP"},
    {OBJ_GPSLOG, KIND_GPSLOG, sizeof(kdzGPSLog_S), u"GPSLog"},
    {OBJ_VSTYLE, KIND_VSTYLE, sizeof(kdzVStyle_S), u"VStyle"},
    {OBJ_VSTAG, KIND_LINK, sizeof(kdzLink_S), u"VSTag"},
    {0, 0, 0, nullptr},
};

namespace {

constexpr const char16_t* INT = u"INT";
constexpr const char16_t* DBL = u"DOUBLE";
constexpr const char16_t* TXT = u"TEXT";
// SQLite does not enforce the length in VARCHAR(n), so 256 and 128 cut nothing off; both give the
// column text affinity, as TEXT does.
constexpr const char16_t* V256 = u"VARCHAR(256)";
constexpr const char16_t* V128 = u"VARCHAR(128)";

// The name argument becomes the column's name in the database as a UTF-16 literal, so changing it
// changes the schema, while changing member affects memory only. Offsets are kept in 16 bits,
// which limits a field's position to 65535.
#define COL(name, type, field, rec, member) \
  { u## #name, type, field, uint16_t(offsetof(rec, member)) }
// The offset is taken in the header, which starts every record, so the same entry fits each kind
// that stores this flag.
#define HDRFLAG(name) \
  { u## #name, INT, FLD_HDRFLAG, uint16_t(offsetof(kdzObj_S, uUserFlag)) }

const ObjColumn_S kTypeD[] = {
    COL(fName, V256, FLD_TEXT, kdzTypeD_S, fName),
    COL(fIcon, V256, FLD_TEXT, kdzTypeD_S, fIcon),
    COL(fParentID, INT, FLD_ID, kdzTypeD_S, fParentID),
    COL(fValID, INT, FLD_ID, kdzTypeD_S, fValID),
    COL(fOrder, INT, FLD_I32, kdzTypeD_S, fOrder),
    HDRFLAG(fUserFlag),
    COL(fVStyleID, INT, FLD_ID, kdzTypeD_S, fVStyleID),
};

// Tag definitions and attached files share this set; fObjType here is the record's kind code, not
// the object type id in the header.
const ObjColumn_S kTagFile[] = {
    COL(fName, V256, FLD_TEXT, kdzTagFile_S, fName),
    COL(fObjType, INT, FLD_U8, kdzTagFile_S, fObjType),
    COL(fDescription, V256, FLD_TEXT, kdzTagFile_S, fDescription),
    COL(fUserText, TXT, FLD_TEXT, kdzTagFile_S, fUserText),
};

const ObjColumn_S kValD[] = {
    COL(fName, V256, FLD_TEXT, kdzValD_S, fName),
    COL(fParentID, INT, FLD_ID, kdzValD_S, fParentID),
    COL(fObjType, INT, FLD_U8, kdzValD_S, fObjType),
    COL(fNextID, INT, FLD_ID, kdzValD_S, fNextID),
    COL(fPrevID, INT, FLD_ID, kdzValD_S, fPrevID),
    HDRFLAG(fUserFlag),
};

// Serves all three link types. No column holds the link's own type; the two type columns describe
// its ends.
const ObjColumn_S kLink[] = {
    COL(fStartType, INT, FLD_U8, kdzLink_S, fStartType),
    COL(fStartID, INT, FLD_ID, kdzLink_S, fStartID),
    COL(fEndType, INT, FLD_U8, kdzLink_S, fEndType),
    COL(fEndID, INT, FLD_ID, kdzLink_S, fEndID),
};

// The first four fields are inherited from kdzLink_S, so their offsets equal those in kLink.
const ObjColumn_S kVal[] = {
    COL(fStartType, INT, FLD_U8, kdzVal_S, fStartType),
    COL(fStartID, INT, FLD_ID, kdzVal_S, fStartID),
    COL(fEndType, INT, FLD_U8, kdzVal_S, fEndType),
    COL(fEndID, INT, FLD_ID, kdzVal_S, fEndID),
    COL(fValue, TXT, FLD_TEXT, kdzVal_S, fValue),
};

const ObjColumn_S kCP[] = {
    COL(fParentID, INT, FLD_ID, kdzCP_S, fParentID),
    COL(fPosX, INT, FLD_I32, kdzCP_S, fPosX),
    COL(fPosY, INT, FLD_I32, kdzCP_S, fPosY),
    COL(fLongitude, DBL, FLD_DOUBLE, kdzCP_S, fLongitude),
    COL(fLatitude, DBL, FLD_DOUBLE, kdzCP_S, fLatitude),
    COL(fName, TXT, FLD_TEXT, kdzCP_S, fName),
};

// The two pixel fields are 32-bit integers behind DOUBLE columns. Marking them FLD_DOUBLE would
// make ClearField write eight bytes, so clearing fLongitude would also overwrite fLatitude.
const ObjColumn_S kPOI[] = {
    COL(fName, V128, FLD_TEXT, kdzPOI_S, fName),
    COL(fTypeID, INT, FLD_ID, kdzPOI_S, fTypeID),
    COL(fMapID, INT, FLD_ID, kdzPOI_S, fMapID),
    COL(fLongitude, DBL, FLD_PIXEL, kdzPOI_S, fLongitude),
    COL(fLatitude, DBL, FLD_PIXEL, kdzPOI_S, fLatitude),
    COL(fRealLong, DBL, FLD_DOUBLE, kdzPOI_S, fRealLong),
    COL(fRealLati, DBL, FLD_DOUBLE, kdzPOI_S, fRealLati),
    COL(fAltitude, DBL, FLD_DOUBLE, kdzPOI_S, fAltitude),
};

// dZoomLevel and pRun have no entry because they are not stored, which is also why clearing a
// track point leaves them alone.
const ObjColumn_S kWP[] = {
    COL(fParentID, INT, FLD_ID, kdzWayPoint_S, fParentID),
    COL(fNextID, INT, FLD_ID, kdzWayPoint_S, fNextID),
    COL(fGPSLogID, INT, FLD_ID, kdzWayPoint_S, fGPSLogID),
    COL(fMapID, INT, FLD_ID, kdzWayPoint_S, fMapID),
    COL(fPosX, INT, FLD_I32, kdzWayPoint_S, fPosX),
    COL(fPosY, INT, FLD_I32, kdzWayPoint_S, fPosY),
    COL(fLongitude, DBL, FLD_DOUBLE, kdzWayPoint_S, fLongitude),
    COL(fLatitude, DBL, FLD_DOUBLE, kdzWayPoint_S, fLatitude),
    COL(fAltitude, DBL, FLD_DOUBLE, kdzWayPoint_S, fAltitude),
    COL(fOrder, INT, FLD_I32, kdzWayPoint_S, fOrder),
};

const ObjColumn_S kLine[] = {
    COL(fName, V256, FLD_TEXT, kdzLine_S, fName),
    COL(fTypeID, INT, FLD_ID, kdzLine_S, fTypeID),
    COL(fIsGroup, INT, FLD_U8, kdzLine_S, fIsGroup),
    COL(fParentID, INT, FLD_ID, kdzLine_S, fParentID),
    COL(fVPID, INT, FLD_ID, kdzLine_S, fVPID),
    COL(fStartID, INT, FLD_ID, kdzLine_S, fStartID),
    COL(fEndID, INT, FLD_ID, kdzLine_S, fEndID),
    COL(f1stWPID, INT, FLD_ID, kdzLine_S, f1stWPID),
    COL(fLstWPID, INT, FLD_ID, kdzLine_S, fLstWPID),
    COL(fMapID, INT, FLD_ID, kdzLine_S, fMapID),
};

const ObjColumn_S kMap[] = {
    COL(fName, V256, FLD_TEXT, kdzMap_S, fName),
    COL(fFile, V256, FLD_TEXT, kdzMap_S, fFile),
    COL(fParentID, INT, FLD_ID, kdzMap_S, fParentID),
    COL(fBeCal, INT, FLD_U8, kdzMap_S, fBeCal),
    COL(fOrder, INT, FLD_I32, kdzMap_S, fOrder),
    COL(fMapLevel, INT, FLD_U8, kdzMap_S, fMapLevel),
    COL(fMapGSize, INT, FLD_U16, kdzMap_S, fMapGSize),
    COL(fMapWidth, INT, FLD_I32, kdzMap_S, fMapWidth),
    COL(fMapHeight, INT, FLD_I32, kdzMap_S, fMapHeight),
    COL(fMapGlobal, INT, FLD_U8, kdzMap_S, fMapGlobal),
    COL(fMapLBLong, DBL, FLD_DOUBLE, kdzMap_S, fMapLBLong),
    COL(fMapLBLati, DBL, FLD_DOUBLE, kdzMap_S, fMapLBLati),
    COL(fMapLULong, DBL, FLD_DOUBLE, kdzMap_S, fMapLULong),
    COL(fMapLULati, DBL, FLD_DOUBLE, kdzMap_S, fMapLULati),
    COL(fMapRULong, DBL, FLD_DOUBLE, kdzMap_S, fMapRULong),
    COL(fMapRULati, DBL, FLD_DOUBLE, kdzMap_S, fMapRULati),
    COL(fMapRBLong, DBL, FLD_DOUBLE, kdzMap_S, fMapRBLong),
    COL(fMapRBLati, DBL, FLD_DOUBLE, kdzMap_S, fMapRBLati),
};

// The leading columns common to the three property kinds; only the type of fValue differs after
// them. fUserFlag is the property's own 32-bit word, not the header byte, hence no HDRFLAG.
#define PROPCOLS(rec)                                                                \
  COL(fName, V256, FLD_TEXT, rec, fName), COL(fObjType, INT, FLD_U8, rec, fObjType), \
      COL(fObjID, INT, FLD_ID, rec, fObjID), COL(fUserFlag, INT, FLD_I32, rec, fUserFlag)

const ObjColumn_S kPropInt[] = {
    PROPCOLS(kdzPropInt_S),
    COL(fValue, INT, FLD_I32, kdzPropInt_S, fValue),
};
const ObjColumn_S kPropDouble[] = {
    PROPCOLS(kdzPropDouble_S),
    COL(fValue, DBL, FLD_DOUBLE, kdzPropDouble_S, fValue),
};
const ObjColumn_S kPropText[] = {
    PROPCOLS(kdzPropText_S),
    COL(fValue, TXT, FLD_TEXT, kdzPropText_S, fValue),
};

const ObjColumn_S kVP[] = {
    COL(fName, V128, FLD_TEXT, kdzVP_S, fName),      COL(fTypeID, INT, FLD_ID, kdzVP_S, fTypeID),
    COL(fParentID, INT, FLD_ID, kdzVP_S, fParentID), COL(fPOIID, INT, FLD_ID, kdzVP_S, fPOIID),
    COL(fWPID, INT, FLD_ID, kdzVP_S, fWPID),         COL(fVPID, INT, FLD_ID, kdzVP_S, fVPID),
    COL(fOrder, INT, FLD_I32, kdzVP_S, fOrder),
};

// The time halves are not ids; FLD_ID is used for its unsigned 32-bit form. A half of 0x80000000
// is bound as -2147483648, the same bits.
const ObjColumn_S kGPSLog[] = {
    COL(fGPSTime1, INT, FLD_ID, kdzGPSLog_S, fGPSTime1),
    COL(fGPSTime2, INT, FLD_ID, kdzGPSLog_S, fGPSTime2),
    COL(fGPSSpeed, DBL, FLD_DOUBLE, kdzGPSLog_S, fGPSSpeed),
};

// Colours carry alpha in the highest byte, so as signed integers opaque ones are negative:
// 0xFF000000 is -16777216.
const ObjColumn_S kVStyle[] = {
    COL(fName, V256, FLD_TEXT, kdzVStyle_S, fName),
    COL(fVSDefineType, INT, FLD_U8, kdzVStyle_S, fVSDefineType),
    COL(fVSStyleType, INT, FLD_U16, kdzVStyle_S, fVSStyleType),
    COL(fVSPattern, INT, FLD_I32, kdzVStyle_S, fVSPattern),
    COL(fVSWidth, INT, FLD_I32, kdzVStyle_S, fVSWidth),
    COL(fVSHeight, INT, FLD_I32, kdzVStyle_S, fVSHeight),
    COL(fVSFColor, INT, FLD_I32, kdzVStyle_S, fVSFColor),
    COL(fVSBColor, INT, FLD_I32, kdzVStyle_S, fVSBColor),
    COL(fVSOColor, INT, FLD_I32, kdzVStyle_S, fVSOColor),
    COL(fVSFontSize, INT, FLD_I32, kdzVStyle_S, fVSFontSize),
    COL(fVSFontName, V128, FLD_TEXT, kdzVStyle_S, fVSFontName),
    COL(fVSPatternName, V128, FLD_TEXT, kdzVStyle_S, fVSPatternName),
    COL(fVSIconName, V128, FLD_TEXT, kdzVStyle_S, fVSIconName),
};

#undef COL
#undef HDRFLAG
#undef PROPCOLS

// The array length is deduced at compile time, so a column added to an array is counted without
// further edits; kLink gives 4.
template <size_t N>
const ObjColumn_S* Cols(const ObjColumn_S (&a)[N], int* count) {
  *count = int(N);
  return a;
}

}  // namespace

// Takes a storage kind, not an object type id: OBJ_VSTAG is 19 but its kind is KIND_LINK, 4, while
// kind 19 is KIND_PROPTEXT. The returned array is static and must not be freed.
const ObjColumn_S* GetKindColumns(uint8_t kind, int* count) {
  int dummy = 0;
  // Lets callers pass null for the count, so the cases below can write through the pointer
  // unchecked.
  if (!count) count = &dummy;
  switch (kind) {
    case KIND_TYPED:
      return Cols(kTypeD, count);
    case KIND_TAGFILE:
      return Cols(kTagFile, count);
    case KIND_VALD:
      return Cols(kValD, count);
    case KIND_LINK:
      return Cols(kLink, count);
    case KIND_VAL:
      return Cols(kVal, count);
    case KIND_CP:
      return Cols(kCP, count);
    case KIND_POI:
      return Cols(kPOI, count);
    case KIND_WP:
      return Cols(kWP, count);
    case KIND_LINE:
      return Cols(kLine, count);
    case KIND_MAP:
      return Cols(kMap, count);
    case KIND_PROPINT:
      return Cols(kPropInt, count);
    case KIND_PROPDOUBLE:
      return Cols(kPropDouble, count);
    case KIND_PROPTEXT:
      return Cols(kPropText, count);
    case KIND_VP:
      return Cols(kVP, count);
    case KIND_GPSLOG:
      return Cols(kGPSLog, count);
    case KIND_VSTYLE:
      return Cols(kVStyle, count);
    // The zero count keeps a caller's column loop from touching the null pointer.
    default:
      *count = 0;
      return nullptr;
  }
}

namespace {

// False for the kinds whose records derive from kdzObj_S without kdzNamed_S. A new nameless kind
// needs a case here, or ClearObjFields would write a pNode that the record lacks: in a 64-bit
// build a link record is 24 bytes long and pNode lies at offset 24, just past its end.
bool IsNamedKind(uint8_t kind) {
  switch (kind) {
    case KIND_LINK:
    case KIND_VAL:
    case KIND_WP:
    case KIND_GPSLOG:
      return false;
    default:
      return true;
  }
}

// Zeroes one field in place. The number of bytes written follows the encoding alone, so it must
// match the member's real size.
void ClearField(kdzObj_S* rec, const ObjColumn_S& c) {
  unsigned char* p = reinterpret_cast<unsigned char*>(rec) + c.offset;
  switch (c.field) {
    case FLD_U8:
    case FLD_HDRFLAG:
      *p = 0;
      break;
    case FLD_U16:
      std::memset(p, 0, sizeof(uint16_t));
      break;
    case FLD_I32:
    case FLD_ID:
    // A pixel takes four bytes in the record, although its column is a DOUBLE.
    case FLD_PIXEL:
      std::memset(p, 0, sizeof(int32_t));
      break;
    case FLD_DOUBLE:
      *reinterpret_cast<double*>(p) = 0.0;
      break;
    // Drops only the reference; the text itself belongs to the library's string pool.
    case FLD_TEXT:
      *reinterpret_cast<const char16_t**>(p) = nullptr;
      break;
  }
}

}  // namespace

// The identity fields of the header (library index, type, deleted mark and both ids) are not in
// the column arrays, so they survive and the caller must set them itself.
void ClearObjFields(kdzObj_S* rec, uint8_t kind) {
  if (!rec) return;
  int n = 0;
  const ObjColumn_S* cols = GetKindColumns(kind, &n);
  for (int i = 0; i < n; ++i) {
    // A column is recognised by its offset, which is meaningful only together with the kind: fName
    // has the same offset in every named record, so without the kind test all of them would keep
    // their names.
    if (kind == KIND_CP && cols[i].offset == offsetof(kdzCP_S, fName)) continue;
    if (kind == KIND_LINE && cols[i].offset == offsetof(kdzLine_S, fIsGroup)) continue;
    ClearField(rec, cols[i]);
  }
  // Needed for kinds without a flag column, such as place marks, whose flag lives only in memory
  // and is missed by the loop.
  rec->uUserFlag = 0;
  // pNode is not a column either; left set, it would carry the old geometry node over into the
  // cleared record.
  if (IsNamedKind(kind)) static_cast<kdzNamed_S*>(rec)->pNode = nullptr;
}

// The pointer must address the start of a record, since the type is lost in an untyped list. Null
// gives 0, the id meaning none. For a released record fID is the free-chain link, so the result is
// then not the record's own id.
uint32_t ptrListObjId(const void* obj) {
  return obj ? static_cast<const kdzObj_S*>(obj)->fID : 0;
}
