// Records with satellite blocks: their length follows the satellite count, so
// a stray '*' among satellite bytes, 32 full entries, an empty block and erased
// flash before a record must neither cut, lose nor invent records.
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
};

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
  EXPECT_EQ(Times(d.points), (std::vector<int64_t>{T0 + 1, T0 + 2, T0 + 3}));
}

const CountCase kCountCases[] = {
    {"CountZeroLoneIdBlock", 0, -1, -1, true},
    {"CountZeroFullEntry", 0, -1, -1, false},
    {"OneSatellite", 1, -1, -1, true},
    {"ThirtyTwoSatellites", 32, -1, -1, true},
    {"CountAboveThirtyTwoTakenAsThirtyTwo", 32, 40, 32, true},
    // Not the length the count gives: found by searching on.
    {"MoreEntriesThanTheCountSays", 5, 3, 5, true},
};

INSTANTIATE_TEST_SUITE_P(LogDecode, SatCounts, testing::ValuesIn(kCountCases),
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
