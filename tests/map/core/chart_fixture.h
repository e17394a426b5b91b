#pragma once
// A project of its own for the chart tests: fresh program folder and
// workspace, one open project, tracks made from a short table of points
// (seconds after the start, speed, altitude, logged or not), place marks on
// points, a photo manager double, and the display zone pinned to UTC.
#include <gtest/gtest.h>

#include <QtGui/QGuiApplication>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/testenv.h"
#include "settings/distunit.h"
#include "settings/options.h"
#include "settings/zonetime.h"
#include "store/command/cmdsvc.h"
#include "store/command/nullphotos.h"
#include "store/db/kdzlib.h"
#include "store/model/kdzattr.h"
#include "store/model/kdzmodel.h"
#include "store/project/prjmgr.h"
#include "utDM/filetime.h"

namespace charttest {

constexpr int64_t kTicksPerSec = 10000000;

// Seconds since 1970 of a UTC date and time.
inline int64_t UtcSecs(int y, int mo, int d, int h, int mi, int s = 0) {
  return QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone::utc()).toSecsSinceEpoch();
}

inline uint64_t FileTimeOf(int64_t unixSecs) {
  return kFileTimeUnixEpoch + static_cast<uint64_t>(unixSecs) * kTicksPerSec;
}

// The charts paint text, so they need an application; a program that made
// one for its browsers already keeps that.
inline void EnsureApp() {
  if (QCoreApplication::instance()) return;
  static int argc = 1;
  static char name[] = "test_map";
  static char* argv[] = {name, nullptr};
  new QGuiApplication(argc, argv);
}

// One point of a track table.
struct Pt {
  double secs;  // after the track's start
  double speed = 10;
  double alt = 100;
  bool logged = true;
};

// Photos of place marks with their thumbnail files; everything else does
// nothing.
struct PhotoDouble : cmdtest::NullPhotos {
  struct Item {
    kdzTagFile_S file{};
  };
  std::map<kdzPOI_C*, std::unique_ptr<Item>> items;
  QString thumbFolder;

  static CPhoto* H(Item* i) { return reinterpret_cast<CPhoto*>(i); }
  // A photo for the place mark whose thumbnail file has this id.
  void Add(kdzPOI_C* poi, uint32_t fileId) {
    auto item = std::make_unique<Item>();
    item->file.uOwnID = fileId;
    items[poi] = std::move(item);
  }
  CPhoto* GetObjPhoto(kdzPOI_C* poi) override {
    auto it = items.find(poi);
    return it == items.end() ? nullptr : H(it->second.get());
  }
  kdzTagFile_S* GetPhotoFile(CPhoto* photo) override {
    return photo ? &reinterpret_cast<Item*>(photo)->file : nullptr;
  }
  QString GetThumbFolder() override { return thumbFolder; }

  bool HasPhotos() override { return !items.empty(); }
};

struct ChartTest : ::testing::Test {
  std::filesystem::path root = testenv::MakeTempDir("charts");
  prjMgr_C& mgr = prjMgr_C::g_GetPrjMgr();

  void SetUp() override {
    EnsureApp();
    mgr.CloseActivePrj();
    std::filesystem::create_directories(root / "program");
    mgr.InitAppFolders(root / "program");
    ASSERT_EQ(mgr.SetWorkspaceRoot(root / "Workspace"), PRJ_OK);
    std::u16string name = u"Charts";
    int err = -1;
    ASSERT_NE(mgr.CreatePrj(name, &err), nullptr);
    ASSERT_EQ(err, PRJ_OK);
    ASSERT_TRUE(SetDispTimeZone(QStringLiteral("UTC")));
    DistUnit_S::g_GetDistUnit().unit = 0;
  }

  void TearDown() override {
    GetCmdServices() = cmdServices_S{};
    mgr.CloseActivePrj();
    SetDispTimeZone(QStringLiteral("UTC"));
    DistUnit_S::g_GetDistUnit().unit = 0;
  }

  prjObjLib_S* Prj() const { return mgr.GetPrjObjLib(); }

  // A track starting at start (seconds since 1970) with the points of the
  // table; its times "t1"/"t2" set unless told otherwise.
  kdzLine_C* Track(const char16_t* name, int64_t start, const std::vector<Pt>& pts,
                   bool times = true) {
    kdzLine_C* line = Prj()->NewLine(nullptr, GetRouteRootType(), name);
    EXPECT_NE(line, nullptr);
    if (!line) return nullptr;
    int i = 0;
    for (const Pt& p : pts) {
      const GeoPt_S pos(8.0 + 0.0001 * i, 47.0 + 0.0001 * i, p.alt);
      kdzWayPoint_C* wp = nullptr;
      if (p.logged) {
        const uint64_t t = FileTimeOf(start) + static_cast<uint64_t>(p.secs * kTicksPerSec);
        wp = kdzLine_C::InsertWayPointWithLog(Prj(), line, i, i, pos, nullptr, nullptr,
                                              uint32_t(t >> 32), uint32_t(t), p.speed);
      } else {
        wp = kdzLine_C::InsertWayPoint(Prj(), line, i, i, pos, nullptr, nullptr);
      }
      EXPECT_NE(wp, nullptr);
      ++i;
    }
    if (times) {
      const uint64_t t0 = FileTimeOf(start);
      line->SetTimes(uint32_t(t0 >> 32), uint32_t(t0));
    }
    return line;
  }

  // n logged points, every `every` seconds, speed and altitude by index.
  template <class Speed, class Alt>
  kdzLine_C* EvenTrack(const char16_t* name, int64_t start, int n, double every, Speed speed,
                       Alt alt) {
    std::vector<Pt> pts;
    pts.reserve(n);
    for (int i = 0; i < n; ++i)
      pts.push_back({i * every, static_cast<double>(speed(i)), static_cast<double>(alt(i)), true});
    return Track(name, start, pts);
  }

  kdzWayPoint_C* Point(kdzLine_C* line, int index) {
    kdzWayPoint_C* wp = line ? line->GetFirstWayPoint() : nullptr;
    for (int i = 0; wp && i < index; ++i) wp = wp->GetNext(-1);
    return wp;
  }

  // A place mark standing at a point of the track.
  kdzPOI_C* PlaceMarkAt(kdzLine_C* line, kdzWayPoint_C* wp, const char16_t* name) {
    auto* poi = static_cast<kdzPOI_C*>(
        NewPOI(name, mgr.GetObjLib(), 0, 0, wp->GetPos(), GetPlaceMarkRootType(), nullptr, 0));
    EXPECT_NE(poi, nullptr);
    EXPECT_NE(kdzLine_C::InsertVPAtPoint(line, wp, Prj(), name, nullptr, poi), nullptr);
    return poi;
  }
};

}  // namespace charttest
