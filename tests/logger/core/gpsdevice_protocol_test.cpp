// Wire-protocol rules of the logger link as tables: framing, parsing of replies,
// sentence bodies and the arithmetic of the log memory.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "logger/core/gpsprotocol.h"
#include "logger/core/handframed.h"
#include "logger/core/logdecode.h"

namespace {

using loggertest::S;

// Feeds text to a framer the way the reader does (one pass per sentence) and
// returns every completed sentence as its fields joined by '|'.
std::vector<std::string> Frame(const std::string& text) {
  SentenceFramer_C f;
  std::vector<std::string> out;
  f.BeginPass();
  for (unsigned char c : text) {
    // Push() returns true on the byte that completes a sentence, and Fields() is read at that
    // moment, before BeginPass() lets the framer move on to the next one.
    if (f.Push(c)) {
      std::string joined;
      // The bar goes before each field but the first, so empty fields stay visible as neighbouring
      // bars: PMTK001,,,3 becomes PMTK001|||3.
      for (size_t i = 0; i < f.Fields().size(); ++i) joined += (i ? "|" : "") + f.Fields()[i];
      out.push_back(joined);
      f.BeginPass();
    }
  }
  return out;
}

// One row of the framing table: the raw bytes fed in and the sentences that must come out, in
// order. An empty list means that nothing may be completed.
struct FrameCase {
  const char* what;
  std::string input;
  std::vector<std::string> sentences;
};

class Framing : public testing::TestWithParam<FrameCase> {};

TEST_P(Framing, Sentences) {
  EXPECT_EQ(Frame(GetParam().input), GetParam().sentences);
}

// Digits and the line ending pass through unchanged, so lowering the tail of a framed sentence
// affects only the checksum letters A to F.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(tolower(c));
  return s;
}

// The checksum digits are taken as given and not computed, which lets a row carry a wrong value.
std::string WithChecksum(const std::string& body, const char* cs) {
  return "$" + body + "*" + cs + "\r\n";
}

// In the framed text of A,1 the checksum digits start at index 5, behind the five characters
// $A,1*. A sentence without a star is still delivered, but only with the fields a comma has
// closed, so tail is left out. A field may have 4351 characters, which leaves room for the 4096
// hex digits of a full 2048-byte memory reply. One more character costs that sentence but not the
// one after it.
INSTANTIATE_TEST_SUITE_P(
    Table, Framing,
    testing::Values(
        FrameCase{"ack", S("PMTK001,182,2,3"), {"PMTK001|182|2|3"}},
        FrameCase{"lower-case checksum digits", "$A,1*" + Lower(S("A,1").substr(5)), {"A|1"}},
        FrameCase{"wrong checksum", WithChecksum("PMTK182,3,3,50", "00"), {}},
        FrameCase{"one checksum digit", "$PMTK182,3,3,50*4\r\n", {}},
        FrameCase{"checksum not hexadecimal", "$PMTK182,3,3,50*G1\r\n", {}},
        FrameCase{
            "no star: only fields closed by commas", "$PKWL001,VRN,tail\r\n", {"PKWL001|VRN"}},
        FrameCase{
            "noise around sentences", "xx" + S("A,1") + "yy" + S("B,2") + "\n", {"A|1", "B|2"}},
        FrameCase{
            "a line feed alone ends a sentence", "$A,1*" + S("A,1").substr(5, 2) + "\n", {"A|1"}},
        FrameCase{
            "junk after the checksum", "$A,1*" + S("A,1").substr(5, 2) + "x\r\n" + S("C"), {"C"}},
        FrameCase{"empty fields kept", S("PMTK001,,,3"), {"PMTK001|||3"}},
        FrameCase{"longest field accepted",
                  S("D," + std::string(4351, 'A')),
                  {"D|" + std::string(4351, 'A')}},
        FrameCase{"over-long field dropped, next sentence kept",
                  S("D," + std::string(4352, 'A')) + S("E"),
                  {"E"}}));

// The cut after ten characters falls behind $PMTK182,3, in the middle of the sentence. BeginPass()
// must therefore keep a half-read sentence and not start afresh.
TEST(Framing, TwoReadsOfOneSentenceAndALateLineFeed) {
  std::string s = S("PMTK182,3,8,1F3A0");
  SentenceFramer_C f;
  f.BeginPass();
  for (size_t i = 0; i < 10; ++i) EXPECT_FALSE(f.Push(s[i]));
  f.BeginPass();  // next read
  bool done = false;
  // The loop stops short of the line feed, so completion can only come from the carriage return.
  // Push() stands left of the || because the other order would stop feeding bytes once done is
  // true.
  for (size_t i = 10; i < s.size() - 1; ++i) done = f.Push(s[i]) || done;
  EXPECT_TRUE(done) << "CR completes it";
  EXPECT_EQ(f.Fields(), (std::vector<std::string>{"PMTK182", "3", "8", "1F3A0"}));
  f.BeginPass();
  // The line feed that arrives one pass late must not produce a second, empty sentence.
  EXPECT_FALSE(f.Push('\n'));
  EXPECT_EQ(f.GetState(), SentenceFramer_C::AFTER_SENTENCE);
}

TEST(Checksums, FramingAndHexDigits) {
  EXPECT_EQ(FrameSentenceText("PMTK182,2,8"), S("PMTK182,2,8"));
  EXPECT_EQ(FrameSentenceText("PKWL000,KWL"), S("PKWL000,KWL"));
  char hex[2];
  // The two digits are written without a terminating zero, so the buffer holds exactly two
  // characters and the string is built with an explicit length. The value 0F checks that the
  // leading zero is kept.
  ByteToHex(0xA5, hex);
  EXPECT_EQ(std::string(hex, 2), "A5");
  ByteToHex(0x0F, hex);
  EXPECT_EQ(std::string(hex, 2), "0F");
}

TEST(ReplyParsing, HexAndDecimalNumbersAreStrict) {
  struct Case {
    const char* text;
    bool ok;
    uint32_t value;
  };
  // Up to eight digits of either case are accepted, which is the full range of 32 bits. Nine
  // digits, a sign, a leading blank or an empty text are refused and not read in part.
  const Case hex[] = {{"0", true, 0},   {"1F3A0", true, 0x1F3A0}, {"ffFFffFF", true, 0xFFFFFFFF},
                      {"", false, 0},   {"123456789", false, 0},  {"12G4", false, 0},
                      {"-1", false, 0}, {" 12", false, 0}};
  for (const Case& c : hex) {
    uint32_t v = 77;
    EXPECT_EQ(HexToInt(c.text, &v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
  int d = 0;
  EXPECT_TRUE(DecimalToInt("-25", &d));
  EXPECT_EQ(d, -25);
  EXPECT_FALSE(DecimalToInt("12x", &d));
  EXPECT_FALSE(DecimalToInt("", &d));
  // The value 1234567890 would fit a 32-bit int, so the accepted range is narrower than the type
  // and no digit sum can overflow.
  EXPECT_FALSE(DecimalToInt("1234567890", &d)) << "no overflow";
}

TEST(ReplyParsing, HexDataIsBoundedAndChecked) {
  uint8_t buf[kLoggerDataReplyMax];
  EXPECT_EQ(HexToBytes("00FFa07B", buf, kLoggerDataReplyMax), 4);
  EXPECT_EQ(buf[1], 0xFF);
  EXPECT_EQ(buf[2], 0xA0);
  EXPECT_EQ(buf[3], 0x7B);
  EXPECT_EQ(HexToBytes("ABC", buf, kLoggerDataReplyMax), 1) << "odd last digit ignored";
  EXPECT_EQ(HexToBytes("0G", buf, kLoggerDataReplyMax), -1);
  // Two digits make one byte, so 4096 digits fill the buffer exactly. With 4098 there would be a
  // 2049th byte, and the whole reply is refused instead of being cut off.
  EXPECT_EQ(HexToBytes(std::string(4096, 'E'), buf, kLoggerDataReplyMax), 2048);
  EXPECT_EQ(HexToBytes(std::string(4098, 'E'), buf, kLoggerDataReplyMax), -1)
      << "more than the buffer holds";
}

TEST(ReplyParsing, SettingsItems) {
  struct Case {
    int item;
    const char* value;
    bool ok;
    std::function<void(const LoggerSettings_S&)> check;
  };
  // Items 3, 4 and 5 arrive in tenths and are cut to whole units: 125 becomes 12. An interval of 5
  // would become 0 and is raised to 1. Item 6 uses 1 and 2 where the settings use 1 and 0. Item 12
  // is divided by 100, so 135 reads as V1.350000. A null check marks a reply that must be refused.
  const Case cases[] = {
      {3, "50", true, [](auto& s) { EXPECT_EQ(s.interval, 5); }},
      {3, "5", true, [](auto& s) { EXPECT_EQ(s.interval, 1) << "at least 1 s"; }},
      {3, "5x", false, nullptr},
      {4, "125", true, [](auto& s) { EXPECT_EQ(s.distance, 12); }},
      {5, "80", true, [](auto& s) { EXPECT_EQ(s.speed, 8); }},
      {6, "1", true, [](auto& s) { EXPECT_EQ(s.recordMethod, 1); }},
      {6, "2", true, [](auto& s) { EXPECT_EQ(s.recordMethod, 0); }},
      {7, "2", true, [](auto& s) { EXPECT_EQ(s.loggingOn, 1); }},
      {7, "5", true, [](auto& s) { EXPECT_EQ(s.loggingOn, 0); }},
      {8, "10200", true,
       [](auto& s) {
         EXPECT_EQ(s.nextWriteAddress, 0x10200);
         EXPECT_EQ(s.memoryUsed, 1);
       }},
      {8, "1000001", false, nullptr},  // past any logger's memory
      {8, "12X4", false, nullptr},
      {2, "2003F", true,
       [](auto& s) {
         // The flags come from single bits of the mask: 0x10 for height, 0x20 for speed and
         // 0x20000 for the button. All three are set in 2003F, none of them in 0000000F.
         EXPECT_EQ(s.formatMask, 0x2003Fu);
         EXPECT_EQ(s.heightFlag, 1);
         EXPECT_EQ(s.speedFlag, 1);
         EXPECT_EQ(s.buttonFlag, 1);
         EXPECT_EQ(s.maxRecordLength, MaxRecordSize(0x2003F));
       }},
      {2, "0000000F", true,
       [](auto& s) {
         EXPECT_EQ(s.heightFlag, 0);
         EXPECT_EQ(s.buttonFlag, 0);
       }},
      {9, "1620C2", true, [](auto& s) { EXPECT_EQ(s.flashId, 0x1620C2); }},
      {10, "FF", true, [](auto& s) { EXPECT_EQ(s.recordCount, 255); }},
      {12, "135", true,
       [](auto& s) { EXPECT_STREQ(s.loggerVersion.c_str(), "MTK Logger: V1.350000"); }},
      {11, "1", false, nullptr},
  };
  for (const Case& c : cases) {
    LoggerSettings_S s;
    EXPECT_EQ(ApplySettingsReply(s, c.item, c.value), c.ok) << c.item << " " << c.value;
    if (c.check) {
      c.check(s);
    } else {
      // A refused reply must leave the settings as they were, shown here on three fields compared
      // with a default object.
      LoggerSettings_S fresh;
      EXPECT_EQ(s.interval, fresh.interval);
      EXPECT_EQ(s.nextWriteAddress, fresh.nextWriteAddress);
      EXPECT_EQ(s.memoryUsed, fresh.memoryUsed);
    }
  }
}

// The command name is rebuilt as PMTK plus the second field, and the flag is the last field. With
// four fields the third is appended behind a comma even when it is empty, giving "PMTK182,". Two
// fields leave no room for a flag and are refused.
TEST(ReplyParsing, AcknowledgementsNameTheirCommand) {
  std::string cmd;
  int flag = 0;
  ASSERT_TRUE(AckCommand({"PMTK001", "182", "2", "3"}, &cmd, &flag));
  EXPECT_EQ(cmd, "PMTK182,2");
  EXPECT_EQ(flag, 3);
  ASSERT_TRUE(AckCommand({"PMTK001", "605", "1"}, &cmd, &flag));
  EXPECT_EQ(cmd, "PMTK605");
  EXPECT_EQ(flag, 1);
  ASSERT_TRUE(AckCommand({"PMTK001", "182", "", "0"}, &cmd, &flag));
  EXPECT_EQ(cmd, "PMTK182,");
  EXPECT_EQ(flag, 0);
  EXPECT_FALSE(AckCommand({"PMTK001", "182"}, &cmd, &flag));

  struct Case {
    const char* framed;
    const char* command;
    bool match;
  };
  // A match must end where the sentence has a comma or the star, so PMTK182,1 does not claim
  // PMTK182,14. The checksum plays no part, as the 00 in the rows shows, and an empty command
  // matches nothing.
  const Case cases[] = {
      {"$PMTK182,1,3,50*00\r\n", "PMTK182,1", true},
      {"$PMTK182,14,460800*00\r\n", "PMTK182,1", false},  // shares only a text prefix
      {"$PMTK182,2,12*00\r\n", "PMTK182,2,1", false},
      {"$PMTK182,2,12*00\r\n", "PMTK182,2", true},
      {"$PMTK605*00\r\n", "PMTK605", true},
      {"$PMTK6050*00\r\n", "PMTK605", false},
      {"$PMTK182,5*00\r\n", "", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsSentenceOf(c.framed, c.command), c.match) << c.framed;
}

TEST(LogMemory, AddressArithmetic) {
  struct Case {
    int64_t next;
    int64_t last;
  };
  // The result is the last byte of the 0x10000-byte sector in use, or -1 for an empty log, so that
  // last + 1 is the size to read. One byte into a sector does not count yet: 0x10001 still gives
  // 0xFFFF, while 0x10002 gives 0x1FFFF.
  const Case last[] = {{0x1F3A0, 0x1FFFF}, {0, -1},           {1, -1},
                       {0x10000, 0xFFFF},  {0x10001, 0xFFFF}, {0x10002, 0x1FFFF}};
  for (const Case& c : last) EXPECT_EQ(LastLogAddress(c.next), c.last) << std::hex << c.next;
  // The percentage is cut, not rounded: 0x10200 of 0x400000 bytes is about 1.57 percent and gives
  // 1.
  EXPECT_EQ(MemoryUsedPercent(0x10200), 1);
  EXPECT_EQ(MemoryUsedPercent(0), 0);
  EXPECT_EQ(MemoryUsedPercent(0x400000), 100);
  EXPECT_EQ(MemoryUsedPercent(0x200000), 50);
}

TEST(LogMemory, FirmwareThatAllowsTheHighSpeedDownload) {
  struct Case {
    const char* release;
    bool high;
  };
  // The lowest release depends on the family: 1.1 for B-core, 2.0 for M-core with or without the
  // hyphen. A third version part is tolerated, and an unknown family or a missing number means no.
  const Case cases[] = {{"B-core_1.1", true},  {"B-core_1.0", false}, {"B-core_1.2.3", true},
                        {"M-core_1.9", false}, {"M-core_2.0", true},  {"Mcore_2.0", true},
                        {"Mcore_1.99", false}, {"AXN_1.3", false},    {"", false},
                        {"B-core_", false}};
  for (const Case& c : cases) EXPECT_EQ(FirmwareAllowsHighSpeed(c.release), c.high) << c.release;
}

TEST(LogMemory, MaskFlagsChangeOnlyTheirOwnBit) {
  struct Case {
    uint32_t mask;
    uint8_t height, speed, button;
    uint32_t result;
  };
  // A flag of 0 clears its bit, 1 sets it and 255 leaves it alone. Setting all three on 0xF adds
  // 0x10, 0x20 and 0x20000, which makes 0x2003F.
  const Case cases[] = {
      {0x8003F, 0, 255, 255, 0x8002F},  // bit 19 stays
      {0x2003F, 255, 0, 255, 0x2001F}, {0xA003F, 255, 255, 0, 0x8003F},
      {0x0000F, 1, 1, 1, 0x2003F},     {0x8003F, 255, 255, 255, 0x8003F},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ApplyMaskFlags(c.mask, c.height, c.speed, c.button), c.result) << std::hex << c.mask;
  // Without bit 0x2000 the three bits in 0x1C000 are dropped, since they depend on it. In 0x3E03F
  // the bit is present and the mask passes unchanged.
  EXPECT_EQ(MaskForWrite(0x1C03F), 0x3Fu) << "satellite details need the id bit";
  EXPECT_EQ(MaskForWrite(0x3E03F), 0x3E03Fu);
}

TEST(Sentences, BodiesSent) {
  // Bodies come without the dollar sign and checksum. Masks, addresses and lengths are written in
  // hexadecimal without leading zeros, item numbers, values and line speeds in decimal.
  const std::pair<std::string, const char*> cases[] = {
      {BodyIdentify(), "PKWL000,KWL"},
      {BodyProbe(), "Pelumar"},
      {BodyQuery(8), "PMTK182,2,8"},
      {BodyQueryFlashId(), "PMTK182,2,9,9F"},
      {BodyQueryFirmware(), "PMTK605"},
      {BodyQueryVersion(), "PMTK182,2,12"},
      {BodyQueryName(), "PKWL002,2"},
      {BodyStopLogging(), "PMTK182,5"},
      {BodyStartLogging(), "PMTK182,4"},
      {BodyWriteName("Hike"), "PKWL002,1,Hike"},
      {BodyWriteItem(3, 50), "PMTK182,1,3,50"},
      {BodyWriteMask(0x2002F), "PMTK182,1,2,2002F"},
      {BodyErase(), "PMTK182,6,1"},
      {BodyReadMemory(0x1F800, 0x800), "PMTK182,7,1F800,800"},
      {BodyReadMemory(0, 0x8000), "PMTK182,7,0,8000"},
      {BodyBaudRate(460800), "PMTK182,14,460800"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.first, c.second);
}

}  // namespace
