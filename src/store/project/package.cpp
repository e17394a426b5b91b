#include "store/project/package.h"

#include <minizip/unzip.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <system_error>
#include <vector>

#include "plat/file.h"
#include "plat/fileops.h"
#include "settings/zipwriter.h"
#include "store/project/prjerr.h"
#include "store/project/prjfolder.h"
#include "store/project/shellsvc.h"

namespace fs = std::filesystem;

namespace {

struct FileCloser {
  void operator()(FILE* f) const {
    if (f) std::fclose(f);
  }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// A package is a file the user names: a pipe or a device under its name is
// refused at the open instead of holding the import.
FilePtr OpenRead(const fs::path& p) {
  return FilePtr(plat::OpenRegularStdio(p));
}

int32_t GetI32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 |
                              static_cast<uint32_t>(p[3]) << 24);
}

// Size of an open file; -1 when it cannot be told.
long long FileSize(FILE* f) {
  if (std::fseek(f, 0, SEEK_END) != 0) return -1;
  long long n = std::ftell(f);
  if (std::fseek(f, 0, SEEK_SET) != 0) return -1;
  return n;
}

bool ReadAt(FILE* f, long long off, void* buf, size_t n) {
  return std::fseek(f, static_cast<long>(off), SEEK_SET) == 0 && std::fread(buf, 1, n, f) == n;
}

bool IsSep(char16_t c) {
  return c == u'\\' || c == u'/';
}

bool EndsInSep(std::string_view s) {
  return !s.empty() && (s.back() == '/' || s.back() == '\\');
}

// The item table of an own-format package, checked against the file size.
struct OwnPackage {
  long long size = 0;
  std::vector<PkgItem_S> items;
  std::vector<fs::path> paths;
};

int ReadOwnPackage(FILE* f, OwnPackage* pkg) {
  pkg->size = FileSize(f);
  uint8_t head[PKG_HEADER_BYTES];
  if (pkg->size < PKG_HEADER_BYTES || !ReadAt(f, 0, head, sizeof head)) return PRJ_ERR_OPEN_PRJ;
  if (static_cast<uint32_t>(GetI32(head + 516)) != PKG_MAGIC) return PRJ_ERR_OPEN_PRJ;
  long long count = GetI32(head + 512);
  if (count < 0 || PKG_HEADER_BYTES + count * PKG_ITEM_BYTES > pkg->size) return PRJ_ERR_OPEN_PRJ;
  for (long long i = 0; i < count; ++i) {
    uint8_t rec[PKG_ITEM_BYTES];
    if (!ReadAt(f, PKG_HEADER_BYTES + i * PKG_ITEM_BYTES, rec, sizeof rec)) return PRJ_ERR_OPEN_PRJ;
    PkgItem_S item = DecodePkgItem(rec);
    fs::path rel;
    if (!PkgRelativePath(std::u16string_view(item.name), &rel)) return PRJ_ERR_OPEN_PRJ;
    if (!item.isFolder && (item.dataOffset < 0 || item.dataSize < 0 ||
                           static_cast<long long>(item.dataOffset) + item.dataSize > pkg->size))
      return PRJ_ERR_OPEN_PRJ;
    pkg->items.push_back(std::move(item));
    pkg->paths.push_back(std::move(rel));
  }
  return PRJ_OK;
}

// What writing one item came to.
enum class Put { kOk, kDamaged, kDiskFull };

// Creates the item's file; never one that is there already: a second entry
// that the file system takes for the same name (a case-insensitive workspace)
// is a damaged package, not a file to overwrite. An item that replaces its
// file is written beside it and renamed over it when whole.
Put CreateItemFile(const fs::path& target, plat::NewFile& out, bool replace = false) {
  const std::error_code ec = replace ? out.Create(plat::Writer::kPackageUnpack, target)
                                     : out.CreateAt(plat::Writer::kPackageUnpack, target);
  if (!ec) return Put::kOk;
  const int e = ec.value();
  return e == EEXIST || e == ELOOP || e == EISDIR || e == ESPIPE ? Put::kDamaged : Put::kDiskFull;
}

// A file that was not written whole does not stay.
Put CloseItemFile(plat::NewFile& f, Put r) {
  if (r != Put::kOk)
    f.Abandon();
  else if (f.Commit())
    r = Put::kDiskFull;
  return r;
}

// Copies size bytes from offset of the package into a new target file.
// The bar of an unpack, by bytes written: a package is mostly its one large
// database, so counting items would leave the bar standing while it unpacks.
struct UnpackBar {
  prjProgress_I* progress = nullptr;
  uint64_t total = 0, done = 0;
  static constexpr int kRange = 1000;
  // Bytes between two reports: often enough for the window to paint, rarely
  // enough to cost nothing.
  static constexpr uint64_t kStep = 512 * 1024;

  void Add(uint64_t n) {
    done += n;
    if (progress) progress->SetProgress(kRange, Position());
  }
  void Start(const std::vector<uint64_t>& sizes) {
    total = 0;
    for (uint64_t s : sizes) total += s;
    done = 0;
    if (progress) progress->SetProgress(kRange, 0);
  }
  void End() {
    if (progress) progress->SetProgress(kRange, kRange);
  }
  int Position() const {
    return total == 0 ? kRange : int(std::min<uint64_t>(done, total) * kRange / total);
  }
};

Put CopyItemData(FILE* src, long long offset, long long size, const fs::path& target,
                 bool replace = false, UnpackBar* bar = nullptr) {
  if (std::fseek(src, static_cast<long>(offset), SEEK_SET) != 0) return Put::kDamaged;
  plat::NewFile out;
  if (Put r = CreateItemFile(target, out, replace); r != Put::kOk) return r;
  char buf[PKG_COPY_CHUNK];
  Put r = Put::kOk;
  uint64_t pending = 0;
  while (size > 0 && r == Put::kOk) {
    size_t n = size > PKG_COPY_CHUNK ? PKG_COPY_CHUNK : static_cast<size_t>(size);
    if (std::fread(buf, 1, n, src) != n)
      r = Put::kDamaged;
    else if (!out.Out().WriteAll(buf, n))
      r = Put::kDiskFull;
    size -= static_cast<long long>(n);
    pending += n;
    if (bar && (pending >= UnpackBar::kStep || size == 0)) {
      bar->Add(pending);
      pending = 0;
    }
  }
  return CloseItemFile(out, r);
}

int PutError(Put r) {
  return r == Put::kDamaged ? PRJ_ERR_OPEN_PRJ : PRJ_ERR_CREATE_FILE;
}

// Creates a folder and its parents; a part that exists as a file is a
// package whose names clash, anything else the disk's failure.
int MakeFolders(const fs::path& p) {
  std::error_code ec;
  fs::create_directories(p, ec);
  if (fs::is_directory(p, ec)) return PRJ_OK;
  for (fs::path part = p; !part.empty() && part != part.parent_path(); part = part.parent_path())
    if (fs::exists(fs::symlink_status(part, ec)) && !fs::is_directory(fs::symlink_status(part, ec)))
      return PRJ_ERR_OPEN_PRJ;
  return PRJ_ERR_CREATE_FOLDER;
}

uint64_t RealFreeSpace(const fs::path& folder) {
  return plat::FreeSpace(folder);  // UINT64_MAX when unknown: the writes will tell
}

std::atomic<PkgFreeSpaceFn> g_freeSpaceFn{nullptr};

constexpr uint64_t kBlock = 4096;  // what the smallest file takes on disk

// Sums saturate: a lying size must not wrap into a small one.
uint64_t SatAdd(uint64_t a, uint64_t b) {
  return b > UINT64_MAX - a ? UINT64_MAX : a + b;
}

// One entry that a package would write.
struct PlanEntry {
  fs::path rel;
  bool isFolder = false;
  uint64_t size = 0;
};

// Checks a package's entries as a whole before anything is written: no two
// entries of one name, no file that another entry needs as its folder, a
// plausible expansion, and room on the disk. Returns a PrjErr.
int CheckPlan(const std::vector<PlanEntry>& plan, uint64_t packageBytes, const fs::path& folder) {
  std::set<std::string> names, parents;
  uint64_t declared = 0, onDisk = 0;
  for (const PlanEntry& e : plan) {
    if (!names.insert(e.rel.generic_string()).second) return PRJ_ERR_OPEN_PRJ;
    for (fs::path p = e.rel.parent_path(); !p.empty(); p = p.parent_path())
      parents.insert(p.generic_string());
    declared = SatAdd(declared, e.size);
    onDisk = SatAdd(onDisk, SatAdd(e.size - e.size % kBlock, kBlock));
  }
  for (const PlanEntry& e : plan)
    if (!e.isFolder && parents.count(e.rel.generic_string())) return PRJ_ERR_OPEN_PRJ;
  // A project compresses, but not by hundreds: such a package is a bomb.
  if (declared > PKG_BOMB_FLOOR && declared / PKG_BOMB_RATIO > packageBytes)
    return PRJ_ERR_OPEN_PRJ;
  PkgFreeSpaceFn fn = g_freeSpaceFn.load();
  uint64_t free = fn ? fn(folder) : RealFreeSpace(folder);
  uint64_t margin = PKG_FREE_MARGIN + onDisk / 16;
  if (onDisk > free || margin > free - onDisk) return PRJ_ERR_CREATE_FILE;
  return PRJ_OK;
}

std::vector<uint64_t> PlanSizes(const std::vector<PlanEntry>& plan) {
  std::vector<uint64_t> sizes;
  for (const PlanEntry& e : plan) sizes.push_back(e.size);
  return sizes;
}

int UnpackOwn(const fs::path& pkgPath, const fs::path& folder, prjProgress_I* progress) {
  FilePtr f = OpenRead(pkgPath);
  if (!f) return PRJ_ERR_OPEN_PRJ;
  OwnPackage pkg;
  if (int e = ReadOwnPackage(f.get(), &pkg)) return e;
  std::vector<PlanEntry> plan;
  std::vector<int> items;
  for (size_t i = 0; i < pkg.items.size(); ++i) {
    const PkgItem_S& item = pkg.items[i];
    if (!item.isFolder && IsPackageDebris(FileNameOf(pkg.paths[i]))) continue;
    plan.push_back(
        {pkg.paths[i], item.isFolder, item.isFolder ? 0 : static_cast<uint64_t>(item.dataSize)});
    items.push_back(static_cast<int>(i));
  }
  if (int e = CheckPlan(plan, static_cast<uint64_t>(pkg.size), folder)) return e;
  int n = static_cast<int>(plan.size());
  UnpackBar bar{progress};
  bar.Start(PlanSizes(plan));
  for (int k = 0; k < n; ++k) {
    const PkgItem_S& item = pkg.items[items[k]];
    fs::path target = folder / plan[k].rel;
    if (item.isFolder) {
      if (int e = MakeFolders(target)) return e;
    } else {
      if (int e = MakeFolders(target.parent_path())) return e;
      if (Put r = CopyItemData(f.get(), item.dataOffset, item.dataSize, target, false, &bar);
          r != Put::kOk)
        return PutError(r);
    }
  }
  bar.End();
  return PRJ_OK;
}

struct UnzCloser {
  void operator()(void* z) const {
    if (z) unzClose(z);
  }
};
using UnzPtr = std::unique_ptr<void, UnzCloser>;

// Name, size and kind of the current zip entry; false for a hostile or
// unreadable entry.
bool ZipEntry(unzFile z, fs::path* rel, bool* isFolder, unz_file_info64* info) {
  if (unzGetCurrentFileInfo64(z, info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) return false;
  std::string name(info->size_filename, '\0');
  if (unzGetCurrentFileInfo64(z, info, name.data(), name.size(), nullptr, 0, nullptr, 0) != UNZ_OK)
    return false;
  if (info->flag & 1) return false;  // encrypted
  if (info->compression_method != 0 && info->compression_method != Z_DEFLATED) return false;
  // Made on Unix: the mode says what it is; only files and folders unpack
  // (a link would lead a later entry out of the folder).
  if ((info->version >> 8) == 3) {
    unsigned mode = static_cast<unsigned>(info->external_fa >> 16) & S_IFMT;
    if (mode != 0 && mode != S_IFREG && mode != S_IFDIR) return false;
  }
  *isFolder = EndsInSep(name);
  return PkgRelativePath(std::string_view(name), rel);
}

// Unpacks the current entry into a new file, never past its declared size.
Put ExtractZipEntry(unzFile z, const unz_file_info64& info, const fs::path& target,
                    UnpackBar* bar) {
  if (unzOpenCurrentFile(z) != UNZ_OK) return Put::kDamaged;
  plat::NewFile out;
  if (Put r = CreateItemFile(target, out); r != Put::kOk) {
    unzCloseCurrentFile(z);
    return r;
  }
  Put r = Put::kOk;
  std::vector<char> buf(65536);
  unsigned long long total = 0;
  uint64_t pending = 0;
  while (r == Put::kOk) {
    int n = unzReadCurrentFile(z, buf.data(), static_cast<unsigned>(buf.size()));
    if (n < 0) r = Put::kDamaged;
    if (n <= 0) break;
    total += static_cast<unsigned>(n);
    // More bytes than the directory promised: a lying entry, not a package.
    if (total > info.uncompressed_size)
      r = Put::kDamaged;
    else if (!out.Out().WriteAll(buf.data(), static_cast<size_t>(n)))
      r = Put::kDiskFull;
    pending += static_cast<unsigned>(n);
    if (bar && pending >= UnpackBar::kStep) {
      bar->Add(pending);
      pending = 0;
    }
  }
  if (bar && pending) bar->Add(pending);
  if (r == Put::kOk && total != info.uncompressed_size) r = Put::kDamaged;
  // Closing checks the CRC of an entry read to its end.
  if (unzCloseCurrentFile(z) != UNZ_OK && r == Put::kOk) r = Put::kDamaged;
  return CloseItemFile(out, r);
}

// minizip's own stdio calls, but the package is opened through the one
// regular-file check: minizip's fopen would wait on a pipe for ever.
voidpf ZCALLBACK OpenRegularZip(voidpf, const void* name, int mode) {
  if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) return nullptr;
  return plat::OpenRegularStdio(fs::path(static_cast<const char*>(name)));
}

int UnpackZip(const fs::path& pkgPath, const fs::path& folder, prjProgress_I* progress) {
  zlib_filefunc64_def io;
  fill_fopen64_filefunc(&io);
  io.zopen64_file = &OpenRegularZip;
  UnzPtr z(unzOpen2_64(pkgPath.c_str(), &io));
  if (!z) return PRJ_ERR_OPEN_PRJ;
  unz_global_info64 gi;
  if (unzGetGlobalInfo64(z.get(), &gi) != UNZ_OK) return PRJ_ERR_OPEN_PRJ;
  // First pass: every name and size must be acceptable before anything is
  // written.
  std::vector<PlanEntry> plan;
  std::vector<bool> skip;
  for (int r = unzGoToFirstFile(z.get()); r != UNZ_END_OF_LIST_OF_FILE;
       r = unzGoToNextFile(z.get())) {
    if (r != UNZ_OK) return PRJ_ERR_OPEN_PRJ;
    PlanEntry e;
    unz_file_info64 info;
    if (!ZipEntry(z.get(), &e.rel, &e.isFolder, &info)) return PRJ_ERR_OPEN_PRJ;
    bool debris = !e.isFolder && IsPackageDebris(FileNameOf(e.rel));
    skip.push_back(debris);
    e.size = e.isFolder ? 0 : info.uncompressed_size;
    if (!debris) plan.push_back(std::move(e));
  }
  if (skip.size() != gi.number_entry) return PRJ_ERR_OPEN_PRJ;
  std::error_code ec;
  uint64_t bytes = fs::file_size(pkgPath, ec);
  if (ec) return PRJ_ERR_OPEN_PRJ;
  if (int e = CheckPlan(plan, bytes, folder)) return e;
  int n = static_cast<int>(plan.size()), k = 0;
  size_t i = 0;
  UnpackBar bar{progress};
  bar.Start(PlanSizes(plan));
  for (int r = unzGoToFirstFile(z.get()); r == UNZ_OK; r = unzGoToNextFile(z.get()), ++i) {
    if (i >= skip.size()) return PRJ_ERR_OPEN_PRJ;
    if (skip[i]) continue;
    fs::path rel;
    bool isFolder = false;
    unz_file_info64 info;
    if (!ZipEntry(z.get(), &rel, &isFolder, &info) || k >= n || rel != plan[k].rel)
      return PRJ_ERR_OPEN_PRJ;
    ++k;
    fs::path target = folder / rel;
    if (isFolder) {
      if (int e = MakeFolders(target)) return e;
      continue;
    }
    if (int e = MakeFolders(target.parent_path())) return e;
    if (Put r = ExtractZipEntry(z.get(), info, target, &bar); r != Put::kOk) return PutError(r);
  }
  bar.End();
  return PRJ_OK;
}

struct ZipExport {
  ZipWriter_S* writer = nullptr;
  prjProgress_I* progress = nullptr;
  int total = 0, done = 0;
  int error = PRJ_OK;
};

// Entries of a folder, folders and files together, in path order.
std::vector<std::pair<std::u16string, bool>> FolderEntries(const fs::path& folder) {
  std::vector<std::pair<std::u16string, bool>> out;
  FileEntryList_S l;
  ListSubFolders(folder, l);
  for (auto& e : l.entries) out.emplace_back(e.name, true);
  ListFiles(folder, l);
  for (auto& e : l.entries) out.emplace_back(e.name, false);
  std::sort(out.begin(), out.end());
  return out;
}

bool Skipped(const std::u16string& name, bool isFolder, int level) {
  // The older layout's map pictures are never packed at the top; nor is a
  // lock or the temporary file of an interrupted copy anywhere.
  if (level == 1 && isFolder && NameEqualsNoCase(FileStem(name), u"image")) return true;
  return !isFolder && IsPackageDebris(name);
}

int CountFiles(const fs::path& folder, int level) {
  int n = 0;
  for (auto& [name, isFolder] : FolderEntries(folder)) {
    if (Skipped(name, isFolder, level)) continue;
    n += isFolder ? CountFiles(JoinPath(folder, name), level + 1) : 1;
  }
  return n;
}

// Adds the folder's contents under the prefix; stops at the first failure.
void ZipAddFolder(ZipExport& z, const fs::path& folder, const std::u16string& prefix, int level) {
  for (auto& [name, isFolder] : FolderEntries(folder)) {
    if (z.error) return;
    if (Skipped(name, isFolder, level)) continue;
    std::u16string rel = prefix.empty() ? name : prefix + u"/" + name;
    fs::path source = JoinPath(folder, name);
    if (isFolder) {
      if (ZipWriterAddEntry(z.writer, rel.c_str(), nullptr, ZIP_KIND_FOLDER) != ZIP_OK) {
        z.error = PRJ_ERR_CREATE_FILE;
        return;
      }
      ZipAddFolder(z, source, rel, level + 1);
      continue;
    }
    // Sources by absolute path: the process's current folder is never touched.
    int r = ZipWriterAddEntry(z.writer, rel.c_str(), source.u16string().c_str(), ZIP_KIND_FILE);
    if (r != ZIP_OK) {
      z.error = (r == ZIP_ERR_OPEN || r == ZIP_ERR_READ) ? PRJ_ERR_COPY_FILE : PRJ_ERR_CREATE_FILE;
      return;
    }
    if (z.progress) z.progress->SetProgress(z.total, ++z.done);
  }
}

}  // namespace

int ReadPkgHeader(const fs::path& pkg, uint8_t (&buf)[PKG_HEADER_BYTES]) {
  FilePtr f = OpenRead(pkg);
  uint8_t head[PKG_HEADER_BYTES];
  if (!f || !ReadAt(f.get(), 0, head, sizeof head)) return 1;
  std::memcpy(buf, head, sizeof head);
  return 0;
}

int ReadPkgItem(const fs::path& pkg, uint8_t (&buf)[PKG_ITEM_BYTES], int i) {
  FilePtr f = OpenRead(pkg);
  uint8_t head[PKG_HEADER_BYTES];
  if (!f || !ReadAt(f.get(), 0, head, sizeof head)) return 1;
  if (i < 1 || i > GetI32(head + 512)) return 1;
  uint8_t rec[PKG_ITEM_BYTES];
  if (!ReadAt(f.get(), PKG_HEADER_BYTES + static_cast<long long>(i - 1) * PKG_ITEM_BYTES, rec,
              sizeof rec))
    return 1;
  std::memcpy(buf, rec, sizeof rec);
  return 0;
}

PkgItem_S DecodePkgItem(const uint8_t (&buf)[PKG_ITEM_BYTES]) {
  PkgItem_S item;
  item.dataOffset = GetI32(buf);
  item.dataSize = GetI32(buf + 4);
  // The name field need not hold a NUL: at most all 384 units are taken.
  for (int k = 0; k < PKG_NAME_UNITS; ++k) {
    char16_t c = static_cast<char16_t>(buf[8 + 2 * k] | buf[9 + 2 * k] << 8);
    if (c == 0) break;
    item.name.push_back(c);
  }
  item.isFolder = buf[776] != 0;
  return item;
}

int ExtractPkgItem(const fs::path& pkg, int i, const fs::path& target) {
  uint8_t rec[PKG_ITEM_BYTES];
  if (ReadPkgItem(pkg, rec, i) != 0) return 1;
  PkgItem_S item = DecodePkgItem(rec);
  std::error_code ec;
  if (item.isFolder) {
    fs::create_directory(target, ec);
    return fs::is_directory(target, ec) ? 0 : 1;
  }
  FilePtr f = OpenRead(pkg);
  if (!f) return 1;
  long long size = FileSize(f.get());
  if (item.dataOffset < 0 || item.dataSize < 0 ||
      static_cast<long long>(item.dataOffset) + item.dataSize > size)
    return 1;
  return CopyItemData(f.get(), item.dataOffset, item.dataSize, target, true) == Put::kOk ? 0 : 1;
}

bool PkgRelativePath(std::u16string_view name, fs::path* rel) {
  if (name.empty() || IsSep(name.front())) return false;
  fs::path out;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = start;
    while (end < name.size() && !IsSep(name[end])) ++end;
    std::u16string_view part = name.substr(start, end - start);
    if (!part.empty()) {
      if (part == u"." || part == u".." || part.find(u':') != part.npos ||
          part.find(u'\0') != part.npos)
        return false;
      try {
        out /= fs::path(std::u16string(part));
      } catch (const std::exception&) {
        return false;  // not valid UTF-16
      }
    }
    start = end + 1;
  }
  if (out.empty()) return false;
  *rel = std::move(out);
  return true;
}

bool PkgRelativePath(std::string_view utf8Name, fs::path* rel) {
  std::u16string wide;
  try {
    wide = fs::path(std::string(utf8Name)).u16string();
  } catch (const std::exception&) {
    return false;  // not valid UTF-8
  }
  if (wide.find(u'\0') != wide.npos) return false;
  return PkgRelativePath(std::u16string_view(wide), rel);
}

bool IsOwnFormatPackage(const fs::path& pkg) {
  uint8_t head[PKG_HEADER_BYTES];
  return ReadPkgHeader(pkg, head) == 0 && static_cast<uint32_t>(GetI32(head + 516)) == PKG_MAGIC;
}

int UnpackPackage(const fs::path& pkg, const fs::path& folder, prjProgress_I* progress) {
  return IsOwnFormatPackage(pkg) ? UnpackOwn(pkg, folder, progress)
                                 : UnpackZip(pkg, folder, progress);
}

void SetPkgFreeSpaceFn(PkgFreeSpaceFn fn) {
  g_freeSpaceFn = fn;
}

int WritePrjZip(const fs::path& folder, const fs::path& target, prjProgress_I* progress) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec) || target.empty()) return PRJ_ERR_CREATE_FILE;
  fs::path abs = fs::absolute(target, ec);
  if (ec || fs::is_directory(abs, ec)) return PRJ_ERR_CREATE_FILE;
  ZipExport z;
  z.progress = progress;
  if (progress) z.total = CountFiles(folder, 1);
  plat::NewFile made;
  if (ZipWriterCreateBeside(&z.writer, &made, plat::Writer::kPackageExport,
                            abs.u16string().c_str()) != ZIP_OK ||
      !z.writer)
    return PRJ_ERR_CREATE_FILE;
  ZipAddFolder(z, folder, u"", 1);
  if (ZipWriterClose(z.writer) != ZIP_OK && !z.error) z.error = PRJ_ERR_CREATE_FILE;
  if (!z.error && made.Commit()) z.error = PRJ_ERR_CREATE_FILE;
  return z.error;  // a file not committed goes with made
}
