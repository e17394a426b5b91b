/*
 * Runs plat::RunDesktopOpener against shell scripts written to a temporary folder, so the tests
 * start no real desktop program. Each script first records its arguments in a file beside itself,
 * then exits, prints, kills itself or lingers as the case asks. The tests read the returned
 * outcome together with that record, which shows both what was handed over and whether the script
 * ran at all.
 */
#include "plat/desktopopen.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "common/testenv.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A stand-in opener: a shell script that records its arguments and then
// does what the case asks.
std::string FakeOpener(const fs::path& dir, const std::string& name, const std::string& body) {
  const fs::path p = dir / name;
  // printf repeats its format for each argument, so a single argument /x is recorded as "1|/x|".
  // The record is written before the body runs, so it exists even when the body fails or kills the
  // script.
  testenv::WriteFile(p, "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > \"$0.args\"\n" + body + "\n");
  chmod(p.c_str(), 0755);
  return p.string();
}

TEST(DesktopOpenerTest, ReportsWhatTheOpenerDid) {
  const fs::path dir = testenv::MakeTempDir("opener");
  using R = plat::DesktopOpenResult;
  const struct {
    const char* what;
    const char* body;
    R::Outcome outcome;
    // The exit code, or the signal number when signalled is true: 15 is SIGTERM.
    int status;
    bool signalled;
    // The last line printed, without its newline, from either stream: the second row prints two
    // lines and expects only the second.
    const char* output;
  } cases[] = {
      {"opened", "exit 0", R::kOpened, 0, false, ""},
      {"no program for it",
       "echo 'xdg-open: unexpected argument' >&2\n"
       "echo \"xdg-open: no method available for opening '$1'\" >&2\nexit 3",
       R::kFailed, 3, false, "xdg-open: no method available for opening '/tmp/a b/ü.pdf'"},
      {"action failed, said on stdout", "echo 'gio: not found'\nexit 4", R::kFailed, 4, false,
       "gio: not found"},
      {"killed", "kill -TERM $$", R::kFailed, 15, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string opener = FakeOpener(dir, "opener", c.body);
    // The space in the path is deliberate: split into words, it would be recorded as
    // "2|/tmp/a|b/ü.pdf|".
    const R r = plat::RunDesktopOpener("/tmp/a b/ü.pdf", 10s, opener.c_str());
    EXPECT_EQ(r.outcome, c.outcome);
    EXPECT_EQ(r.Ok(), c.outcome == R::kOpened);
    EXPECT_EQ(r.exitStatus, c.status);
    EXPECT_EQ(r.signalled, c.signalled);
    EXPECT_EQ(r.output, c.output);
    // The target is one argument, as it is.
    EXPECT_EQ(testenv::ReadFile(opener + ".args"), "1|/tmp/a b/ü.pdf|");
  }
}

// A target passes by how it begins: a slash, or http or https in either case followed by a host. A
// dash or a space further on in a path does no harm, but a space or newline in a web address
// refuses it.
TEST(DesktopOpenerTest, OnlyAbsolutePathsAndWebAddressesReachTheOpener) {
  const fs::path dir = testenv::MakeTempDir("opener");
  const std::string opener = FakeOpener(dir, "opener", "exit 0");
  const struct {
    const char* target;
    bool handed;
  } cases[] = {
      {"-x", false},
      {"--help", false},
      {"relative/track.kml", false},
      {"track.kml", false},
      {"", false},
      {"ftp://example.com/track.kml", false},
      {"javascript:alert(1)", false},
      {"file:///tmp/track.kml", false},
      {"mailto:someone@example.com", false},
      {"http://", false},
      {"https:///etc/passwd", false},
      {"https://example.com/a b", false},
      {"https://example.com/a\n--help", false},
      {"/tmp/a b/-x ü.kml", true},
      {"/", true},
      {"http://example.com/support", true},
      {"https://example.com/update?lang=de#top", true},
      {"HTTPS://Example.com/", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    // An accepted row leaves a record behind; removing it makes the check below speak for this row
    // alone.
    fs::remove(opener + ".args");
    EXPECT_EQ(plat::IsDesktopOpenerTarget(c.target), c.handed);
    const plat::DesktopOpenResult r = plat::RunDesktopOpener(c.target, 10s, opener.c_str());
    EXPECT_EQ(r.Ok(), c.handed);
    if (c.handed) {
      EXPECT_EQ(r.outcome, plat::DesktopOpenResult::kOpened);
      EXPECT_EQ(testenv::ReadFile(opener + ".args"), std::string("1|") + c.target + "|");
    } else {
      EXPECT_EQ(r.outcome, plat::DesktopOpenResult::kRefused);
      EXPECT_FALSE(fs::exists(opener + ".args")) << "the opener ran";
    }
  }
  // A NUL would end the argument where the check did not look.
  using namespace std::string_literals;
  // The s suffix keeps all 13 bytes; as a plain C string the target would end at /tmp/x and pass.
  EXPECT_FALSE(plat::IsDesktopOpenerTarget("/tmp/x\0--help"s));
}

TEST(DesktopOpenerTest, AnOpenerThatCannotStartSaysWhy) {
  const fs::path dir = testenv::MakeTempDir("opener");
  const plat::DesktopOpenResult r =
      plat::RunDesktopOpener("/x", 1s, (dir / "no-such-opener").c_str());
  EXPECT_EQ(r.outcome, plat::DesktopOpenResult::kNotStarted);
  EXPECT_FALSE(r.Ok());
  EXPECT_EQ(r.osError, ENOENT);
}

TEST(DesktopOpenerTest, AnOpenerStillBusyAtTheTimeOutCountsAsOpened) {
  const fs::path dir = testenv::MakeTempDir("opener");
  // It keeps the output open as a browser it started would, and ends only
  // once the test lets it (or after a minute, for an opener awaited to its
  // end, which then reports it opened).
  const std::string opener = FakeOpener(dir, "busy",
                                        "echo starting\n"
                                        "for i in $(seq 600); do\n"
                                        "  [ -e \"$0.go\" ] && break\n"
                                        "  sleep 0.1\n"
                                        "done\n"
                                        "touch \"$0.ended\"");
  const auto start = std::chrono::steady_clock::now();
  const plat::DesktopOpenResult r = plat::RunDesktopOpener("/x", 300ms, opener.c_str());
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(r.outcome, plat::DesktopOpenResult::kStillRunning);
  EXPECT_TRUE(r.Ok());
  EXPECT_GE(took, 300ms);
  // Back while the opener still runs, however slow the machine.
  EXPECT_FALSE(fs::exists(opener + ".ended"));
  // Ends the script's loop at its next look, a tenth of a second away, instead of after 600
  // rounds.
  testenv::WriteFile(opener + ".go", "");
}

}  // namespace
