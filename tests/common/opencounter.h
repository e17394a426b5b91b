// Counts the opens of files in a folder, as inotify reports them.
#pragma once

#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>

namespace testenv {

// Opens of the files of a folder since the last Take(); of one file only
// when it is named.
class OpenCounter {
 public:
  explicit OpenCounter(const std::filesystem::path& dir, std::string file = {})
      : m_name(std::move(file)) {
    // Closes too: inotify merges an event with the one before it when both
    // are alike, so two opens in a row would read as one.
    inotify_add_watch(m_fd, dir.c_str(), IN_OPEN | IN_CLOSE);
  }
  ~OpenCounter() { close(m_fd); }
  OpenCounter(const OpenCounter&) = delete;
  OpenCounter& operator=(const OpenCounter&) = delete;

  int Take() {
    int n = 0;
    alignas(inotify_event) char buf[4096];
    for (ssize_t got; (got = read(m_fd, buf, sizeof buf)) > 0;)
      for (ssize_t at = 0; at < got;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
        if ((e->mask & IN_OPEN) && e->len > 0 && (m_name.empty() || m_name == e->name)) ++n;
        at += ssize_t(sizeof(inotify_event) + e->len);
      }
    return n;
  }

 private:
  int m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  std::string m_name;
};

}  // namespace testenv
