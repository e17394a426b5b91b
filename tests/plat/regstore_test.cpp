/*
 * Drives the per-user key and value store through its public functions, then checks both the
 * answers and the text file behind them. Environment variables steer everything: XDG_CONFIG_HOME
 * picks the user's file, XDG_DATA_DIRS the read-only machine data. A typical test creates a key,
 * sets values in it, calls Reread() so that the answers must come from disk, and compares. Other
 * tests write the file by hand to play another process, or block its path to force a failure. A
 * key must exist before a value can be set in it, so the order of these calls matters.
 */
#include "plat/regstore.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/testenv.h"

namespace fs = std::filesystem;
using plat::RegRoot;
using plat::RegValue;

namespace {

const RegRoot kUser = RegRoot::CurrentUser;

// Each test gets its own store folder.
class RegStoreTest : public ::testing::Test {
 protected:
  // The variable belongs to the whole process, so it is set afresh before each test. That is why a
  // test here may leave it pointing at a blocked folder when it ends.
  void SetUp() override {
    m_config = testenv::MakeTempDir("config");
    setenv("XDG_CONFIG_HOME", m_config.c_str(), 1);
  }

  // Makes the store read its file again, as a new process would.
  void Reread() {
    fs::path other = testenv::MakeTempDir("elsewhere");
    setenv("XDG_CONFIG_HOME", other.c_str(), 1);
    // Changing the variable calls nothing in the store; this lookup makes it work with the other,
    // empty folder. Without it the variable would be back at m_config before the store had looked
    // elsewhere.
    EXPECT_FALSE(plat::RegKeyExists(kUser, u"Software"));
    setenv("XDG_CONFIG_HOME", m_config.c_str(), 1);
  }

  // Built from m_config and not from the variable, so it still names this test's file while
  // XDG_CONFIG_HOME points elsewhere.
  fs::path StoreFile() const { return m_config / "ombrix" / "registry.ini"; }

  // A missing key and a missing name both give a default RegValue, so a caller cannot tell them
  // apart. The key goes through the store, which ignores case, but the name is compared exactly
  // here.
  static RegValue Read(const std::u16string& key, const std::u16string& name) {
    std::vector<plat::RegNamedValue> values;
    if (!plat::RegReadValues(kUser, key, &values)) return {};
    for (auto& nv : values) {
      if (nv.name == name) return nv.value;
    }
    return {};
  }

  fs::path m_config;
};

TEST_F(RegStoreTest, EmptyStoreHasNoKeysAndWritesNothing) {
  std::vector<plat::RegNamedValue> values;
  EXPECT_FALSE(plat::RegKeyExists(kUser, u"Software\\Vornik Applications"));
  EXPECT_FALSE(plat::RegReadValues(kUser, u"Software", &values));
  // Asking alone must not create the file; the two lookups above are the only calls made.
  EXPECT_FALSE(fs::exists(StoreFile()));
}

TEST_F(RegStoreTest, EveryValueTypeRoundTripsThroughTheFile) {
  std::u16string longText(100000, u'x');
  std::vector<std::u16string> longList;
  // The last letter repeats after 26 entries (i = 0 and i = 26 both give "accounta"), so the list
  // also shows that duplicates and their order survive.
  for (int i = 0; i < 2000; ++i) longList.push_back(u"account" + std::u16string(1, u'a' + i % 26));
  std::vector<uint8_t> allBytes;
  for (int i = 0; i < 256; ++i) allBytes.push_back(uint8_t(i));
  // Text that the file format must escape: quotes, backslashes, line breaks,
  // controls, non-ASCII, a pair outside the BMP and a lone surrogate.
  std::u16string awkward = u"a\"b\\c\nd\re\tf\x01g=h;[i]% \u00e9\u4e2d\U0001F600";
  awkward += char16_t(0xD800);
  awkward += u"z";

  struct Case {
    const char16_t* name;
    RegValue value;
  };
  // The order counts: the final loop compares by index, so values must come back in the order they
  // were set. The last two rows test the name instead of the value, once with the awkward text and
  // once empty. The table holds awkward's c_str() pointer, so awkward must not change from here
  // on.
  const Case cases[] = {
      {u"Text", RegValue::Text(u"42")},
      {u"EmptyText", RegValue::Text(u"")},
      {u"LongText", RegValue::Text(longText)},
      {u"Awkward", RegValue::Text(awkward)},
      {u"Number", RegValue::Number(0xFFFFFFFFu)},
      {u"Zero", RegValue::Number(0)},
      {u"Binary", RegValue::Binary(allBytes)},
      {u"EmptyBinary", RegValue::Binary({})},
      {u"Multi", RegValue::MultiText({u"a", u"", awkward})},
      {u"EmptyMulti", RegValue::MultiText({})},
      {u"LongMulti", RegValue::MultiText(longList)},
      {awkward.c_str(), RegValue::Text(u"odd name")},
      {u"", RegValue::Text(u"default value")},
  };
  const std::u16string key = u"Software\\Test";
  ASSERT_TRUE(plat::RegCreateKey(kUser, key));
  for (const auto& c : cases) {
    std::string error;
    ASSERT_TRUE(plat::RegSetValue(kUser, key, c.name, c.value, &error)) << error;
  }
  Reread();
  std::vector<plat::RegNamedValue> values;
  ASSERT_TRUE(plat::RegReadValues(kUser, key, &values));
  // Stops the test on a wrong count, since the loop below uses one index for both lists.
  ASSERT_EQ(values.size(), std::size(cases));
  for (size_t i = 0; i < values.size(); ++i) {
    EXPECT_EQ(values[i].name, std::u16string(cases[i].name)) << i;
    EXPECT_TRUE(values[i].value == cases[i].value) << i;
  }
}

TEST_F(RegStoreTest, NamesIgnoreTheCaseOfLettersAndKeepTheirOwn) {
  ASSERT_TRUE(plat::RegCreateKey(kUser, u"Software\\Vornik"));
  EXPECT_TRUE(plat::RegKeyExists(kUser, u"SOFTWARE\\vornik"));
  ASSERT_TRUE(plat::RegSetValue(kUser, u"software\\VORNIK", u"gpscomport", RegValue::Text(u"3")));
  // Other letter case and another type, yet the same value: it is replaced in place. One entry
  // remains, with the first spelling "gpscomport" and the second content, Number(4).
  ASSERT_TRUE(plat::RegSetValue(kUser, u"Software\\Vornik", u"GPSComPort", RegValue::Number(4)));
  std::vector<plat::RegNamedValue> values;
  ASSERT_TRUE(plat::RegReadValues(kUser, u"Software\\Vornik", &values));
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values[0].name, u"gpscomport");
  EXPECT_TRUE(values[0].value == RegValue::Number(4));
  std::vector<std::u16string> subs;
  ASSERT_TRUE(plat::RegSubKeys(kUser, u"software", &subs));
  // Sub-keys come back as bare names without the parent path, spelled as they were when created,
  // though the parent was asked for in lower case.
  EXPECT_EQ(subs, std::vector<std::u16string>{u"Vornik"});
}

TEST_F(RegStoreTest, DeletingAKeyRemovesItsWholeTree) {
  // Creates the keys on the way too: A is not created by itself anywhere, yet the value "keep" can
  // be set in it below.
  ASSERT_TRUE(plat::RegCreateKey(kUser, u"A\\List\\one\\deep"));
  ASSERT_TRUE(plat::RegCreateKey(kUser, u"A\\List\\two"));
  ASSERT_TRUE(plat::RegSetValue(kUser, u"A\\List\\one\\deep", u"v", RegValue::Text(u"1")));
  ASSERT_TRUE(plat::RegSetValue(kUser, u"A", u"keep", RegValue::Text(u"yes")));
  ASSERT_TRUE(plat::RegDeleteKeyTree(kUser, u"a\\list"));
  Reread();
  EXPECT_FALSE(plat::RegKeyExists(kUser, u"A\\List"));
  EXPECT_FALSE(plat::RegKeyExists(kUser, u"A\\List\\one\\deep"));
  EXPECT_TRUE(Read(u"A", u"keep") == RegValue::Text(u"yes"));
  std::string error;
  // The tree is already gone, so a second delete is an error with a reason and not a silent
  // success.
  EXPECT_FALSE(plat::RegDeleteKeyTree(kUser, u"A\\List", &error));
  EXPECT_FALSE(error.empty());
}

TEST_F(RegStoreTest, DeletingAValueKeepsTheOthers) {
  ASSERT_TRUE(plat::RegCreateKey(kUser, u"A\\List"));
  ASSERT_TRUE(plat::RegSetValue(kUser, u"A\\List", u"One", RegValue::Text(u"1")));
  ASSERT_TRUE(plat::RegSetValue(kUser, u"A\\List", u"Two", RegValue::Number(2)));
  ASSERT_TRUE(plat::RegDeleteValue(kUser, u"a\\list", u"ONE"));
  Reread();
  std::vector<plat::RegNamedValue> values;
  ASSERT_TRUE(plat::RegReadValues(kUser, u"A\\List", &values));
  ASSERT_EQ(values.size(), 1u);
  EXPECT_TRUE(values[0].name == u"Two");
  // A missing value or key is refused with the reason; nothing else changes.
  for (const char16_t* key : {u"A\\List", u"No\\Such"}) {
    // A fresh string in each round, so a reason given for the first key cannot pass for the
    // second. In the first round the key exists but the value is gone; in the second the key
    // itself is missing.
    std::string error;
    EXPECT_FALSE(plat::RegDeleteValue(kUser, key, u"One", &error));
    EXPECT_FALSE(error.empty());
  }
  EXPECT_TRUE(Read(u"A\\List", u"Two") == RegValue::Number(2));
}

TEST_F(RegStoreTest, InvalidPathsAndMissingKeysAreRefused) {
  // An empty part makes a path invalid wherever it stands: in the middle, at the start or at the
  // end.
  for (const char16_t* bad : {u"A\\\\B", u"\\A", u"A\\"}) {
    std::string error;
    EXPECT_FALSE(plat::RegCreateKey(kUser, bad, &error));
    EXPECT_FALSE(error.empty());
  }
  std::string error;
  EXPECT_FALSE(plat::RegSetValue(kUser, u"No\\Such", u"v", RegValue::Text(u"x"), &error));
  EXPECT_FALSE(error.empty());
  // The refused RegSetValue must not leave a parent key behind.
  EXPECT_FALSE(plat::RegKeyExists(kUser, u"No"));
}

TEST_F(RegStoreTest, FileIsPrivateReadableTextWithoutLeftovers) {
  ASSERT_TRUE(plat::RegCreateKey(kUser, u"Software\\Vornik Applications\\Ombrix"));
  ASSERT_TRUE(plat::RegSetValue(kUser, u"Software\\Vornik Applications\\Ombrix", u"DistanceUnit",
                                RegValue::Text(u"1")));
  ASSERT_TRUE(plat::RegSetValue(kUser, u"Software\\Vornik Applications\\Ombrix", u"Names",
                                RegValue::MultiText({u"alice", u"bob"})));
  std::string text = testenv::ReadFile(StoreFile());
  // The file holds single backslashes in key names; the doubled ones are C++ escapes. The line
  // break in each searched text pins the end of the line, so extra characters after a value would
  // fail.
  EXPECT_NE(text.find("[Software\\Vornik Applications\\Ombrix]\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\"DistanceUnit\"=\"1\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\"Names\"=multi:\"alice\",\"bob\"\n"), std::string::npos) << text;
  struct stat st;
  ASSERT_EQ(::stat(StoreFile().c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries, leaving read and write for the
  // owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  for (const auto& e : fs::directory_iterator(StoreFile().parent_path())) {
    std::string name = e.path().filename().string();
    // Only the store and its lock file may remain; a temporary file left over from one of the
    // three writes would show up here.
    EXPECT_TRUE(name == "registry.ini" || name == "registry.lock") << name;
  }
}

TEST_F(RegStoreTest, ChangesOfAnotherProcessAreSeen) {
  ASSERT_TRUE(plat::RegCreateKey(kUser, u"K"));
  ASSERT_TRUE(plat::RegSetValue(kUser, u"K", u"a", RegValue::Text(u"mine")));
  // Replaces the file behind the store's back, without Reread(), so the store has to notice the
  // change itself. The text is looser than what the store writes: blanks around commas are
  // accepted. "hex:01, 0a" gives the bytes 1 and 10, and %5C is a backslash inside a name, so the
  // last line is one sub-key of K and not two levels.
  testenv::WriteFile(StoreFile(),
                     "[K]\n\"a\"=\"theirs\"\n\"n\"=number:7\n\"b\"=hex:01, 0a\n"
                     "\"m\"=multi:\"x\" , \"y\"\n[K\\Sub%5Cname]\n");
  EXPECT_TRUE(Read(u"K", u"a") == RegValue::Text(u"theirs"));
  EXPECT_TRUE(Read(u"K", u"n") == RegValue::Number(7));
  EXPECT_TRUE(Read(u"K", u"b") == RegValue::Binary({1, 10}));
  EXPECT_TRUE(Read(u"K", u"m") == RegValue::MultiText({u"x", u"y"}));
  EXPECT_TRUE(plat::RegKeyExists(kUser, u"K"));
  std::vector<std::u16string> subs;
  ASSERT_TRUE(plat::RegSubKeys(kUser, u"K", &subs));
  EXPECT_EQ(subs, std::vector<std::u16string>{u"Sub\\name"});
}

TEST_F(RegStoreTest, DamagedLinesAreSkippedAndKeptAsideOnTheNextWrite) {
  // Two bad lines between good ones: "what" is not one of the value forms, and 99999999999 is
  // above 4294967295, the largest number the round trip test stores.
  const std::string damaged = "[K]\n\"good\"=\"1\"\n\"bad\"=what\n\"n\"=number:99999999999\n";
  testenv::WriteFile(StoreFile(), damaged);
  EXPECT_TRUE(Read(u"K", u"good") == RegValue::Text(u"1"));
  EXPECT_EQ(Read(u"K", u"bad").type, plat::kRegNone);
  // The key needs no creating, as it was read from the file. This write is what triggers the copy;
  // reading alone is not expected to make one.
  ASSERT_TRUE(plat::RegSetValue(kUser, u"K", u"new", RegValue::Text(u"2")));
  fs::path aside = StoreFile();
  aside += ".damaged";
  // The copy holds the whole former file byte for byte, good lines included.
  EXPECT_EQ(testenv::ReadFile(aside), damaged);
  Reread();
  EXPECT_TRUE(Read(u"K", u"good") == RegValue::Text(u"1"));
  EXPECT_TRUE(Read(u"K", u"new") == RegValue::Text(u"2"));
}

// Links planted where the store keeps its damaged lines or writes its new
// file are never written through: the files they point to keep their bytes.
TEST_F(RegStoreTest, PlantedLinksBesideTheStoreAreNeverWrittenThrough) {
  const std::string damaged = "[K]\n\"good\"=\"1\"\n\"bad\"=what\n";
  testenv::WriteFile(StoreFile(), damaged);
  // Two levels up from the file is m_config itself, so the victim lies outside the store's own
  // folder.
  const fs::path victim = StoreFile().parent_path().parent_path() / "victim.txt";
  testenv::WriteFile(victim, "KEEP");
  // With no link planted the checks below would prove nothing, so a count of zero ends the test.
  ASSERT_GT(testenv::PlantTempLinks(StoreFile(), victim, {"registry.ini.damaged"}), 0);
  EXPECT_TRUE(Read(u"K", u"good") == RegValue::Text(u"1"));
  ASSERT_TRUE(plat::RegSetValue(kUser, u"K", u"new", RegValue::Text(u"2")));
  EXPECT_EQ(testenv::ReadFile(victim), "KEEP");
  fs::path aside = StoreFile();
  aside += ".damaged";
  // The link's place must now be taken by a regular file holding the damaged text.
  EXPECT_FALSE(fs::is_symlink(aside));
  EXPECT_EQ(testenv::ReadFile(aside), damaged);
  EXPECT_FALSE(fs::is_symlink(StoreFile()));
  Reread();
  EXPECT_TRUE(Read(u"K", u"new") == RegValue::Text(u"2"));
}

TEST_F(RegStoreTest, WriteFailuresAreReportedAndNothingSeemsStored) {
  // The configuration folder is a plain file: no folder can be made in it.
  fs::path blocker = testenv::MakeTempDir("blocked") / "file";
  testenv::WriteFile(blocker, "x");
  setenv("XDG_CONFIG_HOME", blocker.c_str(), 1);
  std::string error;
  EXPECT_FALSE(plat::RegCreateKey(kUser, u"K", &error));
  EXPECT_FALSE(error.empty());
  // The failed create must not linger in memory either, or the key would seem stored.
  EXPECT_FALSE(plat::RegKeyExists(kUser, u"K"));

  // The store file's name is taken by a folder: it can be neither read nor
  // replaced.
  setenv("XDG_CONFIG_HOME", m_config.c_str(), 1);
  fs::create_directories(StoreFile());
  // Cleared so that the first failure's text cannot stand in for the second's.
  error.clear();
  EXPECT_FALSE(plat::RegCreateKey(kUser, u"K", &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(plat::RegKeyExists(kUser, u"K"));
}

TEST_F(RegStoreTest, StoreFollowsTheEnvironment) {
  ASSERT_TRUE(plat::RegCreateKey(kUser, u"K"));
  ASSERT_TRUE(plat::RegSetValue(kUser, u"K", u"v", RegValue::Text(u"first")));
  fs::path second = testenv::MakeTempDir("second");
  setenv("XDG_CONFIG_HOME", second.c_str(), 1);
  EXPECT_EQ(plat::RegUserStoreFile(), second / "ombrix" / "registry.ini");
  EXPECT_FALSE(plat::RegKeyExists(kUser, u"K"));
  ASSERT_TRUE(plat::RegCreateKey(kUser, u"K"));
  ASSERT_TRUE(plat::RegSetValue(kUser, u"K", u"v", RegValue::Text(u"second")));
  setenv("XDG_CONFIG_HOME", m_config.c_str(), 1);
  // The same key and value name were set in the second store, so an answer of "second" here would
  // mean that the two stores share state.
  EXPECT_TRUE(Read(u"K", u"v") == RegValue::Text(u"first"));
}

TEST_F(RegStoreTest, BatchWritesAllChangesOnceOrNone) {
  // Made before the batch, so that the file already exists when its content is checked inside it.
  ASSERT_TRUE(plat::RegCreateKey(kUser, u"K"));
  {
    plat::RegBatch batch;
    ASSERT_TRUE(plat::RegSetValue(kUser, u"K", u"a", RegValue::Text(u"1")));
    ASSERT_TRUE(plat::RegCreateKey(kUser, u"K\\Sub"));
    EXPECT_TRUE(Read(u"K", u"a") == RegValue::Text(u"1"));  // seen inside the batch
    // The value can be read at once, but it reaches the file only with Commit.
    EXPECT_EQ(testenv::ReadFile(StoreFile()).find("\"a\"=\"1\""), std::string::npos);
    std::string error;
    EXPECT_TRUE(batch.Commit(&error)) << error;
  }
  Reread();
  EXPECT_TRUE(Read(u"K", u"a") == RegValue::Text(u"1"));
  EXPECT_TRUE(plat::RegKeyExists(kUser, u"K\\Sub"));

  // A batch whose write fails keeps none of its changes.
  fs::path blocker = testenv::MakeTempDir("blocked") / "file";
  testenv::WriteFile(blocker, "x");
  setenv("XDG_CONFIG_HOME", blocker.c_str(), 1);
  {
    plat::RegBatch batch;
    // Succeeds although the folder cannot be made: inside a batch nothing is written yet, so the
    // failure comes out at Commit.
    EXPECT_TRUE(plat::RegCreateKey(kUser, u"K"));
    std::string error;
    EXPECT_FALSE(batch.Commit(&error));
    EXPECT_FALSE(error.empty());
  }
  EXPECT_FALSE(plat::RegKeyExists(kUser, u"K"));
}

TEST_F(RegStoreTest, MachineValuesAreReadOnlyFromTheDataFolders) {
  fs::path data = testenv::MakeTempDir("share");
  testenv::WriteFile(data / "ombrix" / "bundle.ini",
                     "[Software\\Vornik Applications\\Ombrix\\Bundle]\n"
                     "\"CompanyName\"=\"Vornik\"\n");
  ::chmod((data / "ombrix" / "bundle.ini").c_str(), 0444);
  const char* old = std::getenv("XDG_DATA_DIRS");
  // Copied because setenv may invalidate the pointer from getenv; after that, old only tells
  // whether the variable was set.
  std::string saved = old ? old : "";
  // The first folder does not exist, so the search has to go on to the second.
  setenv("XDG_DATA_DIRS", ("/nonexistent:" + data.string()).c_str(), 1);
  const std::u16string key = u"Software\\Vornik Applications\\Ombrix\\Bundle";
  std::vector<plat::RegNamedValue> values;
  ASSERT_TRUE(plat::RegReadValues(RegRoot::LocalMachine, key, &values));
  ASSERT_EQ(values.size(), 1u);
  EXPECT_TRUE(values[0].value == RegValue::Text(u"Vornik"));
  std::string error;
  EXPECT_FALSE(
      plat::RegSetValue(RegRoot::LocalMachine, key, u"CompanyName", RegValue::Text(u"x"), &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(plat::RegCreateKey(RegRoot::LocalMachine, u"Other"));
  EXPECT_FALSE(plat::RegKeyExists(kUser, key));  // the user's store is another one
  if (old) {
    setenv("XDG_DATA_DIRS", saved.c_str(), 1);
  } else {
    // An unset variable is not the same as an empty one, so it is removed again and not set to "".
    unsetenv("XDG_DATA_DIRS");
  }
}

}  // namespace
