// The simulated logger seen through a bare serial port: what the logger tests
// stand on must itself behave like a logger on a line.
#include "loggersim/loggersim.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "plat/serialport.h"

namespace {

constexpr double kSpeedup = 20;

std::string S(const std::string& body) {
  unsigned x = 0;
  for (unsigned char c : body) x ^= c;
  char tail[8];
  snprintf(tail, sizeof tail, "*%02X\r\n", x);
  return "$" + body + tail;
}

// Bodies of the well-formed sentences in what was read.
std::vector<std::string> Sentences(const std::string& all) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t e; (e = all.find("\r\n", start)) != std::string::npos; start = e + 2) {
    std::string line = all.substr(start, e - start);
    size_t star = line.rfind('*');
    if (line.empty() || line[0] != '$' || star == std::string::npos) continue;
    std::string body = line.substr(1, star - 1);
    if (S(body) == line + "\r\n") out.push_back(body);
  }
  return out;
}

// Bodies of the well-formed sentences read during `ms` of the logger's time.
std::vector<std::string> Listen(CSerialPort& port, int ms) {
  std::string all;
  auto end = std::chrono::steady_clock::now() +
             std::chrono::microseconds(static_cast<int64_t>(ms * 1000 / kSpeedup));
  char buf[4096];
  while (std::chrono::steady_clock::now() < end) {
    size_t n = port.Read(buf, sizeof buf);
    if (n)
      all.append(buf, n);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return Sentences(all);
}

// Whether a well-formed sentence starting with prefix arrives within a few
// seconds of real time. The logger speaks every second of its time, but on a
// loaded machine its thread may not run for longer than that: the wait ends
// at the first such sentence, and only a logger that stays unintelligible
// (or silent) lets it run out.
bool Hears(CSerialPort& port, const std::string& prefix) {
  std::string all;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  char buf[4096];
  while (std::chrono::steady_clock::now() < end) {
    size_t n = port.Read(buf, sizeof buf);
    if (!n) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    all.append(buf, n);
    for (const std::string& s : Sentences(all))
      if (s.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

int Count(const std::vector<std::string>& v, const std::string& prefix) {
  int n = 0;
  for (const std::string& s : v) n += s.rfind(prefix, 0) == 0;
  return n;
}

class Sim : public testing::Test {
 protected:
  void SetUp() override {
    loggersim::Config cfg;
    cfg.speedup = kSpeedup;
    cfg.eraseDelayMs = 2000;
    sim = std::make_unique<loggersim::LoggerSim>(cfg);
    ASSERT_TRUE(sim->Start());
    ASSERT_TRUE(port.Open(sim->DevicePath(), 115200));
  }
  // Writes and waits (a while at most) until the logger has taken the bytes:
  // its thread may run late, while a real line would have carried them at
  // once.
  void Say(const std::string& raw) {
    port.Write(raw.data(), raw.size());
    said += static_cast<int64_t>(raw.size());
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (sim->GetState().inputBytes < said && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
  }

  std::unique_ptr<loggersim::LoggerSim> sim;
  CSerialPort port;
  int64_t said = 0;  // bytes written to the logger
};

TEST_F(Sim, FramesInputStrictly) {
  std::string bad = S("PKWL000,KWL");
  bad[bad.size() - 3] = bad[bad.size() - 3] == '0' ? '1' : '0';
  Say(bad);                                    // wrong checksum
  Say("$PKWL000,KWL\r\n");                     // no checksum
  Say(S("PKWL000,KWL").substr(0, 15) + "\n");  // no CR
  auto heard = Listen(port, 1500);
  EXPECT_EQ(Count(heard, "PKWL001"), 0);
  EXPECT_EQ(sim->GetState().rejectedSentences, 3);
  Say(S("PKWL000,KWL"));
  heard = Listen(port, 1500);
  EXPECT_EQ(Count(heard, "PKWL001,VRN GPS Logger"), 1);
  EXPECT_EQ(sim->Received(), std::vector<std::string>{"PKWL000,KWL"});
}

TEST_F(Sim, TalksEverySecondAndStaysOnTheLineAcrossAReopen) {
  // A second of slack in each wait: on a loaded machine the logger's thread
  // may speak late, and a sentence per second is all that is claimed.
  EXPECT_GE(Count(Listen(port, 4200), "GPRMC"), 3);
  port.Close();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(port.Open(sim->DevicePath(), 115200));
  EXPECT_GE(Count(Listen(port, 3200), "GPRMC"), 2);

  // At another line speed nothing intelligible crosses.
  ASSERT_TRUE(port.Open(sim->DevicePath(), 460800));
  EXPECT_TRUE(Listen(port, 2200).empty());
  EXPECT_GT(sim->GetState().garbledBytes, 0);
  ASSERT_TRUE(port.Open(sim->DevicePath(), 115200));
  Say(S("PMTK182,14,460800"));
  Listen(port, 300);
  ASSERT_TRUE(port.Open(sim->DevicePath(), 460800));
  EXPECT_GE(Count(Listen(port, 2200), "GPRMC"), 2) << "the logger switched";
  EXPECT_EQ(sim->GetState().baudSwitches, std::vector<int>{460800});
}

TEST_F(Sim, HearsASpeedSwitchThatTheProgramFollowsAtOnceWithItsReopen) {
  // On a real line the switch crosses at the speed it was said at, however
  // late the logger's thread gets to read it after the program's reopen.
  const int speeds[] = {460800, 115200, 460800};
  for (int baud : speeds) {
    const std::string say = S("PMTK182,14," + std::to_string(baud));
    port.Write(say.data(), say.size());
    ASSERT_TRUE(port.Open(sim->DevicePath(), baud));
    EXPECT_TRUE(Hears(port, "GPRMC")) << "the logger talks at " << baud;
  }
  EXPECT_EQ(sim->GetState().baudSwitches, std::vector<int>(std::begin(speeds), std::end(speeds)));
}

TEST_F(Sim, AnswersQueriesMemoryReadsAndErases) {
  std::vector<uint8_t> image(0x1100);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7);
  sim->SetMemory(image);
  Say(S("PMTK182,2,8"));
  Say(S("PMTK182,7,800,1000"));
  auto heard = Listen(port, 1500);
  std::vector<std::string> replies;
  for (const std::string& s : heard)
    if (s.rfind("GPRMC", 0) != 0) replies.push_back(s);
  ASSERT_EQ(replies.size(), 5u);
  EXPECT_EQ(replies[0], "PMTK182,3,8,00001100");
  EXPECT_EQ(replies[1], "PMTK001,182,2,3");
  EXPECT_EQ(replies[2].substr(0, 19), "PMTK182,8,00000800,");
  EXPECT_EQ(replies[2].size(), 19u + 4096);
  EXPECT_EQ(replies[2].substr(19, 6), "00070E");  // bytes 0x800.. of the image
  EXPECT_EQ(replies[3].substr(0, 19), "PMTK182,8,00001000,");
  EXPECT_EQ(replies[3].substr(19 + 0x100 * 2, 4), "FFFF") << "unwritten flash";
  EXPECT_EQ(replies[4], "PMTK001,182,7,3");

  Say(S("PMTK182,6,1"));
  Say(S("PMTK182,2,1"));
  heard = Listen(port, 500);
  EXPECT_EQ(Count(heard, "PMTK001,182,6,3"), 1);
  EXPECT_EQ(Count(heard, "PMTK182,3,1,0"), 1) << "still erasing";
  Listen(port, 2000);
  Say(S("PMTK182,2,1"));
  EXPECT_EQ(Count(Listen(port, 500), "PMTK182,3,1,1"), 1);
  EXPECT_EQ(sim->GetState().erases, 1);
  EXPECT_EQ(sim->GetState().nextWriteAddress, 0u);
}

}  // namespace
