// Categories, attribute definitions and values, properties and attached files.
#include "model_fixture.h"

using namespace modeltest;

namespace {

using AttrTest = ModelTest;

// Copies the definitions into a vector in chain order, so that one comparison checks both which
// ones are there and their sequence. Hidden definitions are included.
std::vector<kdzValD_S*> Defs(const kdzTypeD_S* cat) {
  ptrList_T<kdzValD_S> list;
  GetAttrDefs(list, cat);
  std::vector<kdzValD_S*> v;
  for (auto* n = list.head; n; n = n->next) v.push_back(n->data);
  return v;
}

TEST_F(AttrTest, CategoriesCountFromTheTop) {
  kdzTypeD_S* cafe = NewCategory(u"Cafe", lib(), u"cup", 0x01);
  ASSERT_NE(cafe, nullptr);
  EXPECT_EQ(cafe->fOrder, 2) << "after Route";
  // The flag passed in was 0x01; the bit 0x80 is added to it when the category is made.
  EXPECT_EQ(cafe->uUserFlag, 0x81);
  EXPECT_EQ(NewCategory(u"x", lib(), nullptr, 0), nullptr);
  ptrList_T<kdzTypeD_S> top;
  // Still two, so the category refused for its null icon left nothing behind.
  EXPECT_EQ(GetTopCategories(prj, top), 2);
}

TEST_F(AttrTest, DefinitionChainGrowsAndShrinks) {
  kdzTypeD_S* cat = NewCategory(u"Cafe", lib(), u"cup", 0);
  kdzValD_S* a = NewAttrDef(lib(), u"Rating", cat, ATTR_RATING, false);
  kdzValD_S* b = NewAttrDef(lib(), u"Note", cat, ATTR_TEXT, true);
  kdzValD_S* c = NewAttrDef(lib(), u"Open", cat, ATTR_FLAG, false);
  // The category holds the id of the first definition, and the definitions link to each other by
  // id in both directions.
  EXPECT_EQ(cat->fValID, ObjId(a));
  EXPECT_EQ(a->fNextID, ObjId(b));
  EXPECT_EQ(b->fPrevID, ObjId(a));
  EXPECT_EQ(b->uUserFlag, kAttrHidden);
  EXPECT_EQ(Defs(cat), (std::vector<kdzValD_S*>{a, b, c}));
  EXPECT_EQ(GetAttrDefCategory(c), cat);

  kdzPOI_S* poi = NewPOI(u"p", lib(), 0, 0, GeoPt_S(8, 46, 0), cat, nullptr, 0);
  kdzVal_S* held = NewVal(poi, lib(), b, u"kept");
  // A value made without an owning object is the definition's default, so the count below is 1 and
  // leaves out the one the place mark holds.
  kdzVal_S* dflt = NewVal(nullptr, lib(), b, u"default");
  ptrList_T<kdzVal_S> defaults;
  EXPECT_EQ(GetAttrDefDefaults(b, defaults), 1);
  // Takes out the middle of the chain, so a and c have to be joined.
  ASSERT_TRUE(DeleteAttrDef(b));
  EXPECT_EQ(Defs(cat), (std::vector<kdzValD_S*>{a, c}));
  EXPECT_EQ(c->fPrevID, ObjId(a));
  EXPECT_TRUE(IsLiveObj(held)) << "values objects hold stay";
  EXPECT_EQ(std::u16string(held->fValue), u"kept");
  EXPECT_FALSE(IsLiveObj(dflt)) << "defaults go";
  // The next definition gets the released id; the kept value is not its.
  kdzValD_S* reuse = NewAttrDef(lib(), u"Other", cat, ATTR_TEXT, false);
  // Fatal, because the two checks after it mean something only if the id really was given out
  // again.
  ASSERT_EQ(ObjId(reuse), ObjId(b));
  EXPECT_EQ(GetPOIAttrValue(reuse, poi), nullptr);
  EXPECT_EQ(GetValDef(held), nullptr);
  ASSERT_TRUE(DeleteAttrDef(reuse));

  // Now the head goes: the category must point to c, and a previous id of 0 marks the start of the
  // chain.
  ASSERT_TRUE(DeleteAttrDef(a));
  EXPECT_EQ(cat->fValID, ObjId(c));
  EXPECT_EQ(c->fPrevID, 0u);
  // The id is noted before reopening, so that the category can be looked up again in the reopened
  // project.
  uint32_t catId = ObjId(cat);
  Reopen();
  auto* again = static_cast<kdzTypeD_S*>(prj->FindObj(catId, OBJ_TYPED));
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(Defs(again).size(), 1u);
}

TEST_F(AttrTest, ValuesOfPlaceMarksAndTracks) {
  kdzTypeD_S* cat = NewCategory(u"Cafe", lib(), u"cup", 0);
  kdzValD_S* d = NewAttrDef(lib(), u"Rating", cat, ATTR_RATING, false);
  kdzPOI_S* poi = NewPOI(u"p", lib(), 0, 0, GeoPt_S(8, 46, 0), cat, nullptr, 0);
  kdzLine_C* line = MakeTrack(u"T", 2);
  EXPECT_EQ(GetPOIAttrValue(d, poi), nullptr);
  kdzVal_S* pv = NewVal(poi, lib(), d, u"3");
  // One definition serves a place mark and a track, each with its own value.
  kdzVal_S* lv = NewVal(line, lib(), d, u"4");
  EXPECT_EQ(GetPOIAttrValue(d, poi), pv);
  EXPECT_EQ(GetLineAttrValue(d, line), lv);
  EXPECT_EQ(GetValDef(pv), d);
  EXPECT_EQ(GetValStartObj(lv), static_cast<kdzObj_S*>(line));
  int changes = Changes();
  // Setting the text it already has succeeds without being counted as a change.
  EXPECT_TRUE(SetValText(u"3", pv));
  EXPECT_EQ(Changes(), changes);
  EXPECT_TRUE(SetValText(u"5", pv));
  EXPECT_EQ(std::u16string(pv->fValue), u"5");
}

TEST_F(AttrTest, PropertiesAreMadeOnceAndWrittenOnChange) {
  kdzPOI_S* poi = NewPOI(u"p", lib(), 0, 0, GeoPt_S(8, 46, 0), nullptr, nullptr, 0);
  EXPECT_EQ(GetObjAnnotation(poi), nullptr);
  ASSERT_TRUE(SetFlickrInfo(poi, u"123", u"http://x/y.jpg"));
  int changes = Changes();
  ASSERT_TRUE(SetFlickrInfo(poi, u"123", u"http://x/y.jpg"));
  EXPECT_EQ(Changes(), changes);
  ptrList_T<> props;
  // Two properties, one for the id and one for the address; the repeated call added none.
  EXPECT_EQ(kdzLib_C::QueryAll(lib(), OBJ_PROPTEXT, props), 2);
  // The annotation is an ordinary text property under this name, so GetObjAnnotation finds what is
  // set here.
  SetPropText(poi, u"kdzAnnotate", u"a note");
  EXPECT_EQ(std::u16string(GetObjAnnotation(poi)), u"a note");

  kdzTagFile_S* tag = NewTagFileObj(u"17", OBJ_TAGD, lib(), nullptr, 0);
  EXPECT_FALSE(HasCAShowName(tag));
  SetPropText(tag, u"_CAShowName", u"Vegetarian");
  EXPECT_TRUE(HasCAShowName(tag));
  EXPECT_EQ(std::u16string(GetCAShowName(tag)), u"Vegetarian");
}

TEST_F(AttrTest, AFileHasOneOwner) {
  kdzPOI_S* a = NewPOI(u"a", lib(), 0, 0, GeoPt_S(8, 46, 0), nullptr, nullptr, 0);
  kdzPOI_S* b = NewPOI(u"b", lib(), 0, 0, GeoPt_S(8, 46, 0), nullptr, nullptr, 0);
  kdzTagFile_S* photo = NewTagFileObj(u"p.jpg", OBJ_FILED, lib(), u"C:/p.jpg", FILE_PHOTO);
  kdzTagFile_S* song = NewTagFileObj(u"s.mp3", OBJ_FILED, lib(), u"C:/s.mp3", FILE_MEDIA);
  ASSERT_NE(AttachFileToObj(photo, a), nullptr);
  ASSERT_NE(AttachFileToObj(song, a), nullptr);
  ptrList_T<kdzTagFile_S> all, photos;
  // Kind 0 asks for files of any kind.
  EXPECT_EQ(static_cast<kdzPOI_C*>(a)->GetFiles(all, 0), 2);
  EXPECT_EQ(static_cast<kdzPOI_C*>(a)->GetFiles(photos, FILE_PHOTO), 1);

  // Attaching the photo to b takes it away from a, with no detaching in between.
  ASSERT_NE(AttachFileToObj(photo, b), nullptr);
  ptrList_T<kdzPOI_C> owners;
  EXPECT_EQ(GetFileOwners(photo, owners), 1);
  EXPECT_EQ(owners.GetHeadData(), static_cast<kdzPOI_C*>(b));
  ptrList_T<kdzTagFile_S> ofKind;
  EXPECT_EQ(GetFilesOfKind(ofKind, prj, FILE_MEDIA), 1);

  ASSERT_TRUE(DetachFile(photo));
  ptrList_T<kdzPOI_C> none;
  EXPECT_EQ(GetFileOwners(photo, none), 0);
  // Detaching ends the ownership but keeps the file object, which can still be changed.
  EXPECT_TRUE(SetFileUserText(u"at the lake", photo));
  EXPECT_EQ(std::u16string(photo->fUserText), u"at the lake");
}

}  // namespace
