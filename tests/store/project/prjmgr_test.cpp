#include "store/project/prjmgr.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/testenv.h"
#include "plat/file.h"
#include "plat/filelock.h"
#include "store/db/kdzlib.h"
#include "store/project/iconmgr.h"
#include "store/project/package.h"
#include "store/project/shellsvc.h"

namespace fs = std::filesystem;
using testenv::ReadFile;
using testenv::WriteFile;

namespace {

struct FakeDoc : prjDocument_I {
  bool modified = false;
  bool IsModified() const override { return modified; }
  void SetModifiedFlag(bool m) override { modified = m; }
};

// Makes a tile folder per picture of "image", as the map layer does.
// Pictures named "*.jp2" cannot be read, so they get no folder and the
// answer is false.
struct FakeTiles : prjTileBuilder_I {
  int calls = 0;
  bool MakeImageGridTiles(const fs::path& folder) override {
    ++calls;
    bool all = true;
    fs::create_directories(folder / "imagegrid");
    for (auto& e : fs::directory_iterator(folder / "image")) {
      if (e.path().extension() == ".jp2") {
        all = false;
        continue;
      }
      WriteFile(folder / "imagegrid" / e.path().filename() / "index", "tiles");
    }
    return all;
  }
};

bool FailingCopy(const fs::path&, const fs::path& to) {
  WriteFile(to, "half a database");
  return false;
}

struct CopyFailGuard {
  CopyFailGuard() { SetPrjCopyFileFn(&FailingCopy); }
  ~CopyFailGuard() { SetPrjCopyFileFn(nullptr); }
};

// Makes a folder immutable while it lives: it can then be neither renamed
// nor deleted, not even by root (who ignores permission bits). held is false
// where the file system or the process's rights do not allow the flag.
struct ImmutableFolder {
  fs::path path;
  bool held = false;
  explicit ImmutableFolder(fs::path p) : path(std::move(p)) { held = Flag(true); }
  ~ImmutableFolder() {
    if (held) Flag(false);
  }
  bool Flag(bool on) const {
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
      flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      ok = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    close(fd);
    return ok;
  }
};

// The database as SQL text, the oracle for "same content".
std::string Dump(const fs::path& db) {
  std::string out;
  EXPECT_EQ(testenv::Run({"sqlite3", db.string(), ".dump"}, &out), 0);
  return out;
}

std::vector<std::string> Tree(const fs::path& root) {
  std::vector<std::string> out;
  if (!fs::exists(root)) return out;
  for (auto& e : fs::recursive_directory_iterator(root))
    out.push_back(fs::relative(e.path(), root).string() + (e.is_directory() ? "/" : ""));
  std::sort(out.begin(), out.end());
  return out;
}

std::u16string Str(const char16_t* s) {
  return s ? s : u"";
}

struct PrjMgrTest : ::testing::Test {
  fs::path root = testenv::MakeTempDir("prjmgr");
  fs::path program = root / "program";
  fs::path ws = root / "Workspace";
  prjMgr_C& mgr = prjMgr_C::g_GetPrjMgr();
  FakeDoc doc;

  void SetUp() override {
    mgr.CloseActivePrj();
    WriteFile(program / "icon" / "pin.png", "PIN");
    mgr.InitAppFolders(program);
    ASSERT_EQ(mgr.SetWorkspaceRoot(ws), PRJ_OK);
    mgr.SetDocument(&doc);
  }
  void TearDown() override {
    mgr.CloseActivePrj();
    mgr.SetDocument(nullptr);
    mgr.SetTileBuilder(nullptr);
    SetPrjCopyFileFn(nullptr);
  }

  int err = -1;  // what the last call of the manager reported

  kdzLib_C* Lib() { return mgr.GetObjLib(); }

  // A new project, open: false when it could not be made under that very
  // name (err says why).
  bool NewProject(const char16_t* name) {
    std::u16string made = name;
    return mgr.CreatePrj(made, &err) != nullptr && made == name;
  }
  // A new project saved with one place mark, still open.
  bool SavedProject(const char16_t* name, const char16_t* placeMark) {
    if (!NewProject(name)) return false;
    AddPlaceMark(placeMark);
    return !HasFatalFailure() && mgr.SaveActivePrj() == PRJ_OK;
  }
  // A new empty project, saved and closed.
  bool ClosedProject(const char16_t* name) {
    return NewProject(name) && mgr.CloseActivePrj() == PRJ_OK;
  }

  // An edit: one more place mark in the open project.
  void AddPlaceMark(const char16_t* name) {
    ASSERT_NE(Lib(), nullptr);
    GeoPt_S pt{};
    pt.x = 11.5;
    pt.y = 47.25;
    ASSERT_NE(NewPOI(name, Lib(), 0, 0, pt, GetPlaceMarkRootType(), nullptr, 9), nullptr);
    doc.SetModifiedFlag(true);
  }

  std::vector<std::u16string> PlaceMarks() {
    std::vector<std::u16string> v;
    for (kdzObj_S* o = kdzLib_C::FirstObj(Lib(), OBJ_POI); o; o = kdzLib_C::NextObj(o, Lib()))
      v.push_back(Str(static_cast<kdzPOI_S*>(o)->fName));
    return v;
  }

  fs::path SavedDb(const char* name) { return ws / name / "qmuser.poi"; }
};

}  // namespace

TEST_F(PrjMgrTest, NewProjectHasItsFilesCategoriesAndAByteExactDescriptor) {
  std::u16string name = u"Trip";
  ASSERT_NE(mgr.CreatePrj(name, &err), nullptr);
  EXPECT_EQ(err, PRJ_OK);
  EXPECT_EQ(name, u"Trip");
  EXPECT_EQ(mgr.GetActivePrjName(), u"Trip");

  std::u16string text =
      u"<qmPROJECT\r\n    name=\"qmuser\"\r\n    language=\"EN\"\r\n    poi=\"qmuser.poi\"\r\n"
      u"    >\r\n\r\n</qmPROJECT>\r\n";
  std::string expected = "\xFF\xFE";
  for (char16_t c : text) expected += {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
  ASSERT_EQ(expected.size(), 192u);
  EXPECT_EQ(ReadFile(ws / "Trip" / "qmuser.qmx"), expected);
  EXPECT_TRUE(fs::exists(SavedDb("Trip")));
  for (const char* sub : {"imagegrid", "icon", "attachfile"})
    EXPECT_TRUE(fs::is_directory(ws / "Trip" / sub));

  // The working copy holds the new categories; the saved project does not yet.
  fs::path work = mgr.GetActivePrjFolder();
  EXPECT_EQ(work.parent_path(), program / "ActiveProject");
  EXPECT_TRUE(FolderLock_C::IsFolderLocked(work));
  kdzTypeD_S* pm = GetPlaceMarkRootType();
  kdzTypeD_S* route = GetRouteRootType();
  ASSERT_NE(pm, nullptr);
  ASSERT_NE(route, nullptr);
  EXPECT_EQ(Str(pm->fName), u"Place Mark");
  EXPECT_EQ(Str(route->fIcon), u"DefaultRouteIcon");
  EXPECT_EQ(pm->uUserFlag, 0x80 | OBJ_POI);
  EXPECT_EQ(GetPlaceMarkRootType(), pm);  // found, not made again
  EXPECT_EQ(Dump(SavedDb("Trip")).find("Place Mark"), std::string::npos);
}

// create, open, edit, save, save as, save as template, close, delete,
// export, import: one workspace through every operation.
TEST_F(PrjMgrTest, WorkspaceRunsEveryOperationEndToEnd) {
  ASSERT_TRUE(SavedProject(u"Trip", u"Summit"));
  EXPECT_FALSE(doc.modified);
  ASSERT_EQ(mgr.CloseActivePrj(), PRJ_OK);
  EXPECT_TRUE(Tree(program / "ActiveProject").empty());

  ASSERT_NE(mgr.ActivatePrj(u"Trip", &err), nullptr);
  EXPECT_EQ(PlaceMarks(), (std::vector<std::u16string>{u"Summit"}));
  // Unsaved edits go with Close.
  AddPlaceMark(u"Lost");
  ASSERT_EQ(mgr.CloseActivePrj(), PRJ_OK);
  ASSERT_NE(mgr.ActivatePrj(u"Trip", &err), nullptr);
  EXPECT_EQ(PlaceMarks(), (std::vector<std::u16string>{u"Summit"}));

  // Save As carries unsaved edits and an added icon; the old project keeps
  // its last saved state.
  AddPlaceMark(u"Hut");
  ASSERT_EQ(AddPrjIcon(u"pin"), u"pin");
  ASSERT_NE(mgr.SaveActivePrjAs(u"Trip2", &err), nullptr) << err;
  EXPECT_EQ(mgr.GetActivePrjName(), u"Trip2");
  EXPECT_EQ(PlaceMarks(), (std::vector<std::u16string>{u"Summit", u"Hut"}));
  EXPECT_EQ(ReadFile(ws / "Trip2" / "icon" / "pin.png"), "PIN");
  EXPECT_EQ(Dump(SavedDb("Trip")).find("Hut"), std::string::npos);
  EXPECT_EQ(mgr.SaveActivePrjAs(u"trip", &err), nullptr);  // names ignore case
  EXPECT_EQ(err, PRJ_ERR_PRJ_EXISTS);

  // Save as template, twice (the second replaces the first), and use it.
  ASSERT_EQ(mgr.SaveActivePrjAsTemplate(u"Hiking"), PRJ_OK);
  AddPlaceMark(u"Lake");
  ASSERT_EQ(mgr.SaveActivePrjAsTemplate(u"Hiking"), PRJ_OK);
  EXPECT_TRUE(mgr.TemplateExists(u"Hiking"));
  EXPECT_FALSE(mgr.TemplateExists(u"hiking"));  // exact, like the file system
  EXPECT_EQ(mgr.GetActivePrjName(), u"Trip2");  // stays open
  EXPECT_EQ(Tree(program / "Template"),
            (std::vector<std::string>{"Hiking/", "Hiking/attachfile/", "Hiking/icon/",
                                      "Hiking/icon/pin.png", "Hiking/imagegrid/",
                                      "Hiking/qmuser.poi", "Hiking/qmuser.qmx"}));
  ASSERT_NE(mgr.CreatePrjFromTemplate(u"Hiking", u"Alps", &err), nullptr) << err;
  EXPECT_EQ(PlaceMarks(), (std::vector<std::u16string>{u"Summit", u"Hut", u"Lake"}));
  EXPECT_EQ(mgr.CreatePrjFromTemplate(u"Hiking", u"Alps", &err), nullptr);
  EXPECT_EQ(err, PRJ_ERR_PRJ_EXISTS);
  EXPECT_EQ(mgr.CreatePrjFromTemplate(u"Nope", u"Other", &err), nullptr);
  EXPECT_EQ(err, PRJ_ERR_NO_SUCH_TEMPLATE);

  // Export the open project (unsaved state included), import it back.
  AddPlaceMark(u"Glacier");
  fs::path cwd = fs::current_path();
  ASSERT_EQ(mgr.ExportPrjPackage(u"Alps", root / "Alps.qmm"), PRJ_OK);
  EXPECT_EQ(fs::current_path(), cwd);
  EXPECT_EQ(Tree(program / "ActiveProject").size(), Tree(mgr.GetActivePrjFolder()).size() + 1);
  if (testenv::HaveProgram("unzip")) {
    std::string out;
    EXPECT_EQ(testenv::Run({"unzip", "-t", (root / "Alps.qmm").string()}, &out), 0) << out;
  }
  ASSERT_EQ(mgr.SaveActivePrj(), PRJ_OK);
  std::u16string imported = mgr.ImportPrjPackage(root / "Alps.qmm", u"AlpsCopy", &err);
  ASSERT_EQ(imported, u"AlpsCopy") << err;
  EXPECT_EQ(fs::current_path(), cwd);
  EXPECT_EQ(Dump(SavedDb("AlpsCopy")), Dump(SavedDb("Alps")));
  EXPECT_EQ(Tree(ws / "AlpsCopy"), Tree(ws / "Alps"));

  // Delete: the open one is closed first; a missing name is 17.
  EXPECT_EQ(mgr.RemovePrj(u"Alps"), PRJ_OK);
  EXPECT_FALSE(mgr.IsPrjOpen());
  EXPECT_FALSE(fs::exists(ws / "Alps"));
  EXPECT_EQ(mgr.RemovePrj(u"Alps"), PRJ_ERR_NO_SUCH_PRJ);
  EXPECT_EQ(mgr.DeleteTemplate(u"Hiking"), PRJ_OK);
  EXPECT_FALSE(mgr.TemplateExists(u"Hiking"));

  // A closed project exports from its saved folder; the copy is identical.
  ASSERT_EQ(mgr.ExportPrjPackage(u"Trip2", root / "Trip2.qmm"), PRJ_OK);
  EXPECT_EQ(mgr.ImportPrjPackage(root / "Trip2.qmm", u"", &err), u"Trip2");  // replaces
  ASSERT_NE(mgr.ActivatePrj(u"Trip2", &err), nullptr);
  EXPECT_EQ(PlaceMarks(), (std::vector<std::u16string>{u"Summit", u"Hut"}));
}

TEST_F(PrjMgrTest, CreateNeverDeletesAnExistingProject) {
  ASSERT_TRUE(SavedProject(u"Untitled", u"Keep me"));
  std::string before = Dump(SavedDb("Untitled"));
  fs::create_directories(ws / "Untitled_1");  // a fallback name that is taken too

  std::u16string again = u"untitled";
  ASSERT_NE(mgr.CreatePrj(again, &err), nullptr);
  EXPECT_EQ(again, u"untitled_2");
  EXPECT_EQ(Dump(SavedDb("Untitled")), before);
  EXPECT_TRUE(PlaceMarks().empty());

  for (const char16_t* bad : {u"", u"..", u"a/b", u"../Escape"}) {
    std::u16string n = bad;
    EXPECT_EQ(mgr.CreatePrj(n, &err), nullptr);
    EXPECT_EQ(err, PRJ_ERR_NAME_INVALID);
  }
  EXPECT_FALSE(fs::exists(root / "Escape"));
}

// Every start creates "Untitled": one that holds nothing is replaced rather
// than piling up "Untitled_1", "Untitled_2" ... in the workspace; a file of
// the user's in it makes it a project to keep.
TEST_F(PrjMgrTest, CreateReplacesOnlyAnEmptyProject) {
  std::u16string first = u"Untitled";
  ASSERT_NE(mgr.CreatePrj(first, &err), nullptr);
  mgr.CloseActivePrj();
  std::u16string second = u"Untitled";
  ASSERT_NE(mgr.CreatePrj(second, &err), nullptr);
  EXPECT_EQ(second, u"Untitled");
  EXPECT_FALSE(fs::exists(ws / "Untitled_1"));

  // The open project is never replaced, even when it is empty.
  std::u16string third = u"Untitled";
  ASSERT_NE(mgr.CreatePrj(third, &err), nullptr);
  EXPECT_EQ(third, u"Untitled_1");
  mgr.CloseActivePrj();

  WriteFile(ws / "Untitled" / "attachfile" / "note.txt", "mine");
  std::u16string fourth = u"Untitled";
  ASSERT_NE(mgr.CreatePrj(fourth, &err), nullptr);
  EXPECT_EQ(fourth, u"Untitled_2");
  EXPECT_EQ(ReadFile(ws / "Untitled" / "attachfile" / "note.txt"), "mine");
}

TEST_F(PrjMgrTest, FailedSaveKeepsTheSavedProjectAndReports) {
  ASSERT_TRUE(SavedProject(u"Trip", u"Summit"));
  std::string saved = Dump(SavedDb("Trip"));

  AddPlaceMark(u"Unsaved");
  {
    CopyFailGuard fail;
    EXPECT_EQ(mgr.SaveActivePrj(), PRJ_ERR_SAVE_PRJ);
    EXPECT_TRUE(doc.modified);
    int e2;
    EXPECT_EQ(mgr.SaveActivePrjAs(u"Elsewhere", &e2), nullptr);
    EXPECT_EQ(e2, PRJ_ERR_COPY_FILE);
  }
  EXPECT_EQ(Dump(SavedDb("Trip")), saved);
  EXPECT_FALSE(fs::exists(ws / "Elsewhere"));
  EXPECT_EQ(mgr.GetActivePrjName(), u"Trip");
  EXPECT_EQ(PlaceMarks(), (std::vector<std::u16string>{u"Summit", u"Unsaved"}));
  // The working copy is still there: the next Save succeeds.
  ASSERT_EQ(mgr.SaveActivePrj(), PRJ_OK);
  EXPECT_NE(Dump(SavedDb("Trip")).find("Unsaved"), std::string::npos);
}

TEST_F(PrjMgrTest, SaveFindsAnotherInstancesSaveByContentNotByTime) {
  ASSERT_TRUE(SavedProject(u"Trip", u"Summit"));
  EXPECT_FALSE(mgr.SavedPrjChangedElsewhere());

  // Another instance's save: one byte differs (the database's change
  // counter), same size, same modification time.
  const fs::path db = SavedDb("Trip");
  const auto when = fs::last_write_time(db);
  std::string bytes = ReadFile(db);
  ASSERT_GT(bytes.size(), 100u);
  bytes[27] = static_cast<char>(bytes[27] + 1);
  WriteFile(db, bytes);
  fs::last_write_time(db, when);
  EXPECT_TRUE(mgr.SavedPrjChangedElsewhere());

  AddPlaceMark(u"Mine");
  EXPECT_EQ(mgr.SaveActivePrj(), PRJ_ERR_SAVED_ELSEWHERE);
  EXPECT_EQ(ReadFile(db), bytes);
  EXPECT_TRUE(doc.modified);
  // Overwriting is the user's word; the state saved then is this
  // instance's own, and the next save asks nothing.
  ASSERT_EQ(mgr.SaveActivePrj(true), PRJ_OK);
  EXPECT_NE(Dump(db).find("Mine"), std::string::npos);
  AddPlaceMark(u"Later");
  EXPECT_EQ(mgr.SaveActivePrj(), PRJ_OK);
  // A project opened anew takes the print of what it opened.
  bytes = ReadFile(db);
  bytes[27] = static_cast<char>(bytes[27] + 1);
  WriteFile(db, bytes);
  ASSERT_NE(mgr.ActivatePrj(u"Trip", &err), nullptr);
  EXPECT_FALSE(mgr.SavedPrjChangedElsewhere());
}

TEST_F(PrjMgrTest, SaveWithoutChangesWritesNothing) {
  ASSERT_TRUE(NewProject(u"Trip"));
  fs::remove(SavedDb("Trip"));
  EXPECT_EQ(mgr.SaveActivePrj(), PRJ_OK);
  EXPECT_FALSE(fs::exists(SavedDb("Trip")));
}

TEST_F(PrjMgrTest, OpenThatCannotCopyTheDatabaseFailsCleanly) {
  ASSERT_TRUE(SavedProject(u"Trip", u"Summit"));
  std::string saved = Dump(SavedDb("Trip"));
  {
    CopyFailGuard fail;
    EXPECT_EQ(mgr.ActivatePrj(u"Trip", &err), nullptr);
    EXPECT_EQ(err, PRJ_ERR_OPEN_PRJ);
  }
  EXPECT_FALSE(mgr.IsPrjOpen());
  EXPECT_TRUE(Tree(program / "ActiveProject").empty());
  EXPECT_EQ(Dump(SavedDb("Trip")), saved);

  fs::remove(SavedDb("Trip"));  // a project without database never opens empty
  EXPECT_EQ(mgr.ActivatePrj(u"Trip", &err), nullptr);
  EXPECT_EQ(err, PRJ_ERR_OPEN_PRJ);
  EXPECT_EQ(mgr.ActivatePrj(u"Nowhere", &err), nullptr);
  EXPECT_EQ(err, PRJ_ERR_NO_SUCH_PRJ);
}

TEST_F(PrjMgrTest, HostilePackageIsRefusedWithTheWorkspaceUnchanged) {
  ASSERT_TRUE(SavedProject(u"Evil", u"Mine"));
  ASSERT_EQ(mgr.CloseActivePrj(), PRJ_OK);
  std::vector<std::string> before = Tree(root);

  // Zip-slip: a project folder's files plus an entry that climbs out.
  fs::path dir = testenv::MakeTempDir("pkgsrc");
  WriteFile(dir / "src" / "qmuser.qmx", ReadFile(ws / "Evil" / "qmuser.qmx"));
  WriteFile(dir / "src" / "qmuser.poi", "x");
  ASSERT_EQ(WritePrjZip(dir / "src", dir / "Evil.qmm"), PRJ_OK);
  std::string zip = ReadFile(dir / "Evil.qmm");
  for (size_t at = 0; (at = zip.find("qmuser.poi", at)) != std::string::npos; at += 10)
    zip.replace(at, 10, "../../x.ev");
  WriteFile(dir / "Evil.qmm", zip);
  // Own format whose item data lies past the end of the file.
  std::string own(PKG_HEADER_BYTES + PKG_ITEM_BYTES, '\0');
  own[512] = 1;
  own[516] = 0x12, own[517] = char(0x8C), own[518] = char(0xAD), own[519] = 0x01;
  own[PKG_HEADER_BYTES + 4] = char(0xFF), own[PKG_HEADER_BYTES + 5] = 0x7F;
  own[PKG_HEADER_BYTES + 8] = 'q';
  WriteFile(dir / "Sizes.qmm", own);
  WriteFile(dir / "Empty.qmm", "");

  for (const char* pkg : {"Evil.qmm", "Sizes.qmm", "Empty.qmm", "Missing.qmm"}) {
    EXPECT_EQ(mgr.ImportPrjPackage(dir / pkg, u"Evil", &err), u"") << pkg;
    EXPECT_EQ(err, PRJ_ERR_OPEN_PRJ) << pkg;
    EXPECT_EQ(Tree(root), before) << pkg;
  }
  ASSERT_NE(mgr.ActivatePrj(u"Evil", &err), nullptr);
  EXPECT_EQ(PlaceMarks(), (std::vector<std::u16string>{u"Mine"}));
}

TEST_F(PrjMgrTest, OwnFormatPackageImports) {
  ASSERT_TRUE(SavedProject(u"Source", u"From the old format"));
  ASSERT_EQ(mgr.CloseActivePrj(), PRJ_OK);

  // Package builder: header, records, data; folders before their contents.
  struct Item {
    std::u16string name;
    std::string data;
    bool folder;
  };
  std::vector<Item> items = {{u"qmuser.qmx", ReadFile(ws / "Source" / "qmuser.qmx"), false},
                             {u"qmuser.poi", ReadFile(SavedDb("Source")), false},
                             {u"icon", "", true},
                             {u"icon\\pin.png", "PIN", false},
                             {u"attachfile", "", true},
                             {u"imagegrid", "", true}};
  std::string pkg(PKG_HEADER_BYTES + items.size() * PKG_ITEM_BYTES, '\0');
  auto put = [&](size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) pkg[at + k] = static_cast<char>(v >> (8 * k));
  };
  put(512, static_cast<uint32_t>(items.size()));
  put(516, PKG_MAGIC);
  for (size_t i = 0; i < items.size(); ++i) {
    size_t rec = PKG_HEADER_BYTES + i * PKG_ITEM_BYTES;
    put(rec, static_cast<uint32_t>(pkg.size()));
    put(rec + 4, static_cast<uint32_t>(items[i].data.size()));
    for (size_t k = 0; k < items[i].name.size(); ++k) {
      pkg[rec + 8 + 2 * k] = static_cast<char>(items[i].name[k]);
      pkg[rec + 9 + 2 * k] = static_cast<char>(items[i].name[k] >> 8);
    }
    pkg[rec + 776] = items[i].folder;
    pkg += items[i].data;
  }
  WriteFile(root / "Old Trip.qmm", pkg);
  ASSERT_EQ(mgr.ImportPrjPackage(root / "Old Trip.qmm", u"", &err), u"Old Trip") << err;
  ASSERT_NE(mgr.ActivatePrj(u"Old Trip", &err), nullptr) << err;
  EXPECT_EQ(PlaceMarks(), (std::vector<std::u16string>{u"From the old format"}));
  EXPECT_EQ(ProjectIconMgr::g_GetProjectIconMgr().GetIconPath(u"pin"),
            ws / "Old Trip" / "icon" / "pin.png");
}

TEST_F(PrjMgrTest, ExportOfTheOpenProjectLeavesForeignFoldersAlone) {
  ASSERT_TRUE(NewProject(u"Trip"));
  // Another instance's copy and an unrelated folder of the same names.
  WriteFile(program / "ActiveProject" / "Trip__1" / "qmuser.poi", "FOREIGN");
  WriteFile(program / "ActiveProject" / "Trip_2" / "keep.txt", "FOREIGN");
  WriteFile(ws / "Trip__1" / "qmuser.qmx", "A PROJECT");
  ASSERT_EQ(mgr.ExportPrjPackage(u"trip", root / "Trip.qmm"), PRJ_OK);
  EXPECT_EQ(ReadFile(program / "ActiveProject" / "Trip__1" / "qmuser.poi"), "FOREIGN");
  EXPECT_EQ(ReadFile(program / "ActiveProject" / "Trip_2" / "keep.txt"), "FOREIGN");
  EXPECT_FALSE(fs::exists(program / "ActiveProject" / "Trip_3"));
  EXPECT_EQ(ReadFile(ws / "Trip__1" / "qmuser.qmx"), "A PROJECT");

  EXPECT_EQ(mgr.ExportPrjPackage(u"Trip", root / "no" / "such" / "dir" / "T.qmm"),
            PRJ_ERR_CREATE_FILE);
  EXPECT_EQ(mgr.ExportPrjPackage(u"Nothing", root / "N.qmm"), PRJ_ERR_NO_SUCH_PRJ);
}

TEST_F(PrjMgrTest, WorkingFolderNamesAndStartUpCleanUp) {
  ASSERT_TRUE(ClosedProject(u"Trip"));
  fs::path active = program / "ActiveProject";
  fs::create_directories(active / "Trip");
  fs::create_directories(active / "Trip2");
  ASSERT_NE(mgr.ActivatePrj(u"Trip", &err), nullptr);
  EXPECT_EQ(mgr.GetActivePrjFolder(), active / "Trip3");

  // Start-up of another instance: a stale copy goes, a held one stays, and
  // so does our own open copy.
  WriteFile(active / "Stale" / "qmuser.poi", "S");
  WriteFile(active / "Held" / "qmuser.poi", "H");
  FolderLock_C other;
  ASSERT_TRUE(other.Acquire(active / "Held"));
  mgr.InitAppFolders(program);
  EXPECT_FALSE(fs::exists(active / "Stale"));
  EXPECT_FALSE(fs::exists(active / "Trip"));
  EXPECT_TRUE(fs::exists(active / "Held" / "qmuser.poi"));
  EXPECT_TRUE(fs::exists(active / "Trip3" / "qmuser.poi"));
  other.Release();
  ASSERT_EQ(mgr.CloseActivePrj(), PRJ_OK);
  EXPECT_FALSE(fs::exists(active / "Trip3"));
}

TEST_F(PrjMgrTest, ProjectNamesIgnoreCaseAndResolveToTheFolderOnDisk) {
  ASSERT_TRUE(ClosedProject(u"Trip"));
  EXPECT_TRUE(mgr.PrjExists(u"TRIP"));
  ASSERT_NE(mgr.ActivatePrj(u"trip", &err), nullptr);
  EXPECT_EQ(mgr.GetActivePrjName(), u"Trip");
  EXPECT_EQ(mgr.GetSavedPrjFolder(), ws / "Trip");
  // Removing by another spelling closes the open project first.
  EXPECT_EQ(mgr.RemovePrj(u"tRiP"), PRJ_OK);
  EXPECT_FALSE(mgr.IsPrjOpen());
  EXPECT_FALSE(fs::exists(ws / "Trip"));
}

TEST_F(PrjMgrTest, WorkspaceRootAndOlderLayout) {
  WriteFile(root / "a-file", "F");
  EXPECT_EQ(mgr.SetWorkspaceRoot(root / "a-file"), PRJ_ERR_NOT_FOLDER);
  EXPECT_EQ(mgr.SetWorkspaceRoot(root / "missing" / "deeper"), PRJ_ERR_CREATE_FOLDER);
  EXPECT_EQ(mgr.SetWorkspaceRoot(root / "NewWs"), PRJ_OK);
  EXPECT_TRUE(fs::is_directory(root / "NewWs"));
  EXPECT_EQ(mgr.GetWorkspaceFolder(), root / "NewWs");

  // A project of the older layout: pictures in "image", no "imagegrid".
  ASSERT_TRUE(ClosedProject(u"Old"));
  fs::remove_all(root / "NewWs" / "Old" / "imagegrid");
  WriteFile(root / "NewWs" / "Old" / "image" / "map.jpg", "JPEG");
  // Without a tile builder the pictures stay where they are.
  mgr.EnsureImageGrid(u"Old");
  EXPECT_TRUE(fs::exists(root / "NewWs" / "Old" / "image" / "map.jpg"));
  FakeTiles tiles;
  mgr.SetTileBuilder(&tiles);
  ASSERT_EQ(mgr.ExportPrjPackage(u"Old", root / "Old.qmm"), PRJ_OK);
  EXPECT_EQ(tiles.calls, 1);
  EXPECT_FALSE(fs::exists(root / "NewWs" / "Old" / "image"));
  EXPECT_TRUE(fs::exists(root / "NewWs" / "Old" / "imagegrid" / "map.jpg" / "index"));

  // A picture the builder cannot read keeps "image" with every picture.
  ASSERT_TRUE(ClosedProject(u"Scan"));
  fs::remove_all(root / "NewWs" / "Scan" / "imagegrid");
  WriteFile(root / "NewWs" / "Scan" / "image" / "a.png", "PNG");
  WriteFile(root / "NewWs" / "Scan" / "image" / "b.jp2", "JP2");
  mgr.EnsureImageGrid(u"Scan");
  EXPECT_EQ(tiles.calls, 2);
  EXPECT_TRUE(fs::exists(root / "NewWs" / "Scan" / "image" / "b.jp2"));
  EXPECT_TRUE(fs::exists(root / "NewWs" / "Scan" / "image" / "a.png"));
}

TEST_F(PrjMgrTest, AttachedFilesMoveFromWorkingToSavedAtSave) {
  ASSERT_TRUE(ClosedProject(u"Trip"));
  WriteFile(ws / "Trip" / "attachfile" / "Photo.jpg", "SAVED");
  ASSERT_NE(mgr.ActivatePrj(u"Trip", &err), nullptr);
  EXPECT_EQ(mgr.GetAttachFilePath(u"PHOTO.JPG"), ws / "Trip" / "attachfile" / "Photo.jpg");

  fs::path work = mgr.GetActivePrjFolder() / "attachfile";
  WriteFile(work / "Voice.wav", "ADDED");
  AddFileEntry(mgr.AttachFiles(), u"Voice.wav", u".wav");
  mgr.AttachFiles().entries.back().state = FILE_ENTRY_ADDED;
  mgr.AttachFiles().entries[0].state = FILE_ENTRY_REMOVED;
  EXPECT_EQ(mgr.GetAttachFilePath(u"voice.wav"), work / "Voice.wav");
  EXPECT_EQ(mgr.GetAttachFilePath(u"Photo.jpg"), fs::path());
  doc.SetModifiedFlag(true);
  ASSERT_EQ(mgr.SaveActivePrj(), PRJ_OK);
  EXPECT_FALSE(fs::exists(ws / "Trip" / "attachfile" / "Photo.jpg"));
  EXPECT_EQ(ReadFile(ws / "Trip" / "attachfile" / "Voice.wav"), "ADDED");
  EXPECT_EQ(mgr.GetAttachFilePath(u"Voice.wav"), ws / "Trip" / "attachfile" / "Voice.wav");
}

TEST_F(PrjMgrTest, OpenFailsWhenEveryWorkingFolderNameIsTaken) {
  ASSERT_TRUE(ClosedProject(u"Trip"));
  fs::path active = program / "ActiveProject";
  fs::create_directories(active / "Trip");
  for (int n = 2; n <= 1001; ++n) fs::create_directories(active / ("Trip" + std::to_string(n)));
  EXPECT_EQ(mgr.ActivatePrj(u"Trip", &err), nullptr);
  EXPECT_EQ(err, PRJ_ERR_OPEN_PRJ);
  EXPECT_FALSE(mgr.IsPrjOpen());
  EXPECT_FALSE(fs::exists(active / "Trip1002"));
  mgr.InitAppFolders(program);  // they are all stale
  EXPECT_TRUE(fs::is_empty(active));
}

// Projects and templates that cannot be moved or deleted stay as they were:
// replacing the template fails with 8, an import of the same name takes the
// name with a number, and deleting reports 7.
TEST_F(PrjMgrTest, FoldersThatCannotBeReplacedStayAsTheyWere) {
  ASSERT_TRUE(SavedProject(u"Trip", u"Summit"));
  ASSERT_EQ(mgr.SaveActivePrjAsTemplate(u"Hiking"), PRJ_OK);
  ASSERT_EQ(mgr.ExportPrjPackage(u"Trip", root / "Trip.qmm"), PRJ_OK);
  std::vector<std::string> templates = Tree(program / "Template");
  std::string saved = Dump(SavedDb("Trip"));
  AddPlaceMark(u"Later");
  {
    ImmutableFolder lockedTemplate(program / "Template" / "Hiking");
    if (!lockedTemplate.held) GTEST_SKIP() << "folders cannot be made immutable here";
    EXPECT_EQ(mgr.SaveActivePrjAsTemplate(u"Hiking"), PRJ_ERR_DELETE_TEMPLATE);
  }
  EXPECT_EQ(Tree(program / "Template"), templates);  // no half-made copy beside it
  ASSERT_EQ(mgr.CloseActivePrj(), PRJ_OK);
  {
    ImmutableFolder lockedPrj(ws / "Trip");
    EXPECT_EQ(mgr.ImportPrjPackage(root / "Trip.qmm", u"", &err), u"Trip2") << err;
    EXPECT_EQ(mgr.RemovePrj(u"Trip"), PRJ_ERR_DELETE_PRJ);
  }
  EXPECT_EQ(Dump(SavedDb("Trip")), saved);
  EXPECT_EQ(Dump(SavedDb("Trip2")), saved);
}

// A save killed half-way leaves its temporary twins of the descriptor and
// the database beside them; the next open removes those of processes that
// have ended and keeps those of a running instance (it may be saving now).
TEST_F(PrjMgrTest, OpenSweepsTemporaryFilesOfEndedProcessesOnly) {
  ASSERT_TRUE(NewProject(u"Trip"));
  ASSERT_EQ(mgr.SaveActivePrj(true), PRJ_OK);
  ASSERT_EQ(mgr.CloseActivePrj(), PRJ_OK);

  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ::waitpid(ended, nullptr, 0);
  const pid_t running = ::fork();
  if (running == 0) {
    ::pause();
    ::_exit(0);
  }
  const std::string dead = std::to_string(ended), live = std::to_string(running),
                    self = std::to_string(plat::ProcessId());
  const fs::path saved = ws / "Trip";
  const std::vector<std::string> gone = {".~qmuser.qmx." + dead + ".1.tmp",
                                         ".~qmuser.poi." + dead + ".2.tmp"};
  const std::vector<std::string> kept = {".~qmuser.qmx." + live + ".1.tmp",
                                         ".~qmuser.poi." + self + ".900.tmp"};
  for (const auto* names : {&gone, &kept})
    for (const std::string& n : *names) WriteFile(saved / n, "half a save");

  ASSERT_NE(mgr.ActivatePrj(u"Trip", &err), nullptr) << err;
  for (const std::string& n : gone) EXPECT_FALSE(fs::exists(saved / n)) << n;
  for (const std::string& n : kept) EXPECT_TRUE(fs::exists(saved / n)) << n;
  ::kill(running, SIGKILL);
  ::waitpid(running, nullptr, 0);
}
