#pragma once
// Interface language and string tables. Every message, caption and label the
// program shows by string id goes through LoadLangString, which answers in the
// chosen interface language and falls back to English.
#include <QtCore/QString>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// A 16-bit Windows language id, the form in which the option DisplayLanguage
// keeps the choice (0 = follow the user's language).
using LangId = uint16_t;

// English (United States): the fallback language.
constexpr LangId kLangEnglish = 0x409;

// One interface language: its id, the text the Options dialog lists it by and
// the name of its string table (":/strings/<table>.json").
struct LangInfo_S {
  LangId id;
  const char16_t* text;
  const char* table;
};

// The twelve interface languages, in the order the Options dialog lists them.
std::span<const LangInfo_S> GetInterfaceLanguages();

// Loads string id in the chosen interface language; when that language has
// no text (or an empty one) the English text is used. The result is cut at
// its first line feed. An id no table holds gives an empty text.
void LoadLangString(uint32_t id, QString& out);
void LoadLangString(uint32_t id, std::u16string& out);
// The same, as a value: what a window or message shows for string id.
QString Lang(uint32_t id);
// A count with its noun, in the chosen language's own plural form: string id
// holds one form per plural category of its language (see LangPluralForms),
// each with "%1" where the number goes. The form is picked by the rule of
// the table that answers (English's when the chosen language lacks the id).
// A text that is no list of forms is used for every count.
QString LangCount(uint32_t id, long long n);
// How many plural forms the language's tables give a counted text: 1 for
// Chinese, Japanese and Korean, 3 for Russian, 2 for the others.
int LangPluralForms(LangId lang);
// Which of those forms a count takes in the language (0 based).
int LangPluralIndex(LangId lang, long long n);
// String id as each interface language has it (English where one has none),
// cut as above, each text once.
std::vector<std::u16string> LangStringInEveryLanguage(uint32_t id);

// The loading used for the few messages whose second line must survive:
// the whole text, in the user's own language (not the chosen one), English
// when that language lacks it.
void LoadResString(uint32_t id, QString& out);

// The user's interface language taken from the locale (LC_ALL, else
// LC_MESSAGES, else LANG) and mapped to the twelve; English for any other.
LangId GetUserDefaultUILanguage();

// Maps a POSIX locale name such as "de_DE.UTF-8" or "zh_TW" to one of the
// twelve languages; English for "C", "POSIX", empty and unknown names.
LangId LangIdFromLocaleName(const char* name);

// The language LoadLangString answers in. Until one is set it follows the
// option DisplayLanguage, else the user's language (nothing is written).
LangId GetDesiredLanguage();
// Sets the desired language; 0 returns to following the option and locale.
void SetDesiredLanguage(LangId lang);

// The choice made when the main frame is created: DisplayLanguage when it is
// not 0, else the user's language, in which case DisplayLanguage is written
// as 0 so the value exists from the first run on. Sets and returns it.
LangId ChooseInterfaceLanguage();
