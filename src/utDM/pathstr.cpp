#include "utDM/pathstr.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "utDM/textprim.h"
#include "utDM/utf.h"

namespace {
// Reads the status of the path exactly as written: a path ending in the
// separator, an empty one or one over the system limit is never found.
bool ReadStatus(const PathStr_S& p, struct stat* st) {
  size_t n = WcsLen(p.path);
  if (!n || p.path[n - 1] == p.separator) return false;
  std::string u8 = ToUtf8(p.path);
  if (u8.size() >= PATH_MAX) return false;
  return ::stat(u8.c_str(), st) == 0;
}
}  // namespace

void PathStr_S::Set(const char16_t* text) {
  Free();
  path = WcsDup(text);
}

bool PathStr_S::IsFolder() const {
  struct stat st;
  return ReadStatus(*this, &st) && S_ISDIR(st.st_mode);
}

bool PathStr_S::IsFile() const {
  struct stat st;
  return ReadStatus(*this, &st) && !S_ISDIR(st.st_mode);
}

int PathStr_S::NameStart() const {
  if (!IsFile()) return -1;
  int start = 0;
  for (int i = 0; path[i]; ++i)
    if (path[i] == separator) start = i + 1;
  return start;
}

void PathStr_S::Free() {
  std::free(path);
  path = nullptr;
}
