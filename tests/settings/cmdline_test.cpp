/*
 * Builds a CCmdLineParser from a literal text and reads the keys back through HasKeyName and
 * GetKeyValue. One parameterized test runs over the table of texts near the end; it checks the
 * listed keys first and then probes a fixed set of names that must not have become keys. Two plain
 * tests cover the case of the names asked for and a parser made without text.
 */
#include "settings/cmdline.h"

#include <gtest/gtest.h>

#include <map>

namespace {

struct Case {
  const char16_t* text;
  // Keys stand here in lower case, values as typed. An empty value means that the key is present
  // without one.
  std::map<QString, QString> keys;
};

class CmdLineTest : public ::testing::TestWithParam<Case> {};

TEST_P(CmdLineTest, KeysAndValues) {
  const Case& c = GetParam();
  CCmdLineParser parser(c.text);
  for (const auto& [key, value] : c.keys) {
    EXPECT_TRUE(parser.HasKeyName(key)) << key.toStdString();
    const QString* got = parser.GetKeyValue(key);
    ASSERT_NE(got, nullptr) << key.toStdString();
    EXPECT_EQ(*got, value) << key.toStdString();
  }
  // Nothing else was taken as a key.
  for (const char* other : {"home", "u", "trip.qmm", "my", "1.qmm", "test", "a", "k", "z"}) {
    if (!c.keys.count(other)) {
      EXPECT_FALSE(parser.HasKeyName(other)) << other;
      // An absent key gives a null pointer, whereas a bare key such as "-a" gives a pointer to an
      // empty string.
      EXPECT_EQ(parser.GetKeyValue(other), nullptr) << other;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Parser, CmdLineTest,
    ::testing::Values(Case{u"-test:testProjectFunction", {{"test", "testProjectFunction"}}},
                      Case{u"/TEST:testProjectFunction", {{"test", "testProjectFunction"}}},
                      Case{u"-a -b:x -c", {{"a", ""}, {"b", "x"}, {"c", ""}}},
                      Case{u"-k:\"two words\" -z", {{"k", "two words"}, {"z", ""}}},
                      Case{u"-k:\"never closed", {{"k", "never closed"}}},
                      Case{u"-k:", {{"k", ""}}},
                      Case{u"C:\\my-files\\a.txt", {{"files\\a.txt", ""}}},
                      Case{u"-k:1 -k:2", {{"k", "1"}}}, Case{u"-Name:Value", {{"name", "Value"}}},
                      Case{u"-", {}}, Case{u"", {}},
                      // Absolute paths of this platform are file arguments.
                      Case{u"/home/u/trip.qmm", {}}, Case{u"/trip.qmm", {}},
                      Case{u"-test:x /home/u/my-trip.qmm -z", {{"test", "x"}, {"z", ""}}},
                      Case{u"\"/home/u/my trip-1.qmm\" -a", {{"a", ""}}},
                      Case{u"/k:/home/u/trip.qmm", {{"k", "/home/u/trip.qmm"}}}));

TEST(CmdLineParserTest, KeysAskedForAreLowerCased) {
  CCmdLineParser parser(u"-test:testProjectFunction");
  EXPECT_TRUE(parser.HasKeyName("TEST"));
  ASSERT_NE(parser.GetKeyValue("Test"), nullptr);
  // Only the key lookup ignores case; the value and the stored command line keep their capitals.
  EXPECT_EQ(*parser.GetKeyValue("Test"), "testProjectFunction");
  EXPECT_EQ(parser.CommandLine(), "-test:testProjectFunction");
}

TEST(CmdLineParserTest, NullTextGivesAnEmptyParser) {
  CCmdLineParser parser;
  EXPECT_FALSE(parser.HasKeyName("test"));
  EXPECT_EQ(parser.GetKeyValue("test"), nullptr);
}

}  // namespace
