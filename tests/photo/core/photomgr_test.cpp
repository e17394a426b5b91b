// The photo manager on a real project: binding by time, grouping into place
// marks, removing, reopening, time shifts and GPS writing.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QtGui/QImageReader>
#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "common/declaredsize.h"
#include "common/pipewatch.h"
#include "common/wait.h"
#include "photo/core/photocmdobj.h"
#include "photomgr_fixture.h"
#include "plat/regularqfile.h"

using namespace photomgrtest;
using photofix::Q;

namespace {

TEST_F(PhotoMgrTest, BindingPicksTheNearerPointWithinTheTolerance) {
  REQUIRE_PHOTO_TOOLS();
  // Points at 10:00:00, 10:00:10, 10:30:00 and 10:31:40 (100 s later) UTC;
  // camera clock in UTC.
  Track({FT(2008, 5, 1, 10, 0, 0), FT(2008, 5, 1, 10, 0, 10), FT(2008, 5, 1, 10, 30, 0),
         FT(2008, 5, 1, 10, 31, 40)});
  const struct {
    const char* file;
    const char* taken;
    double lon;  // of the point it binds to; -1 none
  } cases[] = {
      {"before.jpg", "2008:05:01 09:00:00", 8.00},   // before the first: only the first
      {"between.jpg", "2008:05:01 10:00:09", 8.01},  // the nearer in time
      {"exact.jpg", "2008:05:01 10:00:10", 8.01},    // at a logged second: that point
      {"tie.jpg", "2008:05:01 10:00:05", 8.00},      // halfway: the earlier
      {"second.jpg", "2008:05:01 10:31:39", 8.03},   // 1 s before a point, 99 s after one
      {"after.jpg", "2008:05:01 12:31:40", 8.03},    // after the last: the last (7200 s)
      {"late.jpg", "2008:05:01 12:31:41", -1},       // one second beyond the tolerance
      {"early.jpg", "2008:05:01 07:59:59", -1},
      {"undated.jpg", "", -1},  // no capture time: never bound
  };
  std::vector<CPhoto*> photos;
  for (const auto& c : cases) photos.push_back(Add(Jpeg(c.file, c.taken)));
  mgr.BindByTime();
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].file);
    ASSERT_NE(photos[i], nullptr);
    EXPECT_DOUBLE_EQ(WpLon(photos[i]->m_pBoundPoint), cases[i].lon);
  }
}

TEST_F(PhotoMgrTest, CameraTimeTakesThePhotoZoneOffsetOfItsOwnDay) {
  REQUIRE_PHOTO_TOOLS();
  opts.m_photoZone = ZoneTime_C(QStringLiteral("W. Europe Standard Time"));
  opts.m_nMaxDiffPhotoTime = 1;
  // 12:00 camera time is 10:00 UTC in July (+2) and 11:00 UTC in January (+1).
  Track({FT(2008, 1, 15, 10, 0, 0), FT(2008, 1, 15, 11, 0, 0)});
  Track({FT(2008, 7, 1, 10, 0, 0), FT(2008, 7, 1, 11, 0, 0)}, 48.0);
  CPhoto* winter = Add(Jpeg("jan.jpg", "2008:01:15 12:00:00"));
  CPhoto* summer = Add(Jpeg("jul.jpg", "2008:07:01 12:00:00"));
  mgr.BindByTime();
  ASSERT_NE(winter->m_pBoundPoint, nullptr);
  ASSERT_NE(summer->m_pBoundPoint, nullptr);
  EXPECT_DOUBLE_EQ(winter->m_pBoundPoint->fLongitude, 8.01);
  EXPECT_DOUBLE_EQ(summer->m_pBoundPoint->fLongitude, 8.00);
  EXPECT_DOUBLE_EQ(summer->m_pBoundPoint->fLatitude, 48.0);
}

TEST_F(PhotoMgrTest, GroupingGathersNearbyPhotosAndKeepsUserPlaceMarks) {
  REQUIRE_PHOTO_TOOLS();
  // Two photos 10 m apart, far from anything: one automatic place mark
  // named after the first; a third next to the user's place mark joins it.
  kdzPOI_C* user = UserPlaceMark(u"Hut", 9.0, 46.0);
  CPhoto* a =
      Add(Jpeg("a.jpg", "2008:05:01 10:00:00",
               {"-GPSLatitude=47", "-GPSLatitudeRef=N", "-GPSLongitude=8", "-GPSLongitudeRef=E"}));
  CPhoto* b = Add(Jpeg(
      "b.jpg", "2008:05:01 10:01:00",
      {"-GPSLatitude=47.00009", "-GPSLatitudeRef=N", "-GPSLongitude=8", "-GPSLongitudeRef=E"}));
  CPhoto* c = Add(
      Jpeg("c.jpg", "2008:05:01 10:02:00",
           {"-GPSLatitude=46.0004", "-GPSLatitudeRef=N", "-GPSLongitude=9", "-GPSLongitudeRef=E"}));
  testenv::WriteFile(pics / "clip.mpeg", "x");
  CMediaItem* clip = mgr.AddMedia(Q(pics / "clip.mpeg"));
  ASSERT_NE(clip, nullptr);
  clip->m_bHasPos = 1;
  clip->m_fLongitude = 9.0;
  clip->m_fLatitude = 46.0001;
  kdzVStyle_S* userStyle = NewObjStyle(Prj(), user);
  SetStyleIconName(u"pin.png", userStyle);

  mgr.BindByTime();
  ASSERT_NE(a->m_pPlaceMark, nullptr);
  EXPECT_EQ(a->m_pPlaceMark, b->m_pPlaceMark);
  EXPECT_TRUE(IsAutoBind(a->m_pPlaceMark));
  EXPECT_EQ(QString::fromStdU16String(a->m_pPlaceMark->fName), QStringLiteral("a.jpg"));
  EXPECT_EQ(QString::fromStdU16String(GetObjStyle(a->m_pPlaceMark)->fVSIconName),
            QStringLiteral("camera.png"));
  EXPECT_EQ(c->m_pPlaceMark, user);
  EXPECT_EQ(clip->m_pPlaceMark, user);
  EXPECT_FALSE(IsAutoBind(user));
  // The user's icon stays; a camera's own position is never to be written.
  EXPECT_EQ(QString::fromStdU16String(GetObjStyle(user)->fVSIconName), QStringLiteral("pin.png"));
  EXPECT_EQ(a->m_bPosChanged, 0);

  // A renamed automatic place mark passes its name and description on.
  SetObjName(u"Summit", a->m_pPlaceMark);
  SetPlacemarkDescription(a->m_pPlaceMark, QStringLiteral("windy"));
  mgr.BindByTime();
  ASSERT_NE(a->m_pPlaceMark, nullptr);
  EXPECT_EQ(QString::fromStdU16String(a->m_pPlaceMark->fName), QStringLiteral("Summit"));
  EXPECT_EQ(GetPlacemarkDescription(a->m_pPlaceMark), QStringLiteral("windy"));
  ptrList_T<kdzPOI_C> all;
  EXPECT_EQ(Prj()->GetPOIsInRegion(all, GeoRegion_S()), 2);
}

TEST_F(PhotoMgrTest, RemovingDeletesOnlyAnEmptiedAutomaticPlaceMark) {
  REQUIRE_PHOTO_TOOLS();
  const std::vector<std::string> at = {"-GPSLatitude=47", "-GPSLatitudeRef=N", "-GPSLongitude=8",
                                       "-GPSLongitudeRef=E"};
  CPhoto* a = Add(Jpeg("a.jpg", "2008:05:01 10:00:00", at));
  CPhoto* b = Add(Jpeg("b.jpg", "2008:05:01 10:01:00", at));
  CPhoto* u = Add(Jpeg("u.jpg", "2008:05:01 10:02:00"));
  mgr.BindByTime();
  kdzPOI_C* autoPm = a->m_pPlaceMark;
  ASSERT_NE(autoPm, nullptr);
  kdzPOI_C* user = UserPlaceMark(u"Hut", 9.0, 46.0);
  ASSERT_NE(u->m_pFile, nullptr);
  AttachFileToObj(u->m_pFile, user);
  u->m_pPlaceMark = user;

  mgr.SetCurrentPhoto(u);  // the last in time order: the previous follows
  EXPECT_FALSE(mgr.RemovePhoto(u));
  EXPECT_TRUE(IsLiveObj(user));
  EXPECT_EQ(mgr.GetCurrentPhoto(), b);
  EXPECT_FALSE(mgr.RemovePhoto(b));  // one of two: the place mark stays
  EXPECT_TRUE(IsLiveObj(autoPm));
  EXPECT_EQ(mgr.GetCurrentPhoto(), a);
  EXPECT_TRUE(mgr.RemovePhoto(a));
  EXPECT_FALSE(IsLiveObj(autoPm));
  EXPECT_EQ(mgr.GetCurrentPhoto(), nullptr);
  EXPECT_EQ(mgr.GetPhotoCount(), 0);
}

TEST_F(PhotoMgrTest, ReopenKeepsManualPhotosAndCameraPositions) {
  REQUIRE_PHOTO_TOOLS();
  Track({FT(2008, 5, 1, 10, 0, 0), FT(2008, 5, 1, 10, 0, 10)});
  const fs::path gpsFile =
      Jpeg("gps.jpg", "2008:05:01 10:00:05",
           {"-GPSLatitude=45.5", "-GPSLatitudeRef=N", "-GPSLongitude=7.25", "-GPSLongitudeRef=E"});
  const fs::path manFile = Jpeg("man.jpg", "2008:05:01 10:00:06");
  CPhoto* gps = Add(gpsFile);
  CPhoto* man = Add(manFile);
  ASSERT_NE(gps, nullptr);
  ASSERT_NE(man, nullptr);
  mgr.BindByTime();
  kdzPOI_C* user = UserPlaceMark(u"Hut", 9.0, 46.0);
  man->m_pPlaceMark = user;
  man->m_bManual = 1;
  AttachFileToObj(man->m_pFile, user);
  SetManualBind(prj.GetObjLib(), GetPlaceMarkRootType(), user);
  // The camera's own position is not to be written over at the next open.
  gps->m_fLatitude = 45.5;
  gps->m_fLongitude = 7.25;
  gps->m_bPosChanged = 0;

  Reopen();
  CPhoto* gps2 = mgr.FindPhoto(Q(gpsFile));
  CPhoto* man2 = mgr.FindPhoto(Q(manFile));
  ASSERT_NE(gps2, nullptr);
  ASSERT_NE(man2, nullptr);
  EXPECT_EQ(man2->m_bManual, 1);
  EXPECT_EQ(gps2->m_bPosChanged, 0);
  EXPECT_DOUBLE_EQ(gps2->m_fLatitude, 45.5);
  // A binding after the reopen keeps the user's attachment.
  kdzPOI_C* userAgain = man2->m_pPlaceMark;
  ASSERT_NE(userAgain, nullptr);
  mgr.BindByTime();
  EXPECT_EQ(man2->m_pPlaceMark, userAgain);
  EXPECT_TRUE(IsLiveObj(userAgain));
}

TEST_F(PhotoMgrTest, MissingFileKeepsItsRecordAndReturnsWithTheFile) {
  REQUIRE_PHOTO_TOOLS();
  const fs::path p = Jpeg("away.jpg", "2008:05:01 10:00:00");
  CPhoto* ph = Add(p);
  ASSERT_NE(ph, nullptr);
  ph->SetComment(QStringLiteral("Gipfel"));
  kdzPOI_C* user = UserPlaceMark(u"Hut", 9.0, 46.0);
  AttachFileToObj(ph->m_pFile, user);
  const uint32_t fileId = ph->m_pFile->fID;

  fs::rename(p, root / "elsewhere.jpg");
  Reopen();
  EXPECT_EQ(mgr.GetPhotoCount(), 0);
  ptrList_T<kdzTagFile_S> files;
  ASSERT_EQ(GetFilesOfKind(files, Prj(), FILE_KIND_PHOTO), 1);
  EXPECT_EQ(files.head->data->fID, fileId);

  fs::rename(root / "elsewhere.jpg", p);
  Reopen();
  ASSERT_EQ(mgr.GetPhotoCount(), 1);
  EXPECT_EQ(mgr.GetFirstPhoto()->GetComment(), QStringLiteral("Gipfel"));
  ASSERT_NE(mgr.GetFirstPhoto()->m_pPlaceMark, nullptr);
  EXPECT_EQ(QString::fromStdU16String(mgr.GetFirstPhoto()->m_pPlaceMark->fName),
            QStringLiteral("Hut"));
  // Added again by hand while missing at the open: the kept record is used.
  fs::rename(p, root / "elsewhere.jpg");
  Reopen();
  fs::rename(root / "elsewhere.jpg", p);
  CPhoto* back = Add(p);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->m_pFile->fID, fileId);
  files.RemoveAll();
  EXPECT_EQ(GetFilesOfKind(files, Prj(), FILE_KIND_PHOTO), 1);
}

TEST_F(PhotoMgrTest, TimeShiftSkipsUndatedPhotosAndKeepsMediaShiftsInTheProject) {
  REQUIRE_PHOTO_TOOLS();
  const fs::path datedFile = Jpeg("dated.jpg", "2008:05:01 10:00:00");
  const fs::path undatedFile = Jpeg("undated.jpg", "");
  CPhoto* dated = Add(datedFile);
  CPhoto* undated = Add(undatedFile);
  ASSERT_NE(dated, nullptr);
  ASSERT_NE(undated, nullptr);
  testenv::WriteFile(pics / "clip.mpeg", "x");
  CMediaItem* clip = mgr.AddMedia(Q(pics / "clip.mpeg"));
  ASSERT_NE(clip, nullptr);
  const uint64_t clipBefore = clip->m_nTime;
  const uint64_t before = dated->m_nCaptureTime;

  EXPECT_FALSE(mgr.ShiftTimesBy(1, 0, 0, 0, 0, nullptr, nullptr));
  ASSERT_TRUE(mgr.ShiftTimesBy(1, 1, 2, 3, 4, nullptr, nullptr));
  EXPECT_EQ(dated->m_nCaptureTime - before, 937840000000ull);
  EXPECT_EQ(photofix::Tag(datedFile, "DateTimeOriginal"), "2008:05:02 12:03:04");
  EXPECT_EQ(photofix::Tag(undatedFile, "DateTimeOriginal"), "");
  EXPECT_EQ(clip->m_nTime - clipBefore, 937840000000ull);

  Reopen();
  ASSERT_NE(mgr.GetFirstMedia(), nullptr);
  EXPECT_EQ(mgr.GetFirstMedia()->m_nTime - clipBefore, 937840000000ull);
}

TEST_F(PhotoMgrTest, TimeShiftBeyondWhatTimesCarryChangesNothing) {
  testenv::WriteFile(pics / "clip.mpeg", "x");
  CMediaItem* clip = mgr.AddMedia(Q(pics / "clip.mpeg"));
  ASSERT_NE(clip, nullptr);
  const uint64_t before = clip->m_nTime;
  ASSERT_GT(before, 0u);
  const struct {
    int sign, days, hours, minutes, seconds;
  } refused[] = {
      {0, 999999, 0, 0, 0},                     // before 1601
      {1, INT_MAX, INT_MAX, INT_MAX, INT_MAX},  // past 64 bits
      {0, INT_MAX, 0, 0, 0},                    // past 64 bits, backward
      {1, -1, 0, 0, 0},                         // no negative fields
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.days);
    EXPECT_FALSE(mgr.CanShiftTimesBy(r.sign, r.days, r.hours, r.minutes, r.seconds));
    EXPECT_FALSE(mgr.ShiftTimesBy(r.sign, r.days, r.hours, r.minutes, r.seconds, nullptr, nullptr));
    EXPECT_EQ(clip->m_nTime, before);
  }
  EXPECT_TRUE(mgr.CanShiftTimesBy(0, 1, 0, 30, 0));
  ASSERT_TRUE(mgr.ShiftTimesBy(0, 1, 0, 30, 0, nullptr, nullptr));
  EXPECT_EQ(before - clip->m_nTime, uint64_t(86400 + 1800) * 10000000);
}

TEST_F(PhotoMgrTest, WriteGpsPutsTheBoundPointIntoEachFile) {
  REQUIRE_PHOTO_TOOLS();
  kdzLine_C* line = Track({FT(2008, 5, 1, 10, 0, 0), FT(2008, 5, 1, 10, 5, 0)});
  line->GetLastWayPoint()->SetPos(GeoPt_S(8.1234567, 47.7654321, 500));
  const fs::path p1 = Jpeg("p1.jpg", "2008:05:01 10:00:30");
  const fs::path p2 = Jpeg("p2.jpg", "2008:05:01 10:05:30");
  const fs::path p3 = Jpeg("p3.jpg", "2008:05:01 03:00:00");  // not bound: untouched
  for (const fs::path& p : {p1, p2, p3}) ASSERT_NE(Add(p), nullptr);
  mgr.BindByTime();
  std::vector<int> positions;
  mgr.WriteGpsToPhotos(
      [](int pos, QString, void* user) {
        static_cast<std::vector<int>*>(user)->push_back(pos);
        return true;
      },
      &positions);
  EXPECT_EQ(positions, (std::vector<int>{33, 66, 100}));
  EXPECT_TRUE(shell.messages.empty());
  EXPECT_NEAR(std::stod(photofix::Tag(p1, "GPSLatitude")), 47.0, 1e-6);
  EXPECT_NEAR(std::stod(photofix::Tag(p1, "GPSLongitude")), 8.0, 1e-6);
  EXPECT_NEAR(std::stod(photofix::Tag(p2, "GPSLatitude")), 47.7654321, 1e-6);
  EXPECT_NEAR(std::stod(photofix::Tag(p2, "GPSLongitude")), 8.1234567, 1e-6);
  EXPECT_EQ(photofix::Tag(p3, "GPSLatitude"), "");
}

}  // namespace

namespace {

TEST_F(PhotoMgrTest, FolderScanReportsEachEntryAndDoesNotFollowFolderLinks) {
  REQUIRE_PHOTO_TOOLS();
  const fs::path top = root / "scan";
  fs::create_directories(top / "sub");
  photofix::MakeJpeg(top, "a.jpg", 32, 24, {"-DateTimeOriginal=2008:05:01 10:00:00"});
  testenv::WriteFile(top / "b.txt", "text");
  testenv::WriteFile(top / "c.wmv", "video");
  photofix::MakeJpeg(top / "sub", "d.jpg", 32, 24, {"-DateTimeOriginal=2008:05:01 11:00:00"});
  // A link back to the top: followed, it would never end.
  fs::create_directory_symlink(top, top / "sub" / "loop");
  struct Seen {
    QString top;
    std::vector<int> positions;
  } seen{Q(top), {}};
  mgr.AddMediaFromFolder(
      Q(top), true,
      [](int pos, QString text, void* user) {
        auto* s = static_cast<Seen*>(user);
        // Only the top folder's entries: the sub-folder's paths are longer.
        if (text.section(u' ', 1).count(u'/') == s->top.count(u'/') + 1)
          s->positions.push_back(pos);
        return true;
      },
      &seen);
  EXPECT_EQ(seen.positions, (std::vector<int>{0, 25, 50, 75}));
  EXPECT_EQ(mgr.GetPhotoCount(), 2);
  EXPECT_EQ(mgr.GetMediaCount(), 1);
  // In time order, the first current; the same path twice adds nothing.
  EXPECT_EQ(mgr.GetCurrentPhoto(), mgr.GetFirstPhoto());
  EXPECT_EQ(mgr.GetFirstPhoto()->m_strFileName, QStringLiteral("a.jpg"));
  EXPECT_EQ(Add(top / "a.jpg"), mgr.GetFirstPhoto());
  EXPECT_EQ(mgr.GetPhotoCount(), 2);
}

}  // namespace

namespace {

// A pipe named like a photo would block the scan in open() for ever: only
// plain files are opened, so the folder's photo still comes in.
TEST_F(PhotoMgrTest, APipeNamedLikeAPhotoIsPassedOver) {
  REQUIRE_PHOTO_TOOLS();
  const fs::path top = root / "pipes";
  fs::create_directories(top);
  photofix::MakeJpeg(top, "a.jpg", 32, 24, {"-DateTimeOriginal=2008:05:01 10:00:00"});
  ASSERT_EQ(::mkfifo((top / "b.jpg").c_str(), 0644), 0);
  ::alarm(60);  // a scan that hangs ends the test instead of the run
  mgr.AddMediaFromFolder(
      Q(top), false, [](int, QString, void*) { return true; }, nullptr);
  ::alarm(0);
  EXPECT_EQ(mgr.GetPhotoCount(), 1);
  EXPECT_EQ(mgr.GetMediaCount(), 0);
}

// A turn that cannot be done says which photo and why instead of doing
// nothing silently; the read-only file keeps its bytes and mode.
TEST_F(PhotoMgrTest, ARefusedTurnNamesThePhotoAndTheReason) {
  REQUIRE_PHOTO_TOOLS();
  const fs::path p = photofix::MakeJpeg(root, "locked.jpg", 32, 24, {});
  CPhoto* photo = Add(p);
  ASSERT_NE(photo, nullptr);
  const std::string before = testenv::ReadFile(p);
  ::chmod(p.c_str(), 0444);
  shell.messages.clear();
  EXPECT_FALSE(mgr.RotatePhoto(photo, PHOTO_TURN_CW));
  ASSERT_EQ(shell.messages.size(), 1u);
  EXPECT_TRUE(shell.messages[0].contains(QStringLiteral("locked.jpg (the file is read-only)")))
      << shell.messages[0].toStdString();
  EXPECT_TRUE(testenv::ReadFile(p) == before);
  struct stat st {};
  ::stat(p.c_str(), &st);
  EXPECT_EQ(st.st_mode & 07777, 0444u);
}

// A small file declaring a picture beyond the limit, turned by its tag: it is
// added without being decoded or turned, so memory stays where it was.
TEST_F(PhotoMgrTest, APhotoDeclaringAHugePictureIsNotDecodedWhenAdded) {
  REQUIRE_PHOTO_TOOLS();
  const fs::path p = photofix::MakeJpeg(root, "huge.jpg", 64, 64, {"-Orientation#=6"});
  const std::string bytes =
      testenv::WithDeclaredSize(testenv::ReadFile(p), 16000, 14000);  // 224 megapixels
  ASSERT_FALSE(bytes.empty());
  testenv::WriteFile(p, bytes);
  struct rusage before {};
  ::getrusage(RUSAGE_SELF, &before);
  CPhoto* photo = Add(p);
  if (photo) {
    EXPECT_EQ(photo->GetThumbnail(120), nullptr);
    EXPECT_EQ(photo->GetImage(), nullptr);
  }
  struct rusage after {};
  ::getrusage(RUSAGE_SELF, &after);
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 300 * 1024) << "kB";
  EXPECT_TRUE(testenv::ReadFile(p) == bytes) << "the file was turned";
}

// A name that is not valid UTF-8 cannot be carried by the program's paths:
// the file is not added, and the user is told which one and why.
TEST_F(PhotoMgrTest, ANameThatIsNotUtf8IsReportedNotSkippedSilently) {
  REQUIRE_PHOTO_TOOLS();
  const fs::path top = root / "names";
  fs::create_directories(top);
  photofix::MakeJpeg(top, "a.jpg", 32, 24, {"-DateTimeOriginal=2008:05:01 10:00:00"});
  fs::copy_file(top / "a.jpg", top / "b\xFF\xFE.jpg");
  shell.messages.clear();
  mgr.AddMediaFromFolder(
      Q(top), false, [](int, QString, void*) { return true; }, nullptr);
  EXPECT_EQ(mgr.GetPhotoCount(), 1);
  ASSERT_EQ(shell.messages.size(), 1u);
  EXPECT_TRUE(shell.messages[0].contains(QStringLiteral("not valid UTF-8")))
      << shell.messages[0].toStdString();
  EXPECT_TRUE(shell.messages[0].contains(QStringLiteral("b\uFFFD")))
      << shell.messages[0].toStdString();
}

}  // namespace

namespace {

// A project's photo that has since become a pipe (or a folder) is looked at
// without waiting on it: the project opens, the photo is named as unreadable
// with what it is now, and its record stays for when the file comes back.
TEST_F(PhotoMgrTest, ReopenWithAPhotoThatBecameAPipeNamesItInsteadOfWaiting) {
  REQUIRE_PHOTO_TOOLS();
  const fs::path piped = Jpeg("piped.jpg", "2008:05:01 10:00:00");
  const fs::path folded = Jpeg("folded.jpg", "2008:05:01 11:00:00");
  const fs::path kept = Jpeg("kept.jpg", "2008:05:01 12:00:00");
  ASSERT_NE(Add(piped), nullptr);
  ASSERT_NE(Add(folded), nullptr);
  ASSERT_NE(Add(kept), nullptr);
  mgr.GetFirstPhoto()->SetComment(QStringLiteral("first"));
  const std::string bytes = testenv::ReadFile(piped);
  fs::remove(piped);
  ASSERT_EQ(::mkfifo(piped.c_str(), 0644), 0);
  fs::rename(folded, root / "folded.jpg");
  fs::create_directory(folded);

  shell.messages.clear();
  EXPECT_TRUE(testenv::ReturnsWithoutWaiting(piped, [&] { Reopen(); }))
      << "reopening waited on the pipe";
  EXPECT_EQ(mgr.GetPhotoCount(), 1);
  ASSERT_EQ(shell.messages.size(), 1u);
  const QString& m = shell.messages[0];
  EXPECT_TRUE(m.contains(Q(piped) + QStringLiteral(" (it is a pipe)"))) << m.toStdString();
  EXPECT_TRUE(m.contains(Q(folded) + QStringLiteral(" (it is a folder)"))) << m.toStdString();
  EXPECT_FALSE(m.contains(QStringLiteral("kept.jpg"))) << m.toStdString();
  ptrList_T<kdzTagFile_S> files;
  EXPECT_EQ(GetFilesOfKind(files, Prj(), FILE_KIND_PHOTO), 3);
  files.RemoveAll();

  // The file back in place: the photo returns with its record.
  fs::remove(piped);
  testenv::WriteFile(piped, bytes);
  shell.messages.clear();
  Reopen();
  EXPECT_EQ(mgr.GetPhotoCount(), 2);
  EXPECT_NE(mgr.FindPhoto(Q(piped)), nullptr);
  ASSERT_EQ(shell.messages.size(), 1u);
  EXPECT_FALSE(shell.messages[0].contains(QStringLiteral("piped.jpg")));
}

// Pipes and devices met while adding are not waited on and not dropped
// silently: one list at the end names each with its reason, beside the
// names the paths cannot carry, whether from a folder or from picked files.
TEST_F(PhotoMgrTest, PipesAndDevicesFoundWhileAddingAreListedOnceWithTheReason) {
  REQUIRE_PHOTO_TOOLS();
  const fs::path top = root / "mixed";
  fs::create_directories(top / "sub");
  photofix::MakeJpeg(top, "a.jpg", 32, 24, {"-DateTimeOriginal=2008:05:01 10:00:00"});
  ASSERT_EQ(::mkfifo((top / "b.jpg").c_str(), 0644), 0);
  ASSERT_EQ(::mkfifo((top / "sub" / "c.wmv").c_str(), 0644), 0);
  fs::copy_file(top / "a.jpg", top / "sub" / "d\xFF.jpg");
  fs::create_symlink("/dev/null", top / "e.jpg");

  shell.messages.clear();
  EXPECT_TRUE(testenv::ReturnsWithoutWaiting(top / "b.jpg", [&] {
    mgr.AddMediaFromFolder(
        Q(top), true, [](int, QString, void*) { return true; }, nullptr);
  }));
  EXPECT_EQ(mgr.GetPhotoCount(), 1);
  EXPECT_EQ(mgr.GetMediaCount(), 0);
  ASSERT_EQ(shell.messages.size(), 1u);
  const QString& m = shell.messages[0];
  EXPECT_TRUE(m.startsWith(QStringLiteral("These files were not added:\n"))) << m.toStdString();
  for (const QString& line :
       {Q(top / "b.jpg") + QStringLiteral(" (it is a pipe)"),
        Q(top / "sub" / "c.wmv") + QStringLiteral(" (it is a pipe)"),
        Q(top / "e.jpg") + QStringLiteral(" (it is a device)"),
        Q(top / "sub") + QStringLiteral("/d\uFFFD.jpg (its name is not valid UTF-8)")})
    EXPECT_TRUE(m.contains(line)) << line.toStdString() << " in\n" << m.toStdString();

  // Picked files: the same list, once, after the photos that could be added.
  const fs::path more =
      photofix::MakeJpeg(top, "f.jpg", 32, 24, {"-DateTimeOriginal=2008:05:01 11:00:00"});
  shell.messages.clear();
  EXPECT_TRUE(testenv::ReturnsWithoutWaiting(top / "b.jpg", [&] {
    photoCmdObj_C::g_GetPhotoCmdObj().AddMediaFromFiles(
        {Q(top / "b.jpg"), Q(more), QStringLiteral("/dev/null")});
  }));
  EXPECT_EQ(mgr.GetPhotoCount(), 2);
  ASSERT_EQ(shell.messages.size(), 1u);
  EXPECT_TRUE(shell.messages[0].contains(Q(top / "b.jpg") + QStringLiteral(" (it is a pipe)")));
  EXPECT_TRUE(shell.messages[0].contains(QStringLiteral("/dev/null (it is a device)")));
  EXPECT_FALSE(shell.messages[0].contains(QStringLiteral("f.jpg")));
}

// A photo whose data was cut short cannot be turned; the user is told the
// picture is damaged, not that the file could not be written, and the file
// keeps its bytes.
TEST_F(PhotoMgrTest, ATurnOfAPhotoCutShortSaysThePictureIsDamaged) {
  REQUIRE_PHOTO_TOOLS();
  const fs::path p = photofix::MakeJpeg(root, "cut.jpg", 640, 480, {});
  CPhoto* photo = Add(p);
  ASSERT_NE(photo, nullptr);
  const std::string whole = testenv::ReadFile(p);
  const std::string cut = whole.substr(0, whole.size() * 2 / 3);
  testenv::WriteFile(p, cut);
  shell.messages.clear();
  EXPECT_FALSE(mgr.RotatePhoto(photo, PHOTO_TURN_CW));
  ASSERT_EQ(shell.messages.size(), 1u);
  EXPECT_TRUE(
      shell.messages[0].contains(QStringLiteral("cut.jpg (the picture is damaged or incomplete)")))
      << shell.messages[0].toStdString();
  EXPECT_TRUE(testenv::ReadFile(p) == cut);
}

}  // namespace

namespace {

// Adding a folder reads and turns its portrait photos on a few threads
// ahead of the adding: each is turned once, upright and with its tags, the
// progress shows every entry in order, and a stop adds no photo after it.
TEST_F(PhotoMgrTest, AFolderOfPortraitPhotosIsTurnedWhileItIsAdded) {
  REQUIRE_PHOTO_TOOLS();
  const fs::path top = root / "portraits";
  fs::create_directories(top);
  constexpr int kCount = 10;
  for (int i = 0; i < kCount; ++i)
    photofix::MakeJpeg(top, "p" + std::to_string(i) + ".jpg", 64, 48,
                       {"-DateTimeOriginal=2008:05:01 10:0" + std::to_string(i) + ":00",
                        "-Orientation#=6", "-Make=Canon"});
  testenv::WriteFile(top / "q.txt", "text");
  for (const int stopAt : {-1, 4}) {
    SCOPED_TRACE(stopAt < 0 ? "whole folder" : "stopped");
    const fs::path dir = root / ("copy" + std::to_string(stopAt + 1));
    fs::copy(top, dir);
    while (mgr.GetFirstPhoto()) mgr.RemovePhoto(mgr.GetFirstPhoto());
    struct Seen {
      std::vector<int> positions;
      int stopAt;
    } seen{{}, stopAt};
    mgr.AddMediaFromFolder(
        Q(dir), false,
        [](int pos, QString, void* user) {
          auto* s = static_cast<Seen*>(user);
          if (int(s->positions.size()) == s->stopAt) return false;
          s->positions.push_back(pos);
          return true;
        },
        &seen);
    const int added = stopAt < 0 ? kCount : stopAt;
    ASSERT_EQ(mgr.GetPhotoCount(), added);
    for (int i = 0; i < added; ++i) EXPECT_EQ(seen.positions[size_t(i)], i * 100 / (kCount + 1));
    for (CPhoto* p = mgr.GetFirstPhoto(); p; p = p->m_pNext) {
      SCOPED_TRACE(p->m_strFileName.toStdString());
      const fs::path f = plat::FsPathOf(p->m_strPath);
      QImageReader r(Q(f));
      r.setAutoTransform(false);
      EXPECT_EQ(r.size(), QSize(48, 64));
      EXPECT_EQ(p->m_nOrientation, 6);
      EXPECT_EQ(p->GetViewTurn(), 0);
      EXPECT_EQ(photofix::Tag(f, "Orientation"), "1");
      EXPECT_EQ(photofix::Tag(f, "Make"), "Canon");
    }
    // A photo left out by the stop is not in the project, turned or not.
    if (stopAt >= 0) {
      EXPECT_EQ(mgr.FindPhoto(Q(dir / "p9.jpg")), nullptr);
    }
  }
}

}  // namespace

namespace {

// A folder of n portrait photos as a camera writes them (stored 64 x 48,
// Orientation 6), copies of one made once; their names p00.jpg, p01.jpg...
std::vector<fs::path> PortraitFolder(const fs::path& root, const fs::path& dir, int n) {
  const fs::path model = root / "portrait-model.jpg";
  if (!fs::exists(model))
    photofix::MakeJpeg(root, model.filename().string(), 64, 48,
                       {"-DateTimeOriginal=2008:05:01 10:00:00", "-Orientation#=6", "-Make=Canon"});
  fs::create_directories(dir);
  std::vector<fs::path> paths;
  for (int i = 0; i < n; ++i) {
    const std::string name = std::string("p") + char('0' + i / 10) + char('0' + i % 10) + ".jpg";
    fs::copy_file(model, dir / name, fs::copy_options::overwrite_existing);
    paths.push_back(dir / name);
  }
  return paths;
}

bool TurnedOnDisk(const fs::path& p) {
  QImageReader r(Q(p));
  r.setAutoTransform(false);
  return r.size() == QSize(48, 64);
}

}  // namespace

namespace {

// The photos the workers of an add have read, as the budget's estimate
// hook is asked about them.
std::mutex g_readMutex;
std::vector<QString> g_read;

uint64_t NoteRead(const CPhoto& photo) {
  std::lock_guard<std::mutex> lock(g_readMutex);
  g_read.push_back(photo.m_strPath);
  return 1;
}

bool WasRead(const fs::path& p) {
  std::lock_guard<std::mutex> lock(g_readMutex);
  return std::find(g_read.begin(), g_read.end(), Q(p)) != g_read.end();
}

}  // namespace

// A stop leaves no photo turned on the disk that is not in the project: the
// workers have read photos ahead of the one the user stopped at (the stop
// here waits until they have), but only those the add passed are turned,
// and those are all added; every other photo keeps its bytes.
TEST_F(PhotoMgrTest, AStoppedAddLeavesNoPhotoTurnedOutsideTheProject) {
  REQUIRE_PHOTO_TOOLS();
  constexpr int kCount = 12;
  CPhotoManager::SetTurnMemoryHooks(&NoteRead, nullptr);
  for (const int stopAt : {0, 1, 5, 11}) {
    SCOPED_TRACE("stopped at " + std::to_string(stopAt));
    mgr.Clear();
    g_read.clear();
    const fs::path dir = root / ("stop" + std::to_string(stopAt));
    const std::vector<fs::path> paths = PortraitFolder(root, dir, kCount);
    const std::string before = testenv::ReadFile(paths[0]);
    struct Stop {
      const std::vector<fs::path>* paths;
      int at, calls = 0;
    } stop{&paths, stopAt};
    mgr.AddMediaFromFolder(
        Q(dir), false,
        [](int, QString, void* user) {
          auto* s = static_cast<Stop*>(user);
          if (s->calls++ < s->at) return true;
          // The photo stopped at is read ahead of the adding, ready to turn.
          EXPECT_TRUE(testenv::WaitUntil([&] { return WasRead((*s->paths)[size_t(s->at)]); }));
          return false;
        },
        &stop);
    EXPECT_EQ(mgr.GetPhotoCount(), stopAt) << "every photo before the stop, none after";
    for (const fs::path& p : paths) {
      SCOPED_TRACE(p.filename().string());
      CPhoto* photo = mgr.FindPhoto(Q(p));
      if (photo) {
        EXPECT_TRUE(TurnedOnDisk(p));
        EXPECT_EQ(photo->GetViewTurn(), 0);
      } else {
        EXPECT_EQ(testenv::ReadFile(p), before) << "changed but not in the project";
      }
    }
  }
  CPhotoManager::SetTurnMemoryHooks(nullptr, nullptr);
}

namespace {

// What the turns of an add had in flight, counted by the test itself from
// the budget's hook. Each turn is held before it turns until the budget has
// shown what it does next: the next turn waits for room, or starts beside
// it, or it was the last, or more than the budget is in flight. So the
// turns the budget lets run together do run together, however the threads
// happen to be scheduled, and a budget that lets too much through is seen.
struct TurnLog {
  std::mutex mutex;
  std::condition_variable changed;
  size_t photos = 0;
  bool hold = false;
  std::vector<std::string> started;  // file names, in the order the turns started
  uint64_t inFlight = 0, mostInFlight = 0;
  int turning = 0;
  bool aloneRuns = false;  // one larger than the budget is turning
  int beside = 0;          // turns that started while one alone ran, or ran beside it
  int released = 0;        // how often the held turns were let go
  std::map<std::string, int> heldSince;
};
TurnLog* g_turns = nullptr;
constexpr uint64_t kBudget = 1000;

uint64_t NeedByName(const CPhoto& photo) {
  return photo.m_strPath.contains(QStringLiteral("/p0")) ? 400 : 1500;
}

void WatchTurns(const QString& path, uint64_t need, CPhotoManager::TurnEvent event) {
  using Event = CPhotoManager::TurnEvent;
  TurnLog& log = *g_turns;
  const std::string name = plat::FsPathOf(path).filename().string();
  std::unique_lock<std::mutex> lock(log.mutex);
  auto release = [&] {
    ++log.released;
    log.changed.notify_all();
  };
  switch (event) {
    case Event::kStarts:
      log.started.push_back(name);
      if (log.aloneRuns || (need > kBudget && log.turning > 0)) ++log.beside;
      log.aloneRuns = log.aloneRuns || need > kBudget;
      ++log.turning;
      log.inFlight += need;
      if (need <= kBudget) log.mostInFlight = std::max(log.mostInFlight, log.inFlight);
      log.heldSince[name] = log.released;
      if (log.started.size() == log.photos || (need <= kBudget && log.inFlight > kBudget))
        release();
      break;
    case Event::kWaitsForRoom:
      release();
      break;
    case Event::kRuns:
      if (log.hold) log.changed.wait(lock, [&] { return log.released > log.heldSince[name]; });
      break;
    case Event::kEnds:
      --log.turning;
      log.inFlight -= need;
      if (need > kBudget) log.aloneRuns = false;
      break;
  }
}

}  // namespace

// The turns of an add share a memory budget: those that fit turn together,
// never more than the budget at once; a picture larger than the whole
// budget turns alone, with nothing beside it; the turns start in the order
// of the photos, so a large one is not passed over for ever; and every
// photo is turned and added.
TEST_F(PhotoMgrTest, TheTurnsOfAnAddShareAMemoryBudget) {
  REQUIRE_PHOTO_TOOLS();
  const fs::path dir = root / "budget";
  std::vector<fs::path> paths = PortraitFolder(root, dir, 10);  // p00..p09: 400 each
  // Three larger than the budget among them: q-named, so they sort after.
  for (const char* name : {"p03", "p07", "p08"}) {
    const fs::path big = dir / (std::string("q") + (name + 1) + ".jpg");
    fs::rename(dir / (std::string(name) + ".jpg"), big);
  }
  TurnLog log;
  log.photos = paths.size();
  // Two turns fit in the budget, and a held turn keeps its thread: holding
  // needs a third thread to bring the next turn to the budget (the add
  // reads and turns on up to four, one a processor).
  log.hold = std::thread::hardware_concurrency() >= 3;
  g_turns = &log;
  mgr.m_nTurnBudget = kBudget;
  CPhotoManager::SetTurnMemoryHooks(&NeedByName, &WatchTurns);
  mgr.AddMediaFromFolder(Q(dir), false, nullptr, nullptr);
  CPhotoManager::SetTurnMemoryHooks(nullptr, nullptr);
  mgr.m_nTurnBudget = CPhotoManager::kTurnBudgetBytes;
  g_turns = nullptr;

  EXPECT_EQ(mgr.GetPhotoCount(), 10);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) {
    names.push_back(e.path().filename().string());
    EXPECT_TRUE(TurnedOnDisk(e.path())) << e.path();
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(log.started, names) << "turns start in the order of the photos";
  EXPECT_LE(log.mostInFlight, kBudget);
  if (log.hold) {
    EXPECT_EQ(log.mostInFlight, 2 * 400u) << "two turns that fit ran together";
  }
  EXPECT_EQ(log.beside, 0) << "a turn ran beside one larger than the budget";
}

// The progress of an add counts the photos of that add, not of the session:
// a second folder starts again from none, and only photos count.
TEST_F(PhotoMgrTest, TheProgressOfAnAddCountsItsOwnPhotos) {
  REQUIRE_PHOTO_TOOLS();
  PortraitFolder(root, root / "first", 3);
  PortraitFolder(root, root / "second", 3);
  testenv::WriteFile(root / "second" / "p01.txt", "no photo");
  mgr.AddMediaFromFolder(Q(root / "first"), false, nullptr, nullptr);
  ASSERT_EQ(mgr.GetPhotoCount(), 3);
  QStringList texts;
  mgr.AddMediaFromFolder(
      Q(root / "second"), false,
      [](int, QString text, void* user) {
        *static_cast<QStringList*>(user) << text;
        return true;
      },
      &texts);
  // The count is of the photos added so far (the workers may still be
  // turning the last few passed); it starts from none, and never counts a
  // photo of this add before its own entry.
  const QString second = Q(root / "second") + u'/';
  const QStringList names = {"p00.jpg", "p01.jpg", "p01.txt", "p02.jpg"};
  const int photosBefore[] = {0, 1, 2, 2};
  // The entries' lines; the thumbnails' follow them.
  texts = texts.filter(second);
  ASSERT_EQ(texts.size(), names.size());
  for (qsizetype i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(texts[i].toStdString());
    const qsizetype space = texts[i].indexOf(u' ');
    EXPECT_EQ(texts[i].mid(space + 1), second + names[i]);
    bool number = false;
    const int count = texts[i].left(space).toInt(&number);
    EXPECT_TRUE(number);
    EXPECT_GE(count, 0);
    EXPECT_LE(count, photosBefore[i]);
  }
  EXPECT_TRUE(texts[0].startsWith(QStringLiteral("0 ")));
  EXPECT_EQ(mgr.GetPhotoCount(), 6);
}
