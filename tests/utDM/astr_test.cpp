/*
 * Checks the narrow string class through its public buffer and length, covering building,
 * trimming, cutting, searching, number parsing, copying and formatting. Contents are compared
 * through one helper that reads exactly length bytes. The raw buffer is examined directly where a
 * null pointer, a separate copy or the bytes past the text matter.
 */
#include "utDM/astr.h"

#include <gtest/gtest.h>

#include <string>

namespace {
// A null buffer reads as empty text here, so a comparison with "" cannot tell null from zero
// length.
std::string Text(const AStr_C& s) {
  return s.buffer ? std::string(s.buffer, size_t(s.length)) : "";
}
}  // namespace

TEST(AStr, FromWFoldsLatin1AndKeepsLowByte) {
  AStr_C s = AStr_C::FromW(u"àéîõüñçý ÀÉÎÕÜÑÇÝÿ æßø Ł");
  // æßø have no plain letter and stay as E6 DF F8; Ł is U+0141, so its low byte 0x41 comes out as
  // "A".
  EXPECT_EQ(Text(s), "aeiouncy AEIOUNCYy \xE6\xDF\xF8 \x41");
  std::u16string longText(3000, u'é');
  EXPECT_EQ(AStr_C::FromW(longText.c_str()).length, 3000);  // no 1023-byte bound here
  EXPECT_EQ(AStr_C::FromW(nullptr).buffer, nullptr);
}

TEST(AStr, TrimKeepsBytesAbove0x7F) {
  struct {
    const char* in;
    const char* left;
    const char* right;
  } cases[] = {
      {"  \t\r\nabc \n", "abc \n", "  \t\r\nabc"},
      {"\xE9t\xE9", "\xE9t\xE9", "\xE9t\xE9"},  // UTF-8 or Latin-1 text is not blank
      {" \xC3\xA9 ", "\xC3\xA9 ", " \xC3\xA9"},
      {" \t ", "", ""},
  };
  for (auto& c : cases) {
    AStr_C l = AStr_C::FromA(c.in), r = AStr_C::FromA(c.in);
    l.TrimLeft();
    r.TrimRight();
    EXPECT_EQ(Text(l), c.left);
    EXPECT_EQ(Text(r), c.right);
  }
  AStr_C blank = AStr_C::FromA("   ");
  blank.TrimRight();
  EXPECT_EQ(blank.buffer, nullptr);
}

TEST(AStr, MidBounds) {
  AStr_C s = AStr_C::FromA("abcdef");
  struct {
    int start, count;
    const char* expect;
  } cases[] = {{1, 2, "bc"}, {-4, 2, "ab"}, {2, 0, "cdef"}, {2, -1, "cdef"},
               {4, 9, "ef"}, {6, 1, ""},    {99, 1, ""}};
  for (auto& c : cases) {
    // The old text shows that Mid replaces the target even when the cut is empty. A start of -4
    // counts as 0, and a count of 0 or less runs to the end.
    AStr_C t = AStr_C::FromA("old");
    s.Mid(c.start, c.count, t);
    EXPECT_EQ(Text(t), c.expect) << c.start << "," << c.count;
  }
  s.Mid(2, 2, s);  // into itself
  EXPECT_EQ(Text(s), "cd");
}

TEST(AStr, FindToIntAndCopies) {
  AStr_C s = AStr_C::FromA("$PMTK001,182,3*3A");
  EXPECT_EQ(s.Find("182"), 9);
  EXPECT_EQ(s.Find("*"), 14);
  EXPECT_EQ(s.Find("x"), -1);
  EXPECT_EQ(s.Find(nullptr), -1);
  EXPECT_EQ(AStr_C().Find("a"), -1);

  EXPECT_EQ(AStr_C::FromA("  -42x").ToInt(), -42);
  EXPECT_EQ(AStr_C().ToInt(), 0);

  AStr_C t;
  s.CopyTo(t);
  EXPECT_EQ(Text(t), Text(s));
  EXPECT_NE(t.buffer, s.buffer);
  s.CopyTo(s);
  EXPECT_EQ(Text(s), "$PMTK001,182,3*3A");

  EXPECT_EQ(Text(AStr_C::FromLeftA("abcdef", 3)), "abc");
  EXPECT_EQ(Text(AStr_C::FromLeftA("ab", 5)), "ab");

  AStr_C f;
  f.Format("%s,%d,%.1f", "PMTK182", 7, 0.5);
  EXPECT_EQ(Text(f), "PMTK182,7,0.5");
  f.Append("*");
  f.Append(nullptr);
  EXPECT_EQ(Text(f), "PMTK182,7,0.5*");
  f.Reserve(40, true);
  EXPECT_EQ(std::string(f.buffer), "PMTK182,7,0.5*");
  // The text fills indexes 0 to 13, so this covers the terminator and every reserved byte up to
  // index 40.
  for (int i = 14; i <= 40; ++i) EXPECT_EQ(f.buffer[i], 0);  // zero-filled
}
