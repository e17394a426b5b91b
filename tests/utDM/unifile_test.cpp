/*
 * Checks how UTF-16 text reaches disk and comes back, byte by byte. TextBuf_S collects text and
 * writes it through uniFile_S, which converts it according to an encoding number: 1 is UTF-8
 * without a mark, 2 is UTF-8 with one, and 3 is little-endian UTF-16 with a mark and with line
 * feeds written as CR LF. For reading, 0 accepts what is found and the open call stores the result
 * in the same field. Written text is buffered and a split character is held back, so a file is
 * complete only after a successful close. Writers take an open descriptor, readers a path.
 */
#include "utDM/unifile.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <string>

#include "common/testenv.h"
#include "utDM/textbuf.h"
#include "utDM/utf.h"

namespace {
std::u16string U16(const std::string& s) {
  return FromUtf8(s);
}

// A descriptor to write path through, as the program's creation path hands
// one over; -1 when it cannot be opened.
int WriteFd(const std::filesystem::path& path) {
  // O_TRUNC matters because tests write the same path more than once; leftovers of an earlier,
  // longer file would spoil the byte comparison.
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

std::string Hex(const std::string& bytes) {
  static const char* d = "0123456789ABCDEF";
  std::string out;
  // Bytes must be unsigned here: 0xF0 as a signed char would shift to a negative index into the
  // digit table.
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}

// Writes text through TextBuf_S in one encoding and returns the file's bytes.
std::string WriteBytes(const std::u16string& text, int encoding) {
  auto path = testenv::MakeTempDir("enc") / "out.txt";
  TextBuf_S buf;
  // The length is passed so that a NUL unit inside the text is stored too; Append without a length
  // takes the text up to its NUL.
  buf.Append(text.c_str(), int(text.size()));
  EXPECT_TRUE(buf.WriteToFile(WriteFd(path), encoding));
  return testenv::ReadFile(path);
}
}  // namespace

struct EncodeCase {
  const char* name;
  std::u16string text;
  int encoding;
  std::string bytes;
};

class EncodeTest : public testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeTest, BytesOnDisk) {
  const EncodeCase& c = GetParam();
  EXPECT_EQ(Hex(WriteBytes(c.text, c.encoding)), Hex(c.bytes));
}

// Expected bytes holding NULs need an explicit length, or the string would end at the first one.
// For "a\nb" in encoding 3 that is 10: two for the mark and two each for a, CR, LF and b.
INSTANTIATE_TEST_SUITE_P(
    Cases, EncodeTest,
    testing::Values(
        EncodeCase{"Utf8LineFeed", u"a\nb", 1, "a\nb"},
        EncodeCase{"Utf8MarkLineFeed", u"a\nb", 2,
                   "\xEF\xBB\xBF"
                   "a\nb"},
        EncodeCase{"Utf16LineFeed", u"a\nb", 3,
                   std::string("\xFF\xFE"
                               "a\0\r\0\n\0b\0",
                               10)},
        // A CR LF already in the text is not doubled; a lone CR stays.
        EncodeCase{"Utf16CrLf", u"a\r\nb", 3,
                   std::string("\xFF\xFE"
                               "a\0\r\0\n\0b\0",
                               10)},
        EncodeCase{"Utf16LoneCr", u"a\rb", 3,
                   std::string("\xFF\xFE"
                               "a\0\r\0b\0",
                               8)},
        EncodeCase{"Utf16TwoLineFeeds", u"\n\n", 3, std::string("\xFF\xFE\r\0\n\0\r\0\n\0", 10)},
        EncodeCase{"Utf8NonBmp", u"\U0001F600", 2, "\xEF\xBB\xBF\xF0\x9F\x98\x80"},
        EncodeCase{"Utf16NonBmp", u"\U0001F600", 3, std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6)},
        EncodeCase{"Utf8TwoAndThreeBytes", u"é€", 1, "\xC3\xA9\xE2\x82\xAC"},
        // Lone surrogates and NUL units write nothing in UTF-8.
        EncodeCase{"Utf8LoneSurrogates", std::u16string({u'x', 0xD800, u'y', 0xDC00, 0, u'z'}), 1,
                   "xyz"}),
    [](const testing::TestParamInfo<EncodeCase>& i) { return std::string(i.param.name); });

TEST(UniFile, NonBmpSampleMatchesIconv) {
  if (!testenv::HaveProgram("iconv")) GTEST_SKIP() << "iconv not installed";
  const std::u16string sample = u"Zürich – 東京 \U0001F600 \U00010348 Ωmega";
  auto dir = testenv::MakeTempDir("iconv");
  TextBuf_S buf;
  buf.Append(sample.c_str());
  ASSERT_TRUE(buf.WriteToFile(WriteFd(dir / "u8.txt"), 1));
  ASSERT_TRUE(buf.WriteToFile(WriteFd(dir / "u16.txt"), 3));
  std::string u8 = testenv::ReadFile(dir / "u8.txt");
  std::string u16 = testenv::ReadFile(dir / "u16.txt");
  ASSERT_EQ(u16.substr(0, 2), "\xFF\xFE");
  // iconv told to read UTF-16LE treats a leading mark as a character and would pass it on, while
  // encoding 1 writes none, so the mark is removed before comparing.
  testenv::WriteFile(dir / "u16-nomark.txt", u16.substr(2));

  std::string fromIconv;
  ASSERT_EQ(
      testenv::Run({"iconv", "-f", "UTF-16LE", "-t", "UTF-8", (dir / "u16-nomark.txt").string()},
                   &fromIconv),
      0);
  EXPECT_EQ(Hex(u8), Hex(fromIconv));
  ASSERT_EQ(testenv::Run({"iconv", "-f", "UTF-8", "-t", "UTF-16LE", (dir / "u8.txt").string()},
                         &fromIconv),
            0);
  EXPECT_EQ(Hex(u16.substr(2)), Hex(fromIconv));
}

TEST(UniFile, OpenReadMatchesMarkAgainstWantedEncoding) {
  auto dir = testenv::MakeTempDir("open");
  testenv::WriteFile(dir / "bom8.txt",
                     "\xEF\xBB\xBF"
                     "abc");
  testenv::WriteFile(dir / "bom16.txt", std::string("\xFF\xFE"
                                                    "a\0",
                                                    4));
  testenv::WriteFile(dir / "plain.txt", "abc");
  testenv::WriteFile(dir / "halfbom.txt",
                     "\xEF\xBB"
                     "x");
  // A wanted encoding must agree with the mark, and 0 takes any. Text without a mark counts as
  // UTF-8 and is reported as 2, the same as marked UTF-8. Half a mark is no mark, so "halfbom.txt"
  // opens like plain text.
  struct {
    const char* file;
    int wanted;
    bool ok;
    int found;
  } cases[] = {
      {"bom8.txt", 3, false, 0},    {"bom8.txt", 0, true, 2},   {"bom8.txt", 2, true, 2},
      {"bom16.txt", 3, true, 3},    {"bom16.txt", 0, true, 3},  {"bom16.txt", 2, false, 0},
      {"plain.txt", 0, true, 2},    {"plain.txt", 3, false, 0}, {"halfbom.txt", 0, true, 2},
      {"missing.txt", 0, false, 0},
  };
  for (auto& c : cases) {
    uniFile_S f;
    f.mode = UNIFILE_READ;
    f.encoding = c.wanted;
    bool ok = uniFileOpenRead(U16((dir / c.file).string()).c_str(), &f);
    EXPECT_EQ(ok, c.ok) << c.file << " wanted " << c.wanted;
    if (ok) {
      EXPECT_EQ(f.encoding, c.found) << c.file;
      EXPECT_EQ(f.open, 1);
      EXPECT_EQ(uniFileWrite(&f, u"x", 1), -1);  // open for reading
    }
    // Closing is allowed after a failed open as well and leaves the record marked as not open.
    uniFileClose(&f);
    EXPECT_EQ(f.open, 0);
  }
}

TEST(UniFile, ReadsUtf16InChunksOf4095Units) {
  auto path = testenv::MakeTempDir("read") / "big.txt";
  std::string bytes = "\xFF\xFE";
  for (int i = 0; i < 10000; ++i) {
    // The values repeat after 300 units, which does not divide 4095, so a lost or repeated chunk
    // would show up as a shifted pattern. None of them is zero, which would end a read early.
    char16_t u = char16_t(0x4E00 + i % 300);
    bytes.push_back(char(u & 0xFF));
    bytes.push_back(char(u >> 8));
  }
  testenv::WriteFile(path, bytes);
  uniFile_S f;
  f.encoding = 3;
  ASSERT_TRUE(uniFileOpenRead(U16(path.string()).c_str(), &f));
  // Has to hold 4096 units: a read delivers up to 4095 and puts a NUL after them. 10000 units
  // therefore arrive as 4095, 4095 and 1810.
  char16_t buf[4096];
  std::vector<int> counts;
  int n;
  int index = 0;
  while ((n = uniFileRead(&f, buf)) > 0) {
    counts.push_back(n);
    EXPECT_EQ(buf[n], 0);
    for (int i = 0; i < n; ++i, ++index) ASSERT_EQ(buf[i], char16_t(0x4E00 + index % 300));
  }
  EXPECT_EQ(counts, (std::vector<int>{4095, 4095, 1810}));
  EXPECT_EQ(uniFileRead(&f, buf), 0);
  uniFileClose(&f);
}

TEST(UniFile, ReadStopsAtZeroUnitAndRefusesUtf8) {
  auto dir = testenv::MakeTempDir("read0");
  testenv::WriteFile(dir / "z.txt", std::string("\xFF\xFE"
                                                "a\0b\0\0\0c\0",
                                                10));
  // The default mode and encoding are enough to open either kind of marked file for reading.
  uniFile_S f;
  ASSERT_TRUE(uniFileOpenRead(U16((dir / "z.txt").string()).c_str(), &f));
  char16_t buf[4096];
  // The count stops before the zero unit, so the c behind it is not delivered.
  EXPECT_EQ(uniFileRead(&f, buf), 2);
  EXPECT_EQ(std::u16string(buf), u"ab");
  uniFileClose(&f);

  testenv::WriteFile(dir / "u8.txt",
                     "\xEF\xBB\xBF"
                     "abc");
  uniFile_S g;
  ASSERT_TRUE(uniFileOpenRead(U16((dir / "u8.txt").string()).c_str(), &g));
  // The report goes to standard output, so capturing has to start before the read. The return
  // value alone, 0, looks like the end of the file.
  testing::internal::CaptureStdout();
  EXPECT_EQ(uniFileRead(&g, buf), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Assertion failed in file ..\\..\\utDM\\uniFile, line 188.\n\n");
  uniFileClose(&g);
}

TEST(UniFile, SurrogatePairSplitAcrossWritesStaysOneCharacter) {
  auto path = testenv::MakeTempDir("split") / "s.txt";
  uniFile_S f;
  f.encoding = 1;
  ASSERT_TRUE(uniFileOpenWrite(WriteFd(path), &f));
  const char16_t pair[] = u"\U0001F600";
  // The high half cannot be encoded alone, yet it is counted as taken and kept in the record. Once
  // the low half arrives, the two become one four-byte character instead of two dropped lone
  // surrogates.
  EXPECT_EQ(uniFileWrite(&f, pair, 1), 1);
  EXPECT_EQ(uniFileWrite(&f, pair + 1, 1), 1);
  EXPECT_TRUE(uniFileClose(&f));
  EXPECT_EQ(Hex(testenv::ReadFile(path)), "F0 9F 98 80");
}

// Text far longer than one write buffer, with every kind of character
// landing on buffer edges: written whole or in uneven pieces (splitting
// pairs and CR LF), the file holds the reference conversion.
TEST(UniFile, LongMixedTextMatchesTheReferenceWholeOrInPieces) {
  // A fixed seed gives the same text and the same piece lengths on each run, so a failure can be
  // repeated.
  std::mt19937 rng(7);
  const std::u16string marks[] = {u"é", u"€", u"\U0001F600", u"\n", u"\r\n", u"\r", u"\x7F"};
  std::u16string text;
  while (text.size() < 300000) {
    // The run may be empty, so two marks can meet: a lone CR followed by LF then forms a CR LF,
    // which the reference below leaves as it is.
    for (uint32_t k = rng() % 300; k > 0; --k) text += char16_t(u' ' + rng() % 95);
    text += marks[rng() % std::size(marks)];
  }
  std::string utf16 = "\xFF\xFE";
  for (size_t i = 0; i < text.size(); ++i) {
    // Builds the expected UTF-16 bytes by looking back one unit: a CR goes in only before a line
    // feed that does not already follow one. The writer must reach the same result when CR and LF
    // come in separate calls.
    if (text[i] == u'\n' && (i == 0 || text[i - 1] != u'\r')) utf16.append("\r\0", 2);
    utf16 += char(text[i] & 0xFF);
    utf16 += char(text[i] >> 8);
  }
  const struct {
    int encoding;
    std::string bytes;
  } cases[] = {{1, ToUtf8(text)}, {3, utf16}};

  auto dir = testenv::MakeTempDir("long");
  for (const auto& c : cases) {
    for (bool pieces : {false, true}) {
      SCOPED_TRACE(testing::Message() << "encoding " << c.encoding << (pieces ? " in pieces" : ""));
      auto path = dir / "out.txt";
      uniFile_S f;
      f.encoding = c.encoding;
      ASSERT_TRUE(uniFileOpenWrite(WriteFd(path), &f));
      for (size_t at = 0; at < text.size();) {
        // Pieces run from 1 to 70000 units, capped at what is left; otherwise a single call takes
        // the whole text.
        int n =
            pieces ? int(std::min<size_t>(1 + rng() % 70000, text.size() - at)) : int(text.size());
        ASSERT_EQ(uniFileWrite(&f, text.data() + at, n), n);
        at += size_t(n);
      }
      ASSERT_TRUE(uniFileClose(&f));
      const std::string got = testenv::ReadFile(path);
      // The sizes must match first, because the mismatch call below reads as many expected bytes
      // as the file has.
      ASSERT_EQ(got.size(), c.bytes.size());
      auto diff = std::mismatch(got.begin(), got.end(), c.bytes.begin());
      EXPECT_EQ(diff.first, got.end()) << "first differing byte at " << (diff.first - got.begin());
    }
  }
}

// Both pointers are moved on by the converter and stop after the last character it wrote whole, so
// a caller can resume there. With "a€" and room for 3 bytes, a takes one and the euro sign needs
// three of the remaining two, so the source stops at 1; room for 4 is just enough. A high
// surrogate at the very end is reported as short input, not as invalid, since its partner may
// still follow.
TEST(Utf16ToUtf8, ResultsLeavePositionsAfterLastCompleteCharacter) {
  struct {
    const char* name;
    std::u16string src;
    size_t room;
    int result;
    size_t srcDone;
    std::string out;
  } cases[] = {
      {"done", u"aé€\U0001F600", 16, UTF_CONV_OK, 5, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"endsInPair", std::u16string({u'a', 0xD83D}), 16, UTF_CONV_SRC_SHORT, 1, "a"},
      {"targetFull", u"a€", 3, UTF_CONV_DST_FULL, 1, "a"},
      {"targetExact", u"a€", 4, UTF_CONV_OK, 2, "a\xE2\x82\xAC"},
      {"loneLow", std::u16string({u'a', 0xDC00, u'b'}), 16, UTF_CONV_INVALID, 1, "a"},
      {"highThenText", std::u16string({0xD800, u'b'}), 16, UTF_CONV_INVALID, 0, ""},
      {"pairNeedsFour", u"\U0001F600", 3, UTF_CONV_DST_FULL, 0, ""},
  };
  for (auto& c : cases) {
    char out[16] = {};
    const char16_t* s = c.src.data();
    char* d = out;
    EXPECT_EQ(Utf16ToUtf8(&s, c.src.data() + c.src.size(), &d, out + c.room), c.result) << c.name;
    EXPECT_EQ(size_t(s - c.src.data()), c.srcDone) << c.name;
    EXPECT_EQ(std::string(out, size_t(d - out)), c.out) << c.name;
  }
}

TEST(TextBuf, GrowsInSteps) {
  // Capacity counts units in steps of 8192. 8190 units stay within one step, 8191 already take the
  // second although text and NUL would just fit, and 20000 need three.
  struct {
    int append;
    int capacity;
  } cases[] = {{100, 8192}, {8190, 8192}, {8191, 16384}, {20000, 24576}};
  for (auto& c : cases) {
    TextBuf_S b;
    std::u16string text(size_t(c.append), u'x');
    EXPECT_TRUE(b.Append(text.c_str()));
    EXPECT_EQ(b.capacity, c.capacity) << c.append;
    EXPECT_EQ(b.length, c.append);
    EXPECT_EQ(b.buffer[b.length], 0);
  }
  TextBuf_S b;
  EXPECT_FALSE(b.Append(nullptr));
  EXPECT_EQ(b.Grow(0), 1);
  EXPECT_EQ(b.capacity, 8192);
  b.Append(u"keep");
  // Even a request for no extra room adds a full step once a buffer exists, and the text is
  // carried over.
  EXPECT_EQ(b.Grow(0), 1);
  EXPECT_EQ(b.capacity, 16384);
  EXPECT_EQ(std::u16string(b.buffer), u"keep");
  EXPECT_EQ(b.buffer[16383], 0);
  b.AppendFormat(u" %s %d %.1f", u"n", 3, 0.25);
  // 0.25 lies exactly between 0.2 and 0.3 and is rounded to the even digit.
  EXPECT_EQ(std::u16string(b.buffer), u"keep n 3 0.2");
  b.Clear();
  // Clear keeps the memory, so the buffer can still be read and holds an empty text; only Free
  // gives it up.
  EXPECT_EQ(b.length, 0);
  EXPECT_EQ(b.buffer[0], 0);
  b.Free();
  EXPECT_EQ(b.buffer, nullptr);
  EXPECT_EQ(b.capacity, 0);
}

TEST(TextBuf, WriteToFileReportsEveryFailure) {
  auto dir = testenv::MakeTempDir("write");
  TextBuf_S empty;
  auto emptyPath = dir / "empty.txt";
  // Having nothing to write counts as failure, although the file is opened and receives its mark.
  EXPECT_FALSE(empty.WriteToFile(WriteFd(emptyPath), 3));
  EXPECT_EQ(testenv::ReadFile(emptyPath), "\xFF\xFE");  // created, mark only

  TextBuf_S b;
  b.Append(u"data\n");
  auto zeroPath = dir / "zero.txt";
  EXPECT_FALSE(b.WriteToFile(WriteFd(zeroPath), 0));
  EXPECT_EQ(testenv::ReadFile(zeroPath), "");  // an unknown encoding writes nothing
  // The folder does not exist, so WriteFd yields -1, which has to be reported as a failed write.
  EXPECT_FALSE(b.WriteToFile(WriteFd(dir / "no" / "such" / "x.txt"), 1));

  // A full disk: the write or the close fails and must be reported.
  if (std::filesystem::exists("/dev/full")) {
    // Five bytes can sit in the write buffer, so the error may appear only when closing flushes
    // them. The larger text below makes about 200000 bytes.
    EXPECT_FALSE(b.WriteToFile(WriteFd("/dev/full"), 1));
    TextBuf_S big;
    std::u16string text(100000, u'x');
    big.Append(text.c_str());
    EXPECT_FALSE(big.WriteToFile(WriteFd("/dev/full"), 3));
  }
}
