#pragma once
// The readers under test read files: each input is written to a file in a
// private folder made once per run (in memory where /dev/shm is there).
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fuzzfile {

inline const std::filesystem::path& Folder() {
  static const std::filesystem::path folder = [] {
    const char* base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
    std::string tmpl = std::string(base) + "/ombrix-fuzz-XXXXXX";
    if (!::mkdtemp(tmpl.data())) std::abort();
    std::filesystem::path made(tmpl);
    // Removed at exit; a crash leaves it behind for a look.
    static struct Remove {
      std::filesystem::path p;
      ~Remove() {
        std::error_code ec;
        std::filesystem::remove_all(p, ec);
      }
    } remove{made};
    return made;
  }();
  return folder;
}

inline std::filesystem::path Write(const std::string& name, const uint8_t* data, size_t size) {
  const std::filesystem::path p = Folder() / name;
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
  if (!out) std::abort();
  return p;
}

}  // namespace fuzzfile
