/*
 * Does the folder and file work behind projects: listing, naming, copying, flushing, deleting and
 * cleaning up. Single-file copies go through PrjCopyFile, which fills a temporary file and then
 * commits it over the target; folder copies and the pending lists build on it. A pending list
 * takes additions into the working folder through AddPendingFile, and Commit later carries them to
 * the saved folder and deletes what is marked as removed. Failures come back as false, zero or an
 * empty value, and the loops over several entries mostly carry on after one fails.
 */
#include "store/project/prjfolder.h"

#include <algorithm>
#include <atomic>
#include <string_view>
#include <system_error>

#include "plat/file.h"
#include "plat/filelock.h"
#include "plat/fileops.h"
#include "settings/filelist.h"
#include "settings/langstring.h"
#include "utDM/strformat.h"
#include "utDM/textprim.h"

namespace fs = std::filesystem;

namespace {

// Copies the source's bytes into the open (empty) target.
bool CopyInto(const fs::path& from, plat::File& out) {
  plat::File in;
  // A pipe or a device as the source would never end (or never start).
  if (plat::OpenRegularRead(from, &in)) return false;
  std::vector<char> buf(1 << 20);
  for (;;) {
    const long long n = in.Read(buf.data(), buf.size());
    // A negative count is a read error and zero is the end of the file; a short read just leads to
    // another round.
    if (n < 0) return false;
    if (n == 0) return true;
    if (!out.WriteAll(buf.data(), static_cast<size_t>(n))) return false;
  }
}

// Null selects CopyInto. It is atomic because copies may read it while another thread sets it.
std::atomic<PrjCopyFileFn> g_copyFn{nullptr};

// Entries of one folder of one kind, in UTF-16 unit order of their names.
int ListKind(const fs::path& folder, bool folders, FileEntryList_S& list) {
  // The list is emptied first, so a folder that cannot be listed leaves no old entries behind and
  // looks like an empty one.
  ClearFileEntryList(list);
  std::vector<plat::FolderEntry> entries;
  if (folder.empty() || plat::ListFolder(folder, entries)) return 0;
  for (const auto& e : entries)
    if (e.isFolder == folders && !e.name.empty()) AddFileEntry(list, e.name, FileExt(e.name));
  return list.Count();
}

// Looks at the entry itself and not at what a link points to, so a dangling link counts as
// existing.
bool Exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

// Follows links, unlike Exists: a link to a folder counts as a folder.
bool IsDir(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

}  // namespace

void ResetFileEntryList(FileEntryList_S& list, int n) {
  list.entries.clear();
  list.entries.shrink_to_fit();
  // This is the list's own figure, kept apart from the vector's capacity, which the library may
  // round up. A negative n counts as 0.
  list.capacity = n > 0 ? n : 0;
  list.entries.reserve(static_cast<size_t>(list.capacity));
}

void ClearFileEntryList(FileEntryList_S& list) {
  ResetFileEntryList(list, 0);
}

void ReserveFileEntries(FileEntryList_S& list, int n) {
  if (n > list.capacity) {
    list.capacity = n;
    list.entries.reserve(static_cast<size_t>(n));
  }
}

void AddFileEntry(FileEntryList_S& list, const std::u16string& name, const std::u16string& ext) {
  // An empty list without room gets 32 places; the 33rd entry raises that to 64, the 65th to 128.
  if (list.Count() >= list.capacity) ReserveFileEntries(list, list.Count() ? list.Count() * 2 : 32);
  list.entries.push_back(FileEntry_S{name, ext, FILE_ENTRY_SAVED});
}

void SetFileEntry(FileEntryList_S& list, int index, const std::u16string& name,
                  const std::u16string& ext) {
  // An index out of range is ignored, and the state of a valid entry is left alone.
  if (index < 0 || index >= list.Count()) return;
  list.entries[index].name = name;
  list.entries[index].ext = ext;
}

std::u16string GetFileEntryName(const FileEntryList_S& list, int index) {
  return index >= 0 && index < list.Count() ? list.entries[index].name : std::u16string();
}

std::u16string GetFileEntryExt(const FileEntryList_S& list, int index) {
  return index >= 0 && index < list.Count() ? list.entries[index].ext : std::u16string();
}

int ListSubFolders(const fs::path& folder, FileEntryList_S& list) {
  return ListKind(folder, true, list);
}

int ListFiles(const fs::path& folder, FileEntryList_S& list) {
  return ListKind(folder, false, list);
}

bool FileInFolder(const fs::path& folder, const std::u16string& name) {
  FileEntryList_S l;
  ListFiles(folder, l);
  for (const auto& e : l.entries)
    if (e.name == name) return true;
  return false;
}

bool SubFolderExists(const fs::path& folder, const std::u16string& name) {
  FileEntryList_S l;
  ListSubFolders(folder, l);
  for (const auto& e : l.entries)
    if (e.name == name) return true;
  return false;
}

fs::path FindFileInFolder(const fs::path& folder, const std::u16string& text) {
  if (text.empty()) return {};
  FileEntryList_S l;
  ListFiles(folder, l);
  fs::path found;
  for (const auto& e : l.entries)
    if (e.name == text || FileStem(e.name) == text) found = JoinPath(folder, e.name);
  return found;
}

std::u16string FileStem(const std::u16string& name) {
  size_t dot = name.rfind(u'.');
  return dot == std::u16string::npos ? name : name.substr(0, dot);
}

std::u16string FileExt(const std::u16string& name) {
  size_t dot = name.rfind(u'.');
  return dot == std::u16string::npos ? std::u16string() : name.substr(dot);
}

std::u16string FileNameOf(const fs::path& p) {
  // The conversion to UTF-16 can throw for a name that is not valid text. The empty result makes
  // AddPendingFile refuse such a source.
  try {
    return p.filename().u16string();
  } catch (const std::exception&) {
    return {};
  }
}

bool NameEqualsNoCase(const std::u16string& a, const std::u16string& b) {
  return SameNoAsciiCase(a, b);
}

bool IsValidItemName(const std::u16string& name) {
  if (name.empty() || name == u"." || name == u"..") return false;
  for (char16_t c : name)
    if (c < 0x20 || c == 0x7F || c == u'/' || c == u'\\' || c == u':') return false;
  try {
    // Counts units of the stored name, not characters: where paths are UTF-8, 100 Chinese
    // characters take 300 bytes and are refused.
    return fs::path(name).native().size() <= 255;
  } catch (const std::exception&) {
    return false;  // lone surrogates
  }
}

// The name must be relative, since joining with an absolute path would drop the folder.
fs::path JoinPath(const fs::path& folder, const std::u16string& name) {
  fs::path n(name);
  return folder.empty() ? n : folder / n;
}

bool EnsureFolder(const fs::path& folder) {
  if (folder.empty()) return false;
  std::error_code ec;
  fs::create_directory(folder, ec);
  // create_directory also returns false for a folder that is already there, so the result is taken
  // from the disk instead.
  return IsDir(folder);
}

bool MakePrjFolders(const fs::path& folder) {
  std::error_code ec;
  // Only one level is made, so the parent must exist. If a sub-folder fails later, what was
  // created up to then stays.
  if (folder.empty() || !fs::create_directory(folder, ec)) return false;
  for (const char* sub : {"imagegrid", "icon", "attachfile"})
    if (!fs::create_directory(folder / sub, ec)) return false;
  return true;
}

bool CreatePrjFolder(const fs::path& parent, const std::u16string& name) {
  if (parent.empty() && name.empty()) return false;
  return MakePrjFolders(JoinPath(parent, name));
}

bool CopyUserFiles(const fs::path& from, const fs::path& to) {
  // Both copies are tried even when the first fails.
  bool a = PrjCopyFile(from / "qmuser.qmx", to / "qmuser.qmx");
  bool b = PrjCopyFile(from / "qmuser.poi", to / "qmuser.poi");
  return a && b;
}

// The old extension is always appended: "a/map.bmp" with "new" gives "a/new.bmp", and with
// "new.png" it gives "a/new.png.bmp".
fs::path ReplaceFileName(const fs::path& path, const std::u16string& name) {
  return path.parent_path() / fs::path(name + FileExt(FileNameOf(path)));
}

std::u16string GetFileInfoFileName(const CFileInfo& element) {
  return element.GetNamePart() + element.GetExtPart();
}

namespace {
// "%dhr %.2dmin %.2dsec" in the interface language.
constexpr uint32_t kStrDurationFormat = 43208;
}  // namespace

std::u16string FormatDuration(int64_t duration) {
  // Example: 37250000000 units are 3725 seconds. That gives 1 hour with 1250000000 left, then 2
  // minutes with 50000000 left, then 5 seconds: "1hr 02min 05sec".
  int64_t hours = duration / 36000000000LL;
  int64_t rest = duration % 36000000000LL;
  int64_t minutes = rest / 600000000LL;
  int64_t seconds = rest % 600000000LL / 10000000LL;
  std::u16string format;
  LoadLangString(kStrDurationFormat, format);
  // A format from the language file must take three integers in the order hours, minutes, seconds,
  // like this fallback.
  if (format.empty()) format = u"%dhr %.2dmin %.2dsec";
  return FormatW(format.c_str(), static_cast<int>(hours), static_cast<int>(minutes),
                 static_cast<int>(seconds));
}

void SetPrjCopyFileFn(PrjCopyFileFn fn) {
  g_copyFn = fn;
}

bool PrjCopyFile(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  if (!fs::is_regular_file(from, ec)) return false;
  // For a target that does not exist yet this reports an error and false, so the copy goes on.
  if (fs::equivalent(from, to, ec)) return true;  // copying a file onto itself changes nothing
  if (IsDir(to)) return false;
  if (to.has_parent_path()) fs::create_directories(to.parent_path(), ec);
  if (plat::CheckPathLength(to)) return false;
  // Must be asked before the commit, after which the target exists in either case.
  const bool replacing = Exists(to);
  // The start-up sweep of another instance leaves the copy alone while this
  // process runs.
  plat::NewFile out;
  if (out.Create(plat::Writer::kProjectSave, to)) return false;
  // Loaded once, so the test and the call see the same function even if it is changed meanwhile. A
  // replacement function gets the temporary path, not the final target.
  PrjCopyFileFn fn = g_copyFn.load();
  bool ok = fn ? fn(from, out.Path()) : CopyInto(from, out.Out());
  // A file that replaces another is on disk before the rename, so a crash
  // leaves the old file or the new one, never a torn one. (A new file
  // replaces nothing: working copies and tiles skip the cost.)
  if (ok)
    ok = !out.Commit(replacing);
  else
    out.Abandon();
  if (ok && replacing) SyncFolder(to.parent_path().empty() ? fs::path(".") : to.parent_path());
  return ok;
}

bool SyncFolder(const fs::path& folder) {
  return plat::SyncFolder(folder);
}

bool SyncFolderTree(const fs::path& root) {
  std::vector<plat::FolderEntry> entries;
  if (root.empty() || plat::ListFolder(root, entries)) return false;
  bool ok = true;
  for (const auto& e : entries) {
    const fs::path p = JoinPath(root, e.name);
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(p, ec);
    if (ec || fs::is_symlink(st)) continue;
    if (fs::is_directory(st)) {
      // The recursive call stands left of "&& ok" so that an earlier failure does not skip it; the
      // file branch does the same.
      ok = SyncFolderTree(p) && ok;
    } else if (fs::is_regular_file(st)) {
      plat::File f;
      ok = !f.OpenRead(p, true) && f.Sync() && ok;
    }
  }
  // The folder itself is flushed last, after its contents.
  return plat::SyncFolder(root) && ok;
}

bool IsOwnTempFileName(const std::u16string& name) {
  return plat::IsTempFileName(fs::path(name).string());
}

bool IsPackageDebris(const std::u16string& name) {
  return IsOwnTempFileName(name) || fs::path(name) == fs::path(FolderLock_C::kLockName);
}

int SweepTempFiles(const fs::path& root) {
  if (root.empty()) return 0;
  // A file is removed only once the process that made it has ended: a save
  // or import of another running instance may be writing it now.
  int removed = plat::SweepDeadTemps(root);
  std::vector<plat::FolderEntry> entries;
  // A folder that cannot be listed still reports the files removed so far.
  if (plat::ListFolder(root, entries)) return removed;
  for (const auto& e : entries) {
    if (!e.isFolder) continue;
    fs::path p = JoinPath(root, e.name);
    std::error_code ec;
    // Links are never followed: the sweep stays inside the tree it was given.
    if (fs::is_symlink(fs::symlink_status(p, ec))) continue;
    removed += SweepTempFiles(p);
  }
  return removed;
}

bool PrjCopyFolder(const fs::path& from, const fs::path& to) {
  if (!IsDir(from)) return false;
  std::error_code ec;
  // Never copy a folder into itself.
  fs::path a = fs::weakly_canonical(from, ec), b = fs::weakly_canonical(to, ec);
  // Compares path components, not characters. From "/p/a" to "/p/a/b" the whole source path
  // matches and the copy is refused; "/p/ab" differs in its second name and is allowed. Without
  // this the copy could keep descending into its own output.
  auto mis = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
  if (mis.first == a.end()) return false;
  fs::create_directories(to, ec);
  if (!IsDir(to)) return false;
  std::vector<plat::FolderEntry> entries;
  if (plat::ListFolder(from, entries)) return false;
  bool ok = true;
  for (const auto& e : entries) {
    fs::path src = JoinPath(from, e.name), dst = JoinPath(to, e.name);
    // The copy comes before "&& ok", so the remaining entries are still copied after a failure.
    // The result is then false and the target holds a partial copy.
    ok = (e.isFolder ? PrjCopyFolder(src, dst) : PrjCopyFile(src, dst)) && ok;
  }
  return ok;
}

bool PrjDeleteFile(const fs::path& path) {
  return !plat::DeleteFile(path);
}

bool PrjDeleteFolder(const fs::path& path) {
  if (path.empty()) return false;
  // Exists does not follow links, so a dangling link is not mistaken for a missing folder and
  // still gets deleted.
  if (!Exists(path)) return true;
  return !plat::DeleteFolder(path) && !Exists(path);
}

// Additions and removals still waiting in the chain are dropped. Each entry goes to the front, so
// the chain runs in the reverse of the listing order.
void PendingFileList_S::Refresh() {
  chain.clear();
  FileEntryList_S l;
  ListKind(savedFolder, foldersFlag != 0, l);
  for (const auto& e : l.entries)
    chain.push_front(PendingNode_S{e.name, FileStem(e.name), FILE_ENTRY_SAVED});
}

// Both forms are tested: an entry "map.bmp" takes "map", "MAP" and "map.bmp".
bool PendingFileList_S::NameTaken(const std::u16string& name) const {
  for (const auto& n : chain)
    if (n.state != FILE_ENTRY_REMOVED &&
        (NameEqualsNoCase(n.name, name) || NameEqualsNoCase(n.stem, name)))
      return true;
  return false;
}

bool PendingFileList_S::Commit() {
  // Code that marks an entry FILE_ENTRY_REMOVED must set changed as well, or the deletion is not
  // carried out here.
  if (!changed) return true;
  bool ok = true;
  // The loop steps by hand because erase already returns the next entry.
  for (auto it = chain.begin(); it != chain.end();) {
    fs::path saved = PendingEntryPath(savedFolder, *it);
    if (it->state == FILE_ENTRY_ADDED) {
      fs::path work = PendingEntryPath(workingFolder, *it);
      if (foldersFlag ? PrjCopyFolder(work, saved) : PrjCopyFile(work, saved))
        it->state = FILE_ENTRY_SAVED;
      else
        ok = false;
    } else if (it->state == FILE_ENTRY_REMOVED) {
      // A saved file that is already missing counts as deleted; PrjDeleteFolder applies the same
      // rule to folders.
      if (foldersFlag ? PrjDeleteFolder(saved) : (!Exists(saved) || PrjDeleteFile(saved))) {
        // Its saved copy is gone: the entry must not stand as saved.
        it = chain.erase(it);
        continue;
      }
      ok = false;
    }
    ++it;
  }
  // The flag stays set after any failure, so the next call tries the entries left over again.
  if (ok) changed = 0;
  return ok;
}

bool PendingFileList_S::CopyTo(const fs::path& target) const {
  std::error_code ec;
  fs::create_directories(target, ec);
  bool ok = true;
  for (const auto& n : chain) {
    if (n.state == FILE_ENTRY_REMOVED) continue;
    // A saved entry is read from the saved folder, while an added one exists only in the working
    // folder until Commit.
    fs::path from = PendingEntryPath(n.state == FILE_ENTRY_SAVED ? savedFolder : workingFolder, n);
    fs::path to = PendingEntryPath(target, n);
    ok = (foldersFlag ? PrjCopyFolder(from, to) : PrjCopyFile(from, to)) && ok;
  }
  return ok;
}

std::u16string AddPendingFile(PendingFileList_S& list, const fs::path& source) {
  std::u16string srcName = FileNameOf(source);
  std::u16string srcStem = FileStem(srcName), ext = FileExt(srcName);
  if (srcStem.empty()) return {};
  std::u16string stem = srcStem, fileName = srcName;
  // Only the stem is tested, so "map.png" also clashes with "map.bmp". With "map" and "map1"
  // taken, the source "map.bmp" becomes "map2.bmp". The limit is checked after stem1000 has been
  // tried.
  for (int n = 1; list.NameTaken(stem); ++n) {
    if (n > 1000) return {};
    stem = srcStem + FormatW(u"%d", n);
    fileName = stem + ext;
  }
  PendingNode_S node{list.foldersFlag ? stem : fileName, stem, FILE_ENTRY_ADDED};
  fs::path target = PendingEntryPath(list.workingFolder, node);
  if (list.foldersFlag) {
    std::error_code ec;
    // Also fails when the working folder already holds an entry of that name, so an existing
    // folder is not taken over.
    if (!fs::create_directory(target, ec)) return {};
  } else if (!PrjCopyFile(source, target)) {
    return {};
  }
  // The entry joins the chain only after its file or folder exists, so a failed addition leaves
  // the list unchanged.
  list.chain.push_front(std::move(node));
  list.changed = 1;
  return stem;
}

fs::path GetPendingFilePath(const PendingFileList_S& list, const std::u16string& name) {
  // The chain is searched from the front, where additions are placed. The path is built from the
  // stored name, so the caller's upper or lower case does not reach the disk.
  for (const auto& n : list.chain) {
    if (n.state == FILE_ENTRY_REMOVED) continue;
    if (NameEqualsNoCase(n.stem, name) || NameEqualsNoCase(n.name, name))
      return PendingEntryPath(n.state == FILE_ENTRY_SAVED ? list.savedFolder : list.workingFolder,
                              n);
  }
  return {};
}

// Uses the name and not the stem, because a file's name carries the extension needed on disk.
fs::path PendingEntryPath(const fs::path& folder, const PendingNode_S& node) {
  return JoinPath(folder, node.name);
}
