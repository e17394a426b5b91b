// The page's command addresses: which are commands, what each carries out,
// and the free-text commands that must name themselves and a position.
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <fstream>
#include <string>
#include <vector>

#include "common/testenv.h"
#include "map/googlemapview.h"
#include "map/mapfixture.h"
#include "settings/notify.h"
#include "store/command/cmd_shell_double.h"
#include "store/command/cmdsvc.h"
#include "store/command/destset.h"
#include "store/db/kdzlib.h"
#include "store/model/kdzmodel.h"
#include "store/model/linegeom.h"
#include "store/project/prjmgr.h"

namespace fs = std::filesystem;

namespace {

// Hands command addresses to OnPageCommand and checks whether each is accepted, whether its
// navigation is cancelled and what it changes. QuietView records navigations and the names of page
// calls instead of driving a browser, and the recording shell answers the dialogs as each test
// tells it to. Commands that open a dialog or rebuild the page do so only once the event loop
// runs, so those tests check that nothing has happened yet, call Settle and then look at the
// result. Selections are observed by a subscriber on the hub.
class QuietView : public CGoogleMapView {
 public:
  std::vector<std::u16string> navigations, calls;

 protected:
  void Navigate(const std::u16string& a) override { navigations.push_back(a); }
  void CallPage(const std::u16string& f, const std::vector<std::u16string>&) override {
    calls.push_back(f);
  }
};

// An event of -1 means nothing was heard; assigning a fresh Heard resets it between two commands.
struct Heard {
  int event = -1;
  void* object = nullptr;
  int selectOnPage = -1;
};
void Listen(int, int event, void* data, void* user) {
  auto* h = static_cast<Heard*>(user);
  // Other events carry other data or none, so they must be turned away before the casts to
  // NtfSelect_S below.
  if (event != NTF_OBJ_SELECTED && event != NTF_TRACK_SELECTED) return;
  h->event = event;
  h->object = static_cast<NtfSelect_S*>(data)->object;
  h->selectOnPage = static_cast<NtfSelect_S*>(data)->selectOnPage;
}

class PageCommand : public ::testing::Test {
 protected:
  PageCommand() { mapfixture::EnsureGuiApp(); }
  fs::path root = testenv::MakeTempDir("pagecmd");
  prjMgr_C& mgr = prjMgr_C::g_GetPrjMgr();
  cmdtest::RecordingCmdShell shell;

  void SetUp() override {
    mgr.CloseActivePrj();
    mapfixture::WriteWebFiles(root / "program");
    mgr.InitAppFolders(root / "program");
    ASSERT_EQ(mgr.SetWorkspaceRoot(root / "ws"), PRJ_OK);
    std::u16string name = u"Cmd";
    int err = -1;
    ASSERT_NE(mgr.CreatePrj(name, &err), nullptr);
    GetCmdServices().shell = &shell;
  }
  void TearDown() override {
    // All services are reset together. The shell is a member of the fixture and must not stay
    // reachable after it is destroyed.
    GetCmdServices() = cmdServices_S{};
    mgr.CloseActivePrj();
  }
  static void Settle() {
    // Several passes, so that work posted while one pass runs still gets its turn in a later one.
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  }
  int POICount() {
    ptrList_T<kdzPOI_C> list;
    // The tests rely on a default region taking in the marks they add, such as the one at 25.0,
    // 121.5.
    return mgr.GetPrjObjLib()->GetPOIsInRegion(list, GeoRegion_S{});
  }
};

// Splitting comes before decoding, so the %3A in a%3Ab does not separate: the address gives five
// tokens, the last being a:b. Decoded first, it would give six. A %20 gives a token of one space,
// which is kept.
TEST(PageCommandSplit, RunsOfSeparatorsCountAsOneAndTokensAreDecoded) {
  struct Case {
    std::u16string address;
    std::vector<std::u16string> tokens;
  } cases[] = {
      {u"cmd::mapMouseMove:24.5:121.2", {u"cmd", u"mapMouseMove", u"24.5", u"121.2"}},
      {u"cmd", {u"cmd"}},
      {u"", {}},
      {u"cmd:UserAddPOI:1:2:a%3Ab", {u"cmd", u"UserAddPOI", u"1", u"2", u"a:b"}},
      {u"cmd:UserAddPOI:1:2:%20:0", {u"cmd", u"UserAddPOI", u"1", u"2", u" ", u"0"}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitPageCommand(c.address), c.tokens);
}

// Being cancelled and being accepted are separate answers. An address that starts with a
// lower-case cmd is cancelled even when the command is unknown or lacks values, so the browser
// never follows it; CMD and file addresses are left to the browser. RefreshStatus with five values
// is refused, while a later test has it accepted with six.
TEST_F(PageCommand, WhichAddressesAreCancelledAndAccepted) {
  QuietView v;
  struct Case {
    std::u16string address;
    bool cancelled;
    bool accepted;
  } cases[] = {
      {u"cmd:mapMouseMove:24.5:121.2", true, true},
      {u"cmd::mapMouseMove:24.5:121.2", true, true},
      {u"CMD:mapMouseMove:24.5:121.2", false, false},
      {u"cmd", true, false},
      {u"cmd:RefreshStatus:1:2:3:4:5", true, false},
      {u"cmd:POISaveAsTarget:3", true, true},
      {u"cmd:noSuchCommand", true, false},
      {u"file:///tmp/x.htm", false, false},
  };
  for (const Case& c : cases) {
    // Reset for each address, since a true left from the row before would hide that a command
    // failed to set it.
    bool cancel = false;
    EXPECT_EQ(v.OnPageCommand(c.address, cancel), c.accepted)
        << QString::fromStdU16String(c.address).toStdString();
    EXPECT_EQ(cancel, c.cancelled) << QString::fromStdU16String(c.address).toStdString();
  }
  ASSERT_FALSE(shell.status.empty());
  // The status text comes from the accepted mapMouseMove rows; the pane is the first of each
  // recorded pair.
  EXPECT_EQ(shell.status.back().first, kPaneLocation);
  EXPECT_TRUE(shell.status.back().second.startsWith(QStringLiteral("Latitude: ")));
}

TEST_F(PageCommand, SelectOnPagePublishesThePlaceMarkButNotToTheViewItself) {
  QuietView v;
  prjObjLib_S* prj = mgr.GetPrjObjLib();
  auto* poi = static_cast<kdzPOI_C*>(NewPOI(u"Here", prj->lib, 0, 0, GeoPt_S(121, 24, 0),
                                            GetPlaceMarkRootType(), prj->globalMap, 0));
  ASSERT_NE(poi, nullptr);
  Heard heard;
  const int id = NotifySubscribe(&Listen, &heard);
  bool cancel = false;
  const std::u16string poiId = QString::number(poi->fID).toStdU16String();
  // Type 9 stands for a place mark and 11 for a track; the id after it is looked up as a record of
  // that kind.
  EXPECT_TRUE(v.OnPageCommand(u"cmd:onSelectPOI:9:" + poiId, cancel));
  EXPECT_EQ(heard.event, NTF_OBJ_SELECTED);
  EXPECT_EQ(heard.object, poi);
  EXPECT_EQ(heard.selectOnPage, 1);
  // The view's own broadcast is not echoed back to the page.
  EXPECT_TRUE(v.calls.empty());
  // A track with that id does not exist: nothing is published.
  heard = Heard{};
  // The command is still accepted although its id finds no track, so the return value alone does
  // not tell that something was selected.
  EXPECT_TRUE(v.OnPageCommand(u"cmd:onSelectPOI:11:" + poiId, cancel));
  EXPECT_EQ(heard.event, -1);
  // Type 11 names a track: its own event carries it.
  kdzLine_C* line = prj->NewLine(nullptr, GetRouteRootType(), u"T");
  ASSERT_NE(line, nullptr);
  EXPECT_TRUE(v.OnPageCommand(u"cmd:onSelectPOI:11:" + QString::number(line->fID).toStdU16String(),
                              cancel));
  EXPECT_EQ(heard.event, NTF_TRACK_SELECTED);
  EXPECT_EQ(heard.object, line);
  EXPECT_EQ(heard.selectOnPage, 1);
  EXPECT_TRUE(v.calls.empty());
  // The subscriber writes into the local heard, so it has to be removed before the test returns.
  NotifyUnsubscribe(id);
}

TEST_F(PageCommand, UserAddPOIMakesThePlaceMarkOnlyWhenTheDialogIsAccepted) {
  QuietView v;
  const int before = POICount();
  bool cancel = false;
  shell.dialogsAnswerOk = false;
  EXPECT_TRUE(v.OnPageCommand(u"cmd:UserAddPOI:25.0:121.5", cancel));
  EXPECT_TRUE(shell.placeMarkEdits.empty());  // never inside the navigation
  Settle();
  ASSERT_EQ(shell.placeMarkEdits.size(), 1u);
  // The declined dialog leaves no place mark behind, and the page is told nothing.
  EXPECT_EQ(POICount(), before);
  EXPECT_TRUE(v.calls.empty());

  shell.dialogsAnswerOk = true;
  // Extents known before the new place mark must be recomputed after it.
  prjObjLib_S* prj = mgr.GetPrjObjLib();
  ASSERT_NE(prj->root, nullptr);
  prj->CalcBounds();
  // Checked beforehand, because a box that was invalid from the start would let the later check
  // pass without the command having done anything.
  ASSERT_TRUE(prj->root->boxValid);
  // Four tokens follow the position: a space, 0, a and b. Only the last two reach the description,
  // joined as "ab".
  EXPECT_TRUE(v.OnPageCommand(u"cmd:UserAddPOI:25.0:121.5:%20:0:a:b", cancel));
  Settle();
  ASSERT_EQ(shell.placeMarkEdits.size(), 2u);
  kdzPOI_C* poi = shell.placeMarkEdits.back().first;
  EXPECT_EQ(shell.placeMarkEdits.back().second, QStringLiteral("ab"));
  EXPECT_EQ(std::u16string(poi->fName), u"My PlaceMark");
  EXPECT_DOUBLE_EQ(poi->GetPos().y, 25.0);
  EXPECT_DOUBLE_EQ(poi->GetPos().x, 121.5);
  EXPECT_FALSE(prj->root->boxValid);
  EXPECT_EQ(POICount(), before + 1);
  ASSERT_EQ(v.calls.size(), 1u);
  EXPECT_EQ(v.calls[0], u"onAddPOI");
}

// Place marks added on the page share one copy of the pool's icon.
TEST_F(PageCommand, PlaceMarksAddedOnThePageShareOneProjectIcon) {
  mapfixture::Picture(root / "program" / "icon" / "user_create.png", 16, 16, qRgb(200, 0, 0));
  QuietView v;
  shell.dialogsAnswerOk = true;
  for (int i = 0; i < 3; ++i) {
    bool cancel = false;
    EXPECT_TRUE(v.OnPageCommand(u"cmd:UserAddPOI:25.0:121.5", cancel));
    Settle();
  }
  ASSERT_EQ(shell.placeMarkEdits.size(), 3u);
  int copies = 0;
  // Counts every file whose name begins with user_create, so a second copy under a varied name
  // would be found too.
  for (const auto& e : fs::directory_iterator(mgr.GetActivePrjFolder() / "icon"))
    copies += e.path().filename().string().rfind("user_create", 0) == 0;
  EXPECT_EQ(copies, 1);
  for (const auto& [poi, desc] : shell.placeMarkEdits) {
    kdzVStyle_S* style = GetObjStyle(poi);
    ASSERT_NE(style, nullptr);
    ASSERT_NE(style->fVSIconName, nullptr);
    EXPECT_EQ(std::u16string(style->fVSIconName), u"user_create.png");
  }
}

TEST_F(PageCommand, UserAddDestKeepsTheDestinationOnlyWhenTheDialogIsAccepted) {
  QuietView v;
  DestSet_C& set = DestSet_C::g_GetDestSet();
  set.Setup({u"Food", u"Sight"}, false);
  // The destination set is shared by the whole process, so the checks compare with this count
  // instead of assuming an empty set.
  const size_t items = set.Items().size();
  const int before = POICount();
  bool cancel = false;

  shell.dialogsAnswerOk = false;
  EXPECT_TRUE(v.OnPageCommand(u"cmd:UserAddDest:25.0:121.5", cancel));
  EXPECT_TRUE(shell.destinationEdits.empty());  // never inside the navigation
  Settle();
  ASSERT_EQ(shell.destinationEdits.size(), 1u);
  EXPECT_TRUE(shell.destinationEdits[0].second);  // opened as a new destination
  EXPECT_EQ(set.Items().size(), items);
  EXPECT_EQ(POICount(), before);
  EXPECT_TRUE(v.calls.empty());

  // The description's tokens join without ':' and its tags give way to
  // line ends.
  shell.dialogsAnswerOk = true;
  // The last two tokens decode to a<b> and b</b> and join to a<b>b</b>. Each tag then becomes a
  // line end, which gives "a\r\nb\r\n".
  EXPECT_TRUE(v.OnPageCommand(u"cmd:UserAddDest:25.0:121.5:a%3Cb%3E:b%3C%2Fb%3E", cancel));
  Settle();
  ASSERT_EQ(shell.destinationEdits.size(), 2u);
  ASSERT_EQ(set.Items().size(), items + 1);
  const DestItem_S& made = set.Items().back();
  EXPECT_EQ(shell.destinationEdits[1].first, made.poi);
  EXPECT_EQ(made.GetName(), u"My Destination");
  EXPECT_EQ(made.GetDescription(), u"a\r\nb\r\n");
  // The command names no category; the new destination has the first of the two set up above.
  EXPECT_EQ(made.GetCategoryName(), u"Food");
  EXPECT_EQ(made.GetRating(), 0);
  EXPECT_DOUBLE_EQ(made.poi->GetPos().y, 25.0);
  EXPECT_DOUBLE_EQ(made.poi->GetPos().x, 121.5);
  EXPECT_EQ(POICount(), before + 1);
  ASSERT_EQ(v.calls.size(), 1u);
  EXPECT_EQ(v.calls[0], u"onAddDest");
}

TEST_F(PageCommand, HostileUserAddTextsMakeNothing) {
  QuietView v;
  // The dialogs would be accepted, so only the refusal of the commands can keep the project
  // unchanged.
  shell.dialogsAnswerOk = true;
  const int before = POICount();
  for (const char16_t* a : {u"cmd:UserAddPOI", u"cmd:UserAddPOI:25.0", u"cmd:UserAddDest:1"}) {
    bool cancel = false;
    EXPECT_FALSE(v.OnPageCommand(a, cancel));
    EXPECT_TRUE(cancel);
  }
  // A dialog would open only after the navigation, so the checks for none mean something only once
  // the event loop has run.
  Settle();
  EXPECT_TRUE(shell.placeMarkEdits.empty());
  EXPECT_TRUE(shell.destinationEdits.empty());
  EXPECT_EQ(POICount(), before);
}

TEST_F(PageCommand, RefreshStatusRebuildsWithTheStateAfterTheNavigation) {
  QuietView v;
  v.navigations.clear();
  bool cancel = false;
  EXPECT_TRUE(v.OnPageCommand(u"cmd:RefreshStatus:1:24.000000:121.000000:9:0:true", cancel));
  // The page is not rewritten while its own navigation is still being handled; the single new page
  // comes with Settle.
  EXPECT_TRUE(v.navigations.empty());
  Settle();
  ASSERT_EQ(v.navigations.size(), 1u);
  EXPECT_TRUE(v.IsMapPageShown());
}

}  // namespace
