// Items in an open project: the file records they make, the link from a
// record (and a place mark) back to its item, and the comment kept as the
// record's user text.
#include <gtest/gtest.h>

#include "common/testenv.h"
#include "photo/core/mediaitem.h"
#include "photo/core/photo.h"
#include "photofixture.h"
#include "store/db/kdzlib.h"
#include "store/model/kdzattr.h"
#include "store/model/kdzmodel.h"
#include "store/project/prjmgr.h"

namespace fs = std::filesystem;
using photofix::Q;

namespace {

struct PhotoRecords : ::testing::Test {
  fs::path root = testenv::MakeTempDir("photoprj");
  prjMgr_C& mgr = prjMgr_C::g_GetPrjMgr();

  void SetUp() override {
    mgr.CloseActivePrj();
    fs::create_directories(root / "program");
    mgr.InitAppFolders(root / "program");
    ASSERT_EQ(mgr.SetWorkspaceRoot(root / "Workspace"), PRJ_OK);
    int err = -1;
    std::u16string name = u"Photos";
    ASSERT_NE(mgr.CreatePrj(name, &err), nullptr);
    ASSERT_NE(mgr.GetObjLib(), nullptr);
  }
  void TearDown() override { mgr.CloseActivePrj(); }
};

}  // namespace

TEST_F(PhotoRecords, ItemsMakeRecordsAndAreFoundFromThem) {
  REQUIRE_PHOTO_TOOLS();
  const fs::path p =
      photofix::MakeJpeg(root, "a.jpg", 64, 48, {"-DateTimeOriginal=2008:05:01 07:30:00"});
  auto ph = std::make_unique<CPhoto>(Q(p));
  ASSERT_TRUE(ph->IsReadable());
  kdzTagFile_S* file = ph->m_pFile;
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->fObjType, FILE_KIND_PHOTO);
  EXPECT_EQ(QString::fromStdU16String(file->fName), QStringLiteral("a.jpg"));
  EXPECT_EQ(QString::fromStdU16String(file->fDescription), Q(p));
  EXPECT_EQ(ph->GetThumbName(), QStringLiteral("p%1.jpg").arg(file->fID));
  EXPECT_EQ(GetFilePhoto(file), ph.get());

  ASSERT_TRUE(ph->SetComment(QStringLiteral("Gipfel")));
  EXPECT_EQ(QString::fromStdU16String(file->fUserText), QStringLiteral("Gipfel"));

  auto* poi = static_cast<kdzPOI_C*>(
      NewPOI(u"Top", mgr.GetObjLib(), 0, 0, GeoPt_S(8, 47, 0), GetPlaceMarkRootType(), nullptr, 0));
  ASSERT_NE(poi, nullptr);
  EXPECT_EQ(GetObjPhoto(poi), nullptr);
  ASSERT_NE(AttachFileToObj(file, poi), nullptr);
  EXPECT_EQ(GetObjPhoto(poi), ph.get());

  // Built again from its record (a project opened later): the comment comes back.
  ph.reset();
  EXPECT_EQ(GetFilePhoto(file), nullptr);
  EXPECT_EQ(GetObjPhoto(poi), nullptr);
  CPhoto again(Q(p), file);
  EXPECT_EQ(again.GetComment(), QStringLiteral("Gipfel"));
  EXPECT_EQ(GetObjPhoto(poi), &again);

  // An unreadable file gets no record.
  testenv::WriteFile(root / "b.jpg", "no picture");
  CPhoto bad(Q(root / "b.jpg"));
  EXPECT_FALSE(bad.IsReadable());
  EXPECT_EQ(bad.m_pFile, nullptr);

  // Media: a record of kind 7 for a media file, none for anything else.
  testenv::WriteFile(root / "clip.mpeg", "x");
  CMediaItem media(Q(root / "clip.mpeg"));
  ASSERT_NE(media.m_pFile, nullptr);
  EXPECT_EQ(media.m_pFile->fObjType, FILE_KIND_MEDIA);
  EXPECT_NE(media.m_nTime, 0u);
  EXPECT_EQ(GetFileMedia(media.m_pFile), &media);
  ASSERT_NE(AttachFileToObj(media.m_pFile, poi), nullptr);
  EXPECT_EQ(GetObjMedia(poi), &media);
  CMediaItem notMedia(Q(root / "notes.txt"));
  EXPECT_EQ(notMedia.m_pFile, nullptr);
}
