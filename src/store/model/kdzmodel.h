// The object model: the meaning of the store's records. A model class derives
// from its record without adding data, so a record pointer of the type is the
// model object (static_cast between them is the intended use).
//
// Every record finds its library through the registry index in its header;
// operations on a record without an open library, or on a released record,
// do nothing and return 0, false or null. Reference fields resolve in the
// record's own library and never to a released record. Setters write a row
// back only when a value changed; texts are interned first, so equal texts
// compare as equal pointers. Query results are appended to a caller's
// ptrList_T, which never owns the records.
//
// Track geometry (runs, boxes, lengths, zoom levels) is in store/linegeom.h,
// categories, attributes, properties and files in store/kdzattr.h, the texts
// of the web map page and the KMZ in store/pagetext.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store/db/kdzlib.h"
#include "store/db/kdzobj.h"
#include "utDM/geo.h"
#include "utDM/ptrlist.h"

struct lineSeg_S;
struct RecPool_S;
struct TextBuf_S;
class kdzLine_C;
class kdzPOI_C;
class kdzWayPoint_C;
struct prjObjLib_S;

// ---- the open project's object library --------------------------------------

struct prjObjLib_S {
  enum : uint8_t { kNew = 0, kOpen = 1, kOpenFailed = 2 };
  // Geometry nodes per pool block.
  static constexpr unsigned kNodesPerBlock = 128;

  int number = 0;  // given by the creator
  uint8_t state = kNew;
  kdzLib_C* lib = nullptr;        // owned, made by OpenPrjObjLib
  kdzMap_S* globalMap = nullptr;  // the project's global raster map
  lineSeg_S* root = nullptr;      // root group of the track geometry
  RecPool_S* nodePool = nullptr;  // owned; lineSeg_S records

  explicit prjObjLib_S(int number);
  // Closes the library and frees the node pool.
  ~prjObjLib_S();
  prjObjLib_S(const prjObjLib_S&) = delete;
  prjObjLib_S& operator=(const prjObjLib_S&) = delete;

  // Closes and deletes the library, frees the pool, deletes the record.
  static void Free(prjObjLib_S* p);

  bool IsOpen() const;
  kdzLib_C* GetLib() const { return lib; }

  // The live record of that type and id; null when not open.
  kdzObj_S* FindObj(uint32_t id, uint8_t type) const;
  // First raster map with fMapGlobal 1 in fOrder order, or null.
  kdzMap_S* FindGlobalMap() const;
  // Every live track.
  int GetLines(ptrList_T<kdzLine_C>& list) const;
  // Objects in a region by type: flags holds one byte per type id minus 1
  // (tracks at [10], track points [9], place marks [8], control points [7]).
  // zoom 0 to 17 keeps the points visible at that level; anything else all.
  int GetObjsInRegion(ptrList_T<>& list, const GeoRegion_S& region, const uint8_t* flags, int zoom);
  // Place marks inside the region's box (borders included); every place mark
  // for a region of zero width or height.
  int GetPOIsInRegion(ptrList_T<kdzPOI_C>& list, const GeoRegion_S& region) const;

  // Geometry of every track: runs and zoom levels, then the bounds.
  bool BuildGeometry();
  // The root's box: calibrated maps, tracks and place marks with a position.
  bool CalcBounds();

  // New track with its geometry group at the end of the root; the global map
  // when map is null. Null when not open or without a type.
  kdzLine_C* NewLine(kdzMap_S* map, kdzTypeD_S* type, const char16_t* name);
};

// Creates the library and opens it on the database path; finds or makes the
// global map ("GLOBAL") and builds the geometry. False (state 2) on failure.
bool OpenPrjObjLib(prjObjLib_S* p, const char16_t* dbPath);

// The project library a record belongs to (open or not), or null.
prjObjLib_S* GetObjPrjLib(const kdzObj_S* rec);

// ---- records and references ------------------------------------------------

// True for a record that is not released and whose library is open.
bool IsLiveObj(const kdzObj_S* rec);
// The record's own id (also while released).
inline uint32_t ObjId(const kdzObj_S* rec) {
  return rec ? rec->uOwnID : 0;
}
// Resolves a reference field of `from` in from's library: the live record of
// that type and id, or null (id 0, above the type's highest id, released, no
// open library).
kdzObj_S* FindRefObj(const kdzObj_S* from, uint8_t type, uint32_t id);
// The interned copy of a text in the library's pool; null for a null text.
const char16_t* InternLibText(const char16_t* text, kdzLib_C* lib);
// Writes a live record's row back; false for a released record.
bool StoreObj(kdzObj_S* rec);

// Sets fName of a named record (interned); stores on change.
bool SetObjName(const char16_t* text, kdzNamed_S* obj);
// The raster map of a place mark or track point (fMapID), else the global map.
kdzMap_S* GetObjMap(const kdzObj_S* obj);
// Longitude, latitude and altitude of a place mark or track point.
bool GetObjPos(const kdzObj_S* obj, double v[3]);
// Stored pixel position of a place mark or track point.
bool GetObjPosXY(const kdzObj_S* obj, int32_t xy[2]);

// VP records.
kdzLine_C* GetVPLine(const kdzVP_S* vp);
kdzPOI_C* GetVPPOI(const kdzVP_S* vp);
kdzWayPoint_C* GetVPWayPoint(const kdzVP_S* vp);
kdzVP_S* GetNextVP(const kdzVP_S* vp);
// A track's first VP (fStartID takes the place of fVPID).
kdzVP_S* GetNextVP(const kdzLine_S* line);
// Tracks whose fVPID is the VP.
int GetVPLines(const kdzVP_S* vp, ptrList_T<kdzLine_C>& list);
// Releases the VP's attribute values, unlinks it from its track's chain and
// releases it (tracks hanging from it are deleted first).
bool DeleteVP(kdzVP_S* vp);

// Raster maps and control points.
kdzMap_S* NewMapObj(const char16_t* name, kdzLib_C* lib, const char16_t* file);
bool SetMapSize(kdzMap_S* map, int32_t width, int32_t height);
bool GetMapSize(const kdzMap_S* map, int32_t* width, int32_t* height);
// Global map: the project's box; calibrated map: its four corners; else empty.
bool GetMapRegion(kdzMap_S* map, GeoRegion_S& region);
kdzMap_S* GetCPMap(const kdzCP_S* cp);
bool GetCPPixel(const kdzCP_S* cp, int32_t* x, int32_t* y);
bool GetCPPos(const kdzCP_S* cp, double v[3]);

// Visual styles.
kdzLink_S* GetObjStyleLink(const kdzObj_S* obj);
kdzVStyle_S* GetObjStyleIn(const kdzObj_S* obj, prjObjLib_S* prj);
kdzVStyle_S* GetObjStyle(const kdzObj_S* obj);
// A new style for obj ("<Table>_<id>", replacing its old one) or, without
// obj, a shared style named "system".
kdzVStyle_S* NewObjStyle(prjObjLib_S* prj, kdzObj_S* obj);
kdzLink_S* LinkStyle(kdzObj_S* obj, kdzVStyle_S* style);
int GetStyleLinks(ptrList_T<kdzLink_S>& list, const kdzVStyle_S* style);
// With obj: drops obj's links to the style, and the style once unlinked.
// Without: drops every link and the style.
bool ReleaseStyle(kdzVStyle_S* style, kdzObj_S* obj);
bool SetStyleIconName(const char16_t* text, kdzVStyle_S* style);
bool SetStylePatternName(const char16_t* text, kdzVStyle_S* style);
bool SetStyleFontName(const char16_t* text, kdzVStyle_S* style);
bool SetStyleFillColor(kdzVStyle_S* style, uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha);

// ---- place marks -----------------------------------------------------------

class kdzPOI_C : public kdzPOI_S {
 public:
  kdzTypeD_S* GetType() const;
  // Stores only when longitude, latitude or altitude changed.
  bool SetPos(const GeoPt_S& pos);
  GeoPt_S GetPos() const { return GeoPt_S(fRealLong, fRealLati, fAltitude); }
  // Every VP naming the place mark.
  int GetVPs(ptrList_T<kdzVP_S>& list) const;
  // "t1"/"t2", else the logged time of its first VP's point; FILETIME halves.
  bool GetTime(uint32_t* t1, uint32_t* t2) const;
  // Releases its style link, values, links, properties and VPs, then itself.
  bool Delete();

  // Attached files (kind 0: every kind), in link order.
  int GetFiles(ptrList_T<kdzTagFile_S>& list, uint8_t kind) const;

  // Map-page texts (store/pagetext.h).
  void WriteJsRecord(std::u16string& out, const char16_t* thumbFolder) const;
  void WriteAttrText(std::u16string& out) const;
  void WriteKmlDescription(std::u16string& out) const;
};

// ---- track points ----------------------------------------------------------

class kdzWayPoint_C : public kdzWayPoint_S {
 public:
  kdzLine_C* GetLine() const;
  GeoPt_S GetPos() const { return GeoPt_S(fLongitude, fLatitude, fAltitude); }
  // Zoom level: -1 shown only when all points are asked for, 0 to 17.
  int GetLevel() const { return int(dZoomLevel); }
  lineSeg_S* GetRun() const { return static_cast<lineSeg_S*>(pRun); }

  // Next point; with a level 0 to 17 the next visible at that level.
  kdzWayPoint_C* GetNext(int zoom = -1) const;
  // Previous point; with a level 0 to 17 the previous visible at that level.
  kdzWayPoint_C* GetPrev(int zoom = -1) const;

  // The first VP at this point, or null.
  kdzVP_S* GetVP() const;
  // The consecutive VPs of the track's chain that name this point.
  int GetVPs(ptrList_T<kdzVP_S>& list) const;
  // Logged FILETIME halves and speed; false without a log record.
  bool GetLog(uint32_t* time1, uint32_t* time2, double* speed) const;

  // Moves the point; an altitude of 0 or below is kept as given.
  bool SetPos(const GeoPt_S& pos);
  // Unlinks the point from its track, its runs and its VPs, then releases it.
  bool Delete();
  // Releases the point and its log record only (the whole track goes).
  static bool Release(kdzWayPoint_C* wp, kdzLib_C* lib);
};

// ---- tracks ----------------------------------------------------------------

class kdzLine_C : public kdzLine_S {
 public:
  kdzTypeD_S* GetType() const;
  kdzWayPoint_C* GetFirstWayPoint() const;
  kdzWayPoint_C* GetLastWayPoint() const;
  kdzVP_S* GetFirstVP() const { return GetNextVP(this); }
  kdzVP_S* GetLastVP() const;
  kdzMap_S* GetMap() const;
  lineSeg_S* GetGroup() const { return static_cast<lineSeg_S*>(pNode); }

  // Start time as FILETIME halves in the properties "t1" and "t2".
  bool SetTimes(uint32_t t1, uint32_t t2);
  bool GetTimes(uint32_t* t1, uint32_t* t2) const;
  // VPs whose fParentID is the track, by fOrder.
  int GetVPs(ptrList_T<kdzVP_S>& list) const;
  // Tracks of a group track.
  int GetChildLines(ptrList_T<kdzLine_C>& list) const;

  // ---- geometry (store/linegeom.h) ----
  bool BuildSegs();
  lineSeg_S* NewSeg(kdzWayPoint_C* first, lineSeg_S* after);
  lineSeg_S* SplitSeg(lineSeg_S* run);
  bool AddPointToSegs(kdzWayPoint_C* point, kdzWayPoint_C* after);
  bool RemovePointFromSegs(kdzWayPoint_C* point);
  void FreeSegs();
  bool CalcBounds();
  int GetSegsInRegion(ptrList_T<lineSeg_S>& list, const GeoRegion_S& region);
  // Kilometres.
  double GetLength() const;
  // First point, the points visible at the level, last point.
  int GetWayPoints(ptrList_T<kdzWayPoint_C>& list, int zoom) const;
  void CalcLevels();

  // ---- edits ----
  // After `after` (the last point when null); the global map when map is
  // null. Null without track, or without map and position.
  static kdzWayPoint_C* InsertWayPoint(prjObjLib_S* prj, kdzLine_C* line, int32_t x, int32_t y,
                                       const GeoPt_S& pos, kdzMap_S* map, kdzWayPoint_C* after);
  static kdzWayPoint_C* InsertFirstWayPoint(prjObjLib_S* prj, kdzMap_S* map, kdzLine_C* line,
                                            int32_t x, int32_t y, const GeoPt_S& pos);
  static kdzWayPoint_C* InsertWayPointWithLog(prjObjLib_S* prj, kdzLine_C* line, int32_t x,
                                              int32_t y, const GeoPt_S& pos, kdzMap_S* map,
                                              kdzWayPoint_C* after, uint32_t time1, uint32_t time2,
                                              double speed);
  static kdzWayPoint_C* InsertFirstWayPointWithLog(prjObjLib_S* prj, kdzMap_S* map, kdzLine_C* line,
                                                   int32_t x, int32_t y, const GeoPt_S& pos,
                                                   uint32_t time1, uint32_t time2, double speed);
  // Splits the point's track after the point into a new track "<name>-2";
  // false (nothing changed) at the last point or when the track cannot be made.
  static bool Split(kdzWayPoint_C* point, kdzLine_C** newLine);
  // Merges the tracks into the earliest (SortLinesByTime); the list ends
  // holding it alone. Null for an empty list.
  static kdzLine_C* Merge(ptrList_T<kdzLine_C>& lines);
  // Deletes the track with its points, VPs (and their place marks when
  // deletePOIs), attribute values, properties and child tracks.
  bool Delete(bool deletePOIs);
  // Deletes a track whose points a merge moved away.
  bool DeleteMerged();

  // VP chain in point order.
  static kdzVP_S* InsertVP(prjObjLib_S* prj, kdzVP_S* after, kdzLine_C* line, const char16_t* name,
                           kdzTypeD_S* type, kdzPOI_S* poi, kdzWayPoint_S* point);
  static kdzVP_S* InsertVPFront(prjObjLib_S* prj, kdzLine_C* line, const char16_t* name,
                                kdzTypeD_S* type, kdzPOI_S* poi, kdzWayPoint_S* point);
  static kdzVP_S* InsertVPAtPoint(kdzLine_C* line, kdzWayPoint_C* point, prjObjLib_S* prj,
                                  const char16_t* name, kdzTypeD_S* type, kdzPOI_S* poi);

  // Map-page text (store/pagetext.h).
  void WriteJsRecord(std::u16string& out) const;
};

// ---- track order and colours -----------------------------------------------

// The logged UTC FILETIME of a track point; false without one.
bool GetPointTime(const kdzWayPoint_C* point, uint64_t* time);
// A track's times as every view shows them, read from its points whatever
// edit came last (continued, merged, split, points deleted, undone): points
// drawn by hand have no time. The start is the logged time of its first
// point that has one, else its stored start ("t1"/"t2"); the end the logged
// time of its last point that has one. False without one.
bool GetTrackStart(const kdzLine_C* track, uint64_t* time);
bool GetTrackEnd(const kdzLine_C* track, uint64_t* time);

// Time order of tracks: timed tracks by (t1, t2) as unsigned numbers, then
// the untimed ones; -1, 0 or 1. A strict weak ordering.
int CompareLineTimes(const kdzLine_C* a, const kdzLine_C* b);
// The same order on place marks' times.
int ComparePOITimes(const kdzPOI_C* a, const kdzPOI_C* b);
// Stable sort by CompareLineTimes, each track's time read once: equal
// times keep their order.
void SortLinesByTime(ptrList_T<kdzLine_C>& lines);
void SortLinesByTime(std::vector<kdzLine_C*>& lines);
// The same for place marks, by ComparePOITimes.
void SortPOIsByTime(std::vector<kdzPOI_C*>& pois);

// The last VP of the track standing at a point before `point` in chain
// order (after which a VP of `point` belongs), or null.
kdzVP_S* FindVPBefore(const kdzWayPoint_C* point);

// Palette row n modulo 10.
bool GetTrackColor(int n, uint8_t* red, uint8_t* green, uint8_t* blue, uint8_t* alpha);
