// The main frame's page slots, command rules and the shell services it
// offers the store, map and photo code.
#include <gtest/gtest.h>

#include <QtCore/QPointer>
#include <QtGui/QAction>
#include <QtWidgets/QDockWidget>
#include <QtWidgets/QLabel>
#include <algorithm>
#include <memory>
#include <vector>

#include "app/prod/app.h"
#include "app/prod/appfixture.h"
#include "app/prod/frame/cmdrules.h"
#include "app/prod/frame/cmdshell.h"
#include "app/prod/frame/mainframe.h"
#include "app/prod/langswitch.h"
#include "app/prod/qtapp.h"
#include "app/prod/rulephotos.h"
#include "app/prod/shelltest.h"
#include "map/googlemapview.h"
#include "settings/langstring.h"
#include "settings/notify.h"
#include "settings/options.h"
#include "settings/registry.h"
#include "store/command/cmdsvc.h"
#include "store/command/destset.h"
#include "store/command/prjcmdobj.h"
#include "store/model/kdzmodel.h"
#include "store/project/prjmgr.h"
#include "widgets/thinframe.h"

namespace {

// A page as a later window is: it counts how often it was asked for its
// texts.
class TextPage : public QLabel, public CLangTextPage_I {
 public:
  explicit TextPage(const QString& text) : QLabel(text) {}
  void UpdateLangTexts() override { ++textUpdates; }
  int textUpdates = 0;
};

class FrameTest : public apptest::AppTest {
 protected:
  void TearDown() override {
    SetDesiredLanguage(0);
    AppTest::TearDown();
  }

  shelltest::FreshUser user;
  shelltest::ScriptedUser answers;
};

// What a page's join function does at each start.
TextPage* JoinPhotoListPage(CMainFrame* frame) {
  auto* page = new TextPage(QStringLiteral("photo list"));
  page->setObjectName(QStringLiteral("RealPhotoList"));
  // A pending page is gone (null); a page joined at start comes back.
  delete frame->SetLowerPage(kPagePhotoList, page);
  return page;
}

TEST_F(FrameTest, LowerPageTakesItsSlotAndKeepsItAcrossARestart) {
  ASSERT_TRUE(Start());
  CTabPageWnds* tabs = Frame()->m_wndLowerTabs;
  QPointer<QWidget> pending = Frame()->LowerPage(kPagePhotoList);
  Frame()->SelectLowerPage(kPagePhotoList);
  TextPage* page = JoinPhotoListPage(Frame());
  QApplication::processEvents();

  EXPECT_TRUE(pending.isNull());
  EXPECT_EQ(tabs->count(), 5);
  EXPECT_EQ(tabs->FindPage(page), kPagePhotoList);
  EXPECT_EQ(Frame()->LowerPage(kPagePhotoList), page);
  EXPECT_EQ(tabs->tabText(kPagePhotoList), Lang(99));
  EXPECT_EQ(tabs->currentIndex(), kPagePhotoList);  // the selection stays
  EXPECT_TRUE(page->isVisible());
  // The other pages are where they were.
  EXPECT_EQ(tabs->tabText(kPagePhotoView), Lang(97));
  EXPECT_EQ(tabs->tabText(kPageMediaList), Lang(271));

  Frame()->resizeDocks({Frame()->TabBar()}, {480}, Qt::Horizontal);
  QApplication::processEvents();
  const int width = Frame()->TabBar()->width();
  Stop();

  ASSERT_TRUE(Start());
  page = JoinPhotoListPage(Frame());
  Frame()->SelectLowerPage(kPagePhotoList);
  QApplication::processEvents();
  EXPECT_EQ(Frame()->m_wndLowerTabs->FindPage(page), kPagePhotoList);
  EXPECT_EQ(Frame()->m_wndLowerTabs->tabText(kPagePhotoList), Lang(99));
  EXPECT_TRUE(page->isVisible());
  // The saved bar layout still applies with the real page in the bar.
  EXPECT_EQ(Frame()->TabBar()->width(), width);
}

TEST_F(FrameTest, UpperPagesReplaceTheWebMapAndTheMapView) {
  ASSERT_TRUE(Start());
  CTabPageWnds* tabs = Frame()->m_wndUpperTabs;
  auto* web = new TextPage(QStringLiteral("web"));
  auto* map = new TextPage(QStringLiteral("map"));
  // The web map slot holds the web map view, which goes back to the caller.
  QWidget* webView = Frame()->SetUpperPage(kUpperWebMap, web);
  ASSERT_NE(dynamic_cast<CGoogleMapView*>(webView), nullptr);
  EXPECT_FALSE(webView->isVisible());
  delete webView;
  // The map slot holds the map editor's view, which goes back to the caller.
  QWidget* editor = Frame()->SetUpperPage(kUpperMapView, map);
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->objectName(), "MainAreaMapWnd");
  EXPECT_FALSE(editor->isVisible());
  delete editor;
  EXPECT_EQ(tabs->count(), 2);
  EXPECT_EQ(tabs->FindPage(web), 0);
  EXPECT_EQ(tabs->FindPage(map), 1);
  EXPECT_EQ(tabs->tabText(0), Lang(133));
  EXPECT_EQ(tabs->tabText(1), Lang(114));
  EXPECT_EQ(Frame()->MapView(), map);
  EXPECT_EQ(map->objectName(), "MainAreaMapWnd");  // a nameless page takes its slot's

  // A real page taken out goes back to the caller, hidden.
  auto* next = new TextPage(QStringLiteral("map 2"));
  EXPECT_EQ(Frame()->SetUpperPage(kUpperMapView, next), map);
  EXPECT_EQ(tabs->FindPage(next), 1);
  EXPECT_FALSE(map->isVisible());
  delete map;

  // Nothing for a null page or an unknown slot.
  EXPECT_EQ(Frame()->SetUpperPage(kUpperWebMap, nullptr), nullptr);
  auto* stray = new QLabel;
  EXPECT_EQ(Frame()->SetUpperPage(7, stray), nullptr);
  EXPECT_EQ(Frame()->SetLowerPage(5, stray), nullptr);
  EXPECT_EQ(Frame()->SetLowerPage(-1, stray), nullptr);
  EXPECT_EQ(tabs->FindPage(web), 0);
  delete stray;
}

TEST_F(FrameTest, EveryPageButTheRasterMapSitsInAThinFrame) {
  ASSERT_TRUE(Start());
  Frame()->resize(1000, 700);
  Frame()->SelectLowerPage(kPageTrackList);
  QApplication::processEvents();
  std::vector<QWidget*> pages = {Frame()->UpperPage(kUpperWebMap)};
  for (int i = 0; i < 5; ++i) pages.push_back(Frame()->LowerPage(i));
  for (QWidget* page : pages) {
    SCOPED_TRACE(page->objectName().toStdString());
    CThinFrame* frame = CThinFrame::FrameOf(page);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->Hosted(), page);
  }
  EXPECT_EQ(CThinFrame::FrameOf(Frame()->MapView()), nullptr);

  // A page put in later gets its own frame; the one it replaces comes back
  // whole, out of its old frame, which goes.
  auto* first = new TextPage(QStringLiteral("first"));
  auto* second = new TextPage(QStringLiteral("second"));
  Frame()->SetLowerPage(kPageTrackList, first);
  QPointer<CThinFrame> firstFrame = CThinFrame::FrameOf(first);
  ASSERT_FALSE(firstFrame.isNull());
  EXPECT_EQ(Frame()->SetLowerPage(kPageTrackList, second), first);
  QApplication::processEvents();
  EXPECT_TRUE(firstFrame.isNull());
  EXPECT_EQ(CThinFrame::FrameOf(first), nullptr);
  EXPECT_FALSE(first->isVisible());
  ASSERT_NE(CThinFrame::FrameOf(second), nullptr);
  delete first;

  // The selected page fills its frame less the edge and takes the focus.
  Frame()->show();
  Frame()->activateWindow();
  Frame()->SelectLowerPage(kPageTrackList);
  QApplication::processEvents();
  CThinFrame* frame = CThinFrame::FrameOf(second);
  EXPECT_EQ(second->geometry(), frame->rect().adjusted(2, 2, -2, -2));
  frame->setFocus();
  QApplication::processEvents();
  EXPECT_EQ(Frame()->focusWidget(), second);
}

TEST_F(FrameTest, ALanguageChangeAsksEveryPageForItsTexts) {
  ASSERT_TRUE(Start());
  auto* page = new TextPage(QStringLiteral("tracks"));
  Frame()->SetLowerPage(kPageTrackList, page);
  auto* plain = new QLabel(QStringLiteral("plain"));  // a page that keeps no texts
  Frame()->SetLowerPage(kPageMediaList, plain);
  const int before = page->textUpdates;

  SetDesiredLanguage(GetInterfaceLanguages()[1].id);
  Frame()->ReloadLanguage();
  EXPECT_EQ(page->textUpdates, before + 1);
  EXPECT_EQ(Frame()->m_wndLowerTabs->tabText(kPageTrackList), Lang(245));
  EXPECT_EQ(Frame()->m_wndLowerTabs->tabText(kPageMediaList), Lang(271));
  EXPECT_EQ(plain->text(), "plain");
}

// The lower tabs' dock after a switch of the language in Options: as wide
// as the new page titles need, as a start in the language lays it out, so a
// switch from Russian back to English gives the maps their room again. A
// width the user set stays, widened only while the titles need more.
TEST_F(FrameTest, TheDockTakesTheWidthOfTheNewTitlesAndKeepsTheUsersOwn) {
  ASSERT_TRUE(SetDisplayLanguage(0x419));
  ASSERT_TRUE(Start());
  QDockWidget* dock = Frame()->TabBar();
  const int russian = dock->width();
  auto width = [&] {
    QApplication::processEvents();
    return dock->width();
  };
  ASSERT_NO_FATAL_FAILURE(apptest::SwitchLanguage(Frame(), kLangEnglish));
  const int english = width();
  EXPECT_LT(english, russian);
  EXPECT_NEAR(english, Frame()->LowerTabsWidth(), 12);

  const struct {
    const char* what;
    int set;
  } cases[] = {{"between the two", (english + russian) / 2}, {"wider than both", russian + 60}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Frame()->resizeDocks({dock}, {c.set}, Qt::Horizontal);
    const int users = width();
    ASSERT_NO_FATAL_FAILURE(apptest::SwitchLanguage(Frame(), 0x419));
    EXPECT_NEAR(width(), std::max(users, russian), 12);
    ASSERT_NO_FATAL_FAILURE(apptest::SwitchLanguage(Frame(), kLangEnglish));
    EXPECT_EQ(width(), users);
  }
}

// The same at the next start, whose layout comes from the last: a width the
// program gave for the titles of the language then is laid out for the
// titles of the language now, after a switch in Options or at the start
// itself (the language chosen or the desktop's changed meanwhile); a width
// the user set stays, widened only while the titles need more.
TEST_F(FrameTest, AfterARestartTheDockIsLaidOutForTheTitlesOfTheLanguage) {
  struct Widths {
    int dock, editor;
  };
  const auto measure = [&] {
    CTabPageWnds* upper = Frame()->m_wndUpperTabs;
    upper->setCurrentIndex(upper->FindPage(Frame()->MapView()));
    QApplication::processEvents();
    return Widths{Frame()->TabBar()->width(), Frame()->MapView()->width()};
  };
  ASSERT_NO_FATAL_FAILURE(Start());
  const Widths english = measure();
  ASSERT_NO_FATAL_FAILURE(apptest::SwitchLanguage(Frame(), 0x419));
  const Widths russian = measure();
  ASSERT_GT(russian.dock, english.dock);
  ASSERT_LT(russian.editor, english.editor);
  ASSERT_NO_FATAL_FAILURE(Stop());

  const struct {
    const char* what;
    LangId atStart, switchTo;
    const Widths& expected;
  } restarts[] = {
      {"Russian again, then English in Options", 0, kLangEnglish, english},
      {"English in Options, then Russian again", 0, 0x419, russian},
      {"a start in English after Russian", kLangEnglish, 0, english},
      {"a start in Russian after English", 0x419, 0, russian},
  };
  for (const auto& r : restarts) {
    SCOPED_TRACE(r.what);
    if (r.atStart) {
      ASSERT_TRUE(SetDisplayLanguage(r.atStart));
    }
    ASSERT_NO_FATAL_FAILURE(Start());
    if (r.switchTo) {
      ASSERT_NO_FATAL_FAILURE(apptest::SwitchLanguage(Frame(), r.switchTo));
    }
    const Widths now = measure();
    EXPECT_EQ(now.dock, r.expected.dock);
    EXPECT_EQ(now.editor, r.expected.editor);
    ASSERT_NO_FATAL_FAILURE(Stop());
  }

  // The user's own width, set in Russian, outlives restarts and switches.
  ASSERT_NO_FATAL_FAILURE(Start());
  Frame()->resizeDocks({Frame()->TabBar()}, {russian.dock + 60}, Qt::Horizontal);
  const int users = measure().dock;
  ASSERT_NO_FATAL_FAILURE(Stop());
  ASSERT_NO_FATAL_FAILURE(Start());
  EXPECT_EQ(measure().dock, users);
  ASSERT_NO_FATAL_FAILURE(apptest::SwitchLanguage(Frame(), kLangEnglish));
  EXPECT_EQ(measure().dock, users);
  ASSERT_NO_FATAL_FAILURE(Stop());
}

TEST_F(FrameTest, ShellServicesReachTheFrameAndTheUser) {
  ASSERT_TRUE(Start());
  cmdShell_I* shell = GetCmdServices().shell;
  ASSERT_NE(shell, nullptr);

  shell->SetStatusText(kPaneLocation, QStringLiteral("N 48.1 E 11.5"));
  shell->SetStatusText(kPaneMessage, QStringLiteral("Ready to go"));
  shell->SetStatusText(3, QStringLiteral("no such pane"));
  EXPECT_EQ(Frame()->LocationPane()->text(), "N 48.1 E 11.5");
  EXPECT_EQ(Frame()->findChild<QLabel*>(QStringLiteral("pane0"))->text(), "Ready to go");

  shell->SelectLowerTab(kPageMediaList);
  EXPECT_EQ(Frame()->m_wndLowerTabs->currentIndex(), kPageMediaList);

  EXPECT_TRUE(shell->OpenUrl(QUrl(QStringLiteral("https://example.org/map"))));
  ASSERT_EQ(answers.opened.size(), 1u);
  EXPECT_EQ(answers.opened[0], QUrl(QStringLiteral("https://example.org/map")));

  answers.Answer(kIdYes);
  EXPECT_TRUE(cmdAskYesNo(QStringLiteral("Delete it?")));
  EXPECT_EQ(answers.LastMessage(), "Delete it?");
  EXPECT_EQ(answers.types.back(), kMbYesNo | kMbIconQuestion);
}

TEST_F(FrameTest, PropertiesDialogsAreReachedThroughTheirEditors) {
  ASSERT_TRUE(Start());
  cmdShell_I* shell = GetCmdServices().shell;
  auto* poi = reinterpret_cast<kdzPOI_C*>(0x10);  // handed on, never read here

  // Both dialogs register themselves at start; before that (or after they
  // left) the answer is no, and no message names a dialog "not available".
  SetPlaceMarkEditor({});
  EXPECT_FALSE(shell->EditPlaceMark(poi));
  SetDestinationEditor({});
  EXPECT_FALSE(shell->EditDestination(poi, true));
  EXPECT_TRUE(answers.messages.empty());

  std::vector<QString> descriptions;
  std::vector<bool> news;
  SetPlaceMarkEditor([&](kdzPOI_C* p, const QString& d) {
    EXPECT_EQ(p, poi);
    descriptions.push_back(d);
    return true;
  });
  SetDestinationEditor([&](kdzPOI_C*, bool isNew) {
    news.push_back(isNew);
    return false;
  });
  const size_t shown = answers.messages.size();
  EXPECT_TRUE(shell->EditPlaceMark(poi, QStringLiteral("photo 3")));
  EXPECT_FALSE(shell->EditDestination(poi, false));
  SetPlaceMarkEditor({});
  SetDestinationEditor({});
  EXPECT_EQ(descriptions, std::vector<QString>{"photo 3"});
  EXPECT_EQ(news, std::vector<bool>{false});
  EXPECT_EQ(answers.messages.size(), shown);
}

class RuleTest : public FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    ASSERT_TRUE(Start());
    // Some rows of the main frame commands' enabling table, as their join
    // functions will state them.
    CMainFrame* f = Frame();
    f->SetCommandRule(ID_EXPORT_TRACKS, RuleTracksAtLeast(1));
    f->SetCommandRule(ID_MERGE_TRACKS, RuleTracksAtLeast(2));
    f->SetCommandRule(ID_WRITE_GPS_INFO, RulePhotos());
    f->SetCommandRule(ID_REMOVE_PHOTO, RuleCurrentPhoto());
    f->SetCommandRule(ID_FILE_PRINT, RuleProjectOpenAnd([this] { return mapPicture; }));
    f->SetCommandRule(ID_AREA_ZOOM, [this] { return mapPicture; });
    f->SetCommandChecked(ID_AREA_ZOOM, [this] { return areaZoom; });
  }
  void TearDown() override {
    GetCmdServices().photos = nullptr;
    FrameTest::TearDown();
  }
  bool Enabled(int id) { return Frame()->Command(id)->isEnabled(); }
  void AddTrack(const char16_t* name) {
    prjObjLib_S* prj = prjMgr_C::g_GetPrjMgr().GetPrjObjLib();
    ASSERT_NE(prj->NewLine(nullptr, GetRouteRootType(), name), nullptr);
  }

  apptest::RulePhotos_S photos;
  bool mapPicture = false;
  bool areaZoom = false;
};

TEST_F(RuleTest, TableRowsFollowTracksPhotosAndTheMapPicture) {
  struct Case {
    const char* what;
    int tracks;  // tracks added before the row is read
    int photos;
    bool current;
    bool picture;
    bool zoomOn;
    bool registered;  // the photo manager is there
    bool exportTracks, merge, writeGps, removePhoto, print, areaZoomOn, areaZoomChecked;
  };
  const Case cases[] = {
      {"empty project", 0, 0, false, false, false, true, false, false, false, false, false, false,
       false},
      {"one track", 1, 0, false, false, false, true, true, false, false, false, false, false,
       false},
      {"two tracks", 1, 0, false, false, false, true, true, true, false, false, false, false,
       false},
      {"photos, none current", 0, 3, false, false, false, true, true, true, true, false, false,
       false, false},
      {"a current photo", 0, 3, true, false, false, true, true, true, true, true, false, false,
       false},
      {"no photo manager", 0, 3, true, false, false, false, true, true, false, false, false, false,
       false},
      {"a map picture", 0, 0, false, true, false, true, true, true, false, false, true, true,
       false},
      {"area zoom on", 0, 0, false, true, true, true, true, true, false, false, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int i = 0; i < c.tracks; ++i) AddTrack(u"Track");
    photos.photos = c.photos;
    photos.current = c.current ? reinterpret_cast<CPhoto*>(&photos) : nullptr;
    GetCmdServices().photos = c.registered ? &photos : nullptr;
    mapPicture = c.picture;
    areaZoom = c.zoomOn;
    Frame()->UpdateCommands();
    EXPECT_EQ(Enabled(ID_EXPORT_TRACKS), c.exportTracks);
    EXPECT_EQ(Enabled(ID_MERGE_TRACKS), c.merge);
    EXPECT_EQ(Enabled(ID_WRITE_GPS_INFO), c.writeGps);
    EXPECT_EQ(Enabled(ID_REMOVE_PHOTO), c.removePhoto);
    EXPECT_EQ(Enabled(ID_FILE_PRINT), c.print);
    EXPECT_EQ(Enabled(ID_AREA_ZOOM), c.areaZoomOn);
    EXPECT_TRUE(Frame()->Command(ID_AREA_ZOOM)->isCheckable());
    EXPECT_EQ(Frame()->Command(ID_AREA_ZOOM)->isChecked(), c.areaZoomChecked);
  }

  // Without a project every project rule is off.
  prjMgr_C::g_GetPrjMgr().CloseActivePrj();
  GetCmdServices().photos = &photos;
  Frame()->UpdateCommands();
  for (int id :
       {ID_EXPORT_TRACKS, ID_MERGE_TRACKS, ID_WRITE_GPS_INFO, ID_REMOVE_PHOTO, ID_FILE_PRINT})
    EXPECT_FALSE(Enabled(id)) << id;
}

TEST_F(RuleTest, RulesAreAskedAgainAfterAHubEvent) {
  const int sender = NotifySubscribe([](int, int, void*, void*) {}, nullptr);
  EXPECT_FALSE(Enabled(ID_MERGE_TRACKS));
  AddTrack(u"One");
  AddTrack(u"Two");
  EXPECT_FALSE(Enabled(ID_MERGE_TRACKS));  // nothing has said so yet

  NtfObjChange_S change{};
  change.subCode = OBJCHG_TRACK_ADDED;
  NotifyBroadcast(sender, NTF_OBJS_CHANGED, &change);
  QApplication::processEvents();
  EXPECT_TRUE(Enabled(ID_MERGE_TRACKS));
  EXPECT_TRUE(Enabled(ID_EXPORT_TRACKS));

  // A toggle follows its state after the next event too.
  mapPicture = true;
  areaZoom = true;
  NotifyBroadcast(sender, NTF_OPTIONS_CHANGED, nullptr);
  QApplication::processEvents();
  EXPECT_TRUE(Enabled(ID_AREA_ZOOM));
  EXPECT_TRUE(Frame()->Command(ID_AREA_ZOOM)->isChecked());
  NotifyUnsubscribe(sender);
}

TEST_F(RuleTest, FixedRulesAndEmptyFunctions) {
  CMainFrame* f = Frame();
  f->SetCommandRule(ID_MERGE_TRACKS, CMainFrame::RuleFn());
  EXPECT_FALSE(Enabled(ID_MERGE_TRACKS));
  f->SetCommandRule(ID_MERGE_TRACKS, CMainFrame::kAlways);
  EXPECT_TRUE(Enabled(ID_MERGE_TRACKS));
  f->SetCommandChecked(ID_AREA_ZOOM, {});
  EXPECT_FALSE(f->Command(ID_AREA_ZOOM)->isCheckable());
  f->SetCommandRule(123456, [] { return true; });  // no such command
  EXPECT_EQ(f->Command(123456), nullptr);
}

TEST_F(FrameTest, EveryProjectLoadSetsUpTheDestinations) {
  // The user's own default categories, as the Options dialog stores them.
  {
    CRegistry key(kRegCreateKey);
    const std::u16string path = GetOptionsKeyPath().toStdU16String();
    ASSERT_TRUE(key.OpenKey(path.c_str()));
    const char16_t* names[] = {u"Peaks", u"Huts", u"Lakes", u"Passes", u"Other"};
    for (int i = 0; i < 5; ++i)
      key.Entry(u"DefaultCategory" + std::u16string(1, char16_t(u'0' + i))).SetText(names[i]);
  }
  ASSERT_TRUE(Start());  // a new project "Untitled"
  DestSet_C& dests = DestSet_C::g_GetDestSet();
  ASSERT_NE(dests.GetCategory(), nullptr);
  EXPECT_EQ(GetTagCount(), 5);
  EXPECT_EQ(GetTagShowName(0), u"Peaks");
  EXPECT_EQ(GetTagShowName(4), u"Other");

  // An opened project gets them too.
  ASSERT_TRUE(prjCmdObj_C::g_GetPrjCmdObj().NewPrj(QStringLiteral("Alps"), QString()));
  ASSERT_TRUE(prjCmdObj_C::g_GetPrjCmdObj().OpenPrj(QStringLiteral("Untitled")));
  EXPECT_NE(dests.GetCategory(), nullptr);
  EXPECT_EQ(GetTagCount(), 5);
  EXPECT_EQ(GetTagShowName(1), u"Huts");
}

}  // namespace
