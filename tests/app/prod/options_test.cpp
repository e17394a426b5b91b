// The Options dialog: its presenter on a fresh user's store with recording
// hooks (what is written, when the photos are bound again, what the program
// is told), the dialog's widgets offscreen, and Tools > Options in the
// running program.
#include "settings/options.h"

#include <gtest/gtest.h>

#include <QtCore/QElapsedTimer>
#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "app/prod/appfixture.h"
#include "app/prod/dialogs/optionsdlg.h"
#include "app/prod/frame/mainframe.h"
#include "app/prod/joins/optionsjoin.h"
#include "app/prod/qtapp.h"
#include "app/prod/shelltest.h"
#include "common/testenv.h"
#include "photo/flickrauthdlg.h"
#include "settings/notify.h"
#include "settings/registry.h"
#include "settings/viewoptions.h"

namespace {

// The main toolbar's label of the display time zone.
constexpr uint32_t kStrDispTimeZoneLabel = 115;

// Sets or clears environment variables for its life.
class ScopedEnv {
 public:
  // A null value unsets the variable instead of setting it. A test can therefore hide a variable
  // that the machine running it happens to have.
  ScopedEnv(std::initializer_list<std::pair<const char*, const char*>> vars) {
    for (auto [name, value] : vars) {
      const char* old = std::getenv(name);
      // The old value is copied into a std::string before the change, because the pointer from
      // getenv may no longer be good after setenv or unsetenv.
      m_saved.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
      if (value)
        setenv(name, value, 1);
      else
        unsetenv(name);
    }
  }
  ~ScopedEnv() {
    // Restoring runs backwards so that a name listed twice ends at its first value. With LANG=a
    // outside and LANG set to b and then c, the saved values are a and b. Going back writes b
    // first and a last.
    for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
      if (it->second)
        setenv(it->first.c_str(), it->second->c_str(), 1);
      else
        unsetenv(it->first.c_str());
    }
  }

 private:
  // An empty optional means the variable was not set at all, which differs from being set to an
  // empty string. The destructor unsets it in the first case and writes the empty text back in the
  // second.
  std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

// What the presenter reached outside the store.
struct Recorder {
  int rebinds = 0;
  int reloads = 0;
  int rebuilds = 0;
  int newAccounts = 0;
  // The view options the re-binding saw.
  int toleranceAtRebind = -1;
  // -1 stays here until a re-binding happens, so a test that expects real values also fails when
  // the hook was never called.
  int distanceAtRebind = -1;
  QString zoneAtRebind;
  std::function<bool()> onNewAccount = [] { return false; };

  // The hooks capture this recorder by pointer, so it must outlive every presenter or dialog they
  // are given to. In the fixture it is a member and the presenters are locals of the test, which
  // keeps that order.
  OptionsHooks_S Hooks() {
    OptionsHooks_S h;
    h.rebind = [this] {
      ++rebinds;
      // The options are read inside the hook, not after Apply() has returned. A value stored only
      // after the re-binding would show up here as its old one.
      const AppViewOptions_S& v = AppViewOptions_S::g_GetViewOptions();
      toleranceAtRebind = v.m_nMaxDiffPhotoTime;
      distanceAtRebind = v.m_nGroupPhotoDistance;
      zoneAtRebind = v.m_photoZone.StdName();
    };
    h.reloadLanguage = [this] { ++reloads; };
    h.rebuildWebMap = [this] { ++rebuilds; };
    // onNewAccount is looked up when the hook runs, so a test may replace it even after Hooks()
    // has been handed out. The default answers false, meaning no account was added.
    h.newAccount = [this] {
      ++newAccounts;
      return onNewAccount();
    };
    return h;
  }
};

// Counts the hub's options events and keeps the last one.
class HubListener {
 public:
  // The object itself is passed as the user pointer and comes back in OnEvent(), so the
  // subscription has to end with the object. The destructor does this with the id kept in m_id.
  HubListener() { m_id = NotifySubscribe(&HubListener::OnEvent, this); }
  ~HubListener() { NotifyUnsubscribe(m_id); }
  int events12 = 0;
  int sender = 0;
  int unit = -1;

 private:
  static void OnEvent(int senderId, int event, void* data, void* user) {
    auto* self = static_cast<HubListener*>(user);
    if (event != NTF_OPTIONS_CHANGED) return;
    ++self->events12;
    self->sender = senderId;
    // The event's data is read as a pointer to int while the event is being delivered, and only
    // the number is kept. An event without data leaves -1.
    self->unit = data ? *static_cast<int*>(data) : -1;
  }
  int m_id = 0;
};

// Looks a zone up by its standard name, since its row depends on the list the presenter loaded.
// The result is -1 when no zone has the name, which the presenter takes as no selection, so tests
// that need a real row check for it.
int ZoneRowOf(const COptionsPresenter& p, const QString& stdName) {
  for (size_t i = 0; i < p.zones.size(); ++i)
    if (p.zones[i].stdName == stdName) return static_cast<int>(i);
  return -1;
}

// Gives the row of a language in GetInterfaceLanguages(), or -1. The tests use it both as the
// expected languageRow and as an index into the language box, so they rely on both keeping the
// order of that list.
int LanguageRowOf(LangId id) {
  const auto langs = GetInterfaceLanguages();
  for (size_t i = 0; i < langs.size(); ++i)
    if (langs[i].id == id) return static_cast<int>(i);
  return -1;
}

// The one name serves as user name and as nsid, so accounts with different names also differ in
// their id.
CFlickrAuth_C Account(const char16_t* name) {
  CFlickrAuth_C a;
  a.username.Assign(name);
  a.nsid.Assign(name);
  a.token.Assign(u"token");
  a.perms.Assign(u"write");
  return a;
}

// Reads the active name straight from the store, so a test sees what was written and not what a
// presenter holds. A key that can't be opened gives an empty string, the same as an entry without
// text.
QString StoredActiveAccount() {
  CRegistry key;
  if (!key.OpenKey(GetOptionsKeyPath().toStdU16String().c_str())) return {};
  return QString::fromUtf16(key.Entry(u"FlickrActiveAccountName").GetText());
}

class OptionsTest : public ::testing::Test {
 protected:
  // The view options are one object for the whole process, so they are put back to their defaults
  // here; otherwise a tolerance or zone from one test would leak into the next. The zone is set to
  // a known one so that choosing Tokyo is a real change.
  void SetUp() override {
    EnsureQtApp();
    SetDesiredLanguage(0);
    AppViewOptions_S::g_GetViewOptions() = AppViewOptions_S();
    SetPhotoTimeZone(QStringLiteral("W. Europe Standard Time"));
  }
  void TearDown() override { SetDesiredLanguage(0); }

  // Members are built before SetUp() runs, so the fresh user is already in place when SetUp()
  // writes the time zone.
  shelltest::FreshUser user;
  shelltest::ScriptedUser answers;
  Recorder rec;
};

TEST(OptionNumber, OnlyWholeNumbersOfZeroOrMoreAreTaken) {
  const struct {
    const char* text;
    bool ok;
    int value;
  } cases[] = {
      {"0", true, 0},           {"60", true, 60},
      {" 15 ", true, 15},       {"2147483647", true, 2147483647},
      {"", false, 0},           {"   ", false, 0},
      {"abc", false, 0},        {"12x", false, 0},
      {"x12", false, 0},        {"-5", false, 0},
      {"+5", true, 5},          {" +7 ", true, 7},
      {"+", false, 0},          {"1.5", false, 0},
      {"2147483648", false, 0}, {"99999999999999", false, 0},
  };
  for (const auto& c : cases) {
    // -7 can't come from a successful parse, as negative numbers are refused. It shows that a
    // refused text leaves the output alone: "2147483647" stores that value, while "2147483648",
    // one more than an int holds, returns false and v is still -7.
    int v = -7;
    EXPECT_EQ(ParseOptionNumber(QString::fromUtf8(c.text), &v), c.ok) << c.text;
    EXPECT_EQ(v, c.ok ? c.value : -7) << c.text;
  }
}

TEST_F(OptionsTest, OkWithoutChangesWritesTheSameValuesBindsNothingAndTellsTheProgramOnce) {
  SetDistanceUnit(1);
  SetMaxDiffPhotoTime(45);
  SetSeparateTrackMinute(30);
  COptionsPresenter p(rec.Hooks());
  p.Load();
  EXPECT_EQ(p.distanceUnit, 1);
  EXPECT_EQ(p.separateMinutes, QStringLiteral("30"));
  EXPECT_EQ(p.maxDiffTime, QStringLiteral("45"));
  // 240 was not set above, so this is the default a fresh user gets. The other numbers were stored
  // first and must come back as text.
  EXPECT_EQ(p.kmzSize, QStringLiteral("240"));
  ASSERT_GE(p.zoneRow, 0);
  EXPECT_EQ(p.zones[p.zoneRow].stdName, QStringLiteral("W. Europe Standard Time"));

  // The listener is created after Load(), so it counts only what Apply() sends.
  HubListener hub;
  QString message;
  ASSERT_TRUE(p.Apply(&message, nullptr));
  EXPECT_EQ(rec.rebinds, 0);
  EXPECT_EQ(rec.rebuilds, 0);
  EXPECT_EQ(hub.events12, 1);
  EXPECT_EQ(hub.sender, p.HubId());
  // The event carries the distance unit, here the 1 stored at the start.
  EXPECT_EQ(hub.unit, 1);
  EXPECT_EQ(GetSeparateTrackMinute(), 30);
  EXPECT_EQ(GetMaxDiffPhotoTime(), 45);
  EXPECT_EQ(GetGroupPhotoDistance(), 50);
  EXPECT_EQ(GetMaxKMZPhotoSize(), 240);
  EXPECT_EQ(GetPhotoTimeZone(), QStringLiteral("W. Europe Standard Time"));
}

// Zone, tolerance and distance all change in one Apply(). The hook must run once, not once per
// value, and must already see 30 and 200 together with the new zone, since the photos are placed
// with all three.
TEST_F(OptionsTest, AZoneChangeBindsOnceAfterZoneToleranceAndDistanceAreAllCurrent) {
  COptionsPresenter p(rec.Hooks());
  p.Load();
  p.zoneRow = ZoneRowOf(p, QStringLiteral("Tokyo Standard Time"));
  ASSERT_GE(p.zoneRow, 0);
  p.maxDiffTime = QStringLiteral("30");
  p.groupDistance = QStringLiteral("200");
  ASSERT_TRUE(p.Apply(nullptr, nullptr));
  EXPECT_EQ(rec.rebinds, 1);
  EXPECT_EQ(rec.zoneAtRebind, QStringLiteral("Tokyo Standard Time"));
  EXPECT_EQ(rec.toleranceAtRebind, 30);
  EXPECT_EQ(rec.distanceAtRebind, 200);
  EXPECT_EQ(GetPhotoTimeZone(), QStringLiteral("Tokyo Standard Time"));
  // The page shows the new place marks: rebuilt once.
  EXPECT_EQ(rec.rebuilds, 1);
}

TEST_F(OptionsTest, AToleranceChangeAloneReachesThePhotoManagerWithoutBinding) {
  COptionsPresenter p(rec.Hooks());
  p.Load();
  p.maxDiffTime = QStringLiteral("5");
  ASSERT_TRUE(p.Apply(nullptr, nullptr));
  EXPECT_EQ(rec.rebinds, 0);
  // This checks the options in memory, not the store: the new tolerance has to arrive there
  // although no photo is bound again.
  EXPECT_EQ(AppViewOptions_S::g_GetViewOptions().m_nMaxDiffPhotoTime, 5);
}

TEST_F(OptionsTest, WithoutAZoneRowTheStoredZoneStaysAndNothingIsBound) {
  // A stored name no zone has selects no row; neither does a cleared box.
  SetPhotoTimeZone(QStringLiteral("Atlantis Standard Time"));
  COptionsPresenter p(rec.Hooks());
  p.Load();
  // Row -1 means that nothing is selected, and Apply() then leaves the stored zone as it is.
  // Writing some default here would lose a name that this zone list doesn't know.
  EXPECT_EQ(p.zoneRow, -1);
  ASSERT_TRUE(p.Apply(nullptr, nullptr));
  EXPECT_EQ(GetPhotoTimeZone(), QStringLiteral("Atlantis Standard Time"));

  SetPhotoTimeZone(QStringLiteral("Tokyo Standard Time"));
  p.Load();
  p.zoneRow = -1;
  ASSERT_TRUE(p.Apply(nullptr, nullptr));
  EXPECT_EQ(GetPhotoTimeZone(), QStringLiteral("Tokyo Standard Time"));
  EXPECT_EQ(rec.rebinds, 0);
}

// Each of the four number fields is tried with six bad texts, 24 runs in all, and every run must
// leave the store at its defaults. Because the store is not reset between runs, a single stray
// write would also show in the runs after it.
TEST_F(OptionsTest, ARefusedNumberNamesItsFieldAndWritesNothing) {
  struct Case {
    // A pointer to member lets one loop put the bad text into whichever field the case names.
    QString COptionsPresenter::*field;
    OptionsField id;
    uint32_t label;
  };
  const Case fields[] = {
      {&COptionsPresenter::separateMinutes, OptionsField::kSeparateMinutes, 345},
      {&COptionsPresenter::maxDiffTime, OptionsField::kMaxDiffTime, 61187},
      {&COptionsPresenter::groupDistance, OptionsField::kGroupDistance, 346},
      {&COptionsPresenter::kmzSize, OptionsField::kKmzSize, 61190},
  };
  const char* bad[] = {"", "abc", "12x", "-1", "-120", "99999999999"};
  for (const Case& c : fields) {
    for (const char* text : bad) {
      COptionsPresenter p(rec.Hooks());
      p.Load();
      // Every other value changed, so a partial write would show.
      p.distanceUnit = 1;
      p.latLongUnit = 1;
      p.zoneRow = ZoneRowOf(p, QStringLiteral("Tokyo Standard Time"));
      p.separateMinutes = QStringLiteral("11");
      p.maxDiffTime = QStringLiteral("12");
      p.groupDistance = QStringLiteral("13");
      p.kmzSize = QStringLiteral("14");
      p.chinaMap = true;
      // This comes after the good numbers and replaces one of them, so exactly one field is bad
      // and the other three would be accepted. For kmzSize, 11, 12 and 13 stand next to the bad
      // text, and none of them may be stored.
      p.*c.field = QString::fromUtf8(text);
      HubListener hub;
      QString message;
      OptionsField which = OptionsField::kNone;
      EXPECT_FALSE(p.Apply(&message, &which)) << c.label << " '" << text << "'";
      EXPECT_EQ(which, c.id);
      QString label;
      LoadLangString(c.label, label);
      // The label is compared without its colon and outer spaces, because the message quotes the
      // name of the field and not the label's punctuation.
      label.remove(u':');
      EXPECT_TRUE(message.contains(label.trimmed())) << message.toStdString();
      EXPECT_EQ(hub.events12, 0);
      EXPECT_EQ(GetDistanceUnit(), 0);
      EXPECT_EQ(GetLatLongUnit(), 0);
      EXPECT_EQ(GetPhotoTimeZone(), QStringLiteral("W. Europe Standard Time"));
      EXPECT_EQ(GetSeparateTrackMinute(), 60);
      EXPECT_EQ(GetMaxDiffPhotoTime(), 120);
      EXPECT_EQ(GetGroupPhotoDistance(), 50);
      EXPECT_EQ(GetMaxKMZPhotoSize(), 240);
      EXPECT_FALSE(GetUseChinaGoogleMap());
    }
  }
  EXPECT_EQ(rec.rebinds, 0);
  EXPECT_EQ(rec.rebuilds, 0);
}

// Zero is a valid setting and must not be taken for a missing value or replaced by a default. The
// spaces in " 0" and "0 " are ignored, as in ParseOptionNumber().
TEST_F(OptionsTest, ZeroIsKeptWhereItMeansSomething) {
  // A gap of 0 never splits; a KMZ size of 0 copies photos unchanged.
  COptionsPresenter p(rec.Hooks());
  p.Load();
  p.separateMinutes = QStringLiteral("0");
  p.kmzSize = QStringLiteral("0");
  p.maxDiffTime = QStringLiteral(" 0");
  p.groupDistance = QStringLiteral("0 ");
  ASSERT_TRUE(p.Apply(nullptr, nullptr));
  EXPECT_EQ(GetSeparateTrackMinute(), 0);
  EXPECT_EQ(GetMaxKMZPhotoSize(), 0);
  EXPECT_EQ(GetMaxDiffPhotoTime(), 0);
  EXPECT_EQ(GetGroupPhotoDistance(), 0);
}

TEST_F(OptionsTest, TheChinaMapRebuildsThePageOnlyWhenItChanges) {
  COptionsPresenter p(rec.Hooks());
  p.Load();
  ASSERT_TRUE(p.Apply(nullptr, nullptr));
  EXPECT_EQ(rec.rebuilds, 0);
  // The same presenter is applied a second time without another Load(), so the rebuild can only
  // come from this one change.
  p.chinaMap = true;
  ASSERT_TRUE(p.Apply(nullptr, nullptr));
  EXPECT_EQ(rec.rebuilds, 1);
  EXPECT_TRUE(GetUseChinaGoogleMap());
}

// A stored language wins over the environment: 0x411 is selected although LANG is German. With 0
// stored, LANG decides, and a language that is not offered, such as Swedish, falls back to
// English, 0x409.
TEST_F(OptionsTest, PreselectionIsTheLanguageInForce) {
  const struct {
    const char* lang;  // LANG
    LangId stored;     // DisplayLanguage
    LangId row;
  } cases[] = {
      {"zh_CN.UTF-8", 0, 0x804},     {"zh_TW.UTF-8", 0, 0x404}, {"pt_BR.UTF-8", 0, 0x416},
      {"de_DE.UTF-8", 0x411, 0x411}, {"sv_SE.UTF-8", 0, 0x409}, {"ko_KR.UTF-8", 0x416, 0x416},
  };
  for (const auto& c : cases) {
    // LC_ALL and LC_MESSAGES take precedence over LANG, so they are removed for the case's LANG to
    // count.
    ScopedEnv env{{"LC_ALL", nullptr}, {"LC_MESSAGES", nullptr}, {"LANG", c.lang}};
    SetDesiredLanguage(0);
    SetDisplayLanguage(c.stored);
    COptionsPresenter p(rec.Hooks());
    p.Load();
    EXPECT_EQ(p.languageRow, LanguageRowOf(c.row)) << c.lang << " " << c.stored;
  }
}

// Choosing a language acts at once and does not wait for OK. The strings, the page and the
// dialog's own caption change while it is open, and Cancel does not take the choice back.
TEST_F(OptionsTest, ALanguageChangeTakesEffectAtOnceAndSurvivesCancel) {
  ScopedEnv env{{"LC_ALL", nullptr}, {"LC_MESSAGES", nullptr}, {"LANG", "en_US.UTF-8"}};
  SetDisplayLanguage(kLangEnglish);
  {
    COptionsDlg dlg(nullptr, rec.Hooks());
    EXPECT_EQ(dlg.LanguageBox()->currentIndex(), 0);
    dlg.LanguageBox()->setCurrentIndex(LanguageRowOf(0x412));
    EXPECT_EQ(rec.reloads, 1);
    EXPECT_EQ(rec.rebuilds, 1);
    QString caption;
    LoadLangString(61194, caption);
    EXPECT_EQ(dlg.windowTitle(), caption);
    // Guards the check above: if the Korean text were missing and English came back, both sides
    // could be equal without any change of language.
    EXPECT_NE(caption, QStringLiteral("Options"));
    // The same language again is no change for the page.
    dlg.Presenter().ChangeLanguage(LanguageRowOf(0x412));
    // Still 1: choosing the stored language again does not rebuild the page.
    EXPECT_EQ(rec.rebuilds, 1);
    dlg.CancelButton()->click();
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
  }
  EXPECT_EQ(GetDisplayLanguage(), 0x412);
  EXPECT_EQ(GetDesiredLanguage(), 0x412);
  EXPECT_EQ(rec.rebinds, 0);
}

// French is already shown because of LANG, but nothing is stored yet. Choosing the same row turns
// the stored 0 into 0x40C, and that counts as a change, so the page is rebuilt.
TEST_F(OptionsTest, AFirstChoiceEverRebuildsThePageEvenInTheLanguageShown) {
  ScopedEnv env{{"LC_ALL", nullptr}, {"LC_MESSAGES", nullptr}, {"LANG", "fr_FR.UTF-8"}};
  SetDisplayLanguage(0);
  COptionsPresenter p(rec.Hooks());
  p.Load();
  ASSERT_EQ(p.languageRow, LanguageRowOf(0x40C));
  ASSERT_TRUE(p.ChangeLanguage(p.languageRow));
  EXPECT_EQ(rec.rebuilds, 1);
  EXPECT_EQ(GetDisplayLanguage(), 0x40C);
  // Rows 12 and -1 are refused with false, and no language is changed.
  EXPECT_FALSE(p.ChangeLanguage(12));
  EXPECT_FALSE(p.ChangeLanguage(-1));
}

TEST_F(OptionsTest, DeletingTheSelectedAccountKeepsTheOthersAndClearsTheActiveName) {
  SetFlickrAccounts({Account(u"alice"), Account(u"bob"), Account(u"carol")}, QStringLiteral("bob"));
  COptionsPresenter p(rec.Hooks());
  p.Load();
  ASSERT_EQ(p.accounts, (QStringList{"alice", "bob", "carol"}));
  ASSERT_EQ(p.accountRow, 1);

  // No keeps it.
  answers.Answer(kIdNo);
  // The answer is scripted beforehand because DeleteAccount() asks before it removes anything.
  // With No, it returns false and leaves both the list and the active name alone.
  EXPECT_FALSE(p.DeleteAccount(1));
  EXPECT_EQ(p.accounts.size(), 3);
  EXPECT_EQ(StoredActiveAccount(), QStringLiteral("bob"));

  answers.Answer(kIdYes);
  EXPECT_TRUE(p.DeleteAccount(1));
  EXPECT_TRUE(answers.LastMessage().contains(QStringLiteral("bob")));
  EXPECT_EQ(p.accounts, (QStringList{"alice", "carol"}));
  // The selection is cleared and does not move to a neighbour, so no other account becomes the
  // active one merely because bob was deleted.
  EXPECT_EQ(p.accountRow, -1);
  EXPECT_EQ(StoredActiveAccount(), QString());
  QString active;
  EXPECT_EQ(GetFlickrAccounts(active).size(), 2);

  // OK with no row selected leaves the active name empty.
  ASSERT_TRUE(p.Apply(nullptr, nullptr));
  EXPECT_EQ(StoredActiveAccount(), QString());
}

TEST_F(OptionsTest, WithNoRowSelectedOnlyAnAccountWithoutANameCanGo) {
  // The box shows no selection after a deletion; Delete then asks for the
  // empty name, which only an account without a user name has.
  SetFlickrAccounts({Account(u"alice"), Account(u""), Account(u"carol")}, QStringLiteral("alice"));
  COptionsPresenter p(rec.Hooks());
  p.Load();
  ASSERT_EQ(p.accounts, (QStringList{"alice", "", "carol"}));
  answers.Answer(kIdYes);
  // Row -1 stands for the empty name, so the nameless account in the middle goes, although alice
  // is the active one. The second call finds no such account and returns false, even with Yes as
  // the answer.
  EXPECT_TRUE(p.DeleteAccount(-1));
  EXPECT_EQ(p.accounts, (QStringList{"alice", "carol"}));
  QString active;
  EXPECT_EQ(GetFlickrAccounts(active).size(), 2);
  answers.Answer(kIdYes);
  EXPECT_FALSE(p.DeleteAccount(-1));
  EXPECT_EQ(p.accounts, (QStringList{"alice", "carol"}));
}

TEST_F(OptionsTest, ANewAccountIsListedAndSelected) {
  SetFlickrAccounts({Account(u"alice")}, QStringLiteral("alice"));
  // The hook stands in for the sign-in: it stores the account itself and only reports success. The
  // dialog must then read the accounts again to list dave.
  rec.onNewAccount = [] {
    StoreFlickrAccount(Account(u"dave"));
    return true;
  };
  COptionsDlg dlg(nullptr, rec.Hooks());
  EXPECT_EQ(dlg.AccountBox()->count(), 1);
  dlg.NewAccountButton()->click();
  EXPECT_EQ(rec.newAccounts, 1);
  ASSERT_EQ(dlg.AccountBox()->count(), 2);
  EXPECT_EQ(dlg.AccountBox()->currentText(), QStringLiteral("dave"));
  EXPECT_TRUE(dlg.DeleteAccountButton()->isEnabled());

  // Deleting every account leaves the button disabled.
  answers.Answer(kIdYes);
  dlg.DeleteAccountButton()->click();
  // After dave is deleted no row is selected, and Delete would look for an account without a name.
  // Row 0, alice, has to be selected before the second click can remove her.
  dlg.AccountBox()->setCurrentIndex(0);
  answers.Answer(kIdYes);
  dlg.DeleteAccountButton()->click();
  EXPECT_EQ(dlg.AccountBox()->count(), 0);
  EXPECT_FALSE(dlg.DeleteAccountButton()->isEnabled());
}

TEST_F(OptionsTest, TheDialogStaysOpenOnARefusedNumberAndWritesOnOk) {
  COptionsDlg dlg(nullptr, rec.Hooks());
  dlg.show();
  dlg.SeparateEdit()->setText(QStringLiteral("12x"));
  dlg.OkButton()->click();
  EXPECT_TRUE(dlg.isVisible());
  // One message for one refused OK. The 60 checked below is the default, so the rejected text did
  // not reach the store.
  ASSERT_EQ(answers.messages.size(), 1u);
  EXPECT_TRUE(answers.messages[0].contains(QStringLiteral("Separate tracks")));
  EXPECT_EQ(GetSeparateTrackMinute(), 60);

  // The same dialog goes on after the refusal, which shows that a corrected number is enough for
  // OK to succeed.
  dlg.SeparateEdit()->setText(QStringLiteral("90"));
  dlg.DegreesButton()->click();
  dlg.DistanceBox()->setCurrentIndex(1);
  dlg.OkButton()->click();
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  EXPECT_EQ(GetSeparateTrackMinute(), 90);
  EXPECT_EQ(GetLatLongUnit(), 1);
  EXPECT_EQ(GetDistanceUnit(), 1);
}

// The values 3 and 2 match neither a button nor a row of the box. The dialog shows no choice for
// them, and OK writes them back unchanged instead of falling back to the first choice.
TEST_F(OptionsTest, AnUnnamedStoredFormatLeavesBothButtonsClearAndIsKept) {
  SetLatLongUnit(3);
  SetDistanceUnit(2);
  COptionsDlg dlg(nullptr, rec.Hooks());
  EXPECT_FALSE(dlg.DmsButton()->isChecked());
  EXPECT_FALSE(dlg.DegreesButton()->isChecked());
  EXPECT_EQ(dlg.DistanceBox()->currentIndex(), -1);
  dlg.OkButton()->click();
  EXPECT_EQ(GetLatLongUnit(), 3);
  EXPECT_EQ(GetDistanceUnit(), 2);
}

// Screenshots of the dialog in English, Korean and Portuguese.
TEST_F(OptionsTest, Screenshots) {
  SetFlickrAccounts({Account(u"alice"), Account(u"bob")}, QStringLiteral("alice"));
  const struct {
    LangId lang;
    const char* file;
  } shots[] = {{kLangEnglish, "dlg-options.png"},
               {0x412, "dlg-options-ko.png"},
               {0x416, "dlg-options-pt.png"}};
  for (const auto& s : shots) {
    SetDisplayLanguage(s.lang);
    // Both settings are changed before the dialog is built, so its texts are loaded in the
    // language of the shot.
    SetDesiredLanguage(s.lang);
    COptionsDlg dlg(nullptr, rec.Hooks());
    dlg.show();
    // Lets Qt handle the pending show and layout events before the picture is taken.
    QApplication::processEvents();
    EXPECT_TRUE(dlg.grab().save(QString::fromStdString(testenv::ShotPath(s.file))));
  }
}

// Tools > Options in the running program.
using OptionsJoin = apptest::RunningAppTest;

TEST_F(OptionsJoin, TheCommandIsAlwaysEnabledAndRunsTheDialog) {
  QAction* cmd = Frame()->Command(ID_OPTIONS);
  ASSERT_NE(cmd, nullptr);
  // Enabled by its rule, even without a project.
  cmd->setEnabled(false);
  prjMgr_C::g_GetPrjMgr().CloseActivePrj();
  // The command was switched off by hand above, so only this update can have enabled it again.
  Frame()->UpdateCommands();
  EXPECT_TRUE(cmd->isEnabled());

  bool seen = false;
  // This is set up before the command is triggered, because the dialog has to be found and
  // cancelled while trigger() is still running; seen is checked as soon as it returns.
  apptest::WhenShown<COptionsDlg>([](COptionsDlg* d) { d->CancelButton()->click(); }, &seen);
  cmd->trigger();
  EXPECT_TRUE(seen);
}

TEST_F(OptionsJoin, NewAccountRunsTheAuthorizationOverTheDialog) {
  SetFlickrAccounts({Account(u"alice")}, QStringLiteral("alice"));
  // No hooks are passed here, so the dialog works with its own defaults and New account reaches
  // the real authorization dialog.
  COptionsDlg dlg(Frame());
  dlg.show();
  QWidget* over = nullptr;
  bool seen = false;
  apptest::WhenShown<CFlickrAuthDlg>(
      [&over](CFlickrAuthDlg* d) {
        // The parent is noted while the authorization dialog still exists. It must be the options
        // dialog and not the frame, so that the new window stands over the one that opened it.
        over = d->parentWidget();
        d->reject();
      },
      &seen);
  dlg.NewAccountButton()->click();
  EXPECT_EQ(over, &dlg);
  // Cancelled: the accounts are as they were.
  EXPECT_EQ(dlg.AccountBox()->count(), 1);
  EXPECT_EQ(dlg.AccountBox()->currentText(), QStringLiteral("alice"));
  dlg.CancelButton()->click();
  SetFlickrAccounts({}, QString());
}

TEST_F(OptionsJoin, ALanguageChangeRelabelsTheRunningFrame) {
  ScopedEnv env{{"LC_ALL", nullptr}, {"LC_MESSAGES", nullptr}, {"LANG", "en_US.UTF-8"}};
  SetDesiredLanguage(0);
  SetDisplayLanguage(kLangEnglish);
  // Brings the frame to English first, so that the label kept in the next line does not depend on
  // the language an earlier test left behind.
  Frame()->ReloadLanguage();
  const QString before = Frame()->TimeZoneLabel()->text();
  {
    COptionsDlg dlg(Frame());
    dlg.LanguageBox()->setCurrentIndex(LanguageRowOf(0x407));
    dlg.CancelButton()->click();
  }
  QString german;
  // Loads the string in the language now in force, which the choice in the dialog has changed even
  // though it was cancelled. The label has to match it, and the comparison with the earlier text
  // proves that it really changed.
  LoadLangString(kStrDispTimeZoneLabel, german);
  EXPECT_EQ(Frame()->TimeZoneLabel()->text(), german);
  EXPECT_NE(german, before);
  EXPECT_EQ(GetDisplayLanguage(), 0x407);
  SetDesiredLanguage(0);
}

TEST_F(OptionsJoin, ANewZoneReachesThePhotoManagerOfTheRunningProgram) {
  SetPhotoTimeZone(QStringLiteral("W. Europe Standard Time"));
  {
    COptionsDlg dlg(Frame());
    // The row is found by the item's data, the zone's standard name, so the test does not depend
    // on the text shown in the box.
    const int row = dlg.ZoneBox()->findData(QStringLiteral("Tokyo Standard Time"));
    ASSERT_GE(row, 0);
    dlg.ZoneBox()->setCurrentIndex(row);
    dlg.MaxDiffEdit()->setText(QStringLiteral("15"));
    dlg.OkButton()->click();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
  }
  // These are the options the running program works with, and they are checked apart from the
  // store, so both places must have the new zone.
  const AppViewOptions_S& view = AppViewOptions_S::g_GetViewOptions();
  EXPECT_EQ(view.m_photoZone.StdName(), QStringLiteral("Tokyo Standard Time"));
  EXPECT_EQ(view.m_nMaxDiffPhotoTime, 15);
  EXPECT_EQ(GetPhotoTimeZone(), QStringLiteral("Tokyo Standard Time"));
}

}  // namespace
