// The dialogs as the user reaches them: from their menu commands in the
// running program, driven through their widgets while their modal loops run.
#include "app/prod/joins/dialogsjoin.h"

#include <gtest/gtest.h>

#include <QtCore/QElapsedTimer>
#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtTest/QTest>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <functional>
#include <memory>

#include "app/prod/app.h"
#include "app/prod/appfixture.h"
#include "app/prod/dialogs/aboutdlg.h"
#include "app/prod/dialogs/destpropdlg.h"
#include "app/prod/dialogs/iconmgrdlg.h"
#include "app/prod/dialogs/iconselectordlg.h"
#include "app/prod/dialogs/prjmgrdlg.h"
#include "app/prod/document/mydoc.h"
#include "app/prod/frame/mainframe.h"
#include "app/prod/qtapp.h"
#include "app/prod/shelltest.h"
#include "common/testenv.h"
#include "store/command/cmdsvc.h"
#include "store/command/destset.h"
#include "store/project/iconmgr.h"
#include "store/project/prjfolder.h"
#include "store/project/prjmgr.h"

namespace fs = std::filesystem;

namespace {

using apptest::Q;
// The picture is taken of the widget as it stands at the call, so callers use it before the click
// that closes the dialog. A picture that cannot be written fails the test without stopping it, so
// the callback still goes on to that click.
void Save(QWidget* w, const char* name) {
  EXPECT_TRUE(w->grab().save(QString::fromStdString(testenv::ShotPath(name))));
}

// One way to leave the project manager and the answer it must give: with close true the Close
// button is clicked, with false Escape is pressed, and result is what RunImportProject() must
// return.
struct pkgCase {
  bool close;
  int result;
};

using JoinTest = apptest::RunningAppTest;

// Each callback is registered before the command runs, because trigger() does not come back until
// the modal dialog has been closed, and only the callback closes it.
TEST_F(JoinTest, ImportProjectImportsAndOpensAPackage) {
  prjMgr_C& mgr = prjMgr_C::g_GetPrjMgr();
  // The package holds the project Untitled but its file is called Hills, and the imported project
  // takes the file's name. That is why the manager then lists two projects, with Hills selected.
  const fs::path pkg = testenv::MakeTempDir("pkg") / "Hills.qmm";
  ASSERT_EQ(mgr.ExportPrjPackage(u"Untitled", pkg), PRJ_OK);
  answers.ChooseFile(pkg);
  bool ran = false;
  apptest::WhenShown<CPrjMgrDlg>(
      [](CPrjMgrDlg* dlg) {
        EXPECT_EQ(dlg->SelectedName(), "Hills");
        EXPECT_EQ(dlg->List()->count(), 2);  // Hills, Untitled
        Save(dlg, "dlg-prjmanager.png");
        QTest::mouseClick(dlg->OpenButton(), Qt::LeftButton);
      },
      &ran);
  Frame()->Command(ID_IMPORT_PROJECT)->trigger();
  // Without this check the expectations inside the callback would be skipped silently if the
  // dialog never appeared.
  EXPECT_TRUE(ran);
  EXPECT_EQ(mgr.GetActivePrjName(), u"Hills");
  EXPECT_EQ(CmyPOIDoc::Get()->GetTitle(), "Hills");
  EXPECT_TRUE(answers.fileRequests.back().multiple);

  // Cancelled: the manager never shows.
  answers.CancelFileDialog();
  // Called directly from here on, since trigger() returns nothing and the dialog's answer is what
  // is being checked.
  EXPECT_EQ(RunImportProject(), kIdCancel);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

  // Close and Escape answer apart.
  const pkgCase cases[] = {{true, kIdClose}, {false, kIdCancel}};
  for (const pkgCase& c : cases) {
    answers.ChooseFile(pkg);
    answers.Answer(kIdYes);  // importing over "Hills" may ask first
    // Still true from the pass before, so it has to be reset for the check below to mean anything.
    ran = false;
    apptest::WhenShown<CPrjMgrDlg>(
        [c](CPrjMgrDlg* dlg) {
          if (c.close)
            QTest::mouseClick(dlg->CloseButton(), Qt::LeftButton);
          else
            QTest::keyClick(dlg, Qt::Key_Escape);
        },
        &ran);
    EXPECT_EQ(RunImportProject(), c.result);
    EXPECT_TRUE(ran);
    // If the import did not ask, the Yes queued above is still there and would be left over for
    // the next question.
    answers.answers.clear();
  }
}

TEST_F(JoinTest, AnIconImportedInTheManagerAppearsInTheSelector) {
  const fs::path moon = testenv::MakeTempDir("in") / "Moon.png";
  QImage img(16, 16, QImage::Format_RGB32);
  img.fill(Qt::darkCyan);
  ASSERT_TRUE(img.save(Q(moon)));
  answers.ChooseFile(moon);
  bool ran = false;
  apptest::WhenShown<CIconMgrDlg>(
      [](CIconMgrDlg* dlg) {
        // Exactly one entry, under the full file name with its extension: the import neither drops
        // the icon nor lists it twice.
        EXPECT_EQ(dlg->List()->findItems(QStringLiteral("Moon.png"), Qt::MatchExactly).size(), 1);
        Save(dlg, "dlg-iconmanager.png");
        QTest::mouseClick(dlg->CloseButton(), Qt::LeftButton);
      },
      &ran);
  Frame()->Command(ID_IMPORT_ICONS)->trigger();
  EXPECT_TRUE(ran);

  ran = false;
  apptest::WhenShown<CIconSelectorDlg>(
      [](CIconSelectorDlg* dlg) {
        // The name given to the constructor is already selected when the dialog shows. The
        // callback only clicks OK, so the name read back afterwards is that same selection.
        EXPECT_EQ(dlg->SelectedNames(), QStringList{"Moon.png"});
        Save(dlg, "dlg-iconselector.png");
        QTest::mouseClick(dlg->OkButton(), Qt::LeftButton);
      },
      &ran);
  CIconSelectorDlg selector(QStringLiteral("Moon.png"));
  EXPECT_TRUE(selector.Exec());
  EXPECT_TRUE(ran);
  EXPECT_EQ(selector.GetSelIconName(), "Moon.png");

  // Icon Manager without the import: straight to the list; Escape cancels.
  ran = false;
  apptest::WhenShown<CIconMgrDlg>([](CIconMgrDlg* dlg) { QTest::keyClick(dlg, Qt::Key_Escape); },
                                  &ran);
  Frame()->Command(ID_ICON_MANAGER)->trigger();
  EXPECT_TRUE(ran);
  ran = false;
  apptest::WhenShown<CIconMgrDlg>([](CIconMgrDlg* dlg) { QTest::keyClick(dlg, Qt::Key_Escape); },
                                  &ran);
  // With false no file is asked for and the manager opens at once, so Escape in the manager gives
  // the cancel.
  EXPECT_EQ(RunIconManager(false), kIdCancel);
  answers.CancelFileDialog();
  // With true the file dialog comes first, and cancelling it ends the run. No callback is
  // registered for this call, so nothing here would close a manager that did open.
  EXPECT_EQ(RunIconManager(true), kIdCancel);  // import cancelled: unseen
}

// Tools > Import icons refuses a file that is no picture whatever its name
// says, naming the file and the reason, and imports the others.
TEST_F(JoinTest, ImportingIconsRefusesAFileThatIsNoPicture) {
  const fs::path in = testenv::MakeTempDir("in");
  testenv::WriteFile(in / "Fake.png", "just some text\n");
  QImage img(16, 16, QImage::Format_RGB32);
  img.fill(Qt::darkYellow);
  ASSERT_TRUE(img.save(Q(in / "Sun.png")));
  // Both files are the answer to a single file dialog, so the bad one and the good one go through
  // the same import.
  answers.files.push_back({Q(in / "Fake.png"), Q(in / "Sun.png")});
  bool ran = false;
  apptest::WhenShown<CIconMgrDlg>(
      [](CIconMgrDlg* dlg) {
        EXPECT_EQ(dlg->List()->findItems(QStringLiteral("Sun.png"), Qt::MatchExactly).size(), 1);
        EXPECT_TRUE(dlg->List()->findItems(QStringLiteral("Fake.png"), Qt::MatchExactly).isEmpty());
        QTest::mouseClick(dlg->CloseButton(), Qt::LeftButton);
      },
      &ran);
  // Counted before the command runs, so that the check below sees only what this import adds. It
  // also ensures that back() has a message to return.
  const size_t before = answers.messages.size();
  Frame()->Command(ID_IMPORT_ICONS)->trigger();
  EXPECT_TRUE(ran);
  ASSERT_EQ(answers.messages.size(), before + 1);
  EXPECT_EQ(answers.messages.back(),
            "The icon file " + Q(in / "Fake.png") + " was not imported: it is not a picture.");
  // The pool is asked by name without extension, and an empty path means that it holds no such
  // icon.
  EXPECT_TRUE(SystemPoolIconMgr::g_GetSystemPoolIconMgr().GetIconPath(u"Fake").empty());
  EXPECT_FALSE(SystemPoolIconMgr::g_GetSystemPoolIconMgr().GetIconPath(u"Sun").empty());
}

// Several files refused in one import are told in one list, each with its
// reason, instead of a box each: files that are no pictures and a picture that
// could not be copied into the pool; the pictures among them are imported.
TEST_F(JoinTest, IconFilesRefusedTogetherAreListedInOneMessage) {
  const fs::path in = testenv::MakeTempDir("in");
  testenv::WriteFile(in / "Fake.png", "just some text\n");
  testenv::WriteFile(in / "Empty.gif", "");
  QImage img(16, 16, QImage::Format_RGB32);
  img.fill(Qt::darkCyan);
  ASSERT_TRUE(img.save(Q(in / "Moon.png")));
  ASSERT_TRUE(img.save(Q(in / "Sky.png")));
  // The pool's copy of Sky.png fails, as on a full disk; the others copy.
  SetPrjCopyFileFn([](const fs::path& from, const fs::path& to) {
    // The overload taking an error code returns false on failure instead of throwing. For Sky.png
    // the && stops before any copy is tried, while Moon.png is really copied.
    std::error_code ec;
    return from.filename() != "Sky.png" &&
           fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
  });
  // The copy function stays in force beyond this test unless it is reset. Doing so in a destructor
  // covers the early returns of the ASSERT lines too; otherwise a later import of a Sky.png would
  // still fail.
  struct RestoreCopy {
    ~RestoreCopy() { SetPrjCopyFileFn(nullptr); }
  } restore;
  answers.files.push_back(
      {Q(in / "Fake.png"), Q(in / "Moon.png"), Q(in / "Sky.png"), Q(in / "Empty.gif")});
  bool ran = false;
  apptest::WhenShown<CIconMgrDlg>(
      [](CIconMgrDlg* dlg) { QTest::mouseClick(dlg->CloseButton(), Qt::LeftButton); }, &ran);
  const size_t before = answers.messages.size();
  Frame()->Command(ID_IMPORT_ICONS)->trigger();
  EXPECT_TRUE(ran);
  // Three of the four files are refused, yet the count may rise by one only.
  ASSERT_EQ(answers.messages.size(), before + 1);
  const QString& text = answers.messages.back();
  EXPECT_TRUE(text.startsWith(QStringLiteral("These icon files were not imported:\n")))
      << text.toStdString();
  EXPECT_TRUE(text.contains(Q(in / "Fake.png") + QStringLiteral(" (it is not a picture)")))
      << text.toStdString();
  // Only the opening bracket of the reason is checked for the empty file, so its wording is left
  // open.
  EXPECT_TRUE(text.contains(Q(in / "Empty.gif") + QStringLiteral(" ("))) << text.toStdString();
  EXPECT_TRUE(text.contains(Q(in / "Sky.png") +
                            QStringLiteral(" (it could not be copied into the icon folder)")))
      << text.toStdString();
  EXPECT_FALSE(text.contains(QStringLiteral("Moon.png"))) << text.toStdString();
  EXPECT_TRUE(SystemPoolIconMgr::g_GetSystemPoolIconMgr().GetIconPath(u"Fake").empty());
  EXPECT_TRUE(SystemPoolIconMgr::g_GetSystemPoolIconMgr().GetIconPath(u"Empty").empty());
  // Sky.png is a valid picture, so this shows that a failed copy alone keeps an icon out of the
  // pool.
  EXPECT_TRUE(SystemPoolIconMgr::g_GetSystemPoolIconMgr().GetIconPath(u"Sky").empty());
  EXPECT_FALSE(SystemPoolIconMgr::g_GetSystemPoolIconMgr().GetIconPath(u"Moon").empty());
}

// The item is added with 1, which the rating box shows as index 1. Index 4 is then picked and must
// come back as rating 4, so index and rating are the same number.
TEST_F(JoinTest, TheDestinationDialogsOkStoresThePickedRating) {
  DestItem_S* item =
      DestSet_C::g_GetDestSet().AddDest(u"Summit", u"", u"peak", 1, u"", u"", 10.5, 46.75);
  ASSERT_NE(item, nullptr);
  bool ran = false;
  apptest::WhenShown<CDestinationProgDlg>(
      [](CDestinationProgDlg* dlg) {
        EXPECT_EQ(dlg->RatingBox()->currentIndex(), 1);
        // With the old name selected, typing replaces it; otherwise the new text would be inserted
        // into "Summit".
        dlg->NameEdit()->selectAll();
        QTest::keyClicks(dlg->NameEdit(), QStringLiteral("Summit Hut"));
        dlg->RatingBox()->setCurrentIndex(4);
        QTest::mouseClick(dlg->OkButton(), Qt::LeftButton);
      },
      &ran);
  EXPECT_TRUE(GetCmdServices().shell->EditDestination(item->poi, false));
  EXPECT_TRUE(ran);
  // Read through the pointer from AddDest, so the edit has to change the stored item itself and
  // not a replacement.
  EXPECT_EQ(item->GetRating(), 4);
  EXPECT_EQ(item->GetName(), u"Summit Hut");
}

TEST_F(JoinTest, AboutOpensFromTheHelpMenu) {
  bool ran = false;
  apptest::WhenShown<CAboutDlg>(
      [](CAboutDlg* dlg) {
        // This has to be asked while the dialog is open, since every child of a hidden dialog
        // counts as not visible.
        EXPECT_FALSE(dlg->Company()->isVisible());  // no bundle here
        // Return must close the dialog, or trigger() below would not come back.
        QTest::keyClick(dlg, Qt::Key_Return);
      },
      &ran);
  Frame()->Command(ID_APP_ABOUT)->trigger();
  EXPECT_TRUE(ran);
}

}  // namespace
