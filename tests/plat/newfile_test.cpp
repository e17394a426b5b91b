// The one way files are made: new names only, never through what is planted
// at a name (a link, a pipe, a file), commit by rename; and the sweep of
// temporary files that ended processes left.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "common/tempnames.h"
#include "common/testenv.h"
#include "plat/file.h"
#include "plat/lockprobe.h"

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
    const std::vector<fs::path> names = testenv::TempNamesAhead(target, 4);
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
      // Names of this version: a drawn token of 16 digits and small letters.
      {".~IMG_0565.JPG." + std::to_string(dead) + ".0k3q9zz81mab7c2x.tmp", true},
      {".~IMG_0565.JPG." + std::to_string(running) + ".0k3q9zz81mab7c2y.tmp", false},
      {".~IMG_0565.JPG." + std::to_string(dead) + ".0k3q9zz81mab7c2.tmp", false},
      {".~IMG_0565.JPG." + std::to_string(dead) + ".0K3Q9ZZ81MAB7C2X.tmp", false},
      {".~." + std::to_string(dead) + ".0k3q9zz81mab7c2x.tmp", false},
  };
  for (const auto& c : cases) testenv::WriteFile(dir / c.name, "x");
  const fs::path folderLike = dir / (".~sub." + std::to_string(dead) + ".1.tmp");
  fs::create_directory(folderLike);

  EXPECT_EQ(plat::SweepDeadTemps(dir), 3);
  for (const auto& c : cases) EXPECT_EQ(fs::exists(dir / c.name), !c.gone) << c.name;
  EXPECT_TRUE(fs::is_directory(folderLike));
  ::kill(running, SIGKILL);
  ::waitpid(running, nullptr, 0);
}

namespace {

// True when bytes are whole UTF-8: no character cut, no stray byte.
bool WholeUtf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const size_t len = c < 0x80         ? 1
                       : (c >> 5) == 6  ? 2
                       : (c >> 4) == 14 ? 3
                       : (c >> 3) == 30 ? 4
                                        : 0;
    if (len == 0 || i + len > s.size()) return false;
    for (size_t k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += len;
  }
  return true;
}

// The token of a temporary name: what stands between its last two dots.
std::string TokenOf(const fs::path& made) {
  std::string n = made.filename().string();
  n.resize(n.size() - 4);  // ".tmp"
  return n.substr(n.rfind('.') + 1);
}

std::string Repeat(const std::string& part, size_t times) {
  std::string s;
  for (size_t i = 0; i < times; ++i) s += part;
  return s;
}

}  // namespace

// Whatever the target's name, up to the 255 bytes a folder takes, its
// temporary name fits the folder, cuts no character, is known as one of the
// program's own with this process as its maker, and the write replaces the
// target; two names drawn for one target share nothing a planter could
// count on.
TEST(NewFile, TemporaryNamesFitAnyTargetNameAndCannotBeForeseen) {
  const struct {
    const char* what;
    std::string name;
  } cases[] = {
      {"short", "track.gpx"},
      {"255 bytes of ASCII", Repeat("a", 251) + ".gpx"},
      {"255 bytes, three-byte characters", Repeat("\xE5\x86\x99", 82) + "12345.jpg"},
      {"255 bytes, three-byte characters after one byte",
       "x" + Repeat("\xE5\x86\x99", 83) + "4.jpg"},
      {"255 bytes, four-byte characters", Repeat("\xF0\x9F\x93\xB7", 62) + ".jpg" + "abc"},
      {"241 bytes, two-byte characters", Repeat("\xC3\xA9", 118) + ".jpeg"},
  };
  const fs::path dir = testenv::MakeTempDir("longname");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path target = dir / c.name;
    testenv::WriteFile(target, "old");
    std::vector<std::string> tokens;
    for (int round = 0; round < 2; ++round) {
      plat::NewFile f;
      ASSERT_FALSE(f.Create(plat::Writer::kPhotoTags, target));
      const std::string made = f.Path().filename().string();
      EXPECT_LE(made.size(), 255u);
      EXPECT_TRUE(WholeUtf8(made)) << made;
      EXPECT_EQ(f.Path().parent_path(), dir);
      long pid = 0;
      EXPECT_TRUE(plat::IsTempFileName(made, &pid)) << made;
      EXPECT_EQ(pid, plat::ProcessId());
      // The start of the target's name stays readable in it.
      EXPECT_EQ(made.compare(0, 2 + 8, ".~" + c.name.substr(0, 8)), 0) << made;
      tokens.push_back(TokenOf(f.Path()));
      ASSERT_TRUE(f.Out().WriteAll("new", 3));
      ASSERT_FALSE(f.Commit());
    }
    EXPECT_EQ(testenv::ReadFile(target), "new");
    ASSERT_EQ(tokens.size(), 2u);
    EXPECT_NE(tokens[0], tokens[1]);
    for (const std::string& t : tokens) {
      EXPECT_EQ(t.size(), 16u) << t;
      EXPECT_NE(t.find_first_not_of("0123456789"), std::string::npos) << "a counter: " << t;
    }
    // Nothing but the target is left.
    int files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++files;
    EXPECT_EQ(files, 1);
    fs::remove(target);
  }
}

// 5,000 names planted in the target's folder, links and files alternating:
// every name an earlier version would have taken for this process, and then
// the very names this writer will try next. The write passes over all of
// them to a free name, nothing planted is touched or followed, and no file
// of the write stays.
TEST(NewFile, PassesOverThousandsOfPlantedNamesToAFreeOne) {
  const fs::path dir = testenv::MakeTempDir("planted");
  const fs::path target = dir / "trip.kmz", victim = dir / "victim";
  testenv::WriteFile(victim, "victim");
  const std::string self = std::to_string(plat::ProcessId());
  std::vector<fs::path> guessed;
  for (int n = 1; n <= 5000; ++n)
    guessed.push_back(dir / (".~trip.kmz." + self + "." + std::to_string(n) + ".tmp"));
  const std::vector<fs::path> next = testenv::TempNamesAhead(target, 5000);
  for (const std::vector<fs::path>* names : {&std::as_const(guessed), &next}) {
    for (size_t i = 0; i < names->size(); ++i) {
      const Plant how = i % 2 ? Plant::kFile : Plant::kLink;
      PlantAt(how, (*names)[i], victim);
    }
    testenv::HangGuard guard("NewFile past 5,000 planted names", 120);
    ASSERT_FALSE(plat::WriteNewFile(plat::Writer::kKmzExport, target, "zip", 3));
    EXPECT_EQ(testenv::ReadFile(target), "zip");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target)));
    EXPECT_EQ(testenv::ReadFile(victim), "victim");
    for (size_t i = 0; i < names->size(); ++i)
      ExpectPlanted(i % 2 ? Plant::kFile : Plant::kLink, (*names)[i]);
    size_t files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++files;
    EXPECT_EQ(files, names->size() + 2);  // the planted names, the victim and the target
    for (const fs::path& n : *names) fs::remove(n);
    fs::remove(target);
  }
}

// A writer killed (SIGKILL) half-way leaves its new file beside a target of
// the longest name, and the target as it was. While the writer runs, the
// sweep of another instance keeps the file; once it has ended, the sweep
// takes it.
TEST(SweepDeadTemps, TakesAKilledWritersFileAndSparesARunningOnes) {
  const fs::path dir = testenv::MakeTempDir("killed");
  const fs::path target = dir / (Repeat("\xE5\x86\x99", 83) + ".jpeg");
  testenv::WriteFile(target, "the photo");
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t writer = ::fork();
  if (writer == 0) {
    plat::NewFile f;
    const std::string half(1 << 16, 'x');
    const bool ok =
        !f.Create(plat::Writer::kPhotoTags, target) && f.Out().WriteAll(half.data(), half.size());
    const std::string made = ok ? f.Path().string() : std::string();
    (void)!::write(ready[1], made.data(), made.size());
    ::close(ready[1]);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  std::string made;
  char buf[4096];
  for (ssize_t n; (n = ::read(ready[0], buf, sizeof buf)) > 0;) made.append(buf, size_t(n));
  ::close(ready[0]);
  if (made.empty()) {
    ::kill(writer, SIGKILL);
    ::waitpid(writer, nullptr, 0);
    FAIL() << "the writer made no file";
  }
  EXPECT_TRUE(fs::exists(made));
  EXPECT_EQ(plat::SweepDeadTemps(dir), 0);
  EXPECT_TRUE(fs::exists(made));

  ::kill(writer, SIGKILL);
  ::waitpid(writer, nullptr, 0);
  EXPECT_EQ(testenv::ReadFile(target), "the photo");
  EXPECT_TRUE(fs::exists(made));
  EXPECT_EQ(plat::SweepDeadTemps(dir), 1);
  EXPECT_FALSE(fs::exists(made));
  EXPECT_EQ(testenv::ReadFile(target), "the photo");
}

// A file made beside its target is locked from its creation until it is
// renamed over the target or removed, whatever the caller does with the
// open file meanwhile; the renamed target is not locked any more.
TEST(NewFile, ItsFileStaysLockedUntilRenamedOrRemoved) {
  const struct {
    const char* what;
    void (*handOn)(plat::NewFile&);
  } cases[] = {
      {"left open", [](plat::NewFile&) {}},
      {"closed by the caller", [](plat::NewFile& f) { EXPECT_TRUE(f.Out().Close()); }},
      {"handed on and closed", [](plat::NewFile& f) { ::close(f.Out().Release()); }},
  };
  for (const auto& c : cases) {
    for (bool commit : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (commit ? ", committed" : ", abandoned"));
      const fs::path dir = testenv::MakeTempDir("locked");
      const fs::path target = dir / "track.gpx";
      testenv::WriteFile(target, "old");
      plat::NewFile f;
      ASSERT_FALSE(f.Create(plat::Writer::kGpxExport, target));
      ASSERT_TRUE(f.Out().WriteAll("new", 3));
      const fs::path made = f.Path();
      c.handOn(f);
      EXPECT_TRUE(testenv::LockHeld(made));
      EXPECT_FALSE(plat::DeleteUnlockedFile(made));
      if (commit) {
        EXPECT_FALSE(f.Commit());
        EXPECT_EQ(testenv::ReadFile(target), "new");
        EXPECT_FALSE(testenv::LockHeld(target)) << "the lock outlives the rename";
      } else {
        f.Abandon();
        EXPECT_EQ(testenv::ReadFile(target), "old");
      }
      EXPECT_FALSE(fs::exists(made));
    }
  }

  // A caller that renames the file itself and then detaches it gets the
  // lock with the descriptor.
  const fs::path dir = testenv::MakeTempDir("detached");
  const fs::path target = dir / "a.jpg";
  plat::NewFile f;
  ASSERT_FALSE(f.Create(plat::Writer::kPhotoTags, target));
  ASSERT_TRUE(f.Out().Close());
  ASSERT_EQ(::rename(f.Path().c_str(), target.c_str()), 0);
  plat::File kept;
  f.Detach(&kept);
  EXPECT_TRUE(testenv::LockHeld(target));
  kept.Close();
  EXPECT_FALSE(testenv::LockHeld(target));
}

namespace {

// Writes a file beside target in the state a row names, tells its name
// through report and waits to be killed. Runs in a child process.
using ChildWrite = void (*)(const fs::path& target, int report);

void Report(int report, const fs::path& made) {
  const std::string name = made.string();
  (void)!::write(report, name.data(), name.size());
  ::close(report);
  for (;;) ::pause();
}

// A writer in another process that holds its file beside target in a state
// the row names; its name given back under a process id this process does
// not see, as a writer in another pid namespace (a container, a sandbox)
// or on another host names it. Ended when the object goes.
struct OtherWriter {
  pid_t pid = -1;
  fs::path file;

  OtherWriter(ChildWrite write, const fs::path& target) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid = ::fork();
    if (pid == 0) {
      ::close(ready[0]);
      write(target, ready[1]);
      ::_exit(1);
    }
    ::close(ready[1]);
    std::string made;
    char buf[4096];
    for (ssize_t n; (n = ::read(ready[0], buf, sizeof buf)) > 0;) made.append(buf, size_t(n));
    ::close(ready[0]);
    if (made.empty()) return;
    // ".~<name>.<pid>.<token>.tmp" with the pid of no process here.
    std::string name = fs::path(made).filename().string();
    const size_t token = name.rfind('.', name.size() - 5);
    const size_t id = name.rfind('.', token - 1);
    name.replace(id + 1, token - id - 1, std::to_string(DeadPid()));
    file = fs::path(made).parent_path() / name;
    if (::rename(made.c_str(), file.c_str()) != 0) file.clear();
  }
  void End() {
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
  }
  ~OtherWriter() { End(); }
};

}  // namespace

// A writer that this process cannot see (its process id looks ended) keeps
// its file from the sweep for as long as it holds it, in every state of its
// write; once it has ended, the sweep takes the file.
TEST(SweepDeadTemps, SparesTheFileOfAWriterItCannotSee) {
  const struct {
    const char* what;
    ChildWrite write;
  } cases[] = {
      {"writing",
       [](const fs::path& target, int report) {
         plat::NewFile f;
         if (!f.Create(plat::Writer::kPhotoTags, target) && f.Out().WriteAll("half", 4))
           Report(report, f.Path());
       }},
      {"closed, before its rename",
       [](const fs::path& target, int report) {
         plat::NewFile f;
         if (!f.Create(plat::Writer::kPhotoTags, target) && f.Out().WriteAll("whole", 5) &&
             f.Out().Close())
           Report(report, f.Path());
       }},
      {"in a batch, on the disk",
       [](const fs::path& target, int report) {
         plat::NewFileBatch batch;
         plat::NewFile f;
         if (batch.Create(&f, plat::Writer::kPhotoTagsBatch, target) ||
             !f.Out().WriteAll("whole", 5))
           return;
         const fs::path made = f.Path();
         if (!batch.Adopt(&f) && !batch.Sync()) Report(report, made);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path dir = testenv::MakeTempDir("unseen");
    const fs::path target = dir / "IMG_0565.JPG";
    testenv::WriteFile(target, "the photo");
    OtherWriter writer(c.write, target);
    ASSERT_FALSE(writer.file.empty()) << "the writer made no file";
    EXPECT_EQ(plat::SweepDeadTemps(dir), 0);
    EXPECT_TRUE(fs::exists(writer.file));
    writer.End();
    EXPECT_EQ(plat::SweepDeadTemps(dir), 1);
    EXPECT_FALSE(fs::exists(writer.file));
    EXPECT_EQ(testenv::ReadFile(target), "the photo");
  }
}

// In a folder shared with other users, the sweep removes only this user's
// files: another user's file or link under a temporary name of an ended
// process stays, even where the folder would let it go. A row that needs
// another user's file is not run where the system refuses to make one.
TEST(SweepDeadTemps, LeavesOtherUsersFilesAlone) {
  const uid_t other = ::geteuid() == 65534 ? 65533 : 65534;
  const struct {
    const char* what;
    bool link;
    bool foreign;
  } cases[] = {
      {"this user's file", false, false},
      {"this user's link", true, false},
      {"another user's file", false, true},
      {"another user's link", true, true},
  };
  std::string notRun;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path dir = testenv::MakeTempDir("shared");
    const fs::path name = dir / (".~a.jpg." + std::to_string(DeadPid()) + ".0k3q9zz81mab7c2x.tmp");
    testenv::WriteFile(dir / "victim", "victim");
    if (c.link)
      fs::create_symlink(dir / "victim", name);
    else
      testenv::WriteFile(name, "left");
    if (c.foreign && ::lchown(name.c_str(), other, gid_t(-1)) != 0) {
      notRun += std::string(notRun.empty() ? "" : "; ") + c.what + ": " + std::strerror(errno);
      continue;
    }
    EXPECT_EQ(plat::SweepDeadTemps(dir), c.foreign ? 0 : 1);
    EXPECT_EQ(fs::exists(fs::symlink_status(name)), c.foreign);
    EXPECT_EQ(testenv::ReadFile(dir / "victim"), "victim");
  }
  if (!notRun.empty())
    GTEST_SKIP() << "not run (the system makes no file of another user): " << notRun;
}

namespace {

unsigned ModeOf(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Sets the process's umask for a test and puts the old one back.
struct UmaskGuard {
  mode_t old;
  explicit UmaskGuard(mode_t mask) : old(::umask(mask)) {}
  ~UmaskGuard() { ::umask(old); }
};

}  // namespace

// A new file is private while it is written (nobody else can read it half
// written or lock it); when it takes the target's place it has the mode the
// user's file should have: the old file's when one is replaced, the umask's
// for a new one, and a copy its source's. One writer commits on its own, the
// other through a batch.
TEST(NewFile, IsPrivateUntilRenamedAndThenHasTheUsersMode) {
  const UmaskGuard umask(027);
  EXPECT_EQ(plat::CurrentUmask(), 027u);
  const struct {
    const char* what;
    unsigned oldMode;  // 0: no file there
    unsigned asked;    // the writer's mode for a new file
    unsigned exact;    // 0: none
    unsigned want;
  } cases[] = {
      {"a new file", 0, 0666, 0, 0640},
      {"a new file of the writer's own", 0, 0600, 0, 0600},
      {"a rewritten file", 0604, 0666, 0, 0604},
      {"a rewritten private file", 0600, 0666, 0, 0600},
      {"a rewritten file with a group", 02664, 0600, 0, 02664},
      {"a copy of a source", 0604, 0666, 0751, 0751},
  };
  for (const auto& c : cases) {
    for (bool batch : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (batch ? ", batch" : ", alone"));
      const fs::path dir = testenv::MakeTempDir("mode");
      const fs::path target = dir / "trip.gpx";
      if (c.oldMode) {
        testenv::WriteFile(target, "old");
        ASSERT_EQ(::chmod(target.c_str(), c.oldMode), 0);
        if (ModeOf(target) != c.oldMode) continue;  // a bit the system does not keep here
      }
      plat::NewFileBatch files;
      plat::NewFile f;
      ASSERT_FALSE(batch ? files.Create(&f, plat::Writer::kGpxExport, target, c.asked)
                         : f.Create(plat::Writer::kGpxExport, target, c.asked));
      if (c.exact) f.SetExactMode(c.exact);
      ASSERT_TRUE(f.Out().WriteAll("new", 3));
      EXPECT_EQ(ModeOf(f.Path()), 0600u) << "written in private";
      if (batch) {
        size_t i = 0;
        ASSERT_FALSE(files.Adopt(&f, &i));
        ASSERT_FALSE(files.Sync());
        ASSERT_FALSE(files.Rename(i));
      } else {
        ASSERT_FALSE(f.Commit());
      }
      EXPECT_EQ(testenv::ReadFile(target), "new");
      EXPECT_EQ(ModeOf(target), c.want) << std::oct << ModeOf(target);
    }
  }
  // The helpers that write a whole file take the same way.
  const fs::path dir = testenv::MakeTempDir("mode");
  ASSERT_FALSE(plat::WriteNewFile(plat::Writer::kTileIndex, dir / "index", "x", 1));
  EXPECT_EQ(ModeOf(dir / "index"), 0640u);
  testenv::WriteFile(dir / "source", "copied");
  ASSERT_EQ(::chmod((dir / "source").c_str(), 0604), 0);
  testenv::WriteFile(dir / "copy", "old");
  ASSERT_FALSE(plat::CopyNewFile(plat::Writer::kFileCopy, dir / "source", dir / "copy"));
  EXPECT_EQ(ModeOf(dir / "copy"), 0604u);
}

namespace {

// A reader of the folder that locks every new file the moment it is made,
// before its writer can: descriptors it holds until the test ends.
std::vector<int> g_readerLocks;
int g_readerMissed = 0;

void LockFirst(const fs::path& made) {
  const int fd = ::open(made.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    g_readerLocks.push_back(fd);
    return;
  }
  if (fd >= 0) ::close(fd);
  ++g_readerMissed;
}

void ReleaseReaderLocks() {
  for (int fd : g_readerLocks) ::close(fd);
  g_readerLocks.clear();
}

}  // namespace

// Somebody who locks each new file before its writer does (here as the
// same user, since another user cannot open the private file) makes no write
// fail and no target lose its content: the writer keeps the file it made.
TEST(NewFile, ALockTakenFirstOnEveryNewNameFailsNoWrite) {
  const fs::path dir = testenv::MakeTempDir("lockedfirst");
  g_readerLocks.clear();
  g_readerMissed = 0;
  plat::SetTempMadeHook(&LockFirst);
  constexpr int kWrites = 100;  // more than a writer ever tried names before
  int failed = 0;
  for (int i = 0; i < kWrites; ++i) {
    const std::string text = "track " + std::to_string(i);
    failed +=
        plat::WriteNewFile(plat::Writer::kGpxExport, dir / "trip.gpx", text.data(), text.size())
            ? 1
            : 0;
  }
  plat::NewFileBatch batch;
  std::vector<size_t> index;
  for (const char* name : {"a.jpg", "b.jpg"}) {
    plat::NewFile f;
    ASSERT_FALSE(batch.Create(&f, plat::Writer::kPhotoTagsBatch, dir / name));
    ASSERT_TRUE(f.Out().WriteAll(name, 5));
    ASSERT_FALSE(batch.Adopt(&f, &index.emplace_back()));
  }
  ASSERT_FALSE(batch.Sync());
  for (size_t i : index) EXPECT_FALSE(batch.Rename(i));
  plat::SetTempMadeHook(nullptr);
  const size_t locked = g_readerLocks.size();
  ReleaseReaderLocks();
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(locked, size_t(kWrites + 2)) << "the reader held every new file first";
  EXPECT_EQ(g_readerMissed, 0);
  EXPECT_EQ(testenv::ReadFile(dir / "trip.gpx"), "track " + std::to_string(kWrites - 1));
  EXPECT_EQ(testenv::ReadFile(dir / "b.jpg"), "b.jpg");
  int files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++files;
  EXPECT_EQ(files, 3) << "nothing is left beside the targets";
}
