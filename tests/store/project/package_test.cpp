/*
 * Checks how packages are unpacked and exported by building them on disk, running the real calls
 * on them and comparing return codes, file bytes and directory trees. Helpers write own-format
 * packages byte by byte and zips through minizip, so a test can store lying counts, offsets and
 * names. The refusal tests share one pattern: put a bad package in a fresh temporary folder,
 * unpack it, then list that folder to prove nothing was added. The export tests go the other way,
 * packing a project folder and reading the result back. A recording progress sink checks what is
 * reported during both.
 */
#include "store/project/package.h"

#include <gtest/gtest.h>
#include <minizip/zip.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/testenv.h"
#include "store/project/prjerr.h"
#include "store/project/shellsvc.h"

namespace fs = std::filesystem;
using testenv::ReadFile;
using testenv::WriteFile;

namespace {

// Builds own-format packages: header, item records, then the item data.
struct OwnPkgItem {
  std::u16string name;
  bool folder = false;
  std::string data;
  // Here and in the size below, -1 means that the builder fills in the true value. Other negative
  // numbers are stored as given, so a test that wants a negative field has to use -2 or lower.
  long long offset = -1;  // override of the data offset
  long long size = -1;    // override of the data size
};

// Stores the low 32 bits, lowest byte first, over four bytes that must already exist in the
// string. Negative values wrap to two's complement: -5 becomes FB FF FF FF.
void PutI32(std::string& s, size_t at, long long v) {
  uint32_t u = static_cast<uint32_t>(v);
  for (int k = 0; k < 4; ++k) s[at + k] = static_cast<char>(u >> (8 * k));
}

std::string BuildOwnPackage(const std::vector<OwnPkgItem>& items, long long count = -1) {
  // Header and records are allocated zeroed up front, so that item data can simply be appended
  // behind them and unused name units stay NUL.
  std::string pkg(PKG_HEADER_BYTES + items.size() * PKG_ITEM_BYTES, '\0');
  for (int k = 0; k < 512; ++k) pkg[k] = static_cast<char>(k * 7);  // never read
  // A count of 0 or more is stored as given, and -1 stores the real number of items. For a count
  // below -1 this line also writes the real number, which the next line then replaces.
  PutI32(pkg, 512, count >= -1 && count != -1 ? count : static_cast<long long>(items.size()));
  if (count < -1) PutI32(pkg, 512, count);
  PutI32(pkg, 516, PKG_MAGIC);
  for (size_t i = 0; i < items.size(); ++i) {
    const OwnPkgItem& it = items[i];
    // Recomputed for each item as an index, not kept as a pointer, because appending data can
    // reallocate the string.
    size_t rec = PKG_HEADER_BYTES + i * PKG_ITEM_BYTES;
    PutI32(pkg, rec,
           it.offset >= 0 || it.offset < -1 ? it.offset : static_cast<long long>(pkg.size()));
    // The record's offset was taken from the package's current length, which is where this item's
    // data lands when it is appended at the end of the pass. Appending earlier would make the
    // offset point behind the data.
    PutI32(pkg, rec + 4, it.size != -1 ? it.size : static_cast<long long>(it.data.size()));
    // Names are UTF-16, low byte first, cut at the field's length. With 384 units the field runs
    // from byte 8 to 8 + 2 * 384 = 776, where the folder flag sits, so a longer name would spill
    // into the flag.
    for (size_t k = 0; k < it.name.size() && k < PKG_NAME_UNITS; ++k) {
      pkg[rec + 8 + 2 * k] = static_cast<char>(it.name[k] & 0xFF);
      pkg[rec + 9 + 2 * k] = static_cast<char>(it.name[k] >> 8);
    }
    pkg[rec + 776] = it.folder ? 1 : 0;
    if (!it.folder) pkg += it.data;
  }
  return pkg;
}

struct ZipItem {
  std::string name;
  std::string data;
};

// A zip written by minizip, so hostile names can be stored as they are.
void BuildZip(const fs::path& path, const std::vector<ZipItem>& items) {
  // The assertions here return from this helper only. A caller carries on after a failure, though
  // the test is already marked as failed.
  zipFile z = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  ASSERT_NE(z, nullptr);
  for (const auto& it : items) {
    zip_fileinfo zi;
    std::memset(&zi, 0, sizeof zi);
    ASSERT_EQ(zipOpenNewFileInZip(z, it.name.c_str(), &zi, nullptr, 0, nullptr, 0, nullptr,
                                  Z_DEFLATED, Z_DEFAULT_COMPRESSION),
              ZIP_OK);
    // An entry without data is still opened and closed, so it exists in the archive with size
    // zero.
    if (!it.data.empty())
      zipWriteInFileInZip(z, it.data.data(), static_cast<unsigned>(it.data.size()));
    zipCloseFileInZip(z);
  }
  // Writes the central directory. Without it the file holds entries but is not a readable zip.
  zipClose(z, nullptr);
}

// Every file and folder below a root, as relative paths.
std::vector<std::string> Tree(const fs::path& root) {
  std::vector<std::string> out;
  // A missing root gives an empty list, the same as an empty folder.
  if (!fs::exists(root)) return out;
  for (auto& e : fs::recursive_directory_iterator(root))
    out.push_back(fs::relative(e.path(), root).string() + (e.is_directory() ? "/" : ""));
  // Directory iteration has no defined order, so the list is sorted to be comparable with a
  // literal or with another tree. The trailing slash on folders keeps a file and a folder of the
  // same name apart.
  std::sort(out.begin(), out.end());
  return out;
}

// Gives the same bytes for the same length, so a test can call it again to get the expected
// content. The i / 251 term stops the pattern from repeating every 256 bytes: byte 0 is 0, but
// byte 256 is 1.
std::string Bytes(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 31 + i / 251);
  return s;
}

}  // namespace

TEST(PrjPackage, OwnFormatFixtureUnpacks) {
  fs::path dir = testenv::MakeTempDir("own");
  // A name filling all 384 units of its field, without a NUL.
  std::u16string longName = u"attachfile\\" + std::u16string(250, u'a') + u"\\" +
                            std::u16string(PKG_NAME_UNITS - 262, u'b');
  // 11 units for the folder and its separator, 250, 1 and 122 add up to 384. Splitting the name
  // keeps each path component short enough for a usual file system limit of 255 bytes.
  ASSERT_EQ(longName.size(), static_cast<size_t>(PKG_NAME_UNITS));
  std::string big = Bytes(20000);
  WriteFile(dir / "Trip.qmm", BuildOwnPackage({{u"qmuser.qmx", false, "QMX"},
                                               {u"imagegrid", true, ""},
                                               {u"imagegrid\\Harbour", true, ""},
                                               {u"imagegrid\\Harbour\\image_0.jpg", false, big},
                                               {u"attachfile", true, ""},
                                               {longName, false, "LONG"},
                                               {u"qmuser.poi", false, ""}}));

  uint8_t rec[PKG_ITEM_BYTES];
  // Item numbers start at 1, so 6 is the long name among the seven items, while 8 and 0 lie just
  // outside the range and must return 1.
  ASSERT_EQ(ReadPkgItem(dir / "Trip.qmm", rec, 6), 0);
  EXPECT_EQ(DecodePkgItem(rec).name, longName);
  EXPECT_EQ(ReadPkgItem(dir / "Trip.qmm", rec, 8), 1);
  EXPECT_EQ(ReadPkgItem(dir / "Trip.qmm", rec, 0), 1);
  EXPECT_TRUE(IsOwnFormatPackage(dir / "Trip.qmm"));

  // The target folder does not exist yet, so unpacking has to create it.
  ASSERT_EQ(UnpackPackage(dir / "Trip.qmm", dir / "out"), PRJ_OK);
  EXPECT_EQ(ReadFile(dir / "out" / "qmuser.qmx"), "QMX");
  EXPECT_EQ(ReadFile(dir / "out" / "imagegrid" / "Harbour" / "image_0.jpg"), big);
  EXPECT_EQ(ReadFile(dir / "out" / "attachfile" / std::string(250, 'a') /
                     std::string(PKG_NAME_UNITS - 262, 'b')),
            "LONG");
  // An item of size zero must still produce a file.
  EXPECT_TRUE(fs::exists(dir / "out" / "qmuser.poi"));
  EXPECT_EQ(fs::file_size(dir / "out" / "qmuser.poi"), 0u);

  ASSERT_EQ(ExtractPkgItem(dir / "Trip.qmm", 4, dir / "one.jpg"), 0);
  EXPECT_EQ(ReadFile(dir / "one.jpg"), big);
}

// Hostile or broken own-format packages: refused before anything is written.
TEST(PrjPackage, HostileOwnFormatIsRefusedAndWritesNothing) {
  struct Case {
    const char* what;
    std::vector<OwnPkgItem> items;
    long long count = -1;
  };
  // Trailing numbers in an item are its offset and size, and the number after the item list is the
  // stored count. "count past the end" claims two records where one exists, and "data past the
  // end" claims 4096 bytes for a single one.
  std::vector<Case> cases = {
      {"parent", {{u"qmuser.qmx", false, "Q"}, {u"..\\evil", false, "E"}}},
      {"nested parent", {{u"a\\..\\..\\evil", false, "E"}}},
      {"slash parent", {{u"a/../../evil", false, "E"}}},
      {"absolute", {{u"\\evil", false, "E"}}},
      {"absolute slash", {{u"/tmp/evil", false, "E"}}},
      {"drive", {{u"C:\\evil", false, "E"}}},
      {"drive relative", {{u"C:evil", false, "E"}}},
      {"empty name", {{u"", false, "E"}}},
      {"dot", {{u".", true, ""}}},
      {"count past the end", {{u"qmuser.qmx", false, "Q"}}, 2},
      {"huge count", {{u"qmuser.qmx", false, "Q"}}, 0x7FFFFFFF},
      {"negative count", {{u"qmuser.qmx", false, "Q"}}, -5},
      {"data past the end", {{u"qmuser.qmx", false, "Q", -1, 4096}}},
      {"offset past the end", {{u"qmuser.qmx", false, "Q", 1 << 30, 1}}},
      {"negative size", {{u"qmuser.qmx", false, "Q", -1, -2}}},
      {"negative offset", {{u"qmuser.qmx", false, "Q", -8, 1}}},
  };
  for (const auto& c : cases) {
    fs::path dir = testenv::MakeTempDir("hostile");
    WriteFile(dir / "p.qmm", BuildOwnPackage(c.items, c.count));
    // The target sits two levels down so that a name climbing one step, such as ..\evil, would
    // land in a/ and show up in the listing of the whole temporary folder.
    fs::create_directories(dir / "a" / "out");
    EXPECT_EQ(UnpackPackage(dir / "p.qmm", dir / "a" / "out"), PRJ_ERR_OPEN_PRJ) << c.what;
    EXPECT_EQ(Tree(dir), (std::vector<std::string>{"a/", "a/out/", "p.qmm"})) << c.what;
  }
}

TEST(PrjPackage, UnreadablePackagesAreFailures) {
  fs::path dir = testenv::MakeTempDir("bad");
  fs::create_directories(dir / "out");
  EXPECT_EQ(UnpackPackage(dir / "missing.qmm", dir / "out"), PRJ_ERR_OPEN_PRJ);
  // Starts with the signature of a zip entry but has no archive behind it, so recognising the
  // first bytes is not enough to accept it.
  WriteFile(dir / "short.qmm", "PK\x03\x04 not much");
  EXPECT_EQ(UnpackPackage(dir / "short.qmm", dir / "out"), PRJ_ERR_OPEN_PRJ);
  WriteFile(dir / "empty.qmm", "");
  EXPECT_EQ(UnpackPackage(dir / "empty.qmm", dir / "out"), PRJ_ERR_OPEN_PRJ);
  EXPECT_TRUE(fs::is_empty(dir / "out"));
}

TEST(PrjPackage, HostileZipIsRefusedAndWritesNothing) {
  // Backslashes must count as separators and drive prefixes as absolute, even where the host
  // system treats them as plain characters. The last two names climb nowhere: one has a "."
  // component, the other a byte that is not valid UTF-8.
  const char* names[] = {"../evil.txt",       "a/../../evil.txt", "/abs.txt",
                         "C:/x.txt",          "C:x.txt",          "a\\..\\..\\e.txt",
                         "\\\\server\\x.txt", "ok/./x.txt",       "bad\xff.txt"};
  for (const char* n : names) {
    fs::path dir = testenv::MakeTempDir("zipslip");
    // The sound entry comes first, so checking names only while writing would leave qmuser.qmx
    // behind and fail the tree comparison.
    BuildZip(dir / "p.qmm", {{"qmuser.qmx", "Q"}, {n, "EVIL"}});
    fs::create_directories(dir / "a" / "out");
    EXPECT_EQ(UnpackPackage(dir / "p.qmm", dir / "a" / "out"), PRJ_ERR_OPEN_PRJ) << n;
    EXPECT_EQ(Tree(dir), (std::vector<std::string>{"a/", "a/out/", "p.qmm"})) << n;
  }
}

TEST(PrjPackage, DamagedZipIsRefused) {
  fs::path dir = testenv::MakeTempDir("damaged");
  std::string data(5000, 'x');
  BuildZip(dir / "p.qmm", {{"qmuser.qmx", data}});
  // A local header of 30 bytes and the 10-byte name qmuser.qmx put the compressed data at index
  // 40, the byte changed further down. A different entry name would move it.
  std::string z = ReadFile(dir / "p.qmm");
  // The central directory is at the end of a zip, so the first half lacks it.
  WriteFile(dir / "cut.qmm", z.substr(0, z.size() / 2));
  fs::create_directories(dir / "out");
  EXPECT_EQ(UnpackPackage(dir / "cut.qmm", dir / "out"), PRJ_ERR_OPEN_PRJ);
  // Flip a byte of the compressed data: the CRC check refuses the entry.
  z[40] = static_cast<char>(z[40] ^ 0x55);
  WriteFile(dir / "crc.qmm", z);
  // Accepts any failure code, unlike the cut archive above, which must give one particular code.
  EXPECT_NE(UnpackPackage(dir / "crc.qmm", dir / "out"), PRJ_OK);
}

TEST(PrjPackage, ExportedZipPassesUnzipAndUnpacksToTheSameTree) {
  fs::path dir = testenv::MakeTempDir("export");
  fs::path prj = dir / "Trip";
  WriteFile(prj / "qmuser.qmx", "QMX");
  WriteFile(prj / "qmuser.poi", Bytes(70000));
  WriteFile(prj / "imagegrid" / "Harbour" / "image_0.jpg", Bytes(300));
  WriteFile(prj / "imagegrid" / "Harbour" / "image" / "deep.jpg", "DEEP");  // kept
  WriteFile(prj / "Image" / "old.jpg", "OLD LAYOUT");                       // left out
  WriteFile(prj / "icon" / "pin.png", "PIN");
  WriteFile(prj / "attachfile" / "Reise über die Alpen.txt", "UTF-8 NAME");
  // An empty folder survives the round trip only if the export gives it an entry of its own, since
  // no file path implies it.
  fs::create_directories(prj / "attachfile" / "empty");

  // The working directory belongs to the whole process, so an export that changed it would affect
  // unrelated relative paths.
  fs::path cwd = fs::current_path();
  ASSERT_EQ(WritePrjZip(prj, dir / "Trip.qmm"), PRJ_OK);
  EXPECT_EQ(fs::current_path(), cwd);
  if (testenv::HaveProgram("unzip")) {
    std::string out;
    EXPECT_EQ(testenv::Run({"unzip", "-t", (dir / "Trip.qmm").string()}, &out), 0) << out;
  }
  ASSERT_EQ(UnpackPackage(dir / "Trip.qmm", dir / "back"), PRJ_OK);
  std::vector<std::string> expected = Tree(prj);
  // Drops the old-layout folder from the expectation. The prefix match is case-sensitive and
  // anchored at the start, so imagegrid/ and its nested image/ folder stay in.
  expected.erase(std::remove_if(expected.begin(), expected.end(),
                                [](const std::string& s) { return s.rfind("Image", 0) == 0; }),
                 expected.end());
  EXPECT_EQ(Tree(dir / "back"), expected);
  EXPECT_EQ(ReadFile(dir / "back" / "qmuser.poi"), Bytes(70000));
  EXPECT_EQ(ReadFile(dir / "back" / "attachfile" / "Reise über die Alpen.txt"), "UTF-8 NAME");
}

TEST(PrjPackage, FailedExportReportsAndKeepsTheOldFile) {
  fs::path dir = testenv::MakeTempDir("exportfail");
  WriteFile(dir / "Trip" / "qmuser.qmx", "QMX");
  // The project is still sound at this point, so this failure and the next come from the target
  // path alone.
  EXPECT_EQ(WritePrjZip(dir / "Trip", dir / "no" / "such" / "folder.qmm"), PRJ_ERR_CREATE_FILE);
  EXPECT_EQ(WritePrjZip(dir / "Trip", dir), PRJ_ERR_CREATE_FILE);  // a folder as target
  // An entry name the zip format cannot hold fails the export half-way.
  WriteFile(dir / "Trip" / "attachfile" / std::string(250, 'n'), "N");
  WriteFile(dir / "Trip.qmm", "OLD PACKAGE");
  EXPECT_EQ(WritePrjZip(dir / "Trip", dir / "Trip.qmm"), PRJ_ERR_CREATE_FILE);
  EXPECT_EQ(ReadFile(dir / "Trip.qmm"), "OLD PACKAGE");
  // The two extra entries are the Trip/ folder itself and Trip.qmm. A leftover partial file would
  // raise the count.
  EXPECT_EQ(Tree(dir).size(), Tree(dir / "Trip").size() + 2);  // no temporary left
}

// The export's partial file is always a new file: links planted under the
// names it could use are passed over and what they point to keeps its bytes.
TEST(PrjPackage, ExportNeverWritesThroughAPlantedLink) {
  fs::path dir = testenv::MakeTempDir("exportlink");
  WriteFile(dir / "Trip" / "qmuser.qmx", "QMX");
  WriteFile(dir / "victim", "KEEP");
  // At least one link must really have been planted, or the rest of the test would pass without
  // proving anything.
  ASSERT_GT(testenv::PlantTempLinks(dir / "Trip.qmm", dir / "victim", {".~Trip.qmm.tmp"}), 0);
  ASSERT_EQ(WritePrjZip(dir / "Trip", dir / "Trip.qmm"), PRJ_OK);
  EXPECT_EQ(ReadFile(dir / "victim"), "KEEP");
  // The finished package must be a regular file that replaced nothing but its own name, and its
  // first bytes show that a zip was written.
  EXPECT_FALSE(fs::is_symlink(dir / "Trip.qmm"));
  EXPECT_EQ(ReadFile(dir / "Trip.qmm").substr(0, 2), "PK");
}

// Progress of package work as the shell's dialog receives it.
struct ProgressLog : prjProgress_I {
  std::vector<std::pair<int, int>> steps;  // range, position
  void SetText(int, const std::u16string&) override {}
  void SetProgress(int range, int position) override { steps.emplace_back(range, position); }

  // Positions climb within one range and end full.
  void ExpectClimbsToTheEnd(int range, const char* what) const {
    // Stops here when nothing was reported, because back() on an empty vector is undefined.
    ASSERT_FALSE(steps.empty()) << what;
    // Starting below zero lets the first report be position 0. Repeated positions are allowed,
    // steps backwards are not.
    int last = -1;
    for (auto [r, pos] : steps) {
      EXPECT_EQ(r, range) << what;
      EXPECT_GE(pos, last) << what;
      EXPECT_LE(pos, r) << what;
      last = pos;
    }
    EXPECT_EQ(steps.back(), std::make_pair(range, range)) << what;
  }
};

TEST(PrjPackage, ProgressClimbsToTheEndOfEveryPackageKind) {
  fs::path dir = testenv::MakeTempDir("progress");
  WriteFile(dir / "Trip" / "qmuser.qmx", "QMX");
  WriteFile(dir / "Trip" / "qmuser.poi", Bytes(5000));
  WriteFile(dir / "Trip" / "icon" / "pin.png", "PIN");
  // The project holds four files, but this one is not exported, so the export's range must be 3.
  WriteFile(dir / "Trip" / "Image" / "old.jpg", "LEFT OUT");

  ProgressLog out;
  ASSERT_EQ(WritePrjZip(dir / "Trip", dir / "Trip.qmm", &out), PRJ_OK);
  out.ExpectClimbsToTheEnd(3, "export");  // the three files packed

  ProgressLog zipIn;
  fs::create_directories(dir / "fromzip");
  ASSERT_EQ(UnpackPackage(dir / "Trip.qmm", dir / "fromzip", &zipIn), PRJ_OK);
  zipIn.ExpectClimbsToTheEnd(1000, "zip import");  // an unpack counts bytes, in thousandths

  WriteFile(dir / "Own.qmm", BuildOwnPackage({{u"qmuser.qmx", false, "Q"},
                                              {u"icon", true, ""},
                                              {u"icon\\pin.png", false, "P"}}));
  ProgressLog ownIn;
  fs::create_directories(dir / "fromown");
  ASSERT_EQ(UnpackPackage(dir / "Own.qmm", dir / "fromown", &ownIn), PRJ_OK);
  ownIn.ExpectClimbsToTheEnd(1000, "own-format import");

  // A package is mostly its one database: the bar moves while that unpacks.
  WriteFile(dir / "Big" / "qmuser.qmx", "QMX");
  WriteFile(dir / "Big" / "qmuser.poi", Bytes(3 << 20));
  ASSERT_EQ(WritePrjZip(dir / "Big", dir / "Big.qmm", nullptr), PRJ_OK);
  WriteFile(dir / "BigOwn.qmm",
            BuildOwnPackage({{u"qmuser.qmx", false, "Q"}, {u"qmuser.poi", false, Bytes(3 << 20)}}));
  for (const char* pkg : {"Big.qmm", "BigOwn.qmm"}) {
    ProgressLog big;
    const fs::path to = dir / (std::string("from") + pkg);
    fs::create_directories(to);
    ASSERT_EQ(UnpackPackage(dir / pkg, to, &big), PRJ_OK) << pkg;
    big.ExpectClimbsToTheEnd(1000, pkg);
    // Counts reports strictly between empty and full. The 3-byte descriptor is less than a
    // thousandth of these 3 MiB packages, so reporting only after each file would give 0 and then
    // 1000, with nothing between.
    int between = 0;
    for (auto [r, pos] : big.steps) between += pos > 0 && pos < r;
    EXPECT_GE(between, 4) << pkg;
  }
}
