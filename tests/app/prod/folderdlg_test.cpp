// The folder dialog with history: the history kept in the settings store
// (its limits, order, letter case, vanished folders, blanks), the real dialog
// offscreen (what it offers, what OK returns and stores) and Add Media From
// Folder handing the confirmed folder to the photo command.
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtGui/QAction>
#include <QtGui/QFileSystemModel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTreeView>
#include <filesystem>
#include <map>
#include <memory>
#include <vector>

#include "app/prod/appfixture.h"
#include "app/prod/dialogs/xfolderdlg.h"
#include "app/prod/frame/mainframe.h"
#include "app/prod/frame/recentlist.h"
#include "app/prod/framecommand.h"
#include "app/prod/joins/folderjoin.h"
#include "app/prod/qtapp.h"
#include "app/prod/shelltest.h"
#include "common/testenv.h"
#include "photo/core/photomgr.h"
#include "plat/regstore.h"
#include "store/project/prjmgr.h"

namespace fs = std::filesystem;

namespace {

// The second key is the first plus "\FolderHistory". The tests pass kProfile to the box or dialog
// and read kHistory back, so the two must change together.
constexpr char16_t kProfile[] = u"Software\\FolderTest";
constexpr char16_t kHistory[] = u"Software\\FolderTest\\FolderHistory";

using apptest::Q;
// The number is padded to four digits, so 7 gives "Folder0007" and 48 gives "Folder0048".
std::u16string EntryName(int i) {
  return QString::asprintf("Folder%04d", i).toStdU16String();
}

// Every value of the history key, by name.
std::map<std::u16string, std::u16string> Stored(const std::u16string& key = kHistory) {
  std::map<std::u16string, std::u16string> out;
  std::vector<plat::RegNamedValue> values;
  // The result of the read is ignored. ATypedFolderIsTheOneReturnedAndStored deletes the key first
  // and counts on an empty map from here when nothing was stored.
  plat::RegReadValues(plat::RegRoot::CurrentUser, key, &values);
  for (const auto& v : values) out[v.name] = v.value.text;
  return out;
}

// The stored entries Folder0000, Folder0001, ... up to the first gap.
QStringList StoredEntries(const std::u16string& key = kHistory) {
  const auto values = Stored(key);
  QStringList out;
  // The loop has no upper bound: the first missing number ends it. Entries behind a gap are not
  // seen, so a test that must prove higher numbers are gone has to look in Stored() itself.
  for (int i = 0;; ++i) {
    auto it = values.find(EntryName(i));
    if (it == values.end()) break;
    out << QString::fromStdU16String(it->second);
  }
  return out;
}

// A failed ASSERT leaves only this helper, not the test that called it. Only as many names are
// written as there are entries, so the callers start from a history without older ones.
void StoreEntries(const QStringList& entries, const std::u16string& key = kHistory) {
  // The key is made even for an empty list, so "FirstFolderOfAnEmptyHistory" starts from a key
  // without entries.
  ASSERT_TRUE(plat::RegCreateKey(plat::RegRoot::CurrentUser, key));
  for (int i = 0; i < entries.size(); ++i)
    ASSERT_TRUE(plat::RegSetValue(plat::RegRoot::CurrentUser, key, EntryName(i),
                                  plat::RegValue::Text(entries[i].toStdU16String())));
}

// Gives each test its own user and four real folders under that user's Pictures. The tests name
// them by the short keys of dirs, not by their names on disk: "A" is "Alps 2008", with a blank in
// its path.
class FolderHistoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Qt needs its application object before the first widget is built, and the tests build their
    // boxes and dialogs right after this.
    EnsureQtApp();
    const std::pair<const char*, const char*> names[] = {
        {"A", "Alps 2008"}, {"B", "Lakes"}, {"C", "Summer"}, {"Photos", "Photos"}};
    for (const auto& [key, name] : names) {
      dirs[key] = user.home / "Pictures" / name;
      fs::create_directories(dirs[key]);
    }
  }
  // The lookup adds a missing key with an empty path, so a misspelt name gives an empty text here
  // instead of an error.
  QString Dir(const char* name) { return Q(dirs[name]); }

  shelltest::FreshUser user;
  std::map<std::string, fs::path> dirs;
};

// ------------------------------------------------------------- the history

TEST_F(FolderHistoryTest, SixtyStoredEntriesLeaveFiftyAfterTheNextStore) {
  QStringList sixty;
  for (int i = 0; i < 60; ++i) sixty << QStringLiteral("/old/folder%1").arg(i);
  StoreEntries(sixty);
  CHistoryCombo box;
  // The limit comes before the load, so the box already holds 50 of the 60 entries when it is
  // counted. The "/old" folders are never created; they stay in the list because this test, unlike
  // the cases below, doesn't turn on m_bCheckExists.
  box.LimitEntries(50);
  box.LoadFolderHistory(kProfile);
  EXPECT_EQ(box.count(), 50);
  box.setEditText(Dir("A"));
  ASSERT_TRUE(box.StoreHistory());
  const QStringList stored = StoredEntries();
  ASSERT_EQ(stored.size(), 50);
  EXPECT_EQ(stored.front(), Dir("A"));
  // The load kept folder0 to folder49. The typed folder takes the first place and pushes folder49
  // out, so folder48 is the last of the 50.
  EXPECT_EQ(stored.back(), QStringLiteral("/old/folder48"));
  const auto values = Stored();
  // StoredEntries() stops at the first gap and would miss leftovers behind it, so each old number
  // from 50 to 59 is looked up by name.
  for (int i = 50; i < 60; ++i) EXPECT_EQ(values.count(EntryName(i)), 0u) << i;
  // Beside the numbered entries, the value "Folder" without a number holds the folder stored last.
  EXPECT_EQ(QString::fromStdU16String(values.at(u"Folder")), Dir("A"));
}

// What one store makes of a stored history and the box's text.
struct HistoryCase {
  const char* name;
  std::vector<const char*> stored;  // folder names; "-" a folder that is gone
  const char* typed;                // the box's text; "<X>" the folder X, "^X" it upper-cased
  std::vector<const char*> shown;   // what the box lists after loading
  std::vector<const char*> after;   // what the store holds after storing
};

class FolderHistoryCases : public FolderHistoryTest,
                           public ::testing::WithParamInterface<HistoryCase> {
 protected:
  // Turns a spec of the case table into a text. "-" and "^" are handled first; "<X>" is replaced
  // inside the text, so blanks around it survive: "  <Photos>\t " becomes the path with the same
  // blanks. A bare key such as "B" becomes its path, and "^B" that whole path in upper case.
  // Anything else, such as "   ", is returned as it is.
  QString Expand(const char* spec) {
    QString s = QString::fromUtf8(spec);
    if (s == u'-') return Q(user.root / "gone");
    if (s.startsWith(u'^')) return Expand(spec + 1).toUpper();
    for (const auto& [name, path] : dirs)
      s.replace(QStringLiteral("<%1>").arg(QString::fromStdString(name)), Q(path));
    if (dirs.count(spec)) return Q(dirs[spec]);
    return s;
  }
  QStringList ExpandAll(const std::vector<const char*>& specs) {
    QStringList out;
    for (const char* s : specs) out << Expand(s);
    return out;
  }
};

TEST_P(FolderHistoryCases, StoreKeepsOneNewestFirstTrimmedEntryPerFolder) {
  const HistoryCase& c = GetParam();
  StoreEntries(ExpandAll(c.stored));
  CHistoryCombo box;
  // Set before the load, which then leaves the vanished folder out of the list. The typed text is
  // not held to this: "LetterCaseCountsAsEqual" stores an upper-cased path that was never created
  // under that spelling.
  box.m_bCheckExists = true;
  box.LoadFolderHistory(kProfile);
  EXPECT_EQ(box.Entries(), ExpandAll(c.shown));
  box.setEditText(Expand(c.typed));
  ASSERT_TRUE(box.StoreHistory());
  // In the vanished case the store held gone, B, C and the box showed B, C. Storing A writes A, B,
  // C, so the gone folder disappears only now.
  EXPECT_EQ(StoredEntries(), ExpandAll(c.after));
}

// The last argument makes each case's name part of its test name, so the names must be unique and
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, FolderHistoryCases,
    ::testing::Values(
        HistoryCase{
            "ChosenAgainMovesToTheTop", {"A", "B", "C"}, "<C>", {"A", "B", "C"}, {"C", "A", "B"}},
        HistoryCase{"LetterCaseCountsAsEqual", {"A", "B"}, "^B", {"A", "B"}, {"^B", "A"}},
        HistoryCase{"VanishedFirstEntryIsSkippedUntilStored",
                    {"-", "B", "C"},
                    "<A>",
                    {"B", "C"},
                    {"A", "B", "C"}},
        HistoryCase{"BlanksAreTrimmed", {"A"}, "  <Photos>\t ", {"A"}, {"Photos", "A"}},
        HistoryCase{"EmptyTextAddsNothing", {"A", "B"}, "   ", {"A", "B"}, {"A", "B"}},
        HistoryCase{"FirstFolderOfAnEmptyHistory", {}, "<A>", {}, {"A"}}),
    [](const ::testing::TestParamInfo<HistoryCase>& info) { return std::string(info.param.name); });

TEST_F(FolderHistoryTest, UpperAndLowerCaseSpellingsOfOneFolderAreOneEntry) {
  StoreEntries({Dir("A"), Dir("Photos")});
  CHistoryCombo box;
  box.LoadFolderHistory(kProfile);
  // The match ignores letter case: the old entry at index 1 goes, and the new spelling takes index
  // 0 instead of becoming a third entry.
  EXPECT_EQ(box.PushEntry(Dir("Photos").toUpper()), 0);
  EXPECT_EQ(box.Entries(), (QStringList{Dir("Photos").toUpper(), Dir("A")}));
  // Blanks are trimmed before anything is added. Nothing is left here, and -1 says that no entry
  // was made.
  EXPECT_EQ(box.PushEntry(QStringLiteral("  ")), -1);
  // Without a key the box is a plain list.
  CHistoryCombo plain;
  // Here new entries go to the end and equal ones are kept, so the second "x" gets index 1 where a
  // box with a key would return 0.
  EXPECT_EQ(plain.PushEntry(QStringLiteral("x")), 0);
  EXPECT_EQ(plain.PushEntry(QStringLiteral("x")), 1);
}

// ------------------------------------------------------- the real dialog

class FolderDialogTest : public FolderHistoryTest {
 protected:
  // Shows the dialog as DoModal would, without its loop.
  void Show(CXFolderDialog& dlg) {
    dlg.show();
    // Delivers the pending show and layout events before a test reads or clicks anything.
    QApplication::processEvents();
  }
  // Keeps the texts of the messages shown, so a test can check both that a refusal was reported
  // and that an accepted folder caused no message.
  shelltest::ScriptedUser answers;
};

TEST_F(FolderDialogTest, OffersTheHistoryNewestFirstAndReturnsAChosenEntry) {
  // The vanished folder is second in the store but not offered, so index 1 of the box is B, not
  // the gone folder.
  StoreEntries({Dir("C"), Q(user.root / "gone"), Dir("B"), Dir("A")});
  CXFolderDialog dlg(kProfile);
  Show(dlg);
  EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Select Folder"));
  EXPECT_EQ(dlg.HistoryBox()->Entries(), (QStringList{Dir("C"), Dir("B"), Dir("A")}));
  // The newest folder is offered and shown.
  EXPECT_EQ(dlg.HistoryBox()->currentText(), Dir("C"));
  EXPECT_EQ(dlg.ShownFolder(), Dir("C"));
  // The tree reads the folders' neighbours on a thread of its own.
  QElapsedTimer wait;
  // Half a second of event handling, in slices of at most 50 ms, lets the neighbours arrive for
  // the picture. The checks on folders don't depend on them.
  wait.start();
  while (wait.elapsed() < 500) QApplication::processEvents(QEventLoop::AllEvents, 50);
  EXPECT_TRUE(dlg.grab().save(QString::fromStdString(testenv::ShotPath("dlg-folder.png"))));

  // Choosing B in the history shows it; OK returns it and puts it on top.
  dlg.HistoryBox()->setCurrentIndex(1);
  // Qt sends activated only for a choice made by the user, not for setCurrentIndex, so the test
  // sends it itself.
  emit dlg.HistoryBox()->activated(1);
  EXPECT_EQ(dlg.ShownFolder(), Dir("B"));
  EXPECT_EQ(dlg.HistoryBox()->currentText(), Dir("B"));
  dlg.OkButton()->click();
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  EXPECT_EQ(dlg.GetSelectedFolder(), Dir("B"));
  // The vanished folder goes with the store.
  EXPECT_EQ(StoredEntries(), (QStringList{Dir("B"), Dir("C"), Dir("A")}));
  EXPECT_TRUE(answers.messages.empty());
}

TEST_F(FolderDialogTest, AFolderPickedInTheTreeIsTheResult) {
  CXFolderDialog dlg(kProfile);
  dlg.SetInitialFolder(Dir("A"));
  Show(dlg);
  EXPECT_EQ(dlg.ShownFolder(), Dir("A"));
  EXPECT_EQ(dlg.HistoryBox()->currentText(), Dir("A"));
  // A click on the folder Photos, beside it.
  auto* model = qobject_cast<QFileSystemModel*>(dlg.FolderView()->model());
  // Stops the test here, since the next lines use the model.
  ASSERT_NE(model, nullptr);
  const QModelIndex photos = model->index(Dir("Photos"));
  ASSERT_TRUE(photos.isValid());
  // Setting the current index stands in for the click. The shown folder and the box's text must
  // both follow it before OK is pressed.
  dlg.FolderView()->setCurrentIndex(photos);
  EXPECT_EQ(dlg.ShownFolder(), Dir("Photos"));
  EXPECT_EQ(dlg.HistoryBox()->currentText(), Dir("Photos"));
  dlg.OkButton()->click();
  EXPECT_EQ(dlg.GetSelectedFolder(), Dir("Photos"));
  // A was offered as the initial folder but not confirmed, so it leaves no entry.
  EXPECT_EQ(StoredEntries(), QStringList{Dir("Photos")});
}

// What OK makes of a typed text while the folder A is shown.
struct TypedCase {
  // "<A>", "<B>" and "<C>" stand for the full paths of those folders.
  const char* typed;
  const char* result;  // "" refused
};

TEST_F(FolderDialogTest, ATypedFolderIsTheOneReturnedAndStored) {
  // Makes the relative text "sub" name a real folder below A, the folder shown when it is typed.
  fs::create_directories(dirs["A"] / "sub");
  fs::create_directories(user.home / "Pictures");
  // The result is a cleaned full path: "  <C>/  " loses its blanks and the closing slash, "sub" is
  // taken from the shown folder A, and "<A>/../Lakes" comes out as B, whose folder is named Lakes.
  // A missing folder and an empty text are refused.
  const TypedCase cases[] = {
      {"<B>", "<B>"},
      {"  <C>/  ", "<C>"},
      {"sub", "<A>/sub"},
      {"~/Pictures", "~/Pictures"},
      {"<A>/../Lakes", "<B>"},
      {"<A>/missing", ""},
      {"", ""},
  };
  auto expand = [&](QString s) {
    for (const char* n : {"A", "B", "C"})
      s.replace(QStringLiteral("<%1>").arg(QLatin1String(n)), Dir(n));
    if (s.startsWith(u'~')) s = Q(user.home) + s.mid(1);
    return s;
  };
  for (const TypedCase& c : cases) {
    SCOPED_TRACE(c.typed);
    // Each case starts without history and messages. What an earlier case left would break the
    // checks for exactly one entry and exactly one message.
    plat::RegDeleteKeyTree(plat::RegRoot::CurrentUser, kHistory);
    answers.messages.clear();
    CXFolderDialog dlg(kProfile);
    dlg.SetInitialFolder(Dir("A"));
    Show(dlg);
    const QString typed = expand(QString::fromUtf8(c.typed));
    dlg.HistoryBox()->setEditText(typed);
    dlg.OkButton()->click();
    const QString result = QString::fromUtf8(c.result);
    if (result.isEmpty()) {
      // Refused: the message names the text, the dialog stays as it was and
      // nothing is stored.
      ASSERT_EQ(answers.messages.size(), 1u);
      // For the empty text the message reads "The folder '' isn't accessible."
      EXPECT_EQ(answers.messages[0],
                QStringLiteral("The folder '%1' isn't accessible.").arg(typed.trimmed()));
      EXPECT_TRUE(dlg.isVisible());
      EXPECT_EQ(dlg.HistoryBox()->currentText(), typed);
      EXPECT_TRUE(StoredEntries().isEmpty());
      continue;
    }
    EXPECT_TRUE(answers.messages.empty());
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.GetSelectedFolder(), expand(result));
    // The store gets the cleaned path too, not the text as it was typed.
    EXPECT_EQ(StoredEntries(), QStringList{expand(result)});
  }
}

TEST_F(FolderDialogTest, CancelStoresNothing) {
  StoreEntries({Dir("A")});
  CXFolderDialog dlg(kProfile);
  dlg.SetTitle(QStringLiteral("Pick"));
  Show(dlg);
  EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Pick"));
  // B exists, so OK would have accepted and stored it. Only the reject keeps it out of the
  // history.
  dlg.HistoryBox()->setEditText(Dir("B"));
  dlg.reject();
  EXPECT_EQ(StoredEntries(), QStringList{Dir("A")});
}

// --------------------------------------------------- Add Media From Folder

class AddMediaFolderTest : public apptest::RunningAppTest {
 protected:
  // Both functions outlive a test and may hold references to its local variables, so they are
  // cleared before the next test. The toolbar test also sets no target of its own and must reach
  // the real photo command.
  void TearDown() override {
    SetFolderDialogRunner(nullptr);
    SetAddMediaFolderTarget(nullptr);
    RunningAppTest::TearDown();
  }
};

TEST_F(AddMediaFolderTest, TheTypedFolderReachesTheCommandAndTheHistory) {
  // Compared with a literal because the history lies below this key: a changed path would leave
  // the stored entries behind.
  EXPECT_EQ(AppProfileKeyPath(),
            u"Software\\Palvern Zade - gpsFendaroApp: 1.2\\Vornik GPS Ombrix PC Utility V4.1");
  const fs::path shown = user.root / "shown";
  const fs::path typed = user.root / "typed";
  fs::create_directories(shown);
  fs::create_directories(typed);
  QStringList added;
  // Takes the place of the photo command and only records the folder it is given.
  SetAddMediaFolderTarget([&](const QString& folder) {
    added << folder;
    return true;
  });
  // Runs in place of the dialog's modal loop and returns 1 for a confirmed dialog, 2 for a
  // cancelled one. The folder shown and the folder typed differ, so the checks below prove that
  // the text in the box wins.
  SetFolderDialogRunner([&](CXFolderDialog& dlg) {
    dlg.SetInitialFolder(Q(shown));
    dlg.show();
    QApplication::processEvents();
    EXPECT_EQ(dlg.ShownFolder(), Q(shown));
    dlg.HistoryBox()->setEditText(Q(typed));
    dlg.OnOK();
    return dlg.result() == QDialog::Accepted ? 1 : 2;
  });
  ASSERT_NO_FATAL_FAILURE(apptest::RunCommand(Frame(), ID_ADD_MEDIA_FOLDER));
  EXPECT_EQ(added, QStringList{Q(typed)});
  EXPECT_EQ(StoredEntries(AppProfileKeyPath() + u"\\FolderHistory"), QStringList{Q(typed)});

  // Cancel adds nothing.
  SetFolderDialogRunner([](CXFolderDialog&) { return 2; });
  // This runner cancels without touching the dialog, so the one folder added by the first run
  // stays the only one.
  ASSERT_NO_FATAL_FAILURE(apptest::RunCommand(Frame(), ID_ADD_MEDIA_FOLDER));
  EXPECT_EQ(added.size(), 1);

  // Without a project the command is off.
  prjMgr_C::g_GetPrjMgr().CloseActivePrj();
  // The command's state is worked out again here, after the project was closed.
  Frame()->UpdateCommands();
  EXPECT_FALSE(Frame()->Command(ID_ADD_MEDIA_FOLDER)->isEnabled());
}

// The toolbar button, the real dialog and the real photo command: the media
// of the folder typed in the box reach the project.
TEST_F(AddMediaFolderTest, TheToolbarButtonAddsTheMediaOfTheConfirmedFolder) {
  const fs::path videos = user.root / "videos";
  fs::create_directories(videos);
  // Both files hold a single "x", so they are counted as media without being playable videos.
  testenv::WriteFile(videos / "a.wmv", "x");
  testenv::WriteFile(videos / "b.avi", "x");
  SetFolderDialogRunner([&](CXFolderDialog& dlg) {
    dlg.show();
    QApplication::processEvents();
    dlg.HistoryBox()->setEditText(Q(videos));
    dlg.OkButton()->click();
    return dlg.result() == QDialog::Accepted ? 1 : 2;
  });
  QAction* twin = Frame()->Command(ID_ADD_MEDIA_FOLDER_TOOLBAR);
  ASSERT_NE(twin, nullptr);
  // Brings the button's state up to date first, because Qt ignores trigger() on a disabled action.
  Frame()->UpdateCommands();
  ASSERT_TRUE(twin->isEnabled());
  // The photo manager is shared by the whole program, so the test measures the growth, one for
  // each of the two files, and not a total.
  const int before = CPhotoManager::g_GetPhotoMgr().GetMediaCount();
  twin->trigger();
  EXPECT_EQ(CPhotoManager::g_GetPhotoMgr().GetMediaCount(), before + 2);
  EXPECT_EQ(StoredEntries(AppProfileKeyPath() + u"\\FolderHistory"), QStringList{Q(videos)});
  EXPECT_TRUE(answers.messages.empty());
}

}  // namespace
