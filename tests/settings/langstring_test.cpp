#include "settings/langstring.h"

#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QLocale>
#include <QtCore/QRegularExpression>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/testenv.h"
#include "res/resstrings.h"
#include "settings/options.h"
#include "settings/registry.h"

namespace {

// Sets (or with nullptr unsets) environment variables for one scope.
class ScopedEnv {
 public:
  ScopedEnv(std::initializer_list<std::pair<const char*, const char*>> vars) {
    for (auto [name, value] : vars) {
      const char* old = std::getenv(name);
      saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
      if (value)
        setenv(name, value, 1);
      else
        unsetenv(name);
    }
  }
  ~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second)
        setenv(it->first.c_str(), it->second->c_str(), 1);
      else
        unsetenv(it->first.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Restores the automatic language choice after a test that sets one.
class LangStringTest : public ::testing::Test {
 protected:
  void TearDown() override { SetDesiredLanguage(0); }
};

std::map<uint32_t, QString> ReadTable(const char* name) {
  ResInitStrings();
  std::map<uint32_t, QString> out;
  QFile f(QStringLiteral(":/strings/%1.json").arg(QLatin1String(name)));
  if (!f.open(QIODevice::ReadOnly)) return out;
  QJsonParseError err{};
  const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &err);
  EXPECT_EQ(err.error, QJsonParseError::NoError) << name << ": " << err.errorString().toStdString();
  const QJsonObject obj = doc.object();
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    bool ok = false;
    const uint32_t id = it.key().toUInt(&ok);
    EXPECT_TRUE(ok) << name << ": key " << it.key().toStdString();
    // A text, or a counted text's forms (read as its last form here).
    if (it.value().isArray()) {
      const QJsonArray forms = it.value().toArray();
      EXPECT_FALSE(forms.isEmpty()) << name << ": " << id;
      for (const QJsonValue& form : forms) EXPECT_TRUE(form.isString()) << name << ": " << id;
      out[id] = forms.isEmpty() ? QString() : forms.last().toString();
      continue;
    }
    EXPECT_TRUE(it.value().isString()) << name << ": " << id;
    out[id] = it.value().toString();
  }
  return out;
}

// The printf conversions of a text, in order: a translation must keep them,
// or formatting it with the caller's arguments reads the wrong types.
QStringList Conversions(const QString& text) {
  static const QRegularExpression re(QStringLiteral("%[-+ #0]*[0-9]*(\\.[0-9]+)?[a-zA-Z%]"));
  QStringList out;
  for (auto it = re.globalMatch(text); it.hasNext();) out << it.next().captured(0);
  return out;
}

// Each language picks the form of a count by its own rule: one form in
// Chinese, Japanese and Korean, "one" for 0 and 1 in French and Brazilian
// Portuguese, three forms in Russian (1, 21; 2-4, 22-24; 0, 5-20, 25-30, 111).
TEST_F(LangStringTest, EachLanguagePicksTheFormOfACountByItsOwnRule) {
  struct Case {
    LangId lang;
    std::vector<std::pair<long long, int>> counts;  // count, form
  };
  const Case cases[] = {
      {0x409, {{0, 1}, {1, 0}, {2, 1}, {11, 1}, {21, 1}, {-1, 0}}},
      {0x407, {{0, 1}, {1, 0}, {2, 1}, {101, 1}}},
      {0xC0A, {{0, 1}, {1, 0}, {2, 1}}},
      {0x40C, {{0, 0}, {1, 0}, {2, 1}, {100, 1}}},
      {0x416, {{0, 0}, {1, 0}, {2, 1}}},
      {0x419,
       {{0, 2},
        {1, 0},
        {2, 1},
        {4, 1},
        {5, 2},
        {11, 2},
        {12, 2},
        {14, 2},
        {20, 2},
        {21, 0},
        {22, 1},
        {25, 2},
        {101, 0},
        {111, 2},
        {112, 2},
        {122, 1},
        {1001, 0}}},
      {0x411, {{0, 0}, {1, 0}, {2, 0}, {21, 0}}},
      {0x412, {{1, 0}, {5, 0}}},
      {0x804, {{1, 0}, {5, 0}}},
      {0x404, {{1, 0}, {5, 0}}},
  };
  for (const Case& c : cases)
    for (const auto& [n, form] : c.counts) {
      EXPECT_EQ(LangPluralIndex(c.lang, n), form) << std::hex << c.lang << std::dec << " " << n;
      EXPECT_LT(form, LangPluralForms(c.lang));
    }
}

// A counted text reads whole in each language: the number in its place and
// the noun and verb in the form that number takes.
TEST_F(LangStringTest, ACountedTextReadsInTheFormItsNumberTakes) {
  constexpr uint32_t kNotWritten = 41108;  // "%1 photo was not written:" and its forms
  struct Case {
    LangId lang;
    long long n;
    const char* text;
  };
  const Case cases[] = {
      {0x409, 1, "1 photo was not written:"},
      {0x409, 0, "0 photos were not written:"},
      {0x409, 539, "539 photos were not written:"},
      {0x407, 1, "1 Foto wurde nicht geschrieben:"},
      {0x407, 2, "2 Fotos wurden nicht geschrieben:"},
      {0x40C, 0, "0 photo n'a pas été écrite :"},
      {0x40C, 2, "2 photos n'ont pas été écrites :"},
      {0x419, 21, "21 фотография не записана:"},
      {0x419, 3, "3 фотографии не записаны:"},
      {0x419, 11, "11 фотографий не записано:"},
      {0x411, 1, "1 枚の写真には書き込めませんでした:"},
      {0x411, 7, "7 枚の写真には書き込めませんでした:"},
  };
  for (const Case& c : cases) {
    SetDesiredLanguage(c.lang);
    EXPECT_EQ(LangCount(kNotWritten, c.n).toStdString(), c.text);
  }
  // A plain text serves every count.
  SetDesiredLanguage(0x409);
  EXPECT_EQ(LangCount(41106, 3), Lang(41106));
  EXPECT_TRUE(LangCount(99999, 1).isEmpty());
}

TEST_F(LangStringTest, TwelveLanguagesInTheirListedOrder) {
  const LangId expected[] = {0x409, 0x804, 0x404, 0x413, 0x40C, 0x407,
                             0x410, 0x411, 0x412, 0x416, 0x419, 0xC0A};
  auto langs = GetInterfaceLanguages();
  ASSERT_EQ(langs.size(), std::size(expected));
  for (size_t i = 0; i < langs.size(); ++i) EXPECT_EQ(langs[i].id, expected[i]) << i;
  EXPECT_EQ(std::u16string(langs[0].text), u"English");
  EXPECT_EQ(std::u16string(langs[11].text), u"español / Spanish");
}

// The list shows every language by its own name first (Qt's locale data is
// the oracle of what a language calls itself), then its English name.
TEST_F(LangStringTest, EveryLanguageIsListedByItsOwnName) {
  for (const LangInfo_S& lang : GetInterfaceLanguages()) {
    const QString text = QString::fromUtf16(lang.text);
    const QLocale locale(QString::fromLatin1(lang.table));
    if (lang.id == kLangEnglish) {
      EXPECT_EQ(text, QStringLiteral("English"));
      continue;
    }
    // Before " / ": the own name, never the English one, in the script the
    // language is written in ("正體中文" where Qt says "繁體中文").
    const QString own = text.section(QStringLiteral(" / "), 0, 0);
    const QString english = QLocale::languageToString(locale.language());
    const QString native = locale.nativeLanguageName();
    EXPECT_NE(own.compare(english, Qt::CaseInsensitive), 0)
        << lang.table << ": " << text.toStdString();
    EXPECT_TRUE(own.contains(native, Qt::CaseInsensitive) ||
                (!own.isEmpty() && !native.isEmpty() && own[0].script() == native[0].script()))
        << lang.table << ": " << text.toStdString() << " vs " << native.toStdString();
    // After it, the English name.
    EXPECT_TRUE(text.section(QStringLiteral(" / "), 1).contains(english)) << lang.table;
  }
}

// Every translation answers an English id with the same conversions and line
// count, so a formatted message never reads arguments it was not given.
TEST_F(LangStringTest, TranslationsMatchTheEnglishTable) {
  const auto english = ReadTable("en");
  ASSERT_GT(english.size(), 250u);
  for (const auto& lang : GetInterfaceLanguages()) {
    SCOPED_TRACE(lang.table);
    const auto table = ReadTable(lang.table);
    ASSERT_FALSE(table.empty());
    for (const auto& [id, text] : table) {
      SCOPED_TRACE(id);
      EXPECT_FALSE(text.isEmpty());
      auto en = english.find(id);
      ASSERT_NE(en, english.end()) << "id not in the English table";
      EXPECT_EQ(Conversions(text), Conversions(en->second)) << text.toStdString();
      EXPECT_EQ(text.count(u'\n'), en->second.count(u'\n'));
    }
  }
}

// The ids each area of the program shows, read from tests/settings/ids_in_use:
// one file per area, "#" comments, "block <first> <last>" for the area's own
// block of ids.
struct IdsInUse {
  std::string file;
  std::optional<std::pair<uint32_t, uint32_t>> block;
  std::vector<uint32_t> ids;
};

std::vector<IdsInUse> ReadIdsInUse() {
  std::vector<IdsInUse> out;
  const std::filesystem::path dir =
      std::filesystem::path(OMBRIX_SOURCE_DIR) / "tests" / "settings" / "ids_in_use";
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().extension() == ".txt") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  for (const auto& path : files) {
    IdsInUse area;
    area.file = path.filename().string();
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
      line = line.substr(0, line.find('#'));
      std::istringstream words(line);
      std::string word;
      while (words >> word) {
        if (word == "block") {
          uint32_t first = 0, last = 0;
          EXPECT_TRUE(words >> first >> last) << area.file << ": block needs two ids";
          area.block = {first, last};
          continue;
        }
        char* end = nullptr;
        const unsigned long id = std::strtoul(word.c_str(), &end, 10);
        EXPECT_TRUE(end && *end == 0 && id > 0 && id <= 65535) << area.file << ": " << word;
        area.ids.push_back(static_cast<uint32_t>(id));
      }
    }
    out.push_back(std::move(area));
  }
  return out;
}

// Every text a window, dialog or message shows is in all twelve tables.
TEST_F(LangStringTest, MessagesInUseAreTranslatedEverywhere) {
  const auto areas = ReadIdsInUse();
  ASSERT_FALSE(areas.empty());
  for (const auto& lang : GetInterfaceLanguages()) {
    const auto table = ReadTable(lang.table);
    for (const auto& area : areas)
      for (uint32_t id : area.ids)
        EXPECT_TRUE(table.count(id)) << lang.table << " lacks " << id << " (" << area.file << ")";
  }
}

// Our own ids (40000 to 43999) come from the block of the area that adds them,
// so areas built side by side never take one id for two texts.
TEST_F(LangStringTest, OwnIdsComeFromOneAreasBlockAndAreNeverUsedTwice) {
  constexpr uint32_t kOwnIdsFrom = 40000, kOwnIdsTo = 43999;
  const auto areas = ReadIdsInUse();
  std::map<uint32_t, std::string> owner;
  for (const auto& area : areas) {
    if (area.block) {
      EXPECT_LE(area.block->first, area.block->second) << area.file;
      for (const auto& other : areas)
        if (&other != &area && other.block) {
          EXPECT_TRUE(other.block->second < area.block->first ||
                      other.block->first > area.block->second)
              << area.file << " and " << other.file << " claim one block";
        }
    }
    for (uint32_t id : area.ids) {
      if (id < kOwnIdsFrom || id > kOwnIdsTo) continue;
      EXPECT_TRUE(area.block && id >= area.block->first && id <= area.block->second)
          << area.file << ": " << id << " lies outside its block";
      auto [it, added] = owner.emplace(id, area.file);
      EXPECT_TRUE(added) << id << " used by " << it->second << " and " << area.file;
    }
  }
  // An own id in the English table that no area lists is a text nobody shows.
  for (const auto& [id, text] : ReadTable("en"))
    if (id >= kOwnIdsFrom && id <= kOwnIdsTo) {
      EXPECT_TRUE(owner.count(id)) << id << " is in the tables but no area lists it";
    }
}

TEST_F(LangStringTest, KeepsOnlyTheFirstLine) {
  SetDesiredLanguage(kLangEnglish);
  EXPECT_EQ(Lang(32), QStringLiteral("Template project %s exists."));
  EXPECT_EQ(Lang(121), QStringLiteral("GPS Fendaro"));
  EXPECT_EQ(Lang(47), QStringLiteral("Failed to copy file - %s!"));
}

struct ChoiceCase {
  LangId lang;
  uint32_t id;
  const char16_t* text;
};

class LangChoiceTest : public LangStringTest, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(LangChoiceTest, AnswersInTheChosenLanguageElseEnglish) {
  SetDesiredLanguage(GetParam().lang);
  EXPECT_EQ(Lang(GetParam().id), QString::fromUtf16(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LangChoiceTest,
    ::testing::Values(ChoiceCase{0x411, 341, u"無題"},  // own table
                      ChoiceCase{0x411, 100,
                                 u"OLE initialization failed.  Make sure that the OLE libraries "
                                 u"are the correct version."},         // Japanese lacks it
                      ChoiceCase{0x419, 61196, u"Отмена"},             //
                      ChoiceCase{0xC07, 341, u"Unbenannt"},            // de-AT -> German
                      ChoiceCase{0x80A, 341, u"Sin título"},           // es-MX -> Spanish
                      ChoiceCase{0xC04, 341, u"未命名"},               // zh-HK -> traditional
                      ChoiceCase{0x1004, 115, u"显示时区："},          // zh-SG -> simplified
                      ChoiceCase{0x41D, 341, u"Untitled"},             // Swedish: none
                      ChoiceCase{0x404, 32, u"範本專案 %s 已存在。"},  // cut there too
                      ChoiceCase{0x407, 65000, u""}));                 // no table has it

TEST_F(LangStringTest, UnknownIdEmptiesTheOutput) {
  QString s = QStringLiteral("old");
  LoadLangString(65001, s);
  EXPECT_TRUE(s.isEmpty());
  std::u16string u = u"old";
  LoadLangString(65001, u);
  EXPECT_TRUE(u.empty());
}

// The few messages loaded the framework's way keep their second line and
// follow the user's language even when another one was chosen.
TEST_F(LangStringTest, ResStringKeepsBothLinesInTheUsersLanguage) {
  ScopedEnv env{{"LC_ALL", nullptr}, {"LC_MESSAGES", nullptr}, {"LANG", "de_DE.UTF-8"}};
  SetDesiredLanguage(0x411);
  QString s;
  LoadResString(32, s);
  EXPECT_EQ(s, QStringLiteral("Die Projektvorlage %s existiert bereits.\n"
                              "Durch das aktuelle Projekt ersetzen?"));
  LoadResString(100, s);  // German lacks it: English
  EXPECT_EQ(s,
            QStringLiteral("OLE initialization failed.  Make sure that the OLE libraries are the "
                           "correct version."));
}

TEST_F(LangStringTest, LocaleNamesMapToTheTwelve) {
  const std::pair<const char*, LangId> cases[] = {{"de_DE.UTF-8", 0x407},
                                                  {"de_AT", 0x407},
                                                  {"zh_TW.Big5", 0x404},
                                                  {"zh_HK.UTF-8", 0x404},
                                                  {"zh_CN.GB2312", 0x804},
                                                  {"zh_SG", 0x804},
                                                  {"zh", 0x804},
                                                  {"pt_PT", 0x416},
                                                  {"pt_BR.UTF-8", 0x416},
                                                  {"es_MX", 0xC0A},
                                                  {"fr_CA.UTF-8@euro", 0x40C},
                                                  {"ja_JP.eucJP", 0x411},
                                                  {"ko_KR", 0x412},
                                                  {"ru_RU.KOI8-R", 0x419},
                                                  {"nl_BE", 0x413},
                                                  {"it_CH", 0x410},
                                                  {"en_GB", 0x409},
                                                  {"sv_SE.UTF-8", 0x409},
                                                  {"C.UTF-8", 0x409},
                                                  {"POSIX", 0x409},
                                                  {"", 0x409}};
  for (auto [name, id] : cases) EXPECT_EQ(LangIdFromLocaleName(name), id) << name;
  EXPECT_EQ(LangIdFromLocaleName(nullptr), 0x409);
}

TEST_F(LangStringTest, UserLanguageFollowsThePosixOrder) {
  {
    ScopedEnv env{{"LC_ALL", "fr_FR"}, {"LC_MESSAGES", "ja_JP"}, {"LANG", "de_DE"}};
    EXPECT_EQ(GetUserDefaultUILanguage(), 0x40C);
  }
  {
    ScopedEnv env{{"LC_ALL", ""}, {"LC_MESSAGES", "ja_JP"}, {"LANG", "de_DE"}};
    EXPECT_EQ(GetUserDefaultUILanguage(), 0x411);
  }
  {
    ScopedEnv env{{"LC_ALL", nullptr}, {"LC_MESSAGES", nullptr}, {"LANG", "ru_RU.UTF-8"}};
    EXPECT_EQ(GetUserDefaultUILanguage(), 0x419);
  }
  {
    ScopedEnv env{{"LC_ALL", nullptr}, {"LC_MESSAGES", nullptr}, {"LANG", nullptr}};
    EXPECT_EQ(GetUserDefaultUILanguage(), 0x409);
  }
}

TEST_F(LangStringTest, WithoutAChoiceTheUsersLanguageAnswers) {
  ScopedEnv env{{"LC_ALL", "ko_KR.UTF-8"}};
  SetDesiredLanguage(0);
  EXPECT_EQ(GetDesiredLanguage(), 0x412);
  EXPECT_EQ(Lang(341), QStringLiteral("제목 없음"));
}

// The raw stored text of DisplayLanguage; empty when absent.
std::u16string StoredDisplayLanguage() {
  CRegistry key;
  if (!key.OpenKey(GetOptionsKeyPath().toStdU16String().c_str())) return u"";
  CRegEntry& e = key.Entry(u"DisplayLanguage");
  return e.Exists() ? std::u16string(e.GetText()) : u"";
}

TEST_F(LangStringTest, FirstStartFollowsTheLocaleAndStoresZero) {
  // A settings store of its own: nothing stored yet.
  const std::string config = testenv::MakeTempDir("config").string();
  ScopedEnv env{{"XDG_CONFIG_HOME", config.c_str()},
                {"LC_ALL", nullptr},
                {"LC_MESSAGES", nullptr},
                {"LANG", "de_DE.UTF-8"}};
  EXPECT_EQ(StoredDisplayLanguage(), u"");
  EXPECT_EQ(ChooseInterfaceLanguage(), 0x407);
  EXPECT_EQ(Lang(341), QStringLiteral("Unbenannt"));
  EXPECT_EQ(StoredDisplayLanguage(), u"0");
}

TEST_F(LangStringTest, StoredChoiceWinsOverTheLocale) {
  const std::string config = testenv::MakeTempDir("config").string();
  ScopedEnv env{{"XDG_CONFIG_HOME", config.c_str()}, {"LC_ALL", "de_DE.UTF-8"}};
  ASSERT_TRUE(SetDisplayLanguage(1041));
  EXPECT_EQ(ChooseInterfaceLanguage(), 0x411);
  EXPECT_EQ(Lang(341), QStringLiteral("無題"));
  EXPECT_EQ(StoredDisplayLanguage(), u"1041");
  // Without a choice made at start, LoadLangString follows the option too.
  SetDesiredLanguage(0);
  EXPECT_EQ(GetDesiredLanguage(), 0x411);
}

}  // namespace
