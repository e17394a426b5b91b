// gpsbabel as an independent decoder: on ordinary images (its notion of a
// readable log) the decoded fixes agree in time, position, height and speed.
#include <gtest/gtest.h>

#include "common/testenv.h"
#include "logdecode_util.h"

using logdecode_test::BabelPoint;
using logdecode_test::Decode;
using logdecode_test::Decoded;
using mtkimage::MakeRecord;
using mtkimage::Record;

namespace {

constexpr uint32_t T0 = 1600000000;

// A deterministic walk with fractional heights and speeds, some records
// without fix and some written twice in a row (both of which the decoder drops).
class Walk {
 public:
  Record Next() {
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    uint32_t r = static_cast<uint32_t>(state_ >> 33);
    time_ += 1 + r % 5;
    lat_ += ((r & 0xFF) - 127.5) * 1.3e-6;
    lon_ += (((r >> 8) & 0xFF) - 127.5) * 1.7e-6;
    Record rec = MakeRecord(time_, lat_, lon_, float((r >> 16) % 40000) / 16.0f - 100.0f,
                            float((r >> 4) % 2000) / 8.0f);
    if (r % 97 == 0) rec.valid = mtkimage::kNoFix;
    if (r % 89 == 0) rec.valid = mtkimage::kDgps;
    return rec;
  }
  bool Repeat() const { return (state_ >> 40) % 50 == 0; }

 private:
  uint64_t state_ = 12345;
  uint32_t time_ = T0;
  double lat_ = 46.5;
  double lon_ = 7.25;
};

void ExpectAgreement(const std::vector<uint8_t>& image, size_t atLeast) {
  if (!testenv::HaveProgram("gpsbabel")) GTEST_SKIP() << "gpsbabel is not installed";
  Decoded d = Decode(image);
  ASSERT_EQ(d.result, kLogDecodeOk);
  EXPECT_GE(d.points.size(), atLeast);
  std::vector<BabelPoint> babel;
  ASSERT_TRUE(logdecode_test::BabelTrack(image, &babel));
  EXPECT_EQ(logdecode_test::Disagreement(logdecode_test::AsBabel(d.points), babel), "");
}

TEST(LogDecodeGpsbabel, FullMemoryOfTheCommonFormat) {
  // Two megabytes filled to the last byte of the last sector: every full
  // sector ends with a record on its last byte.
  mtkimage::Builder b(mtkimage::kCommonMask);
  Walk w;
  while (b.Size() < 2u * 1024 * 1024) {
    Record r = w.Next();
    b.Add(r);
    if (w.Repeat() && b.Size() < 2u * 1024 * 1024) b.Add(r);
  }
  ASSERT_EQ(b.Size(), 2u * 1024 * 1024);
  ExpectAgreement(b.Image(), 60000);
}

// gpsbabel follows format changes by marker only; the logger writes one at
// every change, and later sector headers repeat the format in force.
TEST(LogDecodeGpsbabel, FormatChangesByMarker) {
  mtkimage::Builder b(mtkimage::kCommonMask);
  Walk w;
  auto add = [&](int n) {
    for (int i = 0; i < n; ++i) {
      Record r = w.Next();
      if (i % 7 == 3) r.rcr = mtkimage::kRcrButton;
      b.Add(r);
    }
  };
  add(500);
  b.AddMarker(2, 0x2003F);  // record reason added
  add(500);
  b.AddMarker(3, 50);  // another criterion changed: no layout change
  add(300);
  b.AddMarker(2, 0xE003F);  // with milliseconds and distance
  b.NewSector();            // whose header holds the new format
  add(800);
  b.AddMarker(2, 0x3E3F);  // DOPs and satellite ids
  add(400);
  b.AddMarker(2, 0x3F);
  add(2500);  // into the next sector
  ExpectAgreement(b.Image(true), 4500);
}

}  // namespace
