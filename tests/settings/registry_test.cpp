/*
 * Checks CRegistry and CRegEntry against a store on disk, and uses the plat::Reg functions as a
 * second route to the same data. The fixture first points XDG_CONFIG_HOME at a test directory, so
 * the keys are written there and not in the user's own settings. Several tests write through one
 * CRegistry, destroy it and read through another, so that the values have to pass through the
 * store. The others cover conversions between value types, failed opens and writes, key deletion
 * and the machine-wide root found through XDG_DATA_DIRS.
 */
#include "settings/registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "common/testenv.h"

namespace {

const char16_t kKey[] = u"Software\\Vornik Applications\\Ombrix\\Test";

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { setenv("XDG_CONFIG_HOME", testenv::MakeTempDir("config").c_str(), 1); }

  // Reads past CRegistry, so a wrong write cannot be hidden by an equally wrong read. The name is
  // compared exactly here, letter case included. An absent name gives a default RegValue.
  static plat::RegValue Stored(const std::u16string& name) {
    std::vector<plat::RegNamedValue> values;
    plat::RegReadValues(RegRoot::CurrentUser, kKey, &values);
    for (auto& nv : values) {
      if (nv.name == name) return nv.value;
    }
    return {};
  }
};

// Without kRegCreateKey a failed open must leave the store as it was, which the RegKeyExists check
// confirms. Entry still hands out a usable object of type 0.
TEST_F(RegistryTest, MissingKeyReadsAsAKeyWithoutValues) {
  CRegistry reg;
  EXPECT_FALSE(reg.OpenKey(kKey));
  EXPECT_FALSE(reg.IsOpen());
  CRegEntry& e = reg.Entry(u"GPSComPort");
  EXPECT_EQ(e.Type(), 0);
  EXPECT_FALSE(e.Exists());
  EXPECT_EQ(RegEntryToInt(e), 0);
  // The string constructor needs a valid pointer, so GetText must give an empty text and not null
  // even for an absent value.
  EXPECT_EQ(std::u16string(e.GetText()), u"");
  EXPECT_FALSE(plat::RegKeyExists(RegRoot::CurrentUser, kKey));
  // Writing through a key that is not open fails and says why.
  EXPECT_FALSE(e.SetText(u"1"));
  EXPECT_FALSE(reg.LastError().empty());
}

TEST_F(RegistryTest, CreatedKeyStoresTextAndReadsItBack) {
  {
    // The block destroys the writer before the store is examined, so the checks below cannot lean
    // on entries it held in memory.
    CRegistry reg(kRegCreateKey);
    ASSERT_TRUE(reg.OpenKey(kKey));
    EXPECT_TRUE(reg.Entry(u"Answer").SetText(u"42"));
  }
  EXPECT_TRUE(Stored(u"Answer") == plat::RegValue::Text(u"42"));
  CRegistry reg;
  ASSERT_TRUE(reg.OpenKey(kKey));
  CRegEntry& e = reg.Entry(u"answer");  // names ignore the case of letters
  EXPECT_TRUE(e.Exists());
  EXPECT_EQ(e.Type(), plat::kRegText);
  EXPECT_EQ(RegEntryToInt(e), 42);
  // Looked up as "answer", the entry still reports the spelling it was stored with.
  EXPECT_EQ(e.Name(), u"Answer");
}

TEST_F(RegistryTest, TextNumberAndFlagViews) {
  // One stored value and its three views. The flag is true exactly where the number is not 0.
  // Number 0xFFFFFFFF prints unsigned but converts to -1, and 99999999999 is held at the largest
  // int. The binary row holds the 16-bit units '5', '1', 0, '9', low byte first, so its text ends
  // at the NUL and reads 51.
  struct Case {
    plat::RegValue stored;
    std::u16string text;
    int number;
    bool flag;
  };
  const Case cases[] = {
      {plat::RegValue::Number(7), u"7", 7, true},
      {plat::RegValue::Number(0xFFFFFFFFu), u"4294967295", -1, true},
      {plat::RegValue::Text(u"abc"), u"abc", 0, false},
      {plat::RegValue::Text(u"3x"), u"3x", 3, true},
      {plat::RegValue::Text(u"  -12"), u"  -12", -12, true},
      {plat::RegValue::Text(u"0"), u"0", 0, false},
      {plat::RegValue::Text(u"99999999999"), u"99999999999", 2147483647, true},
      {plat::RegValue::Text(u""), u"", 0, false},
      {plat::RegValue::MultiText({u"a", u"b"}), std::u16string(u"a\0b\0", 4), 0, false},
      {plat::RegValue::Binary({'5', 0, '1', 0, 0, 0, '9', 0}), u"51", 51, true},
  };
  ASSERT_TRUE(plat::RegCreateKey(RegRoot::CurrentUser, kKey));
  for (size_t i = 0; i < std::size(cases); ++i) {
    // The rows become values "va" to "vj". They are written through plat, so a fault in the entry
    // setters cannot affect this test.
    ASSERT_TRUE(plat::RegSetValue(RegRoot::CurrentUser, kKey, u"v" + std::u16string(1, u'a' + i),
                                  cases[i].stored));
  }
  CRegistry reg;
  ASSERT_TRUE(reg.OpenKey(kKey));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    CRegEntry& e = reg.Entry(u"v" + std::u16string(1, u'a' + i));
    EXPECT_EQ(e.Type(), cases[i].stored.type);
    const char16_t* t = e.GetText();
    // A text list reads as its texts, each followed by a NUL.
    size_t len = cases[i].text.size();
    // The length is given because a text list holds NULs inside; building from the pointer alone
    // would stop after "a".
    EXPECT_EQ(std::u16string(t, t + len), cases[i].text);
    EXPECT_EQ(t[len], u'\0');
    EXPECT_EQ(RegEntryToInt(e), cases[i].number);
    EXPECT_EQ(e.GetBool(), cases[i].flag);
  }
}

TEST_F(RegistryTest, MultiTextIsSplitAtNuls) {
  // Raw units as the caller passes them, and the list they must turn into. A last text without its
  // NUL still counts, so "a\0b" gives two texts. The lengths are spelled out because the literals
  // contain NULs.
  struct Case {
    std::u16string units;
    std::vector<std::u16string> list;
  };
  const Case cases[] = {
      {std::u16string(u"a\0b\0c\0\0", 7), {u"a", u"b", u"c"}},
      {std::u16string(u"a\0b\0c\0", 6), {u"a", u"b", u"c"}},
      {std::u16string(u"ab\0", 3), {u"ab"}},
      {std::u16string(u"a\0b", 3), {u"a", u"b"}},
      {std::u16string(u"\0\0", 2), {}},
      {std::u16string(u"a\0", 2), {}},
      {std::u16string(), {}},
  };
  CRegistry reg(kRegCreateKey);
  ASSERT_TRUE(reg.OpenKey(kKey));
  for (const auto& c : cases) {
    // Every round overwrites the same value, so the empty lists at the end also show that earlier
    // texts are gone.
    CRegEntry& e = reg.Entry(u"List");
    ASSERT_TRUE(e.SetMultiText(c.units.data(), int(c.units.size())));
    EXPECT_EQ(e.MultiText(), c.list);
    EXPECT_TRUE(Stored(u"List") == plat::RegValue::MultiText(c.list));
  }
}

TEST_F(RegistryTest, AppendingToATextListRewritesIt) {
  const std::u16string abc(u"a\0b\0c\0\0", 7);
  {
    CRegistry reg(kRegCreateKey);
    ASSERT_TRUE(reg.OpenKey(kKey));
    ASSERT_TRUE(reg.Entry(u"List").SetMultiText(abc.data(), int(abc.size())));
  }
  CRegistry reg(kRegCreateKey);
  ASSERT_TRUE(reg.OpenKey(kKey));
  CRegEntry& e = reg.Entry(u"List");
  ASSERT_EQ(e.MultiTextCount(), 3);
  EXPECT_EQ(std::u16string(e.MultiTextAt(2)), u"c");
  EXPECT_EQ(e.MultiTextAt(3), nullptr);
  // An index equal to the count appends, a lower one replaces. With four texts by then, index 9
  // would leave a gap and is refused without changing the list.
  ASSERT_TRUE(e.SetMultiTextAt(3, u"d"));
  ASSERT_TRUE(e.SetMultiTextAt(0, u"A"));
  EXPECT_FALSE(e.SetMultiTextAt(9, u"z"));
  EXPECT_TRUE(Stored(u"List") == plat::RegValue::MultiText({u"A", u"b", u"c", u"d"}));
}

TEST_F(RegistryTest, ValuesOfAnyLengthAreKept) {
  // A long account list used to be dropped at load, reading as no accounts.
  std::u16string longText(5000, u'7');
  std::vector<std::u16string> names;
  // The names repeat after 26, so the list must also keep duplicates and their order.
  for (int i = 0; i < 300; ++i) names.push_back(u"user" + std::u16string(1, u'a' + i % 26));
  std::vector<uint8_t> bytes(10000, 0xAB);
  {
    CRegistry reg(kRegCreateKey);
    ASSERT_TRUE(reg.OpenKey(kKey));
    ASSERT_TRUE(reg.Entry(u"Text").SetText(longText.c_str()));
    ASSERT_TRUE(reg.Entry(u"Bytes").SetBinary(bytes.data(), bytes.size()));
    // Starts from an empty list, so that each index in the loop below equals the current count and
    // appends.
    ASSERT_TRUE(reg.Entry(u"List").SetMultiText(nullptr, 0));
    for (size_t i = 0; i < names.size(); ++i) {
      ASSERT_TRUE(reg.Entry(u"List").SetMultiTextAt(int(i), names[i].c_str()));
    }
  }
  CRegistry reg;
  ASSERT_TRUE(reg.OpenKey(kKey));
  EXPECT_EQ(std::u16string(reg.Entry(u"Text").GetText()), longText);
  EXPECT_EQ(reg.Entry(u"Bytes").Bytes(), bytes);
  EXPECT_EQ(reg.Entry(u"List").MultiText(), names);
}

TEST_F(RegistryTest, DeleteKeyRemovesTwoLevelsOfSubkeys) {
  const std::u16string sub = std::u16string(kKey) + u"\\List";
  ASSERT_TRUE(plat::RegCreateKey(RegRoot::CurrentUser, sub + u"\\one\\deep"));
  ASSERT_TRUE(plat::RegCreateKey(RegRoot::CurrentUser, sub + u"\\two"));
  CRegistry reg(kRegCreateKey);
  ASSERT_TRUE(reg.OpenKey(sub.c_str()));
  EXPECT_TRUE(reg.DeleteKey());
  EXPECT_FALSE(reg.IsOpen());
  EXPECT_FALSE(plat::RegKeyExists(RegRoot::CurrentUser, sub));
  EXPECT_TRUE(plat::RegKeyExists(RegRoot::CurrentUser, kKey));
}

// The key has to be opened while the store can still be written; only then is the file swapped for
// a folder. The old file is removed first because a folder cannot be renamed onto a file.
TEST_F(RegistryTest, WriteFailuresAreReported) {
  CRegistry reg(kRegCreateKey);
  ASSERT_TRUE(reg.OpenKey(kKey));
  // The store file's name becomes a folder: nothing can be written there.
  std::filesystem::create_directories(plat::RegUserStoreFile().string() + ".new");
  std::filesystem::remove(plat::RegUserStoreFile());
  std::filesystem::rename(plat::RegUserStoreFile().string() + ".new", plat::RegUserStoreFile());
  EXPECT_FALSE(reg.Entry(u"A").SetText(u"1"));
  EXPECT_FALSE(reg.LastError().empty());
  EXPECT_FALSE(reg.Entry(u"B").SetNumber(1));
  const uint8_t b = 1;
  EXPECT_FALSE(reg.Entry(u"C").SetBinary(&b, 1));
  EXPECT_FALSE(reg.Entry(u"D").SetMultiTextAt(0, u"x"));
  CRegistry again(kRegCreateKey);
  // Creating a key is itself a write, so here the open already fails.
  EXPECT_FALSE(again.OpenKey(u"Other"));
  EXPECT_FALSE(again.LastError().empty());
}

TEST_F(RegistryTest, ReopeningTheSamePathKeepsEntries) {
  CRegistry reg(kRegCreateKey);
  ASSERT_TRUE(reg.OpenKey(kKey));
  // Callers may hold on to an entry: closing and reopening the same path, in whatever letter case,
  // must give back the same object.
  CRegEntry* first = &reg.Entry(u"A");
  ASSERT_TRUE(first->SetText(u"1"));
  reg.CloseKey();
  ASSERT_TRUE(reg.OpenKey(u"SOFTWARE\\Vornik Applications\\Ombrix\\TEST"));
  EXPECT_EQ(&reg.Entry(u"a"), first);
  ASSERT_TRUE(reg.OpenKey(u"Software"));
  EXPECT_FALSE(reg.Entry(u"A").Exists());
}

TEST_F(RegistryTest, MachineKeyIsReadWithoutWriteAccess) {
  auto data = testenv::MakeTempDir("share");
  testenv::WriteFile(data / "ombrix" / "bundle.ini",
                     "[Software\\Vornik Applications\\Ombrix\\Bundle]\n\"CompanyURL\"=\"x\"\n");
  // Copied into a string because setenv may invalidate the pointer getenv returned.
  std::string saved = std::getenv("XDG_DATA_DIRS") ? std::getenv("XDG_DATA_DIRS") : "";
  setenv("XDG_DATA_DIRS", data.c_str(), 1);
  CRegistry reg;
  ASSERT_TRUE(reg.OpenKey(u"Software\\Vornik Applications\\Ombrix\\Bundle", RegRoot::LocalMachine));
  EXPECT_EQ(std::u16string(reg.Entry(u"CompanyURL").GetText()), u"x");
  EXPECT_FALSE(reg.Entry(u"CompanyURL").SetText(u"y"));
  CRegistry writer(kRegCreateKey);
  // Even an object allowed to create keys cannot create one under LocalMachine.
  EXPECT_FALSE(writer.OpenKey(u"Software\\Other", RegRoot::LocalMachine));
  setenv("XDG_DATA_DIRS", saved.c_str(), 1);
  if (saved.empty()) unsetenv("XDG_DATA_DIRS");
}

}  // namespace
