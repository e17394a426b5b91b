#pragma once
// A project with timed tracks, the photo manager over it, a recording shell
// (message boxes, opened addresses, progress) and hub listener.
#include <gtest/gtest.h>

#include <QtCore/QDateTime>
#include <QtCore/QTimeZone>
#include <memory>
#include <string>
#include <vector>

#include "common/testenv.h"
#include "photo/core/mediaitem.h"
#include "photo/core/photo.h"
#include "photo/core/photomgr.h"
#include "photofixture.h"
#include "settings/notify.h"
#include "settings/viewoptions.h"
#include "store/command/cmdsvc.h"
#include "store/db/kdzlib.h"
#include "store/model/kdzattr.h"
#include "store/model/kdzmodel.h"
#include "store/project/iconmgr.h"
#include "store/project/prjmgr.h"

namespace photomgrtest {

namespace fs = std::filesystem;

// UTC FILETIME of a date and time.
inline uint64_t FT(int y, int mo, int d, int h, int mi, int s) {
  const QDateTime t(QDate(y, mo, d), QTime(h, mi, s), QTimeZone::utc());
  return uint64_t(t.toMSecsSinceEpoch()) * 10000 + 116444736000000000ull;
}

struct Progress : cmdProgressRunner_I {
  std::vector<int>* positions;
  std::vector<QString>* texts;
  int cancelAfter = -1;
  Progress(std::vector<int>* p, std::vector<QString>* t, int cancel)
      : positions(p), texts(t), cancelAfter(cancel) {}
  void SetTitle(const QString&) override {}
  void SetButtonText(const QString&) override {}
  void SetText(int line, const QString& text) override {
    if (line == 2) texts->push_back(text);
  }
  void SetProgress(int, int position) override {
    if (position > 0 || !positions->empty()) positions->push_back(position);
  }
  int GetRange() override { return 100; }
  void StartShow() override {}
  bool CancelRequested() override {
    return cancelAfter >= 0 && int(positions->size()) >= cancelAfter;
  }
  void Finish() override {}
};

struct Shell : cmdShell_I {
  std::vector<QString> messages;
  std::vector<QUrl> opened;
  std::vector<int> positions;
  std::vector<QString> texts;
  std::vector<int> tabs;
  bool openAnswer = true;
  int cancelAfter = -1;
  void BeginWaitCursor() override {}
  void EndWaitCursor() override {}
  std::unique_ptr<cmdProgressRunner_I> NewProgressRunner() override {
    return std::make_unique<Progress>(&positions, &texts, cancelAfter);
  }
  int MessageBox(const QString& text, int) override {
    messages.push_back(text);
    return kIdOK;
  }
  // A list message is noted as its headline (the text's first line) over
  // its lines, as messages were before they were counted; the whole text
  // and the lines are kept apart as well.
  std::vector<QString> summaries;
  std::vector<QStringList> lists;
  std::vector<int> listTypes;  // buttons and icon of each list message
  void ListMessageBox(const QString& text, const QStringList& lines, int type) override {
    messages.push_back(text.section(u'\n', 0, 0) + u'\n' + lines.join(u'\n'));
    summaries.push_back(text);
    lists.push_back(lines);
    listTypes.push_back(type);
  }
  bool OpenUrl(const QUrl& url) override {
    opened.push_back(url);
    return openAnswer;
  }
  void SetStatusText(int, const QString&) override {}
  void SelectLowerTab(int index) override { tabs.push_back(index); }
  void HideMapPopups() override {}
  bool EditPlaceMark(kdzPOI_C*, const QString&) override { return false; }
  bool EditDestination(kdzPOI_C*, bool) override { return false; }
};

// Hub events as "event/kind" texts (NTF_OBJS_CHANGED: "11/sub-code/object").
struct EventLog {
  std::vector<std::string> events;
  std::vector<void*> objects;
  int id;
  EventLog() { id = NotifySubscribe(&EventLog::On, this); }
  ~EventLog() { NotifyUnsubscribe(id); }
  static void On(int, int event, void* data, void* user) {
    auto* self = static_cast<EventLog*>(user);
    std::string e = std::to_string(event);
    if ((event == NTF_PHOTOS_CHANGED || event == NTF_MEDIA_CHANGED) && data)
      e += "/" + std::to_string(*static_cast<int*>(data));
    if (event == NTF_OBJS_CHANGED && data) {
      auto* c = static_cast<NtfObjChange_S*>(data);
      e += "/" + std::to_string(c->subCode);
      self->objects.push_back(c->object);
    }
    self->events.push_back(e);
  }
};

struct PhotoMgrTest : ::testing::Test {
  fs::path root = testenv::MakeTempDir("photomgr");
  fs::path pics = root / "pics";
  prjMgr_C& prj = prjMgr_C::g_GetPrjMgr();
  CPhotoManager& mgr = CPhotoManager::g_GetPhotoMgr();
  AppViewOptions_S& opts = AppViewOptions_S::g_GetViewOptions();
  Shell shell;
  std::u16string name = u"Trip";

  void SetUp() override {
    photofix::EnsureGuiApp();
    mgr.JoinKmzWriter();
    mgr.Clear();
    prj.CloseActivePrj();
    fs::create_directories(root / "program" / "icon");
    fs::create_directories(pics);
    // The pool's icons: one picture under each name the binding asks for.
    QImage icon(16, 16, QImage::Format_ARGB32);
    icon.fill(Qt::red);
    for (const char* n : {"camera", "media", "pin"})
      icon.save(QString::fromStdString((root / "program" / "icon" / n).string() + ".png"));
    prj.InitAppFolders(root / "program");
    ASSERT_EQ(prj.SetWorkspaceRoot(root / "Workspace"), PRJ_OK);
    int err = -1;
    ASSERT_NE(prj.CreatePrj(name, &err), nullptr);
    opts.m_photoZone = ZoneTime_C();
    opts.m_nMaxDiffPhotoTime = 120;
    opts.m_nGroupPhotoDistance = 50;
    mgr.m_nFailPauseMs = 0;
    GetCmdServices() = cmdServices_S{nullptr, &mgr, nullptr, &shell};
  }
  void TearDown() override {
    mgr.JoinKmzWriter();
    mgr.Clear();
    GetCmdServices() = cmdServices_S{};
    prj.CloseActivePrj();
  }

  prjObjLib_S* Prj() { return prj.GetPrjObjLib(); }

  // A track whose points are logged at the given UTC times, at longitudes
  // 8.0, 8.01, ... on latitude 47.
  kdzLine_C* Track(const std::vector<uint64_t>& times, double lat = 47.0) {
    kdzLine_C* line = Prj()->NewLine(nullptr, GetRouteRootType(), u"Walk");
    for (size_t i = 0; i < times.size(); ++i)
      kdzLine_C::InsertWayPointWithLog(Prj(), line, int(i), int(i),
                                       GeoPt_S(8.0 + 0.01 * double(i), lat, 400), nullptr, nullptr,
                                       uint32_t(times[i] >> 32), uint32_t(times[i]), 1);
    line->SetTimes(uint32_t(times[0] >> 32), uint32_t(times[0]));
    return line;
  }

  // A JPEG with that capture time ("YYYY:MM:DD hh:mm:ss"; empty: none).
  fs::path Jpeg(const std::string& file, const std::string& taken,
                std::vector<std::string> tags = {}) {
    if (!taken.empty()) tags.push_back("-DateTimeOriginal=" + taken);
    return photofix::MakeJpeg(pics, file, 64, 48, tags);
  }

  CPhoto* Add(const fs::path& p) { return mgr.AddPhoto(photofix::Q(p)); }

  kdzPOI_C* UserPlaceMark(const char16_t* n, double lon, double lat) {
    return static_cast<kdzPOI_C*>(
        NewPOI(n, prj.GetObjLib(), 0, 0, GeoPt_S(lon, lat, 0), GetPlaceMarkRootType(), nullptr, 0));
  }

  // Saves the project and opens it again, as a user's next session would.
  void Reopen() {
    ASSERT_EQ(prj.SaveActivePrj(true), PRJ_OK);
    mgr.Clear();
    int err = -1;
    ASSERT_NE(prj.ActivatePrj(name, &err), nullptr) << err;
    mgr.LoadPrjPhotos();
  }

  static double WpLon(kdzWayPoint_C* wp) { return wp ? wp->fLongitude : -1; }
};

}  // namespace photomgrtest
