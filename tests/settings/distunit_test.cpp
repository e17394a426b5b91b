/*
 * Checks the texts and conversions for distances in kilometres, altitudes in metres and speeds in
 * km/h. A unit number picks the system: 0 metric, 1 miles and feet, 2 nautical miles. The Format
 * functions report success and fill a number and a unit, while the Text functions join the two or
 * return an empty string. Unit choice and language are shared state, so the tests that change them
 * end by setting 0.
 */
#include "settings/distunit.h"

#include <gtest/gtest.h>

#include <limits>

#include "settings/langstring.h"

namespace {

struct TextCase {
  int unit;
  double value;
  const char* number;  // null: nothing is written
  // Null means that the call must fail. A unit with a null number, as for 1e300, checks only the
  // success and the unit.
  const char* unitText;
};

TEST(DistUnit, DistanceTexts) {
  // The size of the converted value picks the unit: 1.5 km is 0.93 miles, below one, so feet are
  // shown, while 1.61 km just reaches 1.0 mi. Nautical miles have no smaller unit. Metres are cut,
  // so 0.9995 km gives 999, but values with a decimal are rounded: 100 km is 53.996 NM and shows
  // 54.0.
  const TextCase cases[] = {
      {0, 1.0, "1.0", "km"},
      {0, 0.9995, "999", "m"},
      {0, -0.5, "-500", "m"},
      {0, -1.0, "-1.0", "km"},
      {0, 12.34, "12.3", "km"},
      // A tie rounds as the C library rounds.
      {0, 1.25, "1.2", "km"},
      {0, 0.0, "0", "m"},
      {1, 1.5, "4922", "ft"},
      {1, 2.0, "1.2", "mi"},
      {1, 1.61, "1.0", "mi"},
      {2, 0.1, "0.1", "NM"},
      {2, 100.0, "54.0", "NM"},
      {3, 5.0, nullptr, nullptr},
      {-1, 5.0, nullptr, nullptr},
      {0, std::numeric_limits<double>::quiet_NaN(), nullptr, nullptr},
      {0, 1e300, nullptr, "km"},
  };
  for (const TextCase& c : cases) {
    // The old texts reveal a failing call that writes to its outputs.
    QString number = QStringLiteral("old"), unitText = QStringLiteral("old");
    const bool ok = FormatDistanceText(DistUnit_S{c.unit}, c.value, number, unitText);
    if (!c.unitText) {
      EXPECT_FALSE(ok) << c.unit << " " << c.value;
      EXPECT_EQ(number, QStringLiteral("old"));
      EXPECT_EQ(unitText, QStringLiteral("old"));
      EXPECT_EQ(DistanceText(c.value, c.unit), QString());
      continue;
    }
    EXPECT_TRUE(ok);
    EXPECT_EQ(unitText, QString::fromLatin1(c.unitText)) << c.unit << " " << c.value;
    if (c.number) {
      EXPECT_EQ(number, QString::fromLatin1(c.number)) << c.unit << " " << c.value;
      EXPECT_EQ(DistanceText(c.value, c.unit),
                QString::fromLatin1(c.number) + u' ' + QString::fromLatin1(c.unitText));
    }
  }
}

TEST(DistUnit, AltitudeTexts) {
  // Altitudes are cut towards zero, so -12.7 becomes -12. The nautical system uses feet here,
  // unlike the point altitudes tested below.
  const TextCase cases[] = {
      {0, 1234.9, "1234", "m"}, {0, -12.7, "-12", "m"},       {1, 100.0, "328", "ft"},
      {2, 100.0, "328", "ft"},  {3, 100.0, nullptr, nullptr},
  };
  for (const TextCase& c : cases) {
    QString number, unitText;
    const bool ok = FormatAltitudeText(DistUnit_S{c.unit}, c.value, number, unitText);
    EXPECT_EQ(ok, c.number != nullptr) << c.unit;
    if (!c.number) continue;
    EXPECT_EQ(number, QString::fromLatin1(c.number));
    EXPECT_EQ(unitText, QString::fromLatin1(c.unitText));
  }
  EXPECT_EQ(AltitudeText(100.0, 1), QStringLiteral("328 ft"));
}

TEST(DistUnit, ConversionsAndTheSharedChoice) {
  EXPECT_DOUBLE_EQ(ConvertDistance(DistUnit_S{0}, 10.0), 10.0);
  EXPECT_DOUBLE_EQ(ConvertDistance(DistUnit_S{1}, 10.0), 6.21504);
  EXPECT_DOUBLE_EQ(ConvertDistance(DistUnit_S{2}, 10.0), 5.399568);
  // A conversion with an unknown unit returns the value unchanged, where the text functions fail.
  EXPECT_DOUBLE_EQ(ConvertDistance(DistUnit_S{7}, 10.0), 10.0);
  EXPECT_DOUBLE_EQ(ConvertByUnit(10.0, 1), 6.21504);
  // Both names reach the one holder.
  GetUnitChoice() = 2;
  EXPECT_EQ(DistUnit_S::g_GetDistUnit().unit, 2);
  DistUnit_S::g_GetDistUnit().unit = 0;
  EXPECT_EQ(GetUnitChoice(), 0);
}

TEST(DistUnit, SpeedsAndPointAltitudesKnowTwoSystems) {
  // Nautical miles show km/h and metres here.
  EXPECT_EQ(SpeedText(12.9, 0), QStringLiteral("12 km/h"));
  EXPECT_EQ(SpeedText(12.9, 2), QStringLiteral("12 km/h"));
  // Speeds are cut too: 12.9 * 0.621504 is 8.02 and shows 8.
  EXPECT_EQ(SpeedText(12.9, 1), QStringLiteral("8 mi/h"));
  EXPECT_DOUBLE_EQ(ConvertSpeed(1, 100.0), 62.1504);
  EXPECT_EQ(PointAltitudeText(1000.0, 1), QStringLiteral("3280 ft"));
  EXPECT_EQ(PointAltitudeText(1000.0, 2), QStringLiteral("1000 m"));
  EXPECT_EQ(SpeedText(std::numeric_limits<double>::infinity(), 0), QString());
}

// Grids and charts name a unit alike, in the interface language: the
// distance texts take their units where the speed and altitude texts do,
// and the language's decimal sign.
TEST(DistUnit, EveryUnitTextIsInTheInterfaceLanguage) {
  const struct {
    LangId lang;
    double km;
    int unit;
    const char* want;
  } cases[] = {
      {0x419, 12.34, 0, "12,3 \u043a\u043c"},           // км
      {0x419, 0.5, 0, "500 \u043c"},                    // м
      {0x419, 2.0, 1, "1,2 \u043c\u0438\u043b\u044c"},  // миль
      {0x407, 11.2, 0, "11,2 km"},
      {0x40C, 2.0, 2, "1,1 NM"},
      {0x411, 2.0, 1, "1.2 \u30de\u30a4\u30eb"},  // マイル
      {0x804, 12.34, 0, "12.3 \u516c\u91cc"},     // 公里
      {kLangEnglish, 100.0, 2, "54.0 NM"},
  };
  for (const auto& c : cases) {
    SetDesiredLanguage(c.lang);
    // The expected texts are read as UTF-8, so the compiler has to store these narrow literals in
    // that encoding.
    EXPECT_EQ(DistanceText(c.km, c.unit), QString::fromUtf8(c.want)) << c.lang;
    // The metres and feet of a distance are the charts' own texts.
    EXPECT_TRUE(DistanceText(0.5, 0).endsWith(u' ' + PointAltitudeUnitText(0))) << c.lang;
    EXPECT_TRUE(AltitudeText(10, 1).endsWith(u' ' + PointAltitudeUnitText(1))) << c.lang;
  }
  // The language stays set after the loop; 0 keeps the last row's choice from reaching later
  // tests.
  SetDesiredLanguage(0);
}

}  // namespace
