// Write GPS Info into Photos chosen in the window keeps a photo's extended
// attributes (a desktop's tags, ratings and comments); one that cannot be
// copied is named in the user's language, and the photo is written.
#include <gtest/gtest.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <QtGui/QAction>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QPushButton>
#include <filesystem>
#include <map>
#include <string>

#include "app/prod/appfixture.h"
#include "app/prod/dialogs/optionsdlg.h"
#include "app/prod/document/mydoc.h"
#include "app/prod/frame/mainframe.h"
#include "app/prod/framecommand.h"
#include "app/prod/langswitch.h"
#include "common/testenv.h"
#include "photo/core/photo.h"
#include "photo/core/photocmdobj.h"
#include "photo/core/photofixture.h"
#include "photo/core/photomgr.h"
#include "plat/userattrs.h"
#include "settings/langstring.h"
#include "settings/options.h"

namespace {

namespace fs = std::filesystem;
using apptest::Q;

std::string Attr(const fs::path& p, const char* name) {
  char value[256];
  const ssize_t n = ::getxattr(p.c_str(), name, value, sizeof value);
  return n < 0 ? std::string("(none)") : std::string(value, size_t(n));
}

int NoRoomForRating(const std::string& name) {
  return name == "user.baloo.rating" ? ENOSPC : 0;
}

class PhotoAttrsAppTest : public apptest::RunningAppTest {
 protected:
  void SetUp() override {
    apptest::RunningAppTest::SetUp();
    if (!photofix::HaveTools()) GTEST_SKIP() << "convert and exiftool are needed";
    pics = testenv::MakeTempDir("attrpics");
    const fs::path probe = pics / "probe";
    testenv::WriteFile(probe, "x");
    const bool kept = ::setxattr(probe.c_str(), "user.ombrix.probe", "1", 1, 0) == 0;
    fs::remove(probe);
    if (!kept) GTEST_SKIP() << "the test folder's file system keeps no user attributes";
    ASSERT_TRUE(app->Document()->NewPrj(QStringLiteral("Tags"), QString()));
  }
  void TearDown() override {
    plat::SetAttrCopyFault(nullptr);
    if (switched) Switch(kLangEnglish);
    CPhotoManager::g_GetPhotoMgr().Clear();
    apptest::RunningAppTest::TearDown();
    SetDesiredLanguage(0);
  }

  void Switch(LangId lang) {
    switched = lang != kLangEnglish;
    apptest::SwitchLanguage(Frame(), lang);
  }

  // A photo with a desktop's tags and rating, added through the program's
  // command and given a position; then Write GPS Info into Photos.
  fs::path WriteOne(const std::string& name) {
    const fs::path p =
        photofix::MakeJpeg(pics, name, 64, 48, {"-DateTimeOriginal=2008:05:01 10:00:00"});
    EXPECT_EQ(::setxattr(p.c_str(), "user.xdg.tags", "Alps", 4, 0), 0);
    EXPECT_EQ(::setxattr(p.c_str(), "user.baloo.rating", "10", 2, 0), 0);
    EXPECT_TRUE(photoCmdObj_C::g_GetPhotoCmdObj().AddMediaFromFolder(Q(pics)));
    CPhoto* photo = CPhotoManager::g_GetPhotoMgr().FindPhoto(Q(p));
    EXPECT_NE(photo, nullptr);
    if (photo) photo->SetFoundPosition(8.25, 47.5, 412);
    apptest::RunCommand(Frame(), ID_WRITE_GPS_INFO);
    return p;
  }

  fs::path pics;
  bool switched = false;
};

TEST_F(PhotoAttrsAppTest, WriteGpsInTheWindowKeepsTagsAndRatings) {
  const fs::path p = WriteOne("IMG_0600.JPG");
  EXPECT_EQ(photofix::Tag(p, "GPSLatitudeRef"), "N");
  EXPECT_EQ(Attr(p, "user.xdg.tags"), "Alps");
  EXPECT_EQ(Attr(p, "user.baloo.rating"), "10");
  EXPECT_TRUE(answers.messages.empty()) << answers.messages.front().toStdString();
}

TEST_F(PhotoAttrsAppTest, ARatingThatCannotBeKeptIsNamedInTheUsersLanguage) {
  ASSERT_NO_FATAL_FAILURE(Switch(0x407));
  plat::SetAttrCopyFault(&NoRoomForRating);
  const fs::path p = WriteOne("IMG_0601.JPG");
  EXPECT_EQ(photofix::Tag(p, "GPSLatitudeRef"), "N");
  EXPECT_EQ(Attr(p, "user.xdg.tags"), "Alps");
  EXPECT_EQ(Attr(p, "user.baloo.rating"), "(none)");
  // The list of every message that names files: the headline, each reason
  // with its count, then the photos and their attributes in the list.
  ASSERT_EQ(answers.messages.size(), 1u);
  EXPECT_EQ(answers.messages[0],
            Lang(40780) + u'\n' + Lang(40781) + QStringLiteral(": 1\n") +
                QStringLiteral("IMG_0601.JPG: user.baloo.rating (%1)").arg(Lang(40781)));
  EXPECT_EQ(answers.types[0], kMbOK | kMbIconWarning);
  EXPECT_TRUE(Lang(40780).startsWith(QStringLiteral("Diese Fotos"))) << Lang(40780).toStdString();
}

}  // namespace
