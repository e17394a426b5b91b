#include "plat/xdgdirs.h"

#include <unistd.h>

#include <QtCore/QCryptographicHash>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <locale>
#include <map>
#include <sstream>
#include <string>
#include <system_error>

#include "plat/file.h"

namespace fs = std::filesystem;

namespace xdg {

namespace {

// Left by earlier versions, which seeded only at the first start.
const char kOldSeedMark[] = ".ombrix-seeded";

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

// One installed asset as the manifest remembers it: the installed file's
// size and modification time (to skip hashing an unchanged installation) and
// the SHA-256 of the content last seeded.
struct AssetRecord {
  uintmax_t size = 0;
  int64_t mtime = 0;
  std::string sha256;
};
using AssetManifest = std::map<std::string, AssetRecord>;

const char kManifestHeader[] =
    "# Program files seeded from the installation: SHA-256, size, time, path.\n";

bool IsHex64(const std::string& s) {
  return s.size() == 64 && s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Lines "<sha256> <size> <time> <path>"; lines that do not read so are
// dropped (their files then count as never seeded).
AssetManifest ReadManifest(const fs::path& path) {
  AssetManifest m;
  std::ifstream f(path, std::ios::binary);
  std::string line;
  while (std::getline(f, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream in(line);
    in.imbue(std::locale::classic());
    AssetRecord r;
    if (!(in >> r.sha256 >> r.size >> r.mtime) || !IsHex64(r.sha256) || in.get() != ' ') continue;
    std::string key;
    std::getline(in, key);
    if (!key.empty()) m[key] = r;
  }
  return m;
}

// Written beside and renamed into place, so a crash leaves the old one.
bool WriteManifest(const fs::path& path, const AssetManifest& m) {
  std::ostringstream f;
  f.imbue(std::locale::classic());
  f << kManifestHeader;
  for (const auto& [key, r] : m)
    f << r.sha256 << ' ' << r.size << ' ' << r.mtime << ' ' << key << '\n';
  const std::string text = f.str();
  return !plat::WriteNewFile(plat::Writer::kAssetManifest, path, text.data(), text.size());
}

// SHA-256 of a file's content in lower-case hex; empty when it cannot be read.
std::string FileSha256(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return {};
  QCryptographicHash hash(QCryptographicHash::Sha256);
  char buf[65536];
  while (f) {
    f.read(buf, sizeof buf);
    if (f.gcount() > 0) hash.addData(QByteArrayView(buf, f.gcount()));
  }
  if (f.bad()) return {};
  return hash.result().toHex().toStdString();
}

int64_t MTimeOf(const fs::path& p) {
  std::error_code ec;
  auto t = fs::last_write_time(p, ec);
  return ec ? 0 : static_cast<int64_t>(t.time_since_epoch().count());
}

// Copies the asset over the target through a temporary file in the target's
// folder, so the target is either the old file or the whole new one.
bool CopyAsset(const fs::path& from, const fs::path& target) {
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  if (plat::CopyNewFile(plat::Writer::kAssetCopy, from, target)) return false;
  // Installed assets are read-only; the user's copy must be writable.
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add,
                  ec);
  return !ec;
}

enum class SeedResult { kUnchanged, kRecorded, kFailed };

// One asset: copied when it was never seeded and the name is free, replaced
// when the installation changed it and the user did not, else left alone.
SeedResult SeedOne(const fs::path& asset, const fs::path& target, const std::string& key,
                   AssetManifest& manifest) {
  std::error_code ec;
  const uintmax_t size = fs::file_size(asset, ec);
  if (ec) return SeedResult::kFailed;
  const int64_t mtime = MTimeOf(asset);
  auto found = manifest.find(key);
  AssetRecord* known = found == manifest.end() ? nullptr : &found->second;
  // The installation did not change this file since it was last seeded:
  // whatever the user did with the copy stands.
  if (known && known->size == size && known->mtime == mtime) return SeedResult::kUnchanged;

  AssetRecord now{size, mtime, FileSha256(asset)};
  if (now.sha256.empty()) return SeedResult::kFailed;
  const fs::file_status st = fs::symlink_status(target, ec);
  const bool present = fs::exists(st);
  if (!known) {
    if (!present) {
      if (!CopyAsset(asset, target)) return SeedResult::kFailed;
    }
    // A file already there is the user's unless it holds the same bytes;
    // either way the asset counts as offered from now on, so the user's file
    // stays and a later deletion stays a deletion.
    manifest[key] = now;
    return SeedResult::kRecorded;
  }
  if (!present) {
    // Deleted or renamed by the user: it stays away.
    manifest[key] = now;
    return SeedResult::kRecorded;
  }
  if (now.sha256 != known->sha256 && fs::is_regular_file(st)) {
    const std::string have = FileSha256(target);
    if (have == known->sha256) {
      // Still the copy seeded last time: the new version replaces it.
      if (!CopyAsset(asset, target)) return SeedResult::kFailed;
    }
  }
  manifest[key] = now;
  return SeedResult::kRecorded;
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

fs::path CacheHome() {
  fs::path p = AbsEnv("XDG_CACHE_HOME");
  if (!p.empty()) return p;
  fs::path home = HomeFolder();
  return home.empty() ? fs::path() : home / ".cache";
}

fs::path ProgramFolder() {
  fs::path d = DataHome();
  return d.empty() ? fs::path() : d / "Ombrix";
}

fs::path DocumentsFolder() {
  fs::path p = AbsEnv("XDG_DOCUMENTS_DIR");
  if (p.empty()) p = DocumentsFromUserDirs();
  fs::path home = HomeFolder();
  // Without an entry in user-dirs.dirs (or without the file) the folder is
  // the XDG default, ~/Documents.
  if (p.empty() && !home.empty()) p = home / "Documents";
  if (!IsDir(p)) return {};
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
  return AssetsFolderOf(ec ? fs::path() : exe);
}

fs::path AssetsFolderOf(const fs::path& executable) {
  if (!executable.empty()) {
    // Installed: <prefix>/bin/ombrix beside <prefix>/share/ombrix.
    fs::path p = executable.parent_path().parent_path() / "share" / "ombrix";
    if (IsDir(p)) return p;
    // Run from a build: the build tree (the folder of CMakeCache.txt, a few
    // levels above the executable) stages the assets in share/ombrix.
    fs::path dir = executable.parent_path();
    for (int up = 0; up < 6 && !dir.empty(); ++up, dir = dir.parent_path()) {
      std::error_code ec;
      if (fs::is_regular_file(dir / "CMakeCache.txt", ec)) {
        p = dir / "share" / "ombrix";
        if (IsDir(p)) return p;
        break;
      }
      if (dir == dir.root_path()) break;
    }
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
  if (!IsDir(assetsFolder)) return true;

  const fs::path manifestPath = programFolder / kAssetManifest;
  AssetManifest manifest = ReadManifest(manifestPath);
  bool ok = true;
  bool changed = false;
  fs::recursive_directory_iterator it(assetsFolder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code e2;
    if (!it->is_regular_file(e2)) continue;
    const fs::path rel = it->path().lexically_relative(assetsFolder);
    const std::string key = rel.generic_string();
    // A name the manifest cannot hold on one line is left out.
    if (key.empty() || key == kAssetManifest || key == kOldSeedMark ||
        key.find('\n') != std::string::npos || key.find('\r') != std::string::npos)
      continue;
    switch (SeedOne(it->path(), programFolder / rel, key, manifest)) {
      case SeedResult::kUnchanged:
        break;
      case SeedResult::kRecorded:
        changed = true;
        break;
      case SeedResult::kFailed:
        ok = false;
        break;
    }
  }
  if (ec) ok = false;
  if (changed || !fs::exists(manifestPath, ec)) {
    if (!WriteManifest(manifestPath, manifest)) return false;
  }
  // The mark of the first-start-only seeding is replaced by the manifest.
  fs::remove(programFolder / kOldSeedMark, ec);
  return ok;
}

}  // namespace xdg
