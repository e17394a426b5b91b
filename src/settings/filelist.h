// File lists of folders, the shell's silent file operations and small path
// helpers on base strings. Paths use "/"; names are taken literally ("*" and
// "?" are ordinary characters in names here); over-long paths are refused.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "utDM/wstr.h"

// One file-list element.
struct CFileInfo {
  int userValue = 0;    // given by whoever fills the element (0 for listings)
  std::u16string path;  // full path
  int attributes = -1;  // plat::kAttr* bits, -1 until filled
  uint64_t size = 0;    // bytes

  CFileInfo() = default;
  // Fills the element from an existing path; leaves it unchanged and returns
  // false when the path does not exist.
  bool SetFromPath(const char16_t* path, int userValue);
  bool IsFolder() const { return attributes != -1 && (attributes & 0x10); }

  // Parts of the path as the C library splits them: drive (always empty
  // here), folder with its trailing "/", name without extension, extension
  // with its dot.
  std::u16string GetDrivePart() const;
  std::u16string GetFolderPart() const;
  std::u16string GetNamePart() const;
  std::u16string GetExtPart() const;
};

// Order codes of CFileInfoArray::AddSorted; any other code appends.
enum : int {
  FILEINFO_SIZE_ASC = 2,
  FILEINFO_SIZE_DESC = 3,
  FILEINFO_PATH_ASC = 4,  // UTF-16 units one by one: "B..." before "a..."
  FILEINFO_PATH_DESC = 5,
};

class CFileInfoArray {
 public:
  virtual ~CFileInfoArray() = default;

  // Inserts a copy before the first element that the order's test accepts
  // (equal keys: before the equal ones) and returns its index.
  int AddSorted(const CFileInfo& element, int order);

  // Lists a folder into the array: sub-folders first (added as elements when
  // addFolders is set, listed in turn when recurse is set), then the files of
  // the folder whose names match mask ("*" and "?" wildcards, letter case
  // ignored; "*.*" matches every name). Entries are visited in name order.
  // Stops after the current entry once *abortFlag is non-zero; *counter
  // grows with every element added. Returns the number of elements added.
  int AddFolderFiles(const char16_t* folder, const char16_t* mask, bool recurse, int order,
                     bool addFolders, const std::atomic<int>* abortFlag = nullptr,
                     std::atomic<int>* counter = nullptr);

  int GetSize() const { return static_cast<int>(m_items.size()); }
  const CFileInfo& operator[](int i) const { return m_items[static_cast<size_t>(i)]; }
  CFileInfo& operator[](int i) { return m_items[static_cast<size_t>(i)]; }
  std::vector<CFileInfo>::const_iterator begin() const { return m_items.begin(); }
  std::vector<CFileInfo>::const_iterator end() const { return m_items.end(); }
  void RemoveAll() { m_items.clear(); }

 private:
  std::vector<CFileInfo> m_items;
};

// The shell's file operations: silent, no confirmation; true on success.
// Copying a file replaces an existing target; a target that is an existing
// folder receives the source under its own name. The three file operations
// fail, with ShellLastError() = SHELL_ERR_FOLDER_SOURCE, when the source is a
// folder.
bool ShellCopyFile(const char16_t* from, const char16_t* to);
bool ShellDeleteFile(const char16_t* path);
// Does not replace an existing target.
bool ShellRenameFile(const char16_t* from, const char16_t* to);
bool ShellCopyFolder(const char16_t* from, const char16_t* to);
// Deletes the folder with its contents; when the current directory lies in
// it, the folder's parent becomes the current directory first.
bool ShellDeleteFolder(const char16_t* path);
bool ShellMoveFolder(const char16_t* from, const char16_t* to);

enum : int { SHELL_ERR_FOLDER_SOURCE = 0x10000000 };
// The reason of this thread's last failed shell operation: an errno value
// (ENAMETOOLONG for an over-long path) or SHELL_ERR_FOLDER_SOURCE; 0 after
// a success.
int ShellLastError();

// 0 when the path names nothing, 1 a folder, 2 a file.
int GetPathMatchKind(const char16_t* path);

// Appends text and one "/" to the string; returns its buffer.
const char16_t* MakeFolderPath(WStr_C& string, const char16_t* text);
// Mode 0: adds a "/" unless the string ends in one; mode 1: removes one
// final "/". An empty string is left alone.
void SetTrailingSlash(WStr_C& string, int mode);
void SetTrailingSlash(std::u16string& string, int mode);
bool CheckFileExists(const WStr_C& string);
bool CheckFileExists(const char16_t* path);
bool CheckFolderExists(const WStr_C& string);
bool CheckFolderExists(const char16_t* path);
