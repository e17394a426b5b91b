// Project folders: the folder and path helpers of the project manager, the
// file-entry lists that folder listings fill, the lists of pending map-image
// folders (additions wait in the working copy until Save), and the file
// copies of the project layer.
//
// Name policy on a case-sensitive file system: where a name test ignores
// case (pending entries, attached files, project names in the workspace), it
// folds ASCII letters only, and a path is always built from the name as it is
// on disk, never from the caller's spelling; a new name counts as taken when
// any entry matches it ignoring case. Every other name test is exact.
#pragma once

#include <cstdint>
#include <filesystem>
#include <list>
#include <string>
#include <vector>

struct CFileInfo;

// State of a file entry.
enum : int {
  FILE_ENTRY_SAVED = 0,    // in the saved project folder
  FILE_ENTRY_ADDED = 1,    // only in the working folder
  FILE_ENTRY_REMOVED = 2,  // to be deleted at the next Save
};

struct FileEntry_S {
  std::u16string name;  // file or folder name with its extension (icons: see iconmgr.h)
  std::u16string ext;   // the extension with its leading ".", empty when none
  int state = FILE_ENTRY_SAVED;
};

// A list of folder entries. capacity follows the list's own growth rule
// (32 entries, then doubling), which callers may observe.
struct FileEntryList_S {
  std::vector<FileEntry_S> entries;
  int capacity = 0;
  int Count() const { return static_cast<int>(entries.size()); }
};

void ResetFileEntryList(FileEntryList_S& list, int n);
void ClearFileEntryList(FileEntryList_S& list);
void ReserveFileEntries(FileEntryList_S& list, int n);
void AddFileEntry(FileEntryList_S& list, const std::u16string& name, const std::u16string& ext);
void SetFileEntry(FileEntryList_S& list, int index, const std::u16string& name,
                  const std::u16string& ext);
std::u16string GetFileEntryName(const FileEntryList_S& list, int index);
std::u16string GetFileEntryExt(const FileEntryList_S& list, int index);

// Listings of one folder (no recursion), sorted by path in UTF-16 unit order
// (upper-case letters before lower-case ones); return the count.
int ListSubFolders(const std::filesystem::path& folder, FileEntryList_S& list);
int ListFiles(const std::filesystem::path& folder, FileEntryList_S& list);
bool FileInFolder(const std::filesystem::path& folder, const std::u16string& name);
bool SubFolderExists(const std::filesystem::path& folder, const std::u16string& name);
// Path of the file whose name, or name without extension, equals the text
// exactly; the last match in path order wins; empty when none.
std::filesystem::path FindFileInFolder(const std::filesystem::path& folder,
                                       const std::u16string& text);

// Name parts as the C library splits a file name: the extension starts at
// the last "." ("a.tar.gz" -> "a.tar", ".gz"; ".rc" -> "", ".rc").
std::u16string FileStem(const std::u16string& name);
std::u16string FileExt(const std::u16string& name);
std::u16string FileNameOf(const std::filesystem::path& p);

// The case-ignoring name test of project files: SameNoAsciiCase (A-Z only).
bool NameEqualsNoCase(const std::u16string& a, const std::u16string& b);

// A name usable as one folder or file name: not empty, not "." or "..", no
// "/", "\", ":" or control characters, at most 255 bytes on disk.
bool IsValidItemName(const std::u16string& name);

// Folder joined with a name; an empty folder gives the name alone.
std::filesystem::path JoinPath(const std::filesystem::path& folder, const std::u16string& name);
// Creates the folder (one level) when it does not exist; true when it exists.
bool EnsureFolder(const std::filesystem::path& folder);
// Creates the folder, then its "imagegrid", "icon" and "attachfile"; true only
// when all four were created (a folder that already exists is a failure).
bool MakePrjFolders(const std::filesystem::path& folder);
bool CreatePrjFolder(const std::filesystem::path& parent, const std::u16string& name);
// Copies "qmuser.qmx", then "qmuser.poi"; true when both were copied.
bool CopyUserFiles(const std::filesystem::path& from, const std::filesystem::path& to);
// Same folder and extension around a new name.
std::filesystem::path ReplaceFileName(const std::filesystem::path& path,
                                      const std::u16string& name);
// Name and extension of a file-list element's path.
std::u16string GetFileInfoFileName(const CFileInfo& element);
// "%dhr %.2dmin %.2dsec" of a duration in 100-nanosecond units, in the
// interface language.
std::u16string FormatDuration(int64_t duration);

// File copies and deletes of the project layer. A file copy replaces the
// target only when the whole file was copied (written beside it under a
// temporary name of this process, then renamed; a copy that
// replaces a file is flushed to disk before the rename, and its folder
// after), so a failed or interrupted copy leaves the old target intact.
bool PrjCopyFile(const std::filesystem::path& from, const std::filesystem::path& to);
// Flushes a folder's entries (a rename in it) to disk.
bool SyncFolder(const std::filesystem::path& folder);
// Flushes every file and folder under root, root included, to disk (links
// are not followed); false when one of them could not be.
bool SyncFolderTree(const std::filesystem::path& root);
// True for the name of a copy's temporary file (plat::IsTempFileName).
bool IsOwnTempFileName(const std::u16string& name);
// A temporary file or a working-folder lock: never part of a package.
bool IsPackageDebris(const std::u16string& name);
// Removes every temporary file of an interrupted copy below the folder (links
// not followed) whose process has ended; returns how many went.
int SweepTempFiles(const std::filesystem::path& root);
// Copies a folder with its contents to the target path (merging into an
// existing target); true when everything was copied.
bool PrjCopyFolder(const std::filesystem::path& from, const std::filesystem::path& to);
bool PrjDeleteFile(const std::filesystem::path& path);
// Deletes a folder with its contents; true when it is gone (also when it was
// never there). A symbolic link is removed, never followed.
bool PrjDeleteFolder(const std::filesystem::path& path);

// Replaces the single-file copy behind PrjCopyFile (tests make it fail);
// null restores the real one.
using PrjCopyFileFn = bool (*)(const std::filesystem::path& from, const std::filesystem::path& to);
void SetPrjCopyFileFn(PrjCopyFileFn fn);

struct PendingNode_S {
  std::u16string name;  // folder name, or file name with extension
  std::u16string stem;  // the name without extension
  int state = FILE_ENTRY_SAVED;
};

// One sub-folder of a project whose additions wait in the working copy.
struct PendingFileList_S {
  std::filesystem::path savedFolder;
  std::filesystem::path workingFolder;
  uint8_t foldersFlag = 0;         // entries are folders
  uint8_t changed = 0;             // set by an addition, cleared by the commit
  std::list<PendingNode_S> chain;  // newest first

  // Rebuilds the chain from the saved folder (entries of the list's kind).
  void Refresh();
  // True when an entry not removed has that name or stem (case ignored).
  bool NameTaken(const std::u16string& name) const;
  // Brings the saved folder up to date: added entries are copied (and become
  // saved), removed ones are deleted (and leave the chain). False when any
  // step failed; the failed entries keep their state for the next Save.
  bool Commit();
  // Copies every entry not removed into the target folder; false on a failure.
  bool CopyTo(const std::filesystem::path& target) const;
};

// Adds a copy of the source (a new empty folder for a folder list) under a
// unique name: the source's stem, else stem1, stem2 ... stem1000. Returns the
// stem given, or empty when none was free or the folder or copy failed.
std::u16string AddPendingFile(PendingFileList_S& list, const std::filesystem::path& source);
// Path of the newest entry not removed whose stem or name equals the name
// (case ignored): in the saved folder for a saved entry, in the working
// folder for an added one; empty when none.
std::filesystem::path GetPendingFilePath(const PendingFileList_S& list, const std::u16string& name);
std::filesystem::path PendingEntryPath(const std::filesystem::path& folder,
                                       const PendingNode_S& node);
