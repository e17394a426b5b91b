/*
 * Checks how a path object tells folders from files on the real file system and where it finds the
 * name within a path. A temporary folder supplies the entries, and UTF-8 paths are converted to
 * UTF-16 before they are handed over.
 */
#include "utDM/pathstr.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "common/testenv.h"
#include "utDM/utf.h"

namespace fs = std::filesystem;

TEST(PathStr, FolderAndFileTests) {
  fs::path dir = testenv::MakeTempDir("paths");
  fs::create_directories(dir / "ro");
  fs::create_directories(dir / ".hidden");
  ::chmod((dir / "ro").c_str(), 0555);
  testenv::WriteFile(dir / "photo.jpg", "x");
  // A name this long exceeds what Linux file systems accept, so the lookup fails and must count as
  // not found.
  std::string longName(5000, 'n');
  struct {
    std::string path;
    bool folder, file;
    int nameStart;
  } cases[] = {
      {dir.string(), true, false, -1},
      {(dir / "ro").string(), true, false, -1},
      {(dir / ".hidden").string(), true, false, -1},
      {(dir / "ro").string() + "/", false, false, -1},  // trailing separator is never found
      {"/", false, false, -1},
      {(dir / "photo.jpg").string(), false, true, int((dir.string() + "/").size())},
      {(dir / "missing").string(), false, false, -1},
      {"", false, false, -1},
      {(dir / longName).string(), false, false, -1},
  };
  for (auto& c : cases) {
    PathStr_S p(FromUtf8(c.path).c_str());
    EXPECT_EQ(p.separator, u'/');
    EXPECT_EQ(p.IsFolder(), c.folder) << c.path.substr(0, 200);
    EXPECT_EQ(p.IsFile(), c.file) << c.path.substr(0, 200);
    // The name start is -1 unless the path is an existing file; otherwise it is the index just
    // after the last separator.
    EXPECT_EQ(p.NameStart(), c.nameStart) << c.path.substr(0, 200);
  }
  ::chmod((dir / "ro").c_str(), 0755);
}

TEST(PathStr, NonAsciiPathsAreFound) {
  fs::path dir = testenv::MakeTempDir("paths");
  fs::path file = dir / "Zürich €.gpx";
  testenv::WriteFile(file, "x");
  PathStr_S p(FromUtf8(file.string()).c_str());
  EXPECT_TRUE(p.IsFile());
  // After Free the path is null, and asking about it gives false.
  p.Free();
  EXPECT_EQ(p.path, nullptr);
  EXPECT_FALSE(p.IsFile());
}
