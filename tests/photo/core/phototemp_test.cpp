// The photo manager's thumbnails live in a folder of the running instance
// under the program's cache: gone at a normal exit and on a termination
// signal, and those of an instance that died otherwise are swept at the next
// start. Each case starts this test program again as a fresh instance.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QtGui/QImage>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/testenv.h"
#include "photo/core/photo.h"
#include "photo/core/photomgr.h"
#include "photofixture.h"
#include "plat/filelock.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Run only as the fresh instance of the test below: a photo added, its
// thumbnail made, what it made reported, then ended as the case says.
TEST(PhotoTempFolder, InstanceAddsAPhotoThenEnds) {
  const char* sig = std::getenv("OMBRIX_TEST_END_SIGNAL");
  const char* cache = std::getenv("OMBRIX_TEST_CACHE");
  const char* report = std::getenv("OMBRIX_TEST_REPORT");
  if (!sig || !cache || !report)
    GTEST_SKIP() << "started by CleanedAtExitAtSignalsAndAtTheNextStart";
  setenv("XDG_CACHE_HOME", cache, 1);
  photofix::EnsureGuiApp();
  const fs::path jpeg = testenv::MakeTempDir("pics") / "a b.jpg";
  QImage(640, 480, QImage::Format_RGB32).save(photofix::Q(jpeg));
  CPhotoManager& mgr = CPhotoManager::g_GetPhotoMgr();
  CPhoto* photo = mgr.AddPhoto(photofix::Q(jpeg));
  ASSERT_NE(photo, nullptr);
  const std::string folder = mgr.GetThumbFolder().toStdString();
  const fs::path thumb = fs::path(folder) / photo->GetThumbName().toStdString();
  testenv::WriteFile(report, folder + "\n" + (fs::exists(thumb) ? "thumb" : "none") + "\n" +
                                 testenv::Root().string() + "\n");
  // Ended by a signal, this program leaves its own test folder behind: the
  // starting test deletes it.
  if (const int s = std::atoi(sig)) raise(s);
}

long DeadProcessId() {
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

TEST(PhotoTempFolder, CleanedAtExitAtSignalsAndAtTheNextStart) {
  const fs::path cache = testenv::MakeTempDir("cache");
  const fs::path tmp = cache / "ombrix" / "tmp";
  // Left by a crashed instance, by a live one (locked) and by someone else.
  const fs::path dead = tmp / (std::to_string(DeadProcessId()) + "-0");
  const fs::path live = tmp / (std::to_string(DeadProcessId()) + "-3");
  const fs::path other = tmp / "notes";
  testenv::WriteFile(dead / "p1.jpg", "old thumbnail");
  testenv::WriteFile(other / "keep.txt", "x");
  fs::create_directories(live);
  FolderLock_C liveLock;
  ASSERT_TRUE(liveLock.Acquire(live));

  const fs::path report = testenv::MakeTempDir("report") / "made.txt";
  for (int sig : {0, SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig);
    fs::remove(report);
    setenv("OMBRIX_TEST_END_SIGNAL", std::to_string(sig).c_str(), 1);
    setenv("OMBRIX_TEST_CACHE", cache.c_str(), 1);
    setenv("OMBRIX_TEST_REPORT", report.c_str(), 1);
    std::string self = fs::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=PhotoTempFolder.InstanceAddsAPhotoThenEnds";
    char* argv[] = {self.data(), filter.data(), nullptr};
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    // The instance gets the signals' default handling whatever this run
    // inherited: started in the background by a shell, SIGINT comes ignored,
    // and an ignored signal the program rightly leaves ignored.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&defaults, s);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, self.c_str(), &quiet, &attr, argv, environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&quiet);
    ASSERT_EQ(spawned, 0);
    int status = 0;
    waitpid(pid, &status, 0);
    unsetenv("OMBRIX_TEST_END_SIGNAL");
    unsetenv("OMBRIX_TEST_CACHE");
    unsetenv("OMBRIX_TEST_REPORT");
    if (sig == 0) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    }
    std::string made = testenv::ReadFile(report);
    const size_t a = made.find('\n'), b = made.find('\n', a + 1);
    ASSERT_NE(b, std::string::npos) << made;
    const fs::path folder = made.substr(0, a);
    const fs::path childRoot = made.substr(b + 1, made.find('\n', b + 1) - b - 1);
    if (sig != 0 && childRoot.filename().string().rfind("ombrix-test-", 0) == 0)
      fs::remove_all(childRoot);
    EXPECT_EQ(made.substr(a + 1, b - a - 1), "thumb");
    EXPECT_EQ(folder.parent_path(), tmp);
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_FALSE(fs::exists(dead));
    EXPECT_TRUE(fs::exists(live));
    EXPECT_TRUE(fs::exists(other / "keep.txt"));
  }
}

}  // namespace
