// Upload Photos to Flickr in the running program: the menu command and its
// toolbar twin, enabled only with photos, and the authorization dialog that
// comes first while no account is stored.
#include "app/prod/joins/flickrjoin.h"

#include <gtest/gtest.h>

#include <QtCore/QElapsedTimer>
#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QToolBar>
#include <memory>

#include "app/prod/app.h"
#include "app/prod/appfixture.h"
#include "app/prod/frame/mainframe.h"
#include "app/prod/qtapp.h"
#include "app/prod/shelltest.h"
#include "common/testenv.h"
#include "photo/flickrauthdlg.h"
#include "photo/uploadwizard.h"
#include "settings/options.h"
#include "store/command/cmdsvc.h"
#include "store/project/prjmgr.h"

namespace {

using FlickrJoin = apptest::RunningAppTest;

}  // namespace

TEST_F(FlickrJoin, TheCommandAndItsToolbarTwinWaitForPhotos) {
  QAction* menu = Frame()->Command(ID_UPLOAD_FLICKR);
  ASSERT_NE(menu, nullptr);
  // The twin is a separate action, found by its object name, which ends in the same number that it
  // carries as data.
  auto* twin = Frame()->findChild<QAction*>(QStringLiteral("cmd33010"));
  ASSERT_NE(twin, nullptr);
  EXPECT_EQ(twin->data().toInt(), 33010);
  auto* bar = Frame()->findChild<QToolBar*>(QStringLiteral("MainToolBar"));
  ASSERT_NE(bar, nullptr);
  // Being a child of the frame does not put an action on a toolbar, so its place there is checked
  // separately.
  EXPECT_TRUE(bar->actions().contains(twin));
  // Brings the enabled states up to date with the project before they are read.
  Frame()->UpdateCommands();
  EXPECT_FALSE(menu->isEnabled());  // a project without photos
  EXPECT_FALSE(twin->isEnabled());
}

TEST_F(FlickrJoin, WithoutAnAccountTheAuthorizationComesFirstAndCancelEndsIt) {
  SetFlickrAccounts({}, QString());
  bool authSeen = false;
  apptest::WhenShown<CFlickrAuthDlg>([](CFlickrAuthDlg* d) { d->reject(); }, &authSeen);
  // Both halves of this test return kIdCancel, so the flags are what tells which dialog was shown.
  EXPECT_EQ(RunUploadFlickr(), kIdCancel);
  EXPECT_TRUE(authSeen);
  // The list of top-level widgets includes hidden ones, so a wizard that was created but not shown
  // would be found too.
  for (QWidget* w : QApplication::topLevelWidgets())
    EXPECT_EQ(qobject_cast<CUploadPhotoWizard*>(w), nullptr);

  // With an active account the wizard opens at once.
  CFlickrAuth_C bees;
  bees.username.Assign(u"Bees");
  // The second argument picks the active account and has to match the username set above.
  SetFlickrAccounts({bees}, QStringLiteral("Bees"));
  bool wizardSeen = false;
  apptest::WhenShown<CUploadPhotoWizard>([](CUploadPhotoWizard* d) { d->reject(); }, &wizardSeen);
  EXPECT_EQ(RunUploadFlickr(), kIdCancel);
  EXPECT_TRUE(wizardSeen);
  // The accounts outlast the call that set them, so they are emptied again for the tests that
  // follow.
  SetFlickrAccounts({}, QString());
}

TEST_F(FlickrJoin, APhotoOfTheProjectEnablesTheCommandAndShowsInTheWizard) {
  if (!testenv::HaveProgram("convert") || !testenv::HaveProgram("exiftool"))
    GTEST_SKIP() << "ImageMagick and exiftool are needed (scripts/setup)";
  const auto jpeg = testenv::MakeTempDir("flickrjoin") / "Gipfel.jpg";
  ASSERT_EQ(testenv::Run({"convert", "-size", "64x48", "xc:green", jpeg.string()}), 0);
  // The option -overwrite_original keeps exiftool from leaving a backup copy beside the photo.
  ASSERT_EQ(testenv::Run({"exiftool", "-q", "-overwrite_original",
                          "-DateTimeOriginal=2008:05:01 07:30:00", jpeg.string()}),
            0);
  cmdPhotoMgr_I* photos = GetCmdServices().photos;
  ASSERT_NE(photos, nullptr);
  ASSERT_NE(photos->AddPhoto(QString::fromStdString(jpeg.string())), nullptr);
  // The commands are refreshed after the photo is added, so that both actions can change from
  // disabled to enabled.
  Frame()->UpdateCommands();
  EXPECT_TRUE(Frame()->Command(ID_UPLOAD_FLICKR)->isEnabled());
  EXPECT_TRUE(Frame()->findChild<QAction*>(QStringLiteral("cmd33010"))->isEnabled());

  CFlickrAuth_C bees;
  bees.username.Assign(u"Bees");
  SetFlickrAccounts({bees}, QStringLiteral("Bees"));
  // Built and shown directly instead of through RunUploadFlickr(), so no modal loop runs and the
  // test can step through the pages itself.
  CUploadPhotoWizard wizard(QStringLiteral("Upload"), Frame());
  wizard.InitPages();
  wizard.show();
  // Stops the test on an empty list, where item(0) would be null.
  ASSERT_EQ(wizard.SelectPage()->List()->count(), 1);
  EXPECT_EQ(wizard.SelectPage()->List()->item(0)->text(), QStringLiteral("Gipfel.jpg"));
  wizard.next();
  // Moving on from the selection page queues the one photo, with its file name, extension
  // included, as the title.
  ASSERT_EQ(wizard.Queue().size(), 1);
  EXPECT_EQ(wizard.Queue()[0].params.title, QStringLiteral("Gipfel.jpg"));
  wizard.reject();
  SetFlickrAccounts({}, QString());
}
