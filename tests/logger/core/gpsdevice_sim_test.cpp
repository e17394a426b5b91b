// The logger link against the simulated logger on a pseudo-terminal: the real
// serial port, the reader thread and every operation, headless. Both sides run
// on one clock many times faster than real time, so the link's long time-outs
// pass quickly while its time constants stay as in the product; the clock
// waits for a logger thread the machine does not schedule.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "common/wait.h"
#include "logger/core/gpsdevice.h"
#include "loggersim/loggersim.h"
#include "mtkimage/mtkimage.h"

namespace {

// A track of `records` points: memory in use up to the last record.
std::vector<uint8_t> TrackImage(int records) {
  mtkimage::Builder b(mtkimage::kCommonMask | mtkimage::kRcr);
  for (int i = 0; i < records; ++i) {
    mtkimage::Record r;
    r.time = 1718000000u + 5u * i;
    r.lat = 48.1 + i * 1e-4;
    r.lon = 11.5 + i * 1e-4;
    r.height = 500.0f + i % 50;
    r.speed = 4.5f;
    // Records 7, 507, 1007 and so on are marked as button presses, so the image holds both kinds
    // of record.
    r.rcr = i % 500 == 7 ? mtkimage::kRcrButton : mtkimage::kRcrTime;
    b.Add(r);
  }
  return b.Image();
}

// What a download must deliver: memory from 0 to the end of the last sector in use.
std::vector<uint8_t> Expected(const loggersim::LoggerSim& sim) {
  std::vector<uint8_t> mem = sim.Memory();
  int64_t last = LastLogAddress(sim.GetState().nextWriteAddress);
  // The unused rest of the last sector belongs to the result, because a download runs to the
  // sector's end. For an empty log last is -1 and the range is empty.
  return std::vector<uint8_t>(mem.begin(), mem.begin() + (last + 1));
}

// What the progress callback saw during one operation. The test reads it afterwards, and through
// answer it can also steer the operation while it runs.
struct Seen {
  std::vector<int> stages;
  std::vector<int> positions;
  int lastArg2 = 0;
  std::function<bool(int stage, int arg1)> answer;
};

// The user pointer must be a Seen that outlives the operation. Returning false asks the device to
// cancel; without an answer function the operation always goes on. The last argument is kept only
// for STAGE_RETRIEVE, where it is the total number of bytes.
bool Record(int position, void* user, int stage, int arg1, int arg2) {
  Seen* s = static_cast<Seen*>(user);
  s->stages.push_back(stage);
  s->positions.push_back(position);
  if (stage == STAGE_RETRIEVE) s->lastArg2 = arg2;
  return s->answer ? s->answer(stage, arg1) : true;
}

// The real port, whose close first waits until the logger has taken every
// byte written. A serial line drains before it closes; a
// pseudo-terminal does not, and a simulator thread that runs late would judge
// the last command, a speed switch, at the line speed of the next open.
class DrainingPort : public CSerialPort {
 public:
  // Both pointers are borrowed from the fixture. The counter is shared by all ports opened on one
  // simulator, because the simulator's own count also runs on across a reopen.
  DrainingPort(loggersim::LoggerSim* sim, int64_t* written) : sim_(sim), written_(written) {}
  void Write(const void* d, size_t n) override {
    // The bytes are counted only after the write has returned, so a write that throws does not
    // leave Close() waiting for bytes that were not sent.
    CSerialPort::Write(d, n);
    *written_ += static_cast<int64_t>(n);
  }
  void Close() override {
    // A port that is already closed has nothing to drain. A stopped simulator takes no more bytes,
    // so the wait ends as soon as it is no longer running. The port is closed whatever the outcome
    // of the wait.
    if (IsOpen()) {
      testenv::WaitUntil(
          [&] { return !sim_->Running() || sim_->GetState().inputBytes >= *written_; });
    }
    CSerialPort::Close();
  }

 private:
  loggersim::LoggerSim* sim_;
  int64_t* written_;
};

// Start() must come first, since Device() takes its path and clock from the simulator made there.
// The devices are locals of the tests or of their loop bodies, so they are gone before the clock
// and the simulator they point to are replaced or destroyed.
class OverSim : public testing::Test {
 protected:
  // Program and logger run at the same pace.
  void Start(loggersim::Config cfg = loggersim::Config(), double speedup = 20) {
    // This replaces whatever period the caller's configuration had.
    cfg.nmeaPeriodMs = 250;
    sim.reset();  // it reads the clock until it stops
    clock = std::make_unique<ScaledLoggerClock_C>(speedup);
    // The simulator reads the time as the clock's keeper. While its thread gets no processor time
    // the clock holds back, so the program's time-outs cannot run out against a logger that had no
    // chance to answer.
    cfg.clockMs = [c = clock.get()] { return c->KeeperNowMs(); };
    sim = std::make_unique<loggersim::LoggerSim>(cfg);
    // The count must start again with the new simulator, or DrainingPort would wait for bytes that
    // were sent to the previous one.
    written = 0;
    std::string error;
    ASSERT_TRUE(sim->Start(&error)) << error;
  }
  std::unique_ptr<gpsDevice_C> Device() {
    auto d = std::make_unique<gpsDevice_C>(DEVICE_VRN, sim->DevicePath());
    d->SetClock(clock.get());
    // The factory can run several times for one device, as a change of line speed reopens the
    // port. Each new port adds to the same counter.
    d->SetTransportFactory([this] { return std::make_unique<DrainingPort>(sim.get(), &written); });
    return d;
  }
  std::unique_ptr<gpsDevice_C> Opened() {
    auto d = Device();
    // ASSERT_EQ works only in functions that return void, so a failed open is reported here and
    // the device is returned all the same.
    EXPECT_EQ(d->Open(nullptr), LOGGER_OK)
        << LoggerSide() << (d->IsLost() ? ", the program lost the line: " + d->LostReason() : "");
    return d;
  }
  // What the logger saw of the line, for a link that failed.
  std::string LoggerSide() {
    const loggersim::State st = sim->GetState();
    const std::vector<std::string> got = sim->Received();
    return "logger: running " + std::to_string(sim->Running()) + ", took " +
           std::to_string(st.inputBytes) + " bytes (program wrote " + std::to_string(written) +
           "), garbled " + std::to_string(st.garbledBytes) + ", rejected " +
           std::to_string(st.rejectedSentences) + ", baud " + std::to_string(st.baud) +
           ", sentences " + std::to_string(got.size()) +
           (got.empty() ? std::string() : ", last " + got.back()) + ", clock " +
           std::to_string(clock->NowMs());
  }
  // Counts how often the logger changed to this speed, so a test can tell a speed that was
  // restored from one that was never left.
  int Switches(int baud) {
    auto v = sim->GetState().baudSwitches;
    return static_cast<int>(std::count(v.begin(), v.end(), baud));
  }
  bool SimReceived(const std::string& body) {
    auto v = sim->Received();
    return std::find(v.begin(), v.end(), body) != v.end();
  }

  // Members are destroyed in reverse order. The simulator reads the clock until it stops, so the
  // clock has to be declared first.
  std::unique_ptr<ScaledLoggerClock_C> clock;
  std::unique_ptr<loggersim::LoggerSim> sim;
  int64_t written = 0;  // bytes the program wrote to the current simulator
};

TEST_F(OverSim, IdentifiesReadsEverySettingAndOpensAgain) {
  loggersim::Config cfg;
  cfg.formatMask = 0x000A003F;
  cfg.recordCount = 0x1234;
  Start(cfg);
  sim->SetMemory(TrackImage(100));
  auto dev = Device();
  Seen seen;
  // The first two numbers are the range of positions the operation may report, from start to end.
  DeviceProgress_S open{0, 100, Record, &seen};
  ASSERT_EQ(dev->Open(&open), LOGGER_OK);
  EXPECT_EQ(open.current, 100);
  EXPECT_STREQ(dev->Settings().idText.c_str(), "VRN GPS Logger");

  // The record of the open is dropped, so the checks below see only the positions of
  // ReadSettings().
  seen = Seen();
  DeviceProgress_S p{10, 90, Record, &seen};
  LoggerSettings_S s;
  ASSERT_EQ(dev->ReadSettings(&p, &s), LOGGER_OK);
  EXPECT_EQ(dev->CountSettingsAnswered(), 11);
  EXPECT_EQ(s.port, sim->DevicePath());
  EXPECT_STREQ(s.firmware.c_str(), "B-core_1.2");
  EXPECT_STREQ(s.loggerVersion.c_str(), "MTK Logger: V1.350000");
  EXPECT_STREQ(s.deviceName.c_str(), "Ombrix Trail");
  EXPECT_EQ(s.nameSupported, 1);
  EXPECT_EQ(s.formatMask, 0x000A003Fu);
  EXPECT_EQ(s.heightFlag, 1);
  EXPECT_EQ(s.speedFlag, 1);
  EXPECT_EQ(s.buttonFlag, 1);
  EXPECT_EQ(s.interval, 5);
  EXPECT_EQ(s.distance, 0);
  EXPECT_EQ(s.speed, 0);
  EXPECT_EQ(s.recordMethod, 1);
  EXPECT_EQ(s.loggingOn, 1);
  EXPECT_EQ(s.flashId, 0x1620C2);
  EXPECT_EQ(s.recordCount, 0x1234);
  EXPECT_EQ(s.nextWriteAddress, static_cast<int>(TrackImage(100).size()));
  // One percent of 0x400000 bytes is about 41,900, far more than a hundred points take, so the cut
  // percentage is 0.
  EXPECT_EQ(s.memoryUsed, 0);
  ASSERT_GE(seen.stages.size(), 2u);
  EXPECT_EQ(seen.stages.front(), STAGE_READ_STATUS);
  EXPECT_EQ(seen.positions.front(), 10);
  EXPECT_EQ(seen.positions.back(), 90);
  // The bar may stand still but must not run backwards.
  EXPECT_TRUE(std::is_sorted(seen.positions.begin(), seen.positions.end()));

  dev->Close();
  EXPECT_FALSE(dev->IsOpen());
  EXPECT_EQ(dev->Open(nullptr), LOGGER_OK) << "the logger stays on the line across a reopen";
}

TEST_F(OverSim, WritesTheRequestAndRestoresTheLoggingState) {
  for (bool logging : {true, false}) {
    loggersim::Config cfg;
    cfg.logging = logging;
    cfg.formatMask = 0x000A003F;  // with the distance bit 19
    Start(cfg);
    auto dev = Opened();
    // Only the fields set here are to change. Fields left at their defaults, such as the speed and
    // button flags, must leave the logger's values alone.
    LoggerSettings_S req;
    req.interval = 10;
    req.distance = 20;
    req.speed = 30;
    req.recordMethod = 0;
    req.heightFlag = 0;
    req.deviceName.Assign("Hike");
    ASSERT_EQ(dev->WriteSettings(req, nullptr), LOGGER_OK) << logging;
    loggersim::State st = sim->GetState();
    EXPECT_EQ(st.interval, 10);
    EXPECT_EQ(st.distance, 20);
    EXPECT_EQ(st.speed, 30);
    // Method 0 in the settings is stored as 2 on the logger, the reverse of how a reply to item 6
    // is read.
    EXPECT_EQ(st.recordMethod, 2);
    EXPECT_EQ(st.formatMask, 0x000A002Fu) << "only the height bit goes";
    EXPECT_EQ(st.name, "Hike");
    EXPECT_EQ(st.logging, logging) << "logging state restored; " << LoggerSide();
    // The start command goes out only if the logger was recording before, so a logger that was
    // switched off stays off.
    EXPECT_EQ(SimReceived("PMTK182,4"), logging);
  }
}

TEST_F(OverSim, WriteBoundsValuesAndLeavesTheNameAloneWhenEmpty) {
  struct Case {
    int interval;
    const char* sent;
    int stored;
  };
  // The interval is held between 1 and 999 seconds and sent in tenths: 0 goes out as 10 and 5000
  // as 9990.
  for (const Case& c : {Case{0, "PMTK182,1,3,10", 1}, Case{5000, "PMTK182,1,3,9990", 999}}) {
    Start();
    auto dev = Opened();
    LoggerSettings_S req;
    req.interval = c.interval;
    ASSERT_EQ(dev->WriteSettings(req, nullptr), LOGGER_OK);
    EXPECT_TRUE(SimReceived(c.sent)) << c.sent;
    EXPECT_EQ(sim->GetState().interval, c.stored);
    EXPECT_EQ(sim->GetState().name, "Ombrix Trail");
    // rfind with position 0 tests only the start of the sentence. Asking for the name, PKWL002,2,
    // is allowed; only the sentence that writes it must be absent.
    for (const std::string& b : sim->Received()) EXPECT_NE(b.rfind("PKWL002,1", 0), 0u) << b;
  }
}

TEST_F(OverSim, ARefusedWriteIsAFailure) {
  // These are the flags other than 3, the one that means done. Each of them must make the whole
  // write fail and leave the logger's interval of 5 in place.
  for (int flag : {0, 1, 2}) {
    Start();
    loggersim::Faults f;
    f.rejectFlag = flag;
    sim->SetFaults(f);
    auto dev = Opened();
    LoggerSettings_S req;
    req.interval = 30;
    EXPECT_EQ(dev->WriteSettings(req, nullptr), LOGGER_WRITE_FAILED) << flag;
    EXPECT_EQ(sim->GetState().interval, 5);
    ASSERT_FALSE(dev->RejectedAcks().empty());
    EXPECT_EQ(dev->RejectedAcks().front().flag, flag);
  }
}

TEST_F(OverSim, ANameThatWouldBreakTheSentenceIsRefusedBeforeAnythingIsSent) {
  Start();
  auto dev = Opened();
  LoggerSettings_S req;
  req.interval = 30;
  // The comma and the star would end the name early and put further fields on the line, here those
  // of the erase command.
  req.deviceName.Assign("Hike,PMTK182,6,1*");
  EXPECT_EQ(dev->WriteSettings(req, nullptr), LOGGER_WRITE_FAILED);
  // A write begins by stopping the recording. That this command is missing shows that the name is
  // checked before the first sentence goes out, so the valid interval of 30 is not written either.
  EXPECT_FALSE(SimReceived("PMTK182,5"));
  EXPECT_EQ(sim->GetState().interval, 5);
  EXPECT_EQ(sim->GetState().name, "Ombrix Trail");
}

TEST_F(OverSim, EraseIsConfirmedAndLeavesAnEmptyLog) {
  Start();
  sim->SetMemory(TrackImage(3000));
  auto dev = Opened();
  Seen seen;
  DeviceProgress_S p{10, 100, Record, &seen};
  ASSERT_EQ(dev->EraseLog(&p), LOGGER_OK);
  EXPECT_EQ(sim->GetState().erases, 1);
  EXPECT_EQ(sim->GetState().nextWriteAddress, 0u);
  std::vector<uint8_t> mem = sim->Memory();
  EXPECT_TRUE(std::all_of(mem.begin(), mem.end(), [](uint8_t b) { return b == 0xFF; }));
  EXPECT_EQ(seen.stages.front(), STAGE_CLEAR_LOG);
  EXPECT_EQ(seen.positions.back(), 100);
  std::vector<uint8_t> image;
  // With no sector in use there is nothing to request. The download succeeds at once with an empty
  // image and leaves the transfer idle.
  EXPECT_EQ(dev->DownloadLog(&image, nullptr, nullptr), LOGGER_OK);
  EXPECT_TRUE(image.empty());
  EXPECT_EQ(dev->TransferState(), TRANSFER_IDLE);
}

TEST_F(OverSim, EraseRefusedOrNeverConfirmedFails) {
  loggersim::Faults refused;
  refused.rejectFlag = 2;
  loggersim::Faults endless;
  endless.eraseNeverCompletes = true;
  for (const loggersim::Faults& f : {refused, endless}) {
    Start(loggersim::Config(), 100);  // 100 s of waiting take one second
    sim->SetFaults(f);
    auto dev = Opened();
    // Time is taken from the clock the link itself uses, so it can be compared with kEraseMs
    // whatever the speed-up.
    const int64_t t0 = clock->NowMs();
    EXPECT_EQ(dev->EraseLog(nullptr), LOGGER_WRITE_FAILED);
    const int64_t took = clock->NowMs() - t0;
    // Tells the refused erase, which ends with the logger's answer, from the one that is never
    // confirmed and has to use up the full time-out.
    if (f.rejectFlag >= 0) {
      EXPECT_LT(took, gpsDevice_C::kEraseMs) << "a refused erase is not waited for";
    } else {
      EXPECT_GE(took, gpsDevice_C::kEraseMs);
    }
    EXPECT_EQ(sim->GetState().erases, 0);
  }
}

TEST_F(OverSim, DownloadsByteForByteAtEitherSpeed) {
  struct Case {
    const char* firmware;
    bool high;
  };
  // M-core needs release 2.0 for the fast download, so 1.9 stays at 115200, while B-core 1.2
  // switches to 460800.
  for (const Case& c : {Case{"M-core_1.9", false}, Case{"B-core_1.2", true}}) {
    loggersim::Config cfg;
    cfg.firmware = c.firmware;
    Start(cfg);
    sim->SetMemory(TrackImage(4000));  // a little over two sectors
    auto dev = Opened();
    std::vector<uint8_t> image;
    std::string name;
    Seen seen;
    DeviceProgress_S p{10, 90, Record, &seen};
    ASSERT_EQ(dev->DownloadLog(&image, &p, &name), LOGGER_OK) << c.firmware << "; " << LoggerSide();
    std::vector<uint8_t> expected = Expected(*sim);
    EXPECT_EQ(expected.size(), 0x30000u);
    EXPECT_TRUE(image == expected) << c.firmware << ": image differs";
    EXPECT_EQ(name, "Ombrix Trail");
    EXPECT_EQ(Switches(460800), c.high ? 1 : 0) << c.firmware;
    EXPECT_EQ(sim->GetState().baud, 115200) << "line speed restored";
    // The three sectors are 0x30000 bytes, read in requests of 0x8000: six requests and no
    // repeats.
    EXPECT_EQ(sim->GetState().memoryRequests, 6);
    EXPECT_EQ(seen.stages.front(), STAGE_READ_LOG);
    EXPECT_EQ(seen.positions.back(), 90);
    // The total is the number of bytes (last address 0x2FFFF).
    EXPECT_EQ(seen.lastArg2, 0x30000);
    // The connection is usable afterwards.
    EXPECT_TRUE(dev->IsOpen());
    LoggerSettings_S s;
    EXPECT_EQ(dev->ReadSettings(nullptr, &s), LOGGER_OK);
  }
}

TEST_F(OverSim, DamagedRepliesAreAskedForAgain) {
  struct Case {
    const char* what;
    loggersim::Faults faults;
  };
  // Each row sets a single fault, on one numbered reply, so any extra request comes from that
  // fault alone.
  std::vector<Case> cases(4);
  cases[0].what = "dropped reply";
  cases[0].faults.dropReply = 3;
  cases[1].what = "shortened reply";
  cases[1].faults.shortReply = 17;
  cases[2].what = "corrupted checksum";
  cases[2].faults.badChecksumReply = 5;
  cases[3].what = "over-long data field";
  cases[3].faults.overlongReply = 2;
  for (const Case& c : cases) {
    Start();
    sim->SetMemory(TrackImage(2500));
    sim->SetFaults(c.faults);
    auto dev = Opened();
    std::vector<uint8_t> image;
    ASSERT_EQ(dev->DownloadLog(&image, nullptr, nullptr), LOGGER_OK) << c.what;
    EXPECT_TRUE(image == Expected(*sim)) << c.what;
    // Undamaged, the two sectors take four requests of 0x8000. A repair adds the small request for
    // the missing piece, and since reading then goes on from an address off the old 0x8000 steps,
    // one more at the end. That makes six at most.
    EXPECT_GT(sim->GetState().memoryRequests, 4) << c.what << ": no re-request";
    EXPECT_LE(sim->GetState().memoryRequests, 6) << c.what << ": re-requests piled up";
  }
}

TEST_F(OverSim, SilentOrForeignLoggersAreNotTakenFor14) {
  loggersim::Faults silent;
  silent.silent = true;
  loggersim::Faults foreign;
  foreign.wrongIdentity = true;
  // Both cases must end with the port closed. A foreign logger does answer, so its text is kept in
  // the settings although the open fails.
  for (const loggersim::Faults& f : {silent, foreign}) {
    Start(loggersim::Config(), 20);
    sim->SetFaults(f);
    auto dev = Device();
    const int64_t t0 = clock->NowMs();
    EXPECT_EQ(dev->Open(nullptr), LOGGER_NO_DEVICE);
    EXPECT_FALSE(dev->IsOpen());
    if (f.wrongIdentity) {
      EXPECT_STREQ(dev->Settings().idText.c_str(), "KWL Other Logger");
      // The answer decides: the identification's time-out is not waited for.
      EXPECT_LT(clock->NowMs() - t0, gpsDevice_C::kIdentifyMs) << "no need to wait for more";
    }
  }
}

TEST_F(OverSim, AStalledDownloadFails) {
  Start(loggersim::Config(), 50);
  sim->SetMemory(TrackImage(2500));
  loggersim::Faults f;
  f.stallAfterReplies = 20;
  sim->SetFaults(f);
  auto dev = Opened();
  std::vector<uint8_t> image;
  const int64_t t0 = clock->NowMs();
  EXPECT_EQ(dev->DownloadLog(&image, nullptr, nullptr), LOGGER_READ_FAILED);
  EXPECT_GE(clock->NowMs() - t0, gpsDevice_C::kStallMs);
  // The twenty replies that arrived, 40,960 bytes, stay in the caller's image although the
  // download failed.
  EXPECT_EQ(image.size(), 20u * 2048);
  EXPECT_EQ(sim->GetState().baud, 115200);
}

TEST_F(OverSim, AFailedSpeedSwitchWritesNothingToTheClosedPort) {
  Start();
  sim->SetMemory(TrackImage(500));
  loggersim::Faults f;
  f.ignoreBaudSwitch = true;
  sim->SetFaults(f);
  // Counts writes that reach a port while it is closed.
  struct Counting : CSerialPort {
    explicit Counting(int* closedWrites) : closedWrites_(closedWrites) {}
    void Write(const void* d, size_t n) override {
      if (!IsOpen()) ++*closedWrites_;
      CSerialPort::Write(d, n);
    }
    // The count lives outside the port, because the device owns its ports and may replace them
    // during the speed switch.
    int* closedWrites_;
  };
  // Declared before the device, so it still exists when the device's last port is destroyed.
  int closedWrites = 0;
  auto dev = Device();
  dev->SetTransportFactory([&] { return std::make_unique<Counting>(&closedWrites); });
  ASSERT_EQ(dev->Open(nullptr), LOGGER_OK);
  std::vector<uint8_t> image;
  // The logger stays at 115200 while the program moves to 460800, so nobody answers there. That is
  // a missing device and not a lost line, and the program has to find its way back to the old
  // speed.
  EXPECT_EQ(dev->DownloadLog(&image, nullptr, nullptr), LOGGER_NO_DEVICE);
  EXPECT_EQ(closedWrites, 0);
  EXPECT_FALSE(dev->IsLost());
  EXPECT_TRUE(dev->IsOpen()) << "back at 115200";
  LoggerSettings_S s;
  EXPECT_EQ(dev->ReadSettings(nullptr, &s), LOGGER_OK);
}

TEST_F(OverSim, CancelRestoresTheLine) {
  Start();
  sim->SetMemory(TrackImage(4000));
  auto dev = Opened();
  Seen seen;
  seen.answer = [](int stage, int received) {
    // Cancels once 8192 bytes, four replies of 2048, are in. Other stages are let through, so the
    // cancel falls in the middle of the transfer.
    return !(stage == STAGE_RETRIEVE && received >= 8192);
  };
  DeviceProgress_S p{0, 100, Record, &seen};
  std::vector<uint8_t> image;
  EXPECT_EQ(dev->DownloadLog(&image, &p, nullptr), LOGGER_CANCELLED);
  EXPECT_EQ(sim->GetState().baud, 115200);
  // Proves that the cancel came at the high speed, so the 115200 above was restored and not merely
  // never left.
  EXPECT_EQ(Switches(460800), 1);
  LoggerSettings_S s;
  EXPECT_EQ(dev->ReadSettings(nullptr, &s), LOGGER_OK);
}

TEST_F(OverSim, UnpluggingMidDownloadFailsWithoutACrash) {
  Start();
  sim->SetMemory(TrackImage(4000));
  auto dev = Opened();
  Seen seen;
  loggersim::LoggerSim* s = sim.get();
  seen.answer = [s](int stage, int received) {
    // The check of Running() makes sure the simulator is stopped only once, since further progress
    // calls may follow. The answer stays true, so the download has to fail because of the dead
    // line and not as a cancel.
    if (stage == STAGE_RETRIEVE && received >= 16384 && s->Running()) s->Stop();
    return true;
  };
  DeviceProgress_S p{0, 100, Record, &seen};
  std::vector<uint8_t> image;
  EXPECT_EQ(dev->DownloadLog(&image, &p, nullptr), LOGGER_READ_FAILED);
  // The device may have closed the port or only marked the line as lost; it must not claim a
  // working connection.
  EXPECT_FALSE(dev->IsOpen() && !dev->IsLost());
  EXPECT_LT(image.size(), 0x30000u);
  LoggerSettings_S settings;
  EXPECT_NE(dev->ReadSettings(nullptr, &settings), LOGGER_OK);
  dev->Close();
}

}  // namespace
