#pragma once
// A project library on a fresh database with a track category, tracks and
// place marks made to measure, and the text helpers the page tests share.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/testenv.h"
#include "gtest/gtest.h"
#include "store/model/kdzattr.h"
#include "store/model/kdzmodel.h"
#include "utDM/utf.h"

namespace pagetest {

inline std::string U8(const std::u16string& s) {
  return ToUtf8(s);
}

// UTF-16LE bytes (after a byte-order mark, which is skipped) as text.
inline std::u16string FromUtf16Le(const std::string& bytes) {
  std::u16string s;
  size_t i = bytes.size() >= 2 && uint8_t(bytes[0]) == 0xFF && uint8_t(bytes[1]) == 0xFE ? 2 : 0;
  for (; i + 1 < bytes.size(); i += 2)
    s.push_back(char16_t(uint8_t(bytes[i]) | (uint8_t(bytes[i + 1]) << 8)));
  return s;
}

inline bool Has(const std::u16string& text, const std::u16string& piece) {
  return text.find(piece) != std::u16string::npos;
}

class PageProject : public ::testing::Test {
 protected:
  prjObjLib_S* prj = nullptr;
  kdzTypeD_S* route = nullptr;

  void SetUp() override {
    auto path = testenv::MakeTempDir("page") / "qmuser.poi";
    prj = new prjObjLib_S(1);
    ASSERT_TRUE(OpenPrjObjLib(prj, path.u16string().c_str()));
    route = NewCategory(u"Route", prj->lib, u"DefaultRouteIcon", 0);
    ASSERT_NE(route, nullptr);
  }
  void TearDown() override { prjObjLib_S::Free(prj); }

  kdzLib_C* lib() const { return prj->lib; }

  // A track of n points, point i at at(i).
  kdzLine_C* MakeTrack(const char16_t* name, int n, const std::function<GeoPt_S(int)>& at) {
    kdzLine_C* line = prj->NewLine(nullptr, route, name);
    EXPECT_NE(line, nullptr);
    for (int i = 0; i < n; ++i)
      kdzLine_C::InsertWayPoint(prj, line, i, i, at(i), prj->globalMap, nullptr);
    return line;
  }
  kdzPOI_C* MakePOI(const char16_t* name, double lon, double lat, kdzObj_S* category = nullptr,
                    kdzObj_S* map = nullptr) {
    return static_cast<kdzPOI_C*>(
        NewPOI(name, lib(), 0, 0, GeoPt_S(lon, lat, 0), category, map, 0));
  }
  static void SetPOITime(kdzPOI_C* poi, uint32_t t1, uint32_t t2) {
    SetPropInt(poi, u"t1", int32_t(t1));
    SetPropInt(poi, u"t2", int32_t(t2));
  }
};

}  // namespace pagetest
