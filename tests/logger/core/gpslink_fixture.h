#pragma once
// Shared pieces of the logger link and command tests: a shell that
// records what the commands show and answers their questions, simulated
// loggers on pseudo-terminals found through a fake sysfs, and an open
// project.
#include <gtest/gtest.h>

#include <QtCore/QString>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/testenv.h"
#include "logger/core/gpslink.h"
#include "logger/core/loggerclock.h"
#include "logger/core/loggershell.h"
#include "loggersim/loggersim.h"
#include "mtkimage/mtkimage.h"
#include "plat/portscan.h"
#include "settings/options.h"
#include "store/command/cmdsvc.h"
#include "store/model/kdzmodel.h"
#include "store/project/prjmgr.h"

namespace gpslinktest {

namespace fs = std::filesystem;

// A progress dialog that records its lines and can ask to cancel.
class TestProgress : public LoggerProgress_I {
 public:
  struct Log {
    std::vector<QString> line2;
    std::vector<int> positions;
    int hides = 0, ends = 0, finishes = 0, shows = 0;
    // Asked at every line-2 text; true requests the cancel.
    std::function<bool(const QString& text)> cancelWhen;
    bool cancelled = false;
  };
  explicit TestProgress(Log& log) : m_log(log) {}
  void SetTitle(const QString&) override {}
  void SetButtonText(const QString&) override {}
  void SetText(int line, const QString& text) override {
    if (line != 2) return;
    m_log.line2.push_back(text);
    if (m_log.cancelWhen && m_log.cancelWhen(text)) m_log.cancelled = true;
  }
  void SetProgress(int range, int pos) override {
    m_range = range;
    m_log.positions.push_back(pos);
  }
  int Range() const override { return m_range; }
  void StartShow() override { ++m_log.shows; }
  bool CancelRequested() const override { return m_log.cancelled; }
  void Hide() override { ++m_log.hides; }
  void End() override { ++m_log.ends; }
  void Finish() override { ++m_log.finishes; }

 private:
  Log& m_log;
  int m_range = 100;
};

// Records messages, answers questions; installed as the logger's shell and
// as the command services' shell for the test's length.
class RecordingShell : public LoggerShell_I, public cmdShell_I {
 public:
  RecordingShell() : m_oldCmdShell(GetCmdServices().shell) {
    SetLoggerShell(this);
    GetCmdServices().shell = this;
  }
  ~RecordingShell() override {
    SetLoggerShell(nullptr);
    GetCmdServices().shell = m_oldCmdShell;
  }

  std::unique_ptr<LoggerProgress_I> NewProgress() override {
    ++progresses;
    return std::make_unique<TestProgress>(progress);
  }
  QWidget* MainWindow() override { return nullptr; }
  bool ShowHint(const QString& caption, const QString& text, int countdown, const char16_t* module,
                int line) override {
    hints.push_back(text);
    return true;
  }
  void BindPhotosByTime() override { ++binds; }

  void BeginWaitCursor() override {}
  void EndWaitCursor() override {}
  std::unique_ptr<cmdProgressRunner_I> NewProgressRunner() override { return nullptr; }
  // Boxes with only OK are messages (kinds holds their icon); the others
  // are questions.
  int MessageBox(const QString& text, int type) override {
    if ((type & 0x0F) == kMbOK) {
      messages.push_back(text);
      kinds.push_back(type & 0xF0);
      return kIdOK;
    }
    questions.push_back(text);
    return answerYes ? kIdYes : kIdNo;
  }
  bool OpenUrl(const QUrl&) override { return false; }
  void SetStatusText(int, const QString&) override {}
  void HideMapPopups() override { ++popupsHidden; }
  void SelectLowerTab(int index) override { tabs.push_back(index); }
  bool EditPlaceMark(kdzPOI_C*, const QString&) override { return false; }
  bool EditDestination(kdzPOI_C*, bool) override { return false; }

  TestProgress::Log progress;
  int progresses = 0;
  std::vector<QString> hints, messages, questions;
  std::vector<int> kinds;
  bool answerYes = true;
  int popupsHidden = 0, binds = 0;
  std::vector<int> tabs;

 private:
  cmdShell_I* m_oldCmdShell;
};

// A fake sysfs whose CP210x ttys are symbolic links to pseudo-terminals.
class FakePorts {
 public:
  FakePorts() : m_root(testenv::MakeTempDir("sysfs")), m_dev(testenv::MakeTempDir("dev")) {
    fs::create_directories(m_root / "class" / "tty");
    fs::create_directories(m_root / "drivers" / "cp210x");
    fs::create_directories(m_root / "drivers" / "ftdi_sio");
    SetPortScanRoots({m_root.string(), m_dev.string()});
  }
  ~FakePorts() { SetPortScanRoots({}); }

  // A tty named name whose device node leads to target (any path; it need
  // not exist). Returns the node's path as the scan lists it.
  std::string Add(const std::string& name, const std::string& target,
                  const std::string& driver = "cp210x") {
    fs::path dev = m_root / "devices" / name;
    fs::create_directories(dev);
    fs::create_directory_symlink(m_root / "drivers" / driver, dev / "driver");
    fs::create_directories(m_root / "class" / "tty" / name);
    fs::create_directory_symlink(dev, m_root / "class" / "tty" / name / "device");
    fs::create_symlink(target, m_dev / name);
    return (m_dev / name).string();
  }
  fs::path DevRoot() const { return m_dev; }

 private:
  fs::path m_root, m_dev;
};

// The program's logger clock, which the simulators share, runs this many
// times faster than real time.
constexpr double kSpeedup = 10;

// Simulated loggers and the scaled clock every new connection takes.
class SimBench {
 public:
  SimBench() : m_clock(kSpeedup) { SetDefaultLoggerClock(&m_clock); }
  ~SimBench() {
    for (auto& s : m_sims) s->Stop();
    SetDefaultLoggerClock(nullptr);
  }

  loggersim::LoggerSim& Add(loggersim::Config cfg = loggersim::Config()) {
    // One clock for both sides; it waits for a simulator thread that a
    // loaded machine does not schedule.
    cfg.clockMs = [this] { return m_clock.KeeperNowMs(); };
    cfg.nmeaPeriodMs = 250;
    cfg.eraseDelayMs = 2000;
    m_sims.push_back(std::make_unique<loggersim::LoggerSim>(cfg));
    std::string error;
    EXPECT_TRUE(m_sims.back()->Start(&error)) << error;
    return *m_sims.back();
  }

 private:
  ScaledLoggerClock_C m_clock;
  std::vector<std::unique_ptr<loggersim::LoggerSim>> m_sims;
};

// The program folder, workspace and an open, empty project.
class ProjectBench {
 public:
  ProjectBench() {
    prjMgr_C& mgr = prjMgr_C::g_GetPrjMgr();
    mgr.CloseActivePrj();
    fs::path root = testenv::MakeTempDir("prj");
    mgr.InitAppFolders(root / "program");
    EXPECT_EQ(mgr.SetWorkspaceRoot(root / "Workspace"), 0);
    std::u16string name = u"Logged";
    int err = 0;
    EXPECT_NE(mgr.CreatePrj(name, &err), nullptr) << err;
    m_name = name;
  }
  ~ProjectBench() { prjMgr_C::g_GetPrjMgr().CloseActivePrj(); }

  prjObjLib_S* Project() const {
    kdzLib_C* lib = prjMgr_C::g_GetPrjMgr().GetObjLib();
    return lib ? lib->GetOwner() : nullptr;
  }
  const std::u16string& Name() const { return m_name; }

  // Live tracks, place marks and VPs of the open project.
  int Count(uint8_t type) const {
    ptrList_T<> list;
    return kdzLib_C::QueryAll(prjMgr_C::g_GetPrjMgr().GetObjLib(), type, list);
  }

 private:
  std::u16string m_name;
};

// A track of n points 5 s apart from t0, every `pushEvery`-th one a
// push-to-log record (0: none); a new sector when one is full.
inline std::vector<uint8_t> TrackImage(int n, uint32_t t0 = 1718000000u, int pushEvery = 0) {
  mtkimage::Builder b(mtkimage::kCommonMask | mtkimage::kRcr);
  for (int i = 0; i < n; ++i) {
    mtkimage::Record r =
        mtkimage::MakeRecord(t0 + 5u * i, 48.1 + i * 1e-4, 11.5 + i * 1e-4, 500.0f + i % 7, 4.5f);
    r.rcr = pushEvery && i % pushEvery == pushEvery - 1 ? mtkimage::kRcrButton : mtkimage::kRcrTime;
    b.Add(r);
  }
  return b.Image();
}

}  // namespace gpslinktest
