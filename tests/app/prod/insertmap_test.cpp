/*
 * Drives the insert-map command in the running program, with dialogs answered by the test, and
 * checks what it leaves behind: map records, files in the project folder, the modified flag and
 * the messages shown. Most tests queue a file choice in the fixture's answers, run the command and
 * then read the requests and messages collected there. The filter test installs hooks of its own
 * instead, and the last test looks only at how filter strings act in a Qt file dialog.
 */
#include <gtest/gtest.h>

#include <QtCore/QEventLoop>
#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtGui/QImage>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QListView>
#include <memory>

#include "app/prod/app.h"
#include "app/prod/appfixture.h"
#include "app/prod/document/mydoc.h"
#include "app/prod/frame/mainframe.h"
#include "app/prod/framecommand.h"
#include "app/prod/qtapp.h"
#include "app/prod/shelltest.h"
#include "common/qtwait.h"
#include "imaging/ximage.h"
#include "map/core/mapzoom.h"
#include "settings/langstring.h"
#include "store/db/kdzlib.h"
#include "store/db/kdzobj.h"
#include "store/project/prjmgr.h"

namespace fs = std::filesystem;

namespace {

using apptest::Mgr;
using apptest::Q;
// Walks the library's OBJ_MAP objects and counts those that are neither deleted nor global. Tests
// compare it with a count taken beforehand, so maps already in the project do no harm.
int MapRecords() {
  int n = 0;
  kdzLib_C* lib = Mgr().GetObjLib();
  for (kdzObj_S* o = kdzLib_C::FirstObj(lib, OBJ_MAP); o; o = kdzLib_C::NextObj(o, lib))
    if (!o->IsDeleted() && static_cast<kdzMap_S*>(o)->fMapGlobal == 0) ++n;
  return n;
}

class InsertMapAppTest : public apptest::RunningAppTest {
 protected:
  void SetUp() override {
    RunningAppTest::SetUp();
    // A fatal assertion ends only the function it stands in, so a failed base set-up would
    // otherwise carry on here.
    if (HasFatalFailure()) return;
    pictures = testenv::MakeTempDir("pictures");
  }
  fs::path pictures;
};

TEST_F(InsertMapAppTest, MakesAMapOfAPictureAndMarksTheProjectModified) {
  // The command objects see the maps' shared zoom from the start on.
  EXPECT_NE(GetCmdServices().zoom, nullptr);
  QImage img(500, 300, QImage::Format_ARGB32);
  img.fill(qRgba(40, 120, 200, 255));
  ASSERT_TRUE(img.save(Q(pictures / "Lake.png")));

  const int before = MapRecords();
  // The choice is queued first because the command asks for the file while it runs.
  answers.ChooseFile(pictures / "Lake.png");
  ASSERT_NO_FATAL_FAILURE(apptest::RunCommand(Frame(), ID_INSERT_MAP));
  ASSERT_EQ(answers.fileRequests.size(), 1u);
  const ShellFileDlg_S& request = answers.fileRequests[0];
  EXPECT_FALSE(request.save);
  EXPECT_FALSE(request.multiple);
  EXPECT_TRUE(request.filter.startsWith(QStringLiteral(
      "Image File (BMP;JPEG;GIF;TIFF;PNG)|*.BMP;*.DIB;*.RLE;*.JPG;*.JPEG;*.JPE;*.JFIF;")));
  EXPECT_TRUE(request.filter.endsWith(QStringLiteral("|PNG (*.PNG)|*.PNG||")));
  EXPECT_TRUE(answers.messages.empty()) << answers.LastMessage().toStdString();
  EXPECT_EQ(MapRecords(), before + 1);
  // The last two numbers are the width and height of the picture made above, 500 by 300, so
  // changing the picture means changing this text.
  EXPECT_EQ(testenv::ReadFile(Mgr().GetActivePrjFolder() / "imagegrid" / "Lake" / "index"),
            "1\n7 1 240 500 300");
  EXPECT_TRUE(app->Document()->IsModified());
  EXPECT_TRUE(app->Document()->GetTitle().endsWith(u'*'));

  // Without a project there is nothing to insert into.
  Mgr().CloseActivePrj();
  Frame()->UpdateCommands();
  EXPECT_FALSE(Frame()->Command(ID_INSERT_MAP)->isEnabled());
}

// Takes the place of the JPEG writer and reports failure without writing, so a readable picture
// still ends in a map that cannot be made.
bool FailingJpegSave(const QImage&, const fs::path&, int) {
  return false;
}

// One refusal, one box, with the true reason: a file that is no picture
// says so; a picture whose map cannot be written blames the map, not the
// picture.
TEST_F(InsertMapAppTest, ARefusalShowsOneMessageWithItsReasonAndAddsNothing) {
  testenv::WriteFile(pictures / "Broken.png", "no picture");
  const int before = MapRecords();
  // Cleared first, so that a set flag afterwards could only come from the refused command.
  app->Document()->SetModifiedFlag(false);
  answers.ChooseFile(pictures / "Broken.png");
  Frame()->Command(ID_INSERT_MAP)->trigger();
  ASSERT_EQ(answers.messages.size(), 1u);
  EXPECT_EQ(answers.messages[0],
            "Can not open image file " + Q(pictures / "Broken.png") + "\nIt is not a picture.");
  EXPECT_EQ(MapRecords(), before);
  EXPECT_FALSE(fs::exists(Mgr().GetActivePrjFolder() / "imagegrid" / "Broken"));
  EXPECT_FALSE(app->Document()->IsModified());

  QImage img(300, 200, QImage::Format_RGB32);
  img.fill(Qt::darkGreen);
  ASSERT_TRUE(img.save(Q(pictures / "Lake.png")));
  SetImgSaveJpegFn(&FailingJpegSave);
  answers.ChooseFile(pictures / "Lake.png");
  Frame()->Command(ID_INSERT_MAP)->trigger();
  // Put back before the assertions: a failing ASSERT returns at once and would leave the failing
  // writer in place for later tests.
  SetImgSaveJpegFn(nullptr);
  // Messages add up over the test, so the second refusal is at index 1.
  ASSERT_EQ(answers.messages.size(), 2u);
  EXPECT_EQ(answers.messages[1], "Failed to create map - " + Q(pictures / "Lake.png") + "!");
  EXPECT_EQ(MapRecords(), before);
  EXPECT_FALSE(app->Document()->IsModified());
}

// The reason stands on a line of its own below the picture's name: a
// sentence of the language, with its capital and its full stop.
TEST_F(InsertMapAppTest, TheRefusalsReasonIsASentenceInEachLanguage) {
  testenv::WriteFile(pictures / "Broken.png", "no picture");
  // Broken.png exists but holds plain text, while Missing.png is never written; the two names
  // therefore lead to the two different reasons.
  const struct {
    LangId lang;
    const char* picture;
    const char* reason;
  } cases[] = {
      {kLangEnglish, "Broken.png", "It is not a picture."},
      {kLangEnglish, "Missing.png", "It does not exist."},
      {0x407, "Broken.png", "Es ist kein Bild."},
      {0x407, "Missing.png", "Es existiert nicht."},
      {0x411, "Broken.png", "\u753b\u50cf\u3067\u306f\u3042\u308a\u307e\u305b\u3093\u3002"},
      {0x419, "Missing.png",
       "\u0424\u0430\u0439\u043b \u043d\u0435 \u0441\u0443\u0449\u0435\u0441\u0442"
       "\u0432\u0443\u0435\u0442."},
  };
  // Resets the language in a destructor because the ASSERTs in the loop can leave the test early.
  struct SystemLanguageAfter {
    ~SystemLanguageAfter() { SetDesiredLanguage(0); }
  } after;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.picture);
    SetDesiredLanguage(c.lang);
    answers.ChooseFile(pictures / c.picture);
    // The list keeps growing from case to case, so each pass checks for exactly one message more
    // than before.
    const size_t shown = answers.messages.size();
    app->Document()->OnInsertMap();
    ASSERT_EQ(answers.messages.size(), shown + 1) << c.lang;
    const QStringList lines = answers.messages.back().split(u'\n');
    ASSERT_EQ(lines.size(), 2) << answers.messages.back().toStdString();
    EXPECT_TRUE(lines[0].contains(Q(pictures / c.picture))) << lines[0].toStdString();
    EXPECT_EQ(lines[1], QString::fromUtf8(c.reason)) << c.lang;
  }
}

TEST_F(InsertMapAppTest, FilterChosenLastIsRememberedWithinTheRun) {
  ShellUiHooks_S hooks;
  std::vector<int> shown;
  int pick = 5;
  hooks.message = [](const QString&, int) { return int(kIdOK); };
  // Notes the filter index the dialog is opened with, or -1 if the request carries none, then acts
  // as the user. A negative pick cancels and leaves the index untouched; any other is written back
  // as the chosen filter.
  hooks.file = [&](const ShellFileDlg_S& request) {
    shown.push_back(request.filterIndex ? *request.filterIndex : -1);
    if (pick < 0) return QStringList();  // cancelled
    if (request.filterIndex) *request.filterIndex = pick;
    return QStringList{Q(pictures / "missing.png")};
  };
  // The hooks and the locals they capture live on this test's stack, so they must be taken out
  // again before it returns.
  SetShellUiHooks(&hooks);
  CmyPOIDoc* doc = app->Document();
  doc->OnInsertMap();  // picks PNG (5); the picture fails, the filter stays
  pick = -1;
  doc->OnInsertMap();  // cancelled: the choice is not taken
  pick = 2;
  doc->OnInsertMap();
  doc->OnInsertMap();
  SetShellUiHooks(nullptr);
  // Call by call: the first opens with 0 and picks 5; the second opens with 5 and is cancelled;
  // the third still opens with 5 and picks 2; the fourth opens with 2.
  EXPECT_EQ(shown, (std::vector<int>{0, 5, 5, 2}));
  EXPECT_EQ(doc->GetInsertMapFilter(), 2);
}

// Files the dialog's list shows once it shows `expected` of them (the model
// reads the folder and applies the filters in the background), or what it
// shows when it never does.
int ListedFiles(QFileDialog& dlg, int expected) {
  // Looks the view up by the object name Qt gives it in its own dialog; -1 means there is no such
  // view, which no expected count can match.
  auto* view = dlg.findChild<QListView*>(QStringLiteral("listView"));
  if (!view) return -1;
  testenv::WaitFor([&] { return view->model()->rowCount(view->rootIndex()) == expected; });
  return view->model()->rowCount(view->rootIndex());
}

TEST_F(InsertMapAppTest, FileDialogPatternsMatchWithoutCase) {
  const fs::path folder = testenv::MakeTempDir("case");
  // Upper, lower and mixed case endings, plus d.txt, which neither filter may let through.
  for (const char* name : {"a.jpg", "b.JPG", "c.Png", "d.txt", "e.jpeg"})
    testenv::WriteFile(folder / name, "x");
  QFileDialog dlg;
  // Only Qt's own dialog has the child widgets looked up below; a native one would offer none.
  dlg.setOption(QFileDialog::DontUseNativeDialog);
  SetFileDialogFilters(dlg, QStringLiteral("JPEG (*.JPG;*.JPEG)|*.JPG;*.JPEG|PNG (*.PNG)|*.PNG||"));
  dlg.setDirectory(Q(folder));
  dlg.show();
  EXPECT_EQ(ListedFiles(dlg, 3), 3);  // a.jpg, b.JPG, e.jpeg
  ASSERT_EQ(dlg.nameFilters().size(), 2);
  dlg.selectNameFilter(dlg.nameFilters()[1]);
  EXPECT_EQ(ListedFiles(dlg, 1), 1);  // c.Png
  // The list names the filters as the pairs do.
  auto* combo = dlg.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
  ASSERT_NE(combo, nullptr);
  // The semicolon between the patterns in the label has become a space.
  EXPECT_EQ(combo->itemText(0), QStringLiteral("JPEG (*.JPG *.JPEG)"));
  dlg.hide();
}

}  // namespace
