// The object store of a library: registry indices, creators and the fields
// they set, release and reuse, lookups, properties, and records read back.
#include "store/db/kdzlib.h"

#include <string>
#include <vector>

#include "storetest.h"

using namespace storetest;

namespace {

// An index belongs to an open library, so the test keeps its libraries open side by side to use
// the range up. Throughout, libs[i] holds index i + 1, which the later steps rely on.
TEST(KdzLib, RegistryGivesTheLowestFreeIndexAndAtMost253) {
  std::u16string mem = u":memory:";
  std::vector<std::unique_ptr<kdzLib_C>> libs;
  for (int i = 0; i < 3; ++i) {
    libs.push_back(std::make_unique<kdzLib_C>());
    ASSERT_TRUE(libs.back()->Open(mem.c_str(), nullptr));
  }
  EXPECT_EQ(libs[0]->GetIndex(), 1);
  EXPECT_EQ(libs[1]->GetIndex(), 2);
  // Closing libs[0] frees index 1 while 2 and 3 stay taken, so the next library to open gets 1 and
  // not 4. That library must close as well before libs[0] opens again, or libs[0] could not get
  // its old index back.
  libs[0]->Close();
  kdzLib_C again;
  ASSERT_TRUE(again.Open(mem.c_str(), nullptr));
  EXPECT_EQ(again.GetIndex(), 1);
  again.Close();
  ASSERT_TRUE(libs[0]->Open(mem.c_str(), nullptr));
  EXPECT_EQ(libs[0]->GetIndex(), 1);

  // Three libraries are open already, so i = 3 takes index 4 and i = 252 takes 253, the last one
  // there is.
  for (int i = 3; i < 253; ++i) {
    libs.push_back(std::make_unique<kdzLib_C>());
    ASSERT_TRUE(libs.back()->Open(mem.c_str(), nullptr));
    EXPECT_EQ(libs.back()->GetIndex(), i + 1);
  }
  // 1 to 253 are taken; 254 is never given.
  kdzLib_C full;
  ASSERT_TRUE(full.Open(mem.c_str(), nullptr)) << "a library opens without an index";
  EXPECT_EQ(full.GetIndex(), 0);
  // A record can be created without an index, but nothing leads from it back to its library.
  // UpdateObjInDB gets the record alone, so it finds no library to write to and returns false.
  kdzPOI_S* p = NewPOI(u"x", &full, 0, 0, GeoPt_S(), nullptr, nullptr, 0);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(GetObjLibrary(p), nullptr);
  EXPECT_FALSE(UpdateObjInDB(p));
  full.Close();

  // A gap in the middle of a full registry is found too: libs[100] held 101, now the one free
  // index.
  libs[100]->Close();
  kdzLib_C later;
  ASSERT_TRUE(later.Open(mem.c_str(), nullptr));
  EXPECT_EQ(later.GetIndex(), 101);
  later.Close();
  for (auto& l : libs) l->Close();
}

// A library that was never opened and a null library are both allowed as arguments. Creators and
// lookups answer null, a query answers 0, and closing what was never opened counts as success.
TEST(KdzLib, ClosedLibraryDoesNothing) {
  kdzLib_C lib;
  EXPECT_EQ(NewTypeD(u"a", &lib, nullptr, 9), nullptr);
  EXPECT_EQ(NewTypeD(u"a", nullptr, nullptr, 9), nullptr);
  EXPECT_EQ(kdzLib_C::FindObj(&lib, OBJ_POI, 1), nullptr);
  EXPECT_EQ(kdzLib_C::FirstObj(nullptr, OBJ_POI), nullptr);
  ptrList_T<> l;
  EXPECT_EQ(kdzLib_C::QueryAll(&lib, OBJ_POI, l), 0);
  EXPECT_TRUE(lib.Close());
}

// The records are checked as they are created, then as rows in the closed file, then as records
// loaded from it. Ids start at 1 for each type, so many references in the expected rows are 1.
TEST(KdzLib, CreatorsSetTheirFieldsAndRecordsReadBack) {
  Lib lib(NewDbPath("creators"));
  ASSERT_TRUE(lib.Open());
  kdzLib_C* L = lib.get();
  kdzTypeD_S* cat = NewTypeD(u"Places", L, u"pin.png", 9);
  kdzMap_S* map = NewMap(u"GLOBAL", L, nullptr, 1);
  kdzPOI_S* poi = NewPOI(u"Summit", L, 7, -8, GeoPt_S(8.5, 46.25, 1200.5), cat, map, 0x42);
  kdzPOI_S* bare = NewPOI(u"Bare", L, 0, 0, GeoPt_S(), nullptr, nullptr, 0);
  kdzLine_S* track = NewLine(u"Hike", L, cat, nullptr);
  // The following point is made first because NewWP takes it as its last argument. So w2 gets id 1
  // and w1 gets id 2, and w1 points on to w2.
  kdzWayPoint_S* w2 = NewWP(3, 4, L, track, GeoPt_S(8.6, 46.3, 1300), map, nullptr);
  kdzWayPoint_S* w1 = NewWP(1, 2, L, track, GeoPt_S(8.5, 46.2, 1250), nullptr, w2);
  kdzGPSLog_S* log = NewGPSLog(0x01D2ABCDu, L, 0xFEDCBA98u, 12.5);
  kdzVP_S* vp = NewVP(u"push", L, cat, track, poi, w1, nullptr);
  kdzVStyle_S* style = NewVStyle(u"Line_1", L, OBJ_LINE);
  kdzLink_S* link = NewLink(track, OBJ_VSTAG, L, style);
  kdzTagFile_S* file = NewTagFileObj(u"p1.jpg", OBJ_FILED, L, u"a photo", 5);
  kdzPropInt_S* t1 = NewPropInt(L, track, u"t1", -5);
  kdzPropText_S* note = NewPropText(L, poi, u"note", u"windy");
  kdzValD_S* d1 = NewValD(u"Rating", L, cat, 9, nullptr, 0);
  kdzValD_S* d2 = NewValD(u"Notes", L, cat, 12, d1, 0x80);
  kdzVal_S* val = NewVal(poi, L, d1, u"5");
  for (void* p : std::initializer_list<void*>{cat, map, poi, bare, track, w1, w2, log, vp, style,
                                              link, file, t1, note, d1, d2, val})
    ASSERT_NE(p, nullptr) << lib.Error();

  EXPECT_EQ(NewTagFileObj(u"x", OBJ_POI, L, nullptr, 0), nullptr) << "not a tag or file type";
  EXPECT_EQ(NewLink(track, OBJ_VAL, L, style), nullptr) << "not a link type";
  // Creating a ValD also changes records that exist already: the first one becomes the fValID of
  // its parent, and d2, given d1 as predecessor, is entered as the fNextID of d1. The parent keeps
  // pointing to d1, the head of the chain.
  EXPECT_EQ(cat->fValID, d1->fID);
  EXPECT_EQ(d1->fNextID, d2->fID);
  EXPECT_EQ(d2->fPrevID, d1->fID);
  EXPECT_EQ(w1->fNextID, w2->fID);
  // This compares pointers, not characters. The call also adds a second TypeD record, which is why
  // the row check below asks for fID=1.
  EXPECT_EQ(NewTypeD(u"Places", L, nullptr, 9)->fName, cat->fName) << "texts are interned";
  ASSERT_TRUE(lib.Close()) << lib.Error();

  // What reached the file.
  EXPECT_EQ(SqlOne(lib.path, "SELECT * FROM POI WHERE fID=1"),
            "1|0|Summit|1|1|7.0|-8.0|8.5|46.25|1200.5");
  // A null category or map is stored as id 0, not as NULL; lookups find no record under id 0.
  EXPECT_EQ(SqlOne(lib.path, "SELECT fTypeID, fMapID FROM POI WHERE fID=2"), "0|0");
  EXPECT_EQ(SqlOne(lib.path, "SELECT * FROM TypeD WHERE fID=1"), "1|0|Places|pin.png|0|1|0|9|0");
  // The fNextID of 2 shows that the row of d1 was written again after d2 was linked to it, since
  // d2 did not exist when d1 was created.
  EXPECT_EQ(SqlOne(lib.path, "SELECT * FROM ValD"), "1|0|Rating|1|9|2|0|0");
  EXPECT_EQ(SqlRows(lib.path, "SELECT * FROM ValD")[1], "2|0|Notes|1|12|0|1|128");
  EXPECT_EQ(SqlOne(lib.path, "SELECT * FROM WP WHERE fID=2"), "2|0|1|1|0|0|1|2|8.5|46.2|1250.0|0");
  // The 32 bits are stored as a signed number: 0xFEDCBA98 is 4275878552, and less 4294967296 that
  // is -19088744. Loading must turn it back into the unsigned value, as checked further down.
  EXPECT_EQ(SqlOne(lib.path, "SELECT * FROM GPSLog"), "1|0|30583757|-19088744|12.5");
  // A link row holds the type and id of its start, then of its end: 11 and 1 for the track, 18 and
  // 1 for the style.
  EXPECT_EQ(SqlOne(lib.path, "SELECT * FROM VSTag"), "1|0|11|1|18|1");
  EXPECT_EQ(SqlOne(lib.path, "SELECT * FROM FileD"), "1|0|p1.jpg|5|a photo|NULL");
  EXPECT_EQ(SqlOne(lib.path, "SELECT * FROM PropInt"), "1|0|t1|11|1|0|-5");
  EXPECT_EQ(SqlOne(lib.path, "SELECT * FROM PropText"), "1|0|note|9|1|0|windy");
  EXPECT_EQ(SqlOne(lib.path, "SELECT * FROM Val"), "1|0|9|1|4|1|5");
  // fWPID is 2 because w1 was the second point created; the missing last argument becomes 0 in
  // fVPID.
  EXPECT_EQ(SqlOne(lib.path, "SELECT * FROM VP"), "1|0|push|1|1|1|2|0|0");
  EXPECT_EQ(SqlOne(lib.path, "SELECT fName, fVSDefineType, fVSIconName FROM VStyle"),
            "Line_1|11|NULL");

  // And back into memory.
  ASSERT_TRUE(lib.Open()) << lib.Error();
  L = lib.get();
  auto* p = static_cast<kdzPOI_S*>(kdzLib_C::FindObj(L, OBJ_POI, 1));
  ASSERT_NE(p, nullptr);
  // Comparing pointers is enough here: Intern returns the one stored copy of a text, and the
  // loaded name must be that same copy.
  EXPECT_EQ(p->fName, L->Intern(u"Summit"));
  EXPECT_EQ(p->uUserFlag, 0) << "a place mark's flag is not stored";
  EXPECT_EQ(p->fLongitude, 7);
  EXPECT_EQ(p->fLatitude, -8);
  EXPECT_EQ(p->fAltitude, 1200.5);
  auto* g = static_cast<kdzGPSLog_S*>(kdzLib_C::FindObj(L, OBJ_GPSLOG, 1));
  EXPECT_EQ(g->fGPSTime1, 0x01D2ABCDu);
  EXPECT_EQ(g->fGPSTime2, 0xFEDCBA98u);
  auto* c = static_cast<kdzTypeD_S*>(kdzLib_C::FindObj(L, OBJ_TYPED, 1));
  EXPECT_EQ(c->uUserFlag, 9);
  EXPECT_EQ(c->fIcon, L->Intern(u"pin.png"));
  auto* f = static_cast<kdzTagFile_S*>(kdzLib_C::FindObj(L, OBJ_FILED, 1));
  EXPECT_EQ(f->fUserText, nullptr);
  EXPECT_EQ(GetObjLibrary(p), L);
  EXPECT_EQ(p->uLib, L->GetIndex());
}

// A released record keeps its row and its memory. Release sets fZero to 1 and clears stored
// fields, and the next creation of that type takes the same record over with an UPDATE of its row.
TEST(KdzLib, ReleaseClearsTheRowAndReuseUpdatesItInPlace) {
  Lib lib(NewDbPath("release"));
  ASSERT_TRUE(lib.Open());
  kdzLib_C* L = lib.get();
  kdzLine_S* group = NewLine(u"group", L, nullptr, nullptr);
  group->fIsGroup = 1;
  ASSERT_TRUE(UpdateObjInDB(group));
  kdzWayPoint_S* w = NewWP(1, 2, L, group, GeoPt_S(8, 46, 5), nullptr, nullptr);
  w->dZoomLevel = 3;
  // dZoomLevel has no column in WP, and release leaves such a field as it was, so its old value is
  // still there after the call.
  ASSERT_TRUE(ReleaseObj(w, L, false));
  EXPECT_EQ(w->dZoomLevel, 3) << "the zoom level is not a stored field";
  ASSERT_TRUE(ReleaseObj(group, L, false));
  EXPECT_EQ(kdzLib_C::FirstObj(L, OBJ_LINE), nullptr) << "only deleted tracks";
  // Without the flush the changes would still sit in the open transaction, and the query on the
  // file could not see them.
  ASSERT_TRUE(L->GetDB()->Flush());
  // The fifth value, fIsGroup, is still 1: release does not clear it, unlike the name and the
  // references. NewLine therefore has to reset it, or the track made from this record below would
  // come up as a group.
  EXPECT_EQ(SqlOne(lib.path, "SELECT * FROM Line"), "1|1|NULL|0|1|0|0|0|0|0|0|0");
  EXPECT_EQ(SqlOne(lib.path, "SELECT * FROM WP"), "1|1|0|0|0|0|0|0|0.0|0.0|0.0|0");

  kdzWayPoint_S* w2 = NewWP(5, 6, L, nullptr, GeoPt_S(9, 47, 6), nullptr, nullptr);
  EXPECT_EQ(w2, w);
  EXPECT_EQ(w2->fID, 1u);
  kdzLine_S* t = NewLine(u"track", L, nullptr, nullptr);
  EXPECT_EQ(t, group);
  EXPECT_EQ(t->fIsGroup, 0);
  ASSERT_TRUE(lib.Close());
  EXPECT_EQ(SqlRows(lib.path, "SELECT * FROM WP"),
            (std::vector<std::string>{"1|0|0|0|0|0|5|6|9.0|47.0|6.0|0"}));
  EXPECT_EQ(SqlOne(lib.path, "SELECT fZero, fName, fIsGroup FROM Line"), "0|track|0");
}

// Walking and collecting pass over released records, but FindObj by id still returns them. A
// caller of FindObj must check IsDeleted itself.
TEST(KdzLib, LookupsSkipReleasedRecords) {
  Lib lib(NewDbPath("lookup"));
  ASSERT_TRUE(lib.Open());
  kdzLib_C* L = lib.get();
  std::vector<kdzObj_S*> recs;
  for (int i = 0; i < 5; ++i) recs.push_back(NewVStyle(u"s", L, 0));
  ReleaseObj(recs[0], L, false);
  ReleaseObj(recs[2], L, false);
  std::vector<uint32_t> ids;
  for (kdzObj_S* o = kdzLib_C::FirstObj(L, OBJ_VSTYLE); o; o = kdzLib_C::NextObj(o, L))
    ids.push_back(o->fID);
  EXPECT_EQ(ids, (std::vector<uint32_t>{2, 4, 5}));
  EXPECT_EQ(kdzLib_C::FindObj(L, OBJ_VSTYLE, 0), nullptr);
  EXPECT_EQ(kdzLib_C::FindObj(L, OBJ_VSTYLE, 6), nullptr);
  EXPECT_EQ(kdzLib_C::FindObj(L, OBJ_VSTYLE, 1), recs[0]);
  EXPECT_TRUE(recs[0]->IsDeleted());
  EXPECT_EQ(kdzLib_C::FindObj(L, 0, 1), nullptr);
  EXPECT_EQ(kdzLib_C::FindObj(L, 200, 1), nullptr);

  kdzObj_S* a = NewTypeD(u"a", L, nullptr, 9);
  kdzObj_S* b = NewTypeD(u"b", L, nullptr, 9);
  NewLink(a, OBJ_NTAG, L, b);
  kdzLink_S* gone = NewLink(a, OBJ_NTAG, L, a);
  NewLink(b, OBJ_NTAG, L, a);
  NewLink(a, OBJ_NTAG, L, a);
  ReleaseObj(gone, L, false);
  ptrList_T<> l;
  // An end type and id of 0 match any end. Of links 1 to 4, number 2 is released and number 3
  // starts at b, so 1 and 4 remain, in id order with 4 at the tail.
  EXPECT_EQ(kdzLib_C::CollectLinks(l, L, OBJ_NTAG, OBJ_TYPED, a->fID, 0, 0), 2);
  EXPECT_EQ(static_cast<kdzObj_S*>(l.tail->data)->fID, 4u);
  l.RemoveAll();
  EXPECT_EQ(kdzLib_C::CollectLinks(l, L, OBJ_NTAG, OBJ_TYPED, a->fID, OBJ_TYPED, a->fID), 1);
  EXPECT_TRUE(l.RemoveById(4));
  EXPECT_EQ(kdzLib_C::CollectLinks(l, L, OBJ_POI, OBJ_TYPED, a->fID, 0, 0), 0);
}

// A property is found by the type and id of its owner, its name and its value type. Names need not
// be unique for an owner; the live property with the lowest id wins.
TEST(KdzLib, PropertiesByName) {
  Lib lib(NewDbPath("props"));
  ASSERT_TRUE(lib.Open());
  kdzLib_C* L = lib.get();
  kdzObj_S* track = NewLine(u"t", L, nullptr, nullptr);
  kdzObj_S* other = NewLine(u"u", L, nullptr, nullptr);
  EXPECT_EQ(NewPropInt(L, nullptr, u"t1", 1), nullptr);
  EXPECT_EQ(NewPropText(L, nullptr, u"n", u"x"), nullptr);
  EXPECT_EQ(L->GetDB()->GetTypeIndex(OBJ_PROPINT)->highestId, 0u) << "nothing was created";
  NewPropInt(L, other, u"t1", 9);
  kdzPropInt_S* first = NewPropInt(L, track, u"t1", 1);
  NewPropInt(L, track, u"t1", 2);
  // The same name as the integer properties causes no clash, because text properties have a table
  // and ids of their own.
  kdzPropText_S* txt = NewPropText(L, track, u"t1", u"text");
  EXPECT_EQ(FindPropInt(L, track, u"t2"), nullptr);
  EXPECT_EQ(FindPropInt(L, track, u"t1"), first) << "the lower id of two";
  EXPECT_EQ(FindPropText(L, track, u"t1"), txt);
  ReleaseObj(first, L, false);
  EXPECT_EQ(FindPropInt(L, track, u"t1")->fValue, 2);
  EXPECT_EQ(FindPropInt(L, nullptr, u"t1"), nullptr);
  // The freed id is handed out again: its new property comes first in id order.
  EXPECT_EQ(NewPropInt(L, track, u"t1", 3), first);
  EXPECT_EQ(FindPropInt(L, track, u"t1")->fValue, 3);
  // An owner of another type with the same id has properties of its own.
  kdzObj_S* mark = NewPOI(u"p", L, 0, 0, GeoPt_S(), nullptr, nullptr, 0);
  ASSERT_EQ(mark->fID, track->fID);
  EXPECT_EQ(FindPropInt(L, mark, u"t1"), nullptr);
  NewPropInt(L, mark, u"t1", 5);
  EXPECT_EQ(FindPropInt(L, mark, u"t1")->fValue, 5);
  EXPECT_EQ(FindPropInt(L, track, u"t1")->fValue, 3);
  const uint32_t trackId = track->fID, markId = mark->fID;
  ASSERT_TRUE(lib.Reopen());
  kdzObj_S* again = kdzLib_C::FindObj(L, OBJ_LINE, trackId);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(FindPropInt(L, again, u"t1")->fValue, 3) << "as the file holds them";
  EXPECT_EQ(std::u16string(FindPropText(L, again, u"t1")->fValue), u"text");
  EXPECT_EQ(FindPropInt(L, kdzLib_C::FindObj(L, OBJ_POI, markId), u"t1")->fValue, 5);
}

// Setters write through UpdateObjInDB; a record of another library is refused.
TEST(KdzLib, WriteBackGoesToTheRecordsOwnLibrary) {
  // Both place marks get id 1 in their own library. If the library were not compared, a write of
  // pa through b would hit the row of pb, so the last check looks for an unchanged altitude and
  // fZero there.
  Lib a(NewDbPath("a")), b(NewDbPath("b"));
  ASSERT_TRUE(a.Open());
  ASSERT_TRUE(b.Open());
  kdzPOI_S* pa = NewPOI(u"pa", a.get(), 0, 0, GeoPt_S(), nullptr, nullptr, 0);
  NewPOI(u"pb", b.get(), 0, 0, GeoPt_S(), nullptr, nullptr, 0);
  pa->fAltitude = 99;
  EXPECT_TRUE(UpdateObjInDB(pa));
  EXPECT_FALSE(kdzLib_C::UpdateObj(pa, b.get()));
  EXPECT_FALSE(ReleaseObj(pa, b.get(), false));
  EXPECT_FALSE(pa->IsDeleted());
  ASSERT_TRUE(a.Close());
  ASSERT_TRUE(b.Close());
  EXPECT_EQ(SqlOne(a.path, "SELECT fAltitude FROM POI"), "99.0");
  EXPECT_EQ(SqlOne(b.path, "SELECT fAltitude, fZero FROM POI"), "0.0|0");
}

}  // namespace
