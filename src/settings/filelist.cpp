/*
 * Offers file operations on UTF-16 paths over the platform layer, file lists that can be kept in
 * order, and small path helpers. The copy, delete, rename and move functions record their outcome
 * in a per-thread code through Done or FolderSource, so ShellLastError has to be asked on the same
 * thread before the next operation. Listing a folder goes through ListInto, which calls itself for
 * subfolders and inserts its finds with AddSorted. The path parts of an entry are cut from its
 * string without a look at the disk.
 */
#include "settings/filelist.h"

#include <fnmatch.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "plat/fileops.h"
#include "utDM/pathstr.h"
#include "utDM/utf.h"

namespace fs = std::filesystem;

namespace {

thread_local int t_lastError = 0;

fs::path Native(const char16_t* p) {
  return fs::path(ToUtf8(p));
}

bool Done(std::error_code ec) {
  // Success resets the code to 0, so an earlier failure does not linger.
  t_lastError = ec ? ec.value() : 0;
  return !ec;
}

// The file operations refuse a folder as their source.
bool FolderSource(const char16_t* from) {
  // Only an existing folder is stopped here. A missing path passes, and the operation that follows
  // reports on it.
  if (plat::GetPathKind(Native(from)) != plat::PathKind::Folder) return false;
  t_lastError = SHELL_ERR_FOLDER_SOURCE;
  return true;
}

size_t NameStart(const std::u16string& p) {
  const size_t slash = p.rfind(u'/');
  return slash == std::u16string::npos ? 0 : slash + 1;
}

// Index of the extension's dot in the name, or npos.
size_t ExtStart(const std::u16string& p) {
  // A dot in a folder name does not count: "/a.b/c" has no extension. A leading dot does, so
  // "/u/.profile" has an empty name part and the extension ".profile".
  const size_t dot = p.rfind(u'.');
  return dot == std::u16string::npos || dot < NameStart(p) ? std::u16string::npos : dot;
}

bool MaskMatches(const std::string& mask, const std::u16string& name) {
  // fnmatch would demand a real dot for "*.*" and miss a name such as README, so both masks are
  // answered here as "everything".
  if (mask == "*" || mask == "*.*") return true;
  return ::fnmatch(mask.c_str(), ToUtf8(name).c_str(), FNM_CASEFOLD | FNM_NOESCAPE) == 0;
}

void Fill(CFileInfo& info, std::u16string path, const plat::FolderEntry& e) {
  info.userValue = 0;
  info.path = std::move(path);
  info.attributes = static_cast<int>(e.attributes);
  info.size = e.size;
}

// The folder must end with "/", because entry names are appended to it directly. Returns the
// number of entries added, including those from subfolders.
int ListInto(CFileInfoArray& array, const std::u16string& folder, const std::string& mask,
             bool recurse, int order, bool addFolders, const std::atomic<int>* abortFlag,
             std::atomic<int>* counter) {
  std::vector<plat::FolderEntry> entries;
  // A folder whose listing fails adds 0 and the walk goes on elsewhere; the caller is not told.
  if (plat::ListFolder(Native(folder.c_str()), entries)) return 0;
  auto aborted = [&] { return abortFlag && abortFlag->load() != 0; };
  int count = 0;
  // Subfolders come first, so without a sort order their contents precede the files of this
  // folder. The mask is not applied to folders, which lets the walk reach matching files below any
  // of them.
  for (const auto& e : entries) {
    if (e.isFolder) {
      const std::u16string path = folder + e.name;
      if (addFolders) {
        CFileInfo info;
        Fill(info, path, e);
        array.AddSorted(info, order);
        ++count;
        // Raised during the walk rather than at the end, so another thread can show progress.
        if (counter) ++*counter;
      }
      if (recurse)
        count += ListInto(array, path + u'/', mask, recurse, order, addFolders, abortFlag, counter);
    }
    // An abort during the recursion is noticed here on return, and each level then stops in turn.
    // What was already added stays in the array and in the count.
    if (aborted()) return count;
  }
  for (const auto& e : entries) {
    if (e.isFolder || !MaskMatches(mask, e.name)) continue;
    CFileInfo info;
    Fill(info, folder + e.name, e);
    array.AddSorted(info, order);
    ++count;
    if (counter) ++*counter;
    if (aborted()) break;
  }
  return count;
}

}  // namespace

bool CFileInfo::SetFromPath(const char16_t* p, int value) {
  if (!p || !*p) return false;
  std::u16string text(p);
  // A path ending in "/" is refused even if the folder exists, since its name part would be empty.
  if (text.back() == u'/') return false;
  plat::FolderEntry e;
  // The fields are written after this test, so a failure leaves the object as it was.
  if (!plat::StatEntry(Native(p), e)) return false;
  userValue = value;
  path = std::move(text);
  attributes = static_cast<int>(e.attributes);
  size = e.size;
  return true;
}

// Unix paths have no drive. Folder, name and extension joined give the full path back: "/u/",
// "trip.old" and ".qmm" for "/u/trip.old.qmm".
std::u16string CFileInfo::GetDrivePart() const {
  return std::u16string();
}

std::u16string CFileInfo::GetFolderPart() const {
  return path.substr(0, NameStart(path));
}

std::u16string CFileInfo::GetNamePart() const {
  const size_t start = NameStart(path), dot = ExtStart(path);
  return path.substr(start, dot == std::u16string::npos ? std::u16string::npos : dot - start);
}

std::u16string CFileInfo::GetExtPart() const {
  const size_t dot = ExtStart(path);
  return dot == std::u16string::npos ? std::u16string() : path.substr(dot);
}

// Searches from the front and relies on the array already being in the given order. A new element
// goes before its equals: adding size 20 to 10, 20, 20 in ascending order returns index 1. An
// order outside the sorted range appends.
int CFileInfoArray::AddSorted(const CFileInfo& element, int order) {
  const bool sorted = order >= FILEINFO_SIZE_ASC && order <= FILEINFO_PATH_DESC;
  size_t i = sorted ? 0 : m_items.size();
  for (; i < m_items.size(); ++i) {
    const CFileInfo& e = m_items[i];
    bool before = false;
    switch (order) {
      case FILEINFO_SIZE_ASC:
        before = e.size >= element.size;
        break;
      case FILEINFO_SIZE_DESC:
        before = e.size <= element.size;
        break;
      case FILEINFO_PATH_ASC:
        // Compares UTF-16 code units, so case matters and "B" sorts before "a".
        before = e.path >= element.path;
        break;
      case FILEINFO_PATH_DESC:
        before = e.path <= element.path;
        break;
    }
    if (before) break;
  }
  m_items.insert(m_items.begin() + static_cast<std::ptrdiff_t>(i), element);
  return static_cast<int>(i);
}

// Adds to what the array already holds and returns the number of new entries. A null or empty mask
// takes all files.
int CFileInfoArray::AddFolderFiles(const char16_t* folder, const char16_t* mask, bool recurse,
                                   int order, bool addFolders, const std::atomic<int>* abortFlag,
                                   std::atomic<int>* counter) {
  if (!folder || !*folder) return 0;
  std::u16string f(folder);
  if (f.back() != u'/') f += u'/';
  const std::string m = mask && *mask ? ToUtf8(mask) : std::string("*");
  return ListInto(*this, f, m, recurse, order, addFolders, abortFlag, counter);
}

bool ShellCopyFile(const char16_t* from, const char16_t* to) {
  // Null paths are recorded as an invalid argument and do not reach Native.
  if (!from || !to) return Done(std::make_error_code(std::errc::invalid_argument));
  if (FolderSource(from)) return false;
  return Done(plat::CopyFile(plat::Writer::kFileCopy, Native(from), Native(to)));
}

bool ShellDeleteFile(const char16_t* path) {
  if (!path) return Done(std::make_error_code(std::errc::invalid_argument));
  if (FolderSource(path)) return false;
  return Done(plat::DeleteFile(Native(path)));
}

bool ShellRenameFile(const char16_t* from, const char16_t* to) {
  if (!from || !to) return Done(std::make_error_code(std::errc::invalid_argument));
  if (FolderSource(from)) return false;
  return Done(plat::RenameFile(Native(from), Native(to)));
}

// The folder operations skip the FolderSource test, which would refuse the very thing they work
// on.
bool ShellCopyFolder(const char16_t* from, const char16_t* to) {
  if (!from || !to) return Done(std::make_error_code(std::errc::invalid_argument));
  return Done(plat::CopyFolder(Native(from), Native(to)));
}

bool ShellDeleteFolder(const char16_t* path) {
  if (!path) return Done(std::make_error_code(std::errc::invalid_argument));
  return Done(plat::DeleteFolder(Native(path)));
}

bool ShellMoveFolder(const char16_t* from, const char16_t* to) {
  if (!from || !to) return Done(std::make_error_code(std::errc::invalid_argument));
  return Done(plat::MoveFolder(Native(from), Native(to)));
}

int ShellLastError() {
  return t_lastError;
}

// Hands out the numeric value of plat::PathKind, so renumbering that enum changes what callers
// receive.
int GetPathMatchKind(const char16_t* path) {
  if (!path || !*path) return 0;
  return static_cast<int>(plat::GetPathKind(Native(path)));
}

// Appends to what the string already holds and adds the slash unconditionally, so text should come
// without one. The result points into the string and should not be kept across later changes to
// it.
const char16_t* MakeFolderPath(WStr_C& string, const char16_t* text) {
  string.Append(text);
  string.Append(u"/");
  return string.buffer;
}

void SetTrailingSlash(WStr_C& string, int mode) {
  if (string.IsEmpty()) return;
  std::u16string s(string.c_str());
  SetTrailingSlash(s, mode);
  // Either mode changes the length by one or not at all, so comparing lengths is enough to tell
  // whether to write back.
  if (s.size() != static_cast<size_t>(string.length)) string.Assign(s.c_str());
}

// Mode 0 adds a missing slash, mode 1 removes a single one, and other modes change nothing. Under
// mode 1 the root "/" becomes empty.
void SetTrailingSlash(std::u16string& s, int mode) {
  if (s.empty()) return;
  if (mode == 0 && s.back() != u'/')
    s += u'/';
  else if (mode == 1 && s.back() == u'/')
    s.pop_back();
}

bool CheckFileExists(const char16_t* path) {
  PathStr_S p(path);
  return path && p.IsFile();
}

bool CheckFileExists(const WStr_C& string) {
  return CheckFileExists(string.c_str());
}

bool CheckFolderExists(const char16_t* path) {
  PathStr_S p(path);
  return path && p.IsFolder();
}

bool CheckFolderExists(const WStr_C& string) {
  return CheckFolderExists(string.c_str());
}
