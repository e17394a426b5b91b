// The information form: numbered page files in the project's working
// folder, one navigation let through per page, links that go nowhere.
#include "map/objinfoform.h"

#include <gtest/gtest.h>

#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>
#include <filesystem>
#include <string>

#include "browserfixture.h"
#include "common/testenv.h"
#include "store/model/kdzattr.h"
#include "store/model/kdzmodel.h"
#include "store/project/prjmgr.h"
#include "utDM/utf.h"
#include "widgets/msgbox.h"

using namespace browserfixture;
namespace fs = std::filesystem;

namespace {

// Runs the form against one real project in a temporary workspace, made once for the suite and
// shared by its tests, so places and page files of one test are still there in the next. SetUp
// resets only the page counter, which makes ObjInfoTempFile0.htm the first name handed out in each
// test; a test that needs that name free removes the file first.
class InfoForm : public ::testing::Test {
 protected:
  static inline kdzTypeD_S* route = nullptr;
  static inline kdzTypeD_S* sights = nullptr;

  static prjObjLib_S* Prj() { return prjMgr_C::g_GetPrjMgr().GetPrjObjLib(); }
  static fs::path Folder() { return prjMgr_C::g_GetPrjMgr().GetActivePrjFolder(); }

  static void SetUpTestSuite() {
    EnsureBrowserApp();
    fs::path root = testenv::MakeTempDir("infoform");
    prjMgr_C& mgr = prjMgr_C::g_GetPrjMgr();
    mgr.InitAppFolders(SeededProgramFolder());
    // A failed ASSERT leaves this function at once, so route and sights then stay null.
    ASSERT_EQ(mgr.SetWorkspaceRoot(root / "ws"), 0);
    std::u16string name = u"Info";
    int err = 0;
    ASSERT_NE(mgr.CreatePrj(name, &err), nullptr) << err;
    route = NewCategory(u"Route", Prj()->lib, u"DefaultRouteIcon", 0);
    sights = NewCategory(u"Sights", Prj()->lib, u"", 0);
  }
  static void TearDownTestSuite() { prjMgr_C::g_GetPrjMgr().CloseActivePrj(); }

  void SetUp() override { CObjInfoForm::ResetPageCounter(); }

  kdzPOI_C* MakePOI(const char16_t* name, double lon = 8.25, double lat = 46.5) {
    return static_cast<kdzPOI_C*>(
        NewPOI(name, Prj()->lib, 0, 0, GeoPt_S(lon, lat, 0), sights, nullptr, 0));
  }
  kdzLine_C* MakeTrack(const char16_t* name) {
    kdzLine_C* line = Prj()->NewLine(nullptr, route, name);
    // Three points on one latitude, 0.01 degrees apart: longitudes 8.20, 8.21 and 8.22.
    for (int i = 0; i < 3; ++i)
      kdzLine_C::InsertWayPoint(Prj(), line, i, i, GeoPt_S(8.2 + 0.01 * i, 46.5, 0),
                                Prj()->globalMap, nullptr);
    return line;
  }
  static std::string Read(const fs::path& p) { return testenv::ReadFile(p); }
};

// Places and tracks are mixed to show that both kinds draw on the same counter. The number runs 0
// to 4 and wraps, so the sixth object gets file 0 again.
TEST_F(InfoForm, SixObjectsTakeTheFivePageFilesInTurn) {
  CObjInfoForm form;
  kdzObj_S* objs[6] = {MakePOI(u"A"),   MakeTrack(u"B"), MakePOI(u"C"),
                       MakeTrack(u"D"), MakePOI(u"E"),   MakePOI(u"F")};
  const char* expected[6] = {"ObjInfoTempFile0.htm", "ObjInfoTempFile1.htm",
                             "ObjInfoTempFile2.htm", "ObjInfoTempFile3.htm",
                             "ObjInfoTempFile4.htm", "ObjInfoTempFile0.htm"};
  for (int i = 0; i < 6; ++i) {
    // The form reads its object from m_pObj, so this must be set before ShowObjInfo; false writes
    // the page without navigating to it.
    form.m_pObj = objs[i];
    form.ShowObjInfo(false);
    const fs::path file = fs::path(form.m_strLastFile);
    EXPECT_EQ(file.filename().string(), expected[i]);
    EXPECT_EQ(file.parent_path(), Folder());
    const std::string bytes = Read(file);
    // Must stop the test here, because the next two lines index into the bytes.
    ASSERT_GE(bytes.size(), 2u);
    // The cast is needed where char is signed: 0xFF would otherwise compare as -1.
    EXPECT_EQ(uint8_t(bytes[0]), 0xFF);  // UTF-16LE with its mark
    EXPECT_EQ(uint8_t(bytes[1]), 0xFE);
  }
  // The last page (F) overwrote the first (A).
  const std::string first = Read(Folder() / "ObjInfoTempFile0.htm");
  // The length 14 has to be given, since a string built from the bare literal would end at its
  // first zero byte. It covers seven two-byte characters: the name F and the start of the closing
  // span tag.
  EXPECT_NE(first.find(std::string("F\0<\0/\0s\0p\0a\0n\0", 14)), std::string::npos);
}

TEST_F(InfoForm, TrackPointAndNoObjectWriteNothing) {
  CObjInfoForm form;
  kdzLine_C* line = MakeTrack(u"Points");
  form.ShowObjInfo(true);  // no object
  EXPECT_TRUE(form.m_strLastFile.empty());
  form.m_pObj = line->GetFirstWayPoint();
  ASSERT_NE(form.m_pObj, nullptr);
  // An earlier test may have left this file behind, which would make the exists check below fail
  // for the wrong reason. Removing a missing file is no error.
  fs::remove(Folder() / "ObjInfoTempFile0.htm");
  form.ShowObjInfo(true);
  EXPECT_TRUE(form.m_strLastFile.empty());
  EXPECT_FALSE(fs::exists(Folder() / "ObjInfoTempFile0.htm"));
  // The counter did not move either.
  form.m_pObj = line;
  // Had either refused call taken a number, this page would land in file 1 or 2.
  form.ShowObjInfo(false);
  EXPECT_EQ(fs::path(form.m_strLastFile).filename().string(), "ObjInfoTempFile0.htm");
}

TEST_F(InfoForm, PageFileThatCannotBeWrittenIsReportedAndTheFormGoesOn) {
  CObjInfoForm form;
  std::u16string reported;
  // The handler takes the place of the form's own message box, which would wait for a user.
  form.SetFileErrorHandler([&](const std::u16string& path, int) { reported = path; });
  // A folder where the page file should be.
  fs::remove(Folder() / "ObjInfoTempFile0.htm");
  fs::create_directories(Folder() / "ObjInfoTempFile0.htm");
  form.m_pObj = MakePOI(u"Blocked");
  form.ShowObjInfo(false);
  EXPECT_EQ(fs::path(reported).filename().string(), "ObjInfoTempFile0.htm");
  // The form still expects a navigation although the write failed, so it is not stuck on the old
  // page.
  EXPECT_TRUE(form.m_bLoading);
  // A folder left here would block page file 0 for the tests that follow.
  fs::remove_all(Folder() / "ObjInfoTempFile0.htm");
  // The handler stays installed, so only a cleared string tells a second failure from the first.
  reported.clear();
  form.ShowObjInfo(false);  // the next file is fine
  EXPECT_TRUE(reported.empty());
}

// Without a handler of the caller's, the form says which page file failed;
// the path is shown as plain text, whatever characters it holds.
TEST_F(InfoForm, PageFileMessageShowsThePathAsPlainText) {
  CObjInfoForm form;
  fs::remove(Folder() / "ObjInfoTempFile0.htm");
  fs::create_directories(Folder() / "ObjInfoTempFile0.htm");
  // Starts at a value other than the expected one, so the check fails if the callback never sees a
  // box.
  Qt::TextFormat format = Qt::AutoText;
  QString shown, title;
  // The message box runs its own event loop inside ShowObjInfo. The timer is therefore queued
  // beforehand, fires in that loop, reads the box and closes it; without accept the call below
  // would not return.
  QTimer::singleShot(0, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(w);
      if (!box || !box->isVisible()) continue;
      format = box->textFormat();
      shown = box->text();
      title = box->windowTitle();
      box->accept();
    }
  });
  form.m_pObj = MakePOI(u"Blocked");
  form.ShowObjInfo(false);
  fs::remove_all(Folder() / "ObjInfoTempFile0.htm");
  EXPECT_TRUE(shown.contains(QStringLiteral("ObjInfoTempFile0.htm"))) << shown.toStdString();
  EXPECT_EQ(format, Qt::PlainText);
  EXPECT_EQ(title, QString::fromUtf16(kAppTitle));  // as every box of the program
}

TEST_F(InfoForm, LoadedPageIsReadOnlyUntilTheNextPageIsWritten) {
  CObjInfoForm form;
  form.resize(360, 300);
  form.show();
  kdzPOI_C* poi = MakePOI(u"Old mill");
  form.m_pObj = poi;
  // EnsureDocument answers false until a page has finished loading.
  EXPECT_FALSE(form.m_wndBrowser.EnsureDocument());  // nothing loaded yet
  form.ShowObjInfo(true);
  ASSERT_TRUE(WaitFor([&] { return !form.m_bLoading; }));
  EXPECT_TRUE(form.m_wndBrowser.EnsureDocument());
  const QUrl shown = form.m_wndBrowser.url();
  EXPECT_TRUE(shown.toLocalFile().endsWith(QStringLiteral("ObjInfoTempFile0.htm")));

  // The link's target really exists, so a navigation that does not happen was refused and did not
  // merely fail to find its file.
  const fs::path other = testenv::MakeTempDir("infolink") / "other.htm";
  testenv::WriteFile(other, "<html><body>elsewhere</body></html>");
  const QString target = QUrl::fromLocalFile(QString::fromStdString(other.string())).toString();
  // The script ends in the value 1, so its result shows that it ran through to the click.
  const QString click = QStringLiteral(
                            "var a=document.createElement('a');a.href='%1';a.textContent='x';"
                            "document.body.appendChild(a);a.click();1")
                            .arg(target);
  // The page runs no script of its own; the test's click comes from outside.
  EXPECT_EQ(Js(form.m_wndBrowser.page(), "typeof window", 20000, QWebEngineScript::MainWorld),
            QVariant());
  // The application world is separate from the page's own scripts but works on the same document,
  // so the click runs although the main world returned nothing.
  EXPECT_EQ(Js(form.m_wndBrowser.page(), click, 20000, QWebEngineScript::ApplicationWorld).toInt(),
            1);
  // The form records the address even when it refuses it. Waiting for that proves the click
  // arrived before the browser's address is compared.
  ASSERT_TRUE(WaitFor([&] {
    return ToUtf8(form.m_strLastAddress).find("other.htm") != std::string::npos;
  })) << ToUtf8(form.m_strLastAddress);
  // A condition that never holds turns WaitFor into a pause, giving a navigation let through by
  // mistake time to show.
  WaitFor([] { return false; }, 300);
  EXPECT_EQ(form.m_wndBrowser.url(), shown);  // cancelled, no message

  // Written without navigating: the next navigation is let through.
  form.ShowObjInfo(false);
  Js(form.m_wndBrowser.page(), click, 20000, QWebEngineScript::ApplicationWorld);
  EXPECT_TRUE(WaitFor([&] { return form.m_wndBrowser.url().toString() == target; }));
  EXPECT_TRUE(WaitFor([&] { return !form.m_bLoading; }));  // and closed again
}

TEST_F(InfoForm, MovesOnlyWhileTheOwnerLaysItOut) {
  QWidget owner;
  owner.resize(400, 300);
  // The owner deletes the form as its child, so the test does not.
  auto* form = new CObjInfoForm(&owner);
  form->m_bLayoutAllowed = true;
  form->setGeometry(10, 10, 200, 150);
  // From here on a move is undone: the form goes back to (10, 10), while a new size is kept.
  form->m_bLayoutAllowed = false;
  owner.show();
  QApplication::processEvents();
  form->move(50, 60);
  // Events are processed before the position is read, so it counts as settled whether the form
  // goes back at once or on the move event.
  QApplication::processEvents();
  EXPECT_EQ(form->pos(), QPoint(10, 10));
  form->resize(220, 170);  // the size stays free
  EXPECT_EQ(form->size(), QSize(220, 170));
  form->close();  // closing hides the owner
  EXPECT_FALSE(owner.isVisible());
}

TEST_F(InfoForm, Screenshot) {
  kdzPOI_C* poi = MakePOI(u"Old mill at the ford", 8.2512, 46.5087);
  kdzTypeD_S* mills = NewCategory(u"Mills", Prj()->lib, u"", 0);
  // The category is only needed in the project, not in the test; the cast keeps the unused
  // variable from raising a warning.
  static_cast<void>(mills);
  kdzValD_S* hours = NewAttrDef(Prj()->lib, u"Opening hours", sights, 12, false);
  kdzValD_S* rating = NewAttrDef(Prj()->lib, u"Rating", sights, 9, false);
  kdzValD_S* web = NewAttrDef(Prj()->lib, u"Web", sights, 10, false);
  NewVal(poi, Prj()->lib, hours, u"Daily 9:00 - 17:00\nClosed in winter");
  NewVal(poi, Prj()->lib, rating, u"4");
  NewVal(poi, Prj()->lib, web, u"www.example.org/mill");
  CObjInfoForm form;
  form.resize(360, 260);
  form.show();
  form.m_pObj = poi;
  form.ShowObjInfo(true);
  ASSERT_TRUE(WaitFor([&] { return !form.m_bLoading; }));
  // The end of loading does not mean the page is painted, so the grab waits a little longer.
  WaitFor([] { return false; }, 500);
  QImage shot = form.grab().toImage();
  ASSERT_FALSE(shot.isNull());
  // Looked at and copied to docs/ by hand when the page changes.
  EXPECT_TRUE(shot.save(QString::fromStdString(testenv::ShotPath("info-form.png"))));
}

}  // namespace
