/*
 * An exclusive flock on the lock file lasts as long as the object keeps its descriptor, and
 * IsFolderLocked probes through a fresh descriptor, so that it sees this process's own locks too.
 */
#include "plat/filelock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "plat/file.h"

FolderLock_C& FolderLock_C::operator=(FolderLock_C&& o) noexcept {
  if (this != &o) {
    Release();
    fd_ = o.fd_;
    o.fd_ = -1;
  }
  return *this;
}

bool FolderLock_C::Acquire(const std::filesystem::path& folder) {
  Release();
  std::filesystem::path p = folder / kLockName;
  plat::File lockFile;
  if (lockFile.OpenLock(p)) return false;
  const int fd = lockFile.Release();
  int r;
  do {
    r = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (r != 0 && errno == EINTR);
  if (r != 0) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

void FolderLock_C::Release() {
  if (fd_ >= 0) {
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
  }
}

bool FolderLock_C::IsFolderLocked(const std::filesystem::path& folder) {
  std::filesystem::path p = folder / kLockName;
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  int r;
  do {
    // A shared request clashes with an exclusive lock but not with another shared one, so two
    // probes at once do not report each other.
    r = ::flock(fd, LOCK_SH | LOCK_NB);
  } while (r != 0 && errno == EINTR);
  bool locked = (r != 0 && errno == EWOULDBLOCK);
  if (r == 0) ::flock(fd, LOCK_UN);
  ::close(fd);
  return locked;
}
