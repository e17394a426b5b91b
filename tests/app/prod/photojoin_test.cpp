// The photo manager in the program: registered as the commands' photo
// manager and the Read Log binder, its commands enabled by their rules and
// twinned on the toolbar, its lists rebuilt with every project load.
#include "app/prod/joins/photojoin.h"

#include <gtest/gtest.h>

#include <QtGui/QAction>
#include <QtGui/QImage>
#include <QtWidgets/QToolBar>
#include <memory>

#include "app/prod/app.h"
#include "app/prod/appfixture.h"
#include "app/prod/document/mydoc.h"
#include "app/prod/frame/mainframe.h"
#include "app/prod/qtapp.h"
#include "common/testenv.h"
#include "photo/photomgr.h"
#include "settings/notify.h"
#include "store/command/cmdsvc.h"
#include "store/project/prjmgr.h"

namespace {

using PhotoJoinTest = apptest::AppTest;

TEST_F(PhotoJoinTest, CommandsFollowTheirRulesAndTheListsFollowTheProject) {
  app = std::make_unique<CrevAzudavaApp>();
  ASSERT_TRUE(app->InitInstance({QStringLiteral("ombrix")}));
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

}  // namespace
