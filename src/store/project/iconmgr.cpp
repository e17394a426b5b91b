#include "store/project/iconmgr.h"

#include <system_error>

#include "store/project/prjerr.h"
#include "utDM/strformat.h"

namespace fs = std::filesystem;

namespace {

// The icon's name without extension, whichever form the entry carries.
std::u16string IconKey(const FileEntry_S& e) {
  if (!e.ext.empty() && e.name.size() > e.ext.size() &&
      e.name.compare(e.name.size() - e.ext.size(), e.ext.size(), e.ext) == 0)
    return e.name.substr(0, e.name.size() - e.ext.size());
  return e.name;
}

std::u16string IconFileName(const FileEntry_S& e) {
  return IconKey(e) + e.ext;
}

bool NamesIcon(const FileEntry_S& e, const std::u16string& name) {
  return !name.empty() && (name == e.name || name == IconFileName(e) || name == IconKey(e));
}

}  // namespace

bool IconMgr::HasIconFile(const fs::path& file) const {
  std::u16string name = FileNameOf(file);
  return !name.empty() && FileInFolder(folder_, name);
}

std::u16string IconMgr::ImportIconFile(const fs::path& file) {
  std::u16string name = FileNameOf(file);
  if (name.empty() || folder_.empty()) return {};
  // PrjCopyFile replaces the target only once the copy is whole, and leaves
  // a file copied onto itself alone.
  if (!PrjCopyFile(file, JoinPath(folder_, name))) return {};
  ++revision_;
  return FileStem(name);
}

int IconMgr::RenameIconFile(const std::u16string& oldName, const std::u16string& newName) {
  if (!IsValidItemName(newName)) return PRJ_ERR_NAME_INVALID;
  fs::path path = FindFileInFolder(folder_, oldName);
  if (path.empty()) return PRJ_ERR_CREATE_FILE;
  // The icon keeps its extension: a typed name that already ends in it
  // (in any case) does not get it twice.
  std::u16string stem = newName;
  const std::u16string ext = FileExt(FileNameOf(path));
  if (!ext.empty() && stem.size() > ext.size() &&
      NameEqualsNoCase(stem.substr(stem.size() - ext.size()), ext))
    stem.resize(stem.size() - ext.size());
  fs::path target = ReplaceFileName(path, stem);
  std::error_code ec;
  if (fs::exists(fs::symlink_status(target, ec))) return PRJ_ERR_NAME_INVALID;
  fs::rename(path, target, ec);
  if (ec) return PRJ_ERR_CREATE_FILE;
  ++revision_;
  return PRJ_OK;
}

SystemPoolIconMgr& SystemPoolIconMgr::g_GetSystemPoolIconMgr() {
  static SystemPoolIconMgr mgr;
  return mgr;
}

void SystemPoolIconMgr::SetFolder(const fs::path& programFolder) {
  folder_ = programFolder.empty() ? fs::path() : programFolder / "icon";
  ++revision_;
}

int SystemPoolIconMgr::RemoveIcon(const std::u16string& name) {
  fs::path p = FindFileInFolder(folder_, name);
  if (p.empty() || !PrjDeleteFile(p)) return PRJ_ERR_DELETE_FILE;
  ++revision_;
  return PRJ_OK;
}

int SystemPoolIconMgr::ListIcons(FileEntryList_S& list) {
  return ListFiles(folder_, list);
}

fs::path SystemPoolIconMgr::GetIconPath(const std::u16string& name) {
  // A whole file name names its file without a listing of the folder (the
  // image lists ask for every icon in turn); a name that is no plain item
  // name never leaves the folder.
  if (!folder_.empty() && IsValidItemName(name)) {
    fs::path exact = JoinPath(folder_, name);
    std::error_code ec;
    if (fs::is_regular_file(exact, ec)) return exact;
  }
  return FindFileInFolder(folder_, name);
}

ProjectIconMgr& ProjectIconMgr::g_GetProjectIconMgr() {
  static ProjectIconMgr mgr;
  return mgr;
}

void ProjectIconMgr::SetFolders(const fs::path& workingFolder, const fs::path& savedPrjFolder) {
  folder_ = workingFolder.empty() ? fs::path() : workingFolder / "icon";
  savedPrjFolder_ = savedPrjFolder;
  savedIconFolder_ = savedPrjFolder.empty() ? fs::path() : savedPrjFolder / "icon";
  ListFiles(savedIconFolder_, entries_);
  changed_ = 0;
  ++revision_;
}

int ProjectIconMgr::RemoveIcon(const std::u16string& name) {
  for (auto& e : entries_.entries)
    if (NamesIcon(e, name)) e.state = FILE_ENTRY_REMOVED;
  changed_ = 1;
  ++revision_;
  return PRJ_OK;
}

int ProjectIconMgr::ListIcons(FileEntryList_S& list) {
  ClearFileEntryList(list);
  for (const auto& e : entries_.entries)
    if (e.state != FILE_ENTRY_REMOVED) AddFileEntry(list, e.name, e.ext);
  return list.Count();
}

fs::path ProjectIconMgr::GetIconPath(const std::u16string& name) {
  for (const auto& e : entries_.entries) {
    if (e.state == FILE_ENTRY_REMOVED || !NamesIcon(e, name)) continue;
    const fs::path& dir = e.state == FILE_ENTRY_SAVED ? savedIconFolder_ : folder_;
    fs::path exact = JoinPath(dir, IconFileName(e));
    std::error_code ec;
    return fs::is_regular_file(exact, ec) ? exact : FindFileInFolder(dir, IconKey(e));
  }
  return {};
}

bool ProjectIconMgr::NameTaken(const std::u16string& name) const {
  for (const auto& e : entries_.entries)
    if (e.state != FILE_ENTRY_REMOVED && NamesIcon(e, name)) return true;
  return false;
}

bool ProjectIconMgr::Commit() {
  if (!changed_) return true;
  bool ok = true;
  for (const auto& e : entries_.entries) {
    if (e.state == FILE_ENTRY_ADDED) {
      ok = PrjCopyFile(JoinPath(folder_, IconFileName(e)),
                       JoinPath(savedIconFolder_, IconFileName(e))) &&
           ok;
    } else if (e.state == FILE_ENTRY_REMOVED) {
      fs::path p = JoinPath(savedIconFolder_, IconFileName(e));
      std::error_code ec;
      if (!fs::exists(fs::symlink_status(p, ec)))
        p = FindFileInFolder(savedIconFolder_, IconKey(e));
      if (!p.empty() && !PrjDeleteFile(p)) ok = false;
    }
  }
  if (ok) changed_ = 0;
  return ok;
}

bool ProjectIconMgr::CopyTo(const fs::path& target) {
  std::error_code ec;
  fs::create_directories(target, ec);
  bool ok = true;
  for (const auto& e : entries_.entries) {
    if (e.state == FILE_ENTRY_REMOVED) continue;
    fs::path from = GetIconPath(IconFileName(e));
    ok = !from.empty() && PrjCopyFile(from, target / from.filename()) && ok;
  }
  return ok;
}

std::u16string AddPrjIcon(const std::u16string& poolIconName) {
  ProjectIconMgr& prj = ProjectIconMgr::g_GetProjectIconMgr();
  if (poolIconName.empty() || prj.folder_.empty()) return {};
  std::u16string base = poolIconName;
  fs::path source = SystemPoolIconMgr::g_GetSystemPoolIconMgr().GetIconPath(poolIconName);
  if (source.empty()) return {};
  std::u16string ext = FileExt(FileNameOf(source));
  // A pool name given with its extension names the icon by its stem.
  if (!ext.empty() && base.size() > ext.size() &&
      base.compare(base.size() - ext.size(), ext.size(), ext) == 0)
    base.resize(base.size() - ext.size());
  std::u16string name = base;
  for (int n = 1; prj.NameTaken(name); ++n) name = base + FormatW(u"%d", n);
  if (!PrjCopyFile(source, JoinPath(prj.folder_, name + ext))) return {};
  // A removed entry of this name keeps its place, so Save still deletes the
  // old file (which may carry another extension) before the new one lands.
  AddFileEntry(prj.entries_, name, ext);
  prj.entries_.entries.back().state = FILE_ENTRY_ADDED;
  prj.changed_ = 1;
  ++prj.revision_;
  return name;
}
