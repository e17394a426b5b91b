/*
 * Checks how typed number texts are read and how numbers are shown again. The reading tests run
 * tables of texts through the whole-number and decimal readers and compare the outcome and the
 * output value, which must keep its old content after a fault. The display test sets one interface
 * language after another; the fixture then puts back the automatic choice, because the language is
 * shared by the whole process. A further table covers turning a dialog label into a plain field
 * name.
 */
#include "settings/numbertext.h"

#include <gtest/gtest.h>

#include <climits>

#include "settings/langstring.h"

namespace {

struct WholeCase {
  const char* text;
  bool negativeAllowed;
  TypedNumberFault fault;
  // Compared only where the fault is kNone; rows with a fault carry 0 as a filler.
  int value;
};

// One rule for every number box: blanks around, "+" always, "-" only where
// the box takes negative numbers, digits and nothing else.
TEST(TypedNumber, WholeNumbers) {
  using F = TypedNumberFault;
  // The cases run with a limit of 999, which applies to the size without the sign: "-1000" is too
  // large even where negatives are allowed. A well-formed "-5" in a box without negatives has its
  // own fault, kNegative, while "--5" is no number at all. The text of 23 nines exceeds 64 bits
  // and must still be reported as too large.
  const WholeCase cases[] = {
      {"7", false, F::kNone, 7},
      {" 7", false, F::kNone, 7},
      {"7 \t", false, F::kNone, 7},
      {"+5", false, F::kNone, 5},
      {" +5 ", false, F::kNone, 5},
      {"-5", true, F::kNone, -5},
      {"+0", true, F::kNone, 0},
      {"-5", false, F::kNegative, 0},
      {"\u22125", true, F::kNone, -5},  // the typographic minus
      {"", false, F::kEmpty, 0},
      {"   ", false, F::kEmpty, 0},
      {"+", false, F::kNotANumber, 0},
      {"+ 5", false, F::kNotANumber, 0},
      {"--5", true, F::kNotANumber, 0},
      {"5-", true, F::kNotANumber, 0},
      {"1 000", false, F::kNotANumber, 0},
      {"1,000", false, F::kNotANumber, 0},
      {"1.5", false, F::kNotANumber, 0},
      {"12km", false, F::kNotANumber, 0},
      {"0x10", false, F::kNotANumber, 0},
      {"1e3", false, F::kNotANumber, 0},
      {"\uFF11\uFF12", false, F::kNotANumber, 0},  // full-width digits
      {"999", false, F::kNone, 999},
      {"1000", false, F::kTooLarge, 0},
      {"-1000", true, F::kTooLarge, 0},
      {"99999999999999999999999", false, F::kTooLarge, 0},
  };
  for (const WholeCase& c : cases) {
    // 4242 lies above the limit, so no accepted text can produce it and an unwanted write after a
    // fault shows up.
    int v = 4242;
    EXPECT_EQ(ReadTypedWhole(QString::fromUtf8(c.text), c.negativeAllowed, 999, &v), c.fault)
        << c.text;
    EXPECT_EQ(v, c.fault == F::kNone ? c.value : 4242) << c.text;
  }
  // The limit itself is accepted: INT_MAX passes, and one more is too large instead of wrapping to
  // a negative number.
  int v = 0;
  EXPECT_EQ(ReadTypedWhole(QStringLiteral("2147483647"), false, INT_MAX, &v), F::kNone);
  EXPECT_EQ(v, INT_MAX);
  EXPECT_EQ(ReadTypedWhole(QStringLiteral("2147483648"), false, INT_MAX, &v), F::kTooLarge);
}

struct DecimalCase {
  const char* text;
  bool negativeAllowed;
  // Tells only whether the text is accepted; which fault a refused text gives is not compared.
  bool ok;
  double value;
};

// A point or a comma is the decimal sign in every language; a text with two
// of them (a grouped number) is refused rather than read as another number.
TEST(TypedNumber, DecimalsWithPointOrComma) {
  // Digits may be missing on one side of the sign (",5" is 0.5, "5." is 5) but not on both.
  // Exponents, "nan" and "inf", which the C library's strtod would take, are refused, and so is a
  // pair of coordinates typed into one box.
  const DecimalCase cases[] = {
      {"11.2", false, true, 11.2},     {"11,2", false, true, 11.2},
      {" 11,25 ", false, true, 11.25}, {"+0,5", false, true, 0.5},
      {",5", false, true, 0.5},        {"5.", false, true, 5},
      {"-48,25", true, true, -48.25},  {"-48,25", false, false, 0},
      {"1.234,5", false, false, 0},    {"1,234,567", false, false, 0},
      {"1 234,5", false, false, 0},    {".", false, false, 0},
      {",", false, false, 0},          {"", false, false, 0},
      {"1e3", false, false, 0},        {"48.25, 11.6", true, false, 0},
      {"nan", false, false, 0},        {"inf", false, false, 0},
  };
  for (const DecimalCase& c : cases) {
    double v = 4242;
    const TypedNumberFault f = ReadTypedDecimal(QString::fromUtf8(c.text), c.negativeAllowed, &v);
    EXPECT_EQ(f == TypedNumberFault::kNone, c.ok) << c.text;
    EXPECT_DOUBLE_EQ(v, c.ok ? c.value : 4242) << c.text;
  }
}

// An access key added in brackets, as in the "(&S)" of the Chinese label, goes away whole, and the
// full-width colon counts as a colon. A doubled "&&" stands for one real ampersand and must
// survive as such.
TEST(TypedNumber, FieldNamesLoseColonAndAccessKey) {
  const struct {
    const char* label;
    const char* name;
  } cases[] = {{"Distance unit:", "Distance unit"},
               {"&Speed ", "Speed"},
               {"\u901F\u5EA6(&S)\uFF1A", "\u901F\u5EA6"},
               {"Fish && Chips:", "Fish & Chips"}};
  for (const auto& c : cases)
    EXPECT_EQ(TypedFieldName(QString::fromUtf8(c.label)), QString::fromUtf8(c.name)) << c.label;
}

class ShownNumberTest : public ::testing::Test {
 protected:
  void TearDown() override { SetDesiredLanguage(0); }
};

// Every interface language shows its own decimal sign; a text made with the
// C locale's point changes only where the point stands between digits.
TEST_F(ShownNumberTest, EachLanguageShowsItsDecimalSign) {
  const struct {
    const char* table;
    char sign;
  } signs[] = {{"en", '.'},    {"de", ','}, {"es", ','},    {"fr", ','},
               {"it", ','},    {"ja", '.'}, {"ko", '.'},    {"nl", ','},
               {"pt_BR", ','}, {"ru", ','}, {"zh_CN", '.'}, {"zh_TW", '.'}};
  for (const auto& s : signs) {
    LangId id = 0;
    for (const LangInfo_S& l : GetInterfaceLanguages())
      if (std::string(l.table) == s.table) id = l.id;
    // Zero also means the automatic choice, so a table name without a match must stop the test
    // here rather than run it in the user's language.
    ASSERT_NE(id, 0) << s.table;
    SetDesiredLanguage(id);
    const QString d = QString(QChar(s.sign));
    EXPECT_EQ(ShownDecimalSign(), QChar(s.sign)) << s.table;
    EXPECT_EQ(ShownNumber(11.2, 1), "11" + d + "2") << s.table;
    EXPECT_EQ(ShownNumber(-0.25, 2), "-0" + d + "25") << s.table;
    EXPECT_EQ(ShownNumber(12345.0, 0), "12345") << s.table;  // no grouping
    // In German this gives "48,25° N. 11,6 km": the point after "N" is followed by a blank and
    // stays.
    EXPECT_EQ(ShownDecimals(QStringLiteral("48.25\u00B0 N. 11.6 km")),
              "48" + d + "25\u00B0 N. 11" + d + "6 km")
        << s.table;
  }
}

}  // namespace
