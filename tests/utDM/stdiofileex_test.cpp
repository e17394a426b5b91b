/*
 * Checks a text file class that writes through a descriptor handed to it and reads by file name.
 * Writing produces either UTF-16 with a leading byte order mark or UTF-8 without one. Reading
 * recognises both kinds and returns lines as UTF-16 without their line ends. Files are closed
 * before their bytes are compared, so that no text is still waiting to be written.
 */
#include "utDM/stdiofileex.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "common/testenv.h"
#include "utDM/utf.h"

namespace {
// A descriptor to write path through, as the program's creation path hands
// one over; -1 when it cannot be opened.
int WriteFd(const std::filesystem::path& path) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

std::u16string U16(const std::filesystem::path& p) {
  return FromUtf8(p.string());
}

// Returns the file's lines and whether Open took it for UTF-16; the flag is read before the first
// line, so it must be set by opening alone.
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
  ASSERT_TRUE(f.Attach(WriteFd(path), CStdioFileEx::modeCreate | CStdioFileEx::modeWrite |
                                          CStdioFileEx::modeWriteUnicode));
  EXPECT_TRUE(f.WriteString(u"<p>\né</p>"));
  EXPECT_TRUE(f.WriteString(u"\n"));  // not at position 0: no second mark
  EXPECT_TRUE(f.Close());
  // The length is given because the text holds zero bytes: 2 for the mark plus 10 characters of 2
  // bytes each.
  EXPECT_EQ(testenv::ReadFile(path),
            std::string("\xFF\xFE<\0p\0>\0\n\0\xE9\0<\0/\0p\0>\0\n\0", 22));
}

TEST(StdioFileEx, ReadsLinesOfBothKindsWithoutLineEnds) {
  auto dir = testenv::MakeTempDir("lines");
  testenv::WriteFile(dir / "u8.txt", "one\r\ntwo\nthr\xC3\xA9\xE2\x82\xAC\rfour");
  std::string u16 = "\xFF\xFE";
  // Writes each unit low byte first, matching the FF FE mark.
  for (char16_t c : std::u16string(u"one\r\ntwo\nthré€\rfour")) {
    u16.push_back(char(c & 0xFF));
    u16.push_back(char(c >> 8));
  }
  testenv::WriteFile(dir / "u16.txt", u16);
  // Starting from true means the UTF-8 file must actively clear the flag.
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
  ASSERT_TRUE(f.Attach(WriteFd(dir / "a.txt"), CStdioFileEx::modeCreate | CStdioFileEx::modeWrite));
  EXPECT_TRUE(f.WriteString(u"é\n"));
  EXPECT_TRUE(f.Close());
  EXPECT_EQ(testenv::ReadFile(dir / "a.txt"), "\xC3\xA9\n");

  CStdioFileEx g;
  int err = 0;
  // The folder "no" does not exist, so the descriptor is -1 and Attach must report an error.
  EXPECT_FALSE(g.Attach(WriteFd(dir / "no" / "x.txt"),
                        CStdioFileEx::modeCreate | CStdioFileEx::modeWrite, &err));
  EXPECT_NE(err, 0);
  // A name is opened for reading only: files are made by the creation path.
  err = 0;
  testenv::WriteFile(dir / "kept.txt", "kept");
  EXPECT_FALSE(g.Open(U16(dir / "kept.txt").c_str(),
                      CStdioFileEx::modeCreate | CStdioFileEx::modeWrite, &err));
  EXPECT_EQ(err, EINVAL);
  // The unchanged content shows that the refused Open did not empty the file despite modeCreate.
  EXPECT_EQ(testenv::ReadFile(dir / "kept.txt"), "kept");
  // g has not been opened successfully, so writing and reading both return false.
  EXPECT_FALSE(g.WriteString(u"x"));
  std::u16string line;
  EXPECT_FALSE(g.ReadString(line));
}
