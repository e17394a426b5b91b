#include "plat/xdgdirs.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>

#include "common/testenv.h"

namespace fs = std::filesystem;

namespace {
using testenv::EnvGuard;

}  // namespace

TEST(XdgDirs, ProgramFolderLivesUnderDataHome) {
  EXPECT_EQ(xdg::ProgramFolder(), fs::path(getenv("XDG_DATA_HOME")) / "Ombrix");
  EnvGuard d("XDG_DATA_HOME", nullptr);
  EXPECT_EQ(xdg::ProgramFolder(), fs::path(getenv("HOME")) / ".local/share/Ombrix");
  EnvGuard r("XDG_DATA_HOME", "relative/path");  // ignored, as XDG says
  EXPECT_EQ(xdg::DataHome(), fs::path(getenv("HOME")) / ".local/share");
}

TEST(XdgDirs, DefaultWorkspaceInDocumentsElseHome) {
  fs::path home = getenv("HOME");
  EXPECT_EQ(xdg::DefaultWorkspace(), fs::path(getenv("XDG_DOCUMENTS_DIR")) / "OmbrixV4_Workspace");
  {
    // A configured Documents folder that does not exist counts as none.
    EnvGuard g("XDG_DOCUMENTS_DIR", (home / "NoSuchDocs").c_str());
    EXPECT_EQ(xdg::DefaultWorkspace(), home / "OmbrixV4_Workspace");
  }
  {
    // Without the variable the user-dirs.dirs entry counts.
    EnvGuard g("XDG_DOCUMENTS_DIR", nullptr);
    fs::path cfg = testenv::MakeTempDir("cfg");
    EnvGuard c("XDG_CONFIG_HOME", cfg.c_str());
    // Without the file the XDG default holds: ~/Documents, when it exists.
    fs::remove_all(home / "Documents");
    EXPECT_EQ(xdg::DocumentsFolder(), fs::path());
    fs::create_directories(home / "Documents");
    EXPECT_EQ(xdg::DefaultWorkspace(), home / "Documents" / "OmbrixV4_Workspace");
    fs::remove(home / "Documents");
    fs::create_directories(home / "Dokumente");
    testenv::WriteFile(
        cfg / "user-dirs.dirs",
        "# written by xdg-user-dirs-update\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
    EXPECT_EQ(xdg::DefaultWorkspace(), home / "Dokumente" / "OmbrixV4_Workspace");
    // Documents set to the home folder itself means "no Documents folder".
    testenv::WriteFile(cfg / "user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/\"\n");
    EXPECT_EQ(xdg::DocumentsFolder(), fs::path());
    EXPECT_EQ(xdg::DefaultWorkspace(), home / "OmbrixV4_Workspace");
  }
}

TEST(XdgDirs, SeedCopiesMissingAssetsOnceAndKeepsUserFiles) {
  fs::path assets = testenv::MakeTempDir("assets");
  testenv::WriteFile(assets / "icon" / "pin.png", "PIN");
  testenv::WriteFile(assets / "icon" / "flag.png", "FLAG");
  testenv::WriteFile(assets / "Template" / "Hiking" / "qmuser.qmx", "QMX");
  testenv::WriteFile(assets / "preload.dst", "DST");
  fs::permissions(assets / "preload.dst", fs::perms::owner_read);
  fs::path prog = testenv::MakeTempDir("prog") / "Ombrix";
  testenv::WriteFile(prog / "icon" / "pin.png", "EDITED");

  ASSERT_TRUE(xdg::SeedProgramFolder(prog, assets));
  EXPECT_EQ(testenv::ReadFile(prog / "icon" / "pin.png"), "EDITED");
  EXPECT_EQ(testenv::ReadFile(prog / "icon" / "flag.png"), "FLAG");
  EXPECT_EQ(testenv::ReadFile(prog / "Template" / "Hiking" / "qmuser.qmx"), "QMX");
  EXPECT_EQ(testenv::ReadFile(prog / "preload.dst"), "DST");
  EXPECT_TRUE((fs::status(prog / "preload.dst").permissions() & fs::perms::owner_write) !=
              fs::perms::none);

  // The user deletes a pool icon: a later start must not bring it back.
  fs::remove(prog / "icon" / "flag.png");
  ASSERT_TRUE(xdg::SeedProgramFolder(prog, assets));
  EXPECT_FALSE(fs::exists(prog / "icon" / "flag.png"));
}

TEST(XdgDirs, SeedWithoutAssetsStillMakesTheFolder) {
  fs::path prog = testenv::MakeTempDir("prog") / "a" / "Ombrix";
  EXPECT_TRUE(xdg::SeedProgramFolder(prog, fs::path()));
  EXPECT_TRUE(fs::is_directory(prog));
}

namespace {
// Rewrites an installed asset as a new release does: new bytes and a new
// modification time.
void Release(const fs::path& file, const std::string& bytes) {
  testenv::WriteFile(file, bytes);
  fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(10));
}
}  // namespace

TEST(XdgDirs, SeedRefreshesProgramFilesAndLeavesWhatTheUserDid) {
  fs::path assets = testenv::MakeTempDir("assets");
  testenv::WriteFile(assets / "icon" / "pin.png", "PIN1");
  testenv::WriteFile(assets / "icon" / "flag.png", "FLAG1");
  testenv::WriteFile(assets / "web" / "js" / "map.js", "JS1");
  testenv::WriteFile(assets / "Res" / "info.png", "INFO1");
  fs::path prog = testenv::MakeTempDir("prog") / "Ombrix";
  ASSERT_TRUE(xdg::SeedProgramFolder(prog, assets));
  EXPECT_TRUE(fs::exists(prog / xdg::kAssetManifest));

  // What the user does in the program folder...
  testenv::WriteFile(prog / "icon" / "pin.png", "MINE");                       // changed
  fs::remove(prog / "icon" / "flag.png");                                      // deleted
  fs::rename(prog / "web" / "js" / "map.js", prog / "web" / "js" / "old.js");  // renamed
  testenv::WriteFile(prog / "icon" / "own.png", "OWN");                        // added
  // ...and what the next release installs.
  Release(assets / "icon" / "pin.png", "PIN2");
  Release(assets / "icon" / "flag.png", "FLAG2");
  Release(assets / "web" / "js" / "map.js", "JS2");
  Release(assets / "Res" / "info.png", "INFO2");
  testenv::WriteFile(assets / "icon" / "star.png", "STAR");
  testenv::WriteFile(assets / "icon" / "own.png", "THEIRS");  // a name the user took first

  ASSERT_TRUE(xdg::SeedProgramFolder(prog, assets));
  const struct {
    const char* file;
    const char* bytes;  // nullptr: absent
  } cases[] = {
      {"icon/pin.png", "MINE"},  {"icon/flag.png", nullptr}, {"web/js/map.js", nullptr},
      {"web/js/old.js", "JS1"},  {"icon/own.png", "OWN"},    {"Res/info.png", "INFO2"},
      {"icon/star.png", "STAR"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    if (c.bytes)
      EXPECT_EQ(testenv::ReadFile(prog / c.file), c.bytes);
    else
      EXPECT_FALSE(fs::exists(prog / c.file));
  }

  // Once the user deletes a seeded file, a later release of it stays away
  // too, and a start with nothing new changes nothing.
  fs::remove(prog / "icon" / "star.png");
  Release(assets / "icon" / "star.png", "STAR2");
  ASSERT_TRUE(xdg::SeedProgramFolder(prog, assets));
  EXPECT_FALSE(fs::exists(prog / "icon" / "star.png"));
  const std::string settled = testenv::ReadFile(prog / xdg::kAssetManifest);
  ASSERT_TRUE(xdg::SeedProgramFolder(prog, assets));
  EXPECT_EQ(testenv::ReadFile(prog / xdg::kAssetManifest), settled);
}

TEST(XdgDirs, SeedOfAFolderFromTheFirstStartOnlySeedingAddsNewAssets) {
  // Earlier versions copied once and left a mark; their copies are adopted,
  // the user's edits stay, new assets arrive.
  fs::path assets = testenv::MakeTempDir("assets");
  testenv::WriteFile(assets / "icon" / "pin.png", "PIN");
  testenv::WriteFile(assets / "icon" / "flag.png", "FLAG");
  testenv::WriteFile(assets / "icon" / "star.png", "STAR");
  fs::path prog = testenv::MakeTempDir("prog") / "Ombrix";
  testenv::WriteFile(prog / ".ombrix-seeded", "1\n");
  testenv::WriteFile(prog / "icon" / "pin.png", "PIN");
  testenv::WriteFile(prog / "icon" / "flag.png", "EDITED");

  ASSERT_TRUE(xdg::SeedProgramFolder(prog, assets));
  EXPECT_EQ(testenv::ReadFile(prog / "icon" / "pin.png"), "PIN");
  EXPECT_EQ(testenv::ReadFile(prog / "icon" / "flag.png"), "EDITED");
  EXPECT_EQ(testenv::ReadFile(prog / "icon" / "star.png"), "STAR");
  EXPECT_FALSE(fs::exists(prog / ".ombrix-seeded"));

  // The adopted copy follows the next release; the edited one does not.
  Release(assets / "icon" / "pin.png", "PIN2");
  Release(assets / "icon" / "flag.png", "FLAG2");
  ASSERT_TRUE(xdg::SeedProgramFolder(prog, assets));
  EXPECT_EQ(testenv::ReadFile(prog / "icon" / "pin.png"), "PIN2");
  EXPECT_EQ(testenv::ReadFile(prog / "icon" / "flag.png"), "EDITED");
}

TEST(XdgDirs, SeedWithADamagedManifestKeepsTheUsersFiles) {
  fs::path assets = testenv::MakeTempDir("assets");
  testenv::WriteFile(assets / "icon" / "pin.png", "PIN");
  fs::path prog = testenv::MakeTempDir("prog") / "Ombrix";
  testenv::WriteFile(prog / xdg::kAssetManifest, "garbage\nzz 1 2 icon/pin.png\n\xff\xfe");
  testenv::WriteFile(prog / "icon" / "pin.png", "MINE");
  ASSERT_TRUE(xdg::SeedProgramFolder(prog, assets));
  EXPECT_EQ(testenv::ReadFile(prog / "icon" / "pin.png"), "MINE");
  // A later release does not replace a file that was never the seeded copy.
  Release(assets / "icon" / "pin.png", "PIN2");
  ASSERT_TRUE(xdg::SeedProgramFolder(prog, assets));
  EXPECT_EQ(testenv::ReadFile(prog / "icon" / "pin.png"), "MINE");
}

// Where the program finds its own files: beside an installed executable, in
// the build tree it was built in, else the system's folders; the
// environment's folder overrides them all.
TEST(XdgDirs, AssetsBesideTheInstalledProgramOrInItsBuildTree) {
  const fs::path root = testenv::MakeTempDir("assets");
  auto make = [&](const fs::path& rel) {
    fs::create_directories(root / rel);
    return root / rel;
  };
  const fs::path installed = make("prefix/share/ombrix");
  make("prefix/bin");
  const fs::path staged = make("build/share/ombrix");
  make("build/src/app/prod");
  std::ofstream(root / "build/CMakeCache.txt") << "# cache\n";
  make("bare/src/app/prod");  // a build tree whose assets were never staged
  std::ofstream(root / "bare/CMakeCache.txt") << "# cache\n";
  make("loose/bin");

  fs::path system;
  for (const char* c : {"/usr/local/share/ombrix", "/usr/share/ombrix"})
    if (system.empty() && fs::is_directory(c)) system = c;
  struct Case {
    const char* exe;
    fs::path expected;
  } cases[] = {
      {"prefix/bin/ombrix", installed}, {"build/src/app/prod/ombrix", staged},
      {"build/ombrix", staged},         {"bare/src/app/prod/ombrix", system},
      {"loose/bin/ombrix", system},
  };
  for (const Case& c : cases) EXPECT_EQ(xdg::AssetsFolderOf(root / c.exe), c.expected) << c.exe;

  EnvGuard over("OMBRIX_ASSETS_DIR", installed.c_str());
  EXPECT_EQ(xdg::InstalledAssetsFolder(), installed);
}

TEST(XdgDirs, CacheHomeFromTheEnvironmentElseHome) {
  EnvGuard c("XDG_CACHE_HOME", "/tmp/elsewhere-cache");
  EXPECT_EQ(xdg::CacheHome(), fs::path("/tmp/elsewhere-cache"));
  EnvGuard r("XDG_CACHE_HOME", "relative");
  EXPECT_EQ(xdg::CacheHome(), fs::path(getenv("HOME")) / ".cache");
}
