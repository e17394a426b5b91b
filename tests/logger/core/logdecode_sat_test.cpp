// Records with satellite blocks: their length follows the satellite count, so
// a stray '*' among satellite bytes, 32 full entries, an empty block, erased
// flash and torn or damaged records before a record must neither cut, lose nor
// invent records.
#include <gtest/gtest.h>

#include "common/testenv.h"
#include "logdecode_util.h"

using logdecode_test::Decode;
using logdecode_test::Decoded;
using logdecode_test::Times;
using mtkimage::MakeRecord;
using mtkimage::Record;

namespace {

constexpr uint32_t T0 = 1700000000;

// Time, fix, position, height, speed, satellite id, elevation, azimuth, SNR
// and record reason.
constexpr uint32_t kSatMask = 0x3E03F;

size_t PrefixLength(uint32_t mask) {
  size_t n = 0;
  for (int b = 0; b <= 12; ++b)
    if (mask & (1u << b)) n += mtkimage::FieldSize(b);
  return n;
}

Record WithSats(uint32_t time, double lat, int sats) {
  Record r = MakeRecord(time, lat, 11.5, 500, 12);
  for (int i = 0; i < sats; ++i) {
    mtkimage::Satellite s;
    s.id = static_cast<uint8_t>(i + 1);
    s.elevation = static_cast<int16_t>(5 + i);
    s.azimuth = static_cast<uint16_t>(10 * i);
    s.snr = static_cast<uint16_t>(20 + i);
    r.sats.push_back(s);
  }
  return r;
}

// A record whose last SNR reads '*' followed by the XOR of every byte before
// it, 4 bytes before the record's end; the azimuth before it carries the
// button bit, so a record cut there would read as pushed.
Record StrayStar(uint32_t mask, uint32_t time, double lat, int sats) {
  Record r = WithSats(time, lat, sats);
  r.sats.back().azimuth = 0x0008;
  r.sats.back().snr = '*';
  std::vector<uint8_t> bytes = mtkimage::EncodeRecord(mask, r);
  size_t star = PrefixLength(mask) + sats * mtkimage::SatEntrySize(mask) - 2;
  uint8_t x = 0;
  for (size_t i = 0; i < star; ++i) x ^= bytes[i];
  r.sats.back().snr = static_cast<uint16_t>('*' | x << 8);
  return r;
}

// The satellite image of the checks: every hard case between ordinary records.
// gpsbabel gives up the rest of a sector at the first unreadable bytes, so for
// its check the erased runs end their sectors (`erasedInside` false).
mtkimage::Builder SatImage(uint32_t mask, bool erasedInside = true) {
  mtkimage::Builder b(mask);
  uint32_t t = T0;
  double lat = 47.0;
  auto next = [&](int sats) { return WithSats(++t, lat += 0.001, sats); };
  b.Add(next(7));
  b.Add(StrayStar(mask, ++t, lat += 0.001, 9));
  b.Add(next(6));
  b.Add(next(32));
  Record empty = next(0);  // count 0 as a lone id block
  b.Add(empty);
  b.Add(next(3));
  if (erasedInside)
    b.Fill(0xFF, 600);  // erased flash before a record
  else
    b.NewSector();
  b.Add(next(3));
  b.Add(StrayStar(mask, ++t, lat += 0.001, 1));
  if (erasedInside) b.Fill(0x00, 400);
  b.Add(next(5));
  Record pushed = next(4);
  pushed.rcr = mtkimage::kRcrButton;
  b.Add(pushed);
  b.Add(next(12));
  return b;
}

std::vector<int64_t> WrittenTimes(const mtkimage::Builder& b) {
  std::vector<int64_t> t;
  for (const Record& r : b.Written()) t.push_back(r.time);
  return t;
}

class SatFormats : public testing::TestWithParam<uint32_t> {};

TEST_P(SatFormats, DecodesExactlyTheRecordsWrittenWithoutPhantomPush) {
  mtkimage::Builder b = SatImage(GetParam());
  Decoded d = Decode(b.Image(true));
  EXPECT_EQ(d.result, kLogDecodeOk);
  EXPECT_EQ(Times(d.points), WrittenTimes(b));
  for (size_t i = 0; i < d.points.size() && i < b.Written().size(); ++i) {
    const Record& r = b.Written()[i];
    EXPECT_EQ(d.points[i].latitude, r.lat) << i;
    EXPECT_EQ(d.points[i].push, r.rcr == mtkimage::kRcrButton ? 1 : 0) << i;
  }
}

TEST_P(SatFormats, AgreesWithGpsbabel) {
  if (!testenv::HaveProgram("gpsbabel")) GTEST_SKIP() << "gpsbabel is not installed";
  std::vector<uint8_t> img = SatImage(GetParam(), false).Image(true);
  std::vector<logdecode_test::BabelPoint> babel;
  ASSERT_TRUE(logdecode_test::BabelTrack(img, &babel));
  EXPECT_EQ(logdecode_test::Disagreement(logdecode_test::AsBabel(Decode(img).points), babel), "");
}

INSTANTIATE_TEST_SUITE_P(LogDecode, SatFormats,
                         testing::Values(kSatMask,             // full entries, reason
                                         0xFE03Fu,             // then ms and distance
                                         0x2203Fu,             // id blocks only
                                         0x3E03Fu | 0xE00u));  // with DOPs

struct CountCase {
  const char* name;
  int sats;     // satellites in view listed
  int count;    // count written (-1: as listed)
  int entries;  // entries written (-1: max(sats, 1))
  bool idBlockOnly;
  bool isRecord = true;  // false: only its neighbours come out
};

void PrintTo(const CountCase& c, std::ostream* os) {
  *os << c.name;
}

class SatCounts : public testing::TestWithParam<CountCase> {};

TEST_P(SatCounts, RecordIsFoundAndDoesNotDisturbItsNeighbours) {
  const CountCase& c = GetParam();
  mtkimage::Builder b(kSatMask);
  b.Add(WithSats(T0 + 1, 1, 4));
  Record r = WithSats(T0 + 2, 2, c.sats);
  r.satCount = c.count;
  r.satEntries = c.entries;
  r.idBlockOnly = c.idBlockOnly;
  b.Add(r);
  b.Add(WithSats(T0 + 3, 3, 4));
  Decoded d = Decode(b.Image(true));
  if (c.isRecord)
    EXPECT_EQ(Times(d.points), (std::vector<int64_t>{T0 + 1, T0 + 2, T0 + 3}));
  else
    EXPECT_EQ(Times(d.points), (std::vector<int64_t>{T0 + 1, T0 + 3}));
}

const CountCase kCountCases[] = {
    {"CountZeroLoneIdBlock", 0, -1, -1, true},
    {"CountZeroFullEntry", 0, -1, -1, false},
    {"OneSatellite", 1, -1, -1, true},
    {"ThirtyTwoSatellites", 32, -1, -1, true},
    // No receiver sees more than 32: such a count is damage, never clamped.
    {"CountAboveThirtyTwoIsNoRecord", 32, 40, 32, true, false},
    {"CountAboveThirtyTwoWithMatchingEntriesIsNoRecord", 33, -1, -1, true, false},
    // Not the length the count gives: found by searching on.
    {"MoreEntriesThanTheCountSays", 5, 3, 5, true},
};

INSTANTIATE_TEST_SUITE_P(LogDecode, SatCounts, testing::ValuesIn(kCountCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Damaged records before a sound one. Torn bytes and records with a wrong
// check byte are skipped a byte at a time; inside them satellite and position
// bytes can read as a start whose count gives a length that closes by chance,
// inside the damaged bytes or inside the record behind.
namespace damaged {

constexpr size_t kEntry = 10;   // id block, elevation, azimuth, SNR
constexpr size_t kPrefix = 30;  // time to speed
constexpr size_t kSnrAt = 8;    // SNR within an entry

std::vector<uint8_t> Bytes(const Record& r) {
  return mtkimage::EncodeRecord(kSatMask, r);
}

uint8_t Xor(const std::vector<uint8_t>& v, size_t from, size_t to) {
  uint8_t x = 0;
  for (size_t i = from; i < to; ++i) x ^= v[i];
  return x;
}

void Put16(std::vector<uint8_t>& v, size_t at, uint16_t value) {
  v[at] = static_cast<uint8_t>(value);
  v[at + 1] = static_cast<uint8_t>(value >> 8);
}

// Bytes at `at` that read as a start: time, fix validity SPS and, where the
// start's satellite count stands, `count`. Its length is then
// kPrefix + count * kEntry + 2.
void PlantStart(std::vector<uint8_t>& v, size_t at, uint32_t time, uint16_t count) {
  Put16(v, at, static_cast<uint16_t>(time));
  Put16(v, at + 2, static_cast<uint16_t>(time >> 16));
  Put16(v, at + 4, mtkimage::kSps);
  Put16(v, at + kPrefix + 2, count);
}

// Gives `next` (sound, after `damaged`) an SNR that is '*' and the XOR of every
// byte from `start` in `damaged` up to it: that start's record closes there.
void CloseInNext(const std::vector<uint8_t>& damaged, size_t start, size_t length, Record& next) {
  ASSERT_GT(start + length, damaged.size());
  size_t off = start + length - damaged.size();
  ASSERT_GE(off, kPrefix);
  ASSERT_EQ((off - kPrefix) % kEntry, kSnrAt);
  size_t sat = (off - kPrefix) / kEntry;
  ASSERT_LT(sat, next.sats.size());
  next.sats[sat].snr = '*';
  uint8_t x = Xor(damaged, start, damaged.size()) ^ Xor(Bytes(next), 0, off);
  next.sats[sat].snr = static_cast<uint16_t>('*' | x << 8);
}

// Time of a start read from an id block: satellite 5, in use, 32 in view.
constexpr uint32_t kIdBlockTime = 0x00200105;

struct Case {
  const char* name;
  void (*build)(mtkimage::Builder& b);
};

const Case kCases[] = {
    {"TornRecordWhoseCountReachesIntoTheNext",
     [](mtkimage::Builder& b) {
       // 32 satellites: the torn start's length runs 88 bytes into the next
       // record, onto its sixth SNR.
       std::vector<uint8_t> torn = Bytes(WithSats(T0 + 2, 2, 32));
       torn.resize(264);
       Record next = WithSats(T0 + 3, 3, 8);
       CloseInNext(torn, 0, kPrefix + 32 * kEntry + 2, next);
       b.AddBytes(torn);
       b.Add(next);
     }},
    {"TornBytesWithAnIdBlockTimeThatClose",
     [](mtkimage::Builder& b) {
       // An id block reads as a time in January 1970; its start closes inside
       // the torn bytes.
       std::vector<uint8_t> torn = Bytes(WithSats(T0 + 2, 2, 20));
       torn.resize(200);
       const size_t at = 60, length = kPrefix + 5 * kEntry + 2;
       PlantStart(torn, at, kIdBlockTime, 5);
       torn[at + length] = '*';
       torn[at + length + 1] = Xor(torn, at, at + length);
       b.AddBytes(torn);
       b.Add(WithSats(T0 + 3, 3, 8));
     }},
    {"WrongCheckByteHidingAStartThatClosesInTheNext",
     [](mtkimage::Builder& b) {
       std::vector<uint8_t> bad = Bytes(WithSats(T0 + 2, 2, 12));
       bad.back() ^= 0x5A;
       // A dated start 44 bytes before the end, count 5: it closes on the
       // first SNR of the next record.
       const size_t at = bad.size() - 44;
       PlantStart(bad, at, T0 + 50, 5);
       Record next = WithSats(T0 + 3, 3, 8);
       CloseInNext(bad, at, kPrefix + 5 * kEntry + 2, next);
       b.AddBytes(bad);
       b.Add(next);
     }},
    {"WrongCheckByteThatFitsAStartInside",
     [](mtkimage::Builder& b) {
       // A dated start whose own length does not close, but whose XOR up to
       // the record's '*' equals the wrong check byte: a search from it would
       // close there.
       std::vector<uint8_t> bad = Bytes(WithSats(T0 + 2, 2, 12));
       const size_t at = 40;
       PlantStart(bad, at, T0 + 50, 1);
       if (bad[at + kPrefix + kEntry + 2] == '*') bad[at + kPrefix + kEntry + 2] = 0;
       bad.back() = Xor(bad, at, bad.size() - 2);
       ASSERT_NE(bad.back(), Xor(bad, 0, bad.size() - 2));
       b.AddBytes(bad);
       b.Add(WithSats(T0 + 3, 3, 8));
     }},
    {"TwoWrongCheckBytesThatCloseTogether",
     [](mtkimage::Builder& b) {
       // The second check byte fits both records read as one: a search from
       // the first would pass its '*' and close at the end of the second.
       std::vector<uint8_t> first = Bytes(WithSats(T0 + 2, 2, 5));
       first.back() ^= 0x5A;
       std::vector<uint8_t> second = Bytes(WithSats(T0 + 5, 5, 6));
       second.back() = Xor(first, 0, first.size()) ^ Xor(second, 0, second.size() - 2);
       ASSERT_NE(second.back(), Xor(second, 0, second.size() - 2));
       b.AddBytes(first);
       b.AddBytes(second);
       b.Add(WithSats(T0 + 3, 3, 8));
     }},
};

class DamagedBeforeSound : public testing::TestWithParam<Case> {};

TEST_P(DamagedBeforeSound, OnlyTheSoundRecordsComeOut) {
  mtkimage::Builder b(kSatMask);
  b.Add(WithSats(T0 + 1, 1, 6));
  GetParam().build(b);
  if (HasFatalFailure()) return;
  b.Add(WithSats(T0 + 4, 4, 7));
  ASSERT_EQ(b.Written().size(), 3u);
  Decoded d = Decode(b.Image(true));
  EXPECT_EQ(d.result, kLogDecodeOk);
  ASSERT_EQ(Times(d.points), WrittenTimes(b));
  for (size_t i = 0; i < d.points.size(); ++i) {
    EXPECT_EQ(d.points[i].latitude, b.Written()[i].lat) << i;
    EXPECT_EQ(d.points[i].push, 0) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(LogDecode, DamagedBeforeSound, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace damaged

// A run of 0x00 or an even run of 0xFF inside a record (a write that stopped
// and went on later, or a half-erased one) leaves its check byte right at its
// real end: a search from its start would close there and read shifted
// fields, a push from erased reason bytes or a point at 0, 0. The damaged
// record is no record; the sound ones beside it all come out.
struct GapCase {
  const char* name;
  int at;     // offset of the run inside a record of 7 satellites
  int count;  // bytes in the run
  int byte;
};

void PrintTo(const GapCase& c, std::ostream* os) {
  *os << c.name;
}

class GapInsideARecord : public testing::TestWithParam<GapCase> {};

TEST_P(GapInsideARecord, TheDamagedRecordIsDroppedItsNeighboursComeOut) {
  const GapCase& c = GetParam();
  const std::string damaged =
      "point t=1700000002 lat=2 lon=11.5 sats=7 gap=" + std::to_string(c.count) +
      " gapat=" + std::to_string(c.at) + " gapbyte=" + std::to_string(c.byte) + "\n";
  const std::string sound = "point t=1700000001 lat=1 lon=11.5 sats=7\n";
  const std::string after = "point t=1700000003 lat=3 lon=11.5 sats=4\n";
  // Between sound records, after erased flash, and last before erased flash.
  const std::string scripts[] = {
      "mask 0x3E03F\n" + sound + damaged + after,
      "mask 0x3E03F\nfill 0xFF 40\n" + damaged + after,
      "mask 0x3E03F\n" + sound + damaged,
  };
  const std::vector<int64_t> want[] = {{T0 + 1, T0 + 3}, {T0 + 3}, {T0 + 1}};
  for (size_t k = 0; k < std::size(scripts); ++k) {
    std::vector<uint8_t> image;
    std::string error;
    ASSERT_TRUE(mtkimage::BuildFromScript(scripts[k], &image, &error, true)) << error;
    Decoded d = Decode(image);
    EXPECT_EQ(d.result, kLogDecodeOk);
    EXPECT_EQ(Times(d.points), want[k]) << scripts[k];
    for (const LogPoint_S& p : d.points) {
      EXPECT_EQ(p.push, 0) << scripts[k];
      EXPECT_EQ(p.longitude, 11.5) << scripts[k];
    }
  }
}

// Offsets in a record of 7 satellites: position at 6, speed at 26, the id
// block with the count at 30, further entries from 40 every 10 bytes, the
// reason at 100 and '*' at 102.
const GapCase kGapCases[] = {
    {"ZerosOverThePosition", 6, 16, 0x00},
    {"ZerosInsideTheLatitude", 10, 6, 0x00},
    {"ZerosBeforeTheCount", 32, 4, 0x00},
    {"ZerosBetweenSatellites", 40, 10, 0x00},
    {"ZerosInsideASatellite", 44, 3, 0x00},
    {"ZerosBeforeTheStar", 102, 2, 0x00},
    {"LongZeroRun", 50, 300, 0x00},
    {"ErasedPairBeforeTheStar", 102, 2, 0xFF},
    {"ErasedPairBeforeTheReason", 100, 2, 0xFF},
    {"ErasedOverTheCount", 32, 4, 0xFF},
    {"ErasedInsideThePosition", 6, 8, 0xFF},
    {"ErasedBetweenSatellites", 40, 10, 0xFF},
    {"ErasedInsideASatellite", 44, 6, 0xFF},
    {"LongErasedRun", 50, 200, 0xFF},
};

INSTANTIATE_TEST_SUITE_P(LogDecode, GapInsideARecord, testing::ValuesIn(kGapCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LogDecode, ErasedRunThatClosesOnARecordDoesNotSwallowIt) {
  // A start 290 bytes into a run of 0xFF reads count 0xFFFF, taken as 32: its
  // length then ends exactly where the record with 3 satellites ends, and an
  // even run of 0xFF leaves the check byte right. The record must still come
  // out whole.
  for (size_t run : {290u, 292u, 300u, 1000u}) {
    mtkimage::Builder b(kSatMask);
    b.Fill(0xFF, run);
    b.Add(WithSats(T0 + 1, 1, 3));
    b.Add(WithSats(T0 + 2, 2, 3));
    Decoded d = Decode(b.Image(true));
    EXPECT_EQ(Times(d.points), (std::vector<int64_t>{T0 + 1, T0 + 2})) << run;
  }
}

TEST(LogDecode, SatelliteRecordEndingOnTheSectorsLastByte) {
  // Erased bytes, then records of 7 satellites, then one of 32 that ends
  // exactly on the last byte of the data area.
  const size_t area = mtkimage::kSectorSize - mtkimage::kHeaderSize;
  const size_t small = mtkimage::RecordLength(kSatMask, 7);
  const size_t big = mtkimage::RecordLength(kSatMask, 32);
  const size_t k = (area - big) / small;
  mtkimage::Builder b(kSatMask);
  b.Fill(0xFF, area - big - k * small);
  for (uint32_t i = 1; i <= k; ++i) b.Add(WithSats(T0 + i, i * 1e-4, 7));
  b.Add(WithSats(T0 + k + 1, 0, 32));
  ASSERT_EQ(b.LeftInSector(), 0u);
  Decoded d = Decode(b.Image(true));
  ASSERT_EQ(d.points.size(), k + 1);
  EXPECT_EQ(d.points.back().time, T0 + k + 1);
}

}  // namespace
