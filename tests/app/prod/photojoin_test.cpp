// The photo manager in the program: registered as the commands' photo
// manager and the Read Log binder, its commands enabled by their rules and
// twinned on the toolbar, its lists rebuilt with every project load.
#include "app/prod/joins/photojoin.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtGui/QAction>
#include <QtGui/QImage>
#include <QtWidgets/QToolBar>
#include <memory>

#include "app/prod/app.h"
#include "app/prod/appfixture.h"
#include "app/prod/document/mydoc.h"
#include "app/prod/frame/mainframe.h"
#include "app/prod/frame/pdlg.h"
#include "app/prod/logreadfixture.h"
#include "app/prod/qtapp.h"
#include "app/prod/shelltest.h"
#include "app/prod/timedphotos.h"
#include "common/declaredsize.h"
#include "common/opencounter.h"
#include "common/testenv.h"
#include "common/wholeturn.h"
#include "photo/core/photo.h"
#include "photo/core/photocmdobj.h"
#include "photo/core/photomgr.h"
#include "plat/xdgdirs.h"
#include "settings/notify.h"
#include "settings/viewoptions.h"
#include "store/command/cmdsvc.h"
#include "store/db/kdzlib.h"
#include "store/model/kdzmodel.h"
#include "store/project/iconmgr.h"
#include "store/project/prjmgr.h"

namespace {

using apptest::AddWalk;
using apptest::TimedJpeg;
using PhotoJoinTest = apptest::AppTest;

TEST_F(PhotoJoinTest, CommandsFollowTheirRulesAndTheListsFollowTheProject) {
  ASSERT_TRUE(Start());
  CPhotoManager& mgr = CPhotoManager::g_GetPhotoMgr();
  EXPECT_EQ(GetCmdServices().photos, &mgr);
  CMainFrame* frame = app->MainFrame();
  frame->UpdateCommands();
  // A project is open, without photos.
  const struct {
    int id;
    bool enabled;
  } rules[] = {
      {ID_VIEW_GOOGLE_EARTH, true}, {ID_EXPORT_KMZ, true},      {ID_ADD_MEDIA_FILES, true},
      {ID_REMOVE_PHOTO, false},     {ID_WRITE_GPS_INFO, false},
  };
  for (const auto& r : rules) {
    SCOPED_TRACE(r.id);
    ASSERT_NE(frame->Command(r.id), nullptr);
    EXPECT_EQ(frame->Command(r.id)->isEnabled(), r.enabled);
  }
  auto* bar = frame->findChild<QToolBar*>(QStringLiteral("MainToolBar"));
  ASSERT_NE(bar, nullptr);
  for (int twin : {33000, 33001, 33003, 33004}) {
    SCOPED_TRACE(twin);
    auto* a = bar->findChild<QAction*>(QStringLiteral("cmd%1").arg(twin));
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(bar->actions().contains(a));
  }
  EXPECT_FALSE(bar->findChild<QAction*>(QStringLiteral("cmd33001"))->isEnabled());
  EXPECT_TRUE(bar->findChild<QAction*>(QStringLiteral("cmd33003"))->isEnabled());
  {
    // Export as KMZ proposes the project's name as the file name.
    shelltest::ScriptedUser user;
    user.CancelFileDialog();
    frame->Command(ID_EXPORT_KMZ)->trigger();
    ASSERT_EQ(user.fileRequests.size(), 1u);
    EXPECT_TRUE(user.fileRequests[0].save);
    EXPECT_EQ(QFileInfo(user.fileRequests[0].fileName).fileName(),
              QString::fromStdU16String(prjMgr_C::g_GetPrjMgr().GetActivePrjName()) + ".kmz");
  }

  // A photo added: Write GPS and Remove Photo follow; a reload rebuilds the
  // lists from the project.
  const auto dir = testenv::MakeTempDir("joinpics");
  QImage img(32, 24, QImage::Format_RGB32);
  img.fill(Qt::green);
  const QString path = QString::fromStdString((dir / "a.jpg").string());
  ASSERT_TRUE(img.save(path));
  if (!testenv::HaveProgram("exiftool")) GTEST_SKIP() << "exiftool is needed";
  ASSERT_EQ(testenv::Run({"exiftool", "-q", "-overwrite_original",
                          "-DateTimeOriginal=2008:05:01 10:00:00", path.toStdString()}),
            0);
  ASSERT_NE(mgr.AddPhoto(path), nullptr);
  frame->UpdateCommands();
  EXPECT_TRUE(frame->Command(ID_WRITE_GPS_INFO)->isEnabled());
  EXPECT_TRUE(frame->Command(ID_REMOVE_PHOTO)->isEnabled());
  EXPECT_TRUE(bar->findChild<QAction*>(QStringLiteral("cmd33001"))->isEnabled());
  mgr.Clear();
  EXPECT_FALSE(mgr.HasPhotos());
  app->Document()->ReloadPrjViews(false);
  EXPECT_EQ(mgr.GetPhotoCount(), 1);
}

// The pool the program ships holds the icons the binding names, so a photo's
// place mark shows a camera on the Track Editor and a media file's a note.
TEST_F(PhotoJoinTest, PhotoPlaceMarksTakeTheShippedCameraIcon) {
  ASSERT_TRUE(Start());
  for (const char* name : {"camera.png", "media.png"}) {
    SCOPED_TRACE(name);
    const QImage icon(apptest::Q(xdg::ProgramFolder() / "icon" / name));
    EXPECT_EQ(icon.size(), QSize(16, 16));
  }
  if (!testenv::HaveProgram("exiftool")) GTEST_SKIP() << "exiftool is needed";
  prjObjLib_S* prj = prjMgr_C::g_GetPrjMgr().GetPrjObjLib();
  ASSERT_NE(prj, nullptr);
  AddWalk(prj);
  const QString path = TimedJpeg(testenv::MakeTempDir("iconpics"), "a.jpg");
  CPhotoManager& mgr = CPhotoManager::g_GetPhotoMgr();
  CPhoto* photo = mgr.AddPhoto(path);
  ASSERT_NE(photo, nullptr);
  mgr.BindByTime();
  ASSERT_NE(photo->m_pPlaceMark, nullptr);
  kdzVStyle_S* style = GetObjStyle(photo->m_pPlaceMark);
  ASSERT_NE(style, nullptr);
  ASSERT_NE(style->fVSIconName, nullptr);
  const std::u16string iconName(style->fVSIconName);
  EXPECT_EQ(iconName, u"camera.png");
  const auto iconPath = ProjectIconMgr::g_GetProjectIconMgr().GetIconPath(u"camera");
  EXPECT_EQ(QImage(apptest::Q(iconPath)).size(), QSize(16, 16)) << iconPath;
}

}  // namespace

namespace {

using testenv::OpenCounter;

// Photos added to a project: the document shows their place marks without
// reading the project's photos again, neither the new ones nor those added
// before. The progress window shows at once, as on a busy machine, so the
// window is drawn while the photos are added.
TEST_F(PhotoJoinTest, AddingPhotosReadsNoPhotoTwice) {
  ASSERT_TRUE(Start());
  if (!testenv::HaveProgram("exiftool")) GTEST_SKIP() << "exiftool is needed";
  struct Hurried {
    logreadtest::HurriedClock clock;
    PDlgClock_V* old = PDlgSetClock(&clock);
    ~Hurried() { PDlgSetClock(old); }
  } hurried;
  prjObjLib_S* prj = prjMgr_C::g_GetPrjMgr().GetPrjObjLib();
  ASSERT_NE(prj, nullptr);
  AddWalk(prj);
  const auto before = testenv::MakeTempDir("earlier");
  const auto added = testenv::MakeTempDir("added");
  TimedJpeg(before, "e.jpg");
  TimedJpeg(added, "a.jpg");
  TimedJpeg(added, "b.jpg");
  photoCmdObj_C& cmd = photoCmdObj_C::g_GetPhotoCmdObj();
  CPhotoManager& mgr = CPhotoManager::g_GetPhotoMgr();
  const int count = mgr.GetPhotoCount();
  ASSERT_TRUE(cmd.AddMediaFromFolder(apptest::Q(before)));
  ASSERT_EQ(mgr.GetPhotoCount(), count + 1);
  const CPhoto* earlierPhoto = mgr.FindPhoto(apptest::Q(before / "e.jpg"));
  ASSERT_NE(earlierPhoto, nullptr);
  ASSERT_NE(earlierPhoto->m_pPlaceMark, nullptr);

  // Back in the event loop the window is drawn: the photo list's preview
  // reads the current photo once. Drawn again while the next photos are
  // added, it shows the picture it holds.
  OpenCounter earlier(before), fresh(added);
  QCoreApplication::processEvents();
  EXPECT_EQ(earlier.Take(), 1);
  ASSERT_TRUE(cmd.AddMediaFromFolder(apptest::Q(added)));
  EXPECT_EQ(mgr.GetPhotoCount(), count + 3);
  EXPECT_EQ(earlier.Take(), 0);
  const int addOpens = fresh.Take();
  EXPECT_GT(addOpens, 0);

  // What one add of the same two photos opens, with nothing read afterwards.
  const auto again = testenv::MakeTempDir("again");
  TimedJpeg(again, "a.jpg");
  TimedJpeg(again, "b.jpg");
  OpenCounter alone(again);
  mgr.AddMediaFromFolder(apptest::Q(again), true, nullptr, nullptr);
  EXPECT_EQ(addOpens, alone.Take());
}

}  // namespace

namespace {

using PhotoJoinLimit = apptest::RunningAppTest;

// The picture limit is one number: the program started, a photo of 200
// megapixels is read whole, one a row larger is neither decoded nor turned
// and the user is told why.
TEST_F(PhotoJoinLimit, APictureAtTheLimitIsReadAndOneBeyondItIsRefusedWithTheReason) {
  const auto dir = testenv::MakeTempDir("limitpics");
  QImage img(64, 64, QImage::Format_RGB32);
  img.fill(Qt::green);
  ASSERT_TRUE(img.save(apptest::Q(dir / "model.jpg")));
  const std::string model = testenv::ReadFile(dir / "model.jpg");
  const std::string at = testenv::WithDeclaredSize(model, 20000, 10000);
  const std::string beyond = testenv::WithDeclaredSize(model, 20000, 10001);
  ASSERT_FALSE(at.empty());
  testenv::WriteFile(dir / "at.jpg", at);
  testenv::WriteFile(dir / "beyond.jpg", beyond);

  CPhotoManager& mgr = CPhotoManager::g_GetPhotoMgr();
  CPhoto* photo = mgr.AddPhoto(apptest::Q(dir / "at.jpg"));
  ASSERT_NE(photo, nullptr);
  EXPECT_NE(photo->GetThumbnail(120), nullptr);
  const QImage* whole = photo->GetImage();
  ASSERT_NE(whole, nullptr);
  EXPECT_EQ(whole->size(), QSize(20000, 10000));
  CPhoto::ReleaseImageCache();

  photo = mgr.AddPhoto(apptest::Q(dir / "beyond.jpg"));
  ASSERT_NE(photo, nullptr);
  EXPECT_EQ(photo->GetThumbnail(120), nullptr);
  EXPECT_EQ(photo->GetImage(), nullptr);
  answers.messages.clear();
  EXPECT_FALSE(mgr.RotatePhoto(photo, PHOTO_TURN_CW));
  ASSERT_EQ(answers.messages.size(), 1u);
  EXPECT_TRUE(answers.messages[0].contains(
      QStringLiteral("beyond.jpg (the picture is larger than 200 megapixels)")))
      << answers.messages[0].toStdString();
  EXPECT_TRUE(testenv::ReadFile(dir / "beyond.jpg") == beyond);
}

// Photos whose picture cannot turn without changing the rest of the file,
// added by the Add command and turned through the manager as the viewer's
// buttons turn them: the add leaves each as it was and shows it turned; a
// half turn of the stored picture is refused with the photo's name and the
// reason; a turn its Orientation can say changes that alone.
TEST_F(PhotoJoinLimit, PhotosATurnCannotKeepWholeStayWholeThroughTheAddAndTheTurns) {
  if (!jpegfiles::HaveTools()) GTEST_SKIP() << "ImageMagick and exiftool are needed";
  const auto dir = testenv::MakeTempDir("wholeturn");
  const std::vector<wholeturn::Photo> set = wholeturn::Make(dir);
  CPhotoManager& mgr = CPhotoManager::g_GetPhotoMgr();
  answers.messages.clear();
  ASSERT_TRUE(photoCmdObj_C::g_GetPhotoCmdObj().AddMediaFromFolder(apptest::Q(dir)));
  EXPECT_TRUE(answers.messages.empty());
  for (const wholeturn::Photo& w : set) {
    SCOPED_TRACE(w.name);
    const auto p = dir / w.name;
    CPhoto* photo = mgr.FindPhoto(apptest::Q(p));
    ASSERT_NE(photo, nullptr);
    EXPECT_TRUE(testenv::ReadFile(p) == w.bytes);
    EXPECT_EQ(photo->GetViewTurn(), 6);

    answers.messages.clear();
    EXPECT_FALSE(mgr.RotatePhoto(photo, PHOTO_TURN_CW));
    ASSERT_EQ(answers.messages.size(), 1u);
    EXPECT_TRUE(answers.messages[0].contains(
        QString::fromStdString(w.name) +
        QStringLiteral(" (turning its picture would change other data the file holds)")))
        << answers.messages[0].toStdString();
    EXPECT_TRUE(testenv::ReadFile(p) == w.bytes);

    answers.messages.clear();
    EXPECT_TRUE(mgr.RotatePhoto(photo, PHOTO_TURN_CCW));
    EXPECT_TRUE(answers.messages.empty());
    EXPECT_EQ(photo->GetViewTurn(), 0);
    EXPECT_EQ(wholeturn::DifferingBytes(testenv::ReadFile(p), w.bytes), 1);
  }
}

}  // namespace
