// The simulated logger seen through a bare serial port: what the logger tests
// stand on must itself behave like a logger on a line.
#include "loggersim/loggersim.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <utility>

#include "common/wait.h"
#include "logger/core/handframed.h"
#include "plat/serialport.h"

extern char** environ;

namespace {

using loggertest::S;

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

int Count(const std::vector<std::string>& v, const std::string& prefix) {
  int n = 0;
  for (const std::string& s : v) n += s.rfind(prefix, 0) == 0;
  return n;
}

// CPU time this process has used, in milliseconds.
double CpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// The logger's time moves only when the test moves it, so what the logger
// says at a moment of its time does not depend on how the machine schedules
// its thread.
class Sim : public testing::Test {
 protected:
  void SetUp() override {
    loggersim::Config cfg;
    cfg.clockMs = [this] { return simMs.load(); };
    cfg.eraseDelayMs = 2000;
    sim = std::make_unique<loggersim::LoggerSim>(cfg);
    ASSERT_TRUE(sim->Start());
    ASSERT_TRUE(port.Open(sim->DevicePath(), 115200));
  }
  void Pass(int64_t ms) { simMs += ms; }
  // Writes and waits until the logger has taken the bytes: its thread may run
  // late, while a real line would have carried them at once.
  void Say(const std::string& raw) {
    port.Write(raw.data(), raw.size());
    said += static_cast<int64_t>(raw.size());
    EXPECT_TRUE(testenv::WaitUntil([&] { return sim->GetState().inputBytes >= said; }))
        << "the logger never took " << raw;
  }
  // Opens the line afresh; what was unread is gone.
  bool Reopen(int baud) {
    rx.clear();
    return port.Open(sim->DevicePath(), baud);
  }
  // Bodies of the well-formed sentences read until one starting with prefix,
  // that one last; empty when none came.
  std::vector<std::string> ReadUntil(const std::string& prefix) {
    std::vector<std::string> heard;
    const bool found = testenv::WaitUntil([&] {
      char buf[4096];
      for (size_t n; (n = port.Read(buf, sizeof buf)) > 0;) rx.append(buf, n);
      for (size_t e; (e = rx.find("\r\n")) != std::string::npos;) {
        const std::vector<std::string> one = Sentences(rx.substr(0, e + 2));
        rx.erase(0, e + 2);
        if (one.empty()) continue;
        heard.push_back(one[0]);
        if (one[0].rfind(prefix, 0) == 0) return true;
      }
      return false;
    });
    if (!found) heard.clear();
    return heard;
  }
  // Bodies of the well-formed sentences that have come in so far.
  std::vector<std::string> ReadWaiting() {
    char buf[4096];
    for (size_t n; (n = port.Read(buf, sizeof buf)) > 0;) rx.append(buf, n);
    return Sentences(std::exchange(rx, std::string()));
  }

  std::atomic<int64_t> simMs{0};
  std::unique_ptr<loggersim::LoggerSim> sim;
  CSerialPort port;
  std::string rx;    // read, not yet framed
  int64_t said = 0;  // bytes written to the logger
};

TEST_F(Sim, FramesInputStrictly) {
  std::string bad = S("PKWL000,KWL");
  bad[bad.size() - 3] = bad[bad.size() - 3] == '0' ? '1' : '0';
  Say(bad);                                    // wrong checksum
  Say("$PKWL000,KWL\r\n");                     // no checksum
  Say(S("PKWL000,KWL").substr(0, 15) + "\n");  // no CR
  // Replies come in order: whatever the three drew comes before the answer
  // to the firmware query.
  Say(S("PMTK605"));
  std::vector<std::string> heard = ReadUntil("PMTK705");
  ASSERT_FALSE(heard.empty());
  EXPECT_EQ(Count(heard, "PKWL001"), 0);
  EXPECT_EQ(sim->GetState().rejectedSentences, 3);
  Say(S("PKWL000,KWL"));
  heard = ReadUntil("PKWL001");
  ASSERT_FALSE(heard.empty());
  EXPECT_EQ(heard.back(), "PKWL001,VRN GPS Logger");
  EXPECT_EQ(sim->Received(), (std::vector<std::string>{"PMTK605", "PKWL000,KWL"}));
}

TEST_F(Sim, TalksEverySecondAndStaysOnTheLineAcrossAReopen) {
  // The first position may have gone out before the program opened the line.
  for (int second = 0; second < 3; ++second) {
    Pass(1000);
    EXPECT_FALSE(ReadUntil("GPRMC").empty()) << "second " << second;
  }
  port.Close();
  Pass(1000);  // said to no one
  ASSERT_TRUE(Reopen(115200));
  for (int second = 0; second < 2; ++second) {
    Pass(1000);
    EXPECT_FALSE(ReadUntil("GPRMC").empty()) << "after the reopen, second " << second;
  }

  // At another line speed nothing intelligible crosses.
  ASSERT_TRUE(Reopen(460800));
  Pass(1000);
  ASSERT_TRUE(testenv::WaitUntil([&] { return sim->GetState().garbledBytes > 0; }));
  EXPECT_TRUE(ReadWaiting().empty());
  ASSERT_TRUE(Reopen(115200));
  Say(S("PMTK182,14,460800"));
  ASSERT_TRUE(Reopen(460800));
  for (int second = 0; second < 2; ++second) {
    Pass(1000);
    EXPECT_FALSE(ReadUntil("GPRMC").empty()) << "the logger switched";
  }
  EXPECT_EQ(sim->GetState().baudSwitches, std::vector<int>{460800});
}

TEST_F(Sim, WaitsForTheProgramWithoutSpinningWhileTheLineIsClosed) {
  Pass(1000);
  ASSERT_FALSE(ReadUntil("GPRMC").empty());
  port.Close();
  // The logger's thread is all that runs here: were it to spin on the
  // hangup, it would take most of this second (and more than a tenth of it
  // even on a machine loaded sixfold); waiting, a few milliseconds.
  const double before = CpuMs();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_LT(CpuMs() - before, 100);
  ASSERT_TRUE(Reopen(115200));
  Pass(1000);
  EXPECT_FALSE(ReadUntil("GPRMC").empty()) << "the logger talks again once the line is open";
}

TEST_F(Sim, HearsASpeedSwitchThatTheProgramFollowsAtOnceWithItsReopen) {
  // On a real line the switch crosses at the speed it was said at, however
  // late the logger's thread gets to read it after the program's reopen.
  const int speeds[] = {460800, 115200, 460800};
  for (int baud : speeds) {
    const std::string say = S("PMTK182,14," + std::to_string(baud));
    port.Write(say.data(), say.size());
    said += static_cast<int64_t>(say.size());
    ASSERT_TRUE(Reopen(baud));
    ASSERT_TRUE(testenv::WaitUntil([&] { return sim->GetState().inputBytes >= said; }));
    Pass(1000);
    EXPECT_FALSE(ReadUntil("GPRMC").empty()) << "the logger talks at " << baud;
  }
  EXPECT_EQ(sim->GetState().baudSwitches, std::vector<int>(std::begin(speeds), std::end(speeds)));
}

TEST_F(Sim, AnswersQueriesMemoryReadsAndErases) {
  std::vector<uint8_t> image(0x1100);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7);
  sim->SetMemory(image);
  Say(S("PMTK182,2,8"));
  Say(S("PMTK182,7,800,1000"));
  std::vector<std::string> replies;
  for (const std::string& s : ReadUntil("PMTK001,182,7,"))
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
  std::vector<std::string> heard = ReadUntil("PMTK182,3,1,");
  ASSERT_FALSE(heard.empty());
  EXPECT_EQ(Count(heard, "PMTK001,182,6,3"), 1);
  EXPECT_EQ(heard.back(), "PMTK182,3,1,0") << "still erasing";
  Pass(1999);
  Say(S("PMTK182,2,1"));
  heard = ReadUntil("PMTK182,3,1,");
  ASSERT_FALSE(heard.empty());
  EXPECT_EQ(heard.back(), "PMTK182,3,1,0") << "a moment before the end";
  Pass(1);
  ASSERT_TRUE(testenv::WaitUntil([&] { return !sim->GetState().erasing; }));
  Say(S("PMTK182,2,1"));
  heard = ReadUntil("PMTK182,3,1,");
  ASSERT_FALSE(heard.empty());
  EXPECT_EQ(heard.back(), "PMTK182,3,1,1");
  EXPECT_EQ(sim->GetState().erases, 1);
  EXPECT_EQ(sim->GetState().nextWriteAddress, 0u);
}

// The loggersim tool as a user runs it from a terminal: it prints its device,
// then serves until Ctrl+D closes its input, Ctrl+C interrupts it or SIGTERM
// asks it to end; each ends it cleanly.
TEST(LoggerSimToolTest, EndsCleanlyOnCtrlDCtrlCAndSigterm) {
  const char kTool[] = OMBRIX_BINARY_DIR "/tools/loggersim/loggersim";
  ASSERT_EQ(access(kTool, X_OK), 0) << "build the loggersim_cli target first";
  const struct {
    const char* what;
    int signal;  // 0: its input is closed instead
  } cases[] = {{"Ctrl+C", SIGINT}, {"SIGTERM", SIGTERM}, {"Ctrl+D", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int in[2], out[2];
    ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // As from a terminal: whatever this test inherited, the signals act.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, quit;
    sigemptyset(&none);
    sigemptyset(&quit);
    sigaddset(&quit, SIGINT);
    sigaddset(&quit, SIGTERM);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &quit);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    char* argv[] = {const_cast<char*>(kTool), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, kTool, &actions, &attr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    close(in[0]);
    close(out[1]);
    ASSERT_EQ(spawned, 0);

    // Its first line names the device: from then on it serves.
    std::string line;
    const bool printed = testenv::WaitUntil([&] {
      pollfd p{out[0], POLLIN, 0};
      char ch;
      while (poll(&p, 1, 0) > 0 && read(out[0], &ch, 1) == 1) {
        if (ch == '\n') return true;
        line += ch;
      }
      return false;
    });
    EXPECT_TRUE(printed);
    EXPECT_EQ(line.rfind("/dev/", 0), 0u) << line;

    if (c.signal)
      kill(pid, c.signal);
    else
      close(in[1]);
    int status = 0;
    const bool ended = testenv::WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; });
    if (!ended) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
    if (c.signal) close(in[1]);
    close(out[0]);
    EXPECT_TRUE(ended) << "still running";
    EXPECT_TRUE(ended && WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  }
}

}  // namespace
