#include "vuVud/appinfo.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "utDM/debugreport.h"
#include "utDM/pathstr.h"
#include "utDM/textprim.h"
#include "utDM/utf.h"

namespace {
constexpr char16_t kBuildDate[] = u"2006/07/30";
constexpr char16_t kNotice[] = u"Ombrix, the GPS data logger companion.";

int g_instances = 0;

// The executable's path, or "" when /proc/self/exe cannot be read.
std::u16string ExePath() {
  std::string buf(4096, '\0');
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
  if (n <= 0 || size_t(n) >= buf.size()) return {};
  buf.resize(size_t(n));
  return FromUtf8(buf);
}

// Splits an existing file's path after its last "/"; false when the path
// does not name an existing file.
bool SplitExePath(std::u16string* folder, std::u16string* name) {
  std::u16string path = ExePath();
  PathStr_S p(path.c_str());
  int start = p.NameStart();
  if (start < 0) return false;
  *folder = path.substr(0, size_t(start));
  *name = path.substr(size_t(start));
  return true;
}
}  // namespace

AppInfo_S::AppInfo_S() {
  if (++g_instances > 1) DebugReport(DEBUG_ASSERT_FORMAT, "..\\..\\vuVud\\sys", 39);
}

void AppInfo_S::Init() {
  Free();
  buildDate = WcsDup(kBuildDate);
  notice = WcsDup(kNotice);
  std::u16string dir, name;
  if (SplitExePath(&dir, &name)) {
    folder = WcsDup(dir.c_str());
    fileName = WcsDup(name.c_str());
  }
}

void AppInfo_S::Free() {
  for (char16_t** p : {&buildDate, &notice, &fileName, &folder}) {
    std::free(*p);
    *p = nullptr;
  }
}

const char16_t* GetExeFolder() {
  thread_local std::u16string folder;
  std::u16string name;
  if (!SplitExePath(&folder, &name)) folder.clear();
  return folder.c_str();
}
