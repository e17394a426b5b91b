// The project package reader (own format and zip), on any package file:
// unpacked into a fresh folder, which must hold nothing outside it.
#include "store/project/package.h"

#include <cstdint>
#include <filesystem>

#include "fuzzfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace fs = std::filesystem;
  const fs::path pkg = fuzzfile::Write("in.qmm", data, size);
  const fs::path out = fuzzfile::Folder() / "out";
  std::error_code ec;
  fs::remove_all(out, ec);
  fs::create_directory(out);
  UnpackPackage(pkg, out, nullptr);
  // Nothing may appear beside the unpack folder but the package itself.
  for (const auto& e : fs::directory_iterator(fuzzfile::Folder()))
    if (e.path() != pkg && e.path() != out) __builtin_trap();
  fs::remove_all(out, ec);
  return 0;
}
