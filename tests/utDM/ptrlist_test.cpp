/*
 * Checks a doubly linked list of pointers: adding and removing at both ends, removal by node, data
 * or id, and moving. Most tests change a list and then pass it through one walking helper, which
 * verifies the structure as well as returning the order.
 */
#include "utDM/ptrlist.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Rec {
  uint32_t id;
};

uint32_t ptrListObjId(const Rec* r) {
  return r->id;
}

// Follows next from the head and checks on the way that each prev points back, that the tail is
// the last node visited and that count matches. On an empty list head and tail must both be null.
template <class T>
std::vector<T*> Walk(const ptrList_T<T>& l) {
  std::vector<T*> out;
  const ptrNode_T<T>* prev = nullptr;
  for (auto* n = l.head; n; n = n->next) {
    EXPECT_EQ(n->prev, prev);
    prev = n;
    out.push_back(n->data);
  }
  EXPECT_EQ(l.tail, prev);
  EXPECT_EQ(static_cast<size_t>(l.count), out.size());
  return out;
}

TEST(PtrList, EmptyListGivesNulls) {
  ptrList_T<Rec> l;
  EXPECT_EQ(l.head, nullptr);
  EXPECT_EQ(l.tail, nullptr);
  EXPECT_EQ(l.count, 0);
  EXPECT_EQ(l.GetHeadData(), nullptr);
  EXPECT_EQ(l.RemoveHead(), nullptr);
  EXPECT_EQ(l.RemoveTail(), nullptr);
  l.RemoveNode(nullptr);
  EXPECT_EQ(l.count, 0);
}

TEST(PtrList, AddAtHeadAndTailKeepsLinks) {
  Rec a{1}, b{2}, c{3};
  ptrList_T<Rec> l;
  l.AddTail(&b);
  l.Add(&a, true);
  auto* nc = l.Add(&c, false);
  EXPECT_EQ(nc->data, &c);
  EXPECT_EQ(Walk(l), (std::vector<Rec*>{&a, &b, &c}));
  EXPECT_EQ(l.GetHeadData(), &a);
}

TEST(PtrList, OneNodeListEmptiesFromEitherEnd) {
  Rec a{1};
  for (bool fromHead : {true, false}) {
    ptrList_T<Rec> l;
    l.AddTail(&a);
    EXPECT_EQ(fromHead ? l.RemoveHead() : l.RemoveTail(), &a);
    EXPECT_EQ(l.head, nullptr);
    EXPECT_EQ(l.tail, nullptr);
    EXPECT_EQ(l.count, 0);
  }
}

TEST(PtrList, RemoveNodeInMiddleAndEnds) {
  Rec r[4] = {{1}, {2}, {3}, {4}};
  ptrList_T<Rec> l;
  ptrNode_T<Rec>* n[4];
  for (int i = 0; i < 4; ++i) n[i] = l.AddTail(&r[i]);
  l.RemoveNode(n[1]);
  EXPECT_EQ(Walk(l), (std::vector<Rec*>{&r[0], &r[2], &r[3]}));
  l.RemoveNode(n[3]);
  // The node pointers from AddTail remain usable after other nodes have been removed.
  l.RemoveNode(n[0]);
  EXPECT_EQ(Walk(l), (std::vector<Rec*>{&r[2]}));
}

TEST(PtrList, RemoveDataAndByIdTakeFirstMatchOnly) {
  Rec a{7}, b{8}, c{7};
  ptrList_T<Rec> l;
  l.AddTail(&a);
  l.AddTail(&b);
  l.AddTail(&a);
  l.AddTail(&c);
  // The same pointer is in the list twice and only its first entry goes. RemoveById(7) then takes
  // the remaining a before c, which has the same id.
  EXPECT_TRUE(l.RemoveData(&a));
  EXPECT_EQ(Walk(l), (std::vector<Rec*>{&b, &a, &c}));
  EXPECT_TRUE(l.RemoveById(7));
  EXPECT_EQ(Walk(l), (std::vector<Rec*>{&b, &c}));
  EXPECT_FALSE(l.RemoveById(99));
  EXPECT_FALSE(l.RemoveData(&a));
  EXPECT_EQ(Walk(l), (std::vector<Rec*>{&b, &c}));
}

TEST(PtrList, RemoveAllAndReuse) {
  Rec a{1}, b{2};
  ptrList_T<Rec> l;
  l.AddTail(&a);
  l.AddTail(&b);
  l.RemoveAll();
  EXPECT_EQ(Walk(l), std::vector<Rec*>{});
  // b can be added again because RemoveAll drops the nodes and leaves the records alone.
  l.AddHead(&b);
  EXPECT_EQ(Walk(l), (std::vector<Rec*>{&b}));
  ptrList_T<Rec> moved(std::move(l));
  EXPECT_EQ(l.count, 0);
  EXPECT_EQ(Walk(moved), (std::vector<Rec*>{&b}));
}

TEST(PtrList, UntypedListTakesAnyPointer) {
  int x = 0;
  double y = 0;
  ptrList_T<> l;
  l.AddTail(&x);
  l.AddTail(&y);
  EXPECT_EQ(l.RemoveTail(), static_cast<void*>(&y));
  EXPECT_EQ(l.GetHeadData(), static_cast<void*>(&x));
}

}  // namespace
