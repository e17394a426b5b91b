// The frame's commands pressed from the keyboard, with no menu ever opened:
// each shortcut finds its command enabled or not by the command's rule at
// the moment of the press.
#include <gtest/gtest.h>

#include <QtGui/QAction>
#include <QtTest/QTest>
#include <optional>
#include <set>
#include <vector>

#include "app/prod/app.h"
#include "app/prod/appfixture.h"
#include "app/prod/frame/framecmds.h"
#include "app/prod/frame/mainframe.h"
#include "app/prod/qtapp.h"
#include "map/mainmapview.h"
#include "store/project/prjmgr.h"

namespace {

using apptest::Mgr;

class CmdKeysAppTest : public apptest::RunningAppTest {
 protected:
  void SetUp() override {
    RunningAppTest::SetUp();
    if (HasFatalFailure()) return;
    // Shortcuts reach the active window only.
    Frame()->show();
    Frame()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Frame()));
  }
  void TearDown() override {
    SetFrameCmdTargets(nullptr);
    RunningAppTest::TearDown();
  }
  // Keys pressed one after the other, before any deferred update of the
  // commands has run.
  void Press(const QKeySequence& key) {
    const QKeyCombination k = key[0];
    QTest::keyClick(Frame(), k.key(), k.keyboardModifiers());
  }
  static int Tracks() {
    ptrList_T<kdzLine_C> lines;
    return Mgr().GetPrjObjLib()->GetLines(lines);
  }
};

TEST_F(CmdKeysAppTest, EveryShortcutFollowsItsRuleAtThePress) {
  // The commands of the window that carry a key; a key that belongs to a
  // view of its own (Del of the map view) is that view's.
  std::vector<QAction*> keyed;
  for (QAction* a : Frame()->findChildren<QAction*>())
    if (!a->shortcuts().isEmpty() && a->shortcutContext() != Qt::WidgetShortcut &&
        Frame()->Command(a->data().toInt()) == a)
      keyed.push_back(a);
  std::set<int> ids;
  for (QAction* a : keyed) ids.insert(a->data().toInt());
  for (int id : {ID_FILE_NEW, ID_FILE_OPEN, ID_FILE_SAVE, ID_EDIT_UNDO, ID_EDIT_REDO, ID_TEST_MENU})
    EXPECT_TRUE(ids.count(id)) << id;

  for (QAction* a : keyed) {
    const int id = a->data().toInt();
    // Only the press is counted here; what each command does has its own
    // tests.
    QObject::disconnect(a, &QAction::triggered, nullptr, nullptr);
    int fired = 0;
    QObject::connect(a, &QAction::triggered, Frame(), [&fired] { ++fired; });
    bool allowed = false;
    Frame()->SetCommandRule(id, [&allowed] { return allowed; });
    for (const QKeySequence& key : a->shortcuts()) {
      SCOPED_TRACE(id);
      SCOPED_TRACE(key.toString().toStdString());
      const struct {
        const char* what;
        bool allowedNow;
        int firedAfter;
      } steps[] = {
          {"off when last shown, on now", true, 1},
          {"on when last shown, off now", false, 1},
      };
      fired = 0;
      ASSERT_FALSE(a->isEnabled());
      for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        allowed = s.allowedNow;
        Press(key);
        EXPECT_EQ(fired, s.firedAfter);
      }
      // Disabled again for the next key, without a menu.
      Frame()->UpdateCommands();
    }
    Frame()->SetCommandRule(id, CMainFrame::kNotYet);
  }
}

TEST_F(CmdKeysAppTest, UndoAndRedoKeysAfterAMergeWithoutOpeningTheEditMenu) {
  apptest::AddLoggedTrack(u"Morning", 8.0, 0);
  apptest::AddLoggedTrack(u"Evening", 8.2, 3);
  FrameCmdTargets_S t;
  t.selectTracks = [](uint32_t, ptrList_T<kdzLine_C>& tracks) {
    std::vector<kdzLine_C*> all;
    for (auto* n = tracks.head; n; n = n->next) all.push_back(n->data);
    return std::optional<std::vector<kdzLine_C*>>(all);
  };
  SetFrameCmdTargets(&t);
  Frame()->UpdateCommands();
  Frame()->Command(ID_MERGE_TRACKS)->trigger();
  QApplication::processEvents();
  ASSERT_EQ(Tracks(), 1);

  const struct {
    const char* key;
    int tracksAfter;
  } presses[] = {
      {"Ctrl+Z", 2},       {"Ctrl+Y", 1}, {"Ctrl+Z", 2},
      {"Ctrl+Shift+Z", 1}, {"Ctrl+Y", 1},  // nothing left to redo
      {"Ctrl+Z", 2},       {"Ctrl+Z", 2},  // nothing left to undo
  };
  for (const auto& p : presses) {
    SCOPED_TRACE(p.key);
    Press(QKeySequence(QString::fromLatin1(p.key)));
    EXPECT_EQ(Tracks(), p.tracksAfter);
  }
}

}  // namespace
