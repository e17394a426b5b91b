// File and folder operations of the desktop shell, on std::filesystem: copy,
// move, rename and delete files and whole folders, and folder listings.
// Paths are taken literally: "*" and "?" are legal in names here and are
// never expanded. A path too long for the system is refused with
// ENAMETOOLONG, never cut.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "plat/file.h"

namespace plat {

// What a path names: nothing, a folder, or anything else (a file).
enum class PathKind { None = 0, Folder = 1, File = 2 };

// Attribute bits reported for listed entries, as the file-list callers read them.
enum : uint32_t {
  kAttrReadOnly = 0x01,
  kAttrHidden = 0x02,  // names beginning with "."
  kAttrFolder = 0x10,
  kAttrNormal = 0x80,  // none of the others
};

struct FolderEntry {
  std::u16string name;
  bool isFolder = false;
  uint64_t size = 0;
  uint32_t attributes = 0;
};

// ENAMETOOLONG for a path beyond the system's limits (whole path or one name).
std::error_code CheckPathLength(const std::filesystem::path& p);

// A symbolic link counts as a file: folder operations never follow one.
PathKind GetPathKind(const std::filesystem::path& p);

// Fills the entry of one path; false when the path does not exist.
bool StatEntry(const std::filesystem::path& p, FolderEntry& out);

// The entries of a folder (without "." and ".."), ordered by name unit by
// unit, so that listings do not depend on the file system's order.
std::error_code ListFolder(const std::filesystem::path& folder, std::vector<FolderEntry>& out);

// Copies a file, replacing an existing target file. A target that is an
// existing folder receives the file under its own name; missing parent
// folders of the target are created. The source must be a file.
// The copy is made by who through the creation path (plat::CopyNewFile).
std::error_code CopyFile(Writer who, const std::filesystem::path& from,
                         const std::filesystem::path& to);
// Deletes a file (never a folder).
std::error_code DeleteFile(const std::filesystem::path& p);
// Renames or moves a file; an existing target is not replaced (EEXIST).
std::error_code RenameFile(const std::filesystem::path& from, const std::filesystem::path& to);
// Copies a folder with its contents. When the target is an existing folder
// the source is copied into it under its own name, else it becomes the target.
std::error_code CopyFolder(const std::filesystem::path& from, const std::filesystem::path& to);
// Deletes a folder (or a file) with everything in it, after moving the
// current directory out of it.
std::error_code DeleteFolder(const std::filesystem::path& p);
// Moves a folder like CopyFolder places it, after moving the current
// directory out of the source; across file systems it copies, then deletes.
std::error_code MoveFolder(const std::filesystem::path& from, const std::filesystem::path& to);

// When the current directory is the folder or lies inside it, makes the
// folder's parent the current directory, so that the folder can go.
void MoveCwdOutOf(const std::filesystem::path& folder);

// Flushes a file's or a folder's contents to the disk (a folder: the names
// in it, so a rename into it survives a crash); false when it could not.
bool SyncFile(const std::filesystem::path& p);
bool SyncFolder(const std::filesystem::path& folder);

// Swaps two existing paths in one step; false where the file system cannot.
bool ExchangePaths(const std::filesystem::path& a, const std::filesystem::path& b);

// Bytes free for an unprivileged writer on the file system of the path;
// UINT64_MAX when it cannot be told.
uint64_t FreeSpace(const std::filesystem::path& p);

}  // namespace plat
