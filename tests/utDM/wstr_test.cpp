/*
 * Covers the wide string class: building, growing, formatting, in-place rewriting and splitting. A
 * string owns a NUL-terminated buffer whose text length is kept in length, or has no buffer and
 * length 0; ExpectWellFormed checks that rule after operations that change the text. The rewriting
 * methods share one signature, so a table of member pointers covers them. Split differs in handing
 * its result to the caller, who must release it with FreeStrArray.
 */
#include "utDM/wstr.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
std::u16string Text(const WStr_C& s) {
  return s.buffer ? std::u16string(s.buffer, size_t(s.length)) : u"";
}

void ExpectWellFormed(const WStr_C& s) {
  if (s.buffer) {
    EXPECT_EQ(s.buffer[s.length], 0);
    // Catches a stale length as well as a NUL left inside the text.
    EXPECT_EQ(std::char_traits<char16_t>::length(s.buffer), size_t(s.length));
  } else {
    EXPECT_EQ(s.length, 0);
  }
}
}  // namespace

TEST(WStr, ConstructionGivesOwnBuffers) {
  WStr_C a = WStr_C::FromW(u"abc");
  WStr_C b = WStr_C::FromCopy(a);
  EXPECT_NE(a.buffer, b.buffer);
  EXPECT_EQ(Text(b), u"abc");
  WStr_C c = a;  // copy is a value copy too
  EXPECT_NE(c.buffer, a.buffer);
  EXPECT_EQ(WStr_C::FromW(nullptr).buffer, nullptr);
  EXPECT_EQ(WStr_C::FromW(u"").buffer, nullptr);
  ExpectWellFormed(a);
}

TEST(WStr, FromAWidensBytesAsUnsigned) {
  WStr_C s = WStr_C::FromA("caf\xE9 \xFF");
  EXPECT_EQ(Text(s), std::u16string({u'c', u'a', u'f', 0xE9, u' ', 0xFF}));
}

TEST(WStr, FromLeftTakesWholeStringOutsideRange) {
  WStr_C s = WStr_C::FromW(u"abcdef");
  // A count from 1 up to the length cuts the text; zero, negative and larger counts give all of
  // it, not an empty string.
  struct {
    int n;
    const char16_t* expect;
  } cases[] = {{2, u"ab"}, {6, u"abcdef"}, {0, u"abcdef"}, {-3, u"abcdef"}, {9, u"abcdef"}};
  for (auto& c : cases) {
    WStr_C l = WStr_C::FromLeft(s, c.n);
    EXPECT_EQ(Text(l), c.expect) << c.n;
    ExpectWellFormed(l);
  }
}

TEST(WStr, AssignAppendAndReserve) {
  WStr_C s;
  s.Append(u"ab");
  s.Append(nullptr);
  s.Append(u"");
  // The source is the string's own buffer, which growing may replace, so its text must be copied
  // before the old buffer goes.
  s.AppendStr(s);  // appending itself doubles the text
  EXPECT_EQ(Text(s), u"abab");
  s.AssignStr(s);
  EXPECT_EQ(Text(s), u"abab");
  s.Assign(nullptr);
  EXPECT_EQ(s.buffer, nullptr);
  s.Assign(u"xyz");
  s.Reserve(10, true);
  EXPECT_EQ(std::u16string(s.buffer), u"xyz");
  EXPECT_EQ(s.length, 3);
  s.Reserve(2, true);  // old text does not fit: new buffer starts empty
  EXPECT_EQ(s.buffer[0], 0);
  s.Free();
  EXPECT_EQ(s.buffer, nullptr);
  EXPECT_EQ(s.length, 0);
}

TEST(WStr, FormatReadsWideTextArguments) {
  WStr_C s;
  // %s takes char16_t text here, and 3.456 is rounded to two places as 3.46.
  s.Format(u"%s=%d (%.2f)", u"Länge", 12, 3.456);
  EXPECT_EQ(Text(s), u"Länge=12 (3.46)");
  ExpectWellFormed(s);
}

struct EditCase {
  const char* name;
  void (WStr_C::*op)();
  const char16_t* in;
  const char16_t* out;
};

class WStrEditTest : public testing::TestWithParam<EditCase> {};

TEST_P(WStrEditTest, Rewrites) {
  const EditCase& c = GetParam();
  WStr_C s = WStr_C::FromW(c.in);
  (s.*c.op)();
  EXPECT_EQ(Text(s), c.out);
  ExpectWellFormed(s);
}

// TrimLeft removes blanks but not tabs. StripTags puts a CR LF where each tag stood and leaves a <
// without a closing > alone. In the last row "x\n\r\n" first loses its final LF, then the CR now
// at the end; the LF that is left is not looked at again and comes out as a backslash and n.
INSTANTIATE_TEST_SUITE_P(
    Cases, WStrEditTest,
    testing::Values(EditCase{"TrimBlanks", &WStr_C::TrimLeft, u"   a b ", u"a b "},
                    EditCase{"TrimOnlySpace", &WStr_C::TrimLeft, u"\tx", u"\tx"},
                    EditCase{"TrimAllBlank", &WStr_C::TrimLeft, u"    ", u""},
                    EditCase{"UncPath", &WStr_C::BackslashToSlash, u"\\\\server\\share\\a.jpg",
                             u"//server/share/a.jpg"},
                    EditCase{"HtmlKeepsAmpersand", &WStr_C::EscapeHtml, u"a & b <i>\r\nc>",
                             u"a & b &lt;i&gt;<br />c&gt;"},
                    EditCase{"HtmlUnchanged", &WStr_C::EscapeHtml, u"plain", u"plain"},
                    EditCase{"StripTags", &WStr_C::StripTags, u"<b>Name</b>text<br>",
                             u"\r\nName\r\ntext\r\n"},
                    EditCase{"StripNoTags", &WStr_C::StripTags, u"a < b", u"a < b"},
                    EditCase{"JsDropsTrailingCrLf", &WStr_C::EscapeJs, u"line\r\n", u"line"},
                    EditCase{"JsLfThenCrInside", &WStr_C::EscapeJs, u"a\n\rb", u"a\\n\\rb"},
                    EditCase{"JsQuotes", &WStr_C::EscapeJs, u"say \"hi\" 'x' c:\\t\t",
                             u"say \\\"hi\\\" \\'x\\' c:\\\\t\\t"},
                    // Trailing line feeds go first, then trailing carriage returns.
                    EditCase{"JsTrailingLfCrLf", &WStr_C::EscapeJs, u"x\n\r\n", u"x\\n"}),
    [](const testing::TestParamInfo<EditCase>& i) { return std::string(i.param.name); });

TEST(WStr, SplitSkipsEmptyParts) {
  struct {
    const char16_t* text;
    const char16_t* seps;
    std::vector<std::u16string> parts;
  } cases[] = {
      {u"a,,b", u",", {u"a", u"b"}},
      {u",,,", u",", {}},
      {u"whole", u",", {u"whole"}},
      {u",a;b,", u",;", {u"a", u"b"}},
      {u"UserAddPOI:::12:34", u":", {u"UserAddPOI", u"12", u"34"}},
  };
  for (auto& c : cases) {
    WStr_C s = WStr_C::FromW(c.text);
    char16_t** arr = nullptr;
    // Separators are single characters from a set, not one longer text, so ",;" splits at either.
    // Runs of them make no empty parts: ":::" separates just once.
    int n = s.Split(c.seps, &arr);
    ASSERT_EQ(n, int(c.parts.size()));
    ASSERT_NE(arr, nullptr);  // even 0 parts give an array with its null entry
    for (int i = 0; i < n; ++i) EXPECT_EQ(std::u16string(arr[i]), c.parts[size_t(i)]);
    EXPECT_EQ(arr[n], nullptr);
    // The array is the caller's to release on each round; the call also clears the pointer.
    FreeStrArray(&arr);
    EXPECT_EQ(arr, nullptr);
  }
  // Starts from a value that is not null to show that Split overwrites it. An empty text or
  // separator set gives no array at all, while text made only of separators gives one with just
  // its null entry.
  char16_t** arr = reinterpret_cast<char16_t**>(1);
  EXPECT_EQ(WStr_C().Split(u",", &arr), 0);
  EXPECT_EQ(arr, nullptr);
  EXPECT_EQ(WStr_C::FromW(u"a,b").Split(u"", &arr), 0);
  EXPECT_EQ(arr, nullptr);
}

TEST(WStr, SplitStopsAt4095Parts) {
  std::u16string text;
  for (int i = 0; i < 5000; ++i) text += u"x,";
  WStr_C s = WStr_C::FromW(text.c_str());
  char16_t** arr = nullptr;
  // The array holds 4095 parts and the closing null, 4096 entries in all; the remaining 905 parts
  // are left out.
  EXPECT_EQ(s.Split(u",", &arr), 4095);
  EXPECT_EQ(arr[4095], nullptr);
  FreeStrArray(&arr);
}
