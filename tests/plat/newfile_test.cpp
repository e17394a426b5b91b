// The one way files are made: new names only, never through what is planted
// at a name (a link, a pipe, a file), commit by rename; and the sweep of
// temporary files that ended processes left.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/testenv.h"
#include "plat/file.h"

namespace fs = std::filesystem;

namespace {

enum class Plant { kLink, kPipe, kFile };

const char* PlantName(Plant p) {
  return p == Plant::kLink ? "link" : p == Plant::kPipe ? "pipe" : "file";
}

// Puts a trap at name: a link to victim, a pipe nobody reads, or a file of
// someone else's.
void PlantAt(Plant how, const fs::path& name, const fs::path& victim) {
  switch (how) {
    case Plant::kLink:
      fs::create_symlink(victim, name);
      break;
    case Plant::kPipe:
      ASSERT_EQ(::mkfifo(name.c_str(), 0600), 0);
      break;
    case Plant::kFile:
      testenv::WriteFile(name, "someone else's");
      break;
  }
}

// What is at name is still what was planted.
void ExpectPlanted(Plant how, const fs::path& name) {
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(name, ec);
  switch (how) {
    case Plant::kLink:
      EXPECT_TRUE(fs::is_symlink(st)) << name;
      break;
    case Plant::kPipe:
      EXPECT_TRUE(fs::is_fifo(st)) << name;
      break;
    case Plant::kFile:
      EXPECT_EQ(testenv::ReadFile(name), "someone else's") << name;
      break;
  }
}

// The id of a process that has ended (a child that exited and was reaped).
long DeadPid() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return long(child);
}

}  // namespace

// Whatever is planted at the names a new file beside the target may take,
// the write passes over it: the victim stays as it was, the trap stays in
// place, nothing waits on a pipe, and the target ends a regular file with
// the whole content.
TEST(NewFile, PassesOverEveryTrapAtItsNames) {
  for (Plant how : {Plant::kLink, Plant::kPipe, Plant::kFile}) {
    SCOPED_TRACE(PlantName(how));
    const fs::path dir = testenv::MakeTempDir("newfile");
    const fs::path victim = dir / "victim", target = dir / "track.gpx";
    testenv::WriteFile(victim, "victim");
    const std::vector<fs::path> names = plat::TempNamesAhead(target, 4);
    for (const fs::path& n : names) PlantAt(how, n, victim);

    testenv::HangGuard guard("NewFile::Create past a planted pipe", 20);
    ASSERT_FALSE(plat::WriteNewFile(plat::Writer::kGpxExport, target, "content", 7));
    EXPECT_EQ(testenv::ReadFile(victim), "victim");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target)));
    EXPECT_EQ(testenv::ReadFile(target), "content");
    for (const fs::path& n : names) ExpectPlanted(how, n);
  }
}

// A file made at its own name never opens what is there: a link, a pipe or
// a file refuses the creation at once and is left as it was.
TEST(NewFile, CreateAtRefusesATakenNameWithoutWaiting) {
  for (Plant how : {Plant::kLink, Plant::kPipe, Plant::kFile}) {
    SCOPED_TRACE(PlantName(how));
    const fs::path dir = testenv::MakeTempDir("newat");
    const fs::path victim = dir / "victim", name = dir / "item.dat";
    testenv::WriteFile(victim, "victim");
    PlantAt(how, name, victim);
    testenv::HangGuard guard("NewFile::CreateAt on a planted pipe", 20);
    plat::NewFile f;
    EXPECT_EQ(f.CreateAt(plat::Writer::kPackageUnpack, name), std::errc::file_exists);
    f.Abandon();
    ExpectPlanted(how, name);
    EXPECT_EQ(testenv::ReadFile(victim), "victim");
  }
}

// Replacing a file a user named never waits for a pipe's reader, and never
// writes into one that has a reader either.
TEST(NewFile, ReplacingAPipeFailsAtOnce) {
  const fs::path dir = testenv::MakeTempDir("pipe");
  const fs::path pipe = dir / "out.zip";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  testenv::HangGuard guard("File::OpenWrite on a pipe", 20);
  plat::File f;
  EXPECT_EQ(f.OpenWrite(pipe, plat::File::Create::kReplace, 0666, true), std::errc::invalid_seek);
  const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(f.OpenWrite(pipe, plat::File::Create::kReplace, 0666, true), std::errc::invalid_seek);
  EXPECT_FALSE(f.IsOpen());
  ::close(reader);
}

// What is not committed goes; a commit replaces the target whole; the
// writer that made each file is told to the observer.
TEST(NewFile, CommitReplacesAbandonRemovesAndTheWriterIsNamed) {
  static std::vector<std::pair<plat::Writer, fs::path>> seen;
  seen.clear();
  plat::SetWriterObserver([](plat::Writer w, const fs::path& p) { seen.emplace_back(w, p); });
  const fs::path dir = testenv::MakeTempDir("commit");
  const fs::path target = dir / "settings.ini";
  testenv::WriteFile(target, "old");
  {
    plat::NewFile f;
    ASSERT_FALSE(f.Create(plat::Writer::kSettings, target));
    ASSERT_TRUE(f.Out().WriteAll("half", 4));
  }  // dropped without a commit
  EXPECT_EQ(testenv::ReadFile(target), "old");
  {
    plat::NewFile f;
    ASSERT_FALSE(f.Create(plat::Writer::kTileIndex, target));
    ASSERT_TRUE(f.Out().WriteAll("new", 3));
    EXPECT_FALSE(f.Commit(true));
  }
  EXPECT_EQ(testenv::ReadFile(target), "new");
  plat::SetWriterObserver(nullptr);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].first, plat::Writer::kSettings);
  EXPECT_EQ(seen[1].first, plat::Writer::kTileIndex);
  EXPECT_EQ(seen[1].second.parent_path(), dir);
  // Only the target is left: no temporary file of either.
  int files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++files;
  EXPECT_EQ(files, 1);
}

// The sweep removes the temporary files of processes that have ended and
// keeps those of processes that run (this one, another instance), and
// anything that only looks like one.
TEST(SweepDeadTemps, RemovesOnlyWhatEndedProcessesLeft) {
  const fs::path dir = testenv::MakeTempDir("sweep");
  const long dead = DeadPid();
  const pid_t running = ::fork();
  if (running == 0) {
    ::pause();
    ::_exit(0);
  }
  const std::string self = std::to_string(plat::ProcessId());
  const struct {
    std::string name;
    bool gone;
  } cases[] = {
      {".~qmuser.qmx." + std::to_string(dead) + ".1.tmp", true},
      {".~qmuser.poi." + std::to_string(dead) + ".17.tmp", true},
      {".~qmuser.qmx." + self + ".2.tmp", false},
      {".~qmuser.poi." + std::to_string(running) + ".3.tmp", false},
      {"qmuser.qmx", false},
      {".~qmuser.qmx." + std::to_string(dead) + ".x.tmp", false},
      {".~qmuser.qmx." + std::to_string(dead) + ".1.tmpx", false},
      {"~qmuser.qmx." + std::to_string(dead) + ".1.tmp", false},
  };
  for (const auto& c : cases) testenv::WriteFile(dir / c.name, "x");
  const fs::path folderLike = dir / (".~sub." + std::to_string(dead) + ".1.tmp");
  fs::create_directory(folderLike);

  EXPECT_EQ(plat::SweepDeadTemps(dir), 2);
  for (const auto& c : cases) EXPECT_EQ(fs::exists(dir / c.name), !c.gone) << c.name;
  EXPECT_TRUE(fs::is_directory(folderLike));
  ::kill(running, SIGKILL);
  ::waitpid(running, nullptr, 0);
}
