// Package import against hostile and damaged packages, and what interrupted
// saves and imports leave behind: every refusal leaves the workspace and the
// program folder byte for byte as they were.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <minizip/zip.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "common/testenv.h"
#include "common/wait.h"
#include "plat/file.h"
#include "plat/filelock.h"
#include "store/db/kdzlib.h"
#include "store/project/package.h"
#include "store/project/prjmgr.h"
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

// Every file, folder and link below a root with its bytes: equal snapshots
// mean a byte-identical tree.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
  std::map<std::string, std::string> out;
  if (!fs::exists(root)) return out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    std::string rel = fs::relative(it->path(), root).string();
    if (it->is_symlink())
      out[rel] = "-> " + fs::read_symlink(it->path()).string();
    else if (it->is_directory())
      out[rel + "/"] = "";
    else
      out[rel] = ReadFile(it->path());
  }
  return out;
}

// Paths below a root whose names are an interrupted copy's or an import's.
std::vector<std::string> Debris(const fs::path& root) {
  std::vector<std::string> out;
  for (auto& e : fs::recursive_directory_iterator(root)) {
    std::u16string name = e.path().filename().u16string();
    if (IsOwnTempFileName(name) || name.rfind(u".~import-", 0) == 0 ||
        name.rfind(u".~new-", 0) == 0)
      out.push_back(e.path().string());
  }
  return out;
}

std::string IntegrityCheck(const fs::path& db) {
  sqlite3* h = nullptr;
  std::string result = "cannot open";
  if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(h, "PRAGMA integrity_check;", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
      result = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
  }
  sqlite3_close(h);
  return result;
}

// ---- package builders ------------------------------------------------------

void Put16(std::string& s, uint32_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>(v >> 8 & 0xFF);
}
void Put32(std::string& s, uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}

// One stored (uncompressed) zip entry with every header field in the test's
// hand, so lying sizes, flags and modes can be written as they are.
struct RawEntry {
  std::string name;
  std::string data;
  long long declared = -1;  // size in both headers; -1: the data's size
  uint16_t flags = 0;
  uint16_t madeBy = 20;  // MS-DOS; 0x0314 is Unix
  uint32_t external = 0;
  bool badCrc = false;
};

std::string RawZip(const std::vector<RawEntry>& entries) {
  std::string out, central;
  for (const RawEntry& e : entries) {
    uint32_t crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), static_cast<uInt>(e.data.size())));
    if (e.badCrc) crc ^= 0x5A5A5A5A;
    uint32_t size = static_cast<uint32_t>(e.declared >= 0 ? e.declared : e.data.size());
    uint32_t offset = static_cast<uint32_t>(out.size());
    Put32(out, 0x04034b50);
    Put16(out, 20);
    Put16(out, e.flags);
    Put16(out, 0);  // stored
    Put16(out, 0);
    Put16(out, 0x21);
    Put32(out, crc);
    Put32(out, size);
    Put32(out, size);
    Put16(out, static_cast<uint32_t>(e.name.size()));
    Put16(out, 0);
    out += e.name + e.data;
    Put32(central, 0x02014b50);
    Put16(central, e.madeBy);
    Put16(central, 20);
    Put16(central, e.flags);
    Put16(central, 0);
    Put16(central, 0);
    Put16(central, 0x21);
    Put32(central, crc);
    Put32(central, size);
    Put32(central, size);
    Put16(central, static_cast<uint32_t>(e.name.size()));
    Put16(central, 0);
    Put16(central, 0);
    Put16(central, 0);
    Put16(central, 0);
    Put32(central, e.external);
    Put32(central, offset);
    central += e.name;
  }
  uint32_t at = static_cast<uint32_t>(out.size());
  out += central;
  Put32(out, 0x06054b50);
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, static_cast<uint32_t>(entries.size()));
  Put16(out, static_cast<uint32_t>(entries.size()));
  Put32(out, static_cast<uint32_t>(central.size()));
  Put32(out, at);
  Put16(out, 0);
  return out;
}

// Own-format package: header, item records, then the data of each file item
// (or the offset and size the test gives).
struct OwnItem {
  std::u16string name;
  std::string data;
  bool folder = false;
  long long offset = -1;
  long long size = -1;
};

std::string OwnPkg(const std::vector<OwnItem>& items, long long count = -1) {
  std::string pkg(PKG_HEADER_BYTES + items.size() * PKG_ITEM_BYTES, '\0');
  auto put = [&](size_t at, long long v) {
    for (int k = 0; k < 4; ++k) pkg[at + k] = static_cast<char>(static_cast<uint32_t>(v) >> 8 * k);
  };
  put(512, count >= 0 || count < -1 ? count : static_cast<long long>(items.size()));
  put(516, PKG_MAGIC);
  for (size_t i = 0; i < items.size(); ++i) {
    size_t rec = PKG_HEADER_BYTES + i * PKG_ITEM_BYTES;
    put(rec, items[i].offset != -1 ? items[i].offset : static_cast<long long>(pkg.size()));
    put(rec + 4,
        items[i].size != -1 ? items[i].size : static_cast<long long>(items[i].data.size()));
    for (size_t k = 0; k < items[i].name.size(); ++k) {
      pkg[rec + 8 + 2 * k] = static_cast<char>(items[i].name[k] & 0xFF);
      pkg[rec + 9 + 2 * k] = static_cast<char>(items[i].name[k] >> 8);
    }
    pkg[rec + 776] = items[i].folder;
    if (!items[i].folder && items[i].offset == -1) pkg += items[i].data;
  }
  return pkg;
}

// A deflated zip written by minizip: the way to a real bomb.
void DeflatedZip(const fs::path& path,
                 const std::vector<std::pair<std::string, std::string>>& files,
                 const std::string& bombName, size_t bombBytes) {
  zipFile z = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  ASSERT_NE(z, nullptr);
  zip_fileinfo zi;
  std::memset(&zi, 0, sizeof zi);
  for (const auto& [name, data] : files) {
    ASSERT_EQ(zipOpenNewFileInZip(z, name.c_str(), &zi, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                  Z_BEST_SPEED),
              ZIP_OK);
    zipWriteInFileInZip(z, data.data(), static_cast<unsigned>(data.size()));
    zipCloseFileInZip(z);
  }
  ASSERT_EQ(zipOpenNewFileInZip64(z, bombName.c_str(), &zi, nullptr, 0, nullptr, 0, nullptr,
                                  Z_DEFLATED, Z_BEST_COMPRESSION, 1),
            ZIP_OK);
  std::string zeros(1 << 20, '\0');
  for (size_t done = 0; done < bombBytes; done += zeros.size())
    zipWriteInFileInZip(z, zeros.data(), static_cast<unsigned>(zeros.size()));
  zipCloseFileInZip(z);
  zipClose(z, nullptr);
}

uint64_t g_freeBytes = 0;
uint64_t SmallDisk(const fs::path&) {
  return g_freeBytes;
}

struct PkgImportTest : ::testing::Test {
  fs::path root = testenv::MakeTempDir("pkgimport");
  fs::path program = root / "program";
  fs::path ws = root / "Workspace";
  fs::path pkgs = testenv::MakeTempDir("pkgfiles");
  prjMgr_C& mgr = prjMgr_C::g_GetPrjMgr();
  FakeDoc doc;
  std::string qmx, poi;  // the files of a sound project

  void SetUp() override {
    mgr.CloseActivePrj();
    mgr.InitAppFolders(program);
    ASSERT_EQ(mgr.SetWorkspaceRoot(ws), PRJ_OK);
    mgr.SetDocument(&doc);
    MakeProject(u"Trip", u"Mine");
    qmx = ReadFile(ws / "Trip" / "qmuser.qmx");
    poi = ReadFile(ws / "Trip" / "qmuser.poi");
  }
  void TearDown() override {
    mgr.CloseActivePrj();
    mgr.SetDocument(nullptr);
    SetPkgFreeSpaceFn(nullptr);
  }

  // A saved, closed project with one place mark.
  void MakeProject(std::u16string name, const char16_t* mark) {
    int err;
    ASSERT_NE(mgr.CreatePrj(name, &err), nullptr) << err;
    AddPlaceMark(mark);
    ASSERT_EQ(mgr.SaveActivePrj(), PRJ_OK);
    ASSERT_EQ(mgr.CloseActivePrj(), PRJ_OK);
  }

  void AddPlaceMark(const char16_t* name) {
    ASSERT_NE(mgr.GetObjLib(), nullptr);
    GeoPt_S pt{};
    pt.x = 11.5;
    pt.y = 47.25;
    ASSERT_NE(NewPOI(name, mgr.GetObjLib(), 0, 0, pt, GetPlaceMarkRootType(), nullptr, 9), nullptr);
    doc.SetModifiedFlag(true);
  }

  std::vector<std::u16string> PlaceMarks() {
    std::vector<std::u16string> v;
    kdzLib_C* lib = mgr.GetObjLib();
    for (kdzObj_S* o = kdzLib_C::FirstObj(lib, OBJ_POI); o; o = kdzLib_C::NextObj(o, lib))
      v.push_back(static_cast<kdzPOI_S*>(o)->fName);
    return v;
  }

  // Opens a project and gives its place marks; empty when it does not open.
  std::vector<std::u16string> OpenMarks(const std::u16string& name) {
    int err;
    if (!mgr.ActivatePrj(name, &err)) return {};
    std::vector<std::u16string> v = PlaceMarks();
    mgr.CloseActivePrj();
    return v;
  }

  fs::path Pkg(const std::string& file, const std::string& bytes) {
    WriteFile(pkgs / file, bytes);
    return pkgs / file;
  }
};

// A case of the hostile set: the package file and the code it must get.
struct BadPackage {
  const char* what;
  std::function<fs::path(PkgImportTest&)> make;
  int code;
};

}  // namespace

// Each package is refused with the code it deserves, and the workspace, the
// program folder and the user's project of the same name stay byte for byte
// as they were; the two sound packages then import and open.
TEST_F(PkgImportTest, HostileAndDamagedPackagesChangeNothing) {
  auto zip = [](std::vector<RawEntry> extra, bool withPoi = true) {
    return [extra, withPoi](PkgImportTest& t) {
      std::vector<RawEntry> e = {{"qmuser.qmx", t.qmx}};
      if (withPoi) e.push_back({"qmuser.poi", t.poi});
      e.insert(e.end(), extra.begin(), extra.end());
      return t.Pkg("p.qmm", RawZip(e));
    };
  };
  auto own = [](std::vector<OwnItem> extra, long long count = -1) {
    return [extra, count](PkgImportTest& t) {
      std::vector<OwnItem> items = {{u"qmuser.qmx", t.qmx}, {u"qmuser.poi", t.poi}};
      items.insert(items.end(), extra.begin(), extra.end());
      return t.Pkg("p.qmm", OwnPkg(items, count));
    };
  };
  const std::vector<BadPackage> cases = {
      {"zip slip", zip({{"../../evil.txt", "x"}}), PRJ_ERR_OPEN_PRJ},
      {"absolute name", zip({{"/tmp/evil.txt", "x"}}), PRJ_ERR_OPEN_PRJ},
      {"drive name", zip({{"C:\\evil.txt", "x"}}), PRJ_ERR_OPEN_PRJ},
      {"symlink entry", zip({{"attachfile/link", "/etc", -1, 0, 0x0314, (0120777u << 16)}}),
       PRJ_ERR_OPEN_PRJ},
      {"size below the data", zip({{"attachfile/a.txt", "0123456789", 4}}), PRJ_ERR_OPEN_PRJ},
      {"size beyond the data", zip({{"attachfile/a.txt", "0123456789", 4000}}), PRJ_ERR_OPEN_PRJ},
      {"bad crc", zip({{"attachfile/a.txt", "0123456789", -1, 0, 20, 0, true}}), PRJ_ERR_OPEN_PRJ},
      {"encrypted entry", zip({{"attachfile/a.txt", "0123456789", -1, 1}}), PRJ_ERR_OPEN_PRJ},
      {"truncated zip",
       [](PkgImportTest& t) {
         std::string z = RawZip({{"qmuser.qmx", t.qmx}, {"qmuser.poi", t.poi}});
         return t.Pkg("p.qmm", z.substr(0, z.size() / 2));
       },
       PRJ_ERR_OPEN_PRJ},
      {"duplicate name, garbage second", zip({{"qmuser.poi", "garbage"}}), PRJ_ERR_OPEN_PRJ},
      {"duplicate name by separator", zip({{"icon/pin.png", "A"}, {"icon\\pin.png", "B"}}),
       PRJ_ERR_OPEN_PRJ},
      {"duplicate folder entries", zip({{"icon/", ""}, {"icon/", ""}}), PRJ_ERR_OPEN_PRJ},
      {"file where a folder must be", zip({{"attachfile", "F"}, {"attachfile/a.txt", "x"}}),
       PRJ_ERR_OPEN_PRJ},
      {"database is not a database", zip({{"qmuser.poi", "SQLite? no."}}, false), PRJ_ERR_OPEN_PRJ},
      {"database cut short",
       [](PkgImportTest& t) {
         return t.Pkg("p.qmm", RawZip({{"qmuser.qmx", t.qmx},
                                       {"qmuser.poi", t.poi.substr(0, t.poi.size() * 2 / 3)}}));
       },
       PRJ_ERR_OPEN_PRJ},
      {"database with a torn page",
       [](PkgImportTest& t) {
         // The header of the second page, a table's root, overwritten.
         std::string db = t.poi;
         size_t page = (static_cast<uint8_t>(db[16]) << 8) | static_cast<uint8_t>(db[17]);
         for (size_t k = 0; k < 12; ++k) db[page + k] = '\xEE';
         return t.Pkg("p.qmm", RawZip({{"qmuser.qmx", t.qmx}, {"qmuser.poi", db}}));
       },
       PRJ_ERR_OPEN_PRJ},
      {"descriptor is garbage",
       [](PkgImportTest& t) {
         return t.Pkg("p.qmm", RawZip({{"qmuser.qmx", "<qmPROJECT oops"}, {"qmuser.poi", t.poi}}));
       },
       PRJ_ERR_OPEN_PRJ},
      {"no descriptor",
       [](PkgImportTest& t) {
         return t.Pkg("p.qmm", RawZip({{"qmuser.poi", t.poi}}));
       },
       PRJ_ERR_OPEN_PRJ},
      {"zip bomb",
       [](PkgImportTest& t) {
         DeflatedZip(t.pkgs / "bomb.qmm", {{"qmuser.qmx", t.qmx}, {"qmuser.poi", t.poi}},
                     "attachfile/zeros.bin", 96u << 20);
         return t.pkgs / "bomb.qmm";
       },
       PRJ_ERR_OPEN_PRJ},
      {"own format: header cut short",
       [](PkgImportTest& t) { return t.Pkg("p.qmm", OwnPkg({}).substr(0, 519)); },
       PRJ_ERR_OPEN_PRJ},
      {"own format: records past the end",
       [](PkgImportTest& t) {
         return t.Pkg("p.qmm", OwnPkg({{u"qmuser.qmx", t.qmx}}, 3));
       },
       PRJ_ERR_OPEN_PRJ},
      {"own format: negative count", own({}, -2), PRJ_ERR_OPEN_PRJ},
      {"own format: data past the end", own({{u"attachfile\\a.txt", "", false, 0, 1 << 30}}),
       PRJ_ERR_OPEN_PRJ},
      {"own format: offset and size overflow",
       own({{u"attachfile\\a.txt", "", false, 0x7FFFFFFF, 0x7FFFFFFF}}), PRJ_ERR_OPEN_PRJ},
      {"own format: negative size", own({{u"attachfile\\a.txt", "", false, 0, -5}}),
       PRJ_ERR_OPEN_PRJ},
      {"own format: climbing name", own({{u"..\\..\\evil.txt", "x"}}), PRJ_ERR_OPEN_PRJ},
      {"own format: duplicate name", own({{u"qmuser.poi", "garbage"}}), PRJ_ERR_OPEN_PRJ},
      {"own format: bomb of one block read many times",
       [](PkgImportTest& t) {
         const int extra = 400;
         std::vector<OwnItem> items = {{u"qmuser.qmx", t.qmx},
                                       {u"qmuser.poi", t.poi},
                                       {u"attachfile\\0", std::string(1 << 20, 'z')}};
         // Data follows the records in item order; every extra record points
         // at the same megabyte.
         long long block = PKG_HEADER_BYTES + (3 + extra) * PKG_ITEM_BYTES +
                           static_cast<long long>(t.qmx.size() + t.poi.size());
         for (int k = 1; k <= extra; ++k)
           items.push_back({u"attachfile\\" + std::u16string(1, u'a' + k % 26) +
                                std::u16string(1, u'a' + k / 26),
                            "", false, block, 1 << 20});
         return t.Pkg("p.qmm", OwnPkg(items));
       },
       PRJ_ERR_OPEN_PRJ},
      {"empty file", [](PkgImportTest& t) { return t.Pkg("p.qmm", ""); }, PRJ_ERR_OPEN_PRJ},
      {"missing file", [](PkgImportTest& t) { return t.pkgs / "none.qmm"; }, PRJ_ERR_OPEN_PRJ},
  };
  int err;
  // One case with the same-named project open: it stays open and unsaved.
  ASSERT_NE(mgr.ActivatePrj(u"Trip", &err), nullptr);
  AddPlaceMark(u"Unsaved");
  const auto before = Snapshot(root);
  for (const BadPackage& c : cases) {
    fs::path pkg = c.make(*this);
    err = -1;
    EXPECT_EQ(mgr.ImportPrjPackage(pkg, u"Trip", &err), u"") << c.what;
    EXPECT_EQ(err, c.code) << c.what;
    EXPECT_TRUE(Snapshot(root) == before) << c.what << ": the workspace changed";
    EXPECT_EQ(mgr.GetActivePrjName(), u"Trip") << c.what;
  }
  EXPECT_EQ(PlaceMarks(), (std::vector<std::u16string>{u"Mine", u"Unsaved"}));
  mgr.CloseActivePrj();
  EXPECT_EQ(OpenMarks(u"Trip"), std::vector<std::u16string>{u"Mine"});

  // The sound packages: an exported zip and the own format.
  ASSERT_EQ(mgr.ExportPrjPackage(u"Trip", pkgs / "good.qmm"), PRJ_OK);
  // The trial open of the staged project leaves the open project as it was.
  ASSERT_NE(mgr.ActivatePrj(u"Trip", &err), nullptr);
  EXPECT_EQ(mgr.ImportPrjPackage(pkgs / "good.qmm", u"FromZip", &err), u"FromZip") << err;
  AddPlaceMark(u"After the import");
  EXPECT_EQ(PlaceMarks(), (std::vector<std::u16string>{u"Mine", u"After the import"}));
  mgr.CloseActivePrj();
  EXPECT_EQ(OpenMarks(u"FromZip"), std::vector<std::u16string>{u"Mine"});
  Pkg("own.qmm", OwnPkg({{u"qmuser.qmx", qmx},
                         {u"qmuser.poi", poi},
                         {u"icon", "", true},
                         {u"icon\\pin.png", "PIN"},
                         {u"attachfile", "", true},
                         {u"imagegrid", "", true}}));
  EXPECT_EQ(mgr.ImportPrjPackage(pkgs / "own.qmm", u"FromOwn", &err), u"FromOwn") << err;
  EXPECT_TRUE(ReadFile(ws / "FromOwn" / "qmuser.poi") == poi);  // the trial open wrote nothing
  EXPECT_EQ(OpenMarks(u"FromOwn"), std::vector<std::u16string>{u"Mine"});
  EXPECT_EQ(ReadFile(ws / "FromOwn" / "icon" / "pin.png"), "PIN");
}

// Content that does not fit the disk is refused before a byte is written, as
// a full disk (3); the free-space figure comes from the test.
TEST_F(PkgImportTest, ContentBeyondTheFreeSpaceIsRefusedAsAFullDisk) {
  std::string photo(3 << 20, '\0');
  for (size_t i = 0; i < photo.size(); ++i) photo[i] = static_cast<char>(i * 2654435761u >> 13);
  fs::path pkg =
      Pkg("big.qmm",
          RawZip({{"qmuser.qmx", qmx}, {"qmuser.poi", poi}, {"attachfile/photo.raw", photo}}));
  const auto before = Snapshot(root);
  int err;
  g_freeBytes = 8u << 20;  // the photo fits, the margin does not
  SetPkgFreeSpaceFn(&SmallDisk);
  EXPECT_EQ(mgr.ImportPrjPackage(pkg, u"Trip", &err), u"");
  EXPECT_EQ(err, PRJ_ERR_CREATE_FILE);
  EXPECT_TRUE(Snapshot(root) == before);
  g_freeBytes = 1ull << 40;
  EXPECT_EQ(mgr.ImportPrjPackage(pkg, u"Trip", &err), u"Trip") << err;
  EXPECT_EQ(ReadFile(ws / "Trip" / "attachfile" / "photo.raw"), photo);
}

// An entry whose stream holds far more than its declared size is unpacked
// only up to that size: a bomb that lies about its size to pass the ratio
// check never expands.
TEST_F(PkgImportTest, UnpackingStopsAtTheDeclaredSize) {
  std::string zeros(64u << 20, '\0');
  z_stream zs{};
  ASSERT_EQ(deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY),
            Z_OK);
  std::string packed(deflateBound(&zs, zeros.size()), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(zeros.data());
  zs.avail_in = static_cast<uInt>(zeros.size());
  zs.next_out = reinterpret_cast<Bytef*>(packed.data());
  zs.avail_out = static_cast<uInt>(packed.size());
  ASSERT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  packed.resize(zs.total_out);
  deflateEnd(&zs);

  fs::path pkg = pkgs / "liar.qmm";
  zipFile z = zipOpen64(pkg.c_str(), APPEND_STATUS_CREATE);
  ASSERT_NE(z, nullptr);
  zip_fileinfo zi{};
  for (auto [name, data] : {std::pair{"qmuser.qmx", &qmx}, std::pair{"qmuser.poi", &poi}}) {
    zipOpenNewFileInZip(z, name, &zi, nullptr, 0, nullptr, 0, nullptr, 0, 0);
    zipWriteInFileInZip(z, data->data(), static_cast<unsigned>(data->size()));
    zipCloseFileInZip(z);
  }
  // Raw entry: the stream as it is, with a size and CRC of its first 1000 bytes.
  ASSERT_EQ(zipOpenNewFileInZip2(z, "attachfile/zeros.bin", &zi, nullptr, 0, nullptr, 0, nullptr,
                                 Z_DEFLATED, Z_BEST_COMPRESSION, 1),
            ZIP_OK);
  zipWriteInFileInZip(z, packed.data(), static_cast<unsigned>(packed.size()));
  zipCloseFileInZipRaw(z, 1000, crc32(0, reinterpret_cast<const Bytef*>(zeros.data()), 1000));
  zipClose(z, nullptr);

  int err;
  ASSERT_EQ(mgr.ImportPrjPackage(pkg, u"Liar", &err), u"Liar") << err;
  EXPECT_EQ(fs::file_size(ws / "Liar" / "attachfile" / "zeros.bin"), 1000u);
}

// A disk that fills while unpacking is a full disk (3), not a damaged
// package. A child process with a small file-size limit stands in for the
// full disk.
TEST_F(PkgImportTest, DiskFullWhileUnpackingIsCode3) {
  std::string photo(4 << 20, '\0');
  for (size_t i = 0; i < photo.size(); ++i) photo[i] = static_cast<char>(i * 2654435761u >> 11);
  fs::path pkg =
      Pkg("big.qmm",
          RawZip({{"qmuser.qmx", qmx}, {"qmuser.poi", poi}, {"attachfile/photo.raw", photo}}));
  const auto before = Snapshot(root);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    rlimit lim{1 << 20, 1 << 20};
    setrlimit(RLIMIT_FSIZE, &lim);
    signal(SIGXFSZ, SIG_IGN);
    int err = -1;
    std::u16string got = mgr.ImportPrjPackage(pkg, u"Trip", &err);
    _exit(got.empty() ? err : 100);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), PRJ_ERR_CREATE_FILE);
  EXPECT_TRUE(Snapshot(root) == before);
}

// Temporary files and locks never travel in a package, neither out nor in.
TEST_F(PkgImportTest, TemporaryFilesNeverTravelInAPackage) {
  WriteFile(ws / "Trip" / ".~qmuser.poi.4242.7.tmp", "half a database");
  WriteFile(ws / "Trip" / "attachfile" / ".~notes.txt.4242.8.tmp", "half a note");
  WriteFile(ws / "Trip" / "attachfile" / "notes.txt", "a note");
  ASSERT_EQ(mgr.ExportPrjPackage(u"Trip", pkgs / "closed.qmm"), PRJ_OK);
  int err;
  ASSERT_NE(mgr.ActivatePrj(u"Trip", &err), nullptr);
  WriteFile(mgr.GetActivePrjFolder() / ".~qmuser.qmx.4242.9.tmp", "half a descriptor");
  ASSERT_EQ(mgr.ExportPrjPackage(u"Trip", pkgs / "open.qmm"), PRJ_OK);
  mgr.CloseActivePrj();
  for (const char* pkg : {"closed.qmm", "open.qmm"}) {
    std::string bytes = ReadFile(pkgs / pkg);
    EXPECT_EQ(bytes.find(".tmp"), std::string::npos) << pkg;
    EXPECT_EQ(bytes.find(FolderLock_C::kLockName), std::string::npos) << pkg;
    EXPECT_NE(bytes.find("attachfile/notes.txt"), std::string::npos) << pkg;
  }
  // A package of an older version that carried them imports without them.
  fs::path old = Pkg("old.qmm", RawZip({{"qmuser.qmx", qmx},
                                        {"qmuser.poi", poi},
                                        {".~qmuser.poi.77.1.tmp", "debris"},
                                        {".ombrix-lock", ""},
                                        {"attachfile/notes.txt", "a note"}}));
  ASSERT_EQ(mgr.ImportPrjPackage(old, u"Older", &err), u"Older") << err;
  EXPECT_TRUE(Debris(ws / "Older").empty());
  EXPECT_FALSE(fs::exists(ws / "Older" / ".ombrix-lock"));
  EXPECT_EQ(ReadFile(ws / "Older" / "attachfile" / "notes.txt"), "a note");
  EXPECT_EQ(OpenMarks(u"Older"), std::vector<std::u16string>{u"Mine"});
}

// A process id no process can have: the system's limit itself.
std::string NeverRunningPid() {
  std::ifstream limit("/proc/sys/kernel/pid_max");
  long max = 0;
  if (!(limit >> max) || max <= 0) max = 4194304;
  return std::to_string(max);
}

// The start-up sweep takes what no running instance holds and nothing else.
TEST_F(PkgImportTest, StartUpSweepLeavesWhatARunningInstanceHolds) {
  // Named after a process that cannot run: no pid reaches the system's limit.
  const std::string dead = NeverRunningPid();
  WriteFile(ws / (".~import-" + dead + "-1") / "qmuser.poi", "stale import");
  WriteFile(ws / (".~import-" + dead + "-2") / "qmuser.poi", "running import");
  FolderLock_C running;
  ASSERT_TRUE(running.Acquire(ws / (".~import-" + dead + "-2")));
  WriteFile(program / "Template" / (".~new-" + dead + "-3") / "qmuser.poi", "stale template");
  WriteFile(ws / "Trip" / (".~qmuser.poi." + dead + ".4.tmp"), "stale copy");
  WriteFile(ws / "Trip" / FolderLock_C::kLockName, "");  // an import's, taken along
  WriteFile(ws / "Trip" / "attachfile" / (".~a.txt." + dead + ".5.tmp"), "stale copy");
  WriteFile(ws / "Trip" / (".~qmuser.qmx." + dead + ".6.tmp"), "copy being written");
  int held = open((ws / "Trip" / (".~qmuser.qmx." + dead + ".6.tmp")).c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  // The user's own files that merely look alike stay.
  WriteFile(ws / "Trip" / "attachfile" / ".~draft.tmp", "user file");
  WriteFile(ws / "Trip" / "attachfile" / ".~x.1.tmp", "user file");
  WriteFile(ws / ".~imported" / "keep.txt", "user folder");

  mgr.InitAppFolders(program);
  ASSERT_EQ(mgr.SetWorkspaceRoot(ws), PRJ_OK);
  EXPECT_EQ(mgr.SweepWorkspace(), 5);
  EXPECT_FALSE(fs::exists(ws / "Trip" / FolderLock_C::kLockName));
  EXPECT_FALSE(fs::exists(ws / (".~import-" + dead + "-1")));
  EXPECT_FALSE(fs::exists(program / "Template" / (".~new-" + dead + "-3")));
  EXPECT_FALSE(fs::exists(ws / "Trip" / (".~qmuser.poi." + dead + ".4.tmp")));
  EXPECT_FALSE(fs::exists(ws / "Trip" / "attachfile" / (".~a.txt." + dead + ".5.tmp")));
  EXPECT_EQ(ReadFile(ws / (".~import-" + dead + "-2") / "qmuser.poi"), "running import");
  EXPECT_TRUE(fs::exists(ws / "Trip" / (".~qmuser.qmx." + dead + ".6.tmp")));
  EXPECT_TRUE(fs::exists(ws / "Trip" / "attachfile" / ".~draft.tmp"));
  EXPECT_TRUE(fs::exists(ws / "Trip" / "attachfile" / ".~x.1.tmp"));
  EXPECT_TRUE(fs::exists(ws / ".~imported" / "keep.txt"));
  close(held);
  running.Release();
  EXPECT_EQ(mgr.SweepWorkspace(), 2);
  EXPECT_EQ(OpenMarks(u"Trip"), std::vector<std::u16string>{u"Mine"});
}

// Files a writer of another running instance is making in a project, at the
// top and in a sub-folder, with no lock on them: neither the start-up sweep
// nor opening the project takes them. Once the writer is killed, both take
// them, sub-folders included, and the project opens as it was saved.
TEST_F(PkgImportTest, SweepsSpareARunningWritersFilesAndTakeAKilledOnes) {
  fs::create_directories(ws / "Trip" / "attachfile");
  fs::create_directories(ws / "Trip" / "icon");
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t writer = fork();
  if (writer == 0) {
    // Held open and unlocked, as a write in progress holds them.
    static plat::NewFile files[3];
    std::string made;
    const fs::path targets[] = {ws / "Trip" / "qmuser.poi", ws / "Trip" / "attachfile" / "a.txt",
                                ws / "Trip" / "icon" / "pin.png"};
    for (int i = 0; i < 3; ++i)
      if (!files[i].Create(plat::Writer::kProjectSave, targets[i]) &&
          files[i].Out().WriteAll("half", 4))
        made += files[i].Path().string() + "\n";
    (void)!write(ready[1], made.data(), made.size());
    close(ready[1]);
    for (;;) pause();
  }
  close(ready[1]);
  // Whatever fails below, the writer does not outlive the test.
  struct Killer {
    pid_t pid;
    void Kill() {
      if (pid <= 0) return;
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      pid = 0;
    }
    ~Killer() { Kill(); }
  } killer{writer};
  std::string list;
  char buf[4096];
  for (ssize_t n; (n = read(ready[0], buf, sizeof buf)) > 0;) list.append(buf, size_t(n));
  close(ready[0]);
  std::vector<fs::path> made;
  for (size_t from = 0, nl; (nl = list.find('\n', from)) != std::string::npos; from = nl + 1)
    made.push_back(list.substr(from, nl - from));
  ASSERT_EQ(made.size(), 3u) << list;

  mgr.InitAppFolders(program);
  ASSERT_EQ(mgr.SetWorkspaceRoot(ws), PRJ_OK);
  mgr.SweepWorkspace();
  int err;
  ASSERT_NE(mgr.ActivatePrj(u"Trip", &err), nullptr) << err;
  ASSERT_EQ(mgr.CloseActivePrj(), PRJ_OK);
  for (const fs::path& p : made) EXPECT_TRUE(fs::exists(p)) << "taken while written: " << p;

  killer.Kill();
  EXPECT_EQ(OpenMarks(u"Trip"), std::vector<std::u16string>{u"Mine"});
  for (const fs::path& p : made) EXPECT_FALSE(fs::exists(p)) << "left by the killed writer: " << p;
  // And the start-up sweep takes them too.
  for (const fs::path& p : made) WriteFile(p, "half");
  mgr.SweepWorkspace();
  for (const fs::path& p : made) EXPECT_FALSE(fs::exists(p)) << p;
}

// ---- crashes, for real -----------------------------------------------------

namespace {

// Pads a saved project's database with incompressible pages, so that copying
// it takes long enough to be interrupted.
void PadDatabase(const fs::path& db, int megabytes) {
  sqlite3* h = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &h), SQLITE_OK);
  std::string sql =
      "CREATE TABLE pad(b BLOB); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
      "WHERE i < " +
      std::to_string(megabytes) + ") INSERT INTO pad SELECT randomblob(1048576) FROM n;";
  char* msg = nullptr;
  EXPECT_EQ(sqlite3_exec(h, sql.c_str(), nullptr, nullptr, &msg), SQLITE_OK) << (msg ? msg : "");
  sqlite3_free(msg);
  sqlite3_close(h);
}

// Runs the work in a child process and kills it with SIGKILL as soon as the
// probe sees it half done; false when the work ended first.
bool KillMidway(const std::function<void()>& work, const std::function<bool()>& midway) {
  pid_t pid = fork();
  if (pid == 0) {
    // At the lowest priority the work yields to the probe on a loaded
    // machine, rather than ending while the probe waits for a processor.
    [[maybe_unused]] const int priority = nice(19);
    work();
    _exit(0);  // no exit handlers: the test's folders belong to the parent
  }
  int status = 0;
  bool ended = false;
  const bool caught = testenv::WaitUntil(
      [&] {
        if (midway()) return true;
        ended = waitpid(pid, &status, WNOHANG) == pid;
        return ended;
      },
      120000);
  if (ended) return false;
  kill(pid, SIGKILL);  // also when the work is stuck
  waitpid(pid, &status, 0);
  return caught && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// A file below the folder whose name starts with the prefix and that holds
// at least a megabyte.
bool LargeFileStartingWith(const fs::path& folder, const std::string& prefix) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code ec2;
    if (it->path().filename().string().rfind(prefix, 0) == 0 && it->is_regular_file(ec2) &&
        it->file_size(ec2) >= (1u << 20))
      return true;
  }
  return false;
}

}  // namespace

// A save killed while it copies a large database, then a start: no temporary
// file stays, and the project opens in its last saved state, whole.
TEST_F(PkgImportTest, SaveKilledMidwayLeavesTheLastSavedStateAndNoDebris) {
  PadDatabase(ws / "Trip" / "qmuser.poi", 128);
  ASSERT_TRUE(KillMidway(
      [&] {
        int err;
        if (!mgr.ActivatePrj(u"Trip", &err)) return;
        AddPlaceMark(u"Never saved");
        mgr.SaveActivePrj();
      },
      [&] { return LargeFileStartingWith(ws / "Trip", ".~qmuser.poi."); }))
      << "the save ended before it could be interrupted";
  ASSERT_FALSE(Debris(ws).empty());  // what the killed save left

  mgr.InitAppFolders(program);
  ASSERT_EQ(mgr.SetWorkspaceRoot(ws), PRJ_OK);
  mgr.SweepWorkspace();
  EXPECT_TRUE(Debris(root).empty());
  EXPECT_TRUE(fs::is_empty(program / "ActiveProject"));
  EXPECT_EQ(IntegrityCheck(ws / "Trip" / "qmuser.poi"), "ok");
  EXPECT_EQ(OpenMarks(u"Trip"), std::vector<std::u16string>{u"Mine"});
}

// An import killed while it unpacks a large package over a project of the
// same name, then a start: no staging folder stays, and the project that was
// there opens as it was saved.
TEST_F(PkgImportTest, ImportKilledMidwayLeavesTheProjectAndNoDebris) {
  MakeProject(u"Big", u"Big one");
  PadDatabase(ws / "Big" / "qmuser.poi", 128);
  ASSERT_EQ(mgr.ExportPrjPackage(u"Big", pkgs / "Trip.qmm"), PRJ_OK);
  ASSERT_TRUE(KillMidway(
      [&] {
        int err;
        mgr.ImportPrjPackage(pkgs / "Trip.qmm", u"Trip", &err);
      },
      [&] {
        std::error_code ec;
        for (auto& e : fs::directory_iterator(ws, ec))
          if (e.path().filename().string().rfind(".~import-", 0) == 0 &&
              LargeFileStartingWith(e.path(), "qmuser.poi"))
            return true;
        return false;
      }))
      << "the import ended before it could be interrupted";
  ASSERT_FALSE(Debris(ws).empty());

  mgr.InitAppFolders(program);
  ASSERT_EQ(mgr.SetWorkspaceRoot(ws), PRJ_OK);
  mgr.SweepWorkspace();
  EXPECT_TRUE(Debris(root).empty());
  EXPECT_EQ(IntegrityCheck(ws / "Trip" / "qmuser.poi"), "ok");
  EXPECT_EQ(OpenMarks(u"Trip"), std::vector<std::u16string>{u"Mine"});
}
