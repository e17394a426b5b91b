// The protocol engine driven pass by pass over an in-memory line and a manual
// clock: framing across reads, acknowledgements, pacing, and the bookkeeping of
// memory replies.
#include <errno.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "common/wait.h"
#include "logger/core/gpsdevice.h"
#include "logger/core/handframed.h"

namespace {

// Time moves only when someone sleeps.
class ManualClock : public LoggerClock_I {
 public:
  int64_t NowMs() override { return t; }
  void SleepMs(int64_t ms) override { t += ms > 0 ? ms : 0; }
  int64_t t = 1000000;
};

struct Write {
  int64_t at;
  std::string bytes;
};

// The far end of the line, shared by the test and the transport the device owns.
struct FakeLine {
  std::mutex m;
  std::string rx;  // what the device will read
  std::vector<Write> writes;
  bool open = false;
  bool gone = false;  // unplugged
  int writesWhileClosed = 0;
  LoggerClock_I* clock = nullptr;
  std::string answerToIdentify;  // joins rx when the identification is asked for

  std::vector<std::string> Sent() {
    std::lock_guard<std::mutex> g(m);
    std::vector<std::string> out;
    std::string all;
    for (const Write& w : writes) all += w.bytes;
    size_t start = 0;
    for (size_t end; (end = all.find("\r\n", start)) != std::string::npos; start = end + 2) {
      std::string s = all.substr(start, end - start);
      size_t star = s.rfind('*');
      out.push_back(s.substr(1, star - 1));  // the body
    }
    return out;
  }
};

class FakeTransport : public SerialTransport_I {
 public:
  explicit FakeTransport(std::shared_ptr<FakeLine> line) : line_(std::move(line)) {}
  bool Open(const std::string&, int) override {
    std::lock_guard<std::mutex> g(line_->m);
    line_->open = true;
    return true;
  }
  void Close() override {
    std::lock_guard<std::mutex> g(line_->m);
    line_->open = false;
  }
  bool IsOpen() const override { return line_->open; }
  size_t BytesWaiting() override {
    std::lock_guard<std::mutex> g(line_->m);
    if (line_->gone) throw CSerialException(EIO, "FIONREAD: Input/output error");
    return line_->rx.size();
  }
  size_t Read(void* buf, size_t size) override {
    std::lock_guard<std::mutex> g(line_->m);
    size_t n = std::min(size, line_->rx.size());
    memcpy(buf, line_->rx.data(), n);
    line_->rx.erase(0, n);
    return n;
  }
  void Write(const void* data, size_t size) override {
    std::lock_guard<std::mutex> g(line_->m);
    if (!line_->open) line_->writesWhileClosed++;
    if (line_->gone) throw CSerialException(EIO, "write: Input/output error");
    line_->writes.push_back(
        {line_->clock->NowMs(), std::string(static_cast<const char*>(data), size)});
    if (line_->writes.back().bytes.find("PKWL000") != std::string::npos)
      line_->rx += std::exchange(line_->answerToIdentify, std::string());
  }

 private:
  std::shared_ptr<FakeLine> line_;
};

using loggertest::S;

std::string HexOf(size_t bytes, uint8_t fill) {
  char two[3];
  snprintf(two, sizeof two, "%02X", fill);
  std::string s;
  for (size_t i = 0; i < bytes; ++i) s += two;
  return s;
}

std::string DataReply(uint32_t address, size_t bytes, uint8_t fill = 0x5A) {
  char head[32];
  snprintf(head, sizeof head, "PMTK182,8,%08X,", address);
  return head + HexOf(bytes, fill);
}

class Engine : public testing::Test {
 protected:
  Engine() : line(std::make_shared<FakeLine>()), dev(DEVICE_VRN, "/dev/ttyUSB0") {
    line->clock = &clock;
    line->open = true;
    dev.SetClock(&clock);
    dev.Attach(std::make_unique<FakeTransport>(line));
  }
  // The logger says something; the reader makes one pass.
  void Hear(const std::string& body) {
    {
      std::lock_guard<std::mutex> g(line->m);
      line->rx += S(body);
    }
    Pass();
  }
  // Reader passes, each followed by its pause.
  void Pass(int n = 1) {
    for (int i = 0; i < n; ++i) {
      dev.Service();
      clock.t += gpsDevice_C::kReaderPassMs;
    }
  }
  void SendNowBody(const std::string& body) { dev.SendNow(dev.FrameSentence(body)); }

  ManualClock clock;
  std::shared_ptr<FakeLine> line;
  gpsDevice_C dev;
};

TEST_F(Engine, OneSentencePerPassAndSentencesSplitOverReads) {
  {
    std::lock_guard<std::mutex> g(line->m);
    line->rx = S("PKWL001,VRN-1") + S("PMTK182,3,3,50");
  }
  Pass();
  EXPECT_STREQ(dev.Settings().idText.c_str(), "VRN-1");
  EXPECT_EQ(dev.Settings().interval, -1) << "the second sentence waits for the next pass";
  Pass();
  EXPECT_EQ(dev.Settings().interval, 5);
  EXPECT_TRUE(dev.InputSeen());

  std::string s = S("PMTK182,3,4,125");
  line->rx = s.substr(0, 9);
  Pass();
  EXPECT_EQ(dev.Settings().distance, -1);
  line->rx = s.substr(9);
  Pass();
  EXPECT_EQ(dev.Settings().distance, 12);

  std::string bad = S("PMTK182,3,5,80");
  bad[bad.size() - 3] ^= 1;  // wrong checksum
  line->rx = bad;
  Pass(2);
  EXPECT_EQ(dev.Settings().speed, -1);
}

TEST_F(Engine, LoggerRepliesFillTheSettings) {
  Hear("PKWL002,0,  Trail 7  ");
  EXPECT_STREQ(dev.Settings().deviceName.c_str(), "Trail 7");
  EXPECT_EQ(dev.Settings().nameSupported, 1);
  Hear("PKWL002,0,0");
  EXPECT_STREQ(dev.Settings().deviceName.c_str(), "") << "\"0\" means no name";
  Hear("PMTK705,B-core_1.2,0001");
  EXPECT_STREQ(dev.Settings().firmware.c_str(), "B-core_1.2");
  EXPECT_TRUE(dev.SupportsHighSpeed());
  Hear("PMTK182,3,8,1F3A0");
  EXPECT_EQ(dev.Settings().nextWriteAddress, 0x1F3A0);
  Hear("PMTK182,3,8,1F3A0,9");  // five fields: not a settings reply
  Hear("PMTK182,3,8,20000,9");
  EXPECT_EQ(dev.Settings().nextWriteAddress, 0x1F3A0);
}

TEST_F(Engine, AcknowledgementRemovesItsCommandAndOlderOnes) {
  dev.SetInputSeen(true);
  for (const char* b : {"PMTK182,5", "PMTK182,2,7", "PMTK182,2,3", "PMTK182,1,3,50"})
    SendNowBody(b);
  Hear("PMTK001,182,2,3");
  EXPECT_EQ(dev.Unanswered(), (std::vector<std::string>{S("PMTK182,2,3"), S("PMTK182,1,3,50")}));
  Hear("PMTK001,999,3");  // nothing of that name: nothing removed
  EXPECT_EQ(dev.Unanswered().size(), 2u);
}

TEST_F(Engine, AcknowledgementNeverMatchesACommandThatOnlySharesItsPrefix) {
  dev.SetInputSeen(true);
  SendNowBody("PMTK182,14,460800");
  SendNowBody("PMTK182,2,8");
  Hear("PMTK001,182,1,3");
  EXPECT_EQ(dev.Unanswered().size(), 2u);
  EXPECT_TRUE(dev.RejectedAcks().empty());
  SendNowBody("PMTK182,2,12");
  Hear("PMTK001,182,2,3");  // the oldest PMTK182,2 is item 8
  EXPECT_EQ(dev.Unanswered(), (std::vector<std::string>{S("PMTK182,2,12")}));
}

TEST_F(Engine, AcknowledgementFlagsOtherThanDoneAreReported) {
  for (int flag : {0, 1, 2, 3}) {
    dev.SetInputSeen(true);
    SendNowBody("PMTK182,1,3,50");
    Hear("PMTK001,182,1," + std::to_string(flag));
    EXPECT_TRUE(dev.Unanswered().empty()) << flag;
    auto rejected = dev.RejectedAcks();
    if (flag == 3) {
      EXPECT_EQ(rejected.size(), 3u);
    } else {
      ASSERT_EQ(rejected.size(), static_cast<size_t>(flag + 1));
      EXPECT_EQ(rejected.back().command, "PMTK182,1");
      EXPECT_EQ(rejected.back().flag, flag);
    }
  }
}

TEST_F(Engine, PacingOfSendsAndTheQueue) {
  // Before the logger has said anything, sentences wait in the queue.
  dev.SendSentence(dev.FrameSentence("PKWL002,2"));
  EXPECT_TRUE(line->Sent().empty());
  EXPECT_EQ(dev.Queued().size(), 1u);
  dev.SendNextQueued();
  EXPECT_EQ(line->Sent(), std::vector<std::string>{"PKWL002,2"});

  dev.SetInputSeen(true);
  clock.t += 79;
  dev.SendSentence(dev.FrameSentence("PKWL000,KWL"));
  EXPECT_EQ(dev.Queued().size(), 1u) << "80 ms between sends";
  dev.SendNextQueued();
  EXPECT_EQ(line->Sent().size(), 1u);
  clock.t += 1;
  dev.SendNextQueued();
  EXPECT_EQ(line->Sent().size(), 2u);

  // At most four commands in flight; the fifth waits for an answer.
  for (int i = 0; i < 5; ++i) {
    clock.t += 80;
    dev.SendSentence(dev.FrameSentence("PMTK182,2," + std::to_string(i + 2)));
    dev.SendNextQueued();
  }
  EXPECT_EQ(dev.Unanswered().size(), 4u);
  EXPECT_EQ(dev.Queued().size(), 1u);
  clock.t += 80;
  Hear("PMTK001,182,2,3");  // answers the oldest only
  EXPECT_EQ(dev.Unanswered().size(), 4u) << "the fifth went out";
  EXPECT_TRUE(dev.Queued().empty());
}

TEST_F(Engine, StaleCommandsAndAFullListOfUnanswered) {
  dev.SetInputSeen(true);
  SendNowBody("PMTK182,2,8");
  clock.t += 4999;
  dev.SendNextQueued();
  EXPECT_EQ(dev.Unanswered().size(), 1u);
  clock.t += 1;
  dev.SendNextQueued();
  EXPECT_TRUE(dev.Unanswered().empty()) << "5 s without activity drops it";

  for (int i = 0; i < 12; ++i) SendNowBody("PMTK182,2," + std::to_string(i));
  EXPECT_EQ(dev.Unanswered().size(), 10u) << "the oldest go beyond ten";
  EXPECT_EQ(dev.Unanswered().front(), S("PMTK182,2,2"));
  dev.SendSentence(dev.FrameSentence("PMTK182,2,99"));
  EXPECT_TRUE(dev.Queued().empty()) << "dropped while ten are unanswered";
}

TEST_F(Engine, DownloadModeWritesRequestsInSlowPieces) {
  dev.SetInputSeen(true);
  dev.SetDownloadMode(true);
  const int64_t start = clock.t;
  std::string framed = dev.FrameSentence("PMTK182,7,1F800,800");
  ASSERT_EQ(framed.size(), 25u);
  dev.SendNow(framed);
  ASSERT_EQ(line->writes.size(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(line->writes[i].at, start + 100 * static_cast<int64_t>(i));
    EXPECT_EQ(line->writes[i].bytes.size(), i < 4 ? 6u : 1u);
  }
  // In download mode the queue waits until nothing is unanswered.
  clock.t += 1000;
  dev.SendSentence(dev.FrameSentence("PMTK182,7,0,800"));
  dev.SendNextQueued();
  EXPECT_EQ(dev.Queued().size(), 1u);
}

// Memory replies, from a download of last address `last` whose first request
// has gone out.
class Download : public Engine {
 protected:
  void Begin(int64_t last) {
    dev.ClearUnanswered();
    dev.ClearQueue();
    clock.t += 100;
    dev.SetInputSeen(true);
    dev.BeginDownload(&image, last);
    dev.StartReading();
    dev.SetDownloadMode(false);  // whole writes keep the clock simple here
    Pass();
  }
  int Requests() {
    int n = 0;
    for (const std::string& s : line->Sent()) n += s.rfind("PMTK182,7,", 0) == 0;
    return n;
  }
  std::vector<uint8_t> image;
};

TEST_F(Download, RepliesStoredRefusedOrIgnored) {
  struct Case {
    const char* what;
    std::string reply;
    int64_t received;
    int state;
  };
  const Case cases[] = {
      {"in order", DataReply(0, 2048), 2048, TRANSFER_READING},
      {"a gap", DataReply(0x800, 2048), 0, TRANSFER_REREQUEST},
      {"short, not the end of a request", DataReply(0, 1000), 0, TRANSFER_REREQUEST},
      {"more than 2048 bytes", DataReply(0, 2049), 0, TRANSFER_REREQUEST},
      {"not hexadecimal", DataReply(0, 2048).replace(30, 2, "zz"), 0, TRANSFER_REREQUEST},
      {"address past the log", DataReply(0x10000, 2048), 0, TRANSFER_READING},
      {"address not hexadecimal", "PMTK182,8,00G0," + HexOf(2048, 1), 0, TRANSFER_READING},
  };
  for (const Case& c : cases) {
    image.clear();
    Begin(0xFFFF);
    ASSERT_EQ(Requests(), 1) << c.what;
    Hear(c.reply);
    EXPECT_EQ(dev.ReceivedCount(), c.received) << c.what;
    EXPECT_EQ(image.size(), static_cast<size_t>(c.received)) << c.what;
    EXPECT_EQ(dev.TransferState(), c.state) << c.what;
    line->writes.clear();
  }
}

TEST_F(Download, LateDuplicatesAreIgnored) {
  Begin(0xFFFF);
  Hear(DataReply(0, 2048, 0x11));
  Hear(DataReply(0, 2048, 0x22));
  EXPECT_EQ(dev.ReceivedCount(), 2048);
  EXPECT_EQ(dev.TransferState(), TRANSFER_READING);
  Hear(DataReply(0x800, 2048, 0x33));
  ASSERT_EQ(image.size(), 4096u);
  EXPECT_EQ(image[0], 0x11);
  EXPECT_EQ(image[2048], 0x33);
}

TEST_F(Download, AGapIsAskedForOnceHoweverManyRepliesFollowIt) {
  Begin(0xFFFF);
  ASSERT_EQ(line->Sent(), std::vector<std::string>{"PMTK182,7,0,8000"});
  // The first reply of the request is lost; fifteen others and the
  // acknowledgement arrive.
  for (uint32_t a = 0x800; a < 0x8000; a += 0x800) Hear(DataReply(a, 2048));
  Hear("PMTK001,182,7,3");
  Pass(5);
  EXPECT_EQ(line->Sent(), (std::vector<std::string>{"PMTK182,7,0,8000", "PMTK182,7,0,800"}));
  Hear(DataReply(0, 2048));
  EXPECT_EQ(dev.TransferState(), TRANSFER_READING);
  Hear("PMTK001,182,7,3");
  Pass();
  EXPECT_EQ(line->Sent().back(), "PMTK182,7,800,8000") << "on from the first missing byte";
}

TEST_F(Download, TheLastPieceCompletesTheTransfer) {
  Begin(0x17FF);
  ASSERT_EQ(line->Sent(), std::vector<std::string>{"PMTK182,7,0,1800"});
  Hear(DataReply(0, 2048));
  Hear(DataReply(0x800, 2048));
  EXPECT_EQ(dev.TransferState(), TRANSFER_READING);
  Hear(DataReply(0x1000, 2048));
  EXPECT_EQ(dev.TransferState(), TRANSFER_IDLE);
  EXPECT_EQ(image.size(), 0x1800u);

  // A short reply that ends its request is stored.
  image.clear();
  Begin(999);
  ASSERT_EQ(line->Sent().back(), "PMTK182,7,0,3E8");
  Hear(DataReply(0, 1000));
  EXPECT_EQ(image.size(), 1000u);
  EXPECT_EQ(dev.TransferState(), TRANSFER_IDLE);
}

TEST(EngineWithoutPort, OperationsFailAndNothingIsWritten) {
  gpsDevice_C dev(DEVICE_VRN, "/dev/ttyUSB0");
  std::vector<uint8_t> image;
  LoggerSettings_S s;
  EXPECT_EQ(dev.DownloadLog(&image, nullptr, nullptr), LOGGER_NO_CONNECT);
  EXPECT_TRUE(image.empty());
  EXPECT_EQ(dev.ReadSettings(nullptr, &s), LOGGER_NO_CONNECT);
  EXPECT_EQ(dev.WriteSettings(s, nullptr), LOGGER_NO_CONNECT);
  EXPECT_EQ(dev.EraseLog(nullptr), LOGGER_NO_CONNECT);

  // A port that was closed under the device takes no writes either.
  auto line = std::make_shared<FakeLine>();
  ManualClock clock;
  line->clock = &clock;
  dev.SetClock(&clock);
  dev.Attach(std::make_unique<FakeTransport>(line));  // never opened
  dev.SendBaudRate(115200);
  dev.SendNow(dev.FrameSentence("PMTK182,2,8"));
  EXPECT_EQ(line->writesWhileClosed, 0);
  EXPECT_TRUE(line->writes.empty());
}

TEST_F(Engine, APulledCableEndsTheTransferNotTheProcess) {
  dev.SetInputSeen(true);
  std::vector<uint8_t> image;
  dev.BeginDownload(&image, 0xFFFF);
  dev.StartReading();
  line->gone = true;
  EXPECT_NO_THROW(dev.SendBaudRate(115200));
  EXPECT_TRUE(dev.IsLost());
  EXPECT_EQ(dev.TransferState(), TRANSFER_IDLE);
}

TEST(ScaledLoggerClock, CountsOnlyTheTimeItsThreadsCouldRun) {
  // The test gives the real time, so nothing here depends on the machine.
  int64_t realMs = 0;
  ScaledLoggerClock_C clock(25, [&] { return realMs * 1000000; });
  auto after = [&](int64_t ms) {
    const int64_t t = clock.NowMs();
    realMs += ms;
    return clock.NowMs() - t;
  };
  // At this rate a step of the clock's own time is less than kMaxGapMs of
  // real time.
  constexpr int64_t kStep = ScaledLoggerClock_C::kMaxStepMs;
  static_assert(kStep < ScaledLoggerClock_C::kMaxGapMs * 25);
  EXPECT_EQ(after(2), 50) << "read often, it runs 25 times faster";
  // When the link's threads could not run for a while (a loaded machine), a
  // compressed time-out must not pass meanwhile unseen.
  EXPECT_EQ(after(200), kStep) << "time nobody read";

  // While a keeper (a simulated logger) does not look, the readings of the
  // others count only up to a step past its last look.
  clock.KeeperNowMs();
  const int64_t before = clock.NowMs();
  for (int i = 0; i < 20; ++i) after(2);
  EXPECT_EQ(clock.NowMs() - before, kStep) << "the keeper was not scheduled";
  clock.KeeperNowMs();
  EXPECT_EQ(after(2), 50) << "its next look lets the time run on, without a jump";
  realMs += ScaledLoggerClock_C::kKeeperGoneMs;
  EXPECT_EQ(after(2), 50) << "a keeper silent that long has stopped";

  clock.SetSpeedup(1);
  EXPECT_EQ(after(5), 5);
}

TEST(ReaderThread, AReplyThatCameInTimeIsNotTakenForSilence) {
  // The answer to the identification comes behind a long run of position
  // sentences, which the reader thread takes one a pass: when the time-out is
  // due it is still unread, as when the reader runs late on a loaded machine.
  // Time here moves only with the reader's passes, so the identification is
  // sent and answered before the time-out however the machine schedules the
  // two threads.
  class PassClock : public LoggerClock_I {
   public:
    int64_t NowMs() override { return t; }
    void SleepMs(int64_t ms) override {
      if (std::this_thread::get_id() != waiter) t += ms > 0 ? ms : 0;
      std::this_thread::yield();
    }
    std::atomic<int64_t> t{1000000};
    const std::thread::id waiter = std::this_thread::get_id();
  } clock;
  auto line = std::make_shared<FakeLine>();
  line->clock = &clock;
  line->rx = S("GPRMC,120000.000,A");
  for (int i = 0; i < 400; ++i) line->answerToIdentify += S("GPRMC,120000.000,A");
  line->answerToIdentify += S("PKWL001,VRN GPS Logger");
  gpsDevice_C dev(DEVICE_VRN, "/dev/ttyUSB0");
  dev.SetClock(&clock);
  dev.SetTransportFactory([line] { return std::make_unique<FakeTransport>(line); });
  EXPECT_EQ(dev.Open(nullptr), LOGGER_OK);
  EXPECT_STREQ(dev.Settings().idText.c_str(), "VRN GPS Logger");
}

TEST(ReaderThread, SurvivesAPulledCable) {
  ScaledLoggerClock_C clock(20);
  auto line = std::make_shared<FakeLine>();
  line->clock = &clock;
  line->rx = S("GPRMC,120000.000,A");
  gpsDevice_C dev(DEVICE_VRN, "/dev/ttyUSB0");
  dev.SetClock(&clock);
  dev.SetTransportFactory([line] { return std::make_unique<FakeTransport>(line); });
  ASSERT_EQ(dev.Reopen(115200), LOGGER_OK);
  {
    std::lock_guard<std::mutex> g(line->m);
    line->gone = true;
  }
  EXPECT_TRUE(testenv::WaitUntil([&] { return dev.IsLost(); }));
  EXPECT_NE(dev.LostReason().find("Input/output error"), std::string::npos) << dev.LostReason();
  dev.Close();  // joins the ended thread
  EXPECT_FALSE(dev.IsOpen());
}

}  // namespace
