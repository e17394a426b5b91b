// The main frame's page slots, command rules and the shell services it
// offers the store, map and photo code.
#include <gtest/gtest.h>

#include <QtCore/QPointer>
#include <QtGui/QAction>
#include <QtWidgets/QDockWidget>
#include <QtWidgets/QLabel>
#include <memory>

#include "app/prod/app.h"
#include "app/prod/cmdshell.h"
#include "app/prod/mainframe.h"
#include "app/prod/qtapp.h"
#include "app/prod/shelltest.h"
#include "settings/langstring.h"
#include "settings/notify.h"
#include "store/command/cmdsvc.h"
#include "store/project/prjmgr.h"

namespace {

QString Lang(uint32_t id) {
  QString s;
  LoadLangString(id, s);
  return s;
}

// A page as a later window is: it counts how often it was asked for its
// texts.
class TextPage : public QLabel, public CLangTextPage_I {
 public:
  explicit TextPage(const QString& text) : QLabel(text) {}
  void UpdateLangTexts() override { ++textUpdates; }
  int textUpdates = 0;
};

class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureQtApp();
    QApplication::setQuitOnLastWindowClosed(false);
  }
  void TearDown() override {
    SetDesiredLanguage(0);
    app.reset();
    prjMgr_C::g_GetPrjMgr().CloseActivePrj();
  }
  void Start() {
    app = std::make_unique<CrevAzudavaApp>();
    ASSERT_TRUE(app->InitInstance({QStringLiteral("ombrix")}));
    QApplication::processEvents();
  }
  void Stop() {
    ASSERT_TRUE(app->MainFrame()->close());
    app->ExitInstance();
    app.reset();
  }
  CMainFrame* Frame() { return app->MainFrame(); }

  shelltest::FreshUser user;
  shelltest::ScriptedUser answers;
  std::unique_ptr<CrevAzudavaApp> app;
};

// What a page's join function does at each start.
TextPage* JoinPhotoListPage(CMainFrame* frame) {
  auto* page = new TextPage(QStringLiteral("photo list"));
  page->setObjectName(QStringLiteral("RealPhotoList"));
  EXPECT_EQ(frame->SetLowerPage(kPagePhotoList, page), nullptr);  // the pending page is gone
  return page;
}

TEST_F(FrameTest, LowerPageTakesItsSlotAndKeepsItAcrossARestart) {
  ASSERT_NO_FATAL_FAILURE(Start());
  CTabPageWnds* tabs = Frame()->m_wndLowerTabs;
  QPointer<QWidget> pending = Frame()->LowerPage(kPagePhotoList);
  Frame()->SelectLowerPage(kPagePhotoList);
  TextPage* page = JoinPhotoListPage(Frame());
  QApplication::processEvents();

  EXPECT_TRUE(pending.isNull());
  EXPECT_EQ(tabs->count(), 5);
  EXPECT_EQ(tabs->indexOf(page), kPagePhotoList);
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

  ASSERT_NO_FATAL_FAILURE(Start());
  page = JoinPhotoListPage(Frame());
  Frame()->SelectLowerPage(kPagePhotoList);
  QApplication::processEvents();
  EXPECT_EQ(Frame()->m_wndLowerTabs->indexOf(page), kPagePhotoList);
  EXPECT_EQ(Frame()->m_wndLowerTabs->tabText(kPagePhotoList), Lang(99));
  EXPECT_TRUE(page->isVisible());
  // The saved bar layout still applies with the real page in the bar.
  EXPECT_EQ(Frame()->TabBar()->width(), width);
}

TEST_F(FrameTest, UpperPagesReplaceTheWebMapAndTheMapView) {
  ASSERT_NO_FATAL_FAILURE(Start());
  CTabPageWnds* tabs = Frame()->m_wndUpperTabs;
  auto* web = new TextPage(QStringLiteral("web"));
  auto* map = new TextPage(QStringLiteral("map"));
  EXPECT_EQ(Frame()->SetUpperPage(kUpperWebMap, web), nullptr);
  EXPECT_EQ(Frame()->SetUpperPage(kUpperMapView, map), nullptr);
  EXPECT_EQ(tabs->count(), 2);
  EXPECT_EQ(tabs->indexOf(web), 0);
  EXPECT_EQ(tabs->indexOf(map), 1);
  EXPECT_EQ(tabs->tabText(0), Lang(133));
  EXPECT_EQ(tabs->tabText(1), Lang(114));
  EXPECT_EQ(Frame()->MapView(), map);
  EXPECT_EQ(map->objectName(), "MainAreaMapWnd");  // a nameless page takes its slot's

  // A real page taken out goes back to the caller, hidden.
  auto* next = new TextPage(QStringLiteral("map 2"));
  EXPECT_EQ(Frame()->SetUpperPage(kUpperMapView, next), map);
  EXPECT_EQ(tabs->indexOf(next), 1);
  EXPECT_FALSE(map->isVisible());
  delete map;

  // Nothing for a null page or an unknown slot.
  EXPECT_EQ(Frame()->SetUpperPage(kUpperWebMap, nullptr), nullptr);
  auto* stray = new QLabel;
  EXPECT_EQ(Frame()->SetUpperPage(7, stray), nullptr);
  EXPECT_EQ(Frame()->SetLowerPage(5, stray), nullptr);
  EXPECT_EQ(Frame()->SetLowerPage(-1, stray), nullptr);
  EXPECT_EQ(tabs->indexOf(web), 0);
  delete stray;
}

TEST_F(FrameTest, ALanguageChangeAsksEveryPageForItsTexts) {
  ASSERT_NO_FATAL_FAILURE(Start());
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

TEST_F(FrameTest, ShellServicesReachTheFrameAndTheUser) {
  ASSERT_NO_FATAL_FAILURE(Start());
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

TEST_F(FrameTest, PropertiesDialogsSaySoUntilTheyAreRegistered) {
  ASSERT_NO_FATAL_FAILURE(Start());
  cmdShell_I* shell = GetCmdServices().shell;
  auto* poi = reinterpret_cast<kdzPOI_C*>(0x10);  // handed on, never read here

  EXPECT_FALSE(shell->EditPlaceMark(poi));
  EXPECT_EQ(answers.LastMessage(), Lang(40100));
  EXPECT_FALSE(shell->EditDestination(poi, true));
  EXPECT_EQ(answers.LastMessage(), Lang(40101));
  EXPECT_FALSE(Lang(40100).isEmpty());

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

}  // namespace
