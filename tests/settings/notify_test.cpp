/*
 * Checks the process-wide subscriber list through its calls and by walking its nodes. A test adds
 * logging subscribers through the fixture, broadcasts an event and compares the log, whose order
 * is the order of the calls. A node with a null callback counts as free and can be taken again, so
 * the fixture occupies such nodes before a test and unsubscribes what it added afterwards. Several
 * tests change the list or broadcast again from inside a callback, to fix what the running walk
 * then sees.
 */
#include "settings/notify.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// A subscriber that logs "name:event" and may act inside its callback.
struct Sub {
  std::string name;
  std::vector<std::string>* log;
  std::function<void(int event)> action;
  int id = 0;

  static void Callback(int sender, int event, void* data, void* user) {
    auto* self = static_cast<Sub*>(user);
    // Logged before the action runs, so the outer event stands ahead of whatever a nested
    // broadcast logs.
    self->log->push_back(self->name + ":" + std::to_string(event));
    if (self->action) self->action(event);
  }
  void Subscribe() { id = NotifySubscribe(&Sub::Callback, this); }
};

// Not null, so a node holding it counts as occupied, and it leaves the log untouched.
void Ignore(int, int, void*, void*) {}

// Other tests of this program may have left free nodes in the process-wide
// list: occupy them so each test starts with no free node.
class NotifyTest : public testing::Test {
 protected:
  void SetUp() override {
    // The walk goes on from the node just filled: subscribing takes a free node in place, so the
    // chain being walked keeps its shape.
    for (NotifyNode_S* n = *GetNotifyList(); n; n = n->next)
      if (!n->callback) held_.push_back(NotifySubscribe(Ignore, nullptr));
  }
  void TearDown() override {
    // The list holds raw pointers to the Sub objects, so they must leave it before the fixture's
    // members are destroyed.
    for (Sub* s : subs_) NotifyUnsubscribe(s->id);
    for (int id : held_) NotifyUnsubscribe(id);
  }
  Sub* Add(const std::string& name) {
    owned_.push_back(std::make_unique<Sub>(Sub{name, &log_, nullptr}));
    subs_.push_back(owned_.back().get());
    owned_.back()->Subscribe();
    return owned_.back().get();
  }
  // Highest id in the list.
  static int MaxId() {
    // An empty list gives 0, so the first new id expected after it is 1.
    int m = 0;
    for (NotifyNode_S* n = *GetNotifyList(); n; n = n->next) m = std::max(m, n->id);
    return m;
  }

  std::vector<std::string> log_;
  // Held by pointer because a subscriber's address is its user data: a growing vector may move its
  // elements, but not the objects they point to.
  std::vector<std::unique_ptr<Sub>> owned_;
  std::vector<Sub*> subs_;
  std::vector<int> held_;
};

using Log = std::vector<std::string>;

}  // namespace

TEST_F(NotifyTest, NewSubscribersGetRisingIdsAndAreCalledFirst) {
  int base = MaxId();
  Sub* a = Add("a");
  Sub* b = Add("b");
  EXPECT_EQ(a->id, base + 1);
  EXPECT_EQ(b->id, base + 2);
  // The lambda gives the head only if its id is b's, otherwise null, so equality proves that b
  // became the head.
  EXPECT_EQ(*GetNotifyList(), [&] {
    NotifyNode_S* n = *GetNotifyList();
    return n->id == b->id ? n : nullptr;
  }());
  NotifyBroadcast(0, NTF_PRJ_LOADED, nullptr);
  EXPECT_EQ(log_, (Log{"b:0", "a:0"}));
}

TEST_F(NotifyTest, FreedNodeIsReusedWithItsIdAndPlace) {
  Sub* a = Add("a");
  Sub* b = Add("b");
  int aId = a->id;
  NotifyUnsubscribe(aId);
  Sub* c = Add("c");  // takes a's node: same id, still behind b
  EXPECT_EQ(c->id, aId);
  // The id now belongs to c; left in a, TearDown would unsubscribe it twice.
  a->id = 0;
  Sub* d = Add("d");  // no free node left: new head
  EXPECT_GT(d->id, b->id);
  NotifyBroadcast(0, NTF_RELOAD, nullptr);
  EXPECT_EQ(log_, (Log{"d:18", "b:18", "c:18"}));
}

TEST_F(NotifyTest, SenderIsSkippedAndZeroReachesAll) {
  Add("a");
  Sub* b = Add("b");
  Add("c");
  int value = 0;
  NotifyBroadcast(b->id, NTF_LOG_READ, &value);
  EXPECT_EQ(log_, (Log{"c:1", "a:1"}));
  log_.clear();
  NotifyBroadcast(0, NTF_LOG_READ, &value);
  EXPECT_EQ(log_, (Log{"c:1", "b:1", "a:1"}));
}

TEST_F(NotifyTest, DataRecordReachesCallbacks) {
  struct Seen {
    int sub = -1;
    uintptr_t id = 0;
  } seen;
  int id = NotifySubscribe(
      [](int, int event, void* data, void* user) {
        auto* rec = static_cast<NtfObjChange_S*>(data);
        auto* s = static_cast<Seen*>(user);
        s->sub = rec->subCode;
        s->id = rec->id;
      },
      &seen);
  NtfObjChange_S rec{};
  rec.subCode = OBJCHG_TRACK_REMOVED;
  rec.id = 4711;
  NotifyBroadcast(0, NTF_OBJS_CHANGED, &rec);
  EXPECT_EQ(seen.sub, OBJCHG_TRACK_REMOVED);
  EXPECT_EQ(seen.id, 4711u);
  // The fixture does not track this id, and the user data is a local that ends with the test.
  NotifyUnsubscribe(id);
}

TEST_F(NotifyTest, UnsubscribingALaterNodeDuringABroadcastSkipsIt) {
  Sub* a = Add("a");
  Sub* b = Add("b");
  // As the newer node b runs first, so a's node is already free when the walk gets there.
  b->action = [&](int) { NotifyUnsubscribe(a->id); };
  NotifyBroadcast(0, NTF_OPTIONS_CHANGED, nullptr);
  EXPECT_EQ(log_, (Log{"b:12"}));
}

TEST_F(NotifyTest, NewNodeDuringABroadcastMissesIt) {
  Sub* a = Add("a");
  Sub* late = nullptr;
  a->action = [&](int event) {
    // The new node becomes the head, which the walk has already passed; the second broadcast
    // starts there and so calls it first.
    if (!late) late = Add("late");
  };
  NotifyBroadcast(0, NTF_TIME_RANGE, nullptr);
  EXPECT_EQ(log_, (Log{"a:14"}));
  log_.clear();
  NotifyBroadcast(0, NTF_TIME_RANGE, nullptr);
  EXPECT_EQ(log_, (Log{"late:14", "a:14"}));
}

TEST_F(NotifyTest, ReusedNodeFurtherDownGetsTheBroadcast) {
  Sub* tail = Add("tail");
  Sub* head = Add("head");
  int tailId = tail->id;
  NotifyUnsubscribe(tailId);
  tail->id = 0;
  Sub* reuser = nullptr;
  head->action = [&](int) {
    // Unlike a new head, the reused node lies behind the one now running, so the walk still comes
    // to it.
    if (!reuser) reuser = Add("reuser");  // takes the free tail node
  };
  NotifyBroadcast(0, NTF_POSITION, nullptr);
  ASSERT_NE(reuser, nullptr);
  EXPECT_EQ(reuser->id, tailId);
  EXPECT_EQ(log_, (Log{"head:13", "reuser:13"}));
}

TEST_F(NotifyTest, NestedBroadcastRunsToItsEndFirst) {
  Add("a");
  Add("b");
  Sub* c = Add("c");
  c->action = [&](int event) {
    // Passing c's own id keeps c out of the inner broadcast. The inner event 9 reaches b and a
    // before the outer event 8 goes on to them.
    if (event == NTF_TRACK_SELECTED) NotifyBroadcast(c->id, NTF_TRACKPT_SELECTED, nullptr);
  };
  NotifyBroadcast(0, NTF_TRACK_SELECTED, nullptr);
  EXPECT_EQ(log_, (Log{"c:8", "b:9", "a:9", "b:8", "a:8"}));
}

TEST_F(NotifyTest, NothingIsCalledWhenAllNodesAreFree) {
  Sub* a = Add("a");
  Sub* b = Add("b");
  NotifyUnsubscribe(a->id);
  NotifyUnsubscribe(b->id);
  NotifyBroadcast(0, NTF_PRJ_LOADED, nullptr);
  EXPECT_TRUE(log_.empty());
}
