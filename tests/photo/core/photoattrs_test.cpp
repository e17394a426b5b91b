// A photo's extended attributes (a desktop's tags, ratings and comments, the
// user.* namespace) stay with it through every write that replaces the
// file: Write GPS, Shift Time and a turn. One that cannot be copied is named
// with the reason, and the photo is written all the same.
#include <gtest/gtest.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "photomgr_fixture.h"
#include "plat/userattrs.h"

namespace {

namespace fs = std::filesystem;
using photomgrtest::PhotoMgrTest;

// The user attributes of a file, by name.
std::map<std::string, std::string> UserAttrs(const fs::path& p) {
  std::map<std::string, std::string> out;
  char names[4096];
  const ssize_t n = ::listxattr(p.c_str(), names, sizeof names);
  for (ssize_t at = 0; at < n;) {
    const std::string name(names + at);
    at += ssize_t(name.size()) + 1;
    if (name.rfind("user.", 0) != 0) continue;
    char value[4096];
    const ssize_t v = ::getxattr(p.c_str(), name.c_str(), value, sizeof value);
    if (v >= 0) out[name] = std::string(value, size_t(v));
  }
  return out;
}

// What a desktop leaves on a photo: tags, a rating, a comment in Japanese
// and a value that is no text.
const std::map<std::string, std::string> kDesktopAttrs = {
    {"user.xdg.tags", "Holiday,Beach"},
    {"user.baloo.rating", "8"},
    {"user.xdg.comment", "\xE6\xB5\xB7\xE8\xBE\xBA\xE3\x81\xA7"},
    {"user.ombrix.test.binary", std::string("\x00\x01\xFF\x00", 4)},
};

// A folder for the photos whose file system keeps user attributes: the
// test's own, else one of the system's that does; empty when none does.
fs::path FolderWithUserAttrs(const fs::path& preferred) {
  for (const fs::path& dir : {preferred, fs::path("/dev/shm"), fs::path("/var/tmp")}) {
    const fs::path probe = dir / ("attr-probe-" + std::to_string(::getpid()));
    testenv::WriteFile(probe, "x");
    const bool kept = ::setxattr(probe.c_str(), "user.ombrix.probe", "1", 1, 0) == 0;
    fs::remove(probe);
    if (kept) return dir;
  }
  return {};
}

std::string g_failing;  // the attribute whose copy fails

int FailOne(const std::string& name) {
  return name == g_failing ? ENOSPC : 0;
}

struct PhotoAttrsTest : PhotoMgrTest {
  void SetUp() override {
    PhotoMgrTest::SetUp();
    REQUIRE_PHOTO_TOOLS();
    dir = FolderWithUserAttrs(pics);
    if (dir.empty()) GTEST_SKIP() << "no folder here keeps user attributes (user.*): not tested";
    if (dir != pics) dir = dir / ("ombrix-attrs-" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override {
    plat::SetAttrCopyFault(nullptr);
    if (!dir.empty() && dir != pics) fs::remove_all(dir);
    PhotoMgrTest::TearDown();
  }
  // One write's start: the manager emptied, and a photo of that name made,
  // given the desktop's attributes and added; nullptr when it could not be.
  CPhoto* DesktopPhoto(const std::string& name, fs::path* path) {
    mgr.Clear();
    shell.messages.clear();
    *path = photofix::MakeJpeg(dir, name, 64, 48, {"-DateTimeOriginal=2008:05:01 10:00:00"});
    for (const auto& [attr, value] : kDesktopAttrs)
      if (::setxattr(path->c_str(), attr.c_str(), value.data(), value.size(), 0) != 0) {
        ADD_FAILURE() << "cannot set " << attr;
        return nullptr;
      }
    return Add(*path);
  }

  fs::path dir;
};

struct Write {
  const char* name;
  std::function<void(CPhotoManager&, CPhoto*)> run;
  std::function<bool(const fs::path&)> done;  // the write reached the file
};

std::vector<Write> Writes() {
  return {
      {"Write GPS",
       [](CPhotoManager& mgr, CPhoto* p) {
         p->SetFoundPosition(8.25, 47.5, 412);
         mgr.WriteGpsToPhotos(nullptr, nullptr);
       },
       [](const fs::path& p) { return photofix::Tag(p, "GPSLatitudeRef") == "N"; }},
      {"Shift Time",
       [](CPhotoManager& mgr, CPhoto*) { mgr.ShiftTimesBy(1, 0, 1, 0, 0, nullptr, nullptr); },
       [](const fs::path& p) {
         return photofix::Tag(p, "DateTimeOriginal") == "2008:05:01 11:00:00";
       }},
      {"turn", [](CPhotoManager& mgr, CPhoto* p) { mgr.RotatePhoto(p, PHOTO_TURN_CW); },
       [](const fs::path& p) { return photofix::Tag(p, "ImageWidth") == "48"; }},
  };
}

TEST_F(PhotoAttrsTest, EveryWriteKeepsThePhotosUserAttributes) {
  for (const Write& w : Writes()) {
    SCOPED_TRACE(w.name);
    fs::path p;
    CPhoto* photo = DesktopPhoto("IMG_0565.JPG", &p);
    ASSERT_NE(photo, nullptr);
    w.run(mgr, photo);
    EXPECT_TRUE(w.done(p));
    EXPECT_EQ(UserAttrs(p), kDesktopAttrs);
    EXPECT_TRUE(shell.messages.empty()) << shell.messages.front().toStdString();
    fs::remove(p);
  }
}

// An attribute that cannot be copied (the file system has no room for it)
// is named with the photo and the reason; the photo is written all the same
// and keeps the others.
TEST_F(PhotoAttrsTest, AnAttributeThatCannotBeCopiedIsNamedAndThePhotoIsWritten) {
  g_failing = "user.baloo.rating";
  plat::SetAttrCopyFault(&FailOne);
  for (const Write& w : Writes()) {
    SCOPED_TRACE(w.name);
    fs::path p;
    CPhoto* photo = DesktopPhoto("IMG_0566.JPG", &p);
    ASSERT_NE(photo, nullptr);
    w.run(mgr, photo);
    EXPECT_TRUE(w.done(p));
    std::map<std::string, std::string> kept = kDesktopAttrs;
    kept.erase(g_failing);
    EXPECT_EQ(UserAttrs(p), kept);
    ASSERT_EQ(shell.messages.size(), 1u);
    const QString& text = shell.messages[0];
    EXPECT_TRUE(
        text.contains(QStringLiteral("IMG_0566.JPG: user.baloo.rating (the file system "
                                     "has no room for it)")))
        << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("user.xdg.tags"))) << text.toStdString();
    fs::remove(p);
  }
}

}  // namespace
