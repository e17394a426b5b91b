#include "plat/tempfolder.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>

#include "plat/file.h"
#include "plat/filelock.h"
#include "plat/xdgdirs.h"

namespace fs = std::filesystem;

namespace plat {

namespace {

// The folders this process holds. The signal handler reads them, so a slot's
// path is complete before the slot is marked used, and the handler calls
// nothing but system calls.
constexpr int kSlots = 32;
constexpr size_t kPathMax = 4096;

struct Slot {
  std::atomic<int> used{0};
  long owner = 0;  // a forked child that is signalled leaves them alone
  char path[kPathMax] = {};
  FolderLock_C lock;
};

Slot g_slots[kSlots];
std::mutex g_slotMutex;
const int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

struct Dirent64 {
  uint64_t ino;
  int64_t off;
  unsigned short reclen;
  unsigned char type;
  char name[1];
};

// Deletes name under the open folder parent with all it holds.
void RemoveTreeAt(int parent, const char* name, int depth) {
  const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    alignas(8) char buf[4096];
    for (;;) {
      const long n = ::syscall(SYS_getdents64, fd, buf, sizeof buf);
      if (n <= 0) break;
      for (long at = 0; at < n;) {
        const Dirent64* d = reinterpret_cast<const Dirent64*>(buf + at);
        at += d->reclen;
        const char* e = d->name;
        if (e[0] == '.' && (e[1] == 0 || (e[1] == '.' && e[2] == 0))) continue;
        if (::unlinkat(fd, e, 0) != 0 && errno == EISDIR && depth < 8)
          RemoveTreeAt(fd, e, depth + 1);
      }
    }
    ::close(fd);
  }
  ::unlinkat(parent, name, AT_REMOVEDIR);
}

void OnTerminate(int sig) {
  const int saved = errno;
  const long self = static_cast<long>(::getpid());
  for (Slot& s : g_slots)
    if (s.used.load() && s.owner == self) RemoveTreeAt(AT_FDCWD, s.path, 0);
  // Then the signal does what it would have done: it is blocked while this
  // handler runs and ends the process once the handler returns.
  ::signal(sig, SIG_DFL);
  ::raise(sig);
  errno = saved;
}

void InstallHandlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int sig : kSignals) {
      struct sigaction old {};
      if (::sigaction(sig, nullptr, &old) != 0) continue;
      // A signal the user ignores (nohup) or one the program handles itself
      // keeps its handling.
      if ((old.sa_flags & SA_SIGINFO) || old.sa_handler != SIG_DFL) continue;
      struct sigaction sa {};
      sa.sa_handler = OnTerminate;
      sigemptyset(&sa.sa_mask);
      for (int other : kSignals) sigaddset(&sa.sa_mask, other);
      ::sigaction(sig, &sa, nullptr);
    }
  });
}

bool ProcessRuns(long pid) {
  if (pid <= 0) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// The process id of a name "<pid>-<random>"; 0 when the name is not of that
// form.
long PidOfName(const std::string& name) {
  const size_t dash = name.find('-');
  if (dash == 0 || dash == std::string::npos || dash + 1 == name.size()) return 0;
  for (size_t i = 0; i < dash; ++i)
    if (name[i] < '0' || name[i] > '9') return 0;
  for (size_t i = dash + 1; i < name.size(); ++i)
    if (!std::isalnum(static_cast<unsigned char>(name[i]))) return 0;
  if (dash > 10) return 0;
  return std::strtol(name.substr(0, dash).c_str(), nullptr, 10);
}

}  // namespace

fs::path TempRoot() {
  const fs::path cache = xdg::CacheHome();
  return cache.empty() ? fs::path() : cache / "ombrix" / "tmp";
}

fs::path MakeTempFolder() {
  const fs::path root = TempRoot();
  if (root.empty() || root.native().size() > kPathMax - 64) return {};
  std::error_code ec;
  fs::create_directories(root, ec);
  if (ec) return {};
  InstallHandlers();
  // mkdtemp draws a random name and claims it in one step: no name is ever
  // guessed or shared, and no run of taken names can use them all up.
  const fs::path folder = MakePrivateFolder(root, std::to_string(ProcessId()) + "-");
  if (folder.empty()) return {};
  std::lock_guard<std::mutex> guard(g_slotMutex);
  for (Slot& s : g_slots) {
    if (s.used.load()) continue;
    if (!s.lock.Acquire(folder)) break;
    std::memcpy(s.path, folder.c_str(), folder.native().size() + 1);
    s.owner = ProcessId();
    s.used.store(1);
    return folder;
  }
  fs::remove_all(folder, ec);
  return {};
}

void RemoveTempFolder(const fs::path& folder) {
  if (folder.empty()) return;
  std::lock_guard<std::mutex> guard(g_slotMutex);
  for (Slot& s : g_slots) {
    if (!s.used.load() || folder.native() != s.path) continue;
    s.used.store(0);
    std::error_code ec;
    fs::remove_all(folder, ec);
    s.lock.Release();
    return;
  }
}

int SweepTempFolders() {
  const fs::path root = TempRoot();
  int swept = 0;
  std::error_code ec;
  if (root.empty() || !fs::is_directory(root, ec)) return 0;
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path p = it->path();
    if (!fs::is_directory(fs::symlink_status(p, ec))) continue;
    const long pid = PidOfName(p.filename().string());
    if (pid == 0) continue;
    // A lock is held by a live instance, also one that sees other process
    // numbers; a running process may be an instance that has just made its
    // folder and not locked it yet.
    if (FolderLock_C::IsFolderLocked(p) || ProcessRuns(pid)) continue;
    std::error_code rm;
    fs::remove_all(p, rm);
    if (!rm) ++swept;
  }
  return swept;
}

}  // namespace plat
