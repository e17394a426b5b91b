/*
 * Pins down the edge behaviour of the low-level text functions, mostly in pairs for char and
 * char16_t text. The copy functions take the source first and the target second, and a null source
 * is a defined input throughout: it empties a target, finds nothing or reads as zero. Case folding
 * stops at A-Z, while accent folding is a separate step used when narrowing. The functions that
 * return static buffers keep one per thread, so their results need no freeing and survive calls
 * made by other threads.
 */
#include "utDM/textprim.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <string>
#include <thread>

TEST(TextPrim, CopyReturnsPastSourceNulAndNullEmptiesTarget) {
  char a[8] = "xyz";
  const char* src = "ab";
  // The result points into the source, one past its NUL: two characters and the NUL give src + 3.
  // That lets a caller walk on through texts stored back to back.
  EXPECT_EQ(StrCopy(src, a), src + 3);
  EXPECT_STREQ(a, "ab");
  EXPECT_EQ(StrCopy(nullptr, a), nullptr);
  EXPECT_STREQ(a, "");

  char16_t w[8] = u"xyz";
  const char16_t* wsrc = u"ab";
  EXPECT_EQ(WcsCopy(wsrc, w), wsrc + 3);
  EXPECT_EQ(std::u16string(w), u"ab");
  WcsCat(u"cd", w);
  EXPECT_EQ(std::u16string(w), u"abcd");
  // Appending null does not leave the target as it was: it empties it, just as copying null does.
  WcsCat(nullptr, w);
  EXPECT_EQ(std::u16string(w), u"");

  // The duplicate comes from the C heap and belongs to the caller, who releases it with free; a
  // null source gives null and nothing to release.
  char16_t* dup = WcsDup(u"héllo");
  EXPECT_EQ(std::u16string(dup), u"héllo");
  std::free(dup);
  EXPECT_EQ(WcsDup(nullptr), nullptr);
}

// One row serves both widths, since the expected place is an index and not a pointer. Null text
// and null pattern are allowed and count as not found.
struct FindCase {
  const char* text;
  const char* pattern;
  int index;  // -1: not found
};

class FindStrTest : public testing::TestWithParam<FindCase> {};

TEST_P(FindStrTest, NarrowAndWideAgree) {
  const FindCase& c = GetParam();
  const char* a = StrFindStr(c.text, c.pattern);
  EXPECT_EQ(a ? int(a - c.text) : -1, c.index);
  std::u16string wt, wp;
  if (c.text) wt.assign(c.text, c.text + std::char_traits<char>::length(c.text));
  if (c.pattern) wp.assign(c.pattern, c.pattern + std::char_traits<char>::length(c.pattern));
  // The wide copies cannot hold null themselves, so null is passed on separately to keep it
  // distinct from empty text.
  const char16_t* w = WcsFindStr(c.text ? wt.c_str() : nullptr, c.pattern ? wp.c_str() : nullptr);
  EXPECT_EQ(w ? int(w - wt.c_str()) : -1, c.index);
}

// An empty pattern is not found, unlike with strstr, which would return the start of the text. In
// "xaab" the a at index 1 is followed by another a, so the match is the next one, at index 2.
INSTANTIATE_TEST_SUITE_P(Cases, FindStrTest,
                         testing::Values(FindCase{"abcabd", "abd", 3}, FindCase{"abcabd", "b", 1},
                                         FindCase{"abcabd", "abx", -1},
                                         // The last character never occurs after a candidate.
                                         FindCase{"aaaa", "ab", -1}, FindCase{"xaab", "ab", 2},
                                         FindCase{"abc", "", -1}, FindCase{"", "a", -1},
                                         FindCase{nullptr, "a", -1}, FindCase{"abc", nullptr, -1},
                                         FindCase{"ab", "abc", -1}));

TEST(TextPrim, ChrFindsFirstOccurrenceOrNull) {
  const char* t = "a.b.c";
  EXPECT_EQ(StrChr(t, '.'), t + 1);
  EXPECT_EQ(StrChr(t, 'x'), nullptr);
  EXPECT_EQ(StrChr(nullptr, 'x'), nullptr);
  const char16_t* w = u"a.b.c";
  EXPECT_EQ(WcsChr(w, u'c'), w + 4);
  EXPECT_EQ(WcsChr(nullptr, u'c'), nullptr);
}

TEST(TextPrim, EqualityComparesLengthAndUnitsWithAsciiCaseOnly) {
  EXPECT_TRUE(StrIsEqual("abc", "abc"));
  EXPECT_FALSE(StrIsEqual("abc", "abcd"));
  EXPECT_TRUE(WcsIsEqual(u"Track", u"TRACK", true));
  EXPECT_FALSE(WcsIsEqual(u"Track", u"TRACK", false));
  EXPECT_FALSE(WcsIsEqual(u"Track", u"Tracks", true));
  EXPECT_FALSE(WcsIsEqual(u"Ä", u"ä", true));  // no folding beyond A-Z
  EXPECT_FALSE(WcsIsEqual(u"@", u"`", true));  // 0x40/0x60 are not letters
  EXPECT_TRUE(WcsIsEqual(u"Medium", u"medium", true));
}

// Key, value, file and project names: only A-Z and a-z meet, whatever the
// system language; a NUL inside a name is compared like any other unit.
TEST(TextPrim, SameNoAsciiCaseFoldsOnlyAsciiLetters) {
  using namespace std::string_literals;
  struct {
    std::u16string a, b;
    bool same;
  } cases[] = {
      {u"Software\\Ombrix", u"SOFTWARE\\ombrix", true},
      {u"", u"", true},
      {u"Track", u"Tracks", false},
      {u"Track", u"Trace", false},
      {u"[", u"{", false},            // 0x20 apart, but not letters
      {u"\u00C4", u"\u00E4", false},  // no folding beyond A-Z
      {u"I", u"\u0131", false},       // nor the Turkish dotless i
      {u"k", u"\u212A", false},       // nor the Kelvin sign
      {u"a\0B"s, u"A\0b"s, true},
      {u"a\0B"s, u"A\0c"s, false},
      {u"a\0"s, u"A"s, false},
  };
  // The names may hold NUL units, so a failure is reported by row number instead of by text.
  int row = 0;
  for (const auto& c : cases) {
    EXPECT_EQ(SameNoAsciiCase(c.a, c.b), c.same) << "row " << row;
    EXPECT_EQ(SameNoAsciiCase(c.b, c.a), c.same) << "row " << row;
    ++row;
  }
  // Walks the first 256 units: 'A' (65) must become 97, while '@' (64) and '[' (91), just outside
  // the range, stay as they are.
  for (char16_t u = 0; u < 0x100; ++u) {
    bool upper = u >= u'A' && u <= u'Z';
    EXPECT_EQ(FoldAsciiCase(u), upper ? char16_t(u + 32) : u) << int(u);
  }
}

TEST(TextPrim, WcsToIntReadsSignAndLeadingDigits) {
  // Reading stops at the first unit that is not a digit, and leading blanks are not skipped, so "
  // 5" gives 0. A sign without digits also gives 0.
  struct {
    const char16_t* text;
    int value;
  } cases[] = {{u"-12ab", -12}, {u"+", 0},  {u"+7", 7}, {u"", 0},    {nullptr, 0},
               {u"42", 42},     {u" 5", 0}, {u"-0", 0}, {u"007x", 7}};
  for (auto& c : cases) EXPECT_EQ(WcsToInt(c.text), c.value) << (c.text ? "text" : "null");
}

TEST(TextPrim, FoldLatin1LetterMapsAccentedLettersOnly) {
  // Folding covers only the accented letters up to 255; 0x100 is an A with a macron, yet it comes
  // back unchanged.
  struct {
    char16_t from, to;
  } cases[] = {{192, 'A'},
               {197, 'A'},
               {199, 'C'},
               {203, 'E'},
               {207, 'I'},
               {209, 'N'},
               {214, 'O'},
               {220, 'U'},
               {221, 'Y'},
               {229, 'a'},
               {231, 'c'},
               {235, 'e'},
               {239, 'i'},
               {241, 'n'},
               {246, 'o'},
               {252, 'u'},
               {253, 'y'},
               {255, 'y'},
               // Unchanged: ligatures, eth, multiplication, slashed o, thorn, sharp s ...
               {198, 198},
               {208, 208},
               {215, 215},
               {216, 216},
               {222, 222},
               {223, 223},
               {230, 230},
               {240, 240},
               {247, 247},
               {248, 248},
               {254, 254},
               {0x100, 0x100},
               {'a', 'a'},
               {191, 191}};
  for (auto& c : cases) EXPECT_EQ(FoldLatin1Letter(c.from), c.to) << int(c.from);
}

TEST(TextPrim, WidenToStaticReadsBytesAsUnsigned) {
  // Sign extension would turn the byte 0xE9 into 0xFFE9; the expected unit is 0x00E9.
  const char16_t* w = WidenToStatic("a\xE9\xFF\x80");
  EXPECT_EQ(std::u16string(w), std::u16string({u'a', 0x00E9, 0x00FF, 0x0080}));
  EXPECT_EQ(std::u16string(WidenToStatic(nullptr)), u"");
  std::string longText(5000, 'x');
  EXPECT_EQ(std::u16string(WidenToStatic(longText.c_str())).size(), 5000u);
}

TEST(TextPrim, NarrowFoldToStaticIsBoundedAndFolds) {
  EXPECT_STREQ(NarrowFoldToStatic(u"Crème brûlée Æ"), "Creme brulee \xC6");
  EXPECT_STREQ(NarrowFoldToStatic(nullptr), "");
  // A unit above 255 is cut to its low byte, so 0x0141 becomes 0x41, the letter A. The escape ends
  // before the x, which is not a hex digit.
  EXPECT_STREQ(NarrowFoldToStatic(u"\u0141x"), "\x41x");  // low byte of U+0141
  std::u16string longText(3000, u'z');
  // Longer text is cut to 1023 characters, whereas WidenToStatic returns all 5000 of its long
  // text.
  EXPECT_EQ(std::string(NarrowFoldToStatic(longText.c_str())), std::string(1023, 'z'));
}

TEST(TextPrim, StaticBuffersAreNotSharedBetweenThreads) {
  const char* mine = NarrowFoldToStatic(u"main");
  const char16_t* mineW = WidenToStatic("main");
  std::thread other([] {
    EXPECT_STREQ(NarrowFoldToStatic(u"reader thread"), "reader thread");
    EXPECT_EQ(std::u16string(WidenToStatic("reader thread")), u"reader thread");
  });
  // The join makes sure the other thread has used both functions before the first thread's
  // pointers are read again; a shared buffer would now hold "reader thread".
  other.join();
  EXPECT_STREQ(mine, "main");
  EXPECT_EQ(std::u16string(mineW), u"main");
}
