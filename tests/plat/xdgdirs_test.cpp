#include "plat/xdgdirs.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

#include "common/testenv.h"

namespace fs = std::filesystem;

namespace {
// Sets an environment variable for one scope and restores it afterwards.
class EnvGuard {
 public:
  EnvGuard(const char* name, const char* value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~EnvGuard() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};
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
    EXPECT_EQ(xdg::DocumentsFolder(), fs::path());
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
