/*
 * Checks that FolderLock_C gives a folder one holder at a time, within a process and between two.
 * Acquire and IsFolderLocked are asked side by side, so their answers have to agree while the lock
 * is held and after it ends.
 */
#include "plat/filelock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/testenv.h"

namespace fs = std::filesystem;

TEST(FolderLock, HeldLockIsSeenAndRefusedUntilReleased) {
  fs::path dir = testenv::MakeTempDir("lock");
  EXPECT_FALSE(FolderLock_C::IsFolderLocked(dir));  // no lock file yet
  FolderLock_C a;
  ASSERT_TRUE(a.Acquire(dir));
  EXPECT_TRUE(FolderLock_C::IsFolderLocked(dir));
  FolderLock_C b;
  EXPECT_FALSE(b.Acquire(dir));
  a.Release();
  EXPECT_FALSE(FolderLock_C::IsFolderLocked(dir));
  EXPECT_TRUE(b.Acquire(dir));
}

TEST(FolderLock, MissingFolderCannotBeLocked) {
  FolderLock_C a;
  EXPECT_FALSE(a.Acquire(testenv::MakeTempDir("lock") / "gone"));
  EXPECT_FALSE(a.IsHeld());
}

// The point of the lock: another process sees the folder as in use while the
// holder lives, and as free once the holder has died.
TEST(FolderLock, OtherProcessHoldsUntilItExits) {
  fs::path dir = testenv::MakeTempDir("lock");
  int toChild[2], toParent[2];
  ASSERT_EQ(pipe(toChild), 0);
  ASSERT_EQ(pipe(toParent), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    FolderLock_C l;
    // Acquire comes before the write and the blocking read after it, so the parent looks only
    // while the child holds the lock.
    char c = l.Acquire(dir) ? 'y' : 'n';
    (void)!write(toParent[1], &c, 1);
    (void)!read(toChild[0], &c, 1);
    // _exit runs no destructors, so the process's end has to free the lock.
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(toParent[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  EXPECT_TRUE(FolderLock_C::IsFolderLocked(dir));
  FolderLock_C mine;
  EXPECT_FALSE(mine.Acquire(dir));
  (void)!write(toChild[1], "x", 1);
  int st = 0;
  // Without this wait the parent could ask before the child is gone.
  waitpid(pid, &st, 0);
  EXPECT_FALSE(FolderLock_C::IsFolderLocked(dir));
  EXPECT_TRUE(mine.Acquire(dir));
  for (int fd : {toChild[0], toChild[1], toParent[0], toParent[1]}) close(fd);
}
