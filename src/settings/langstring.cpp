/*
 * Answers string ids with texts from per-language JSON tables, falling back to English. The first
 * lookup loads all tables under a once flag; afterwards they are only read, so lookups take no
 * lock. The desired language sits in one atomic, where 0 means undecided: it is then worked out
 * from the stored option or the locale and kept. Plain texts go through Lookup, while counted ones
 * first settle which table answers, because the plural rule must be that table's.
 */
#include "settings/langstring.h"

#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <unordered_map>

#include "res/resstrings.h"
#include "settings/langlocale.h"
#include "settings/options.h"

namespace {

constexpr LangInfo_S kLanguages[] = {
    {0x409, u"English", "en"},
    {0x804, u"简体中文 / Simplified Chinese (P.R.C.)", "zh_CN"},
    {0x404, u"正體中文 / Traditional Chinese (Taiwan)", "zh_TW"},
    {0x413, u"Nederlands / Dutch (Netherlands)", "nl"},
    {0x40C, u"Français / French (France)", "fr"},
    {0x407, u"Deutsch / German (Germany)", "de"},
    {0x410, u"Italiano / Italian (Italy)", "it"},
    {0x411, u"日本語 / Japanese", "ja"},
    {0x412, u"한국어 / Korean", "ko"},
    {0x416, u"Português / Portuguese (Brazil)", "pt_BR"},
    {0x419, u"Русский язык / Russian", "ru"},
    {0xC0A, u"español / Spanish", "es"},
};
constexpr int kLanguageCount = static_cast<int>(std::size(kLanguages));

constexpr LangId kLangChineseSimplified = 0x804;
constexpr LangId kLangChineseTraditional = 0x404;

using StringTable = std::unordered_map<uint32_t, std::u16string>;
// Counted texts: one form per plural category of the table's language.
using PluralTable = std::unordered_map<uint32_t, std::vector<std::u16string>>;

// Index i holds the table of kLanguages[i]; filled once, read-only afterwards.
StringTable g_tables[kLanguageCount];
// Holds just the ids given as lists; an id missing here but present in g_tables is a plain text.
PluralTable g_plurals[kLanguageCount];
std::once_flag g_loadOnce;

std::atomic<LangId> g_desired{0};

// A table's texts; a counted text (a list of forms) also answers as a plain
// text, with its last form.
void LoadTable(const char* name, StringTable& table, PluralTable& plurals) {
  QFile file(QStringLiteral(":/strings/%1.json").arg(QLatin1String(name)));
  // A table that cannot be opened stays empty, so English answers for that language.
  if (!file.open(QIODevice::ReadOnly)) return;
  const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
  const QJsonObject obj = doc.object();
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    bool ok = false;
    const uint32_t id = it.key().toUInt(&ok);
    if (!ok) continue;
    if (it.value().isString()) {
      table[id] = it.value().toString().toStdU16String();
    } else if (it.value().isArray()) {
      std::vector<std::u16string> forms;
      for (const QJsonValue& form : it.value().toArray()) {
        if (!form.isString()) break;
        forms.push_back(form.toString().toStdU16String());
      }
      // The loop stops at the first form that is not a string, so the sizes then differ and the
      // whole id is dropped: three entries with a number in second place give 1 against 3.
      if (forms.empty() || forms.size() != size_t(it.value().toArray().size())) continue;
      // Has to precede the move below, which takes the texts out of forms.
      table[id] = forms.back();
      plurals[id] = std::move(forms);
    }
  }
}

void LoadTables() {
  std::call_once(g_loadOnce, [] {
    ResInitStrings();
    for (int i = 0; i < kLanguageCount; ++i)
      LoadTable(kLanguages[i].table, g_tables[i], g_plurals[i]);
  });
}

int IndexOf(LangId lang) {
  for (int i = 0; i < kLanguageCount; ++i)
    if (kLanguages[i].id == lang) return i;
  return -1;
}

// The table that serves a language: its own, else the table of its primary
// language (its neutral form), else none (English answers).
int TableIndexFor(LangId lang) {
  int i = IndexOf(lang);
  if (i >= 0) return i;
  // The low 10 bits hold the primary language, the bits above them the variant: Swiss German 0x807
  // gives 0x07, which the loop below matches to 0x407.
  const LangId primary = lang & 0x3FF;
  if (primary == 0x04) {
    // Taiwan, Hong Kong and Macau write traditional characters.
    const int sub = lang >> 10;
    // 0x404, 0xC04 and 0x1404 shifted right by 10 give 1, 3 and 5; any other variant, the neutral
    // 0 included, gets simplified.
    const bool traditional = sub == 0x01 || sub == 0x03 || sub == 0x05;
    return IndexOf(traditional ? kLangChineseTraditional : kLangChineseSimplified);
  }
  for (i = 0; i < kLanguageCount; ++i)
    if ((kLanguages[i].id & 0x3FF) == primary) return i;
  return -1;
}

// The pointer leads into the table itself and stays good because the tables do not change after
// loading.
const std::u16string* Find(int tableIndex, uint32_t id) {
  if (tableIndex < 0) return nullptr;
  const StringTable& table = g_tables[tableIndex];
  auto it = table.find(id);
  return it == table.end() ? nullptr : &it->second;
}

// The text of id in lang, or in English when lang has none or an empty one.
std::u16string Lookup(uint32_t id, LangId lang) {
  LoadTables();
  const std::u16string* text = Find(TableIndexFor(lang), id);
  if (!text || text->empty()) text = Find(IndexOf(kLangEnglish), id);
  return text ? *text : std::u16string();
}

// The table that answers id in lang (English's when lang's has no text for
// it), or -1.
int AnsweringTable(uint32_t id, LangId lang) {
  LoadTables();
  const int own = TableIndexFor(lang);
  const std::u16string* text = Find(own, id);
  if (text && !text->empty()) return own;
  const int english = IndexOf(kLangEnglish);
  // Unlike the chosen language's text, an empty English one still counts as an answer.
  return Find(english, id) ? english : -1;
}

void CutAtLineFeed(std::u16string& text) {
  const size_t lf = text.find(u'\n');
  if (lf != std::u16string::npos) text.resize(lf);
}

}  // namespace

std::span<const LangInfo_S> GetInterfaceLanguages() {
  return kLanguages;
}

void LoadLangString(uint32_t id, std::u16string& out) {
  out = Lookup(id, GetDesiredLanguage());
  CutAtLineFeed(out);
}

void LoadLangString(uint32_t id, QString& out) {
  std::u16string text;
  LoadLangString(id, text);
  out = QString::fromStdU16String(text);
}

QString Lang(uint32_t id) {
  QString text;
  LoadLangString(id, text);
  return text;
}

int LangPluralForms(LangId lang) {
  switch (lang & 0x3FF) {
    case 0x04:  // Chinese
    case 0x11:  // Japanese
    case 0x12:  // Korean
      return 1;
    case 0x19:  // Russian
      return 3;
    default:
      return 2;
  }
}

int LangPluralIndex(LangId lang, long long n) {
  // Negating as unsigned keeps the lowest long long from overflowing; -1 takes the same form as 1.
  const unsigned long long a = n < 0 ? 0ull - static_cast<unsigned long long>(n) : n;
  switch (lang & 0x3FF) {
    case 0x04:
    case 0x11:
    case 0x12:
      return 0;
    case 0x19: {
      // 1, 21, 101 ...; 2-4, 22-24 ...; the rest (11-14 among them).
      const unsigned long long ten = a % 10, hundred = a % 100;
      // 21 leaves 1 and 21, so form 0; 111 leaves 1 and 11, so it falls through to form 2.
      // Likewise 22 takes form 1 but 12 form 2.
      if (ten == 1 && hundred != 11) return 0;
      if (ten >= 2 && ten <= 4 && (hundred < 12 || hundred > 14)) return 1;
      return 2;
    }
    case 0x0C:  // French
    case 0x16:  // Portuguese (Brazil)
      return a <= 1 ? 0 : 1;
    default:
      return a == 1 ? 0 : 1;
  }
}

QString LangCount(uint32_t id, long long n) {
  const int table = AnsweringTable(id, GetDesiredLanguage());
  if (table < 0) return QString();
  std::u16string text;
  auto it = g_plurals[table].find(id);
  if (it == g_plurals[table].end()) {
    // Cannot throw: AnsweringTable has just found id in this table.
    text = g_tables[table].at(id);
  } else {
    const size_t form = size_t(LangPluralIndex(kLanguages[table].id, n));
    // A list shorter than the rule expects gives its last form: Russian with two forms and n = 5
    // asks for index 2 and gets 1. LoadTable keeps no empty list, so the subtraction cannot wrap.
    text = it->second[std::min(form, it->second.size() - 1)];
  }
  CutAtLineFeed(text);
  return QString::fromStdU16String(text).replace(QStringLiteral("%1"), QString::number(n));
}

std::vector<std::u16string> LangStringInEveryLanguage(uint32_t id) {
  std::vector<std::u16string> out;
  for (const LangInfo_S& lang : kLanguages) {
    std::u16string text = Lookup(id, lang.id);
    CutAtLineFeed(text);
    // Compared after the cut, so texts that differ only past the first line count as one. An id
    // found nowhere yields a single empty text.
    if (std::find(out.begin(), out.end(), text) == out.end()) out.push_back(std::move(text));
  }
  return out;
}

void LoadResString(uint32_t id, QString& out) {
  out = QString::fromStdU16String(Lookup(id, GetUserDefaultUILanguage()));
}

LangId LangIdFromLocaleName(const char* name) {
  if (!name) return kLangEnglish;
  std::string_view s(name);
  // Drops the encoding and modifier: "de_DE.UTF-8" becomes "de_DE".
  s = s.substr(0, s.find_first_of(".@"));
  const size_t sep = s.find_first_of("_-");
  const std::string_view lang = s.substr(0, sep);
  const std::string_view region = sep == std::string_view::npos ? "" : s.substr(sep + 1);

  if (lang == "zh") {
    // The script form counts as well: "zh-Hant-TW" has the region part "Hant-TW". A bare "zh" is
    // simplified.
    const bool traditional =
        region == "TW" || region == "HK" || region == "MO" || region.starts_with("Hant");
    return traditional ? kLangChineseTraditional : kLangChineseSimplified;
  }
  static constexpr struct {
    const char* code;
    LangId id;
  } kCodes[] = {{"en", 0x409}, {"nl", 0x413}, {"fr", 0x40C}, {"de", 0x407}, {"it", 0x410},
                {"ja", 0x411}, {"ko", 0x412}, {"pt", 0x416}, {"ru", 0x419}, {"es", 0xC0A}};
  // The region plays no part here, so "pt_PT" gets the Brazilian table; letter case must match.
  for (const auto& c : kCodes)
    if (lang == c.code) return c.id;
  return kLangEnglish;
}

LangId GetUserDefaultUILanguage() {
  // The POSIX order in which the message locale is decided.
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(var);
    // An empty variable counts as unset. The first one with a value decides alone: LC_ALL=C gives
    // English even when LANG is de_DE.
    if (value && *value) return LangIdFromLocaleName(value);
  }
  return kLangEnglish;
}

// The lazy choice is kept, so a later change of the stored option shows only after
// SetDesiredLanguage.
LangId GetDesiredLanguage() {
  LangId lang = g_desired.load();
  if (lang != 0) return lang;
  const LangId stored = GetDisplayLanguage();
  lang = stored != 0 ? stored : GetUserDefaultUILanguage();
  LangId expected = 0;
  // A concurrent SetDesiredLanguage wins over the lazily made choice.
  if (!g_desired.compare_exchange_strong(expected, lang)) return expected;
  return lang;
}

void SetDesiredLanguage(LangId lang) {
  g_desired.store(lang);
}

LangId ChooseInterfaceLanguage() {
  LangId lang = GetUserDefaultUILanguage();
  const LangId stored = GetDisplayLanguage();
  if (stored != 0)
    lang = stored;
  else
    SetDisplayLanguage(0);  // so the value exists from the first run on
  // Replaces any choice an earlier lookup made lazily.
  SetDesiredLanguage(lang);
  return lang;
}

const char* InterfaceLanguageName() {
  const int i = TableIndexFor(GetDesiredLanguage());
  // The English index always exists, so the result is a valid static string even for a language
  // without a table.
  return kLanguages[i >= 0 ? i : IndexOf(kLangEnglish)].table;
}

QLocale InterfaceLocale() {
  const QLocale wanted(QString::fromLatin1(InterfaceLanguageName()));
  const QLocale system = QLocale::system();
  // The C locale is no user's choice of formats: English then reads as it
  // does when chosen from another locale.
  if (system.language() == QLocale::C) return wanted;
  // Both Chinese tables share one QLocale language, so the script must agree too: a Taiwan system
  // with the simplified interface gets zh_CN formats, whereas an Austrian system with the German
  // one keeps its own.
  if (system.language() == wanted.language() &&
      (wanted.language() != QLocale::Chinese || system.script() == wanted.script()))
    return system;
  return wanted;
}
