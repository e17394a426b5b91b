#include "utDM/stdiofileex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/testenv.h"
#include "utDM/utf.h"

namespace {
std::u16string U16(const std::filesystem::path& p) {
  return FromUtf8(p.string());
}

std::vector<std::u16string> ReadLines(const std::filesystem::path& p, bool* unicode) {
  CStdioFileEx f;
  std::vector<std::u16string> lines;
  EXPECT_TRUE(f.Open(U16(p).c_str(), CStdioFileEx::modeRead | CStdioFileEx::typeText));
  *unicode = f.m_bIsUnicodeText;
  std::u16string line;
  while (f.ReadString(line)) lines.push_back(line);
  return lines;
}
}  // namespace

TEST(StdioFileEx, UnicodePageStartsWithMarkAndKeepsLineFeeds) {
  auto path = testenv::MakeTempDir("page") / "page.htm";
  CStdioFileEx f;
  ASSERT_TRUE(f.Open(U16(path).c_str(), CStdioFileEx::modeCreate | CStdioFileEx::modeWrite |
                                            CStdioFileEx::modeWriteUnicode));
  EXPECT_TRUE(f.WriteString(u"<p>\né</p>"));
  EXPECT_TRUE(f.WriteString(u"\n"));  // not at position 0: no second mark
  EXPECT_TRUE(f.Close());
  EXPECT_EQ(testenv::ReadFile(path),
            std::string("\xFF\xFE<\0p\0>\0\n\0\xE9\0<\0/\0p\0>\0\n\0", 22));
}

TEST(StdioFileEx, ReadsLinesOfBothKindsWithoutLineEnds) {
  auto dir = testenv::MakeTempDir("lines");
  testenv::WriteFile(dir / "u8.txt", "one\r\ntwo\nthr\xC3\xA9\xE2\x82\xAC\rfour");
  std::string u16 = "\xFF\xFE";
  for (char16_t c : std::u16string(u"one\r\ntwo\nthré€\rfour")) {
    u16.push_back(char(c & 0xFF));
    u16.push_back(char(c >> 8));
  }
  testenv::WriteFile(dir / "u16.txt", u16);
  bool unicode = true;
  // A lone CR does not end a line when reading; it is dropped only at the end.
  std::vector<std::u16string> expect{u"one", u"two", u"thré€\rfour"};
  EXPECT_EQ(ReadLines(dir / "u8.txt", &unicode), expect);
  EXPECT_FALSE(unicode);
  EXPECT_EQ(ReadLines(dir / "u16.txt", &unicode), expect);
  EXPECT_TRUE(unicode);

  testenv::WriteFile(dir / "cr.txt", "last\r");
  EXPECT_EQ(ReadLines(dir / "cr.txt", &unicode), std::vector<std::u16string>{u"last"});
}

TEST(StdioFileEx, CodePageWriteIsUtf8AndFailuresAreReported) {
  auto dir = testenv::MakeTempDir("cp");
  CStdioFileEx f;
  ASSERT_TRUE(
      f.Open(U16(dir / "a.txt").c_str(), CStdioFileEx::modeCreate | CStdioFileEx::modeWrite));
  EXPECT_TRUE(f.WriteString(u"é\n"));
  EXPECT_TRUE(f.Close());
  EXPECT_EQ(testenv::ReadFile(dir / "a.txt"), "\xC3\xA9\n");

  CStdioFileEx g;
  int err = 0;
  EXPECT_FALSE(g.Open(U16(dir / "no" / "x.txt").c_str(),
                      CStdioFileEx::modeCreate | CStdioFileEx::modeWrite, &err));
  EXPECT_NE(err, 0);
  EXPECT_FALSE(g.WriteString(u"x"));
  std::u16string line;
  EXPECT_FALSE(g.ReadString(line));
}
