/*
 * Copies user.* attributes between two open descriptors and gathers the failures in a process-wide
 * list. KeepUserAttrs feeds the result of CopyUserAttrs to NoteLostAttrs, which appends under
 * g_lostMutex until TakeLostAttrs empties the list. One attribute failing does not stop the rest.
 */
#include "plat/userattrs.h"

#include <sys/xattr.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <utility>

namespace plat {

namespace {

std::atomic<AttrFaultFn> g_fault{nullptr};
std::mutex g_lostMutex;
std::vector<LostAttrs> g_lost;

// Reads a list or a value whose size may change between the two calls.
template <class Get>
bool ReadSized(std::string* out, Get get) {
  // A value that grows after the size query makes the read fail with ERANGE, so the size is asked
  // again, up to 8 times; one that shrank is cut to the count read.
  for (int tries = 0; tries < 8; ++tries) {
    const ssize_t size = get(nullptr, 0);
    if (size < 0) return false;
    out->resize(size_t(size));
    if (size == 0) return true;
    const ssize_t got = get(out->data(), out->size());
    if (got >= 0) {
      out->resize(size_t(got));
      return true;
    }
    if (errno != ERANGE) return false;  // it grew in between: again
  }
  errno = ERANGE;
  return false;
}

}  // namespace

std::vector<LostAttr> CopyUserAttrs(int from, int to) {
  std::vector<LostAttr> lost;
  std::string names;
  // A failed listing is reported as a single entry with an empty name.
  if (!ReadSized(&names, [from](char* buf, size_t n) { return ::flistxattr(from, buf, n); })) {
    // No attributes where the file lies, or none can be read: nothing to copy.
    if (errno != ENOTSUP) lost.push_back({std::string(), errno});
    return lost;
  }
  // Names lie end to end, each closed by a NUL: for user.a and user.b, at goes 0, 7, 14 and stops.
  for (size_t at = 0; at < names.size();) {
    const std::string name(names.c_str() + at);
    at += name.size() + 1;
    if (name.compare(0, 5, "user.") != 0) continue;
    std::string value;
    int error = 0;
    if (AttrFaultFn fn = g_fault.load()) error = fn(name);
    if (!error && !ReadSized(&value, [from, &name](char* buf, size_t n) {
          return ::fgetxattr(from, name.c_str(), buf, n);
        }))
      error = errno;
    if (!error && ::fsetxattr(to, name.c_str(), value.data(), value.size(), 0) != 0) error = errno;
    if (error) lost.push_back({name, error});
  }
  return lost;
}

void NoteLostAttrs(const std::filesystem::path& file, std::vector<LostAttr> attrs) {
  if (attrs.empty()) return;
  std::lock_guard<std::mutex> lock(g_lostMutex);
  g_lost.push_back({file, std::move(attrs)});
}

std::vector<LostAttrs> TakeLostAttrs() {
  std::lock_guard<std::mutex> lock(g_lostMutex);
  return std::exchange(g_lost, {});
}

void KeepUserAttrs(int from, int to, const std::filesystem::path& file) {
  NoteLostAttrs(file, CopyUserAttrs(from, to));
}

void SetAttrCopyFault(AttrFaultFn fn) {
  g_fault = fn;
}

}  // namespace plat
