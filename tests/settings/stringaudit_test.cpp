// The string audit: the ids the code asks for against the twelve tables and
// the in-use lists, and every translation against its English text.
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QRegularExpression>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "settings/langstring.h"

namespace {

using Table = std::map<uint32_t, QString>;

// Everything Audit looks at. Fixture fills one by hand and ReadTree fills one from the source
// tree, so both go through the same rules.
struct AuditInput {
  std::map<std::string, Table> tables;  // by table name; "en" is the reference
  std::set<uint32_t> asked;             // ids the code asks for
  std::set<uint32_t> menuIds;           // menu titles and items
  std::set<uint32_t> listed;            // ids of the in-use lists
};

// One broken rule. The table is a language's name, or "ids_in_use" when an id the code asks for is
// in no list.
struct Finding {
  uint32_t id;
  std::string table;
  std::string reason;
};

std::string Utf8(const QString& s) {
  return s.toStdString();
}

// Shown before a language is chosen, or left English by design.
bool EnglishOnly(uint32_t id) {
  // These ids are excused three times in Audit: they need not be listed, may be absent from the
  // other tables, and may equal the English. If a translation does exist, its conversions and line
  // count are still compared.
  return id == 100 || (id >= 5000 && id <= 5012);
}

// Names and units read the same in every language; a translation made of
// these alone may equal its English.
const QStringList& NamesAndUnits() {
  // Order matters, since MayEqualEnglish removes the names one after another. "km/h" has to come
  // before "km": the other way round, "km" would be cut out first and leave "/h", whose letter
  // makes the text count as untranslated. The same goes for "mi/h" and "mi".
  static const QStringList names = {
      QStringLiteral("Google Earth"), QStringLiteral("Google Map"), QStringLiteral("Flickr"),
      QStringLiteral("KMZ"),          QStringLiteral("GPS"),        QStringLiteral("GPX"),
      QStringLiteral("OK"),           QStringLiteral("km/h"),       QStringLiteral("mi/h"),
      QStringLiteral("km"),           QStringLiteral("mi"),         QStringLiteral("NM"),
      QStringLiteral("ft"),           QStringLiteral("m"),          QStringLiteral("pixels")};
  return names;
}

// Words a language spells as English does, per table: each one checked by
// hand, so an English text never passes for a translation by accident.
const std::set<std::pair<std::string, std::string>>& SameWord() {
  // Compared with the whole text, punctuation and "&" included, which is why pt_BR lists both
  // "Latitude" and "Latitude:".
  static const std::set<std::pair<std::string, std::string>> words = {
      {"de", "Normal"},       {"de", "Track"},
      {"nl", "Track"},        {"es", "No"},
      {"es", "Normal"},       {"es", "General"},
      {"es", "Color"},        {"it", "No"},
      {"it", "&File"},        {"nl", "&Help"},
      {"fr", "Date"},         {"fr", "Description"},
      {"fr", "Photo"},        {"fr", "Latitude"},
      {"fr", "Longitude"},    {"fr", "Options"},
      {"pt_BR", "Latitude"},  {"pt_BR", "Longitude"},
      {"pt_BR", "Latitude:"}, {"pt_BR", "Longitude:"},
      {"pt_BR", "Altitude:"}, {"pt_BR", "Normal"},
      {"de", "Restaurants"},  {"de", "Hotels"},
      {"de", "Route"},        {"nl", "Restaurants"},
      {"nl", "Hotels"},       {"nl", "Route"},
      {"fr", "Restaurants"},  {"fr", "Destination"}};
  return words;
}

// Decides whether a translation identical to its English is acceptable. A listed word passes at
// once; otherwise the names and units are cut out and no letter may remain. "GPS" leaves nothing
// and passes, while "Upload to Flickr" leaves "Upload to " and fails. The letter of a conversion
// counts too, so "%d km" is not excused here.
bool MayEqualEnglish(const std::string& table, const QString& text) {
  if (SameWord().count({table, Utf8(text)})) return true;
  QString rest = text;
  for (const QString& name : NamesAndUnits())
    rest.replace(
        QRegularExpression(QStringLiteral("\\b%1\\b").arg(QRegularExpression::escape(name))),
        QString());
  for (QChar c : rest)
    if (c.isLetter()) return false;
  return true;
}

// The printf conversions of a text, in order.
QStringList Conversions(const QString& text) {
  // Flags, width and precision are part of the match, so "%5d" and "%d" count as different. "%%"
  // is matched as well, and a translation has to keep it in the same place among the conversions.
  static const QRegularExpression re(
      QStringLiteral("%[-+#0]*[0-9]*(\\.[0-9]+)?(l|ll|h)?[a-zA-Z%]"));
  QStringList out;
  for (auto it = re.globalMatch(text); it.hasNext();) out << it.next().captured(0);
  return out;
}

// Collects every breach instead of stopping at the first, so one run shows all that needs work. It
// checks the ids the code asks for, then which English ids each table lacks, then each text. An
// empty result means that all rules hold.
std::vector<Finding> Audit(const AuditInput& in) {
  std::vector<Finding> out;
  const auto enIt = in.tables.find("en");
  // English is the reference for the checks below; without it nothing can be compared, so this is
  // the sole finding, under id 0.
  if (enIt == in.tables.end()) return {{0, "en", "no English table"}};
  const Table& en = enIt->second;
  // One id can give two findings, when it is in neither the English table nor a list. The reverse
  // is not checked: a listed id that the code does not ask for gives no finding.
  for (uint32_t id : in.asked) {
    if (!en.count(id))
      out.push_back({id, "en", "asked for by the code but not in the English table"});
    // The in-use lists promise all twelve tables; English-only texts stay out.
    if (!in.listed.count(id) && !EnglishOnly(id))
      out.push_back({id, "ids_in_use", "asked for by the code but in no in-use list"});
  }
  for (const auto& [name, table] : in.tables) {
    for (const auto& [id, english] : en) {
      if (name == "en" || EnglishOnly(id)) continue;
      if (!table.count(id)) out.push_back({id, name, "missing"});
    }
    // The English table goes through this loop too, because its menu texts must obey the "&" rule.
    for (const auto& [id, text] : table) {
      auto e = en.find(id);
      if (e == en.end()) {
        out.push_back({id, name, "not in the English table"});
        continue;
      }
      // Read from the ids found in the code, not from the text, so an "&" in an ordinary text is
      // left alone.
      const bool menu = in.menuIds.count(id) > 0;
      if (menu) {
        // The tests run in this order for a reason: once the count is known to be 1, amp is a real
        // position, and the size check comes before the next character is read. In "Protokoll
        // lesen&" the "&" is at 15 of 16 characters, so nothing follows it and the text is
        // reported.
        const qsizetype amp = text.indexOf(u'&');
        if (text.count(u'&') != 1 || amp + 1 >= text.size() || !text[amp + 1].isLetterOrNumber())
          out.push_back({id, name, "menu text needs exactly one \"&\" on a letter: " + Utf8(text)});
      }
      // Compared with itself, the English table would be reported as left in English.
      if (name == "en") continue;
      // There is no continue here, so an empty text can also be reported for lost conversions or
      // lines.
      if (text.isEmpty()) out.push_back({id, name, "empty"});
      // Menu texts are never formatted; "100%" is no conversion there.
      if (!menu && Conversions(text) != Conversions(e->second))
        out.push_back({id, name,
                       "printf conversions \"" + Utf8(Conversions(text).join(u' ')) +
                           "\" differ from English \"" + Utf8(Conversions(e->second).join(u' ')) +
                           "\""});
      // Counts line breaks: "Replace %s?\nIt goes." has one, so "%s ersetzen?" is reported.
      if (text.count(u'\n') != e->second.count(u'\n'))
        out.push_back({id, name, "line count differs from English"});
      if (text == e->second && !EnglishOnly(id) && !MayEqualEnglish(name, text))
        out.push_back({id, name, "left in English: " + Utf8(text)});
    }
  }
  return out;
}

std::string Describe(const std::vector<Finding>& findings) {
  std::ostringstream s;
  for (const Finding& f : findings)
    s << "  id " << f.id << ", " << f.table << ": " << f.reason << "\n";
  return s.str();
}

bool Has(const std::vector<Finding>& findings, uint32_t id, const std::string& table,
         const std::string& reasonStart) {
  // rfind with position 0 tests for a prefix. Callers can thus name just the start of a reason and
  // leave out the quoted text that follows it.
  for (const Finding& f : findings)
    if (f.id == id && f.table == table && f.reason.rfind(reasonStart, 0) == 0) return true;
  return false;
}

// ---- reading the tree

QString SourceDir() {
  return QString::fromUtf8(OMBRIX_SOURCE_DIR);
}

// Expects one JSON object with ids as keys and texts as values. A file that cannot be opened or
// parsed gives an empty table, which Audit then reports as missing ids. A value that is not a
// string becomes an empty text and is reported too.
Table ReadTableFile(const QString& path) {
  Table out;
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return out;
  const QJsonObject obj = QJsonDocument::fromJson(f.readAll()).object();
  for (auto it = obj.begin(); it != obj.end(); ++it) out[it.key().toUInt()] = it.value().toString();
  return out;
}

std::map<std::string, Table> ReadTables() {
  std::map<std::string, Table> out;
  // The file name without its ".json", five characters, becomes the table name: "de.json" gives
  // "de". SameWord and the "en" lookup in Audit depend on these names.
  QDir dir(SourceDir() + QStringLiteral("/src/res/strings"));
  for (const QString& file : dir.entryList({QStringLiteral("*.json")}, QDir::Files))
    out[Utf8(file.chopped(5))] = ReadTableFile(dir.filePath(file));
  return out;
}

// Adds each number that stands alone in the text: "{0, 47, 34}" adds 47 and 34. Digits inside a
// name such as IDS_5 are passed over, because the pattern needs a word boundary on both sides. A
// minus sign is not looked at, so "-1" would add 1.
void AddNumbers(const QString& list, std::set<uint32_t>& out) {
  static const QRegularExpression number(QStringLiteral("\\b[0-9]+\\b"));
  for (auto it = number.globalMatch(list); it.hasNext();) {
    // toUInt gives 0 for a number too large for it, and the test below drops that along with real
    // zeros.
    const uint32_t id = it.next().captured(0).toUInt();
    // String ids are 16-bit; a larger kStr... number is no string id.
    if (id > 0 && id <= 65535) out.insert(id);
  }
}

// Both ends belong to the range.
constexpr uint32_t kMenuIdsFrom = 42000, kMenuIdsTo = 42999;

// Struct types with a string id field, by name: the field's place among the
// struct's members ({int stage; uint32_t textId;} -> 1).
using TextFields = std::map<QString, int>;

// Finds the structs with a string id by the type and name of their members. Cutting "int stage;
// uint32_t textId;" at the semicolons puts textId at place 1. Places are counted in declarations,
// so each member needs its own for the place to fit the table rows. A struct body with inner
// braces is not matched at all.
TextFields FindTextFields(const QString& code) {
  TextFields out;
  static const QRegularExpression def(QStringLiteral("\\bstruct\\s+(\\w+)\\s*\\{([^{}]*)\\}"));
  // Anchored at both ends: the member must be a plain uint32_t whose name contains one of the four
  // words. A comment or qualifier in front of it keeps it from matching.
  static const QRegularExpression idField(
      QStringLiteral("^\\s*uint32_t\\s+\\w*(?:[tT]ext|[sS]tring|[tT]itle|[tT]ip)\\w*\\s*$"));
  for (auto it = def.globalMatch(code); it.hasNext();) {
    const auto m = it.next();
    const QStringList members = m.captured(2).split(u';', Qt::SkipEmptyParts);
    for (int i = 0; i < members.size(); ++i)
      if (idField.match(members[i]).hasMatch()) out[m.captured(1)] = i;
  }
  return out;
}

// The ids a source text asks for; menu texts also go to menuIds. Tables of
// structs whose type another file defines need that file's textFields.
void ScanSource(const QString& code, std::set<uint32_t>& asked, std::set<uint32_t>& menuIds,
                const TextFields& textFields = {}) {
  // kStr... constants and the IDS_... names, alone or as tables.
  static const QRegularExpression constant(
      QStringLiteral("\\b(?:kStr|IDS_)\\w*\\s*(\\[[0-9]*\\])?\\s*=\\s*(\\{[^}]*\\}|[0-9]+)"));
  // Group 2 is the right-hand side, a number or a whole braced list. The type is not part of the
  // pattern, so both names in "kStrYes = 259, kStrNo = 260" are found.
  for (auto it = constant.globalMatch(code); it.hasNext();)
    AddNumbers(it.next().captured(2), asked);
  // Id tables of a file that loads strings (kPrjErrStrings, kTips, ...).
  static const QRegularExpression loads(
      QStringLiteral("\\b(LoadLangString|LoadResString|Lang|Res|Str)\\("));
  // Plain uint32_t tables carry no mark that they hold string ids. They count only in a file that
  // also calls a loader; otherwise any table of numbers would be taken for ids.
  if (code.contains(loads)) {
    static const QRegularExpression table(
        QStringLiteral("\\buint32_t\\s+\\w+\\[[0-9]*\\]\\s*=\\s*\\{([^}]*)\\}"));
    for (auto it = table.globalMatch(code); it.hasNext();) AddNumbers(it.next().captured(1), asked);
    // Tables of structs with a string id field ({{STAGE_READ_LOG, 228}, ...}).
    TextFields fields = FindTextFields(code);
    // insert leaves existing keys alone, so a struct defined in this file wins over one of the
    // same name from elsewhere.
    fields.insert(textFields.begin(), textFields.end());
    // Group 1 is the struct type and group 2 all its rows. Rows with braces of their own do not
    // match.
    static const QRegularExpression structTable(QStringLiteral(
        "\\b(\\w+)\\s+\\w+\\[[0-9]*\\]\\s*=\\s*\\{((?:\\s*\\{[^{}]*\\}\\s*,?)+)\\s*\\}"));
    static const QRegularExpression row(QStringLiteral("\\{([^{}]*)\\}"));
    for (auto it = structTable.globalMatch(code); it.hasNext();) {
      const auto m = it.next();
      const auto field = fields.find(m.captured(1));
      // A table whose struct has no string id is skipped: the {640, 480} of a Size_S must not
      // become ids.
      if (field == fields.end()) continue;
      for (auto r = row.globalMatch(m.captured(2)); r.hasNext();) {
        // Only the value at the field's place is read. For {216, -1} with the id at place 0 that
        // is 216, and the -1 is never looked at. A row too short to reach the field is passed
        // over.
        const QStringList values = r.next().captured(1).split(u',');
        if (field->second < values.size()) AddNumbers(values[field->second], asked);
      }
    }
  }
  // Literal ids chosen by a condition: Lang(done ? 253 : 178).
  static const QRegularExpression choice(QStringLiteral(
      "\\b(?:LoadLangString|LoadResString|Lang|LangText|Res|Str)\\(([^;()]*\\?[^;()]*)\\)"));
  // Takes only numbers right after "?" or ":", so a number inside the condition is not mistaken
  // for an id. "stored ? 253 : opened ? 174 : 178" gives 253, 174 and 178.
  static const QRegularExpression branch(QStringLiteral("[?:]\\s*([0-9]+)\\b"));
  for (auto it = choice.globalMatch(code); it.hasNext();) {
    const QString arg = it.next().captured(1);
    for (auto b = branch.globalMatch(arg); b.hasNext();) AddNumbers(b.next().captured(1), asked);
  }
  // Literal ids given to the loaders, their wrappers and the calls that take
  // a string id (a progress text, a prompt).
  static const QRegularExpression call(
      QStringLiteral("\\b(LoadLangString|LoadResString|Lang|LangText|Res|Str|SetLangText|"
                     "StartProgress|SetPromptId)\\(\\s*(?:[\\w>.-]+\\s*,\\s*)?([0-9]+)\\b"));
  // One simple argument may stand before the id, as in SetLangText(twin, 42200).
  for (auto it = call.globalMatch(code); it.hasNext();) AddNumbers(it.next().captured(2), asked);
  // Command tables: {ID_..., text id, ...}; menu titles: MenuTitle(...).
  static const QRegularExpression row(QStringLiteral("\\{\\s*ID_\\w+\\s*,\\s*([0-9]+)\\b"));
  static const QRegularExpression title(QStringLiteral("\\bAddMenu\\([^,()]*,\\s*([0-9]+)\\)"));
  static const QRegularExpression langText(
      QStringLiteral("\\bSetLangText\\([^,()]*,\\s*([0-9]+)\\)"));
  // Only these three forms can mark a menu text. SetLangText was already matched above, but it is
  // repeated here so that its id can also reach menuIds; the sets absorb the duplicate.
  for (const QRegularExpression* re : {&row, &title, &langText})
    for (auto it = re->globalMatch(code); it.hasNext();) {
      const uint32_t id = it.next().captured(1).toUInt();
      // A command row without a text has 0 here, as {ID_TEST_MENU, 0, ...} does.
      if (id == 0) continue;
      asked.insert(id);
      // Tool tip tables share the row form; menu texts have their own block.
      if (id >= kMenuIdsFrom && id <= kMenuIdsTo) menuIds.insert(id);
    }
}

// Merges the ids of all the list files into one set, so Audit knows that an id is listed but not
// where. A file that cannot be opened is skipped, and its ids then show up as unlisted if the code
// asks for them.
std::set<uint32_t> ReadListed() {
  std::set<uint32_t> out;
  QDir dir(SourceDir() + QStringLiteral("/tests/settings/ids_in_use"));
  for (const QString& file : dir.entryList({QStringLiteral("*.txt")}, QDir::Files)) {
    QFile f(dir.filePath(file));
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) continue;
    while (!f.atEnd()) {
      QString line = QString::fromUtf8(f.readLine());
      // Cuts off a comment before the numbers are picked, or digits in it would pass for ids.
      line = line.left(line.indexOf(u'#') < 0 ? line.size() : line.indexOf(u'#'));
      // Numbers on a "block" line are not ids to add.
      if (line.trimmed().startsWith(QStringLiteral("block"))) continue;
      AddNumbers(line, out);
    }
  }
  return out;
}

AuditInput ReadTree() {
  AuditInput in;
  in.tables = ReadTables();
  QDirIterator it(SourceDir() + QStringLiteral("/src"),
                  {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                  QDirIterator::Subdirectories);
  // All sources are held in memory because they are gone through twice: the structs of every file
  // must be known before the first table is scanned.
  std::vector<QString> sources;
  while (it.hasNext()) {
    QFile f(it.next());
    if (f.open(QIODevice::ReadOnly)) sources.push_back(QString::fromUtf8(f.readAll()));
  }
  // A header may define the struct whose table a source file fills.
  TextFields fields;
  // merge keeps the entry already present, so among files that define a struct of the same name
  // the first one read counts.
  for (const QString& code : sources) fields.merge(FindTextFields(code));
  for (const QString& code : sources) ScanSource(code, in.asked, in.menuIds, fields);
  in.listed = ReadListed();
  return in;
}

// ---- the audit's own rules, on a small fixture

AuditInput Fixture() {
  // Breaks no rule, yet touches the exceptions: "GPS" is the same in both tables, 5001 is missing
  // from the German one, and the "&" of id 12 sits on a different letter. A new rule in Audit must
  // still let this pass.
  AuditInput in;
  in.tables["en"] = {{10, QStringLiteral("Copied %s files of %d")},
                     {11, QStringLiteral("Replace %s?\nIt goes.")},
                     {12, QStringLiteral("&Read Log...")},
                     {13, QStringLiteral("Upload to Flickr")},
                     {14, QStringLiteral("GPS")},
                     {5001, QStringLiteral("Very Good")}};
  in.tables["de"] = {{10, QStringLiteral("%s von %d Dateien kopiert")},
                     {11, QStringLiteral("%s ersetzen?\nEs geht verloren.")},
                     {12, QStringLiteral("Protokoll &lesen...")},
                     {13, QStringLiteral("Zu Flickr hochladen")},
                     {14, QStringLiteral("GPS")}};
  in.asked = {10, 11, 12};
  in.menuIds = {12};
  in.listed = {10, 11, 12};
  return in;
}

// Gives the cases below their meaning: since the untouched fixture has no findings, what they
// report comes from their one change.
TEST(StringAudit, SoundFixturePasses) {
  const auto findings = Audit(Fixture());
  EXPECT_TRUE(findings.empty()) << Describe(findings);
}

// One change to the German table and the start of the reason it must produce.
struct BreakCase {
  const char* what;
  uint32_t id;
  const char16_t* german;  // null: remove the id from the German table
  const char* reason;
};

class StringAuditBreaks : public ::testing::TestWithParam<BreakCase> {};

TEST_P(StringAuditBreaks, IsReportedWithIdTableAndReason) {
  const BreakCase& c = GetParam();
  // Each case gets its own copy, so changes do not add up.
  AuditInput in = Fixture();
  if (c.german)
    in.tables["de"][c.id] = QString::fromUtf16(c.german);
  else
    in.tables["de"].erase(c.id);
  const auto findings = Audit(in);
  // Looks for the expected finding only; a change may cause others as well.
  EXPECT_TRUE(Has(findings, c.id, "de", c.reason)) << c.what << "\n" << Describe(findings);
}

// Swapped order counts as a fault because printf takes its arguments by position: "%d ... %s"
// would read the text as a number. For id 99 the assignment adds a new entry, since the German
// table had none.
INSTANTIATE_TEST_SUITE_P(
    Cases, StringAuditBreaks,
    ::testing::Values(
        BreakCase{"dropped %s", 10, u"Dateien kopiert: %d", "printf conversions"},
        BreakCase{"%d turned %s", 10, u"%s von %s Dateien kopiert", "printf conversions"},
        BreakCase{"swapped order", 10, u"%d Dateien: %s kopiert", "printf conversions"},
        BreakCase{"second line lost", 11, u"%s ersetzen?", "line count"},
        BreakCase{"missing text", 11, nullptr, "missing"},
        BreakCase{"left in English", 11, u"Replace %s?\nIt goes.", "left in English"},
        BreakCase{"name kept, rest English", 13, u"Upload to Flickr", "left in English"},
        BreakCase{"menu without &", 12, u"Protokoll lesen...", "menu text"},
        BreakCase{"menu with two &", 12, u"&Protokoll &lesen...", "menu text"},
        BreakCase{"& on no letter", 12, u"Protokoll lesen&", "menu text"},
        BreakCase{"id English lacks", 99, u"Überzählig", "not in the English table"}));

TEST(StringAudit, CodeIdsMustBeInEnglishAndListed) {
  AuditInput in = Fixture();
  // 20 is in neither the table nor the lists and must be reported for both. 14 has an English text
  // and lacks only the listing.
  in.asked.insert(20);
  in.asked.insert(14);
  const auto findings = Audit(in);
  EXPECT_TRUE(Has(findings, 20, "en", "asked for")) << Describe(findings);
  EXPECT_TRUE(Has(findings, 20, "ids_in_use", "asked for")) << Describe(findings);
  EXPECT_TRUE(Has(findings, 14, "ids_in_use", "asked for")) << Describe(findings);
  EXPECT_FALSE(Has(findings, 14, "en", "asked for")) << Describe(findings);
  // English-only texts are asked for but stay out of the in-use lists.
  in.asked.insert(5001);
  EXPECT_FALSE(Has(Audit(in), 5001, "ids_in_use", "asked for")) << Describe(Audit(in));
}

TEST(StringAudit, ScannerFindsEveryWayCodeNamesAnId) {
  // Holds a sample of each form ScanSource knows, along with numbers it must leave out. A new
  // pattern there needs a sample here and its id in the expected set.
  const QString code = QStringLiteral(
      "constexpr uint32_t kStrUntitled = 341;\n"
      "constexpr uint32_t kStrYes = 259, kStrNo = 260;\n"
      "constexpr uint32_t kStrSpeeds[] = {353, 354};\n"
      "constexpr uint32_t kPrjErrStrings[3] = {0, 47, 34};\n"
      "LoadLangString(115, s); LoadResString(32, s); x = Lang(133) + Res(31) + Str(97);\n"
      "x = LangText(266); StartProgress(125); dlg.SetPromptId(254);\n"
      "{ID_FILE_NEW, 42001, \"Ctrl+N\", kAlways},\n"
      "{ID_MAPBTN_UNDO, 337}, {ID_TEST_MENU, 0, \"Ctrl+Alt+R\", kAlways},\n"
      "QMenu* file = AddMenu(bar, 42100);\n"
      "SetLangText(twin, 42200);\n"
      "enum : uint32_t { IDS_RATING_5 = 5000, IDS_NO = 5007 };\n"
      "const uint32_t texts[3] = {198, 199, 200};\n"
      "title = Lang(stored ? 253 : opened ? 174 : 178);\n"
      "struct StageText_S { int stage; uint32_t textId; };\n"
      "constexpr StageText_S kStageTexts[] = {{STAGE_READ, 228}, {STAGE_CLEAR, 230}};\n"
      "constexpr EdgeChoice_S kEdges[2] = {{209, 500}, {216, -1}};\n"
      "struct Size_S { int w; int h; };\n"
      "constexpr Size_S kSizes[] = {{640, 480}};\n");
  // The edge choices' struct is defined in a header: {uint32_t stringId; int edge;}.
  const TextFields header = FindTextFields(
      QStringLiteral("struct EdgeChoice_S {\n  uint32_t stringId;\n  int edge;\n};\n"));
  std::set<uint32_t> asked, menus;
  ScanSource(code, asked, menus, header);
  // Equality also catches ids too many: the array size 3, the zeros, the edge 500 and the sizes
  // 640 and 480 must not appear.
  EXPECT_EQ(asked, (std::set<uint32_t>{31,  32,  34,  47,  97,   115,  125,   133,   174,  178, 198,
                                       199, 200, 209, 216, 228,  230,  253,   254,   259,  260, 266,
                                       337, 341, 353, 354, 5000, 5007, 42001, 42100, 42200}));
  // 337 comes from a command row too, but lies outside the menu range and stays out.
  EXPECT_EQ(menus, (std::set<uint32_t>{42001, 42100, 42200}));
}

// ---- the tree itself

TEST(StringAudit, TablesAndCodeAgree) {
  const AuditInput in = ReadTree();
  // A new language changes this count. The two checks after it guard against a scan that finds
  // nothing, which would leave Audit little to compare and let the test pass without having
  // checked the code.
  ASSERT_EQ(in.tables.size(), 12u);
  ASSERT_GT(in.asked.size(), 200u);
  ASSERT_FALSE(in.menuIds.empty());
  const auto findings = Audit(in);
  EXPECT_TRUE(findings.empty()) << findings.size() << " findings:\n" << Describe(findings);
}

}  // namespace
