#include "plat/xdgdirs.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace xdg {

namespace {

const char kSeedMark[] = ".ombrix-seeded";

fs::path AbsEnv(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return {};
  fs::path p(v);
  // The XDG rules ignore relative values.
  return p.is_absolute() ? p : fs::path();
}

bool IsDir(const fs::path& p) {
  std::error_code ec;
  return !p.empty() && fs::is_directory(p, ec);
}

bool SameFolder(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  return fs::equivalent(a, b, ec);
}

// Reads XDG_DOCUMENTS_DIR from user-dirs.dirs: XDG_DOCUMENTS_DIR="$HOME/Docs".
fs::path DocumentsFromUserDirs() {
  std::ifstream f(ConfigHome() / "user-dirs.dirs");
  std::string line;
  const std::string key = "XDG_DOCUMENTS_DIR=";
  while (std::getline(f, line)) {
    size_t i = line.find_first_not_of(" \t");
    if (i == std::string::npos || line.compare(i, key.size(), key) != 0) continue;
    std::string v = line.substr(i + key.size());
    while (!v.empty() && (v.back() == '\r' || v.back() == ' ' || v.back() == '\t')) v.pop_back();
    if (v.size() < 2 || v.front() != '"' || v.back() != '"') return {};
    v = v.substr(1, v.size() - 2);
    if (v.rfind("$HOME", 0) == 0) {
      fs::path home = HomeFolder();
      if (home.empty()) return {};
      std::string rest = v.substr(5);
      if (!rest.empty() && rest.front() != '/') return {};
      return home.string() + rest;
    }
    fs::path p(v);
    return p.is_absolute() ? p : fs::path();
  }
  return {};
}

}  // namespace

fs::path HomeFolder() {
  return AbsEnv("HOME");
}

fs::path DataHome() {
  fs::path p = AbsEnv("XDG_DATA_HOME");
  if (!p.empty()) return p;
  fs::path home = HomeFolder();
  return home.empty() ? fs::path() : home / ".local" / "share";
}

fs::path ConfigHome() {
  fs::path p = AbsEnv("XDG_CONFIG_HOME");
  if (!p.empty()) return p;
  fs::path home = HomeFolder();
  return home.empty() ? fs::path() : home / ".config";
}

fs::path ProgramFolder() {
  fs::path d = DataHome();
  return d.empty() ? fs::path() : d / "Ombrix";
}

fs::path DocumentsFolder() {
  fs::path p = AbsEnv("XDG_DOCUMENTS_DIR");
  if (p.empty()) p = DocumentsFromUserDirs();
  if (!IsDir(p)) return {};
  fs::path home = HomeFolder();
  if (!home.empty() && SameFolder(p, home)) return {};
  return p;
}

fs::path DefaultWorkspace() {
  fs::path base = DocumentsFolder();
  if (base.empty()) base = HomeFolder();
  if (base.empty()) return {};
  return base / "OmbrixV4_Workspace";
}

fs::path InstalledAssetsFolder() {
  fs::path p = AbsEnv("OMBRIX_ASSETS_DIR");
  if (IsDir(p)) return p;
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    p = exe.parent_path().parent_path() / "share" / "ombrix";
    if (IsDir(p)) return p;
  }
  for (const char* c : {"/usr/local/share/ombrix", "/usr/share/ombrix"})
    if (IsDir(c)) return c;
  return {};
}

bool SeedProgramFolder(const fs::path& programFolder, const fs::path& assetsFolder) {
  if (programFolder.empty()) return false;
  std::error_code ec;
  fs::create_directories(programFolder, ec);
  if (!IsDir(programFolder)) return false;
  if (fs::exists(programFolder / kSeedMark, ec)) return true;
  bool ok = true;
  if (IsDir(assetsFolder)) {
    fs::recursive_directory_iterator it(assetsFolder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
      fs::path rel = fs::relative(it->path(), assetsFolder, ec);
      if (ec) break;
      fs::path target = programFolder / rel;
      std::error_code e2;
      if (it->is_directory(e2)) {
        fs::create_directories(target, e2);
        if (!IsDir(target)) ok = false;
      } else if (!fs::exists(fs::symlink_status(target, e2))) {
        fs::create_directories(target.parent_path(), e2);
        if (!fs::copy_file(it->path(), target, fs::copy_options::none, e2)) ok = false;
        // Installed assets are read-only; the user's copy must be writable.
        fs::permissions(target, fs::perms::owner_write, fs::perm_options::add, e2);
      }
    }
    if (ec) ok = false;
  }
  if (!ok) return false;
  std::ofstream(programFolder / kSeedMark) << "1\n";
  return fs::exists(programFolder / kSeedMark, ec);
}

}  // namespace xdg
