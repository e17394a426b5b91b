// Icon managers: the program-wide icon pool ("icon" of the program folder,
// edited directly) and the open project's icons, whose additions wait in the
// working copy and whose removals reach the saved project at Save.
//
// Icon names: an icon listed from disk is named with its extension
// ("pin.png"), one added from the pool without it ("pin", extension kept
// apart). Every name test of the project manager accepts both forms, so
// "pin" and "pin.png" name the same icon; otherwise names compare exactly.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "store/project/prjfolder.h"

class IconMgr {
 public:
  virtual int RemoveIcon(const std::u16string& name) = 0;  // PrjErr
  virtual int ListIcons(FileEntryList_S& list) = 0;        // count
  virtual std::filesystem::path GetIconPath(const std::u16string& name) = 0;

  const std::filesystem::path& Folder() const { return folder_; }
  // Counts the changes made through the manager (folder set, icon imported,
  // renamed, added or removed), so the image lists over it know when to
  // rebuild.
  uint32_t Revision() const { return revision_; }

  // True when the manager's folder holds a file of the same name.
  bool HasIconFile(const std::filesystem::path& file) const;
  // Copies the file into the manager's folder under its own name, replacing
  // a file of that name (a file that already is that file stays as it is);
  // returns the name without extension, empty when the copy failed.
  std::u16string ImportIconFile(const std::filesystem::path& file);
  // Renames an icon file in the manager's folder, keeping its extension:
  // PrjErr 0, 9 (new name taken or invalid) or 3 (no such icon, or the move
  // failed).
  int RenameIconFile(const std::u16string& oldName, const std::u16string& newName);

 protected:
  ~IconMgr() = default;
  std::filesystem::path folder_;
  uint32_t revision_ = 0;
};

class SystemPoolIconMgr final : public IconMgr {
 public:
  static SystemPoolIconMgr& g_GetSystemPoolIconMgr();

  // Pool folder = program folder joined with "icon".
  void SetFolder(const std::filesystem::path& programFolder);

  int RemoveIcon(const std::u16string& name) override;
  int ListIcons(FileEntryList_S& list) override;
  std::filesystem::path GetIconPath(const std::u16string& name) override;
};

class ProjectIconMgr final : public IconMgr {
 public:
  static ProjectIconMgr& g_GetProjectIconMgr();

  // Sets the working icon folder (working folder + "icon") and the saved one
  // (saved project folder + "icon"); the saved icons become the entries.
  void SetFolders(const std::filesystem::path& workingFolder,
                  const std::filesystem::path& savedPrjFolder);

  int RemoveIcon(const std::u16string& name) override;
  int ListIcons(FileEntryList_S& list) override;
  std::filesystem::path GetIconPath(const std::u16string& name) override;

  bool NameTaken(const std::u16string& name) const;
  // Brings the saved icon folder up to date (Save); false when a copy or a
  // delete failed (the change flag then stays, so the next Save tries again).
  bool Commit();
  // Copies every icon not removed into the target folder; false on a failure.
  bool CopyTo(const std::filesystem::path& target);

  const std::filesystem::path& SavedIconFolder() const { return savedIconFolder_; }
  const FileEntryList_S& Entries() const { return entries_; }
  bool Changed() const { return changed_ != 0; }

 private:
  friend std::u16string AddPrjIcon(const std::u16string& poolIconName);

  std::filesystem::path savedPrjFolder_;
  std::filesystem::path savedIconFolder_;
  uint8_t changed_ = 0;
  FileEntryList_S entries_;
};

// Copies a pool icon into the open project under a free name (the pool name,
// else name1, name2 ...); returns the project's name for it, or empty when
// the pool has no such icon or the copy failed.
std::u16string AddPrjIcon(const std::u16string& poolIconName);
