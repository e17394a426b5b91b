/*
 * Checks printf-style formatting into UTF-16 and narrow strings: integers, floating point, text
 * and unknown conversions. The last test shows that numbers keep a decimal point even when the
 * process locale uses a comma.
 */
#include "utDM/strformat.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <cstdlib>

#include "common/testenv.h"

TEST(StrFormat, IntegerConversionsAndFlags) {
  EXPECT_EQ(FormatW(u"%d|%5d|%-5d|%05d|%+d", -42, 7, 7, 7, 7), u"-42|    7|7    |00007|+7");
  EXPECT_EQ(FormatW(u"%u %x %X %08x %o", 4000000000u, 255u, 255u, 0xBEEFu, 8u),
            u"4000000000 ff FF 0000beef 10");
  EXPECT_EQ(FormatW(u"%ld %lld %I64d %llu", -5L, -1234567890123LL, 9876543210123LL,
                    18446744073709551615ull),
            u"-5 -1234567890123 9876543210123 18446744073709551615");
  // The length prefix cuts the value down: 70000 - 65536 = 4464 and 300 - 256 = 44.
  EXPECT_EQ(FormatW(u"%hd %hhu %zu", 70000, 300, size_t(12)), u"4464 44 12");
  EXPECT_EQ(FormatW(u"%*d|%-*d|%.3d", 4, 1, 3, 2, 5), u"   1|2  |005");
  EXPECT_EQ(FormatA("%d %08X %lld", 12, 0x1Au, 1LL << 40), "12 0000001A 1099511627776");
}

TEST(StrFormat, FloatingConversionsMatchTheCLibrary) {
  // 2.5 lies exactly between 2 and 3 and goes to the even digit, so the result is 2.
  EXPECT_EQ(FormatW(u"%f %.6f %.2f %.0f", 1.5, -0.1, 2.345, 2.5), u"1.500000 -0.100000 2.35 2");
  EXPECT_EQ(FormatW(u"%g %g %g %e", 0.0001, 123456789.0, 100.0, 12345.678),
            u"0.0001 1.23457e+08 100 1.234568e+04");
  EXPECT_EQ(FormatW(u"%10.3f|%-10.1f|%+.1f", 3.14159, 2.0, 2.0), u"     3.142|2.0       |+2.0");
  EXPECT_EQ(FormatA("%f", 1e20), "100000000000000000000.000000");
  // 1e300 has 301 digits before the point, and ".0" makes 303.
  EXPECT_EQ(FormatA("%.1f", 1e300).size(), 303u);  // longer than any fixed buffer
}

TEST(StrFormat, TextConversionsReadTheirOwnWidth) {
  EXPECT_EQ(FormatW(u"<%s>", u"héllo €"), u"<héllo €>");
  EXPECT_EQ(FormatW(u"<%6s|%-6s|%.2s>", u"ab", u"ab", u"abcd"), u"<    ab|ab    |ab>");
  EXPECT_EQ(FormatW(u"%c%c", u'€', 'x'), u"€x");
  EXPECT_EQ(FormatW(u"[%s]", static_cast<const char16_t*>(nullptr)), u"[]");
  // In the wide function %s takes UTF-16 text, while %hs and %S take narrow UTF-8; in the narrow
  // function %s is narrow and %ls and %S are wide.
  EXPECT_EQ(FormatW(u"%hs/%S", "utf-8 é", "x"), u"utf-8 é/x");
  EXPECT_EQ(FormatA("%s %ls %S", "a", u"é", u"€"), "a \xC3\xA9 \xE2\x82\xAC");
  EXPECT_EQ(FormatW(u"100%% %s", u"sure"), u"100% sure");
  // A text with a character outside the Basic Multilingual Plane.
  EXPECT_EQ(FormatW(u"%s!", u"\U0001F600"), u"\U0001F600!");
}

TEST(StrFormat, TrailingAndUnknownConversionsStayAsWritten) {
  EXPECT_EQ(FormatW(u"50%"), u"50%");
  // An unknown conversion uses up no argument, so %d still receives 3.
  EXPECT_EQ(FormatW(u"%y|%d", 3), u"%y|3");
}

TEST(StrFormat, DecimalPointIgnoresTheProcessLocale) {
  // Build a locale whose decimal separator is a comma, as a Qt program gets
  // from a German environment.
  auto dir = testenv::MakeTempDir("locale");
  if (!testenv::HaveProgram("localedef") || testenv::Run({"localedef", "-i", "de_DE", "-f", "UTF-8",
                                                          (dir / "de_DE.UTF-8").string()}) != 0)
    GTEST_SKIP() << "cannot build a de_DE locale here";
  const char* oldLocPath = std::getenv("LOCPATH");
  // The C library searches LOCPATH when the locale is set, so this has to come before setlocale.
  setenv("LOCPATH", dir.c_str(), 1);
  ASSERT_NE(setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
  char probe[32];
  snprintf(probe, sizeof probe, "%.1f", 1.5);
  EXPECT_STREQ(probe, "1,5");  // the C library alone would write a comma

  EXPECT_EQ(FormatW(u"%f %.2f %g", 1.5, 2.25, 0.5), u"1.500000 2.25 0.5");
  EXPECT_EQ(FormatA("%f", 48.25), "48.250000");
  EXPECT_EQ(FormatDouble(-122.084), "-122.084000");
  // 0.125 is exact in binary, so this is a true tie and goes to the even digit.
  EXPECT_EQ(FormatDouble(0.125, 2), "0.12");
  EXPECT_EQ(FormatDoubleW(11.5, 1), u"11.5");

  // Locale and environment are shared by the whole process, so both are put back for the tests
  // that follow.
  setlocale(LC_ALL, "C");
  if (oldLocPath)
    setenv("LOCPATH", oldLocPath, 1);
  else
    unsetenv("LOCPATH");
}
