// The project and workspace manager: the one owner of the open project and of
// the folders around it.
//
// Saved projects are sub-folders of the workspace; the program folder holds
// the templates ("Template"), the working copies of open projects
// ("ActiveProject", one folder per open project, locked while open) and the
// icon pool ("icon"). A project is never edited in place: opening copies its
// descriptor and database into a fresh working folder, every edit goes
// there, Save copies them back and commits the pending map images, icons and
// attached files, and closing deletes the working folder. Operations return
// PrjErr codes; the shell shows the message of a code.
//
// Every failure leaves the saved projects as they were: nothing of a user's
// project is deleted to make room for another, a failed Save keeps the
// working copy and the document's modified flag, and a failed import leaves
// the workspace unchanged. Paths are absolute; the process's current folder
// is never changed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "plat/filelock.h"
#include "store/project/prjdesc.h"
#include "store/project/prjerr.h"
#include "store/project/prjfolder.h"

class kdzLib_C;
struct kdzTypeD_S;
struct kdzValD_S;
class prjDocument_I;
class prjProgress_I;
class prjTileBuilder_I;

class prjMgr_C {
 public:
  static prjMgr_C& g_GetPrjMgr();
  // Bytes the process has read so far to tell whether a saved project
  // changed (its change marks).
  static uint64_t ChangeMarkBytesRead();

  prjMgr_C();
  ~prjMgr_C();  // closes the open project: its working copy is deleted
  prjMgr_C(const prjMgr_C&) = delete;
  prjMgr_C& operator=(const prjMgr_C&) = delete;

  // Start-up: keeps the program folder, points the icon pool at it, makes
  // "ActiveProject" and deletes the working copies no running instance holds.
  void InitAppFolders(const std::filesystem::path& programFolder);
  // PrjErr 0, 2 (cannot be created) or 11 (names a file).
  int SetWorkspaceRoot(const std::filesystem::path& workspace);
  // Start-up, once the workspace is set: removes what interrupted imports,
  // saves and template saves left and no running instance holds (staging
  // folders in the workspace and the template folder, temporary files of
  // copies inside projects and templates); returns how many went.
  int SweepWorkspace();

  // Services of the shell and the map display; any may stay null.
  void SetDocument(prjDocument_I* doc) { m_doc = doc; }
  void SetTileBuilder(prjTileBuilder_I* builder) { m_tiles = builder; }
  void SetProgress(prjProgress_I* progress) { m_progress = progress; }

  std::filesystem::path GetWorkspaceFolder() const { return m_workspace; }
  std::filesystem::path GetProgramFolder() const { return m_programFolder; }
  std::filesystem::path GetTemplateFolder() const { return m_templateFolder; }
  std::filesystem::path GetWorkingRoot() const { return m_workRoot; }
  std::u16string GetActivePrjName() const { return m_activeName; }
  // The open project's working folder (generated pages go here); empty when
  // no project is open.
  std::filesystem::path GetActivePrjFolder() const { return m_workFolder; }
  std::filesystem::path GetSavedPrjFolder() const { return m_savedFolder; }
  bool IsPrjOpen() const { return m_prjDB != nullptr; }
  // A number that changes with every project opened (0 before the first).
  // A library of a project opened anew may have the address, index and path
  // of the one closed before it; this number tells them apart.
  uint64_t GetOpenSerial() const { return m_openSerial; }
  prjDB_S* GetPrjDB() const { return m_prjDB.get(); }
  // The open project's object store (null when none is open).
  kdzLib_C* GetObjLib() const { return m_objLib; }
  // The open project's object library with its geometry and global map.
  prjObjLib_S* GetPrjObjLib() const { return m_prjDB ? m_prjDB->objLib : nullptr; }

  // Project names ignore ASCII case in the workspace; the folder found is
  // named as on disk. Exact names for templates and working copies.
  bool PrjExists(const std::u16string& name) const;
  // The on-disk name of the workspace project that the name means (exact
  // match first, else one matching ignoring case); empty when none.
  std::u16string ResolvePrjName(const std::u16string& name) const;

  // New empty project, opened. A name in use is never replaced: the project
  // takes the first free "%s_%d" name instead, given back in name.
  prjDB_S* CreatePrj(std::u16string& name, int* err);
  prjDB_S* CreatePrjFromTemplate(const std::u16string& templateName, const std::u16string& name,
                                 int* err);
  // Opens a workspace project as a fresh working copy (closing the open one).
  prjDB_S* ActivatePrj(const std::u16string& name, int* err);
  // PrjErr 0, 20 or 25. Writes nothing when the document says nothing
  // changed. 25: the saved project is no longer the state this instance
  // opened (another instance saved it); nothing is written unless
  // overwrite is set.
  int SaveActivePrj(bool overwrite = false);
  // True when the saved project's descriptor or database differs from the
  // state this instance opened or saved last (compared by size and content
  // hash, never by modification time).
  bool SavedPrjChangedElsewhere() const;
  prjDB_S* SaveActivePrjAs(const std::u16string& name, int* err);
  int SaveActivePrjAsTemplate(const std::u16string& name);
  bool TemplateExists(const std::u16string& name) const;
  int DeleteTemplate(const std::u16string& name);
  // Drops the working copy with every unsaved edit; PrjErr 0 or 5. The hub
  // hears NTF_PRJ_CLOSING first, while the records are still there.
  int CloseActivePrj();
  // Deletes a workspace project (closing it first when it is open).
  int RemovePrj(const std::u16string& name);
  // Deletes every workspace project that holds nothing at all (as CreatePrj
  // may replace) and is named one of names, alone or with the "_%d"
  // CreatePrj adds; the open one stays. Such are the projects earlier
  // starts made, in whatever language they ran.
  void RemoveEmptyPrjs(const std::vector<std::u16string>& names);
  int FlushActivePrj();
  // Copies the open project's current state (unsaved edits and added files
  // included, removed ones left out) into a project folder; PrjErr 0, 1
  // (a copy failed), 2 (folder) or 14.
  int CopyActivePrjTo(const std::filesystem::path& target);
  // Converts the older layout (map pictures in "image") to tile pyramids.
  void EnsureImageGrid(const std::u16string& name);

  // Imports a package as a new project of the workspace (not opened); the
  // name it got, or empty with *err set. The package is read completely and
  // its project opened once (15 when it does not open whole) before the
  // workspace changes; a project of the same name is replaced only then, in
  // one step where the file system allows (when it cannot be replaced, the
  // name takes a number 2 to 1001). 3 when the content does not fit the disk.
  std::u16string ImportPrjPackage(const std::filesystem::path& pkg, const std::u16string& name,
                                  int* err);
  // Writes a project as a zip package: the open project with its unsaved
  // state, any other from its saved folder. PrjErr 0, 1, 3, 5, 17 or 20.
  int ExportPrjPackage(const std::u16string& name, const std::filesystem::path& target);

  // Map images of the open project (folders under "imagegrid").
  PendingFileList_S& MapImages() { return m_mapImages; }
  // Attached files of the open project ("attachfile").
  FileEntryList_S& AttachFiles() { return m_attachFiles; }
  std::filesystem::path GetAttachFilePath(const std::u16string& name) const;
  bool CopyAttachFilesTo(const std::filesystem::path& target) const;
  bool CommitAttachFiles();

  // Attribute definition of a category (found by code and exact name, or
  // made); null when no project is open.
  kdzValD_S* GetAttrDef(kdzTypeD_S* category, const std::u16string& name, uint8_t code,
                        uint8_t hidden);

 private:
  int ClosePrj(bool announce);
  void SetPrjFolders(const std::filesystem::path& workFolder);
  std::filesystem::path MakeWorkingFolder(const std::u16string& name, FolderLock_C* lock) const;
  void DropWorkingFolder(const std::filesystem::path& folder, FolderLock_C* lock);
  bool MoveAside(const std::filesystem::path& folder, std::filesystem::path* aside) const;
  std::filesystem::path HiddenSibling(const std::filesystem::path& folder, const char* tag) const;

  std::unique_ptr<prjDB_S> m_prjDB;
  kdzLib_C* m_objLib = nullptr;
  std::u16string m_activeName;
  std::filesystem::path m_workFolder;
  prjDocument_I* m_doc = nullptr;
  prjTileBuilder_I* m_tiles = nullptr;
  prjProgress_I* m_progress = nullptr;
  std::filesystem::path m_workspace;
  std::filesystem::path m_programFolder;
  std::filesystem::path m_templateFolder;
  PendingFileList_S m_mapImages;
  std::filesystem::path m_workAttachFolder;
  FileEntryList_S m_attachFiles;
  std::filesystem::path m_workRoot;
  std::filesystem::path m_savedAttachFolder;
  std::filesystem::path m_savedFolder;
  FolderLock_C m_workLock;  // held while the working folder is in use
  uint64_t m_openSerial = 0;
  // Size and hash of the saved user files as this instance opened or last
  // saved them.
  std::string m_savedPrint;
};

// Top categories of the open project (null when none is open): "Place Mark"
// for place marks, the first one for tracks (else "Route"), and a place-mark
// category by name; each is made when missing.
kdzTypeD_S* GetPlaceMarkRootType();
kdzTypeD_S* GetRouteRootType();
kdzTypeD_S* GetPlaceMarkCategory(const std::u16string& name);
