#include "plat/desktopopen.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include "plat/monowait.h"

extern char** environ;

namespace plat {

namespace {

// What is kept of the opener's output: enough for its last lines.
constexpr size_t kOutputKept = 4096;

void Keep(std::string& out, const char* data, size_t n) {
  out.append(data, n);
  if (out.size() > kOutputKept) out.erase(0, out.size() - kOutputKept);
}

std::string LastLine(const std::string& out) {
  size_t end = out.find_last_not_of(" \t\r\n");
  if (end == std::string::npos) return {};
  size_t begin = out.find_last_of('\n', end);
  begin = begin == std::string::npos ? 0 : begin + 1;
  return out.substr(begin, end + 1 - begin);
}

// Reads what is there without blocking; false once the writers are gone.
bool Drain(int fd, std::string* out) {
  char buf[1024];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      if (out) Keep(*out, buf, size_t(n));
      continue;
    }
    if (n == 0) return false;
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
  }
}

bool StartsWithNoCase(const std::string& s, const char* prefix) {
  size_t i = 0;
  for (; prefix[i]; ++i)
    if (i >= s.size() || std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  return true;
}

}  // namespace

bool IsDesktopOpenerTarget(const std::string& target) {
  // The opener takes one C string: a NUL would cut it short.
  if (target.find('\0') != std::string::npos) return false;
  if (target.starts_with('/')) return true;
  for (const char* scheme : {"http://", "https://"}) {
    if (!StartsWithNoCase(target, scheme)) continue;
    const size_t host = std::char_traits<char>::length(scheme);
    // A host, and nothing that ends an argument or a line.
    if (host >= target.size() || std::strchr("/?#", target[host])) return false;
    for (char c : target)
      if (static_cast<unsigned char>(c) <= ' ' || c == 0x7F) return false;
    return true;
  }
  return false;
}

DesktopOpenResult RunDesktopOpener(const std::string& target, std::chrono::milliseconds timeout,
                                   const char* program) {
  DesktopOpenResult r;
  if (!IsDesktopOpenerTarget(target)) {
    r.outcome = DesktopOpenResult::kRefused;
    return r;
  }
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    r.osError = errno;
    return r;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  std::string prog(program), arg(target);
  char* argv[] = {prog.data(), arg.data(), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, program, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (spawned != 0) {
    close(fds[0]);
    r.osError = spawned;
    return r;
  }
  fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);

  const MonoClock::time_point deadline = MonoClock::now() + timeout;
  std::string out;
  bool open = true;
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) {
      // Reaped elsewhere: nothing more can be known of it.
      r.outcome = DesktopOpenResult::kStillRunning;
      close(fds[0]);
      return r;
    }
    if (MsUntil(deadline) == 0) {
      // Busy with the program it started: that is its way of opening. It
      // is reaped when it ends, its output read so it never blocks.
      r.outcome = DesktopOpenResult::kStillRunning;
      r.output = LastLine(out);
      const int fd = fds[0];
      std::thread([pid, fd] {
        pollfd p{fd, POLLIN, 0};
        while (poll(&p, 1, -1) >= 0 && Drain(fd, nullptr)) {
        }
        close(fd);
        int s = 0;
        while (waitpid(pid, &s, 0) < 0 && errno == EINTR) {
        }
      }).detach();
      return r;
    }
    if (open) {
      pollfd p{fds[0], POLLIN, 0};
      // Short slices: the opener's children may keep the pipe open after
      // it has ended.
      PollUntil(&p, 1, deadline, 20);
      open = Drain(fds[0], &out);
    } else {
      PollUntil(nullptr, 0, deadline, 5);
    }
  }
  if (open) Drain(fds[0], &out);
  close(fds[0]);
  r.output = LastLine(out);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    r.outcome = DesktopOpenResult::kOpened;
  } else {
    r.outcome = DesktopOpenResult::kFailed;
    r.signalled = WIFSIGNALED(status);
    r.exitStatus = r.signalled ? WTERMSIG(status) : WEXITSTATUS(status);
  }
  return r;
}

}  // namespace plat
