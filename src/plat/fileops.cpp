/*
 * The copy, move, rename and delete operations first refuse empty or overlong paths, then look at
 * what each path names without following a link, and only then change the disk; failures come back
 * as error codes. CopyFolder and MoveFolder share Placement for the target and CopyTree for the
 * contents, and both refuse a target inside the source. Regular files are written by CopyNewFile.
 * The one state shared by the calls is the process's current directory, which DeleteFolder and
 * MoveFolder may change.
 */
#include "plat/fileops.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace fs = std::filesystem;

namespace plat {

namespace {

std::error_code Errno(int e) {
  return std::error_code(e, std::generic_category());
}

fs::path Absolute(const fs::path& p) {
  std::error_code ec;
  // weakly_canonical resolves links in the part that exists and accepts a missing tail, which a
  // copy target often has. If it fails, the path is only tidied as text.
  fs::path a = fs::weakly_canonical(fs::absolute(p, ec), ec);
  return ec ? fs::absolute(p, ec).lexically_normal() : a;
}

// Compares whole components, so /ab is not inside /a, while /a/b and /a itself are. Both paths
// must already be absolute and normalised.
bool IsInside(const fs::path& inner, const fs::path& outer) {
  auto o = outer.begin(), i = inner.begin();
  for (; o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;  // trailing separator
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

// Where a copy or move of `from` to `to` lands.
fs::path Placement(const fs::path& from, const fs::path& to) {
  if (GetPathKind(to) == PathKind::Folder) {
    fs::path name = from.filename();
    // A trailing separator leaves filename() empty: /x/docs/ takes its name from the parent path
    // /x/docs, giving docs.
    if (name.empty()) name = from.parent_path().filename();
    return to / name;
  }
  return to;
}

std::error_code CheckAll(std::initializer_list<const fs::path*> paths) {
  for (const fs::path* p : paths) {
    if (p->empty()) return Errno(ENOENT);
    if (auto ec = CheckPathLength(*p)) return ec;
  }
  return {};
}

}  // namespace

std::error_code CheckPathLength(const fs::path& p) {
  // PATH_MAX counts the terminating null and NAME_MAX does not, hence >= here and > for each name.
  if (p.native().size() >= PATH_MAX) return Errno(ENAMETOOLONG);
  for (const auto& part : p)
    if (part.native().size() > NAME_MAX) return Errno(ENAMETOOLONG);
  return {};
}

PathKind GetPathKind(const fs::path& p) {
  if (p.empty() || CheckPathLength(p)) return PathKind::None;
  std::error_code ec;
  // symlink_status looks at the link itself, so a link to a folder, or a dangling one, gives File.
  // A path that cannot be examined gives None.
  const fs::file_status st = fs::symlink_status(p, ec);
  if (ec || !fs::exists(st)) return PathKind::None;
  return fs::is_directory(st) ? PathKind::Folder : PathKind::File;
}

// A path with no last name, such as / or one ending in a separator, also gives false. On failure
// out keeps its old values.
bool StatEntry(const fs::path& p, FolderEntry& out) {
  struct stat st {};
  if (p.empty() || CheckPathLength(p) || ::lstat(p.c_str(), &st) != 0) return false;
  fs::path name = p.filename();
  if (name.empty()) return false;
  out.name = name.u16string();
  out.isFolder = S_ISDIR(st.st_mode);
  out.size = out.isFolder ? 0 : uint64_t(st.st_size);
  uint32_t a = 0;
  if (out.isFolder) a |= kAttrFolder;
  // Only the owner's write bit counts, not whether this process may write.
  if (!(st.st_mode & S_IWUSR)) a |= kAttrReadOnly;
  if (out.name[0] == u'.') a |= kAttrHidden;
  out.attributes = a ? a : kAttrNormal;
  return true;
}

std::error_code ListFolder(const fs::path& folder, std::vector<FolderEntry>& out) {
  out.clear();
  if (auto ec = CheckAll({&folder})) return ec;
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  if (ec) return ec;
  for (; it != end; it.increment(ec)) {
    if (ec) return ec;
    FolderEntry e;
    // An entry deleted since the folder was read fails here and is left out, without failing the
    // listing.
    if (StatEntry(it->path(), e)) out.push_back(std::move(e));
  }
  // A failed increment can also end the loop, so the error is checked once more. out may then hold
  // part of the listing.
  if (ec) return ec;
  std::sort(out.begin(), out.end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  return {};
}

std::error_code CopyFile(Writer who, const fs::path& from, const fs::path& to) {
  if (auto ec = CheckAll({&from, &to})) return ec;
  if (GetPathKind(from) != PathKind::File)
    return Errno(GetPathKind(from) == PathKind::None ? ENOENT : EISDIR);
  const fs::path target = Placement(from, to);
  // Placement may have added a name, so the length is checked again.
  if (auto ec = CheckPathLength(target)) return ec;
  std::error_code ec;
  // A bare file name has no parent, and create_directories must not be given an empty path.
  if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
  if (ec) return ec;
  return CopyNewFile(who, from, target);
}

std::error_code DeleteFile(const fs::path& p) {
  if (auto ec = CheckAll({&p})) return ec;
  switch (GetPathKind(p)) {
    case PathKind::None:
      return Errno(ENOENT);
    case PathKind::Folder:
      return Errno(EISDIR);
    case PathKind::File:
      break;
  }
  std::error_code ec;
  fs::remove(p, ec);
  return ec;
}

namespace {

// Copies the contents of folder from into the folder to, merging: a file
// replaces the file of its name (through the creation path, never through a
// link there), a link is copied as a link, sub-folders recurse.
std::error_code CopyTree(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path dst = to / it->path().filename();
    const fs::file_status st = it->symlink_status(ec);
    if (ec) break;
    const fs::file_status there = fs::symlink_status(dst, ec);
    // A missing destination can be reported as an error too; it is normal here and must not stop
    // the copy.
    ec.clear();
    if (fs::is_symlink(st)) {
      // copy_symlink does not replace an existing name, so an old file or link goes first. A
      // folder there is kept and the copy fails.
      if (fs::exists(there) && !fs::is_directory(there)) fs::remove(dst, ec);
      if (!ec) fs::copy_symlink(it->path(), dst, ec);
    } else if (fs::is_directory(st)) {
      if (!fs::is_directory(there)) fs::create_directory(dst, ec);
      if (!ec) ec = CopyTree(it->path(), dst);
    } else if (fs::is_regular_file(st)) {
      // Sockets, pipes and devices match no branch and are left out.
      ec = CopyNewFile(Writer::kFileCopy, it->path(), dst);
    }
    // The first error stops the whole recursion; what was already copied stays.
    if (ec) break;
  }
  return ec;
}

}  // namespace

std::error_code RenameFile(const fs::path& from, const fs::path& to) {
  if (auto ec = CheckAll({&from, &to})) return ec;
  const PathKind k = GetPathKind(from);
  if (k != PathKind::File) return Errno(k == PathKind::None ? ENOENT : EISDIR);
  // rename would silently replace an existing file, so the target must be free beforehand.
  if (GetPathKind(to) != PathKind::None) return Errno(EEXIST);
  std::error_code ec;
  fs::rename(from, to, ec);
  if (ec.value() == EXDEV) {
    // Another file system: copy, then remove the source.
    ec = CopyNewFile(Writer::kFileCopy, from, to);
    if (!ec) fs::remove(from, ec);
  }
  return ec;
}

std::error_code CopyFolder(const fs::path& from, const fs::path& to) {
  if (auto ec = CheckAll({&from, &to})) return ec;
  if (GetPathKind(from) != PathKind::Folder) return Errno(ENOTDIR);
  // Copying /a to /a gives the target /a/a, which the check below refuses.
  const fs::path target = Placement(from, to);
  if (auto ec = CheckPathLength(target)) return ec;
  // A copy into its own tree would never end.
  if (IsInside(Absolute(target), Absolute(from))) return Errno(EINVAL);
  std::error_code ec;
  fs::create_directories(target, ec);
  if (ec) return ec;
  return CopyTree(from, target);
}

// This is best effort: on an error the current directory stays as it is and the caller carries on.
void MoveCwdOutOf(const fs::path& folder) {
  std::error_code ec;
  const fs::path cwd = fs::current_path(ec);
  if (ec) return;
  const fs::path f = Absolute(folder);
  if (!IsInside(Absolute(cwd), f)) return;
  fs::path parent = f.parent_path();
  if (parent.empty()) parent = "/";
  fs::current_path(parent, ec);
}

std::error_code DeleteFolder(const fs::path& p) {
  if (auto ec = CheckAll({&p})) return ec;
  if (GetPathKind(p) == PathKind::None) return Errno(ENOENT);
  MoveCwdOutOf(p);
  std::error_code ec;
  // remove_all removes a link itself, not what it points to.
  fs::remove_all(p, ec);
  return ec;
}

std::error_code MoveFolder(const fs::path& from, const fs::path& to) {
  if (auto ec = CheckAll({&from, &to})) return ec;
  if (GetPathKind(from) != PathKind::Folder) return Errno(ENOTDIR);
  const fs::path target = Placement(from, to);
  if (auto ec = CheckPathLength(target)) return ec;
  if (IsInside(Absolute(target), Absolute(from))) return Errno(EINVAL);
  MoveCwdOutOf(from);
  std::error_code ec;
  // Placement has already stepped into an existing folder, so None here means that the final name
  // is free and a plain rename can do the move.
  if (GetPathKind(target) == PathKind::None) {
    if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
    if (ec) return ec;
    fs::rename(from, target, ec);
    // Success and every error but EXDEV end the move here.
    if (!ec || ec.value() != EXDEV) return ec;
    ec.clear();
  }
  // An existing target folder merges, as the shell does; so does a move to
  // another file system.
  if ((ec = CopyTree(from, target))) return ec;
  // Not reached when the copy reported an error, so the source is then kept.
  fs::remove_all(from, ec);
  return ec;
}

bool SyncFile(const std::filesystem::path& p) {
  const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

bool SyncFolder(const std::filesystem::path& folder) {
  // O_DIRECTORY makes the open fail when the path is not a folder.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

bool ExchangePaths(const std::filesystem::path& a, const std::filesystem::path& b) {
  // RENAME_EXCHANGE swaps the names atomically, so neither path is ever missing in between.
  return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
}

uint64_t FreeSpace(const std::filesystem::path& p) {
  struct statvfs st;
  if (::statvfs(p.c_str(), &st) != 0) return UINT64_MAX;
  // f_bavail leaves out blocks reserved for root and counts in units of f_frsize: 1000 blocks of
  // 4096 give 4096000 bytes.
  return static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
}

}  // namespace plat
