// The question "Save changes to ...?" before a command that may replace a
// modified project: "No" lets the edits go only when the command really
// replaces the project. A command that then stops (a cancelled file dialog,
// a failed import, Cancel) leaves the project as it was: its "*" in the
// title, Exit still asking, and the edits still there to save.
#include <gtest/gtest.h>

#include <QtGui/QAction>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <filesystem>
#include <functional>
#include <string>

#include "app/prod/appfixture.h"
#include "app/prod/dialogs/prjmgrdlg.h"
#include "app/prod/document/mydoc.h"
#include "app/prod/frame/mainframe.h"
#include "app/prod/framecommand.h"
#include "common/testenv.h"
#include "settings/langstring.h"
#include "settings/notify.h"
#include "store/model/kdzmodel.h"
#include "store/project/prjmgr.h"

namespace fs = std::filesystem;

namespace {

using apptest::Mgr;
using apptest::Q;

// Whether the open project holds a place mark of that name.
bool HasPlaceMark(const std::u16string& name) {
  kdzLib_C* lib = Mgr().GetObjLib();
  if (!lib) return false;
  for (kdzObj_S* o = kdzLib_C::FirstObj(lib, OBJ_POI); o; o = kdzLib_C::NextObj(o, lib)) {
    auto* poi = static_cast<kdzPOI_C*>(o);
    if (!o->IsDeleted() && poi->fName && name == poi->fName) return true;
  }
  return false;
}

class SavePromptTest : public apptest::RunningAppTest {
 protected:
  void SetUp() override {
    RunningAppTest::SetUp();
    if (HasFatalFailure()) return;
    out = user.root / "packages";
    fs::create_directories(out);
    // Two saved projects, each in its own package: Lake, and Trip left open.
    ASSERT_NO_FATAL_FAILURE(SaveFirst("Lake"));
    ASSERT_TRUE(Doc()->NewPrj(QStringLiteral("Untitled"), QString()));
    ASSERT_NO_FATAL_FAILURE(SaveFirst("Trip"));
  }

  CmyPOIDoc* Doc() { return app->Document(); }
  void SaveFirst(const std::string& name) {
    answers.ChooseFile(out / (name + ".qmm"));
    Run(ID_FILE_SAVE);
    ASSERT_EQ(Mgr().GetActivePrjName(), QString::fromStdString(name).toStdU16String());
  }
  void Run(int command) { apptest::RunCommand(Frame(), command); }
  // An edit of the open Trip, as the map makes it.
  void Edit(const std::u16string& name) {
    if (Mgr().GetActivePrjName() != u"Trip") {
      ASSERT_TRUE(Doc()->OpenPrj(QStringLiteral("Trip")));
    }
    prjObjLib_S* prj = Mgr().GetPrjObjLib();
    ASSERT_NE(NewPOI(name.c_str(), prj->lib, 0, 0, GeoPt_S(8.5, 47.3, 400), GetPlaceMarkRootType(),
                     prj->globalMap, 0),
              nullptr);
    NtfObjChange_S change{OBJCHG_REFRESH, nullptr};
    NotifyBroadcast(0, NTF_OBJS_CHANGED, &change);
    ASSERT_EQ(Doc()->GetTitle(), QStringLiteral("Trip*"));
  }
  // Exit asks about the edits; Cancel keeps the program running.
  void ExpectExitAsks() {
    const size_t asked = answers.messages.size();
    answers.Answer(kIdCancel);
    EXPECT_FALSE(Frame()->close());
    ASSERT_EQ(answers.messages.size(), asked + 1);
    EXPECT_EQ(answers.messages.back(), QStringLiteral("Save changes to Trip?"));
  }
  // The Project Manager with the project of that name selected, and Open.
  void OpenInProjectManager(const QString& name) {
    bool shown = false;
    apptest::WhenShown<CPrjMgrDlg>(
        [&](CPrjMgrDlg* dlg) {
          auto* list = dlg->findChild<QListWidget*>(QStringLiteral("ProjectList"));
          ASSERT_NE(list, nullptr);
          const QList<QListWidgetItem*> rows = list->findItems(name, Qt::MatchExactly);
          ASSERT_EQ(rows.size(), 1);
          list->setCurrentItem(rows.first());
          rows.first()->setSelected(true);
          dlg->findChild<QPushButton*>(QStringLiteral("Open"))->click();
        },
        &shown);
    Run(ID_PROJECT_MANAGER);
    EXPECT_TRUE(shown);
  }

  fs::path out;
};

// Command x answer x how it ends. Where the command stopped, the project is
// as it was; where it went through, the other project is open unmodified.
TEST_F(SavePromptTest, NoDropsTheEditsOnlyWhenTheCommandReplacesTheProject) {
  const fs::path broken = testenv::MakeTempDir("broken") / "Trip.qmm";
  testenv::WriteFile(broken, "no package at all");
  struct Case {
    const char* what;
    int answer;
    std::function<void()> command;
    const char16_t* openAfter;  // Trip: stopped, the edits stay
    bool asksFile;              // a file dialog came after the question
  };
  const Case cases[] = {
      {"Open, No, dialog cancelled", kIdNo,
       [&] {
         answers.CancelFileDialog();
         Run(ID_FILE_OPEN);
       },
       u"Trip", true},
      {"Open, Cancel", kIdCancel, [&] { Run(ID_FILE_OPEN); }, u"Trip", false},
      {"Open, No, Lake chosen", kIdNo,
       [&] {
         // Lake's package names a saved project: keep that one as it is.
         answers.Answer(kIdYes);
         answers.ChooseFile(out / "Lake.qmm");
         Run(ID_FILE_OPEN);
       },
       u"Lake", true},
      {"New, Cancel", kIdCancel, [&] { Run(ID_FILE_NEW); }, u"Trip", false},
      {"New, No", kIdNo, [&] { Run(ID_FILE_NEW); }, u"Untitled", false},
      {"Import over Trip, No, the package is broken", kIdNo,
       [&] {
         answers.ChooseFile(broken);
         Run(ID_IMPORT_PROJECT);
       },
       u"Trip", true},
      {"Project Manager's Open, Cancel", kIdCancel,
       [&] { OpenInProjectManager(QStringLiteral("Lake")); }, u"Trip", false},
      {"Project Manager's Open, No", kIdNo, [&] { OpenInProjectManager(QStringLiteral("Lake")); },
       u"Lake", false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::u16string edit = u"Edit" + QString::number(++n).toStdU16String();
    ASSERT_NO_FATAL_FAILURE(Edit(edit));
    const size_t asked = answers.messages.size();
    const size_t dialogs = answers.fileRequests.size();
    // The save prompt comes first, whatever else the command asks.
    answers.answers.push_front(c.answer);
    c.command();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_GT(answers.messages.size(), asked);
    EXPECT_EQ(answers.messages[asked], QStringLiteral("Save changes to Trip?"));
    EXPECT_EQ(answers.fileRequests.size(), dialogs + (c.asksFile ? 1 : 0));
    EXPECT_TRUE(answers.answers.empty());
    EXPECT_TRUE(answers.files.empty());
    ASSERT_EQ(Mgr().GetActivePrjName(), c.openAfter);
    if (std::u16string(c.openAfter) == u"Trip") {
      EXPECT_EQ(Doc()->GetTitle(), QStringLiteral("Trip*"));
      EXPECT_TRUE(Doc()->IsModified());
      EXPECT_TRUE(HasPlaceMark(edit));
      ExpectExitAsks();
    } else {
      EXPECT_EQ(Doc()->GetTitle(), QString::fromStdU16String(c.openAfter));
      EXPECT_FALSE(Doc()->IsModified());
      // The project replaced lost its unsaved edits, and only those.
      ASSERT_TRUE(Doc()->OpenPrj(QStringLiteral("Trip")));
      EXPECT_FALSE(HasPlaceMark(edit));
    }
  }
}

// Open, "No", the dialog cancelled, then Exit: the question comes, "Yes"
// saves into the project's package, and the next start has the edit.
TEST_F(SavePromptTest, EditsKeptThroughACancelledOpenAreSavedAtExitAndThereAfterARestart) {
  ASSERT_NO_FATAL_FAILURE(Edit(u"Bridge"));
  answers.Answer(kIdNo);
  answers.CancelFileDialog();
  Run(ID_FILE_OPEN);
  ASSERT_EQ(Doc()->GetTitle(), QStringLiteral("Trip*"));

  answers.Answer(kIdYes);
  const size_t asked = answers.messages.size();
  EXPECT_TRUE(Frame()->close());
  ASSERT_EQ(answers.messages.size(), asked + 1);
  EXPECT_EQ(answers.messages.back(), QStringLiteral("Save changes to Trip?"));
  app->ExitInstance();
  app.reset();

  ASSERT_TRUE(Start());
  ASSERT_TRUE(Doc()->OpenPrj(QStringLiteral("Trip")));
  EXPECT_TRUE(HasPlaceMark(u"Bridge"));
  EXPECT_EQ(Doc()->GetTitle(), QStringLiteral("Trip"));
}

// The question names the project as each language writes a name into a
// sentence: Russian and Japanese set it in their quotation marks, since a
// bare name such as "Без имени" or "無題" would read as part of the
// question.
TEST_F(SavePromptTest, TheQuestionNamesTheProjectAsTheLanguageWritesAName) {
  ASSERT_NO_FATAL_FAILURE(Edit(u"Ferry"));
  const struct {
    LangId lang;
    const char* text;
  } cases[] = {
      {kLangEnglish, "Save changes to Trip?"},
      {0x407, "\u00c4nderungen an Trip speichern?"},
      {0x419,
       "\u0421\u043e\u0445\u0440\u0430\u043d\u0438\u0442\u044c \u0438\u0437\u043c\u0435"
       "\u043d\u0435\u043d\u0438\u044f \u0432 \u00abTrip\u00bb?"},
      {0x411,
       "\u300cTrip\u300d\u3078\u306e\u5909\u66f4\u3092\u4fdd\u5b58\u3057\u307e\u3059\u304b\uff1f"},
  };
  for (const auto& c : cases) {
    SetDesiredLanguage(c.lang);
    const size_t asked = answers.messages.size();
    answers.Answer(kIdCancel);
    EXPECT_FALSE(Frame()->close());
    ASSERT_EQ(answers.messages.size(), asked + 1);
    EXPECT_EQ(answers.messages.back(), QString::fromUtf8(c.text)) << c.lang;
  }
  SetDesiredLanguage(kLangEnglish);
}

}  // namespace
