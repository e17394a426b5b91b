// The logger controller: finding the logger on the CP210x ports or the stored
// port, the stored port option, result messages, stage texts and the
// progress callback. Loggers are simulated on pseudo-terminals that a fake
// sysfs names as CP210x bridges.
#include "logger/core/gpslink.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "gpslink_fixture.h"
#include "settings/langstring.h"

using namespace gpslinktest;

namespace {

enum PortKind { kGood, kSilent, kForeign, kMissing };

struct ScanCase {
  const char* name;
  std::vector<PortKind> ports;
  int result;
  int answering;  // index of the port that must answer, -1 for none
};

class ScanTest : public testing::TestWithParam<ScanCase> {};

TEST_P(ScanTest, TriesEveryCandidatePort) {
  const ScanCase& c = GetParam();
  SimBench bench;
  FakePorts sys;
  RecordingShell shell;
  SetGPSAutoScan(true);
  std::vector<std::string> paths;
  std::vector<loggersim::LoggerSim*> sims;
  for (size_t i = 0; i < c.ports.size(); ++i) {
    std::string target = "/nonexistent/tty" + std::to_string(i);
    loggersim::LoggerSim* sim = nullptr;
    if (c.ports[i] != kMissing) {
      loggersim::Config cfg;
      if (c.ports[i] == kForeign) cfg.identity = "OTHER GPS";
      sim = &bench.Add(cfg);
      loggersim::Faults f;
      f.silent = c.ports[i] == kSilent;
      sim->SetFaults(f);
      target = sim->DevicePath();
    }
    sims.push_back(sim);
    paths.push_back(sys.Add("ttyUSB" + std::to_string(i), target));
  }
  gpsLink_C link;
  int result = -1;
  gpsDevice_C* dev = link.Connect(&result);
  EXPECT_EQ(result, c.result);
  ASSERT_EQ(dev != nullptr, c.answering >= 0);
  if (c.answering >= 0) {
    EXPECT_EQ(link.port, paths[size_t(c.answering)]);
    EXPECT_EQ(dev->Port(), paths[size_t(c.answering)]);
  }
  // Every port before the answering one (all of them when none answered)
  // was tried: a simulator that was asked to identify itself saw PKWL000.
  const size_t tried = c.answering >= 0 ? size_t(c.answering) + 1 : c.ports.size();
  for (size_t i = 0; i < sims.size(); ++i) {
    if (!sims[i] || c.ports[i] == kSilent) continue;
    auto rx = sims[i]->Received();
    const bool asked = std::find(rx.begin(), rx.end(), "PKWL000,KWL") != rx.end();
    EXPECT_EQ(asked, i < tried) << "port " << i;
  }
  link.Release();
}

INSTANTIATE_TEST_SUITE_P(
    Ports, ScanTest,
    testing::Values(ScanCase{"NoBridge", {}, LOGGER_NO_CONNECT, -1},
                    ScanCase{"OneGood", {kGood}, LOGGER_OK, 0},
                    ScanCase{"SilentThenGood", {kSilent, kGood}, LOGGER_OK, 1},
                    ScanCase{"ForeignThenSilentThenGood", {kForeign, kSilent, kGood}, LOGGER_OK, 2},
                    ScanCase{"MissingThenGood", {kMissing, kGood}, LOGGER_OK, 1},
                    ScanCase{"OnlySilent", {kSilent, kSilent}, LOGGER_NO_DEVICE, -1},
                    ScanCase{"SilentThenMissing", {kSilent, kMissing}, LOGGER_NO_DEVICE, -1},
                    ScanCase{"OnlyMissing", {kMissing}, LOGGER_NO_CONNECT, -1}),
    [](const testing::TestParamInfo<ScanCase>& info) { return info.param.name; });

TEST(GpsLink, OtherSerialAdaptersAreNotScanned) {
  SimBench bench;
  FakePorts sys;
  RecordingShell shell;
  SetGPSAutoScan(true);
  loggersim::LoggerSim& sim = bench.Add();
  sys.Add("ttyUSB0", sim.DevicePath(), "ftdi_sio");
  gpsLink_C link;
  int result = -1;
  EXPECT_EQ(link.Connect(&result), nullptr);
  EXPECT_EQ(result, LOGGER_NO_CONNECT);
  EXPECT_TRUE(sim.Received().empty());
}

TEST(GpsLink, CancelDuringTheScanIsACancel) {
  SimBench bench;
  FakePorts sys;
  RecordingShell shell;
  SetGPSAutoScan(true);
  loggersim::LoggerSim& silent = bench.Add();
  loggersim::Faults f;
  f.silent = true;
  silent.SetFaults(f);
  loggersim::LoggerSim& good = bench.Add();
  sys.Add("ttyUSB0", silent.DevicePath());
  sys.Add("ttyUSB1", good.DevicePath());
  // The user presses Cancel while the first port is tried; the scan sees it
  // before the next port.
  int scans = 0;
  shell.progress.cancelWhen = [&](const QString& t) {
    return t.startsWith("Scan") && ++scans == 3;
  };
  TestProgress dlg(shell.progress);
  gpsLink_C link(&dlg);
  ptrList_T<kdzLine_C> tracks;
  EXPECT_EQ(link.DownloadLog(nullptr, tracks, 60), LOGGER_CANCELLED);
  EXPECT_EQ(link.device, nullptr);
  EXPECT_TRUE(good.Received().empty());
  // A cancel is no failure: nothing to show.
  ShowLoggerError(LOGGER_CANCELLED);
  EXPECT_TRUE(shell.messages.empty());
}

TEST(GpsLink, StoredPortWithoutScan) {
  SimBench bench;
  FakePorts sys;
  RecordingShell shell;
  loggersim::LoggerSim& sim = bench.Add();
  SetGPSAutoScan(false);

  // A COM number from another system names no device: nothing is opened.
  ASSERT_TRUE(SetGPSComPort(255));
  EXPECT_EQ(GetGPSPortPath(), "");
  {
    gpsLink_C link;
    int result = -1;
    EXPECT_EQ(link.Connect(&result), nullptr);
    EXPECT_EQ(result, LOGGER_NO_CONNECT);
  }
  // A silent logger on the stored port is "cannot connect", as every
  // failure of a fixed port.
  loggersim::LoggerSim& silent = bench.Add();
  loggersim::Faults f;
  f.silent = true;
  silent.SetFaults(f);
  ASSERT_TRUE(SetGPSPortPath(silent.DevicePath()));
  {
    gpsLink_C link;
    int result = -1;
    EXPECT_EQ(link.Connect(&result), nullptr);
    EXPECT_EQ(result, LOGGER_NO_CONNECT);
  }
  ASSERT_TRUE(SetGPSPortPath(sim.DevicePath()));
  gpsLink_C link;
  LoggerSettings_S s;
  ASSERT_EQ(link.ReadSettings(&s), LOGGER_OK);
  EXPECT_EQ(s.interval, 5);
  EXPECT_EQ(link.port, sim.DevicePath());
  EXPECT_EQ(link.device, nullptr);  // closed after the operation
  SetGPSAutoScan(true);
}

TEST(GpsLink, StoredPortOption) {
  EXPECT_TRUE(SetGPSPortPath("/dev/ttyUSB3"));
  EXPECT_EQ(GetGPSPortPath(), "/dev/ttyUSB3");
  // Relative and empty paths are refused and leave the stored one.
  EXPECT_FALSE(SetGPSPortPath("ttyUSB4"));
  EXPECT_FALSE(SetGPSPortPath(""));
  EXPECT_EQ(GetGPSPortPath(), "/dev/ttyUSB3");
  // Over-long paths are refused, never cut.
  EXPECT_FALSE(SetGPSPortPath("/" + std::string(5000, 'x')));
  EXPECT_EQ(GetGPSPortPath(), "/dev/ttyUSB3");
  ASSERT_TRUE(SetGPSComPort(7));
  EXPECT_EQ(GetGPSPortPath(), "");
  EXPECT_EQ(PortNumberOf("/dev/ttyUSB12"), 12);
  EXPECT_EQ(PortNumberOf("/dev/rfcomm"), 0);
}

TEST(GpsLink, EveryResultCodeHasItsMessage) {
  const struct {
    int code;
    const char* text;
  } cases[] = {
      {LOGGER_OK, ""},
      {LOGGER_NO_CONNECT, "Failed to connect GPS module!"},
      {LOGGER_WRITE_FAILED, "Failed to write data into GPS module!"},
      {LOGGER_READ_FAILED, "Failed to read data from GPS module!"},
      {LOGGER_PROJECT_FAILED, "Failed to write data into current project!"},
      {LOGGER_CANCELLED, ""},
      {LOGGER_NO_DATA, "No data in device."},
      {LOGGER_NO_DEVICE, "Switch is not turned on or incompatible GPS device!"},
      {99, ""},
  };
  for (const auto& c : cases) {
    RecordingShell shell;
    ShowLoggerError(c.code);
    EXPECT_EQ(LoggerResultMessage(c.code), QString::fromUtf8(c.text)) << c.code;
    if (*c.text) {
      ASSERT_EQ(shell.messages.size(), 1u) << c.code;
      EXPECT_EQ(shell.messages[0], QString::fromUtf8(c.text));
      EXPECT_EQ(shell.kinds[0], kMbIconError);
    } else {
      EXPECT_TRUE(shell.messages.empty()) << c.code;
    }
  }
}

TEST(GpsLink, StageTextsAndTheProgressCallback) {
  EXPECT_EQ(LoggerStageText(STAGE_SCAN_PORT, 3, 0), "Scanning serial port 3 ... ");
  EXPECT_EQ(LoggerStageText(STAGE_CREATE_LINE, 2, 0), "Creating track 2 ... ");
  EXPECT_EQ(LoggerStageText(STAGE_RETRIEVE, 2048, 65535),
            "Retrieve log data (2048 bytes read / total: 65535 bytes) ...");
  EXPECT_EQ(LoggerStageText(STAGE_CLEAR_LOG, 0, 0), "Clear log ... ");
  EXPECT_TRUE(LoggerStageText(110, 0, 0).isEmpty());

  TestProgress::Log log;
  TestProgress dlg(log);
  EXPECT_TRUE(LoggerProgressCallback(40, &dlg, STAGE_READ_LOG, 0, 0));
  EXPECT_EQ(log.line2.back(), "Read log ... ");
  EXPECT_EQ(log.positions.back(), 40);
  // An unknown stage stops the operation, as does the user's cancel.
  EXPECT_FALSE(LoggerProgressCallback(41, &dlg, 110, 0, 0));
  log.cancelled = true;
  EXPECT_FALSE(LoggerProgressCallback(42, &dlg, STAGE_READ_LOG, 0, 0));
  EXPECT_TRUE(LoggerProgressCallback(1, nullptr, STAGE_READ_LOG, 0, 0));
}

TEST(GpsLink, WriteTurnsAnIntervalOfZeroIntoFiveSeconds) {
  SimBench bench;
  FakePorts sys;
  RecordingShell shell;
  loggersim::Config cfg;
  cfg.interval = 12;
  loggersim::LoggerSim& sim = bench.Add(cfg);
  sys.Add("ttyUSB0", sim.DevicePath());
  SetGPSAutoScan(true);
  gpsLink_C link;
  LoggerSettings_S req;
  req.Reset();
  req.interval = 0;
  ASSERT_EQ(link.WriteSettings(req), LOGGER_OK);
  EXPECT_EQ(sim.GetState().interval, 5);
}

}  // namespace
