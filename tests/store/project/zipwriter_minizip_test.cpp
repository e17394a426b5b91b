// The zip writer's archives read back with minizip, the zip library that
// package import uses: every entry of a folder tree comes back unchanged.
#include <gtest/gtest.h>
#include <minizip/unzip.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/testenv.h"
#include "settings/zipwriter.h"

namespace fs = std::filesystem;

namespace {

// Walks the folder depth first and gives each folder its own entry before its contents, so empty
// folders reach the archive too. It returns void because ASSERT_EQ needs that; a failed assertion
// leaves only the current level of the recursion.
void AddTree(ZipWriter_S* w, const fs::path& folder, const std::u16string& prefix) {
  std::vector<fs::directory_entry> items(fs::directory_iterator(folder), {});
  // Directory iteration has no defined order; sorting fixes the order of entries.
  std::sort(items.begin(), items.end());
  for (const auto& it : items) {
    const std::u16string rel = prefix + it.path().filename().u16string();
    if (it.is_directory()) {
      // The name is passed without a trailing slash, yet Unpack knows folders by one, so the round
      // trip also checks that the writer adds it.
      ASSERT_EQ(ZipWriterAddEntry(w, rel.c_str(), nullptr, ZIP_KIND_FOLDER), ZIP_OK);
      AddTree(w, it.path(), rel + u"/");
    } else {
      ASSERT_EQ(ZipWriterAddEntry(w, rel.c_str(), it.path().u16string().c_str(), ZIP_KIND_FILE),
                ZIP_OK);
    }
  }
}

// Relative path -> contents ("/" for a folder).
std::map<std::string, std::string> Snapshot(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string rel = fs::relative(e.path(), root).generic_string();
    out[rel] = e.is_directory() ? "/" : testenv::ReadFile(e.path());
  }
  return out;
}

// Unpacks every entry under its stored name, as package import does.
int Unpack(const fs::path& zip, const fs::path& into) {
  unzFile z = unzOpen64(zip.c_str());
  // -1 can never equal an expected entry count, so the caller's comparison fails.
  if (!z) return -1;
  unz_global_info64 gi{};
  EXPECT_EQ(unzGetGlobalInfo64(z, &gi), UNZ_OK);
  int n = 0;
  for (int r = unzGoToFirstFile(z); r == UNZ_OK; r = unzGoToNextFile(z), ++n) {
    char name[1024];
    unz_file_info64 info{};
    EXPECT_EQ(unzGetCurrentFileInfo64(z, &info, name, sizeof name, nullptr, 0, nullptr, 0), UNZ_OK);
    EXPECT_EQ(info.compression_method, 0u);
    const std::string entry(name);
    if (!entry.empty() && entry.back() == '/') {
      fs::create_directories(into / entry);
      continue;
    }
    EXPECT_EQ(unzOpenCurrentFile(z), UNZ_OK);
    // The buffer takes its size from the entry's own record, and one read must fill it; an empty
    // file expects 0 bytes.
    std::string data(info.uncompressed_size, '\0');
    EXPECT_EQ(unzReadCurrentFile(z, data.data(), unsigned(data.size())), int(data.size()));
    // minizip reports a CRC mismatch only here, once all the data has been read.
    EXPECT_EQ(unzCloseCurrentFile(z), UNZ_OK) << "CRC of " << entry;
    testenv::WriteFile(into / entry, data);
  }
  // The loop also ends on an error, so a walk cut short shows up as a count below the archive's
  // own.
  EXPECT_EQ(gi.number_entry, uint64_t(n));
  unzClose(z);
  return n;
}

TEST(ZipWriterMinizip, RoundTripRestoresTheTree) {
  const fs::path dir = testenv::MakeTempDir("zipmz");
  const fs::path src = dir / "prj";
  testenv::WriteFile(src / "qmuser.qmx", "\xFF\xFE<\0q\0");
  std::string db(70000, '\0');
  // 31 is odd, so the bytes (7, 38, 69, ...) run through all 256 values, NUL included, before
  // repeating.
  for (size_t i = 0; i < db.size(); ++i) db[i] = char(i * 31 + 7);
  testenv::WriteFile(src / "qmuser.poi", db);
  testenv::WriteFile(src / "icon" / "pin.png", "png");
  testenv::WriteFile(src / "attachfile" / "Zürich 台北.txt", "non-ASCII");
  testenv::WriteFile(src / "attachfile" / "empty.bin", "");
  fs::create_directories(src / "imagegrid" / "map.jpg" / "0");

  const fs::path zip = dir / "prj.qmm";
  ZipWriter_S* w = nullptr;
  ASSERT_EQ(ZipWriterCreate(&w, zip.u16string().c_str()), ZIP_OK);
  AddTree(w, src, u"");
  ASSERT_EQ(ZipWriterClose(w), ZIP_OK);

  const fs::path out = dir / "out";
  // Five files plus five folders: icon, attachfile, imagegrid, map.jpg and 0. The root gets no
  // entry.
  EXPECT_EQ(Unpack(zip, out), 10);
  EXPECT_EQ(Snapshot(out), Snapshot(src));
}

}  // namespace
