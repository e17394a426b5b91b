// The photo command object's event sequences, and the KMZ package with View
// in Google Earth.
#include "photo/core/photocmdobj.h"

#include <unistd.h>

#include <QtCore/QDir>
#include <QtCore/QRegularExpression>
#include <QtGui/QImageReader>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "common/wholeturn.h"
#include "photomgr_fixture.h"
#include "plat/tempfolder.h"
#include "store/command/prjcmdobj.h"

using namespace photomgrtest;
using photofix::Q;

namespace {

photoCmdObj_C& Cmd() {
  return photoCmdObj_C::g_GetPhotoCmdObj();
}

TEST_F(PhotoMgrTest, CommandEventsFollowWhatChanged) {
  REQUIRE_PHOTO_TOOLS();
  Cmd();  // subscribed before the log, as in the program
  testenv::WriteFile(pics / "clip.mpeg", "x");
  const QStringList video = {Q(pics / "clip.mpeg")};
  {
    // Only media: the media event and the media page.
    EventLog log;
    ASSERT_TRUE(Cmd().AddMediaFromFiles(video));
    EXPECT_EQ(log.events, (std::vector<std::string>{"5/0"}));
    EXPECT_EQ(shell.tabs, (std::vector<int>{kPageMediaList}));
  }
  {
    // Nothing new: no event, no page.
    EventLog log;
    ASSERT_TRUE(Cmd().AddMediaFromFiles(video));
    EXPECT_TRUE(log.events.empty());
    EXPECT_EQ(shell.tabs.size(), 1u);
    EXPECT_FALSE(Cmd().AddMediaFromFiles({}));
  }
  const fs::path only =
      Jpeg("only.jpg", "2008:05:01 10:00:00",
           {"-GPSLatitude=47", "-GPSLatitudeRef=N", "-GPSLongitude=8", "-GPSLongitudeRef=E"});
  {
    EventLog log;
    ASSERT_TRUE(Cmd().AddMediaFromFiles({Q(only)}));
    EXPECT_EQ(log.events, (std::vector<std::string>{"3/0"}));
    EXPECT_EQ(shell.tabs.back(), kPagePhotoList);
  }
  ASSERT_NE(mgr.GetCurrentPhoto(), nullptr);
  kdzPOI_C* autoPm = mgr.GetCurrentPhoto()->m_pPlaceMark;
  ASSERT_NE(autoPm, nullptr);
  {
    // The only photo of an automatic place mark: the place mark goes too.
    EventLog log;
    ASSERT_TRUE(Cmd().RemovePhoto());
    EXPECT_EQ(log.events, (std::vector<std::string>{"11/0", "3/1"}));
    EXPECT_EQ(log.objects, (std::vector<void*>{nullptr}));
    EXPECT_FALSE(IsLiveObj(autoPm));
    EXPECT_FALSE(Cmd().RemovePhoto());
  }
  {
    // A zero shift still clears the media page, binds and tells the pages.
    EventLog log;
    ASSERT_TRUE(Cmd().ShiftPhotoMediaTime(1, 0, 0, 0, 0));
    EXPECT_EQ(log.events, (std::vector<std::string>{"6", "11/7"}));
  }
}

TEST_F(PhotoMgrTest, FolderOfVideosAnnouncesMediaOnlyUnderTheProgressDialog) {
  Cmd();
  const fs::path dir = root / "videos";
  fs::create_directories(dir);
  testenv::WriteFile(dir / "a.wmv", "x");
  testenv::WriteFile(dir / "b.avi", "x");
  EventLog log;
  ASSERT_TRUE(Cmd().AddMediaFromFolder(Q(dir)));
  EXPECT_EQ(log.events, (std::vector<std::string>{"5/0"}));
  EXPECT_EQ(shell.tabs, (std::vector<int>{kPageMediaList}));
  EXPECT_EQ(mgr.GetMediaCount(), 2);
  EXPECT_EQ(shell.positions, (std::vector<int>{50}));
  ASSERT_EQ(shell.texts.size(), 2u);
  // The running count of photos added since the start, then the path.
  const QString expected =
      QStringLiteral("%1 %2").arg(shell.texts[1].section(u' ', 0, 0), Q(dir / "b.avi"));
  EXPECT_EQ(shell.texts[1], expected);
  bool number = false;
  shell.texts[1].section(u' ', 0, 0).toInt(&number);
  EXPECT_TRUE(number);
}

TEST_F(PhotoMgrTest, AttachingByHandMovesAPhotoToTheUsersPlaceMark) {
  REQUIRE_PHOTO_TOOLS();
  const fs::path p =
      Jpeg("p.jpg", "2008:05:01 10:00:00",
           {"-GPSLatitude=47", "-GPSLatitudeRef=N", "-GPSLongitude=8", "-GPSLongitudeRef=E"});
  ASSERT_TRUE(Cmd().AddMediaFromFiles({Q(p)}));
  CPhoto* ph = mgr.FindPhoto(Q(p));
  ASSERT_NE(ph, nullptr);
  kdzPOI_C* autoPm = ph->m_pPlaceMark;
  ASSERT_NE(autoPm, nullptr);
  kdzPOI_C* user = UserPlaceMark(u"Hut", 9.0, 46.0);
  EventLog log;
  ASSERT_TRUE(Cmd().AddPlacemarkMedia(user, {Q(p)}));
  EXPECT_EQ(log.events, (std::vector<std::string>{"3/0"}));
  EXPECT_EQ(ph->m_pPlaceMark, user);
  EXPECT_EQ(ph->m_bManual, 1);
  EXPECT_TRUE(IsManualBind(user));
  EXPECT_EQ(GetObjPhoto(user), ph);
  // The binding keeps it there; the emptied automatic place mark goes.
  mgr.BindByTime();
  EXPECT_EQ(ph->m_pPlaceMark, user);
  EXPECT_FALSE(IsLiveObj(autoPm));

  log.events.clear();
  ASSERT_TRUE(Cmd().RemovePlacemarkMedia({ph}));
  EXPECT_EQ(log.events, (std::vector<std::string>{"11/0", "3/1"}));
  EXPECT_EQ(ph->m_pPlaceMark, nullptr);
  EXPECT_TRUE(IsLiveObj(user));
  EXPECT_TRUE(IsManualBind(user));
}

// Photos the user put on a place mark of their own stand where the user put
// them after the project is opened again: one without any position of its
// own is written at its place mark's; a camera's own position is never
// written over; one the program already wrote there is not written again.
TEST_F(PhotoMgrTest, PhotosPutOnTheUsersPlaceMarkAreWrittenThereAfterAReopen) {
  REQUIRE_PHOTO_TOOLS();
  const fs::path untimed1 = Jpeg("untimed 1.jpg", "");
  const fs::path untimed2 = Jpeg("untimed 2.jpg", "");
  const fs::path camera =
      Jpeg("camera.jpg", "",
           {"-GPSLatitude=47", "-GPSLatitudeRef=N", "-GPSLongitude=8", "-GPSLongitudeRef=E"});
  const std::string cameraBytes = testenv::ReadFile(camera);
  kdzPOI_C* hut = UserPlaceMark(u"Hut", 9.25, 46.5);
  ASSERT_TRUE(Cmd().AddPlacemarkMedia(hut, {Q(untimed1), Q(untimed2), Q(camera)}));
  Reopen();
  mgr.BindByTime();  // as the document does after an open
  for (const fs::path& p : {untimed1, untimed2}) {
    CPhoto* photo = mgr.FindPhoto(Q(p));
    ASSERT_NE(photo, nullptr) << p;
    EXPECT_EQ(photo->m_bManual, 1) << p;
    EXPECT_TRUE(photo->m_bPosChanged) << p;
  }
  mgr.WriteGpsToPhotos(nullptr, nullptr);
  EXPECT_TRUE(shell.messages.empty()) << shell.messages[0].toStdString();
  for (const fs::path& p : {untimed1, untimed2}) {
    SCOPED_TRACE(p.filename().string());
    EXPECT_NEAR(std::stod("0" + photofix::Tag(p, "GPSLatitude")), 46.5, 1e-6);
    EXPECT_NEAR(std::stod("0" + photofix::Tag(p, "GPSLongitude")), 9.25, 1e-6);
  }
  EXPECT_EQ(testenv::ReadFile(camera), cameraBytes);
  // Written once: the next session finds nothing left to write.
  std::map<fs::path, std::string> written;
  for (const fs::path& p : {untimed1, untimed2}) written[p] = testenv::ReadFile(p);
  Reopen();
  mgr.BindByTime();
  for (const fs::path& p : {untimed1, untimed2}) {
    ASSERT_NE(mgr.FindPhoto(Q(p)), nullptr);
    EXPECT_FALSE(mgr.FindPhoto(Q(p))->m_bPosChanged) << p;
  }
  mgr.WriteGpsToPhotos(nullptr, nullptr);
  for (const auto& [p, bytes] : written) EXPECT_EQ(testenv::ReadFile(p), bytes) << p;
}

TEST_F(PhotoMgrTest, WriteGpsRunsUnderTheProgressDialog) {
  REQUIRE_PHOTO_TOOLS();
  Track({FT(2008, 5, 1, 10, 0, 0), FT(2008, 5, 1, 10, 5, 0)});
  ASSERT_TRUE(Cmd().AddMediaFromFiles(
      {Q(Jpeg("a.jpg", "2008:05:01 10:00:30")), Q(Jpeg("b.jpg", "2008:05:01 10:05:30"))}));
  EventLog log;
  ASSERT_TRUE(Cmd().WriteGpsInfoIntoPhotos());
  EXPECT_EQ(log.events, (std::vector<std::string>{"3/3"}));
  EXPECT_EQ(shell.positions, (std::vector<int>{50, 100}));
  EXPECT_EQ(shell.texts, (std::vector<QString>{"a.jpg", "b.jpg"}));
}

// ---- KMZ ------------------------------------------------------------------------

std::string Tool(const std::vector<std::string>& argv, int* rc = nullptr) {
  std::string out;
  const int r = testenv::Run(argv, &out);
  if (rc) *rc = r;
  return out;
}

struct KmzTest : PhotoMgrTest {
  // Three photos along a track, one of them attached to a place mark with
  // the user's own icon.
  void ThreePhotos() {
    Track({FT(2008, 5, 1, 10, 0, 0), FT(2008, 5, 1, 10, 5, 0), FT(2008, 5, 1, 10, 10, 0)});
    ASSERT_TRUE(Cmd().AddMediaFromFiles({Q(Jpeg("a.jpg", "2008:05:01 10:00:30")),
                                         Q(Jpeg("b.jpg", "2008:05:01 10:05:30")),
                                         Q(Jpeg("c.jpg", "2008:05:01 10:10:30"))}));
    ASSERT_EQ(mgr.GetPhotoCount(), 3);
  }
};

TEST_F(KmzTest, PackageHoldsTheKmlPhotosAndEveryIconInOrder) {
  REQUIRE_PHOTO_TOOLS();
  if (!testenv::HaveProgram("unzip") || !testenv::HaveProgram("xmllint"))
    GTEST_SKIP() << "unzip and xmllint are needed";
  ThreePhotos();
  // A project icon the pool does not hold, named by a style.
  kdzPOI_C* user = UserPlaceMark(u"Hut", 9.0, 46.0);
  const std::u16string icon = AddPrjIcon(u"pin");
  ASSERT_FALSE(icon.empty());
  const fs::path prjIcon = ProjectIconMgr::g_GetProjectIconMgr().GetIconPath(icon);
  ASSERT_FALSE(prjIcon.empty());
  fs::rename(prjIcon, prjIcon.parent_path() / "own.png");
  SetStyleIconName(u"own.png", NewObjStyle(Prj(), user));

  const fs::path kmz = root / "trip.kmz";
  std::vector<int> positions;
  ASSERT_TRUE(mgr.ExportKmz(
      Q(kmz), 32,
      [](int pos, QString, void* user) {
        static_cast<std::vector<int>*>(user)->push_back(pos);
        return true;
      },
      &positions, 0));
  EXPECT_EQ(positions, (std::vector<int>{5, 10, 38, 66, 95, 98, 100}));
  int rc = -1;
  Tool({"unzip", "-t", kmz.string()}, &rc);
  EXPECT_EQ(rc, 0);
  // Entry names in the package's order.
  std::istringstream listing(Tool({"unzip", "-Z1", kmz.string()}));
  std::vector<std::string> names;
  for (std::string line; std::getline(listing, line);) names.push_back(line);
  ASSERT_GE(names.size(), 6u);
  EXPECT_EQ(names[0], "track.kml");
  EXPECT_EQ(names[1], "photo/");
  for (int i = 2; i < 5; ++i) EXPECT_EQ(names[size_t(i)].rfind("photo/p", 0), 0u) << names[i];
  EXPECT_EQ(names[5], "icon/");
  const std::set<std::string> entries(names.begin(), names.end());

  const fs::path out = testenv::MakeTempDir("kmzout");
  Tool({"unzip", "-q", kmz.string(), "-d", out.string()}, &rc);
  ASSERT_EQ(rc, 0);
  Tool({"xmllint", "--noout", (out / "track.kml").string()}, &rc);
  EXPECT_EQ(rc, 0);
  if (testenv::HaveProgram("gpsbabel")) {
    Tool({"gpsbabel", "-i", "kml", "-f", (out / "track.kml").string(), "-o", "gpx", "-F",
          (out / "t.gpx").string()},
         &rc);
    EXPECT_EQ(rc, 0);
  }
  // Every icon and photo the document names is in the package.
  std::ifstream in(out / "track.kml");
  const std::string kml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::regex ref(R"((icon|photo)/[^<>"\s]+\.(png|jpg))");
  int refs = 0;
  for (std::sregex_iterator it(kml.begin(), kml.end(), ref), end; it != end; ++it, ++refs)
    EXPECT_TRUE(entries.count(it->str())) << it->str();
  EXPECT_GT(refs, 0);
  // A photo's balloon opens with its photo: the binding's hidden flags are
  // no text for the reader.
  const std::regex photoBalloon(R"(<description><!\[CDATA\[([^\]]*)\]\]>)");
  int balloons = 0;
  for (std::sregex_iterator it(kml.begin(), kml.end(), photoBalloon), end; it != end; ++it) {
    const std::string text = (*it)[1].str();
    if (text.find("photo/p") == std::string::npos) continue;
    ++balloons;
    EXPECT_EQ(text.rfind("<br /><img src=\"photo/p", 0), 0u) << text;
  }
  EXPECT_EQ(balloons, 3);
  EXPECT_TRUE(entries.count("icon/own.png"));
  EXPECT_TRUE(entries.count("icon/camera.png"));
}

TEST_F(KmzTest, FailedOrCancelledExportLeavesNoFile) {
  REQUIRE_PHOTO_TOOLS();
  ThreePhotos();
  // A folder that cannot be written (root writes anywhere, so there a
  // "folder" that is a file stands in).
  fs::path locked = root / "locked";
  if (::geteuid() == 0) {
    testenv::WriteFile(locked, "a file");
  } else {
    fs::create_directories(locked);
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
  }
  const fs::path target = locked / "trip.kmz";
  EXPECT_FALSE(prjCmdObj_C::g_GetPrjCmdObj().ExportKmz(Q(target)));
  ASSERT_EQ(shell.messages.size(), 1u);
  EXPECT_TRUE(shell.messages[0].contains(Q(target)));
  EXPECT_TRUE(shell.messages[0].startsWith(QStringLiteral("Failed to create file - ")));
  EXPECT_FALSE(fs::exists(target));
  if (fs::is_directory(locked)) fs::permissions(locked, fs::perms::owner_all);

  // A cancel: silent, nothing written.
  shell.cancelAfter = 3;
  EXPECT_FALSE(prjCmdObj_C::g_GetPrjCmdObj().ExportKmz(Q(root / "c.kmz")));
  EXPECT_EQ(shell.messages.size(), 1u);
  EXPECT_FALSE(fs::exists(root / "c.kmz"));
  EXPECT_FALSE(fs::exists(root / "c.kmz.part"));
}

// Photos left as they were when added (turning their picture would have
// changed the rest of the file) are shown turned, and the package carries
// them as shown: turned, saying upright, without the thumbnail of the
// picture as stored.
TEST_F(KmzTest, PhotosShownTurnedArePackedAsShown) {
  REQUIRE_PHOTO_TOOLS();
  if (!testenv::HaveProgram("unzip")) GTEST_SKIP() << "unzip is needed";
  const fs::path dir = root / "whole";
  fs::create_directories(dir);
  const std::vector<wholeturn::Photo> set = wholeturn::Make(dir);
  ASSERT_TRUE(Cmd().AddMediaFromFolder(Q(dir)));
  ASSERT_EQ(mgr.GetPhotoCount(), int(set.size()));
  const fs::path kmz = root / "whole.kmz";
  ASSERT_TRUE(prjCmdObj_C::g_GetPrjCmdObj().ExportKmz(Q(kmz)));
  const fs::path out = testenv::MakeTempDir("kmzwhole");
  int rc = -1;
  Tool({"unzip", "-q", kmz.string(), "-d", out.string()}, &rc);
  ASSERT_EQ(rc, 0);
  for (const wholeturn::Photo& w : set) {
    SCOPED_TRACE(w.name);
    CPhoto* photo = mgr.FindPhoto(Q(dir / w.name));
    ASSERT_NE(photo, nullptr);
    EXPECT_EQ(photo->GetViewTurn(), 6);
    EXPECT_TRUE(testenv::ReadFile(dir / w.name) == w.bytes);
    const fs::path packed = out / "photo" / photo->GetThumbName().toStdString();
    QImageReader reader(Q(packed));
    reader.setAutoTransform(false);
    const QImage picture = reader.read();
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.size(), QSize(48, 64));
    EXPECT_EQ(photofix::Tag(packed, "Orientation"), "1");
    EXPECT_EQ(photofix::Tag(packed, "ThumbnailLength"), "");
    // The stored picture's red corner, top left, is top right turned.
    if (w.name.ends_with(".jpg")) {
      EXPECT_TRUE(photofix::IsRed(picture.pixel(40, 4)));
      EXPECT_FALSE(photofix::IsRed(picture.pixel(4, 4)));
    }
  }
}

// The package is written to a new file beside the target: a link planted
// at a name the export might use is never written through.
TEST_F(KmzTest, ExportNeverWritesThroughAPlantedLink) {
  REQUIRE_PHOTO_TOOLS();
  ThreePhotos();
  const fs::path target = root / "trip.kmz", victim = root / "victim.txt";
  testenv::WriteFile(victim, "KEEP");
  ASSERT_GT(testenv::PlantTempLinks(target, victim, {"trip.kmz.part"}), 0);
  ASSERT_TRUE(prjCmdObj_C::g_GetPrjCmdObj().ExportKmz(Q(target)));
  EXPECT_EQ(testenv::ReadFile(victim), "KEEP");
  EXPECT_FALSE(fs::is_symlink(target));
  EXPECT_EQ(testenv::ReadFile(target).substr(0, 2), "PK");
}

// Staging folders take random names (never "TMP" and a number, which a run
// of taken names could use up): a temporary folder already holding "TMP"
// and "TMP1" to "TMP99" changes nothing for an export or a view.
TEST_F(KmzTest, StagingFoldersTakeRandomNames) {
  REQUIRE_PHOTO_TOOLS();
  ThreePhotos();
  // Names a counting scheme would try first are taken: the staging folders
  // still come, each a new random name of this instance.
  const fs::path tmp = plat::TempRoot();
  fs::create_directories(tmp);
  const std::string pid = std::to_string(::getpid());
  for (int n = 0; n < 100; ++n) fs::create_directory(tmp / (pid + "-" + std::to_string(n)));
  EXPECT_TRUE(prjCmdObj_C::g_GetPrjCmdObj().ExportKmz(Q(root / "full.kmz")));
  EXPECT_TRUE(fs::exists(root / "full.kmz"));
  ASSERT_TRUE(mgr.ViewInGoogleEarth(0));
  const QString first = mgr.GetLastViewFolder();
  mgr.JoinKmzWriter();
  ASSERT_TRUE(mgr.ViewInGoogleEarth(0));
  const QString second = mgr.GetLastViewFolder();
  mgr.JoinKmzWriter();
  EXPECT_NE(first, second);
  for (const QString& f : {first, second}) {
    const fs::path p(f.toStdString());
    EXPECT_EQ(p.parent_path(), tmp);
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^%1-[A-Za-z0-9]{6}$").arg(QString::fromStdString(pid)))
            .match(QString::fromStdString(p.filename().string()))
            .hasMatch())
        << f.toStdString();
    EXPECT_TRUE(fs::exists(p / "track.kml"));
  }
  EXPECT_EQ(shell.messages.size(), 0u);
  fs::remove_all(tmp);
}

TEST_F(KmzTest, ViewWritesThePhotosAfterTheViewerOpenedTheDocument) {
  REQUIRE_PHOTO_TOOLS();
  ThreePhotos();
  std::vector<QString> thumbs;
  for (CPhoto* p = mgr.GetFirstPhoto(); p; p = p->m_pNext) thumbs.push_back(p->GetThumbName());
  ASSERT_TRUE(mgr.ViewInGoogleEarth(0));
  ASSERT_EQ(shell.opened.size(), 1u);
  const QString folder = mgr.GetLastViewFolder();
  EXPECT_EQ(shell.opened[0].toLocalFile(), folder + QStringLiteral("/track.kml"));
  // The user removes the photos and opens another project meanwhile.
  while (mgr.GetFirstPhoto()) mgr.RemovePhoto(mgr.GetFirstPhoto());
  mgr.LoadPrjPhotos();
  mgr.JoinKmzWriter();
  for (const QString& t : thumbs)
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/photo/") + t)) << t.toStdString();
  // A viewer that does not start: false, and nothing is left running.
  shell.openAnswer = false;
  EXPECT_FALSE(mgr.ViewInGoogleEarth(0));
  QDir(folder).removeRecursively();
}

}  // namespace
