#include "store/project/prjmgr.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <QtCore/QByteArray>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string_view>
#include <system_error>

#include "plat/file.h"
#include "plat/fileops.h"
#include "settings/notify.h"
#include "store/db/kdzlib.h"
#include "store/db/kdzobjdb.h"
#include "store/project/iconmgr.h"
#include "store/project/package.h"
#include "store/project/shellsvc.h"
#include "utDM/strformat.h"

namespace fs = std::filesystem;

namespace {

const char kImageGrid[] = "imagegrid";
const char kIcon[] = "icon";
const char kAttachFile[] = "attachfile";

bool IsDir(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

bool IsFile(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

bool Exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

fs::path Absolute(const fs::path& p) {
  std::error_code ec;
  fs::path a = fs::absolute(p, ec);
  return ec ? p : a.lexically_normal();
}

// A folder with "qmuser.qmx" and "qmuser.poi" as files.
bool HasUserFiles(const fs::path& folder) {
  return IsFile(folder / "qmuser.qmx") && IsFile(folder / "qmuser.poi");
}

// A project that holds nothing yet: an object database with no object but
// the global map every new database has, and no file besides the two user
// files. Every start of the program creates such an "Untitled" project;
// replacing one loses nothing, while a project that holds anything is never
// replaced.
bool IsPristinePrj(const fs::path& folder) {
  if (!HasUserFiles(folder)) return false;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_directory(ec)) continue;
    const fs::path name = it->path().filename();
    if (it->path().parent_path() == folder && (name == "qmuser.qmx" || name == "qmuser.poi"))
      continue;
    return false;
  }
  if (ec) return false;
  sqlite3* db = nullptr;
  bool empty = false;
  const std::string path = (folder / "qmuser.poi").string();
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db,
                           "SELECT COUNT(*) FROM QM_KDZLib WHERE fUserType > 0 AND "
                           "fObjNo > (CASE fUserType WHEN 12 THEN 1 ELSE 0 END);",
                           -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
      empty = sqlite3_column_int(st, 0) == 0;
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return empty;
}

std::atomic<uint64_t> g_markBytes{0};

// The change mark of a project's user files, read without reading them
// whole: of each file its size, modification time (nanoseconds) and inode,
// and its first bytes: the whole descriptor (it is tiny) and the database's
// 100-byte header, which holds SQLite's file change counter (raised by every
// committed transaction), page count and schema cookie. A save of another
// instance writes a new file in the old one's place, so the mark changes even
// within the same clock tick and with the same size; a missing file gives a
// mark of its own.
std::string UserFilesPrint(const fs::path& folder) {
  std::string print;
  for (const char* name : {"qmuser.qmx", "qmuser.poi"}) {
    const fs::path path = folder / name;
    plat::File f;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || plat::OpenRegularRead(path, &f)) {
      print += "-;";
      continue;
    }
    std::string head(name[7] == 'q' ? 4096 : 100, '\0');
    const long long n = f.Read(head.data(), head.size());
    if (n < 0) {
      print += "?;";
      continue;
    }
    g_markBytes += uint64_t(n);
    head.resize(size_t(n));
    print += std::to_string(st.st_size) + ':' + std::to_string(st.st_mtim.tv_sec) + '.' +
             std::to_string(st.st_mtim.tv_nsec) + ':' + std::to_string(st.st_ino) + ':' +
             QByteArray::fromRawData(head.data(), qsizetype(head.size())).toHex().toStdString() +
             ';';
  }
  return print;
}

// Hidden folders that imports and template saves build before they take a
// project's place ("<tag>-<pid>-<n>").
const char kStageImport[] = "import";
const char kStageTemplate[] = "new";

bool IsStagingName(const std::u16string& name) {
  for (std::u16string tag : {u".~import-", u".~new-"})
    if (name.size() > tag.size() && name.compare(0, tag.size(), tag) == 0) return true;
  return false;
}

// Swaps two existing folders in one step; false where the file system
// cannot (the caller then moves them one after the other).
bool ExchangeFolders(const fs::path& a, const fs::path& b) {
  return plat::ExchangePaths(a, b);
}

// The summary of an object database as the open checks it: the version row
// first, then for a file of the current version one row per object type that
// names the type, its kind and its table.
bool SummaryMatches(sqlite3* db) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT fUserType, fDBType, fTypeName FROM QM_KDZLib;", -1, &st,
                         nullptr) != SQLITE_OK) {
    sqlite3_finalize(st);
    return false;
  }
  bool ok = sqlite3_step(st) == SQLITE_ROW && sqlite3_column_int(st, 0) == 0;
  int version = ok ? sqlite3_column_int(st, 1) : 0;
  if (version == 0) version = 9;
  if (ok && version < 9) ok = false;
  // An older file is brought up to date by the open, which checks it then.
  for (int i = 0; ok && version >= kKdzSchemaVersion && ObjTypeTable[i].typeId != 0; ++i) {
    const ObjTypeDef_S& row = ObjTypeTable[i];
    const void* name = nullptr;
    ok = sqlite3_step(st) == SQLITE_ROW && sqlite3_column_int(st, 0) == row.typeId &&
         sqlite3_column_int(st, 1) == row.kind &&
         (name = sqlite3_column_text16(st, 2)) != nullptr &&
         std::u16string_view(static_cast<const char16_t*>(name)) == row.name;
  }
  sqlite3_finalize(st);
  return ok;
}

// Whether a project folder would open, checked without loading its objects
// (the open that follows loads them once): its descriptor reads as a
// project's, and its database is whole page by page with a summary that
// matches the object types.
bool PrjOpens(const fs::path& folder) {
  if (!PrjDescriptorValid(folder)) return false;
  sqlite3* db = nullptr;
  bool ok = false;
  const std::string path = (folder / "qmuser.poi").string();
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA quick_check;", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW) {
      const unsigned char* text = sqlite3_column_text(st, 0);
      ok = text && std::string_view(reinterpret_cast<const char*>(text)) == "ok";
    }
    sqlite3_finalize(st);
    ok = ok && SummaryMatches(db);
  }
  sqlite3_close(db);
  return ok;
}

bool SameText(const char16_t* a, const std::u16string& b) {
  return a && std::u16string_view(a) == b;
}

// Categories without a parent, in id order.
template <class Fn>
kdzTypeD_S* FindTopCategory(kdzLib_C* lib, Fn match) {
  for (kdzObj_S* o = kdzLib_C::FirstObj(lib, OBJ_TYPED); o; o = kdzLib_C::NextObj(o, lib)) {
    auto* t = static_cast<kdzTypeD_S*>(o);
    if (t->fParentID == 0 && match(t)) return t;
  }
  return nullptr;
}

int CategoryObjType(const kdzTypeD_S* t) {
  return t->uUserFlag & 0x7F;
}

// A new top category after the others; its flag holds the object type and
// the user-made mark 0x80.
kdzTypeD_S* NewTopCategory(kdzLib_C* lib, const std::u16string& name, const std::u16string& icon,
                           uint8_t objType) {
  if (!lib || name.empty() || icon.empty()) return nullptr;
  int count = 0;
  FindTopCategory(lib, [&](kdzTypeD_S*) {
    ++count;
    return false;
  });
  kdzTypeD_S* t = NewTypeD(name.c_str(), lib, icon.c_str(), static_cast<uint8_t>(objType | 0x80));
  if (t && t->fOrder != count + 1) {
    t->fOrder = count + 1;
    UpdateObjInDB(lib, t);
  }
  return t;
}

// The bar of the project's load while it lasts, fed by the object store
// every few thousand rows.
class LoadBar {
 public:
  explicit LoadBar(prjProgress_I* progress) : m_progress(progress) {
    if (m_progress) m_old = kdzObjDB_C::SetLoadObserver(&Report, m_progress, &m_oldUser);
  }
  ~LoadBar() {
    if (m_progress) kdzObjDB_C::SetLoadObserver(m_old, m_oldUser, nullptr);
  }
  LoadBar(const LoadBar&) = delete;
  LoadBar& operator=(const LoadBar&) = delete;

 private:
  static void Report(void* user, uint64_t done, uint64_t total) {
    static_cast<prjProgress_I*>(user)->SetProgress(1000, total ? int(done * 1000 / total) : 1000);
  }
  prjProgress_I* m_progress;
  kdzLoadObserverFn m_old = nullptr;
  void* m_oldUser = nullptr;
};

}  // namespace

uint64_t prjMgr_C::ChangeMarkBytesRead() {
  return g_markBytes.load();
}

prjMgr_C& prjMgr_C::g_GetPrjMgr() {
  static prjMgr_C mgr;
  return mgr;
}

prjMgr_C::prjMgr_C() {
  m_mapImages.foldersFlag = 1;
}

prjMgr_C::~prjMgr_C() {
  // At exit the windows are gone, and subscribers may be too.
  ClosePrj(false);
}

void prjMgr_C::InitAppFolders(const fs::path& programFolder) {
  m_programFolder = Absolute(programFolder);
  m_templateFolder = m_programFolder / "Template";
  SystemPoolIconMgr::g_GetSystemPoolIconMgr().SetFolder(m_programFolder);
  m_workRoot = m_programFolder / "ActiveProject";
  std::error_code ec;
  fs::create_directories(m_workRoot, ec);
  // Stale working copies: every one that no running instance holds locked.
  FileEntryList_S subs;
  ListSubFolders(m_workRoot, subs);
  for (const auto& e : subs.entries) {
    fs::path folder = JoinPath(m_workRoot, e.name);
    if (folder == m_workFolder) continue;
    FolderLock_C lock;
    if (!lock.Acquire(folder)) continue;
    PrjDeleteFolder(folder);
  }
}

int prjMgr_C::SetWorkspaceRoot(const fs::path& workspace) {
  if (workspace.empty()) return PRJ_ERR_CREATE_FOLDER;
  fs::path p = Absolute(workspace);
  if (Exists(p) && !IsDir(p)) return PRJ_ERR_NOT_FOLDER;
  if (!IsDir(p)) {
    std::error_code ec;
    fs::create_directory(p, ec);
    if (!IsDir(p)) return PRJ_ERR_CREATE_FOLDER;
  }
  m_workspace = p;
  return PRJ_OK;
}

std::u16string prjMgr_C::ResolvePrjName(const std::u16string& name) const {
  if (!IsValidItemName(name) || m_workspace.empty()) return {};
  FileEntryList_S subs;
  ListSubFolders(m_workspace, subs);
  std::u16string found;
  for (const auto& e : subs.entries) {
    if (e.name == name) return e.name;
    if (found.empty() && NameEqualsNoCase(e.name, name)) found = e.name;
  }
  return found;
}

bool prjMgr_C::PrjExists(const std::u16string& name) const {
  return !ResolvePrjName(name).empty();
}

fs::path prjMgr_C::HiddenSibling(const fs::path& folder, const char* tag) const {
  static std::atomic<unsigned> counter{0};
  for (;;) {
    fs::path p =
        folder.parent_path() / (".~" + std::string(tag) + "-" + std::to_string(plat::ProcessId()) +
                                "-" + std::to_string(++counter));
    if (!Exists(p)) return p;
  }
}

bool prjMgr_C::MoveAside(const fs::path& folder, fs::path* aside) const {
  *aside = HiddenSibling(folder, "old");
  std::error_code ec;
  fs::rename(folder, *aside, ec);
  return !ec;
}

fs::path prjMgr_C::MakeWorkingFolder(const std::u16string& name, FolderLock_C* lock) const {
  // A working folder name is never reused while it exists: another instance
  // may be working in it.
  for (int n = 1; n <= 1001; ++n) {
    std::u16string candidate = n == 1 ? name : name + FormatW(u"%d", n);
    fs::path folder = JoinPath(m_workRoot, candidate);
    std::error_code ec;
    if (!fs::create_directory(folder, ec)) {
      if (Exists(folder)) continue;
      return {};
    }
    // Locked before anything else lands in it, so no clean-up takes it.
    if (!lock->Acquire(folder)) {
      PrjDeleteFolder(folder);
      return {};
    }
    for (const char* sub : {kImageGrid, kIcon, kAttachFile}) fs::create_directory(folder / sub, ec);
    return folder;
  }
  return {};
}

void prjMgr_C::DropWorkingFolder(const fs::path& folder, FolderLock_C* lock) {
  if (!folder.empty()) PrjDeleteFolder(folder);
  lock->Release();
}

prjDB_S* prjMgr_C::ActivatePrj(const std::u16string& requested, int* err) {
  int dummy;
  if (!err) err = &dummy;
  *err = PRJ_OK;
  CloseActivePrj();
  std::u16string name = ResolvePrjName(requested);
  if (name.empty()) {
    *err = PRJ_ERR_NO_SUCH_PRJ;
    return nullptr;
  }
  EnsureImageGrid(name);
  fs::path saved = JoinPath(m_workspace, name);
  if (!HasUserFiles(saved)) {
    *err = PRJ_ERR_OPEN_PRJ;
    return nullptr;
  }
  // What a save killed half-way left beside the project's files and in its
  // folders; a save of another running instance may be writing its own now.
  SweepTempFiles(saved);
  FolderLock_C lock;
  fs::path work = MakeWorkingFolder(name, &lock);
  if (work.empty()) {
    *err = PRJ_ERR_OPEN_PRJ;
    return nullptr;
  }
  std::string print = UserFilesPrint(saved);
  // A database that was not copied must never open as an empty project (a
  // later Save would write it over the saved one).
  if (!CopyUserFiles(saved, work)) {
    DropWorkingFolder(work, &lock);
    *err = PRJ_ERR_OPEN_PRJ;
    return nullptr;
  }
  // Taken from the saved files before they are copied: a save of another
  // instance after this point changes the mark, even one that lands while
  // the copy is made.
  auto db = std::make_unique<prjDB_S>();
  kdzLib_C* lib = nullptr;
  {
    LoadBar bar(m_progress);
    lib = db->Open(work);
  }
  if (!lib) {
    db.reset();
    DropWorkingFolder(work, &lock);
    *err = PRJ_ERR_OPEN_PRJ;
    return nullptr;
  }
  m_savedPrint = std::move(print);
  m_prjDB = std::move(db);
  m_objLib = lib;
  m_workLock = std::move(lock);
  ++m_openSerial;
  m_activeName = name;
  m_savedFolder = saved;
  SetPrjFolders(work);
  return m_prjDB.get();
}

void prjMgr_C::SetPrjFolders(const fs::path& workFolder) {
  m_workFolder = workFolder;
  m_mapImages.savedFolder = m_savedFolder / kImageGrid;
  m_mapImages.workingFolder = workFolder / kImageGrid;
  EnsureFolder(m_mapImages.savedFolder);
  EnsureFolder(m_mapImages.workingFolder);
  m_mapImages.changed = 0;
  m_mapImages.Refresh();
  m_savedAttachFolder = m_savedFolder / kAttachFile;
  m_workAttachFolder = workFolder / kAttachFile;
  ProjectIconMgr::g_GetProjectIconMgr().SetFolders(workFolder, m_savedFolder);
  EnsureFolder(m_savedAttachFolder);
  EnsureFolder(m_workAttachFolder);
  ListFiles(m_savedAttachFolder, m_attachFiles);
  for (auto& e : m_attachFiles.entries) e.state = FILE_ENTRY_SAVED;
}

prjDB_S* prjMgr_C::CreatePrj(std::u16string& name, int* err) {
  int dummy;
  if (!err) err = &dummy;
  *err = PRJ_OK;
  if (!IsValidItemName(name) || m_workspace.empty()) {
    *err = PRJ_ERR_NAME_INVALID;
    return nullptr;
  }
  // A user's project is never removed to make room: the new one takes the
  // first free "%s_%d" name. Only a project that holds nothing at all (and is
  // not the open one) is replaced, as the start-up's "Untitled" would be.
  std::u16string use = name;
  if (std::u16string onDisk = ResolvePrjName(use);
      !onDisk.empty() && !(m_prjDB && NameEqualsNoCase(m_activeName, onDisk))) {
    fs::path existing = JoinPath(m_workspace, onDisk);
    if (IsPristinePrj(existing)) PrjDeleteFolder(existing);
  }
  for (int n = 1; PrjExists(use); ++n) {
    use = name + FormatW(u"_%d", n);
    if (!IsValidItemName(use)) {
      *err = PRJ_ERR_NAME_INVALID;
      return nullptr;
    }
  }
  CloseActivePrj();
  fs::path folder = JoinPath(m_workspace, use);
  if (!CreatePrjFolder(m_workspace, use)) {
    *err = PRJ_ERR_CREATE_FOLDER;
    return nullptr;
  }
  {
    prjDB_S db;
    kdzLib_C* lib = db.Create(folder);
    bool ok = lib && lib->GetDB() && lib->GetDB()->Flush();
    db.Close();
    if (!ok) {
      PrjDeleteFolder(folder);
      *err = PRJ_ERR_CREATE_FILE;
      return nullptr;
    }
  }
  name = use;
  prjDB_S* rec = ActivatePrj(use, err);
  if (!rec) return nullptr;
  auto holds = [](int type) {
    return [type](kdzTypeD_S* t) { return CategoryObjType(t) == type; };
  };
  if (!FindTopCategory(m_objLib, holds(OBJ_POI)))
    NewTopCategory(m_objLib, u"Place Mark", u"Place Mark", OBJ_POI);
  if (!FindTopCategory(m_objLib, holds(OBJ_LINE)))
    NewTopCategory(m_objLib, u"Route", u"DefaultRouteIcon", OBJ_LINE);
  return rec;
}

prjDB_S* prjMgr_C::CreatePrjFromTemplate(const std::u16string& templateName,
                                         const std::u16string& name, int* err) {
  int dummy;
  if (!err) err = &dummy;
  *err = PRJ_OK;
  if (!IsValidItemName(name)) {
    *err = PRJ_ERR_NAME_INVALID;
    return nullptr;
  }
  if (PrjExists(name)) {
    *err = PRJ_ERR_PRJ_EXISTS;
    return nullptr;
  }
  if (!TemplateExists(templateName)) {
    *err = PRJ_ERR_NO_SUCH_TEMPLATE;
    return nullptr;
  }
  fs::path target = JoinPath(m_workspace, name);
  if (!PrjCopyFolder(JoinPath(m_templateFolder, templateName), target)) {
    PrjDeleteFolder(target);
    *err = PRJ_ERR_CREATE_FOLDER;
    return nullptr;
  }
  return ActivatePrj(name, err);
}

int prjMgr_C::FlushActivePrj() {
  if (!m_prjDB) return PRJ_OK;
  if (m_prjDB->state != prjDB_S::kOpen || !m_objLib || !m_objLib->IsOpen() || !m_objLib->GetDB() ||
      !m_objLib->GetDB()->Flush())
    return PRJ_ERR_SAVE_PRJ;
  return PRJ_OK;
}

bool prjMgr_C::SavedPrjChangedElsewhere() const {
  return m_prjDB && !m_savedPrint.empty() && UserFilesPrint(m_savedFolder) != m_savedPrint;
}

int prjMgr_C::SaveActivePrj(bool overwrite) {
  if (!m_prjDB) return PRJ_OK;
  if (m_doc && !m_doc->IsModified()) return PRJ_OK;
  // Another instance's save is never overwritten without the user's word.
  if (!overwrite && SavedPrjChangedElsewhere()) return PRJ_ERR_SAVED_ELSEWHERE;
  if (int e = FlushActivePrj()) return e;
  // Each file replaces its saved copy only once it was copied whole.
  bool ok = CopyUserFiles(m_workFolder, m_savedFolder);
  // What is saved now is this instance's own state.
  if (ok) m_savedPrint = UserFilesPrint(m_savedFolder);
  ok = m_mapImages.Commit() && ok;
  ok = ProjectIconMgr::g_GetProjectIconMgr().Commit() && ok;
  ok = CommitAttachFiles() && ok;
  if (!ok) return PRJ_ERR_SAVE_PRJ;  // the working copy and the modified flag stay
  if (m_doc) m_doc->SetModifiedFlag(false);
  return PRJ_OK;
}

prjDB_S* prjMgr_C::SaveActivePrjAs(const std::u16string& name, int* err) {
  int dummy;
  if (!err) err = &dummy;
  *err = PRJ_OK;
  if (!IsValidItemName(name)) {
    *err = PRJ_ERR_NAME_INVALID;
    return nullptr;
  }
  if (PrjExists(name)) {
    *err = PRJ_ERR_PRJ_EXISTS;
    return nullptr;
  }
  if (!m_prjDB) {
    *err = PRJ_ERR_NO_ACTIVE;
    return nullptr;
  }
  if (int e = FlushActivePrj()) {
    *err = e;
    return nullptr;
  }
  fs::path target = JoinPath(m_workspace, name);
  if (int e = CopyActivePrjTo(target)) {
    // The copy is not a project: drop it and keep working in the old one.
    PrjDeleteFolder(target);
    *err = e;
    return nullptr;
  }
  if (int e = CloseActivePrj()) {
    *err = e;
    return nullptr;
  }
  return ActivatePrj(name, err);
}

bool prjMgr_C::TemplateExists(const std::u16string& name) const {
  return IsValidItemName(name) && SubFolderExists(m_templateFolder, name);
}

int prjMgr_C::DeleteTemplate(const std::u16string& name) {
  if (!IsValidItemName(name) || m_templateFolder.empty()) return PRJ_ERR_DELETE_PRJ;
  return PrjDeleteFolder(JoinPath(m_templateFolder, name)) ? PRJ_OK : PRJ_ERR_DELETE_PRJ;
}

int prjMgr_C::SaveActivePrjAsTemplate(const std::u16string& name) {
  if (!IsValidItemName(name)) return PRJ_ERR_NAME_INVALID;
  if (!m_prjDB) return PRJ_ERR_NO_ACTIVE;
  if (int e = FlushActivePrj()) return e;
  if (!EnsureFolder(m_templateFolder)) return PRJ_ERR_CREATE_FOLDER;
  // The new template is made whole beside the old one, which goes only then.
  fs::path target = JoinPath(m_templateFolder, name);
  fs::path fresh = HiddenSibling(target, kStageTemplate);
  std::error_code ec;
  FolderLock_C freshLock;  // the start-up sweep leaves a locked one alone
  fs::create_directory(fresh, ec);
  freshLock.Acquire(fresh);
  if (int e = CopyActivePrjTo(fresh)) {
    PrjDeleteFolder(fresh);
    return e;
  }
  // In one step where the file system allows, as an import replaces.
  if (Exists(target) && ExchangeFolders(fresh, target)) {
    PrjDeleteFolder(fresh);  // now the old template
    fs::remove(target / FolderLock_C::kLockName, ec);
    return PRJ_OK;
  }
  fs::path aside;
  if (Exists(target) && !MoveAside(target, &aside)) {
    PrjDeleteFolder(fresh);
    return PRJ_ERR_DELETE_TEMPLATE;
  }
  fs::rename(fresh, target, ec);
  if (ec) {
    if (!aside.empty()) fs::rename(aside, target, ec);
    PrjDeleteFolder(fresh);
    return PRJ_ERR_DELETE_TEMPLATE;
  }
  fs::remove(target / FolderLock_C::kLockName, ec);
  if (!aside.empty()) PrjDeleteFolder(aside);
  return PRJ_OK;
}

int prjMgr_C::CopyActivePrjTo(const fs::path& target) {
  if (!m_prjDB) return PRJ_ERR_NO_ACTIVE;
  std::error_code ec;
  fs::create_directories(target, ec);
  for (const char* sub : {kImageGrid, kIcon, kAttachFile}) fs::create_directory(target / sub, ec);
  if (!IsDir(target / kAttachFile)) return PRJ_ERR_CREATE_FOLDER;
  bool ok = CopyUserFiles(m_workFolder, target);
  ok = m_mapImages.CopyTo(target / kImageGrid) && ok;
  ok = ProjectIconMgr::g_GetProjectIconMgr().CopyTo(target / kIcon) && ok;
  ok = CopyAttachFilesTo(target / kAttachFile) && ok;
  return ok ? PRJ_OK : PRJ_ERR_COPY_FILE;
}

int prjMgr_C::CloseActivePrj() {
  return ClosePrj(true);
}

int prjMgr_C::ClosePrj(bool announce) {
  if (!m_prjDB) return PRJ_OK;
  // Views, pages and pop-ups hold record pointers; they let go of them
  // while the records can still be read.
  if (announce) NotifyBroadcast(0, NTF_PRJ_CLOSING, nullptr);
  m_activeName.clear();
  m_prjDB->Close();
  m_prjDB.reset();
  m_objLib = nullptr;
  m_savedPrint.clear();
  bool gone = PrjDeleteFolder(m_workFolder);
  m_workLock.Release();
  m_workFolder.clear();
  return gone ? PRJ_OK : PRJ_ERR_DELETE_FILE;
}

int prjMgr_C::RemovePrj(const std::u16string& requested) {
  std::u16string name = ResolvePrjName(requested);
  if (name.empty()) return PRJ_ERR_NO_SUCH_PRJ;
  if (m_prjDB && m_activeName == name) CloseActivePrj();
  return PrjDeleteFolder(JoinPath(m_workspace, name)) ? PRJ_OK : PRJ_ERR_DELETE_PRJ;
}

void prjMgr_C::RemoveEmptyPrjs(const std::vector<std::u16string>& names) {
  if (m_workspace.empty()) return;
  // name, or name "_" and digits
  const auto Named = [&names](const std::u16string& folder) {
    for (const std::u16string& name : names) {
      if (name.empty() || folder.size() < name.size() ||
          !NameEqualsNoCase(folder.substr(0, name.size()), name))
        continue;
      const std::u16string rest = folder.substr(name.size());
      if (rest.empty()) return true;
      if (rest.size() > 1 && rest[0] == u'_' &&
          std::all_of(rest.begin() + 1, rest.end(),
                      [](char16_t c) { return c >= u'0' && c <= u'9'; }))
        return true;
    }
    return false;
  };
  FileEntryList_S subs;
  ListSubFolders(m_workspace, subs);
  for (const auto& e : subs.entries) {
    if (!Named(e.name) || (m_prjDB && NameEqualsNoCase(m_activeName, e.name))) continue;
    const fs::path folder = JoinPath(m_workspace, e.name);
    if (IsPristinePrj(folder)) PrjDeleteFolder(folder);
  }
}

void prjMgr_C::EnsureImageGrid(const std::u16string& requested) {
  std::u16string name = ResolvePrjName(requested);
  if (name.empty()) return;
  fs::path folder = JoinPath(m_workspace, name);
  if (IsDir(folder / kImageGrid)) return;
  // Without a tile builder the old pictures stay: they are the only copy.
  if (!m_tiles) return;
  // A picture left without its pyramid still needs its only copy.
  if (m_tiles->MakeImageGridTiles(folder) && IsDir(folder / kImageGrid))
    PrjDeleteFolder(folder / "image");
}

fs::path prjMgr_C::GetAttachFilePath(const std::u16string& name) const {
  for (const auto& e : m_attachFiles.entries) {
    if (e.state == FILE_ENTRY_REMOVED || !NameEqualsNoCase(e.name, name)) continue;
    return JoinPath(e.state == FILE_ENTRY_SAVED ? m_savedAttachFolder : m_workAttachFolder, e.name);
  }
  return {};
}

bool prjMgr_C::CopyAttachFilesTo(const fs::path& target) const {
  std::error_code ec;
  fs::create_directories(target, ec);
  bool ok = true;
  for (const auto& e : m_attachFiles.entries) {
    if (e.state == FILE_ENTRY_REMOVED) continue;
    const fs::path& from = e.state == FILE_ENTRY_SAVED ? m_savedAttachFolder : m_workAttachFolder;
    ok = PrjCopyFile(JoinPath(from, e.name), JoinPath(target, e.name)) && ok;
  }
  return ok;
}

bool prjMgr_C::CommitAttachFiles() {
  bool ok = true;
  for (const auto& e : m_attachFiles.entries) {
    if (e.state == FILE_ENTRY_ADDED) {
      ok = PrjCopyFile(JoinPath(m_workAttachFolder, e.name),
                       JoinPath(m_savedAttachFolder, e.name)) &&
           ok;
    } else if (e.state == FILE_ENTRY_REMOVED) {
      fs::path p = FindFileInFolder(m_savedAttachFolder, e.name);
      if (!p.empty() && !PrjDeleteFile(p)) ok = false;
    }
  }
  if (!ok) return false;  // the entries keep their states for the next Save
  ListFiles(m_savedAttachFolder, m_attachFiles);
  return true;
}

std::u16string prjMgr_C::ImportPrjPackage(const fs::path& pkgPath, const std::u16string& given,
                                          int* err) {
  int dummy;
  if (!err) err = &dummy;
  *err = PRJ_OK;
  fs::path pkg = Absolute(pkgPath);
  std::u16string name = given.empty() ? FileStem(FileNameOf(pkg)) : given;
  if (!IsValidItemName(name) || m_workspace.empty()) {
    *err = PRJ_ERR_NAME_INVALID;
    return {};
  }
  // Read the whole package into a staging folder first: until it is known
  // good, the workspace does not change. The staging folder is locked while
  // it is in use, so the start-up sweep of another instance leaves it alone.
  fs::path stage = HiddenSibling(JoinPath(m_workspace, name), kStageImport);
  std::error_code ec;
  FolderLock_C stageLock;
  if (!fs::create_directory(stage, ec) || !stageLock.Acquire(stage)) {
    PrjDeleteFolder(stage);
    *err = PRJ_ERR_CREATE_FOLDER;
    return {};
  }
  auto drop = [&](int e) {
    PrjDeleteFolder(stage);
    stageLock.Release();
    *err = e;
    return std::u16string();
  };
  int e = UnpackPackage(pkg, stage, m_progress);
  // A project that would not open is no project: it must not replace one.
  if (!e && (!HasUserFiles(stage) || !PrjOpens(stage))) e = PRJ_ERR_OPEN_PRJ;
  if (e) return drop(e);
  // A project of that name is replaced; when it cannot be, a number is added.
  std::u16string use = name;
  std::u16string old = ResolvePrjName(name);
  fs::path aside;
  if (!old.empty()) {
    // The project it replaces is given up below: the new one is on the disk
    // before, so that a crash leaves one of the two whole. (A new name
    // replaces nothing; its package is still there after a crash.)
    if (!SyncFolderTree(stage)) return drop(PRJ_ERR_CREATE_FILE);
    if (m_prjDB && m_activeName == old) CloseActivePrj();
    fs::path oldPath = JoinPath(m_workspace, old);
    // One step where the file system allows: the new project takes the old
    // one's place and the old one goes into the staging folder, so an
    // interruption leaves either project whole under the name.
    if (ExchangeFolders(stage, oldPath)) {
      SyncFolder(m_workspace);
      PrjDeleteFolder(stage);
      // The name as the user gave it, as a rename would have left it.
      ec.clear();
      if (old != name) fs::rename(oldPath, JoinPath(m_workspace, name), ec);
      if (ec) use = old;
      fs::remove(JoinPath(m_workspace, use) / FolderLock_C::kLockName, ec);
      stageLock.Release();
      return use;
    }
    if (!MoveAside(oldPath, &aside)) {
      aside.clear();
      use.clear();
      for (int n = 2; n <= 1001 && use.empty(); ++n) {
        std::u16string candidate = name + FormatW(u"%d", n);
        if (IsValidItemName(candidate) && !PrjExists(candidate)) use = candidate;
      }
      if (use.empty()) return drop(PRJ_ERR_CREATE_FOLDER);
    }
  }
  fs::rename(stage, JoinPath(m_workspace, use), ec);
  if (ec) {
    if (!aside.empty()) fs::rename(aside, JoinPath(m_workspace, old), ec);
    return drop(PRJ_ERR_CREATE_FOLDER);
  }
  fs::remove(JoinPath(m_workspace, use) / FolderLock_C::kLockName, ec);
  stageLock.Release();
  if (!aside.empty()) {
    SyncFolder(m_workspace);
    PrjDeleteFolder(aside);
  }
  return use;
}

int prjMgr_C::SweepWorkspace() {
  int removed = 0;
  for (const fs::path& root : {m_workspace, m_templateFolder}) {
    if (root.empty()) continue;
    FileEntryList_S subs;
    ListSubFolders(root, subs);
    for (const auto& e : subs.entries) {
      fs::path folder = JoinPath(root, e.name);
      std::error_code ec;
      if (!IsStagingName(e.name)) {
        // The lock an import or template save took into the project with it
        // when it was interrupted right after its last step.
        if (Exists(folder / FolderLock_C::kLockName) && !FolderLock_C::IsFolderLocked(folder) &&
            fs::remove(folder / FolderLock_C::kLockName, ec))
          ++removed;
        continue;
      }
      FolderLock_C lock;
      if (!lock.Acquire(folder)) continue;  // a running import or template save
      if (PrjDeleteFolder(folder)) ++removed;
    }
    removed += SweepTempFiles(root);
  }
  return removed;
}

int prjMgr_C::ExportPrjPackage(const std::u16string& requested, const fs::path& targetPath) {
  fs::path target = Absolute(targetPath);
  if (!m_prjDB || !NameEqualsNoCase(requested, m_activeName)) {
    std::u16string name = ResolvePrjName(requested);
    if (name.empty()) return PRJ_ERR_NO_SUCH_PRJ;
    EnsureImageGrid(name);
    return WritePrjZip(JoinPath(m_workspace, name), target, m_progress);
  }
  // The open project goes out with its unsaved state, from a copy in a
  // folder made for it (never one that was there before).
  if (int e = FlushActivePrj()) return e;
  FolderLock_C lock;
  fs::path root;
  for (int n = 1; root.empty(); ++n) {
    std::u16string candidate = n == 1 ? m_activeName + u"__1" : m_activeName + FormatW(u"_%d", n);
    fs::path p = JoinPath(m_workRoot, candidate);
    std::error_code ec;
    if (fs::create_directory(p, ec)) {
      root = p;
    } else if (!Exists(p) || n > 10000) {
      return PRJ_ERR_CREATE_FOLDER;
    }
  }
  lock.Acquire(root);
  int e = CopyActivePrjTo(root);
  if (!e) e = WritePrjZip(root, target, m_progress);
  bool gone = PrjDeleteFolder(root);
  lock.Release();
  if (!e && !gone) e = PRJ_ERR_DELETE_FILE;
  return e;
}

kdzValD_S* prjMgr_C::GetAttrDef(kdzTypeD_S* category, const std::u16string& name, uint8_t code,
                                uint8_t hidden) {
  if (!m_objLib || !category || name.empty()) return nullptr;
  kdzValD_S* last = nullptr;
  for (uint32_t id = category->fValID; id;) {
    auto* d = static_cast<kdzValD_S*>(kdzLib_C::FindObj(m_objLib, OBJ_VALD, id));
    if (!d || d->IsDeleted()) break;
    if (d->fObjType == code && SameText(d->fName, name)) return d;
    last = d;
    id = d->fNextID;
  }
  return NewValD(name.c_str(), m_objLib, category, code, last, hidden ? 0x80 : 0);
}

kdzTypeD_S* GetPlaceMarkRootType() {
  kdzLib_C* lib = prjMgr_C::g_GetPrjMgr().GetObjLib();
  if (!lib) return nullptr;
  if (auto* t = FindTopCategory(lib, [](kdzTypeD_S* t) {
        return CategoryObjType(t) == OBJ_POI && SameText(t->fName, u"Place Mark");
      }))
    return t;
  return NewTopCategory(lib, u"Place Mark", u"Place Mark", OBJ_POI);
}

kdzTypeD_S* GetRouteRootType() {
  kdzLib_C* lib = prjMgr_C::g_GetPrjMgr().GetObjLib();
  if (!lib) return nullptr;
  if (auto* t = FindTopCategory(lib, [](kdzTypeD_S* t) { return CategoryObjType(t) == OBJ_LINE; }))
    return t;
  return NewTopCategory(lib, u"Route", u"DefaultRouteIcon", OBJ_LINE);
}

kdzTypeD_S* GetPlaceMarkCategory(const std::u16string& name) {
  kdzLib_C* lib = prjMgr_C::g_GetPrjMgr().GetObjLib();
  if (!lib || name.empty()) return nullptr;
  if (auto* t = FindTopCategory(lib, [&](kdzTypeD_S* t) {
        return CategoryObjType(t) == OBJ_POI && SameText(t->fName, name);
      }))
    return t;
  return NewTopCategory(lib, name, name, OBJ_POI);
}
