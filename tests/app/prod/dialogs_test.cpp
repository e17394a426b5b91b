// The shell's dialogs through their presenters and windows, on small
// projects and icon pools made here.
#include <gtest/gtest.h>

#include <QtCore/QFileInfo>
#include <QtGui/QFocusEvent>
#include <QtGui/QImage>
#include <QtTest/QTest>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <memory>

#include "app/prod/appfixture.h"
#include "app/prod/dialogs/aboutdlg.h"
#include "app/prod/dialogs/destpropdlg.h"
#include "app/prod/dialogs/iconmgrdlg.h"
#include "app/prod/dialogs/iconselectordlg.h"
#include "app/prod/dialogs/prjmgrdlg.h"
#include "app/prod/dialogs/renamedlg.h"
#include "app/prod/dialogs/tagselectordlg.h"
#include "app/prod/document/mydoc.h"
#include "app/prod/qtapp.h"
#include "app/prod/shelltest.h"
#include "common/testenv.h"
#include "plat/xdgdirs.h"
#include "settings/langstring.h"
#include "settings/notify.h"
#include "settings/options.h"
#include "settings/registry.h"
#include "store/command/destset.h"
#include "store/db/kdzobj.h"
#include "store/model/kdzmodel.h"
#include "store/project/iconmgr.h"
#include "store/project/prjfolder.h"
#include "store/project/prjmgr.h"
#include "widgets/dlgpos.h"

namespace fs = std::filesystem;

namespace {

using apptest::Mgr;
using apptest::Q;
// The parent folder is made first because QImage does not create folders when it saves. Different
// colours give files with different bytes, which the icon import test uses to tell an old icon
// from its replacement. A failed ASSERT here leaves only this helper, so the calling test runs on.
void WritePng(const fs::path& p, QColor colour) {
  fs::create_directories(p.parent_path());
  QImage img(16, 16, QImage::Format_RGB32);
  img.fill(colour);
  ASSERT_TRUE(img.save(Q(p), "PNG"));
}

// Every NTF_OBJS_CHANGED it hears: sub-code and object.
struct ChangeListener {
  // The hub is given this object's address as its user pointer, so the listener has to stay where
  // it is until its destructor has unsubscribed. The lambda captures nothing and reaches the list
  // through that pointer.
  ChangeListener() {
    id = NotifySubscribe(
        [](int, int ev, void* data, void* user) {
          // The hub reports other events too, and the cast below fits only the data of this one,
          // so the event is checked before the data is touched.
          if (ev != NTF_OBJS_CHANGED) return;
          auto* chg = static_cast<NtfObjChange_S*>(data);
          static_cast<ChangeListener*>(user)->seen.push_back({chg->subCode, chg->object});
        },
        this);
  }
  ~ChangeListener() { NotifyUnsubscribe(id); }
  int id = 0;
  std::vector<std::pair<int, void*>> seen;
};

// A workspace with an open project, a pool of three icons and the document.
class DlgTest : public ::testing::Test {
 protected:
  // The icon files are in place before the manager is told of the program folder, and the document
  // is registered before a test makes a project through it. Listed by name the pool is Flag.png,
  // Pin.png, Star.png, and tests pick rows by that order.
  void SetUp() override {
    EnsureQtApp();
    program = testenv::MakeTempDir("prog");
    WritePng(program / "icon" / "Pin.png", Qt::red);
    WritePng(program / "icon" / "Flag.png", Qt::blue);
    WritePng(program / "icon" / "Star.png", Qt::yellow);
    workspace = testenv::MakeTempDir("ws");
    Mgr().InitAppFolders(program);
    ASSERT_EQ(Mgr().SetWorkspaceRoot(workspace), PRJ_OK);
    doc = std::make_unique<CmyPOIDoc>();
    Mgr().SetDocument(doc.get());
  }
  // The order matters: the project is closed while the document still exists, then the manager's
  // pointer to the document is cleared, and only then is the document destroyed. Otherwise the
  // manager would hold a pointer to a dead object.
  void TearDown() override {
    Mgr().CloseActivePrj();
    Mgr().SetDocument(nullptr);
    doc.reset();
  }
  // The new project becomes the open one. An ASSERT in a helper returns only from the helper, so
  // callers wrap the call in ASSERT_NO_FATAL_FAILURE to stop the test as well. On failure the last
  // message shown to the user is printed.
  void MakeProject(const QString& name) {
    ASSERT_TRUE(doc->NewPrj(name, QString())) << user.LastMessage().toStdString();
  }
  fs::path Pool() const { return program / "icon"; }

  // Tests queue their answers and chosen files here before the call that asks for them, and
  // afterwards read which messages and file requests came.
  shelltest::ScriptedUser user;
  fs::path program, workspace;
  std::unique_ptr<CmyPOIDoc> doc;
};

// ---- destination properties -------------------------------------------------

class DestTest : public DlgTest {
 protected:
  void SetUp() override {
    DlgTest::SetUp();
    // The user's default categories, as the Options dialog stores them:
    // "Parking" before "Park", so a prefix match would take the wrong one.
    {
      // The inner block ends the key's life before the project is made and the destination added.
      CRegistry key(kRegCreateKey);
      const std::u16string path = GetOptionsKeyPath().toStdU16String();
      ASSERT_TRUE(key.OpenKey(path.c_str()));
      const char16_t* names[] = {u"Parking", u"Park", u"Hotel", u"Camp", u"Other"};
      // The entries are DefaultCategory0 to DefaultCategory4. The digit is a single character
      // counted up from '0', so this way of building the name holds for ten entries at most. The
      // cast is needed because the sum is an int.
      for (int i = 0; i < 5; ++i)
        key.Entry(u"DefaultCategory" + std::u16string(1, char16_t(u'0' + i))).SetText(names[i]);
    }
    ASSERT_NO_FATAL_FAILURE(MakeProject(QStringLiteral("Trip")));
    // Later tests rely on these values: category "Park" is index 1 of the stored list, the rating
    // is 3, and the tag text holds two words.
    item = DestSet_C::g_GetDestSet().AddDest(u"Lakeside", u"Park", u"lake view", 3, u"brief",
                                             u"about it", 8.5, 47.25);
    ASSERT_NE(item, nullptr);
  }
  // The presenter used here is gone when this returns. A test that passes the result to another
  // presenter's Ok therefore also shows that Ok does not need a Fill on the same object first.
  DestPropFields_S Edited(bool isNew = false) {
    DestPropPresenter p(item->poi, isNew, 0);
    return p.Fill();
  }

  shelltest::FreshUser fresh;  // the options above stay with this test
  DestItem_S* item = nullptr;
  // It listens from before SetUp runs, so it would also hear a change published while the
  // destination is added. Tests that expect an empty list without clearing it depend on AddDest
  // publishing no such change.
  ChangeListener changes;
};

TEST_F(DestTest, FillShowsTheDestinationWithItsOwnCategory) {
  const DestPropFields_S f = Edited();
  EXPECT_EQ(f.name, "Lakeside");
  EXPECT_EQ(f.categories, (QStringList{"Parking", "Park", "Hotel", "Camp", "Other"}));
  EXPECT_EQ(f.category, 1);  // "Park", not "Parking"
  EXPECT_EQ(f.rating, 3);
  EXPECT_EQ(f.brief, "brief");
  EXPECT_EQ(f.description, "about it");
  EXPECT_EQ(f.tags, "lake view");
  // Only the presence of the coordinates is checked, so this test does not fix how they are
  // written.
  EXPECT_FALSE(f.latitude.isEmpty());
  EXPECT_FALSE(f.longitude.isEmpty());

  // OK without an edit keeps the category it showed.
  DestPropPresenter p(item->poi, false, 0);
  EXPECT_EQ(p.Ok(f), DestPropPresenter::kDone);
  EXPECT_EQ(item->GetCategoryName(), u"Park");
  EXPECT_TRUE(changes.seen.empty());
}

TEST_F(DestTest, NameAndBriefAreCheckedBeforeAnythingIsWritten) {
  // One edit of the form with the outcome Ok must report; kDone means it was accepted and written.
  struct Case {
    const char16_t* name;
    const char16_t* brief;
    DestPropPresenter::Field result;
  };
  // The name must not be empty and both texts must stay within Latin-1: U+00FF is the last
  // character accepted and U+0100 the first refused. An empty brief is fine. In the last row both
  // fields are bad and the name is reported, so it is checked first.
  const Case cases[] = {
      {u"Caf\u00e9 \u00ff-Z\u00fcrich 12!", u"", DestPropPresenter::kDone},  // Latin-1
      {u"", u"", DestPropPresenter::kBadName},
      {u"\u0100", u"", DestPropPresenter::kBadName},
      {u"Good", u"\u00ff", DestPropPresenter::kDone},
      {u"Good", u"caf\u0100", DestPropPresenter::kBadBrief},
      {u"\u4e2d", u"\u4e2d", DestPropPresenter::kBadName},
  };
  for (const Case& c : cases) {
    // Read anew for each row because an accepted name stays: after the first row the destination
    // keeps that name, and the second row must leave it so. Only rating and category are set back.
    const std::u16string nameBefore = item->GetName();
    DestPropFields_S f = Edited();
    f.name = QString::fromStdU16String(c.name);
    f.brief = QString::fromStdU16String(c.brief);
    // Rating 5 and category 2, "Hotel", are valid edits in every row. A refused row must leave
    // both unwritten, which shows that the checks come before the first write. The row with a bad
    // brief needs this, since its name "Good" is already stored by then.
    f.rating = 5;
    f.category = 2;
    const size_t shown = user.messages.size();
    DestPropPresenter p(item->poi, false, 0);
    EXPECT_EQ(p.Ok(f), c.result) << f.name.toStdString();
    if (c.result == DestPropPresenter::kDone) {
      EXPECT_EQ(item->GetName(), c.name);
      EXPECT_EQ(item->GetRating(), 5);
      EXPECT_EQ(user.messages.size(), shown);
      // Back to the fixture's values for the next row.
      item->SetRating(3);
      item->SetCategoryName(u"Park");
    } else {
      EXPECT_EQ(item->GetName(), nameBefore);
      EXPECT_EQ(item->GetRating(), 3);
      EXPECT_EQ(item->GetCategoryName(), u"Park");
      ASSERT_EQ(user.messages.size(), shown + 1);
      // Each field is named in its own message.
      EXPECT_EQ(user.LastMessage(), Lang(c.result == DestPropPresenter::kBadBrief ? 43207 : 301));
    }
  }
}

TEST_F(DestTest, ASecondOkAfterTheBriefIsMendedWritesAllAndPublishesOnce) {
  // One presenter serves both calls to Ok, as in a dialog that stays open after a refusal, so a
  // refused Ok must leave it usable.
  DestPropPresenter p(item->poi, false, 0);
  DestPropFields_S f = p.Fill();
  f.name = "Lakeshore";
  f.category = 2;
  f.rating = 1;
  // The first letter is U+0141, beyond U+00FF, so the brief is refused although the other edited
  // fields are valid.
  f.brief = QString::fromUtf16(u"\u0141odz");
  f.tags = "lake swim";
  EXPECT_EQ(p.Ok(f), DestPropPresenter::kBadBrief);
  EXPECT_EQ(item->GetName(), u"Lakeside");
  EXPECT_EQ(item->GetRating(), 3);
  EXPECT_TRUE(changes.seen.empty());

  f.brief = "Lodz";
  EXPECT_EQ(p.Ok(f), DestPropPresenter::kDone);
  EXPECT_EQ(item->GetName(), u"Lakeshore");
  EXPECT_EQ(item->GetCategoryName(), u"Hotel");
  EXPECT_EQ(item->GetRating(), 1);
  EXPECT_EQ(item->GetBrief(), u"Lodz");
  EXPECT_EQ(item->GetTagText(), u"lake swim");
  // Five fields changed, yet listeners get a single notice, with sub-code 0 and the place mark as
  // its object.
  ASSERT_EQ(changes.seen.size(), 1u);
  EXPECT_EQ(changes.seen[0], (std::pair<int, void*>{0, item->poi}));
}

TEST_F(DestTest, UntouchedOkPublishesOnlyForANewDestination) {
  // Adding a destination publishes no object change by itself, so Ok must announce a new one even
  // when no field was edited. For an existing one an untouched Ok stays silent.
  for (bool isNew : {false, true}) {
    changes.seen.clear();
    DestPropPresenter p(item->poi, isNew, 0);
    EXPECT_EQ(p.Ok(p.Fill()), DestPropPresenter::kDone);
    if (isNew) {
      ASSERT_EQ(changes.seen.size(), 1u);
      EXPECT_EQ(changes.seen[0], (std::pair<int, void*>{0, item->poi}));
    } else {
      EXPECT_TRUE(changes.seen.empty());
    }
  }
}

// What the form cannot show must not be lost by pressing OK. A stored rating of 9 or -7 appears as
// -1, meaning nothing selected, and Ok must take -1 as "leave it" and not write it. The category
// "Nowhere", which is not among the five defaults, must likewise survive.
TEST_F(DestTest, UnselectedRatingAndCategoryKeepWhatIsStored) {
  struct Case {
    int stored;  // -1: never set
    const char16_t* category;
  };
  const Case cases[] = {{9, u"Park"}, {-7, u"Hotel"}, {-1, u"Nowhere"}};
  for (const Case& c : cases) {
    DestItem_S* d = DestSet_C::g_GetDestSet().AddDest(u"Spot", u"Park", u"", 0, u"", u"", 8, 47);
    ASSERT_NE(d, nullptr);
    if (c.stored == -1) {
      // A destination that never had a rating value.
      DestItem_S* fresh = DestSet_C::g_GetDestSet().AddDest(u"Bare", u"", u"", 0, u"", u"", 8, 47);
      d = fresh;
    }
    d->SetRating(c.stored);
    d->SetCategoryName(c.category);
    // The values are read back after they were set and compared with that, so the test holds even
    // if a setter adjusts what it is given.
    const int rating = d->GetRating();
    const std::u16string category = d->GetCategoryName();
    DestPropPresenter p(d->poi, false, 0);
    const DestPropFields_S f = p.Fill();
    EXPECT_EQ(f.rating, -1);
    EXPECT_EQ(p.Ok(f), DestPropPresenter::kDone);
    EXPECT_EQ(d->GetRating(), rating);
    EXPECT_EQ(d->GetCategoryName(), category);
  }
}

TEST_F(DestTest, APlaceMarkOutsideDestShowsNothingAndSavesNothing) {
  kdzPOI_C* other = nullptr;
  // The set holds just the destination from SetUp, so the loop ends with its place mark; the name
  // checked at the end confirms it.
  for (const DestItem_S& d : DestSet_C::g_GetDestSet().Items()) other = d.poi;
  ASSERT_NE(other, nullptr);
  // A place mark of another category.
  kdzTypeD_S* cat = GetPlaceMarkCategory(u"Sights");
  ASSERT_NE(cat, nullptr);
  // The place mark's type id ties it to its category. Once it points to "Sights" the presenter
  // finds no destination behind the place mark: Fill gives empty fields, and Ok reports kDone
  // without writing.
  other->fTypeID = cat->fID;
  StoreObj(other);
  // Passed as new, which for a real destination publishes even when untouched. Here nothing may be
  // published all the same.
  DestPropPresenter p(other, true, 0);
  DestPropFields_S f = p.Fill();
  EXPECT_TRUE(f.name.isEmpty());
  EXPECT_TRUE(f.categories.isEmpty());
  EXPECT_EQ(f.rating, -1);
  f.name = "Renamed";
  EXPECT_EQ(p.Ok(f), DestPropPresenter::kDone);
  EXPECT_EQ(std::u16string(other->fName), u"Lakeside");
  EXPECT_TRUE(changes.seen.empty());
}

TEST_F(DestTest, TheChosenIconBecomesTheStylesIconAndAProjectIcon) {
  DestPropPresenter p(item->poi, false, 0);
  // The choice is given as a file name with its ending, while the style and the project's icons
  // know it as "Star". Fill runs after the choice and must not drop it. The icon alone counts as a
  // change, so one notice follows.
  p.SetChosenIcon(QStringLiteral("Star.png"));
  EXPECT_EQ(p.Ok(p.Fill()), DestPropPresenter::kDone);
  EXPECT_EQ(p.StyleIconName(), "Star");
  EXPECT_FALSE(ProjectIconMgr::g_GetProjectIconMgr().GetIconPath(u"Star").empty());
  EXPECT_EQ(changes.seen.size(), 1u);
}

TEST_F(DestTest, TagsFieldOpensTheSelectorBelowTheDialog) {
  CDestinationProgDlg dlg(item->poi, false);
  dlg.show();
  QApplication::processEvents();
  EXPECT_EQ(dlg.NameEdit()->text(), "Lakeside");
  EXPECT_EQ(dlg.CategoryBox()->currentText(), "Park");
  // The event is sent straight to the field because real focus events depend on the window being
  // active, which a test run may not get.
  QFocusEvent in(QEvent::FocusIn);
  QApplication::sendEvent(dlg.TagsEdit(), &in);
  QApplication::processEvents();
  ASSERT_NE(dlg.TagSelector(), nullptr);
  EXPECT_TRUE(dlg.TagSelector()->isVisible());
  // QRect::bottom() is the last row inside the rectangle, hence the 1: a dialog with its top at
  // 100 and a height of 50 has its bottom at 149, and the selector starts at 150.
  EXPECT_EQ(dlg.TagSelector()->frameGeometry().top(), dlg.frameGeometry().bottom() + 1);
  EXPECT_EQ(dlg.TagSelector()->frameGeometry().left(), dlg.frameGeometry().left());
  QListWidget* words = dlg.TagSelector()->List();
  ASSERT_EQ(words->count(), 2);  // "lake", "view"
  // Row 0 is "lake", which the new text lacks. The first click appends it and the second finds it
  // already there, so the result is "swim lake" and not "swim lake lake".
  dlg.TagsEdit()->setText(QStringLiteral("swim"));
  words->setCurrentRow(0);
  dlg.TagSelector()->OnClickWord();
  dlg.TagSelector()->OnClickWord();
  EXPECT_EQ(dlg.TagsEdit()->text(), "swim lake");
  dlg.TagsEdit()->setText(QStringLiteral("lake view"));
  dlg.resize(460, 440);
  QApplication::processEvents();
  EXPECT_TRUE(dlg.grab().save(QString::fromStdString(testenv::ShotPath("dlg-destination.png"))));
  EXPECT_TRUE(dlg.TagSelector()->grab().save(
      QString::fromStdString(testenv::ShotPath("dlg-tagselector.png"))));
}

TEST_F(DestTest, NoTagWordInUseOpensNoSelector) {
  // This is the only destination in the project, so without its tags there is no word to offer.
  // The selector is then not created at all, and the pointer stays null.
  item->SetTagText(u"");
  CDestinationProgDlg dlg(item->poi, false);
  dlg.ShowTagSelector();
  EXPECT_EQ(dlg.TagSelector(), nullptr);
}

// ---- tag selector, rename, about ----------------------------------------------

TEST(TagAppendTest, AWordIsAppendedOnceAfterOneBlank) {
  struct Case {
    const char* text;
    const char* word;
    const char* result;
  };
  // The existing text is kept as typed, blanks included: "  a  " ends in two blanks, one more is
  // added, and three stand before "b". A quoted phrase counts as one word and matches the same
  // phrase given without quotes. An empty word changes nothing.
  const Case cases[] = {
      {"", "lake", "lake"},
      {"a b", "c", "a b c"},
      {"a b", "b", "a b"},
      {"a b", "", "a b"},
      {"A", "a", "A a"},  // words compare with case
      {"\"old town\" x", "old town", "\"old town\" x"},
      {"  a  ", "b", "  a   b"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(AppendTagWord(QString::fromUtf8(c.text), QString::fromUtf8(c.word)),
              QString::fromUtf8(c.result))
        << c.text << " + " << c.word;
}

TEST(RenameTest, AnEmptyNameOrThePromptIsRefusedWithMessage21) {
  EnsureQtApp();
  shelltest::ScriptedUser user;
  struct Case {
    QString text;
    bool accepted;
  };
  // Lang(27) is the prompt the field starts with, so text equal to it means nothing was typed. A
  // single blank is accepted, since the text is not trimmed.
  const Case cases[] = {{QString(), false},
                        {Lang(27), false},
                        {QStringLiteral("Trip"), true},
                        {QStringLiteral(" "), true}};
  for (const Case& c : cases) {
    user.messages.clear();
    EXPECT_EQ(AcceptRenameText(c.text), c.accepted) << c.text.toStdString();
    EXPECT_EQ(user.messages.size(), c.accepted ? 0u : 1u);
    if (!c.accepted) {
      EXPECT_EQ(user.LastMessage(), Lang(21));
    }
  }

  CRenameDlg dlg(QStringLiteral("Morning walk"));
  dlg.show();
  // The field opens with the prompt and not with the name passed in, and all of it is selected, so
  // the first key typed replaces it.
  EXPECT_EQ(dlg.NameEdit()->text(), Lang(27));
  EXPECT_EQ(dlg.NameEdit()->selectedText(), Lang(27));
  dlg.OnOK();  // the prompt untouched
  EXPECT_TRUE(dlg.isVisible());
  EXPECT_EQ(user.LastMessage(), Lang(21));
  EXPECT_TRUE(dlg.grab().save(QString::fromStdString(testenv::ShotPath("dlg-rename.png"))));
  dlg.NameEdit()->setText(QStringLiteral("Evening walk"));
  dlg.OnOK();
  EXPECT_FALSE(dlg.isVisible());
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  EXPECT_EQ(dlg.GetNewName(), "Evening walk");
}

TEST(AboutTest, BundleValuesShowOnlyWhenTheBundleHasThem) {
  EnsureQtApp();
  shelltest::FreshUser fresh;
  shelltest::ScriptedUser user;
  // No bundle.ini has been written under this folder yet, so the first block sees a program
  // without a bundle. The rounds below write the file anew, and each dialog must read it afresh
  // for its values to match.
  fresh.Set("XDG_DATA_DIRS", fresh.root / "share");
  {
    const AboutInfo_S none = ReadAboutInfo();
    EXPECT_TRUE(none.logoFileName.isEmpty() && none.companyName.isEmpty() &&
                none.companyUrl.isEmpty());
    CAboutDlg dlg;
    dlg.show();
    EXPECT_FALSE(dlg.Logo()->isVisible());
    EXPECT_FALSE(dlg.Company()->isVisible());
    EXPECT_FALSE(dlg.Address()->isVisible());
    EXPECT_EQ(dlg.BuildDate()->text(), Lang(58) + AboutBuildDate().toString(Qt::ISODate));
  }
  const fs::path share = fresh.root / "share" / "ombrix";
  for (bool readable : {false, true}) {
    const fs::path logo = fresh.root / (readable ? "logo.png" : "broken.png");
    if (readable)
      WritePng(logo, Qt::darkGreen);
    else
      testenv::WriteFile(logo, "not a picture");
    testenv::WriteFile(share / "bundle.ini",
                       "[Software\\Vornik Applications\\Ombrix\\Bundle]\n"
                       "\"LogoFileName\"=\"" +
                           logo.string() +
                           "\"\n"
                           "\"CompanyName\"=\"Northwind Maps\"\n"
                           "\"CompanyURL\"=\"https://northwind.example.com/\"\n");
    CAboutDlg dlg;
    dlg.show();
    // The logo area shows as soon as the bundle names a file, even when that file is no picture.
    // Only HasBundleLogo tells whether it could be loaded.
    EXPECT_TRUE(dlg.Logo()->isVisible());
    EXPECT_EQ(dlg.HasBundleLogo(), readable);
    EXPECT_EQ(dlg.Company()->text(), "Northwind Maps");
    EXPECT_TRUE(dlg.Address()->isVisible());
    dlg.Address()->click();
    // This must stop the test on failure, because back() on an empty list is undefined.
    ASSERT_FALSE(user.opened.empty());
    EXPECT_EQ(user.opened.back(), QUrl(QStringLiteral("https://northwind.example.com/")));
    if (readable) {
      EXPECT_TRUE(dlg.grab().save(QString::fromStdString(testenv::ShotPath("dlg-about.png"))));
    }
  }
}

// ---- project manager ------------------------------------------------------------

TEST_F(DlgTest, ProjectsAreSortedWithoutCaseAndSelectedByName) {
  for (const char* name : {"gamma", "Beta", "alpha", "Delta", "beta2"})
    fs::create_directories(workspace / name);  // any folder counts
  const QStringList projects = PrjMgrPresenter::Projects();
  // A sort by character code would put the capitals first: Beta, Delta, alpha, beta2, gamma.
  EXPECT_EQ(projects, (QStringList{"alpha", "Beta", "beta2", "Delta", "gamma"}));
  struct Case {
    const char* name;
    int row;
  };
  // The whole name must match, with case ignored: "delta" finds "Delta" in row 3, but "bet"
  // matches neither "Beta" nor "beta2". Without a match row 0 is selected; an empty list has no
  // such row and gives -1.
  const Case cases[] = {{"delta", 3}, {"GAMMA", 4}, {"", 0}, {"nosuch", 0}, {"bet", 0}};
  for (const Case& c : cases)
    EXPECT_EQ(PrjMgrPresenter::SelectionFor(projects, QString::fromUtf8(c.name)), c.row) << c.name;
  EXPECT_EQ(PrjMgrPresenter::SelectionFor({}, QStringLiteral("x")), -1);

  // An empty workspace: nothing to open, delete or export.
  for (const char* name : {"gamma", "Beta", "alpha", "Delta", "beta2"})
    fs::remove_all(workspace / name);
  CPrjMgrDlg dlg;
  dlg.Fill(QString());
  EXPECT_EQ(dlg.List()->count(), 0);
  EXPECT_FALSE(dlg.OpenButton()->isEnabled());
  EXPECT_FALSE(dlg.DeleteButton()->isEnabled());
  EXPECT_FALSE(dlg.ExportButton()->isEnabled());
  // Import needs no selected project, so it stays available.
  EXPECT_TRUE(dlg.ImportButton()->isEnabled());
}

// In import mode DoModal asks for the files before it shows itself, and a cancel there ends it
// with kIdCancel. The cancel is queued beforehand because DoModal returns only when all that is
// over.
TEST_F(DlgTest, CancelledImportModeReturnsCancelUnseen) {
  CPrjMgrDlg dlg;
  dlg.SetImportFlag(true);
  user.CancelFileDialog();
  EXPECT_EQ(dlg.DoModal(), kIdCancel);
  EXPECT_FALSE(dlg.isVisible());
  ASSERT_EQ(user.fileRequests.size(), 1u);
  EXPECT_TRUE(user.fileRequests[0].multiple);
  EXPECT_EQ(user.fileRequests[0].filter, "Map File (*.qmm)|*.qmm||");
}

TEST_F(DlgTest, ImportRoutineGivesTheNameTheLastImportGave) {
  ASSERT_NO_FATAL_FAILURE(MakeProject(QStringLiteral("Alps")));
  const fs::path out = testenv::MakeTempDir("out");
  // The same project is exported under two file names. Importing them gives projects called
  // "Lakes" and "Hills", so the name comes from the file and not from the project that was packed.
  ASSERT_EQ(Mgr().ExportPrjPackage(u"Alps", out / "Lakes.qmm"), PRJ_OK);
  ASSERT_EQ(Mgr().ExportPrjPackage(u"Alps", out / "Hills.qmm"), PRJ_OK);
  testenv::WriteFile(out / "Broken.qmm", "no package");

  QString path;
  QStringList chosen;
  user.files.push_back(QStringList{Q(out / "Lakes.qmm"), Q(out / "Hills.qmm")});
  // The path is an output: it ends as the last file tried, even when that one fails, as the second
  // call shows. The list of chosen files is optional.
  EXPECT_EQ(PrjMgrPresenter::ImportPrjFiles(path, nullptr, &chosen), "Hills");
  EXPECT_EQ(path, Q(out / "Hills.qmm"));
  EXPECT_EQ(chosen.size(), 2);
  EXPECT_TRUE(fs::exists(workspace / "Lakes"));

  // The last one failed: nothing to select (its failure was shown).
  user.files.push_back(QStringList{Q(out / "Hills.qmm"), Q(out / "Broken.qmm")});
  user.Answer(kIdOK);  // importing over "Hills" may ask first
  const QString last = PrjMgrPresenter::ImportPrjFiles(path, nullptr);
  EXPECT_TRUE(last.isEmpty());
  EXPECT_EQ(path, Q(out / "Broken.qmm"));
  // The answer may not have been used, so it is dropped and none stays queued.
  user.answers.clear();
}

TEST_F(DlgTest, DeleteAsksAndThenSelectsTheFirstProject) {
  for (const char* name : {"Alps", "Hills", "Lakes"})
    ASSERT_NO_FATAL_FAILURE(MakeProject(QString::fromLatin1(name)));
  CPrjMgrDlg dlg;
  // The selection ignores case here too: "lakes" selects "Lakes".
  dlg.Fill(QStringLiteral("lakes"));
  EXPECT_EQ(dlg.SelectedName(), "Lakes");
  // No keeps it.
  user.Answer(kIdNo);
  dlg.OnDelete();
  EXPECT_EQ(user.LastMessage(), "Are you sure you want to delete Lakes?");
  EXPECT_TRUE(fs::exists(workspace / "Lakes"));
  // "Hills" stands in the middle, so the selection afterwards tells the rule: staying on the same
  // row would give "Lakes", while going to the first gives "Alps".
  dlg.Fill(QStringLiteral("Hills"));
  user.Answer(kIdYes);
  dlg.OnDelete();
  EXPECT_FALSE(fs::exists(workspace / "Hills"));
  EXPECT_EQ(dlg.List()->count(), 2);
  EXPECT_EQ(dlg.SelectedName(), "Alps");
  EXPECT_TRUE(dlg.DeleteButton()->isEnabled());
}

TEST_F(DlgTest, OpenClosesTheDialogEvenWhenTheOpenFails) {
  ASSERT_NO_FATAL_FAILURE(MakeProject(QStringLiteral("Alps")));
  // A plain folder is listed like a project but cannot be opened, which makes the second round the
  // failing one. Both must end with the same result.
  fs::create_directories(workspace / "NotAProject");
  for (const char* name : {"Alps", "NotAProject"}) {
    CPrjMgrDlg dlg;
    dlg.Fill(QString::fromLatin1(name));
    dlg.show();
    dlg.OnOpen();
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), kIdClose);
  }
}

// Export of another project is a copy: Save of the open project never
// aims at its package.
TEST_F(DlgTest, ExportingAnotherProjectLeavesSaveAlone) {
  const fs::path out = testenv::MakeTempDir("out");
  ASSERT_NO_FATAL_FAILURE(MakeProject(QStringLiteral("Trip")));
  ASSERT_NO_FATAL_FAILURE(MakeProject(QStringLiteral("Home")));  // open, never saved to a package

  user.ChooseFile(out / "Trip.qmm");
  PrjMgrPresenter::Export(QStringLiteral("Trip"));
  ASSERT_TRUE(fs::exists(out / "Trip.qmm"));
  EXPECT_TRUE(user.fileRequests.back().save);
  // The project's name is proposed as a file name.
  EXPECT_EQ(QFileInfo(user.fileRequests.back().fileName).fileName(), "Trip.qmm");

  // Requests pile up over the test, so each check compares with the count taken just before the
  // save.
  const size_t asked = user.fileRequests.size();
  user.CancelFileDialog();
  doc->OnFileSave();
  ASSERT_EQ(user.fileRequests.size(), asked + 1);  // asks where
  EXPECT_TRUE(fs::exists(workspace / "Trip"));
  EXPECT_EQ(Mgr().GetActivePrjName(), u"Home");

  // Opened from a package, the project keeps it across an export of another.
  ASSERT_EQ(Mgr().ExportPrjPackage(u"Home", out / "Home.qmm"), PRJ_OK);
  // This puts the document in the state of a project opened from a package. From then on saving
  // must go to Home.qmm without asking, and exporting "Trip" must not change that file name.
  doc->SetPackageFile(Q(out / "Home.qmm"));
  user.ChooseFile(out / "Trip2.qmm");
  PrjMgrPresenter::Export(QStringLiteral("Trip"));
  const size_t before = user.fileRequests.size();
  doc->OnFileSave();
  EXPECT_EQ(user.fileRequests.size(), before);  // no question: its own package
  EXPECT_EQ(doc->GetPackageFile(), Q(out / "Home.qmm"));
  EXPECT_TRUE(fs::exists(workspace / "Trip"));
}

// ---- icon pool ----------------------------------------------------------------

TEST_F(DlgTest, ImportAsksBeforeReplacingAPoolIcon) {
  const fs::path in = testenv::MakeTempDir("in");
  WritePng(in / "Pin.png", Qt::green);
  WritePng(in / "Moon.png", Qt::gray);
  const std::string oldPin = testenv::ReadFile(Pool() / "Pin.png");
  // The cancel must come first, while Pin.png still has its old bytes. In that round Moon.png is
  // imported although Pin.png was declined, so one refusal does not stop the rest. The second
  // round leaves Moon.png out, as it is in the pool by then and would bring a question of its own.
  for (int answer : {kIdCancel, kIdOK}) {
    if (answer == kIdCancel)
      user.files.push_back(QStringList{Q(in / "Pin.png"), Q(in / "Moon.png")});
    else
      user.files.push_back(QStringList{Q(in / "Pin.png")});
    user.Answer(answer);
    // Declining a replacement still counts as a finished import. Only cancelling the file dialog,
    // as below, returns kIdCancel.
    EXPECT_EQ(IconPoolPresenter::Import(nullptr), kIdOK);
    EXPECT_EQ(
        user.LastMessage().toStdString(),
        QStringLiteral("Icon %1 is existing in icon pool.\nReplace it with the imported icon?")
            .arg(Q(in / "Pin.png"))
            .toStdString());
    EXPECT_EQ(testenv::ReadFile(Pool() / "Pin.png") == oldPin, answer == kIdCancel);
    EXPECT_TRUE(fs::exists(Pool() / "Moon.png"));
  }
  user.CancelFileDialog();
  EXPECT_EQ(IconPoolPresenter::Import(nullptr), kIdCancel);
  EXPECT_EQ(IconPoolPresenter::List(),
            (QStringList{"Flag.png", "Moon.png", "Pin.png", "Star.png"}));
}

TEST_F(DlgTest, DeletingSeveralIconsRemovesEach) {
  CIconMgrDlg dlg;
  dlg.Fill();
  ASSERT_EQ(dlg.List()->count(), 3);
  EXPECT_FALSE(dlg.DeleteButton()->isEnabled());
  dlg.List()->item(0)->setSelected(true);  // Flag.png
  dlg.List()->item(2)->setSelected(true);  // Star.png
  EXPECT_TRUE(dlg.DeleteButton()->isEnabled());
  EXPECT_EQ(dlg.SelectedNames(), (QStringList{"Flag.png", "Star.png"}));
  dlg.OnDelete();
  EXPECT_FALSE(fs::exists(Pool() / "Flag.png"));
  EXPECT_FALSE(fs::exists(Pool() / "Star.png"));
  ASSERT_EQ(dlg.List()->count(), 1);
  EXPECT_EQ(dlg.List()->item(0)->text(), "Pin.png");
  // After the deletion nothing is selected, so the button goes off again.
  EXPECT_FALSE(dlg.DeleteButton()->isEnabled());

  // A name gone meanwhile: its failure shows and the rest go on.
  IconPoolPresenter::Delete({QStringLiteral("Flag.png"), QStringLiteral("Pin.png")});
  EXPECT_EQ(user.LastMessage(), QStringLiteral("Failed to delete file - Flag.png!"));
  EXPECT_FALSE(fs::exists(Pool() / "Pin.png"));
}

TEST_F(DlgTest, IconRenameTable) {
  struct Case {
    const char* from;
    const char* typed;
    IconPoolPresenter::RenameResult result;
    const char* file;  // the file afterwards
    bool message;      // string 24
  };
  // The rows run in order on one pool: the sixth turns Pin.png into pin.png, and the last starts
  // from that file. A name typed without its ending gets ".png", so "Flag" collides with Flag.png
  // just as "Flag.png" does. Names that differ only in case are different names, and an empty one
  // is refused silently.
  const Case cases[] = {
      {"Pin.png", "Flag", IconPoolPresenter::kEditAgain, "Pin.png", true},
      {"Pin.png", "Flag.png", IconPoolPresenter::kEditAgain, "Pin.png", true},
      {"Pin.png", "a/b", IconPoolPresenter::kEditAgain, "Pin.png", true},
      {"Pin.png", "", IconPoolPresenter::kEditAgain, "Pin.png", false},
      {"Pin.png", "Pin.png", IconPoolPresenter::kUnchanged, "Pin.png", false},
      {"Pin.png", "pin", IconPoolPresenter::kRenamed, "pin.png", false},
      {"pin.png", "marker.png", IconPoolPresenter::kRenamed, "marker.png", false},
  };
  for (const Case& c : cases) {
    user.messages.clear();
    EXPECT_EQ(IconPoolPresenter::Rename(QString::fromUtf8(c.from), QString::fromUtf8(c.typed)),
              c.result)
        << c.typed;
    EXPECT_TRUE(fs::exists(Pool() / c.file)) << c.typed;
    ASSERT_EQ(user.messages.size(), c.message ? 1u : 0u) << c.typed;
    if (c.message) {
      EXPECT_EQ(user.LastMessage(), Lang(24));
    }
  }

  // In the list: a refused name keeps the old label and opens the editor
  // again, an empty one without a message.
  for (const char* typed : {"Star", ""}) {
    user.messages.clear();
    CIconMgrDlg dlg;
    dlg.Fill();
    dlg.show();
    QListWidgetItem* flag = dlg.List()->item(0);
    ASSERT_EQ(flag->text(), "Flag.png");
    // Setting an item's text raises the same change signal as an edit by hand, so this goes
    // through the dialog's rename.
    flag->setText(QString::fromUtf8(typed));
    EXPECT_EQ(dlg.List()->item(0)->text(), "Flag.png");
    QApplication::processEvents();
    bool editing = false;
    // Qt's item views create their editors as children of the viewport, so an open editor is found
    // there as a visible line edit with the old label.
    for (QLineEdit* e : dlg.List()->viewport()->findChildren<QLineEdit*>())
      editing = editing || (e->isVisible() && e->text() == "Flag.png");
    EXPECT_TRUE(editing) << typed;
    EXPECT_EQ(user.messages.size(), *typed ? 1u : 0u);
    if (*typed) {
      EXPECT_EQ(user.LastMessage(), Lang(24));
    }
  }
  CIconMgrDlg dlg;
  dlg.Fill();
  dlg.List()->item(0)->setText(QStringLiteral("Banner.png"));
  QApplication::processEvents();
  EXPECT_TRUE(fs::exists(Pool() / "Banner.png"));
  ASSERT_EQ(dlg.List()->count(), 3);
  // The renamed icon is selected after the refill, so the user does not lose sight of it.
  EXPECT_EQ(dlg.SelectedNames(), QStringList{"Banner.png"});

  // Typed into the list's own editor.
  dlg.show();
  dlg.List()->editItem(dlg.List()->item(0));
  QLineEdit* editor = nullptr;
  for (QLineEdit* e : dlg.List()->viewport()->findChildren<QLineEdit*>())
    if (e->isVisible()) editor = e;
  ASSERT_NE(editor, nullptr);
  // All the text is selected so that typing replaces the ending too; the rename then adds ".png"
  // to "Flagpole" again.
  editor->selectAll();
  QTest::keyClicks(editor, QStringLiteral("Flagpole"));
  QTest::keyClick(editor, Qt::Key_Return);
  QApplication::processEvents();  // the edit ends, then the list is refilled
  QApplication::processEvents();
  EXPECT_TRUE(fs::exists(Pool() / "Flagpole.png"));
  EXPECT_EQ(dlg.SelectedNames(), QStringList{"Flagpole.png"});
}

TEST_F(DlgTest, SelectorReturnsThePickOrTheNameItWasGiven) {
  struct Case {
    const char* given;
    int pick;  // row, -1 none
    const char* result;
  };
  // Without a pick the name comes back exactly as given, whether or not the pool has it: "Star"
  // does not turn into "Star.png". A pick returns the file name shown in its row.
  const Case cases[] = {{"nosuch", -1, "nosuch"},
                        {"Star", -1, "Star"},
                        {"Star.png", -1, "Star.png"},
                        {"Star.png", 0, "Flag.png"}};
  for (const Case& c : cases) {
    CIconSelectorDlg dlg(QString::fromUtf8(c.given));
    if (c.pick >= 0) {
      // The given icon may be selected already, so it is cleared first to leave the pick as the
      // only selection.
      dlg.List()->clearSelection();
      dlg.List()->item(c.pick)->setSelected(true);
    }
    dlg.OnOK();
    EXPECT_EQ(dlg.GetSelIconName().toStdString(), c.result) << c.given;
  }
  // The icon given shows selected.
  CIconSelectorDlg dlg(QStringLiteral("Star.png"));
  EXPECT_EQ(dlg.SelectedNames(), QStringList{"Star.png"});
}

// The user's deletions and renames in the program folder's pool outlive the
// refresh of the installed files at the next start.
TEST_F(DlgTest, PoolEditsSurviveTheAssetRefresh) {
  const fs::path prog = testenv::MakeTempDir("seeded");
  const fs::path assets = fs::path(OMBRIX_BINARY_DIR) / "share" / "ombrix";
  ASSERT_TRUE(xdg::SeedProgramFolder(prog, assets));
  // From here the manager uses the seeded folder in place of the fixture's, so the lists below
  // come from the installed icons.
  Mgr().InitAppFolders(prog);
  const QStringList installed = IconPoolPresenter::List();
  // Two icons are needed, one to delete and one to rename.
  ASSERT_GE(installed.size(), 2);
  const QString gone = installed[0];
  const QString renamed = installed[1];
  IconPoolPresenter::Delete({gone});
  ASSERT_EQ(IconPoolPresenter::Rename(renamed, QStringLiteral("Mine")),
            IconPoolPresenter::kRenamed);
  const QStringList left = IconPoolPresenter::List();

  // The second seeding plays the next start. Copying whatever is missing would bring back both the
  // deleted icon and the old name of the renamed one, so the list must be the same as before.
  ASSERT_TRUE(xdg::SeedProgramFolder(prog, assets));
  EXPECT_EQ(IconPoolPresenter::List(), left);
  EXPECT_FALSE(left.contains(gone));
  EXPECT_FALSE(left.contains(renamed));
  EXPECT_TRUE(left.contains(QStringLiteral("Mine.png")));
}

}  // namespace

namespace {

// Each dialog keeps its place under its own value; the selector shares the
// manager's.
TEST_F(DlgTest, DialogsKeepTheirPlacement) {
  shelltest::FreshUser fresh;
  auto saved = [](const char* value) {
    CRegistry key;
    // The key is opened without kRegCreateKey, so the check does not create what it looks for; a
    // key that is not there counts as nothing saved.
    if (!key.OpenKey(DlgPositionKey())) return false;
    return key.Entry(DlgPositionValue(QString::fromLatin1(value)).toStdU16String().c_str())
        .Exists();
  };
  {
    CPrjMgrDlg dlg;
    dlg.show();
    dlg.CloseButton()->click();
  }
  EXPECT_TRUE(saved("CPrjMgrDlg"));
  // A dialog that was not opened has no value, which shows that the check can also say no.
  EXPECT_FALSE(saved("COptionsDlg"));
  {
    // The braces matter: with QString() in round brackets the line would declare a function and
    // not a dialog.
    CIconSelectorDlg dlg(QString{});
    dlg.show();
    dlg.reject();
  }
  EXPECT_TRUE(saved("CIconMgrDlg"));
  EXPECT_FALSE(saved("CIconSelectorDlg"));
  {
    CRenameDlg dlg(QStringLiteral("a"));
    dlg.show();
    dlg.reject();
  }
  EXPECT_TRUE(saved("CRenameDlg"));
}

}  // namespace
