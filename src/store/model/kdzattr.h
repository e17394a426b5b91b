// Categories, custom attributes, properties and attached files of place
// marks and tracks, on the store's generic records: categories are TypeD,
// attribute definitions a chain of ValD per category, values Val links from
// an object to a definition (start 0, 0 = the definition's default), named
// properties PropInt / PropText, attached files FileD reached through FTag.
//
// Every operation does nothing and returns 0, false or null when the
// library is not open or an argument is missing.
#pragma once

#include <cstdint>

#include "store/model/kdzmodel.h"

// Value types of attribute definitions.
enum : uint8_t {
  ATTR_FLAG = 3,
  ATTR_RATING = 9,
  ATTR_TEXT = 12,
  ATTR_CATTAG = 17,
};
// fUserFlag of a definition left out of object texts.
constexpr uint8_t kAttrHidden = 0x80;
// Kinds of attached files.
enum : uint8_t {
  FILE_PHOTO = 5,
  FILE_MEDIA = 7,
};

// ---- categories and definitions --------------------------------------------

// A top-level category (fUserFlag = flags | 0x80, fOrder after the others).
kdzTypeD_S* NewCategory(const char16_t* name, kdzLib_C* lib, const char16_t* icon, uint8_t flags);
int GetTopCategories(prjObjLib_S* prj, ptrList_T<kdzTypeD_S>& list);
// Appends a definition to the category's chain.
kdzValD_S* NewAttrDef(kdzLib_C* lib, const char16_t* name, kdzTypeD_S* category, uint8_t valueType,
                      bool hidden);
int GetAttrDefs(ptrList_T<kdzValD_S>& list, const kdzTypeD_S* category);
kdzTypeD_S* GetAttrDefCategory(const kdzValD_S* def);
// Releases the definition's defaults, unlinks and releases it; values that
// objects hold for it stay.
bool DeleteAttrDef(kdzValD_S* def);
int GetAttrDefDefaults(const kdzValD_S* def, ptrList_T<kdzVal_S>& list);

// ---- values ----------------------------------------------------------------

kdzVal_S* GetPOIAttrValue(const kdzValD_S* def, const kdzPOI_S* poi);
kdzVal_S* GetLineAttrValue(const kdzValD_S* def, const kdzLine_S* line);
// Values that start at an object, in id order.
int GetObjAttrValues(const kdzObj_S* obj, ptrList_T<kdzVal_S>& list);
bool SetValText(const char16_t* text, kdzVal_S* val);
kdzValD_S* GetValDef(const kdzVal_S* val);
kdzObj_S* GetValStartObj(const kdzVal_S* val);

// ---- properties ------------------------------------------------------------

// Text of the "kdzAnnotate" property, or null.
const char16_t* GetObjAnnotation(const kdzObj_S* obj);
bool HasCAShowName(const kdzTagFile_S* tag);
const char16_t* GetCAShowName(const kdzTagFile_S* tag);
// Sets (or makes) the text properties "flickrID" and "flickrSrc".
bool SetFlickrInfo(kdzObj_S* obj, const char16_t* id, const char16_t* src);
// Sets (or makes) an integer or text property; stores only on change.
bool SetPropInt(kdzObj_S* obj, const char16_t* name, int32_t value);
bool SetPropText(kdzObj_S* obj, const char16_t* name, const char16_t* value);
// Releases every property, value, name-tag, file and style link that starts
// at the object, so that nothing of it is left for a record that later gets
// its id.
void ReleaseObjAttachments(kdzObj_S* obj);

// ---- tags and files --------------------------------------------------------

int GetTagDs(prjObjLib_S* prj, ptrList_T<kdzTagFile_S>& list);
kdzTagFile_S* GetLinkFile(const kdzLink_S* link);
int GetFilesOfKind(ptrList_T<kdzTagFile_S>& list, prjObjLib_S* prj, uint8_t kind);
// For every FTag ending at the file, the place mark it starts at (null
// entries for ids that name no place mark).
int GetFileOwners(const kdzTagFile_S* file, ptrList_T<kdzPOI_C>& list);
// Moves the file to the object: its other links go first.
kdzLink_S* AttachFileToObj(kdzTagFile_S* file, kdzObj_S* obj);
bool DetachFile(kdzTagFile_S* file);
int RemoveFileLinks(kdzLib_C* lib, const kdzTagFile_S* file);
bool SetFileUserText(const char16_t* text, kdzTagFile_S* file);
