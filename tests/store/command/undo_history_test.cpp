#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "cmd_testprj.h"
#include "settings/notify.h"
#include "store/command/undo.h"
#include "store/db/kdzlib.h"

namespace {

std::vector<std::string> g_log;
int g_alive = 0;

// Logs its steps; counts live records so a destructor that does not run
// through the base shows.
struct LogUndo : UndoObj_V {
  std::string name;
  explicit LogUndo(std::string n) : name(std::move(n)) { ++g_alive; }
  ~LogUndo() override { --g_alive; }
  void Undo() override { g_log.push_back("undo " + name); }
  void Redo() override { g_log.push_back("redo " + name); }
};

// The names on a stack, top first.
std::vector<std::string> Stack(UndoObj_V* top) {
  std::vector<std::string> out;
  for (; top; top = top->pNext) {
    auto* l = dynamic_cast<LogUndo*>(top);
    out.push_back(l ? l->name : "multi");
  }
  return out;
}

struct UndoHistoryTest : cmdtest::ProjectTest {
  void SetUp() override {
    ProjectTest::SetUp();
    g_log.clear();
    g_alive = 0;
  }
  void Rec(const char* n) { RecordUndo(new LogUndo(n)); }
};

using V = std::vector<std::string>;

TEST_F(UndoHistoryTest, UndoThenEditLeavesOnlyTheNewRecord) {
  Rec("a");
  Rec("b");
  UndoStep();
  EXPECT_TRUE(CanRedo());
  Rec("c");
  EXPECT_EQ(Stack(PeekUndo()), V{"c"});
  EXPECT_FALSE(CanRedo());
  // a and b were deleted through the base.
  EXPECT_EQ(g_alive, 1);
}

TEST_F(UndoHistoryTest, UndoRedoThenEditStillDiscardsTheHistory) {
  Rec("a");
  Rec("b");
  UndoStep();
  RedoStep();
  EXPECT_EQ(Stack(PeekUndo()), (V{"b", "a"}));
  Rec("c");
  EXPECT_EQ(Stack(PeekUndo()), V{"c"});
  EXPECT_EQ(GetRedoCount(), 0);
}

TEST_F(UndoHistoryTest, EditWithoutUndoOnlyDropsTheRedoStack) {
  Rec("a");
  Rec("b");
  EXPECT_EQ(Stack(PeekUndo()), (V{"b", "a"}));
  EXPECT_FALSE(CanRedo());
}

TEST_F(UndoHistoryTest, TwoUndosThenTwoRedosKeepTheOrder) {
  Rec("a");
  Rec("b");
  UndoStep();
  UndoStep();
  EXPECT_FALSE(CanUndo());
  EXPECT_EQ(Stack(PeekRedo()), (V{"a", "b"}));
  RedoStep();
  RedoStep();
  EXPECT_EQ(Stack(PeekUndo()), (V{"b", "a"}));
  EXPECT_EQ(g_log, (V{"undo b", "undo a", "redo a", "redo b"}));
  // Empty stacks do nothing.
  RedoStep();
  EXPECT_EQ(g_log.size(), 4u);
}

TEST_F(UndoHistoryTest, MultiRecordIsOneStep) {
  Rec("keep");
  Rec("x");
  Rec("y");
  Rec("z");
  RecordUndo(new MultiUndoObj_C(3));
  UndoStep();
  EXPECT_EQ(g_log, (V{"undo z", "undo y", "undo x"}));
  EXPECT_EQ(Stack(PeekUndo()), V{"keep"});
  EXPECT_EQ(Stack(PeekRedo()), (V{"multi", "x", "y", "z"}));
  g_log.clear();
  RedoStep();
  EXPECT_EQ(g_log, (V{"redo x", "redo y", "redo z"}));
  EXPECT_EQ(Stack(PeekUndo()), (V{"multi", "z", "y", "x", "keep"}));
  EXPECT_FALSE(CanRedo());
}

TEST_F(UndoHistoryTest, StepCount) {
  SetUndoStepCount(0);
  AddUndoStep();
  AddUndoStep();
  EXPECT_EQ(GetUndoStepCount(), 2);
}

TEST_F(UndoHistoryTest, ProjectLoadEmptiesTheHistory) {
  Rec("a");
  UndoStep();
  Rec("b");
  NotifyBroadcast(0, NTF_PRJ_LOADED, nullptr);
  EXPECT_FALSE(CanUndo());
  EXPECT_FALSE(CanRedo());
  EXPECT_EQ(g_alive, 0);
}

// An edit reported by anyone but the history's own steps and the edits it
// covers ends the history: neither an older redo nor an older undo may act
// on objects changed since. News that changes nothing keeps it.
TEST_F(UndoHistoryTest, AnEditTheHistoryDoesNotCoverEndsIt) {
  const int other = NotifySubscribe([](int, int, void*, void*) {}, nullptr);
  struct Case {
    const char* what;
    int event;
    int kind;  // the event's int data, or the sub-code of an object change
    bool ends;
  };
  const Case cases[] = {
      {"objects changed", NTF_OBJS_CHANGED, OBJCHG_REFRESH, true},
      {"a track removed", NTF_OBJS_CHANGED, OBJCHG_TRACK_REMOVED, true},
      {"times shifted", NTF_OBJS_CHANGED, OBJCHG_TIMES_SHIFTED, true},
      {"a log read", NTF_LOG_READ, 0, true},
      {"photos added", NTF_PHOTOS_CHANGED, 0, true},
      {"photos removed", NTF_PHOTOS_CHANGED, 1, true},
      {"media added", NTF_MEDIA_CHANGED, 0, true},
      {"a photo turned", NTF_PHOTOS_CHANGED, 2, false},
      {"positions written into photos", NTF_PHOTOS_CHANGED, 3, false},
      {"a track selected", NTF_TRACK_SELECTED, 0, false},
      {"the options changed", NTF_OPTIONS_CHANGED, 0, false},
  };
  for (const Case& c : cases) {
    for (bool covered : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (covered ? ", covered" : ""));
      ClearUndoHistory();
      Rec("a");
      Rec("b");
      UndoStep();
      NtfObjChange_S change{};
      change.subCode = c.kind;
      NtfSelect_S sel{nullptr, 0};
      int kind = c.kind;
      void* data = c.event == NTF_OBJS_CHANGED     ? static_cast<void*>(&change)
                   : c.event == NTF_TRACK_SELECTED ? static_cast<void*>(&sel)
                                                   : static_cast<void*>(&kind);
      {
        std::optional<UndoCoveredEdit_S> scope;
        if (covered) scope.emplace();
        NotifyBroadcast(other, c.event, data);
      }
      const bool ends = c.ends && !covered;
      EXPECT_EQ(CanUndo(), !ends);
      EXPECT_EQ(CanRedo(), !ends);
    }
  }
  // The steps' own news is covered: a redo that reports its change keeps
  // the history.
  struct Reporting : UndoObj_V {
    void Undo() override { Tell(); }
    void Redo() override { Tell(); }
    static void Tell() {
      NtfObjChange_S change{};
      NotifyBroadcast(0, NTF_OBJS_CHANGED, &change);
    }
  };
  ClearUndoHistory();
  Rec("a");
  RecordUndo(new Reporting);
  UndoStep();
  EXPECT_TRUE(CanUndo());
  EXPECT_TRUE(CanRedo());
  RedoStep();
  EXPECT_EQ(GetUndoCount(), 2);
  NotifyUnsubscribe(other);
}

// The open project changes without a broadcast: another project replaces
// it, or the same one is closed and opened again, when its library may come
// back at the old address with the old index and path, yet the records were
// made on the copy that was closed. Either way the history is emptied.
struct ProjectChange {
  const char* name;
  void (*change)(UndoHistoryTest&);
};

class UndoHistoryChange : public UndoHistoryTest,
                          public testing::WithParamInterface<ProjectChange> {};

TEST_P(UndoHistoryChange, EmptiesTheHistory) {
  Rec("a");
  Rec("b");
  UndoStep();
  GetParam().change(*this);
  UndoStep();
  RedoStep();
  EXPECT_EQ(g_log, V{"undo b"});
  EXPECT_FALSE(CanUndo());
  EXPECT_FALSE(CanRedo());
  EXPECT_EQ(g_alive, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Projects, UndoHistoryChange,
    testing::Values(ProjectChange{"AnotherProject",
                                  [](UndoHistoryTest& t) { t.OpenNew(u"Other"); }},
                    ProjectChange{"SameProjectReopened",
                                  [](UndoHistoryTest& t) {
                                    ASSERT_EQ(t.mgr.CloseActivePrj(), PRJ_OK);
                                    int err;
                                    ASSERT_NE(t.mgr.ActivatePrj(u"Work", &err), nullptr);
                                  }}),
    [](const testing::TestParamInfo<ProjectChange>& info) { return info.param.name; });

TEST_F(UndoHistoryTest, NothingIsRecordedWithoutAProject) {
  mgr.CloseActivePrj();
  Rec("a");
  EXPECT_FALSE(CanUndo());
  EXPECT_EQ(g_alive, 0);
}

TEST_F(UndoHistoryTest, MapsRefuseReleasedObjectsAndOtherLibraries) {
  kdzLib_C* lib = mgr.GetObjLib();
  GeoPt_S pos{8.5, 47.3, 400};
  kdzPOI_S* p = NewPOI(u"A", lib, 0, 0, pos, nullptr, nullptr, 0);
  ASSERT_NE(p, nullptr);
  uint32_t id = p->fID;
  UndoMapSet(UNDO_MAP_POI, id, p);
  EXPECT_EQ(UndoMapFind(UNDO_MAP_POI, id), p);
  // Asked in the wrong map, or for an unknown id.
  EXPECT_EQ(UndoMapFind(UNDO_MAP_WP, id), nullptr);
  EXPECT_EQ(UndoMapFind(UNDO_MAP_POI, id + 1), nullptr);
  ASSERT_TRUE(ReleaseObj(p, lib, false));
  EXPECT_EQ(UndoMapFind(UNDO_MAP_POI, id), nullptr);
  // A re-created object under the old entry.
  kdzPOI_S* q = NewPOI(u"B", lib, 0, 0, pos, nullptr, nullptr, 0);
  ASSERT_NE(q, nullptr);
  UndoMapSet(UNDO_MAP_POI, id, q);
  EXPECT_EQ(UndoMapFind(UNDO_MAP_POI, id), q);
  OpenNew(u"Other");
  EXPECT_EQ(UndoMapFind(UNDO_MAP_POI, id), nullptr);
}

}  // namespace
