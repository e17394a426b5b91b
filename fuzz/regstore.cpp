// The settings store's reader, on any store file: every key and value is
// walked as the program would read them.
#include "plat/regstore.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzzfile.h"

namespace {

void Walk(const std::u16string& path, int depth) {
  std::vector<plat::RegNamedValue> values;
  plat::RegReadValues(plat::RegRoot::CurrentUser, path, &values);
  std::vector<std::u16string> subkeys;
  if (depth > 8 || !plat::RegSubKeys(plat::RegRoot::CurrentUser, path, &subkeys)) return;
  for (const std::u16string& k : subkeys) Walk(path.empty() ? k : path + u"\\" + k, depth + 1);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::string home = fuzzfile::Folder().string();
  ::setenv("XDG_CONFIG_HOME", home.c_str(), 1);
  ::setenv("XDG_DATA_DIRS", (home + "/none").c_str(), 1);
  std::filesystem::create_directories(fuzzfile::Folder() / "ombrix");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzfile::Write("ombrix/registry.ini", data, size);
  Walk(u"", 0);
  Walk(u"Software", 0);
  return 0;
}
