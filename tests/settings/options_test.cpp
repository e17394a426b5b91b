/*
 * Checks the program's options against a settings store in a fresh temporary directory, which the
 * fixture selects through XDG_CONFIG_HOME before each of its tests. Setters and getters are played
 * against each other, while the raw store helpers write and read the same keys beneath them, so a
 * test can tell the stored form from the value a getter makes of it. Log modes and photo accounts
 * live in subkeys below the common key. The two unit options also drive globals that must stay in
 * step with them. The last test needs no store and changes TZ for the process instead.
 */
#include "settings/options.h"

#include <gtest/gtest.h>

#include <QTimeZone>
#include <cstdlib>
#include <functional>
#include <string>

#include "common/testenv.h"
#include "settings/registry.h"

namespace {

// Written out in full and compared with GetOptionsKeyPath below: if the path moved, settings
// stored earlier would no longer be found.
const char16_t kKey[] = u"Software\\Vornik Applications\\Ombrix\\OptionsSetting";

class OptionsTest : public ::testing::Test {
 protected:
  // This works only while the store is located through the variable at the time of access; a path
  // remembered from an earlier test would bring that test's values back.
  void SetUp() override { setenv("XDG_CONFIG_HOME", testenv::MakeTempDir("config").c_str(), 1); }

  // Stores a value the way another program version or a hand edit might.
  static void Store(const std::u16string& key, const std::u16string& name,
                    const plat::RegValue& v) {
    // A failed ASSERT leaves only this helper, not the calling test, which goes on without the
    // value.
    ASSERT_TRUE(plat::RegCreateKey(RegRoot::CurrentUser, key));
    ASSERT_TRUE(plat::RegSetValue(RegRoot::CurrentUser, key, name, v));
  }

  static plat::RegValue Stored(const std::u16string& key, const std::u16string& name) {
    std::vector<plat::RegNamedValue> values;
    plat::RegReadValues(RegRoot::CurrentUser, key, &values);
    for (auto& nv : values) {
      if (nv.name == name) return nv.value;
    }
    // A name that is not found gives a default-built value rather than a test failure; the
    // caller's comparison has to catch it.
    return {};
  }

  static CFlickrAuth_C Account(const char16_t* nsid, const char16_t* user, const char16_t* full,
                               const char16_t* token, const char16_t* perms) {
    CFlickrAuth_C a;
    a.nsid.Assign(nsid);
    a.username.Assign(user);
    a.fullname.Assign(full);
    a.token.Assign(token);
    a.perms.Assign(perms);
    return a;
  }

  // Copied into a string so that EXPECT_EQ compares the characters; two char16_t pointers would be
  // compared by address.
  static std::u16string Str(const WStr_C& s) { return s.c_str(); }
};

// Not symmetric: the reserved fields are checked in the first row only, where they must be zero,
// so pass the row that was read first and the expected one second.
bool SameRow(const DataLogOption_S& a, const DataLogOption_S& b) {
  return a.periodChecked == b.periodChecked && a.distanceChecked == b.distanceChecked &&
         a.speedChecked == b.speedChecked && a.period == b.period && a.distance == b.distance &&
         a.speed == b.speed && a.reserved1 == 0 && a.reserved2 == 0 && a.reserved3 == 0;
}

// Row i belongs to subkey i of GPSLogOptions. The zeros between the three numbers fill the
// reserved fields, and the first of the three is the period.
const DataLogOption_S kDefaultRows[4] = {
    {true, false, false, 0, 5, 0, 0, 0, 0},
    {true, true, true, 0, 3, 0, 10, 0, 5},
    {true, true, false, 0, 5, 0, 5, 0, 0},
    {true, true, false, 0, 10, 0, 1, 0, 0},
};

TEST_F(OptionsTest, EmptyStoreGivesEveryDefault) {
  EXPECT_EQ(GetWorkspaceLocation(), "");
  EXPECT_EQ(GetDistanceUnit(), 0);
  EXPECT_EQ(GetLatLongUnit(), 0);
  EXPECT_FALSE(SystemStdTimeZoneName().isEmpty());
  // The default depends on the machine, so it is compared with the system's zone name and not with
  // a fixed text.
  EXPECT_EQ(GetDispTimeZone(), SystemStdTimeZoneName());
  EXPECT_EQ(GetPhotoTimeZone(), SystemStdTimeZoneName());
  EXPECT_EQ(GetMaxDiffPhotoTime(), 120);
  EXPECT_EQ(GetMaxKMZPhotoSize(), 240);
  EXPECT_TRUE(GetGPSAutoScan());
  EXPECT_EQ(GetGPSComPort(), 2);
  EXPECT_EQ(GetGPSLogMode(), 0);
  EXPECT_EQ(GetDisplayLanguage(), 0);
  EXPECT_FALSE(GetUseChinaGoogleMap());
  EXPECT_FALSE(GetPreloadDestFile());
  EXPECT_EQ(GetSeparateTrackMinute(), 60);
  EXPECT_EQ(GetGroupPhotoDistance(), 50);
  DataLogOptionArray rows = GetGPSLogOptions();
  ASSERT_EQ(rows.size(), 4);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(SameRow(rows[i], kDefaultRows[i])) << i;
  EXPECT_EQ(GetDefaultCategories(),
            QStringList({"Venues", "Restaurants", "Hotels", "Transportation", "Others"}));
  // Starts with a leftover text to show that a list without accounts clears the output too.
  QString active = "stale";
  EXPECT_TRUE(GetFlickrAccounts(active).isEmpty());
  EXPECT_EQ(active, "");
  EXPECT_FALSE(plat::RegKeyExists(RegRoot::CurrentUser, kKey));  // reading creates nothing
  EXPECT_EQ(GetOptionsKeyPath(), "Software\\Vornik Applications\\Ombrix\\OptionsSetting");
}

TEST_F(OptionsTest, SettersRoundTripAsDecimalText) {
  struct Case {
    const char16_t* name;
    // Closures let one table drive setters with different argument types; get turns the value into
    // text so that it can be compared with the stored form.
    std::function<bool()> set;
    std::function<QString()> get;
    const char16_t* stored;
  };
  auto n = [](int v) { return QString::number(v); };
  // The stored text is decimal whatever the source form: 0x0804 becomes "2052" and false becomes
  // "0". The -5 shows that a negative time difference is kept as given, neither refused nor
  // clamped.
  const Case cases[] = {
      {u"Workspace_Location", [] { return SetWorkspaceLocation("/home/u/Ws \u00e9"); },
       [] { return GetWorkspaceLocation(); }, u"/home/u/Ws \u00e9"},
      {u"DistanceUnit", [] { return SetDistanceUnit(2); }, [&] { return n(GetDistanceUnit()); },
       u"2"},
      {u"LatLongUnit", [] { return SetLatLongUnit(1); }, [&] { return n(GetLatLongUnit()); }, u"1"},
      {u"PresetDispTimeZone", [] { return SetDispTimeZone("Tokyo Standard Time"); },
       [] { return GetDispTimeZone(); }, u"Tokyo Standard Time"},
      {u"PresetPhotoTimeZone", [] { return SetPhotoTimeZone("GMT Standard Time"); },
       [] { return GetPhotoTimeZone(); }, u"GMT Standard Time"},
      {u"MaxDiffPhotoTime", [] { return SetMaxDiffPhotoTime(-5); },
       [&] { return n(GetMaxDiffPhotoTime()); }, u"-5"},
      {u"MaxKMZPhotoSize", [] { return SetMaxKMZPhotoSize(500); },
       [&] { return n(GetMaxKMZPhotoSize()); }, u"500"},
      {u"GPSAutoScan", [] { return SetGPSAutoScan(false); }, [&] { return n(GetGPSAutoScan()); },
       u"0"},
      {u"GPSComPort", [] { return SetGPSComPort(17); }, [&] { return n(GetGPSComPort()); }, u"17"},
      {u"GPSLogMode", [] { return SetGPSLogMode(3); }, [&] { return n(GetGPSLogMode()); }, u"3"},
      {u"DisplayLanguage", [] { return SetDisplayLanguage(0x0804); },
       [&] { return n(GetDisplayLanguage()); }, u"2052"},
      {u"UseChinaGoogleMap", [] { return SetUseChinaGoogleMap(true); },
       [&] { return n(GetUseChinaGoogleMap()); }, u"1"},
      {u"SeparateTrackMinute", [] { return SetSeparateTrackMinute(15); },
       [&] { return n(GetSeparateTrackMinute()); }, u"15"},
      {u"GroupPhotoDistance", [] { return SetGroupPhotoDistance(200); },
       [&] { return n(GetGroupPhotoDistance()); }, u"200"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(QString::fromUtf16(c.name).toStdString());
    ASSERT_TRUE(c.set());
    // Compares the kind of the value as well as its characters: a number stored as a numeric value
    // would fail here even though the getters can read one.
    EXPECT_TRUE(Stored(kKey, c.name) == plat::RegValue::Text(c.stored));
    EXPECT_EQ(c.get(), QString::fromUtf16(c.stored));
  }
  // Checked by its stored text alone, so it stays outside the table, whose rows also need a
  // getter.
  ASSERT_TRUE(SetGPSBaudRate(115200));
  EXPECT_TRUE(Stored(kKey, u"GPSBaudRate") == plat::RegValue::Text(u"115200"));

  // The store is a readable text file.
  std::string text = testenv::ReadFile(plat::RegUserStoreFile());
  EXPECT_NE(text.find("[Software\\Vornik Applications\\Ombrix\\OptionsSetting]"),
            std::string::npos);
  EXPECT_NE(text.find("\"MaxKMZPhotoSize\"=\"500\""), std::string::npos);
}

TEST_F(OptionsTest, StoredTextsReadThroughTheirDecimalValue) {
  Store(kKey, u"GPSAutoScan", plat::RegValue::Text(u"0"));
  EXPECT_FALSE(GetGPSAutoScan());
  // A switch is on for any value other than zero, not just for 1.
  Store(kKey, u"GPSAutoScan", plat::RegValue::Text(u"2"));
  EXPECT_TRUE(GetGPSAutoScan());
  // Reading takes the leading digits and drops the rest, so "3x" is 3 rather than the default 2.
  Store(kKey, u"GPSComPort", plat::RegValue::Text(u"3x"));
  EXPECT_EQ(GetGPSComPort(), 3);
  // A value stored as a number instead of text is read as well.
  Store(kKey, u"MaxKMZPhotoSize", plat::RegValue::Number(640));
  EXPECT_EQ(GetMaxKMZPhotoSize(), 640);
  // An empty zone name counts as no choice and gives the system zone, just as a missing value
  // does.
  Store(kKey, u"PresetDispTimeZone", plat::RegValue::Text(u""));
  EXPECT_EQ(GetDispTimeZone(), SystemStdTimeZoneName());
}

TEST_F(OptionsTest, UnitGettersAreTheSourceOfTheDisplayUnits) {
  // Units chosen in an earlier run reach the display as soon as they are
  // read at start-up, and a change in Options is what later reads give.
  Store(kKey, u"DistanceUnit", plat::RegValue::Text(u"1"));
  Store(kKey, u"LatLongUnit", plat::RegValue::Text(u"1"));
  // Set to something other than the stored 1, so that the checks below prove the getters
  // themselves update the globals.
  g_DistanceUnit = 0;
  g_LatLongUnit = 0;
  EXPECT_EQ(GetDistanceUnit(), 1);
  EXPECT_EQ(GetLatLongUnit(), 1);
  EXPECT_EQ(g_DistanceUnit, 1);
  EXPECT_EQ(g_LatLongUnit, 1);
  // The globals are compared before the next getter call, which would refresh them and hide a
  // setter that left them alone.
  ASSERT_TRUE(SetDistanceUnit(2));
  ASSERT_TRUE(SetLatLongUnit(0));
  EXPECT_EQ(g_DistanceUnit, 2);
  EXPECT_EQ(g_LatLongUnit, 0);
  EXPECT_EQ(GetDistanceUnit(), 2);
  EXPECT_EQ(GetLatLongUnit(), 0);
}

TEST_F(OptionsTest, LogModeSubkeysReplaceTheirDefaultRow) {
  // One value is enough to make subkey 1 exist, and its row is then read from the subkey alone.
  // What is missing there becomes false or 0, not the default: the row has period 7 with its three
  // switches off, although the default row has them on.
  Store(std::u16string(kKey) + u"\\GPSLogOptions\\1", u"GPSLogPeriod", plat::RegValue::Text(u"7"));
  DataLogOptionArray rows = GetGPSLogOptions();
  ASSERT_EQ(rows.size(), 4);
  EXPECT_TRUE(SameRow(rows[0], kDefaultRows[0]));
  EXPECT_TRUE(SameRow(rows[1], DataLogOption_S{false, false, false, 0, 7, 0, 0, 0, 0}));
  EXPECT_TRUE(SameRow(rows[2], kDefaultRows[2]));
  EXPECT_TRUE(SameRow(rows[3], kDefaultRows[3]));

  DataLogOptionArray mine = {
      {false, true, false, 0, 1, 0, 2, 0, 3},
      {true, false, true, 0, 60, 0, 0, 0, 100},
      {false, false, false, 0, 0, 0, 0, 0, 0},
      {true, true, true, 0, 86400, 0, 1000, 0, 250},
  };
  ASSERT_TRUE(SetGPSLogOptions(mine));
  // The row index is the subkey name, so the last of the four rows is found under 3.
  EXPECT_TRUE(Stored(std::u16string(kKey) + u"\\GPSLogOptions\\3", u"GPSLogPeriod") ==
              plat::RegValue::Text(u"86400"));
  rows = GetGPSLogOptions();
  ASSERT_EQ(rows.size(), 4);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(SameRow(rows[i], mine[i])) << i;

  // A list that does not have exactly four rows is refused, and the first row read afterwards is
  // still the one stored before.
  EXPECT_FALSE(SetGPSLogOptions(DataLogOptionArray(3)));
  EXPECT_TRUE(SameRow(GetGPSLogOptions()[0], mine[0]));
}

TEST_F(OptionsTest, DefaultCategoriesNeedAllFive) {
  const char16_t* names[] = {u"Parks", u"Caf\u00e9s", u"Inns", u"Stations", u"Misc"};
  for (int i = 0; i < 4; ++i) {
    // Builds the names DefaultCategory0 to DefaultCategory3 and leaves the fifth one missing.
    Store(kKey, u"DefaultCategory" + std::u16string(1, u'0' + i), plat::RegValue::Text(names[i]));
  }
  // The stored names count only as a complete set; a mix such as "Parks" next to the default
  // "Others" must not appear.
  EXPECT_EQ(GetDefaultCategories(),
            QStringList({"Venues", "Restaurants", "Hotels", "Transportation", "Others"}));
  Store(kKey, u"DefaultCategory4", plat::RegValue::Text(names[4]));
  EXPECT_EQ(GetDefaultCategories(),
            QStringList({"Parks", "Caf\u00e9s", "Inns", "Stations", "Misc"}));
}

TEST_F(OptionsTest, FlickrAccountsRoundTrip) {
  // Each account gets a subkey named after its user, so a backslash in the name would split the
  // key path if taken literally. "c/d%5C" already looks escaped and must come back as it is, not
  // decoded to a backslash. The last account has empty texts, which must return empty.
  FlickrAuthList accounts = {
      Account(u"1@N01", u"alice", u"Alice A", u"tok-1", u"write"),
      // User names holding the key separators or the escape character.
      Account(u"2@N02", u"bob\\smith", u"", u"tok-2", u"read"),
      Account(u"3@N03", u"c/d%5C", u"Carol \u00e9", u"tok-3", u"delete"),
      Account(u"4@N04", u"Bob", u"", u"", u""),
  };
  ASSERT_TRUE(SetFlickrAccounts(accounts, ""));
  QString active;
  FlickrAuthList got = GetFlickrAccounts(active);
  EXPECT_EQ(active, "alice");  // none stored: the first account
  ASSERT_EQ(got.size(), accounts.size());
  for (int i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Str(got[i].nsid), Str(accounts[i].nsid));
    EXPECT_EQ(Str(got[i].username), Str(accounts[i].username));
    EXPECT_EQ(Str(got[i].fullname), Str(accounts[i].fullname));
    EXPECT_EQ(Str(got[i].token), Str(accounts[i].token));
    EXPECT_EQ(Str(got[i].perms), Str(accounts[i].perms));
  }
  // The list holds the names unaltered and in order; whatever escaping the subkey names need must
  // not show up here.
  EXPECT_TRUE(Stored(kKey, u"FlickrAccountNameList") ==
              plat::RegValue::MultiText({u"alice", u"bob\\smith", u"c/d%5C", u"Bob"}));

  // A new list replaces the old one entirely, subkeys included.
  ASSERT_TRUE(SetFlickrAccounts({accounts[2]}, "c/d%5C"));
  got = GetFlickrAccounts(active);
  EXPECT_EQ(active, "c/d%5C");
  ASSERT_EQ(got.size(), 1);
  EXPECT_EQ(Str(got[0].token), u"tok-3");
  std::vector<std::u16string> subs;
  // Counts the subkeys directly, because the getter follows the name list and would not reveal
  // accounts left behind with their tokens.
  ASSERT_TRUE(
      plat::RegSubKeys(RegRoot::CurrentUser, std::u16string(kKey) + u"\\FlickrAccountList", &subs));
  EXPECT_EQ(subs.size(), 1u);
}

TEST_F(OptionsTest, EmptyFlickrAccountListRoundTrips) {
  ASSERT_TRUE(SetFlickrAccounts({Account(u"1", u"alice", u"", u"t", u"write")}, "alice"));
  ASSERT_TRUE(SetFlickrAccounts({}, ""));
  // Storing an empty list removes the account subkey altogether, but the name list stays as a
  // value with no entries.
  EXPECT_FALSE(
      plat::RegKeyExists(RegRoot::CurrentUser, std::u16string(kKey) + u"\\FlickrAccountList"));
  EXPECT_TRUE(Stored(kKey, u"FlickrAccountNameList") == plat::RegValue::MultiText({}));
  QString active = "x";
  EXPECT_TRUE(GetFlickrAccounts(active).isEmpty());
  EXPECT_EQ(active, "");
}

TEST_F(OptionsTest, LongFlickrAccountListIsKept) {
  // Well past 2048 bytes of names and values.
  FlickrAuthList accounts;
  // The names alone come to 2290 characters (150 times 13 for the prefix plus 340 digits) and the
  // tokens to another 9600. The active account is the last one, so a list cut short would lose it.
  for (int i = 0; i < 150; ++i) {
    std::u16string user = u"photographer-" + QString::number(i).toStdU16String();
    // The temporary token string lives until the end of this statement, long enough for Account to
    // read through its pointer.
    accounts.append(Account(u"id", user.c_str(), u"", std::u16string(64, u't').c_str(), u"write"));
  }
  ASSERT_TRUE(SetFlickrAccounts(accounts, "photographer-149"));
  QString active;
  FlickrAuthList got = GetFlickrAccounts(active);
  ASSERT_EQ(got.size(), 150);
  EXPECT_EQ(Str(got[149].username), u"photographer-149");
  EXPECT_EQ(active, "photographer-149");
}

TEST_F(OptionsTest, AccountNamesWhoseSubkeyIsMissingAreSkipped) {
  // The name list and the subkeys are stored separately and can disagree: "gone" is listed here
  // but never gets a subkey.
  Store(kKey, u"FlickrAccountNameList", plat::RegValue::MultiText({u"gone", u"here"}));
  Store(std::u16string(kKey) + u"\\FlickrAccountList\\here", u"FlickrAccount_token",
        plat::RegValue::Text(u"tok"));
  QString active;
  FlickrAuthList got = GetFlickrAccounts(active);
  ASSERT_EQ(got.size(), 1);
  // With no active name stored, the first account actually found is chosen, not the first one
  // listed. Its name comes from the list, since the account's own user name is empty here.
  EXPECT_EQ(active, "here");
  EXPECT_EQ(Str(got[0].token), u"tok");
  EXPECT_EQ(Str(got[0].username), u"");  // missing values give empty texts
}

TEST_F(OptionsTest, SettersReportWriteFailures) {
  // The configuration path is a regular file, so nothing can be created below it. Unlike a
  // directory without write permission, this also stops a test run as root.
  auto blocker = testenv::MakeTempDir("blocked") / "file";
  testenv::WriteFile(blocker, "x");
  setenv("XDG_CONFIG_HOME", blocker.c_str(), 1);
  EXPECT_FALSE(SetMaxKMZPhotoSize(500));
  // The failed write leaves no trace: the getter still answers with the default and not with the
  // refused 500.
  EXPECT_EQ(GetMaxKMZPhotoSize(), 240);
  // The rows read here are the four defaults, so the count is right and the failure must come from
  // writing.
  EXPECT_FALSE(SetGPSLogOptions(GetGPSLogOptions()));
  EXPECT_FALSE(SetFlickrAccounts({Account(u"1", u"alice", u"", u"t", u"write")}, "alice"));
  QString active;
  EXPECT_TRUE(GetFlickrAccounts(active).isEmpty());
  EXPECT_FALSE(SetDistanceUnit(1));
  EXPECT_EQ(g_DistanceUnit, 1);  // the display still follows the choice
}

// Tiles come from a web server only: a local file, a pipe behind it or
// another scheme is never taken as a tile address, nor stored as one.
TEST_F(OptionsTest, OnlyAWebAddressWithAHostIsATileAddress) {
  struct Case {
    const char* address;
    bool ok;
  } cases[] = {
      {"https://tile.openstreetmap.org/{z}/{x}/{y}.png", true},
      {"http://127.0.0.1:8123/{z}/{x}/{y}.png", true},
      {"HTTPS://{s}.tiles.example.org/{z}/{x}/{y}.png?key=k1", true},
      {" Http://maps.example.org/{z}/{x}/{y}.png ", true},
      {"file:///home/user/tiles/{z}/{x}/{y}.png", false},
      {"file://localhost/tmp/{z}/{x}/{y}.png", false},
      {"/home/user/tiles/{z}/{x}/{y}.png", false},
      {"ftp://tiles.example.org/{z}/{x}/{y}.png", false},
      {"data:image/png;base64,AAAA", false},
      {"qrc:/tiles/{z}/{x}/{y}.png", false},
      {"http:///{z}/{x}/{y}.png", false},  // no host
      {"https:tiles.example.org/{z}/{x}/{y}.png", false},
      {"", false},
  };
  ASSERT_TRUE(SetTileUrl(QStringLiteral("https://kept.example.org/{z}/{x}/{y}.png")));
  for (const Case& c : cases) {
    const QString address = QString::fromLatin1(c.address);
    EXPECT_EQ(IsTileUrlAcceptable(address), c.ok) << c.address;
    // An empty text is no tile address, yet SetTileUrl accepts it as clearing the option, so the
    // two results differ and it is tested after the loop.
    if (address.isEmpty()) continue;
    EXPECT_EQ(SetTileUrl(address), c.ok) << c.address;
    const QString expected =
        c.ok ? address.trimmed() : QStringLiteral("https://kept.example.org/{z}/{x}/{y}.png");
    EXPECT_EQ(GetTileUrl(), expected) << c.address;
    // Puts the known address back, so that a refused case is compared with it and not with the one
    // accepted before.
    ASSERT_TRUE(SetTileUrl(QStringLiteral("https://kept.example.org/{z}/{x}/{y}.png")));
  }
  // Clearing the option (back to the default service) stays possible.
  EXPECT_TRUE(SetTileUrl(QString()));
  EXPECT_EQ(GetTileUrl(), QString());
}

TEST(SystemTimeZoneTest, StandardNameFollowsTheSystemZone) {
  struct Case {
    const char* tz;
    const char* name;
  };
  // The expected names are Windows zone names, the form the time zone options hold as well. Both
  // spellings of UTC give plain "UTC".
  const Case cases[] = {
      {"Europe/Berlin", "W. Europe Standard Time"},
      {"America/New_York", "Eastern Standard Time"},
      {"Asia/Tokyo", "Tokyo Standard Time"},
      {"UTC", "UTC"},
      {"Etc/UTC", "UTC"},
      {"Asia/Kolkata", "India Standard Time"},
  };
  const char* old = std::getenv("TZ");
  // Copied at once, because the setenv calls below may invalidate the pointer getenv returned.
  std::string saved = old ? old : "";
  for (const auto& c : cases) {
    setenv("TZ", c.tz, 1);
    if (!QTimeZone(c.tz).isValid()) continue;  // no zone data for it here
    EXPECT_EQ(SystemStdTimeZoneName().toStdString(), c.name) << c.tz;
  }
  // An unset TZ differs from an empty one, so it is removed again rather than set to "". The loop
  // uses EXPECT and not ASSERT, so a wrong name still lets the test get here.
  if (old) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
}

}  // namespace
