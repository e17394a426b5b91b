/*
 * Writes ZIP archives into a temporary directory and checks the resulting bytes. Most tests read
 * the archive back with Parse, which walks the central directory and holds each local header
 * against it, and then compare the entries returned. The oracle tests hand a whole folder tree to
 * unzip, zipinfo and Python instead. A writer is created, given entries and then closed; a failed
 * add is remembered, and the close reports it even when a later add succeeded.
 */
#include "settings/zipwriter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "common/testenv.h"

namespace fs = std::filesystem;

namespace {

// ZIP numbers are little-endian: bytes 34 12 give 0x1234. The uint8_t casts keep a char of 0x80 or
// more from being sign-extended into the upper bits. The caller must make sure that both bytes
// exist.
uint32_t Get16(const std::string& b, size_t at) {
  return uint8_t(b[at]) | uint32_t(uint8_t(b[at + 1])) << 8;
}
// The low half comes first, so the bytes 50 4B 05 06 read as 0x06054B50.
uint32_t Get32(const std::string& b, size_t at) {
  return Get16(b, at) | Get16(b, at + 2) << 16;
}

// Numbers, name and centralExtra come from the central directory; localExtra and data are cut out
// behind the local header.
struct Entry {
  uint32_t flags, method, dosTime, crc, compSize, size, extAttr, offset;
  std::string name;
  std::string localExtra, centralExtra;
  std::string data;
};

// Reads an archive back from its central directory, checking each local
// header against it.
std::vector<Entry> Parse(const std::string& z) {
  std::vector<Entry> out;
  EXPECT_GE(z.size(), 22u);
  // EXPECT_GE records a failure but carries on, so this return is what keeps the unsigned
  // subtraction below from wrapping around.
  if (z.size() < 22) return out;
  // An end record without an archive comment is exactly 22 bytes, so it must be the tail of the
  // file.
  const size_t eocd = z.size() - 22;
  EXPECT_EQ(Get32(z, eocd), 0x06054B50u);
  const uint32_t n = Get16(z, eocd + 10);
  EXPECT_EQ(Get16(z, eocd + 8), n);
  const uint32_t dirSize = Get32(z, eocd + 12);
  size_t p = Get32(z, eocd + 16);
  // The directory has to end exactly where the end record begins, with no gap or overlap.
  EXPECT_EQ(p + dirSize, eocd);
  for (uint32_t i = 0; i < n; ++i) {
    Entry e{};
    EXPECT_EQ(Get32(z, p), 0x02014B50u);
    EXPECT_EQ(Get16(z, p + 4), 0x0B17u);
    e.flags = Get16(z, p + 8);
    e.method = Get16(z, p + 10);
    // The time field is stored before the date field, so time lands in the low 16 bits and date in
    // the high 16.
    e.dosTime = Get16(z, p + 12) | Get16(z, p + 14) << 16;
    e.crc = Get32(z, p + 16);
    e.compSize = Get32(z, p + 20);
    e.size = Get32(z, p + 24);
    const uint32_t nameLen = Get16(z, p + 28), extraLen = Get16(z, p + 30);
    // The central timestamp field is 4 bytes of id and length, 1 flag byte and one 4-byte time, 9
    // in all. The local one below holds three times: 4 + 1 + 12 = 17.
    EXPECT_EQ(extraLen, 9u);
    e.extAttr = Get32(z, p + 38);
    e.offset = Get32(z, p + 42);
    e.name = z.substr(p + 46, nameLen);
    e.centralExtra = z.substr(p + 46 + nameLen, extraLen);
    // 46 is the fixed part of a central record. Entry comments are not counted, so a record
    // carrying one would make the next signature check fail.
    p += 46 + nameLen + extraLen;
    const size_t l = e.offset;
    EXPECT_EQ(Get32(z, l), 0x04034B50u);
    EXPECT_EQ(Get16(z, l + 6), e.flags) << "local flags of " << e.name;
    EXPECT_EQ(Get16(z, l + 10) | Get16(z, l + 12) << 16, e.dosTime);
    EXPECT_EQ(Get32(z, l + 14), e.crc);
    EXPECT_EQ(Get32(z, l + 18), e.compSize);
    EXPECT_EQ(Get32(z, l + 22), e.size);
    EXPECT_EQ(z.substr(l + 30, Get16(z, l + 26)), e.name);
    const uint32_t localExtraLen = Get16(z, l + 28);
    EXPECT_EQ(localExtraLen, 17u);
    // Uses the name length from the central record, which relies on the local name being equal, as
    // compared above.
    e.localExtra = z.substr(l + 30 + nameLen, localExtraLen);
    e.data = z.substr(l + 30 + nameLen + localExtraLen, e.compSize);
    out.push_back(e);
  }
  return out;
}

class ZipWriterTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = testenv::MakeTempDir("zip");
    zip_ = dir_ / "out.zip";
  }
  // Uses EXPECT because ASSERT macros cannot be used in a function that returns a value; callers
  // can check for null themselves. The writer must be handed to ZipWriterClose to complete the
  // archive.
  ZipWriter_S* Create() {
    ZipWriter_S* w = nullptr;
    EXPECT_EQ(ZipWriterCreate(&w, zip_.u16string().c_str()), ZIP_OK);
    return w;
  }
  int AddFile(ZipWriter_S* w, const std::u16string& name, const fs::path& src) {
    return ZipWriterAddEntry(w, name.c_str(), src.u16string().c_str(), ZIP_KIND_FILE);
  }
  int AddFolder(ZipWriter_S* w, const std::u16string& name) {
    return ZipWriterAddEntry(w, name.c_str(), nullptr, ZIP_KIND_FOLDER);
  }
  // Also called while a writer is still open, to compare the file on disk before and after a
  // failed add.
  std::string Bytes() { return testenv::ReadFile(zip_); }

  fs::path dir_, zip_;
};

TEST_F(ZipWriterTest, EmptyArchiveIsOneEndRecord) {
  ZipWriter_S* w = Create();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(ZipWriterClose(w), ZIP_OK);
  const std::string z = Bytes();
  ASSERT_EQ(z.size(), 22u);
  EXPECT_EQ(Get32(z, 0), 0x06054B50u);
  EXPECT_EQ(Get16(z, 8), 0u);
  EXPECT_EQ(Get32(z, 12), 0u);
  EXPECT_EQ(Get32(z, 16), 0u);
}

TEST_F(ZipWriterTest, EntryNamesAndFlags) {
  testenv::WriteFile(dir_ / "a.txt", "hello");
  ZipWriter_S* w = Create();
  EXPECT_EQ(AddFolder(w, u"photo"), ZIP_OK);
  EXPECT_EQ(AddFolder(w, u"icon/"), ZIP_OK);
  // Backslashes become slashes, and a folder name gets a final slash only if it has none, so
  // "icon/" above is not doubled.
  EXPECT_EQ(AddFolder(w, u"imagegrid\\L1"), ZIP_OK);
  EXPECT_EQ(AddFile(w, u"photo\\sub\\a.txt", dir_ / "a.txt"), ZIP_OK);
  EXPECT_EQ(AddFile(w, u"Zürich 台北.txt", dir_ / "a.txt"), ZIP_OK);
  EXPECT_EQ(ZipWriterClose(w), ZIP_OK);

  const auto e = Parse(Bytes());
  ASSERT_EQ(e.size(), 5u);
  const char* names[] = {"photo/", "icon/", "imagegrid/L1/", "photo/sub/a.txt",
                         "Z\xC3\xBCrich \xE5\x8F\xB0\xE5\x8C\x97.txt"};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(e[i].name, names[i]);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(e[i].size, 0u);
    EXPECT_EQ(e[i].compSize, 0u);
    EXPECT_EQ(e[i].crc, 0u);
    EXPECT_EQ(e[i].extAttr, 0x41C00010u);
  }
  // Only the non-ASCII name carries the UTF-8 flag; nothing else is set.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(e[i].flags, 0u) << names[i];
  EXPECT_EQ(e[4].flags, 0x0800u);
  for (const auto& x : e) EXPECT_EQ(x.method, 0u);
  EXPECT_EQ(e[3].extAttr, 0x81800000u);
  EXPECT_EQ(e[3].data, "hello");
}

TEST_F(ZipWriterTest, OffsetsSizesAndCrc) {
  std::string big(40000, '\0');
  // i * 7 alone repeats every 256 bytes as a char. Adding i >> 9 gives each of the 79 blocks of
  // 512 bytes its own shift, so a chunk copied twice or out of order changes the data.
  for (size_t i = 0; i < big.size(); ++i) big[i] = char(i * 7 + (i >> 9));
  testenv::WriteFile(dir_ / "big.bin", big);  // spans several copy chunks
  testenv::WriteFile(dir_ / "empty", "");
  ZipWriter_S* w = Create();
  EXPECT_EQ(AddFile(w, u"big.bin", dir_ / "big.bin"), ZIP_OK);
  EXPECT_EQ(AddFile(w, u"empty", dir_ / "empty"), ZIP_OK);
  EXPECT_EQ(ZipWriterClose(w), ZIP_OK);
  const auto e = Parse(Bytes());
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].offset, 0u);
  // Local header, 7 name bytes, 17 extra bytes and the data put the second entry at 40054.
  EXPECT_EQ(e[1].offset, 30u + 7 + 17 + 40000);
  EXPECT_EQ(e[0].size, 40000u);
  EXPECT_EQ(e[0].crc, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(big.data()), big.size())));
  EXPECT_EQ(e[0].data, big);
  EXPECT_EQ(e[1].crc, 0u);
  EXPECT_EQ(e[1].size, 0u);
}

// Switches the process time zone for one scope. tzset is called after each change because
// localtime_r is not required to look at TZ again by itself.
class ScopedTz {
 public:
  explicit ScopedTz(const char* tz) {
    // Copies the value, since setenv may invalidate the pointer from getenv. had_ tells an unset
    // variable from an empty one, so the destructor can restore either state.
    if (const char* old = getenv("TZ")) old_ = old, had_ = true;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ScopedTz() {
    if (had_)
      setenv("TZ", old_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  std::string old_;
  bool had_ = false;
};

TEST_F(ZipWriterTest, TimesAreLocalForFilesAndFoldersAndExtraFieldHoldsUnixTimes) {
  // POSIX TZ strings count offsets westward, so minus 3 means local time is ahead of UTC.
  ScopedTz tz("UTC-3");  // three hours east of UTC, no daylight saving
  testenv::WriteFile(dir_ / "t.txt", "x");
  struct tm tm {};
  tm.tm_year = 2021 - 1900;
  tm.tm_mon = 5;
  tm.tm_mday = 15;
  tm.tm_hour = 7;  // 10:20:31 local
  tm.tm_min = 20;
  tm.tm_sec = 31;
  // timegm reads the fields as UTC, so 07:20:31 here is 10:20:31 in the zone set above.
  const time_t mtime = timegm(&tm);
  // utimensat takes access time first, then modification time. The 100 seconds between them show
  // up a writer that mixes the two.
  struct timespec ts[2] = {{mtime - 100, 0}, {mtime, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (dir_ / "t.txt").c_str(), ts, 0), 0);

  ZipWriter_S* w = Create();
  // A folder entry has no source file to take a time from, so its time is expected to lie between
  // these two clock readings.
  const time_t before = time(nullptr);
  EXPECT_EQ(AddFile(w, u"t.txt", dir_ / "t.txt"), ZIP_OK);
  EXPECT_EQ(AddFolder(w, u"d"), ZIP_OK);
  const time_t after = time(nullptr);
  EXPECT_EQ(ZipWriterClose(w), ZIP_OK);
  const auto e = Parse(Bytes());
  ASSERT_EQ(e.size(), 2u);

  // DOS dates hold years since 1980 from bit 9, the month from bit 5 and the day below: 2021 gives
  // 41. Seconds are stored in steps of two, so 31 becomes 15 in the next check.
  const uint32_t date = (41u << 9) | (6u << 5) | 15u;
  EXPECT_EQ(e[0].dosTime, date << 16 | (10u << 11) | (20u << 5) | 15u);
  ASSERT_EQ(e[0].localExtra.size(), 17u);
  EXPECT_EQ(e[0].localExtra.substr(0, 2), "UT");
  EXPECT_EQ(Get16(e[0].localExtra, 2), 13u);
  // Three low bits are set, one for each time in the local field: 1 flag byte + 3 * 4 = 13 bytes
  // of content.
  EXPECT_EQ(uint8_t(e[0].localExtra[4]), 7u);
  EXPECT_EQ(Get32(e[0].localExtra, 5), uint32_t(mtime));
  EXPECT_EQ(Get32(e[0].localExtra, 9), uint32_t(mtime - 100));
  // The central copy keeps flag 7 but carries only the modification time, hence length 5. The
  // count of 3 is needed because the literal contains a zero byte that would otherwise end the
  // string.
  EXPECT_EQ(e[0].centralExtra, e[0].localExtra.substr(0, 2) + std::string("\x05\x00\x07", 3) +
                                   e[0].localExtra.substr(5, 4));

  // The folder's DOS time is the local clock reading of its Unix time.
  const time_t folderTime = Get32(e[1].localExtra, 5);
  EXPECT_GE(folderTime, before);
  EXPECT_LE(folderTime, after);
  struct tm local {};
  localtime_r(&folderTime, &local);
  // tm_year counts from 1900 and DOS years from 1980, hence the 80; tm_mon starts at 0 and DOS
  // months at 1.
  EXPECT_EQ(e[1].dosTime >> 16,
            uint32_t((local.tm_year - 80) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday));
  EXPECT_EQ(e[1].dosTime & 0xFFFF,
            uint32_t(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2));
}

TEST_F(ZipWriterTest, BadArgumentsAndNameLimits) {
  testenv::WriteFile(dir_ / "a", "a");
  EXPECT_EQ(ZipWriterAddEntry(nullptr, u"x", nullptr, ZIP_KIND_FOLDER), ZIP_ERR_ARGS);
  EXPECT_EQ(ZipWriterClose(nullptr), ZIP_ERR_ARGS);
  ZipWriter_S* w = nullptr;
  EXPECT_EQ(ZipWriterCreate(&w, (dir_ / "no" / "such" / "x.zip").u16string().c_str()),
            ZIP_ERR_OPEN);
  EXPECT_EQ(w, nullptr);

  w = Create();
  const std::u16string src = (dir_ / "a").u16string();
  // The limit is 259 characters, counted after a folder's slash is added: a folder of 258 fits,
  // one of 259 would become 260 and is refused.
  const std::u16string name259(259, u'n'), name260(260, u'n');
  const std::u16string folder258(258, u'f');  // 259 with its "/"
  const std::u16string folder259 = folder258 + u"g";
  // A high surrogate without its partner is not valid UTF-16 and has no UTF-8 form.
  const std::u16string lone = std::u16string(u"bad") + char16_t(0xD800);
  // Six calls must be refused and the last two accepted, so the finished archive holds exactly two
  // entries.
  const struct {
    const char16_t* name;
    const char16_t* src;
    int kind;
    int result;
  } cases[] = {
      {u"x", src.c_str(), 7, ZIP_ERR_ARGS},
      {u"", src.c_str(), ZIP_KIND_FILE, ZIP_ERR_ARGS},
      {nullptr, nullptr, ZIP_KIND_FOLDER, ZIP_ERR_ARGS},
      {name260.c_str(), src.c_str(), ZIP_KIND_FILE, ZIP_ERR_ARGS},
      {lone.c_str(), src.c_str(), ZIP_KIND_FILE, ZIP_ERR_ARGS},
      {folder259.c_str(), nullptr, ZIP_KIND_FOLDER, ZIP_ERR_ARGS},
      {name259.c_str(), src.c_str(), ZIP_KIND_FILE, ZIP_OK},
      {folder258.c_str(), nullptr, ZIP_KIND_FOLDER, ZIP_OK},
  };
  for (const auto& c : cases) EXPECT_EQ(ZipWriterAddEntry(w, c.name, c.src, c.kind), c.result);
  // A file entry without a name is named after its source.
  EXPECT_EQ(ZipWriterAddEntry(w, nullptr, u"a", ZIP_KIND_FILE), ZIP_ERR_OPEN);  // not in cwd
  EXPECT_EQ(ZipWriterClose(w), ZIP_ERR_OPEN);  // the last failure reaches the caller
  const auto e = Parse(Bytes());
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].name.size(), 259u);
  EXPECT_EQ(e[1].name.size(), 259u);
}

TEST_F(ZipWriterTest, FailedEntryLeavesArchiveAsItWas) {
  testenv::WriteFile(dir_ / "a", "first");
  fs::create_directory(dir_ / "folder");
  ZipWriter_S* w = Create();
  ASSERT_EQ(AddFile(w, u"a", dir_ / "a"), ZIP_OK);
  const std::string before = Bytes();

  EXPECT_EQ(AddFile(w, u"missing", dir_ / "missing"), ZIP_ERR_OPEN);
  EXPECT_EQ(AddFile(w, u"folder", dir_ / "folder"), ZIP_ERR_OPEN);
  // Reading fails after the provisional header was written.
  EXPECT_EQ(AddFile(w, u"mem", "/proc/self/mem"), ZIP_ERR_READ);
  // Byte equality shows that nothing of the three failed entries remains, including the header
  // already written for the last one.
  EXPECT_EQ(Bytes(), before);

  ASSERT_EQ(AddFile(w, u"b", dir_ / "a"), ZIP_OK);
  // The read error is still reported although the add after it succeeded.
  EXPECT_EQ(ZipWriterClose(w), ZIP_ERR_READ);
  const auto e = Parse(Bytes());
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[1].name, "b");
  // 53 is where the first entry ends, so the new entry follows it directly.
  EXPECT_EQ(e[1].offset, 30u + 1 + 17 + 5);
}

TEST_F(ZipWriterTest, RefusesFilesBeyondFourGiB) {
  const fs::path huge = dir_ / "huge";
  // 0xFFFFFFFF fits in 32 bits but is refused too, since ZIP reserves it as the marker for ZIP64
  // sizes. The second size has 5 in its low 32 bits, so a writer that truncated it would see a
  // tiny file.
  for (uint64_t size : {uint64_t(0xFFFFFFFF), uint64_t(0x100000000) + 5}) {
    {
      const int fd = open(huge.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(ftruncate(fd, off_t(size)), 0);  // sparse: no disk used
      close(fd);
    }
    ZipWriter_S* w = Create();
    EXPECT_EQ(AddFolder(w, u"d"), ZIP_OK);
    const std::string before = Bytes();
    EXPECT_EQ(AddFile(w, u"huge", huge), ZIP_ERR_TOO_LARGE);
    EXPECT_EQ(Bytes(), before);
    EXPECT_EQ(ZipWriterClose(w), ZIP_ERR_TOO_LARGE);
    // Only the folder is left. In the second pass this also shows that creating a writer on an
    // existing path starts a new archive.
    EXPECT_EQ(Parse(Bytes()).size(), 1u);
  }
  fs::remove(huge);
}

TEST_F(ZipWriterTest, WriteFailuresReachTheCaller) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  ZipWriter_S* w = nullptr;
  // /dev/full opens normally and fails on writing with a "no space" error, so creation succeeds
  // and the first add has to report the problem.
  ASSERT_EQ(ZipWriterCreate(&w, u"/dev/full"), ZIP_OK);
  EXPECT_EQ(AddFolder(w, u"d"), ZIP_ERR_WRITE);
  EXPECT_EQ(ZipWriterClose(w), ZIP_ERR_WRITE);
}

// Outside tools as oracles: a zipped folder tree must pass unzip -t, show
// stored entries with the extended timestamp in zipinfo, and read back in
// Python's zipfile with the same names and contents.
class ZipWriterOracle : public ZipWriterTest {
 protected:
  // Makes three files and four folders, one of them empty, which is where the count of 7 entries
  // in the zipinfo test comes from.
  void BuildTree() {
    src_ = dir_ / "prj";
    testenv::WriteFile(src_ / "qmuser.qmx", "<qmPROJECT/>\n");
    testenv::WriteFile(src_ / "icon" / "pin.png", std::string(3000, '\x89'));
    testenv::WriteFile(src_ / "attachfile" / "Zürich 台北.txt", "non-ASCII name\n");
    fs::create_directories(src_ / "imagegrid" / "empty");
  }
  // Goes depth first and adds each folder before its contents. Prefixes are joined with a
  // backslash, so the writer's conversion to slashes is exercised as well.
  void AddTree(ZipWriter_S* w, const fs::path& folder, const std::u16string& prefix) {
    std::vector<fs::directory_entry> items(fs::directory_iterator(folder), {});
    // directory_iterator returns items in no fixed order; the Python test compares its output line
    // by line and needs a stable one.
    std::sort(items.begin(), items.end());
    for (const auto& it : items) {
      const std::u16string rel = prefix + it.path().filename().u16string();
      if (it.is_directory()) {
        EXPECT_EQ(AddFolder(w, rel), ZIP_OK);
        AddTree(w, it.path(), rel + u"\\");
      } else {
        EXPECT_EQ(AddFile(w, rel, it.path()), ZIP_OK);
      }
    }
  }
  void Zip() {
    BuildTree();
    ZipWriter_S* w = Create();
    AddTree(w, src_, u"");
    ASSERT_EQ(ZipWriterClose(w), ZIP_OK);
  }
  fs::path src_;
};

TEST_F(ZipWriterOracle, UnzipTestAndZipinfo) {
  if (!testenv::HaveProgram("unzip") || !testenv::HaveProgram("zipinfo"))
    GTEST_SKIP() << "unzip not installed";
  Zip();
  std::string out;
  EXPECT_EQ(testenv::Run({"unzip", "-t", zip_.string()}, &out), 0) << out;
  EXPECT_NE(out.find("No errors detected"), std::string::npos) << out;
  EXPECT_EQ(testenv::Run({"zipinfo", "-v", zip_.string()}, &out), 0) << out;
  size_t stored = 0, ut = 0;
  // 19 is the length of "compression method:", and the 13 characters after the padding are
  // compared with "none (stored)". Each match adds 1.
  for (size_t p = 0; (p = out.find("compression method:", p)) != std::string::npos; ++p)
    stored += out.compare(out.find_first_not_of(' ', p + 19), 13, "none (stored)") == 0;
  // 0x5455 is the field id "UT" read as a little-endian number.
  for (size_t p = 0; (p = out.find("0x5455", p)) != std::string::npos; ++p) ++ut;
  EXPECT_EQ(stored, 7u) << out;
  EXPECT_EQ(ut, 7u) << out;

  const fs::path x = dir_ / "x";
  EXPECT_EQ(testenv::Run({"unzip", "-q", zip_.string(), "-d", x.string()}, &out), 0) << out;
  EXPECT_EQ(testenv::ReadFile(x / "attachfile" / "Zürich 台北.txt"), "non-ASCII name\n");
  EXPECT_EQ(testenv::ReadFile(x / "icon" / "pin.png"), std::string(3000, '\x89'));
  EXPECT_TRUE(fs::is_directory(x / "imagegrid" / "empty"));
}

TEST_F(ZipWriterOracle, PythonZipfileReadsNamesAndContents) {
  if (!testenv::HaveProgram("python3")) GTEST_SKIP() << "python3 not installed";
  Zip();
  // testzip returns None when every entry's CRC matches. The slice of 14 bytes drops the newline
  // from the text file's 15. For other entries the last argument is empty, but print still writes
  // the separator, so their expected lines end in a space.
  const std::string script =
      "import sys, zipfile\n"
      "z = zipfile.ZipFile(sys.argv[1])\n"
      "assert z.testzip() is None\n"
      "for i in z.infolist():\n"
      "    d = z.read(i)\n"
      "    print(i.filename, i.compress_type, len(d), d[:14].decode('latin-1') if "
      "i.filename.endswith('.txt') else '')\n";
  std::string out;
  ASSERT_EQ(testenv::Run({"python3", "-c", script, zip_.string()}, &out), 0) << out;
  EXPECT_EQ(out,
            "attachfile/ 0 0 \n"
            "attachfile/Zürich 台北.txt 0 15 non-ASCII name\n"
            "icon/ 0 0 \n"
            "icon/pin.png 0 3000 \n"
            "imagegrid/ 0 0 \n"
            "imagegrid/empty/ 0 0 \n"
            "qmuser.qmx 0 13 \n");
}

}  // namespace
