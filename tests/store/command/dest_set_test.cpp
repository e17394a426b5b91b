/*
 * Covers the destination set: splitting typed tag text into words, keeping destinations as place
 * marks with attribute values, and copying them in from a preload package. Setup prepares the open
 * project, after which AddDest and the item setters write values that the tests read back through
 * the items and directly by SQL. The set is one shared instance: its tag word ids outlive a
 * project, while items and use counts follow the project that is open. The preload tests export
 * their own package first and then import it into another project.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmd_testprj.h"
#include "common/testenv.h"
#include "store/command/destset.h"
#include "store/model/kdzattr.h"
#include "store/model/kdzmodel.h"
#include "store/project/iconmgr.h"

namespace fs = std::filesystem;

namespace {

using Words = std::vector<std::u16string>;

// ---- tag words -------------------------------------------------------------

struct ParseCase {
  const char* what;
  std::u16string text;
  Words words;
};

struct ParseTagWordTest : ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTagWordTest, SplitsLikeTheUserTyped) {
  const ParseCase& c = GetParam();
  Words got;
  size_t guard = 0;
  // Calls the parser with the position it last returned until the text is used up. The position
  // has to grow on each call, even when a call adds no word, as with trailing blanks; the
  // assertion and the limit of 1000 calls keep a parser that stands still from hanging the test.
  for (size_t pos = 0; pos < c.text.size() && guard++ < 1000;) {
    size_t next = ParseTagWord(c.text, pos, got);
    ASSERT_GT(next, pos);
    pos = next;
  }
  EXPECT_EQ(got, c.words);
}

const std::u16string kLong(5000, u'w');

INSTANTIATE_TEST_SUITE_P(All, ParseTagWordTest,
                         ::testing::Values(ParseCase{"quoted",
                                                     u"lake \"old town\" lake",
                                                     {u"lake", u"old town", u"lake"}},
                                           ParseCase{"unterminated", u"a \"b c", {u"a", u"b c"}},
                                           ParseCase{"blanks", u"  \t x\ty  ", {u"x", u"y"}},
                                           ParseCase{"empty quotes", u"\"\" z", {u"z"}},
                                           ParseCase{"quote inside", u"ab\"c d", {u"ab\"c", u"d"}},
                                           ParseCase{"long word", kLong + u" x", {kLong, u"x"}},
                                           ParseCase{"only blanks", u"   ", {}}),
                         [](const auto& info) {
                           // Test names may not contain blanks, so "empty quotes" becomes
                           // "empty_quotes".
                           std::string n = info.param.what;
                           for (char& ch : n)
                             if (ch == ' ') ch = '_';
                           return n;
                         });

TEST(DestText, CharBlock) {
  EXPECT_EQ(GetTextCharBlock(u""), 1);
  EXPECT_EQ(GetTextCharBlock(u"caf\u00e9"), 1);
  // The result is the start of the block that holds U+4E2D, not of the one with U+0401. Empty text
  // and accented Latin both give 1.
  EXPECT_EQ(GetTextCharBlock(u"a\u4e2d\u0401"), 0x4e00);
}

// ---- the set on a project --------------------------------------------------

struct DestSetTest : cmdtest::ProjectTest {
  DestSet_C& set = DestSet_C::g_GetDestSet();
  std::vector<std::u16string> cats = {u"Food", u"Sight", u"Hotel"};

  void SetUp() override {
    // The icon file has to be in the program folder before the base fixture sets up the project;
    // the first test expects the icon manager to know it.
    testenv::WriteFile(program / "icon" / "destination.png", "PNG");
    ProjectTest::SetUp();
  }

  // Tells two cases apart: 0 is a known word that no destination uses now, -1 a word without an
  // entry.
  int Uses(const std::u16string& word) {
    int id = set.FindTagWord(word);
    for (const auto& w : set.TagWords())
      if (w.id == id) return w.useCount;
    return -1;
  }
};

TEST_F(DestSetTest, SetupMakesCategoryAttributesTagsAndIconOnce) {
  set.Setup(cats, false);
  // The second call must find what the first one made and add nothing, or the attributes and tags
  // below would appear twice.
  set.Setup(cats, false);
  // The query starts at the first attribute of the type and follows the next ids until 0, counting
  // the steps. It therefore checks the order of the chain as well as its members.
  EXPECT_EQ(Sql("WITH RECURSIVE c(id, n) AS (SELECT fValID, 0 FROM TypeD WHERE fName='Dest' AND "
                "fZero=0 UNION ALL SELECT d.fNextID, c.n+1 FROM c JOIN ValD d ON d.fID=c.id "
                "WHERE d.fNextID<>0) SELECT d.fName, d.fObjType FROM c JOIN ValD d ON "
                "d.fID=c.id ORDER BY c.n;"),
            "brief|12\nDescription|12\nrating|9\ntag|12\ncatid|17\npreload|3\nlocalname|12\n");
  EXPECT_EQ(Sql("SELECT t.fName, p.fValue FROM TagD t JOIN PropText p ON p.fObjID=t.fID "
                "AND p.fName='_CAShowName' WHERE t.fZero=0 ORDER BY t.fID;"),
            "0|Food\n1|Sight\n2|Hotel\n");
  EXPECT_EQ(GetTagCount(), 3);
  EXPECT_EQ(GetTagShowName(1), u"Sight");
  EXPECT_EQ(GetTagShowName(7), u"");
  EXPECT_EQ(FindTagIdByShowName(u"hOTEL"), 2);
  EXPECT_EQ(FindTagIdByShowName(u"Beach"), -1);
  EXPECT_FALSE(ProjectIconMgr::g_GetProjectIconMgr().GetIconPath(u"destination").empty());
  EXPECT_TRUE(set.IsLoaded());
}

TEST_F(DestSetTest, TagWordsAndCounts) {
  set.Setup(cats, false);
  DestItem_S* a = set.AddDest(u"Lakeside", u"Sight", u"lake \"old town\" lake", 3, u"brief a",
                              u"desc a", 8.5, 47.5);
  ASSERT_NE(a, nullptr);
  int lake = set.FindTagWord(u"LAKE");
  int town = set.FindTagWord(u"old town");
  // A word typed twice is listed once among the ids but counts as two uses, and the tag text still
  // comes back with the repetition and the quotes.
  EXPECT_EQ(a->tagIds, (std::vector<int>{lake, town}));
  EXPECT_EQ(Uses(u"lake"), 2);
  EXPECT_EQ(Uses(u"old town"), 1);
  EXPECT_EQ(a->GetTagText(), u"lake \"old town\" lake");
  Words words;
  EXPECT_EQ(a->GetTagWords(words), 2);
  EXPECT_EQ(words, (Words{u"lake", u"old town"}));
  EXPECT_EQ(a->GetCategoryName(), u"Sight");
  EXPECT_EQ(a->GetBrief(), u"brief a");
  EXPECT_EQ(a->GetDescription(), u"desc a");
  EXPECT_EQ(a->GetName(), u"Lakeside");

  DestItem_S* b = set.AddDest(u"Inn", u"Hotel", u"Lake inn", 0, u"", u"", 8.6, 47.6);
  EXPECT_EQ(Uses(u"lake"), 3);
  EXPECT_EQ(set.AddTagWord(u""), -1);
  EXPECT_EQ(set.FindTagWord(u""), -1);
  // Replacing the text gives back every use it took.
  a->SetTagText(u"harbour");
  // Three uses minus the two that the old text of a had taken leaves the one of b, so the count
  // must be given back per occurrence and not per word.
  EXPECT_EQ(Uses(u"lake"), 1);
  EXPECT_EQ(Uses(u"old town"), 0);
  set.RemoveDest(b);
  EXPECT_EQ(Uses(u"lake"), 0);
  EXPECT_EQ(Uses(u"inn"), 0);
  EXPECT_EQ(set.Items().size(), 1u);
  // Removing a destination from the set deletes its place mark from the project too.
  EXPECT_EQ(Sql("SELECT fName FROM POI WHERE fZero=0;"), "Lakeside\n");
  set.RemoveDest(b);  // no longer in the list
  EXPECT_EQ(set.Items().size(), 1u);
  // Words of any length.
  a->SetTagText(kLong + u" short");
  EXPECT_EQ(set.GetTagWordText(set.FindTagWord(kLong)), kLong);
  EXPECT_EQ(a->GetTagText(), kLong + u" short");
}

TEST_F(DestSetTest, RatingsAndCategories) {
  set.Setup(cats, false);
  // An unknown category does not stop the destination from being made; it just gets no category,
  // shown as -1.
  DestItem_S* d = set.AddDest(u"Spot", u"Nowhere", u"", 0, u"", u"", 8.5, 47.5);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->GetRating(), 0);
  EXPECT_EQ(d->GetCatId(), -1);
  EXPECT_EQ(d->GetCategoryName(), u"");
  d->SetCategoryName(u"food");
  EXPECT_EQ(d->GetCatId(), 0);
  d->SetCategoryName(u"Unknown");
  // An unknown name keeps the category set before instead of clearing it.
  EXPECT_EQ(d->GetCatId(), 0);
  d->SetRating(5);
  // One row per attribute shows that the new rating replaced the old value, and that the empty
  // tag, brief and description texts left no rows.
  EXPECT_EQ(Sql("SELECT d.fName, v.fValue FROM Val v JOIN ValD d ON d.fID=v.fEndID "
                "WHERE v.fZero=0 ORDER BY d.fName;"),
            "catid|0\nrating|5\n");
  // An item without a place mark answers with -1 or empty text, and its setters do nothing. Its
  // rating of -1 differs from the 0 of a destination rated 0.
  DestItem_S unset;
  EXPECT_EQ(unset.GetRating(), -1);
  EXPECT_EQ(unset.GetName(), u"");
  unset.SetBrief(u"nothing happens");
}

TEST_F(DestSetTest, LoadFindsTheDestinationsOfTheProject) {
  set.Setup(cats, false);
  set.AddDest(u"One", u"Food", u"x y", 1, u"", u"", 8.5, 47.5);
  kdzPOI_C* plain = static_cast<kdzPOI_C*>(
      NewPOI(u"Plain", Lib(), 0, 0, GeoPt_S(8, 47, 0), GetPlaceMarkRootType(), nullptr, 0));
  // Loads the set again from the project. The plain place mark must be passed over, and the counts
  // must start afresh: x is used once, not twice.
  set.Setup(cats, false);
  ASSERT_EQ(set.Items().size(), 1u);
  DestItem_S* one = const_cast<DestItem_S*>(&set.Items().front());
  // Compares addresses, so the search has to return the element held by the set and not a copy.
  EXPECT_EQ(set.FindByPOI(one->poi), one);
  EXPECT_EQ(set.FindByPOI(plain), nullptr);
  EXPECT_EQ(set.FindByPOI(nullptr), nullptr);
  EXPECT_EQ(Uses(u"x"), 1);
}

TEST_F(DestSetTest, TagIdsOutliveTheProject) {
  set.Setup(cats, false);
  set.AddDest(u"A", u"Food", u"alpha beta", 1, u"", u"", 8.5, 47.5);
  int alpha = set.FindTagWord(u"alpha");
  int beta = set.FindTagWord(u"beta");
  OpenNew(u"Second");
  set.Setup(cats, false);
  EXPECT_TRUE(set.Items().empty());
  EXPECT_EQ(set.FindTagWord(u"alpha"), alpha);
  // The word keeps its id in the second project, but its uses belonged to the first one and start
  // again at 0.
  EXPECT_EQ(Uses(u"alpha"), 0);
  set.AddDest(u"B", u"Food", u"gamma alpha", 1, u"", u"", 8.5, 47.5);
  EXPECT_EQ(set.FindTagWord(u"alpha"), alpha);
  // A new word gets a higher id than the earlier ones, so an id never changes its meaning while
  // the set lives.
  EXPECT_GT(set.FindTagWord(u"gamma"), beta);
}

TEST_F(DestSetTest, WithoutAProjectNothingIsWritten) {
  set.Setup(cats, false);
  // With no project open, loading leaves the set unloaded and adding returns null; the categories
  // of the closed project are gone as well.
  mgr.CloseActivePrj();
  set.Load(false);
  EXPECT_FALSE(set.IsLoaded());
  EXPECT_EQ(set.AddDest(u"X", u"Food", u"t", 1, u"", u"", 1, 1), nullptr);
  EXPECT_EQ(GetTagCount(), 0);
  EXPECT_EQ(FindTagIdByShowName(u"Food"), -1);
}

// The preload file is a project package made here: a project with two
// destinations (one with its pixel cell set) and a plain place mark.
struct DestPreloadTest : DestSetTest {
  void MakePreload() {
    OpenNew(u"Source");
    set.Setup(cats, false);
    DestItem_S* a = set.AddDest(u"Castle", u"Sight", u"old \"city wall\"", 4, u"castle brief",
                                u"castle text", 8.25, 47.25);
    ASSERT_NE(a, nullptr);
    // Gives the source a pixel value that does not fit its longitude of 8.25, so an import that
    // copied it would be noticed.
    a->poi->fLongitude = 33;
    StoreObj(a->poi);
    set.AddDest(u"Diner", u"Food", u"", 2, u"diner brief", u"", 8.5, 47.5);
    NewPOI(u"Plain", Lib(), 0, 0, GeoPt_S(8, 47, 0), GetPlaceMarkRootType(), nullptr, 0);
    ASSERT_EQ(mgr.ExportPrjPackage(u"Source", program / "preload.dst"), PRJ_OK);
    // The source project is removed once it is packed, so the import has nothing but the package
    // to read from.
    ASSERT_EQ(mgr.RemovePrj(u"Source"), PRJ_OK);
  }

  // Folders the preload import unpacks into, under the temporary folder.
  static int PreloadTemps() {
    int n = 0;
    // The temporary folder is shared with other programs and runs, so callers compare the count
    // before and after instead of expecting 0.
    for (auto& e : fs::directory_iterator(fs::temp_directory_path()))
      if (e.path().filename().string().rfind("ombrix-preload-", 0) == 0) ++n;
    return n;
  }

  std::vector<std::string> Workspace() {
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(ws)) out.push_back(e.path().filename().string());
    // Directory entries come in no fixed order, so they are sorted to make two listings
    // comparable.
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(DestPreloadTest, CopiesTheDestinationsAndLeavesTheWorkspaceAlone) {
  MakePreload();
  // A user project of the name the import used to take.
  OpenNew(u"TmpWSForImport");
  set.Setup(cats, false);
  set.AddDest(u"Mine", u"Food", u"", 1, u"", u"", 1, 1);
  ASSERT_EQ(mgr.SaveActivePrj(), PRJ_OK);
  // Keeps the content of the user's place mark file, since an unchanged list of folders would not
  // reveal that a file inside was overwritten.
  std::string mine = testenv::ReadFile(ws / "TmpWSForImport" / "qmuser.poi");

  OpenNew(u"Fresh");
  std::vector<std::string> before = Workspace();
  int temps = PreloadTemps();
  set.Setup(cats, true);
  EXPECT_EQ(Workspace(), before);
  EXPECT_EQ(PreloadTemps(), temps);
  EXPECT_EQ(testenv::ReadFile(ws / "TmpWSForImport" / "qmuser.poi"), mine);
  EXPECT_EQ(mgr.GetActivePrjName(), u"Fresh");

  // The copies come in at the next load.
  EXPECT_FALSE(set.IsLoaded());
  set.Load(false);
  ASSERT_EQ(set.Items().size(), 2u);
  // Joins each place mark to its style to show that the icon came along. The longitude is copied
  // but the pixel cell is 0.0, not the 33 of the source.
  EXPECT_EQ(Sql("SELECT p.fName, p.fRealLong, p.fLongitude, s.fVSIconName FROM POI p "
                "JOIN VSTag t ON t.fStartType=9 AND t.fStartID=p.fID AND t.fZero=0 "
                "JOIN VStyle s ON s.fID=t.fEndID WHERE p.fZero=0 ORDER BY 1;"),
            "Castle|8.25|0.0|destination.png\nDiner|8.5|0.0|destination.png\n");
  // The order of the loaded items is left open, so the castle is picked by name.
  const DestItem_S& castle =
      set.Items().front().GetName() == u"Castle" ? set.Items().front() : set.Items().back();
  EXPECT_EQ(castle.GetBrief(), u"castle brief");
  EXPECT_EQ(castle.GetDescription(), u"castle text");
  EXPECT_EQ(castle.GetRating(), 4);
  EXPECT_EQ(castle.GetCategoryName(), u"Sight");
  EXPECT_EQ(castle.GetTagText(), u"old \"city wall\"");
  EXPECT_EQ(Uses(u"city wall"), 1);
  // Nothing of the package's own temporary copy is left anywhere.
  EXPECT_EQ(Sql("SELECT count(*) FROM POI WHERE fZero=0 AND fName='Plain';"), "0\n");
}

TEST_F(DestPreloadTest, ABrokenPreloadFileIsIgnored) {
  testenv::WriteFile(program / "preload.dst", "not a package");
  std::vector<std::string> before = Workspace();
  int temps = PreloadTemps();
  set.Setup(cats, true);
  // Nothing was copied, so the set is loaded at once, unlike after a successful import, where it
  // waits for the next load.
  EXPECT_TRUE(set.IsLoaded());
  EXPECT_TRUE(set.Items().empty());
  EXPECT_EQ(Workspace(), before);
  EXPECT_EQ(PreloadTemps(), temps);
  EXPECT_FALSE(set.ImportPreload(program / "missing.dst"));
}

}  // namespace
