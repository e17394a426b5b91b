#pragma once
// A project library on a fresh database with a track category, tracks made
// from position functions, and a whole-project consistency check of point
// chains, VP chains and geometry.
#include <sqlite3.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "store/model/kdzattr.h"
#include "store/model/kdzmodel.h"
#include "store/model/linegeom.h"
#include "storetest.h"

namespace modeltest {

inline GeoPt_S Straight(int i) {
  return GeoPt_S(8.0 + i * 0.001, 46.0, 400.0);
}

// A track's points and VPs in chain order.
inline std::vector<kdzWayPoint_C*> ChainPoints(const kdzLine_C* line) {
  std::vector<kdzWayPoint_C*> v;
  for (kdzWayPoint_C* p = line->GetFirstWayPoint(); p && v.size() < 10000000; p = p->GetNext())
    v.push_back(p);
  return v;
}
inline std::vector<kdzVP_S*> ChainVPs(const kdzLine_C* line) {
  std::vector<kdzVP_S*> v;
  for (kdzVP_S* vp = line->GetFirstVP(); vp && v.size() < 100000; vp = GetNextVP(vp))
    v.push_back(vp);
  return v;
}

// The invariants of a project's object model: every track's points and VPs
// form sound chains that no other track shares, every live point and VP is
// in exactly one chain, and the geometry matches. Returns an empty text when
// sound, else what is wrong.
inline std::string CheckProjectModel(prjObjLib_S* prj) {
  kdzLib_C* lib = prj->lib;
  ptrList_T<kdzLine_C> lines;
  prj->GetLines(lines);
  std::set<const void*> points, vps;
  for (auto* n = lines.head; n; n = n->next) {
    kdzLine_C* line = n->data;
    std::string why;
    if (!CheckLineGeometry(line, &why)) return "track " + std::to_string(ObjId(line)) + ": " + why;
    std::map<uint32_t, size_t> order;
    for (kdzWayPoint_C* p : ChainPoints(line)) {
      if (!points.insert(p).second) return "a point is in two chains";
      order[ObjId(p)] = order.size();
    }
    std::vector<kdzVP_S*> chain = ChainVPs(line);
    size_t last = 0;
    for (kdzVP_S* vp : chain) {
      if (!vps.insert(vp).second) return "a VP is in two chains";
      if (vp->fParentID != ObjId(line)) return "a VP names another track";
      auto it = order.find(vp->fWPID);
      if (it == order.end()) return "a VP names a point off its track";
      if (it->second < last) return "the VP chain is out of point order";
      last = it->second;
    }
    uint32_t end = chain.empty() ? 0 : ObjId(chain.back());
    if (line->fEndID != end) return "fEndID is not the VP chain's end";
    if (chain.empty() && line->fStartID != 0) return "fStartID names a VP that is gone";
  }
  size_t livePoints = 0, liveVPs = 0;
  for (kdzObj_S* o = kdzLib_C::FirstObj(lib, OBJ_WP); o; o = kdzLib_C::NextObj(o, lib))
    ++livePoints;
  for (kdzObj_S* o = kdzLib_C::FirstObj(lib, OBJ_VP); o; o = kdzLib_C::NextObj(o, lib)) ++liveVPs;
  if (livePoints != points.size()) return "live points outside every chain";
  if (liveVPs != vps.size()) return "live VPs outside every chain";
  return {};
}

class ModelTest : public ::testing::Test {
 protected:
  std::filesystem::path path;
  std::u16string path16;
  prjObjLib_S* prj = nullptr;
  kdzTypeD_S* route = nullptr;

  void SetUp() override {
    path = storetest::NewDbPath("model");
    path16 = path.u16string();
    Open();
    route = NewCategory(u"Route", prj->lib, u"DefaultRouteIcon", 0);
    ASSERT_NE(route, nullptr);
  }
  void TearDown() override { prjObjLib_S::Free(prj); }

  void Open() {
    prj = new prjObjLib_S(1);
    ASSERT_TRUE(OpenPrjObjLib(prj, path16.c_str()));
  }
  // Closes and opens the project again: what the file holds comes back.
  void Reopen() {
    prjObjLib_S::Free(prj);
    Open();
    route = static_cast<kdzTypeD_S*>(kdzLib_C::FirstObj(prj->lib, OBJ_TYPED));
  }
  kdzLib_C* lib() const { return prj->lib; }
  // Rows the database has changed so far.
  int Changes() const { return sqlite3_total_changes(lib()->GetDB()->GetConnection()->Handle()); }

  kdzLine_C* MakeTrack(const char16_t* name, int n,
                       const std::function<GeoPt_S(int)>& at = Straight) {
    kdzLine_C* line = prj->NewLine(nullptr, route, name);
    EXPECT_NE(line, nullptr);
    for (int i = 0; i < n; ++i)
      kdzLine_C::InsertWayPoint(prj, line, i, 2 * i, at(i), prj->globalMap, nullptr);
    return line;
  }
  // A track of n points whose point k carries the log time (t1, base + k).
  kdzLine_C* MakeTimedTrack(const char16_t* name, int n, uint32_t t1, uint32_t base) {
    kdzLine_C* line = prj->NewLine(nullptr, route, name);
    for (int i = 0; i < n; ++i)
      kdzLine_C::InsertWayPointWithLog(prj, line, i, i, Straight(i), nullptr, nullptr, t1,
                                       base + uint32_t(i), 1.0);
    line->SetTimes(t1, base);
    return line;
  }
  static std::vector<kdzWayPoint_C*> Points(const kdzLine_C* line) { return ChainPoints(line); }
  static std::vector<kdzVP_S*> VPs(const kdzLine_C* line) { return ChainVPs(line); }
  std::vector<kdzLine_C*> Lines() const {
    ptrList_T<kdzLine_C> list;
    prj->GetLines(list);
    std::vector<kdzLine_C*> v;
    for (auto* n = list.head; n; n = n->next) v.push_back(n->data);
    return v;
  }

  // The project's model invariants hold; an empty text when sound.
  std::string CheckProject() const { return CheckProjectModel(prj); }
};

}  // namespace modeltest
