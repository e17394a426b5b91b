// The object model: the project library, reference resolution, setters that
// write only on change, place-mark times and deletion, maps, region queries
// and visual styles.
#include "model_fixture.h"

using namespace modeltest;

namespace {

using ObjModel = ModelTest;

// Leaves category and map null unless a test passes them, so a plain place mark has neither of its
// own. The downcast is unchecked and relies on NewPOI having made a kdzPOI_C.
kdzPOI_C* MakePOI(kdzLib_C* lib, const char16_t* name, GeoPt_S pos, kdzObj_S* type = nullptr,
                  kdzObj_S* map = nullptr) {
  return static_cast<kdzPOI_C*>(NewPOI(name, lib, 3, 4, pos, type, map, 0));
}

TEST_F(ObjModel, OpeningMakesOneGlobalMapAndKeepsIt) {
  ASSERT_NE(prj->globalMap, nullptr);
  EXPECT_EQ(std::u16string(prj->globalMap->fName), u"GLOBAL");
  EXPECT_EQ(prj->globalMap->fMapGlobal, 1);
  // Reopen ends the life of the objects loaded so far, so the map is compared by its id and not by
  // its pointer.
  uint32_t id = ObjId(prj->globalMap);
  Reopen();
  EXPECT_EQ(ObjId(prj->globalMap), id);
  ptrList_T<> maps;
  // A second open that made its own global map would raise this count to 2.
  EXPECT_EQ(kdzLib_C::QueryAll(lib(), OBJ_MAP, maps), 1);
}

TEST(PrjObjLib, FailedOpenAnswersNothing) {
  prjObjLib_S prj(3);
  auto dir = testenv::MakeTempDir("noopen");
  // The folder "missing" is never created, so there is nowhere for the library file to be opened
  // or made.
  std::u16string path = (dir / "missing" / "qmuser.poi").u16string();
  EXPECT_FALSE(OpenPrjObjLib(&prj, path.c_str()));
  EXPECT_EQ(prj.state, prjObjLib_S::kOpenFailed);
  ptrList_T<kdzLine_C> lines;
  EXPECT_EQ(prj.GetLines(lines), 0);
  EXPECT_EQ(prj.FindObj(1, OBJ_MAP), nullptr);
  EXPECT_EQ(prj.NewLine(nullptr, nullptr, u"x"), nullptr);
}

TEST_F(ObjModel, ReferencesResolveToLiveRecordsOnly) {
  kdzTypeD_S* cat = NewCategory(u"Cafe", lib(), u"cup", 0);
  kdzPOI_C* poi = MakePOI(lib(), u"p", GeoPt_S(8, 46, 0), cat);
  // Covers the empty reference 0, the id of a live record, and an id 1000 above it that no record
  // here has.
  struct Case {
    uint32_t id;
    bool resolves;
  } cases[] = {{0, false}, {ObjId(cat), true}, {ObjId(cat) + 1000, false}};
  for (const Case& c : cases) {
    poi->fTypeID = c.id;
    EXPECT_EQ(poi->GetType() != nullptr, c.resolves) << c.id;
  }
  // The loop leaves an unused id behind. Without setting the live one again, the null after the
  // release would prove nothing.
  poi->fTypeID = ObjId(cat);
  ASSERT_TRUE(ReleaseObj(cat, lib(), false));
  EXPECT_EQ(poi->GetType(), nullptr) << "a released record is no object";
}

TEST_F(ObjModel, SettersWriteOnlyOnChange) {
  kdzPOI_C* poi = MakePOI(lib(), u"Hut", GeoPt_S(8, 46, 1200));
  kdzVStyle_S* style = NewObjStyle(prj, poi);
  // Flushing before the count is read keeps writes left over from the setup from being charged to
  // the setters below.
  lib()->GetDB()->Flush();
  int changes = Changes();
  // The same text from another buffer interns to the same pointer.
  std::u16string same = u"Hut";
  // Each of these calls passes the value the object already holds. The setters still answer true,
  // since an unchanged value is a success and not a failure.
  EXPECT_TRUE(SetObjName(same.c_str(), poi));
  EXPECT_TRUE(poi->SetPos(GeoPt_S(8, 46, 1200)));
  EXPECT_TRUE(SetStyleFillColor(style, 0, 0, 0, 0));
  EXPECT_TRUE(SetMapSize(prj->globalMap, 0, 0));
  EXPECT_EQ(Changes(), changes);
  // Only the altitude differs, by one, so the comparison has to cover all three coordinates.
  EXPECT_TRUE(poi->SetPos(GeoPt_S(8, 46, 1201)));
  EXPECT_TRUE(SetObjName(u"Hütte", poi));
  EXPECT_GT(Changes(), changes);
  // The new values are read back through the id after reopening, which shows that they reached the
  // file and not just the object in memory.
  uint32_t id = ObjId(poi);
  Reopen();
  auto* again = static_cast<kdzPOI_C*>(prj->FindObj(id, OBJ_POI));
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(std::u16string(again->fName), u"Hütte");
  EXPECT_EQ(again->fAltitude, 1201);
}

TEST_F(ObjModel, PlaceMarkTimeFromPropertiesElseFromItsPoint) {
  kdzPOI_C* bare = MakePOI(lib(), u"bare", GeoPt_S(8, 46, 0));
  EXPECT_FALSE(bare->GetTime(nullptr, nullptr));

  // Point i of this track has the time halves 0x01D00000 and 500 + i, so the place mark pushed on
  // point 2 must answer 502 in the low half.
  kdzLine_C* line = MakeTimedTrack(u"T", 4, 0x01D00000, 500);
  kdzPOI_C* pushed = MakePOI(lib(), u"pushed", GeoPt_S(8, 46, 0));
  kdzLine_C::InsertVPAtPoint(line, Points(line)[2], prj, u"vp", nullptr, pushed);
  uint32_t t1 = 0, t2 = 0;
  ASSERT_TRUE(pushed->GetTime(&t1, &t2));
  EXPECT_EQ(t1, 0x01D00000u);
  EXPECT_EQ(t2, 502u);

  SetPropInt(pushed, u"t1", 9);
  EXPECT_TRUE(pushed->GetTime(&t1, &t2)) << "one property alone is no time";
  EXPECT_EQ(t1, 0x01D00000u);
  // Properties are signed and time halves unsigned, so -1 comes back as 0xFFFFFFFF. It is a real
  // value and must not be mistaken for a missing property.
  SetPropInt(pushed, u"t2", -1);
  ASSERT_TRUE(pushed->GetTime(&t1, &t2));
  EXPECT_EQ(t1, 9u);
  EXPECT_EQ(t2, 0xFFFFFFFFu);
}

TEST_F(ObjModel, DeletingAPlaceMarkTakesEverythingHangingFromIt) {
  kdzLine_C* line = MakeTrack(u"T", 3);
  kdzPOI_C* poi = MakePOI(lib(), u"p", GeoPt_S(8.001, 46, 0));
  kdzLine_C::InsertVPAtPoint(line, Points(line)[1], prj, u"vp", nullptr, poi);
  NewObjStyle(prj, poi);
  kdzTagFile_S* photo = NewTagFileObj(u"a.jpg", OBJ_FILED, lib(), u"a.jpg", FILE_PHOTO);
  AttachFileToObj(photo, poi);
  SetPropText(poi, u"kdzAnnotate", u"note");
  // With no box computed beforehand, the boxValid check at the end could pass on a box that had
  // never been valid.
  prj->CalcBounds();
  ASSERT_TRUE(poi->Delete());
  // The setup makes objects of these types for this place mark alone, so finding no first object
  // of a type means that nothing was left behind.
  for (uint8_t type : {OBJ_VP, OBJ_VSTAG, OBJ_VSTYLE, OBJ_FTAG, OBJ_PROPTEXT, OBJ_POI})
    EXPECT_EQ(kdzLib_C::FirstObj(lib(), type), nullptr) << int(type);
  EXPECT_TRUE(IsLiveObj(photo)) << "the file itself stays";
  // The track outlives its only VP, so its start reference must be cleared and not keep an id.
  EXPECT_EQ(line->fStartID, 0u);
  EXPECT_EQ(prj->root->boxValid, 0);
}

TEST_F(ObjModel, ObjectMapFallsBackToTheGlobalMap) {
  kdzMap_S* street = NewMapObj(u"street", lib(), u"street.png");
  kdzMap_S* other = NewMapObj(u"other", lib(), u"other.png");
  EXPECT_EQ(street->fOrder, 2) << "after the global map";
  EXPECT_EQ(other->fOrder, 3);
  kdzPOI_C* onGlobal = MakePOI(lib(), u"a", GeoPt_S(8, 46, 0));
  kdzPOI_C* onStreet = MakePOI(lib(), u"b", GeoPt_S(8, 46, 0), nullptr, street);
  EXPECT_EQ(GetObjMap(onGlobal), prj->globalMap);
  EXPECT_EQ(GetObjMap(onStreet), street);
  // No map has id 999, and a reference that does not resolve is treated like no reference at all.
  onStreet->fMapID = 999;
  EXPECT_EQ(GetObjMap(onStreet), prj->globalMap);
}

TEST_F(ObjModel, MapRegionByKind) {
  kdzMap_S* plain = NewMapObj(u"plain", lib(), u"p.png");
  kdzMap_S* cal = NewMapObj(u"cal", lib(), u"c.png");
  cal->fBeCal = 1;
  // The corners span longitude 8 to 9 and latitude 46 to 47, with x as longitude and y as latitude
  // in the region.
  cal->fMapLBLong = 8, cal->fMapLBLati = 46;
  cal->fMapLULong = 8, cal->fMapLULati = 47;
  cal->fMapRULong = 9, cal->fMapRULati = 47;
  cal->fMapRBLong = 9, cal->fMapRBLati = 46;
  GeoRegion_S r;
  EXPECT_FALSE(GetMapRegion(plain, r));
  EXPECT_TRUE(r.IsEmpty());
  ASSERT_TRUE(GetMapRegion(cal, r));
  EXPECT_EQ(r.min.x, 8);
  EXPECT_EQ(r.max.y, 47);
  // The global map spans the project: calibrated maps, tracks, place marks.
  MakePOI(lib(), u"far", GeoPt_S(10, 45, 0));
  // A place mark at 0, 0 counts as having no position. If it were included, both minimums below
  // would drop to 0.
  MakePOI(lib(), u"nowhere", GeoPt_S(0, 0, 0));
  // Marks the stored box as stale, so the region must be worked out again with the new place
  // marks.
  prj->root->boxValid = 0;
  ASSERT_TRUE(GetMapRegion(prj->globalMap, r));
  // The west side 8 and north side 47 come from the calibrated map, the south side 45 and east
  // side 10 from the place mark "far".
  EXPECT_EQ(r.min.x, 8);
  EXPECT_EQ(r.min.y, 45);
  EXPECT_EQ(r.max.x, 10);
  EXPECT_EQ(r.max.y, 47);
  EXPECT_EQ(prj->globalMap->fBeCal, 1);
}

TEST_F(ObjModel, PlaceMarksInRegionIncludeTheBorder) {
  MakePOI(lib(), u"in", GeoPt_S(8.5, 46.5, 0));
  MakePOI(lib(), u"edge", GeoPt_S(9, 46.5, 0));
  MakePOI(lib(), u"out", GeoPt_S(9.5, 46.5, 0));
  GeoRegion_S r;
  r.SetBox(8, 46, 9, 47);
  ptrList_T<kdzPOI_C> in;
  EXPECT_EQ(prj->GetPOIsInRegion(in, r), 2);
  ptrList_T<kdzPOI_C> all;
  GeoRegion_S flat;
  flat.SetBox(8, 46, 9, 46);
  EXPECT_EQ(prj->GetPOIsInRegion(all, flat), 3) << "a region without area means everywhere";
  // The flags are indexed by type number minus one, so types count from 1.
  uint8_t flags[OBJ_TYPE_COUNT] = {};
  flags[OBJ_POI - 1] = 1;
  ptrList_T<> objs;
  EXPECT_EQ(prj->GetObjsInRegion(objs, r, flags, -1), 2);
}

TEST_F(ObjModel, StylesAreNamedAfterTheirObject) {
  kdzLine_C* line = nullptr;
  // Ids count up from 1 within the type, so the twelfth track has id 12 and its style name below
  // shows a number of two digits.
  for (int i = 0; i < 12; ++i) line = prj->NewLine(nullptr, route, u"t");
  ASSERT_EQ(ObjId(line), 12u);
  kdzVStyle_S* s = NewObjStyle(prj, line);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(std::u16string(s->fName), u"Line_12");
  EXPECT_EQ(s->fVSDefineType, OBJ_LINE);
  EXPECT_EQ(GetObjStyle(line), s);
  kdzVStyle_S* shared = NewObjStyle(prj, nullptr);
  EXPECT_EQ(std::u16string(shared->fName), u"system");
  EXPECT_EQ(shared->fVSDefineType, 0);

  // A second style replaces the first, which goes once unlinked.
  kdzVStyle_S* s2 = NewObjStyle(prj, line);
  EXPECT_EQ(GetObjStyle(line), s2);
  ptrList_T<> styles;
  EXPECT_EQ(kdzLib_C::QueryAll(lib(), OBJ_VSTYLE, styles), 2) << "the shared one and the new one";
  ptrList_T<kdzLink_S> links;
  EXPECT_EQ(GetStyleLinks(links, s2), 1);
}

TEST_F(ObjModel, SharedStyleStaysWhileLinked) {
  kdzLine_C* a = MakeTrack(u"a", 2);
  kdzLine_C* b = MakeTrack(u"b", 2);
  kdzVStyle_S* s = NewObjStyle(prj, nullptr);
  // Two links hold the style. Releasing it from one track removes that link only, and the record
  // goes with the last one.
  LinkStyle(a, s);
  LinkStyle(b, s);
  ASSERT_TRUE(ReleaseStyle(s, a));
  EXPECT_TRUE(IsLiveObj(s));
  EXPECT_EQ(GetObjStyle(a), nullptr);
  EXPECT_EQ(GetObjStyle(b), s);
  ASSERT_TRUE(ReleaseStyle(s, b));
  EXPECT_FALSE(IsLiveObj(s));
}

TEST_F(ObjModel, TrackTimesAndVPsOfAPlaceMark) {
  kdzLine_C* line = MakeTrack(u"T", 3);
  uint32_t t1 = 1, t2 = 1;
  EXPECT_FALSE(line->GetTimes(&t1, &t2));
  // The top bit is set, so a slip through signed arithmetic on the way would show.
  ASSERT_TRUE(line->SetTimes(0x80000001u, 7));
  int changes = Changes();
  ASSERT_TRUE(line->SetTimes(0x80000001u, 7));
  EXPECT_EQ(Changes(), changes);
  ASSERT_TRUE(line->GetTimes(&t1, &t2));
  EXPECT_EQ(t1, 0x80000001u);
  kdzPOI_C* poi = MakePOI(lib(), u"p", GeoPt_S(8, 46, 0));
  auto pts = Points(line);
  // The middle point stays free, so the next VP after the first has to be found across a point
  // that has none.
  kdzVP_S* v1 = kdzLine_C::InsertVPAtPoint(line, pts[0], prj, u"a", nullptr, poi);
  kdzVP_S* v2 = kdzLine_C::InsertVPAtPoint(line, pts[2], prj, u"b", nullptr, poi);
  ptrList_T<kdzVP_S> vps;
  EXPECT_EQ(poi->GetVPs(vps), 2);
  EXPECT_EQ(pts[0]->GetVP(), v1);
  EXPECT_EQ(pts[1]->GetVP(), nullptr);
  EXPECT_EQ(GetVPWayPoint(v2), pts[2]);
  EXPECT_EQ(GetVPLine(v2), line);
  EXPECT_EQ(GetVPPOI(v1), poi);
  EXPECT_EQ(GetNextVP(v1), v2);
  EXPECT_EQ(line->GetLastVP(), v2);
}

}  // namespace
