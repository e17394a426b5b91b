/*
 * Gives each test its own project in a temporary folder and the pieces to drive pages with it.
 * SetUp points the shared project manager at that folder and creates the project, MakeTrack fills
 * it with lines, and TearDown closes it. HubSpy hears the hub from its construction to its
 * destruction, so the place where a test declares it decides which events it records. FakePhotos
 * registers itself in the global command services while it lives.
 */
#pragma once
// A project of its own for the track list and place mark tests, tracks made
// from (seconds after a start, position) rows, a recording hub subscriber and
// a photo manager stand-in with photos at given UTC times.
#include <gtest/gtest.h>

#include <QtCore/QString>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/prod/qtapp.h"
#include "common/testenv.h"
#include "settings/notify.h"
#include "store/command/cmdsvc.h"
#include "store/command/nullphotos.h"
#include "store/model/kdzmodel.h"
#include "store/project/prjerr.h"
#include "store/project/prjmgr.h"

namespace tltest {

// FILETIME of a UTC calendar time.
inline uint64_t FileTime(int y, int mo, int d, int h, int mi, int s) {
  // 11644473600 is the number of seconds from 1601 to 1970, and the last factor turns seconds into
  // 100 ns ticks. 2008-05-01 10:00 is 1209636000 s after 1970, which gives 128541096000000000.
  const QDateTime t(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
  return (uint64_t(t.toSecsSinceEpoch()) + 11644473600ull) * 10000000ull;
}

inline constexpr uint64_t kSec = 10000000ull;

struct ProjectFixture : ::testing::Test {
  std::filesystem::path root = testenv::MakeTempDir("tracklist");
  prjMgr_C& mgr = prjMgr_C::g_GetPrjMgr();

  void SetUp() override {
    EnsureQtApp();
    // The manager is shared by the whole process, so a project left open by an earlier test is
    // closed before the folders change.
    mgr.CloseActivePrj();
    mgr.SetDocument(nullptr);
    std::filesystem::create_directories(root / "program");
    mgr.InitAppFolders(root / "program");
    ASSERT_EQ(mgr.SetWorkspaceRoot(root / "Workspace"), PRJ_OK);
    std::u16string name = u"Trips";
    int err = -1;
    ASSERT_NE(mgr.CreatePrj(name, &err), nullptr);
  }
  void TearDown() override {
    GetCmdServices().photos = nullptr;
    mgr.CloseActivePrj();
  }
  prjObjLib_S* Prj() const { return mgr.GetPrjObjLib(); }

  // Points at start + seconds; a start time only when timed.
  kdzLine_C* MakeTrack(const char16_t* name, uint64_t start, std::vector<int64_t> seconds,
                       bool timed = true, uint64_t extraTicks = 0) {
    kdzLine_C* line = Prj()->NewLine(nullptr, GetRouteRootType(), name);
    EXPECT_NE(line, nullptr);
    if (!line) return nullptr;
    for (size_t i = 0; i < seconds.size(); ++i) {
      // Only the last point gets extraTicks, which makes a span that isn't a whole number of
      // seconds: {0, 500, 1000} with 999 ends at 1000 s and 999 ticks.
      uint64_t t = start + uint64_t(seconds[i]) * kSec + (i + 1 == seconds.size() ? extraTicks : 0);
      GeoPt_S pos(8.0 + 0.001 * double(i), 47.0, 400);
      if (timed)
        kdzLine_C::InsertWayPointWithLog(Prj(), line, int32_t(i), 0, pos, nullptr, nullptr,
                                         uint32_t(t >> 32), uint32_t(t), 5);
      else
        kdzLine_C::InsertWayPoint(Prj(), line, int32_t(i), 0, pos, nullptr, nullptr);
    }
    if (timed) line->SetTimes(uint32_t(start >> 32), uint32_t(start));
    // Tests read the style straight from the track, so one is added when the new line has none.
    if (!GetObjStyle(line)) NewObjStyle(Prj(), line);
    return line;
  }
};

// Writes down every event with what it carries.
struct HubSpy {
  struct Event {
    int sender;
    int event;
    void* object = nullptr;  // the selected, changed or shown object
    int code = -1;           // sub-code, select flag or show flag
    uintptr_t id = 0;        // the id of a removed object
  };
  std::vector<Event> events;
  int hubId;

  HubSpy() { hubId = NotifySubscribe(&HubSpy::On, this); }
  ~HubSpy() { NotifyUnsubscribe(hubId); }

  static void On(int sender, int event, void* data, void* user) {
    auto* self = static_cast<HubSpy*>(user);
    Event e{sender, event};
    if (data) {
      switch (event) {
        case NTF_TRACK_SELECTED:
        case NTF_OBJ_SELECTED:
          e.object = static_cast<NtfSelect_S*>(data)->object;
          e.code = static_cast<NtfSelect_S*>(data)->selectOnPage;
          break;
        case NTF_OBJS_CHANGED:
          e.code = static_cast<NtfObjChange_S*>(data)->subCode;
          // A removed object can't be pointed to any more, so these two sub-codes carry its id
          // instead.
          if (e.code == OBJCHG_TRACK_REMOVED || e.code == OBJCHG_POI_REMOVED)
            e.id = static_cast<NtfObjChange_S*>(data)->id;
          else
            e.object = static_cast<NtfObjChange_S*>(data)->object;
          break;
        case NTF_PHOTO_SHOW:
          e.code = static_cast<NtfPhotoShow_S*>(data)->show;
          e.object = static_cast<NtfPhotoShow_S*>(data)->photo;
          break;
        case NTF_TRACKPT_SELECTED:
        case NTF_PHOTO_SELECTED:
          // The data is the address of a pointer to the point or photo, hence the extra
          // dereference.
          e.object = *static_cast<void**>(data);
          break;
        case NTF_POSITION:
          e.object = static_cast<NtfPosition_S*>(data)->object;
          break;
        default:
          break;
      }
    }
    self->events.push_back(e);
  }
  int Count(int event) const {
    int n = 0;
    for (const Event& e : events) n += e.event == event;
    return n;
  }
  void Clear() { events.clear(); }
};

// Photos with UTC times, paths and the place marks they are attached to.
class FakePhotos : public cmdtest::NullPhotos {
 public:
  struct Photo {
    int64_t utc = 0;
    QString path;
    kdzPOI_C* poi = nullptr;
  };
  std::vector<Photo> photos;  // in time order
  FakePhotos() { GetCmdServices().photos = this; }
  ~FakePhotos() {
    if (GetCmdServices().photos == this) GetCmdServices().photos = nullptr;
  }
  // The CPhoto is only the cast address of a vector element and must go back through Of before
  // use. Erasing or adding photos can leave earlier pointers on another photo or on none.
  CPhoto* Item(size_t i) { return reinterpret_cast<CPhoto*>(&photos[i]); }
  static Photo* Of(CPhoto* p) { return reinterpret_cast<Photo*>(p); }

  int GetPhotosOfObj(std::vector<CPhoto*>& out, kdzPOI_C* poi) override {
    int n = 0;
    // Without the check on poi, a null place mark would match each photo that has none.
    for (size_t i = 0; poi && i < photos.size(); ++i)
      if (photos[i].poi == poi) out.push_back(Item(i)), ++n;
    return n;
  }
  QString GetPhotoPath(CPhoto* p) override { return Of(p)->path; }
  void SetPhotoPlaceMark(CPhoto* p, kdzPOI_C* poi, bool) override { Of(p)->poi = poi; }
  kdzPOI_C* GetPhotoPlaceMark(CPhoto* p) override { return Of(p)->poi; }
  bool HasPhotos() override { return !photos.empty(); }
  QString GetPhotoName(CPhoto* p) override {
    const QString& path = Of(p)->path;
    return path.mid(path.lastIndexOf(u'/') + 1);
  }
  int GetPhotosInTimeOrder(std::vector<CPhoto*>& out) override {
    // Nothing is sorted here: the test must fill photos in time order.
    for (size_t i = 0; i < photos.size(); ++i) out.push_back(Item(i));
    return int(photos.size());
  }
  int64_t GetPhotoUtcTime(CPhoto* p) override { return Of(p)->utc; }
};

}  // namespace tltest
