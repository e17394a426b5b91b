// The log decoder on images built by the memory-image builder: layout
// switches, resynchronisation, duplicates, erased and torn data, streams.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <streambuf>

#include "logdecode_util.h"

using logdecode_test::Decode;
using logdecode_test::Decoded;
using logdecode_test::Times;
using mtkimage::MakeRecord;

namespace {

constexpr uint32_t T0 = 1700000000;

struct ScriptCase {
  const char* name;
  const char* script;
  std::vector<int64_t> times;  // of the points expected, in order
  // Left empty, the flags go unchecked, so a case that expects no push at all has to list its
  // zeros.
  std::vector<int> pushes;     // their push flags, when checked
};

class DecodeScript : public testing::TestWithParam<ScriptCase> {};

TEST_P(DecodeScript, FindsExactlyTheseRecords) {
  const ScriptCase& c = GetParam();
  std::vector<uint8_t> image;
  std::string error;
  ASSERT_TRUE(mtkimage::BuildFromScript(c.script, &image, &error, true)) << error;
  Decoded d = Decode(image);
  EXPECT_EQ(d.result, kLogDecodeOk);
  std::vector<int64_t> want;
  // An offset of 0 stays 0 instead of becoming T0, so a list can name a point whose time reads as
  // zero; an offset of 3 becomes 1700000003.
  for (int64_t t : c.times) want.push_back(t ? T0 + t : 0);
  EXPECT_EQ(Times(d.points), want);
  if (!c.pushes.empty()) {
    std::vector<int> push;
    for (const LogPoint_S& p : d.points) push.push_back(p.push);
    EXPECT_EQ(push, c.pushes);
  }
}

// Times in the scripts are T0 + n; the expected lists give n.
const ScriptCase kScriptCases[] = {
    {"OnlyHeadersAndErasedBytes", "sector\nsector\n", {}, {}},
    {"BadCheckByteIsSkippedAndScanResynchronises",
     "point t=1700000001 lat=1\n"
     "point t=1700000002 lat=2 check=0x5A\n"
     "point t=1700000003 lat=3\n",
     {1, 3},
     {}},
    {"RecordWithoutFixIsDropped",
     "point t=1700000001 lat=1\n"
     "point t=1700000002 lat=2 valid=1\n"
     "point t=1700000003 lat=3 valid=4\n",
     {1, 3},
     {}},
    {"OnlyConsecutiveRepeatsAreDropped",
     "point t=1700000001 lat=1\n"
     "point t=1700000001 lat=1\n"
     "point t=1700000002 lat=2\n"
     "point t=1700000001 lat=1\n",
     {1, 2, 1},
     {}},
    {"RepeatDifferingInPushIsKept",
     "mask 0x2003F\n"
     "point t=1700000001 lat=1\n"
     "point t=1700000001 lat=1 push=1\n",
     {1, 1},
     {0, 1}},
    {"TypeTwoMarkerSwitchesLayoutOtherMarkersDoNot",
     "mask 0x3F\n"
     "point t=1700000001 lat=1 speed=5\n"
     "marker 2 0x2001F\n"
     "point t=1700000002 lat=2 push=1\n"
     "marker 3 0x3F\n"
     "marker 7 0\n"
     "point t=1700000003 lat=3 push=1\n",
     {1, 2, 3},
     {0, 1, 1}},
    {"SectorHeaderSwitchesLayout",
     "mask 0x3F\n"
     "point t=1700000001 lat=1\n"
     "sector 0x2003F\n"
     "point t=1700000002 lat=2 push=1\n",
     {1, 2},
     {0, 1}},
    {"PushReadFromTheEndBeforeMillisecondsAndDistance",
     "mask 0xE003F\n"
     "point t=1700000001 lat=1 push=1 ms=8 dist=8\n"
     "point t=1700000002 lat=2 rcr=0x0007 ms=0xFFFF dist=1e300\n",
     {1, 2},
     {1, 0}},
    {"FirstRecordAfterTornDataIsFound",
     "point t=1700000001 lat=1\n"
     "point t=1700000002 lat=2 cut=17\n"
     "point t=1700000003 lat=3\n",
     {1, 3},
     {}},
    {"RecordAfterTornDataNearOldChunkEnd",
     "seek 2530\n"
     "point t=1700000002 lat=2 cut=20\n"
     "point t=1700000003 lat=3\n",
     {3},
     {}},
    {"RecordsAcrossEveryOldChunkBoundary",  // 34-byte records cross every 2048th byte
     "mask 0x2003F\nrepeat 200 1 t=1700000001 lat=1\n",
     [] {
       // Offsets 1 to 200, one for each record of the repeat line. After the 512-byte header,
       // record 46 covers bytes 2042 to 2075, record 106 bytes 4082 to 4115 and record 166 bytes
       // 6122 to 6155, so they straddle 2048, 4096 and 6144.
       std::vector<int64_t> v;
       for (int i = 1; i <= 200; ++i) v.push_back(i);
       return v;
     }(),
     {}},
    {"FormatWithoutValidityFieldKeepsItsRecords",
     "mask 0x3D\n"
     "point t=1700000001 lat=1\n"
     "point t=1700000002 lat=2\n",
     {1, 2},
     {}},
    {"ErasedRunsBetweenRecords",
     "point t=1700000001 lat=1\n"
     "fill 0xFF 77\n"
     "point t=1700000002 lat=2\n"
     "fill 0x00 64\n"
     "point t=1700000003 lat=3\n"
     "fill 0x00 3\n"
     "point t=1700000004 lat=4\n",
     {1, 2, 3, 4},
     {}},
    {"RecordWithErasedTimeIsNoPoint",
     "point t=1700000001 lat=1\n"
     "point t=0 lat=2\n"
     "point t=0xFFFFFFFF lat=3\n"
     "point t=1700000004 lat=4\n",
     {1, 4},
     {}},
};

INSTANTIATE_TEST_SUITE_P(LogDecode, DecodeScript, testing::ValuesIn(kScriptCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LogDecode, EmptyImageWalksToNothing) {
  Decoded d = Decode({});
  EXPECT_EQ(d.result, kLogDecodeOk);
  EXPECT_TRUE(d.points.empty());
}

TEST(LogDecode, ImagesCutInsideTheFirstHeader) {
  mtkimage::Builder b;
  b.Add(MakeRecord(T0, 1));
  // The cuts leave one byte, part of the header or, at 512, the whole header with no data behind
  // it. Each must decode as a log without points, not as a failure.
  for (size_t size : {1u, 19u, 20u, 511u, 512u}) {
    std::vector<uint8_t> img = b.Image();
    img.resize(size);
    Decoded d = Decode(img);
    EXPECT_EQ(d.result, kLogDecodeOk) << size;
    EXPECT_TRUE(d.points.empty()) << size;
  }
}

// The time and the first two DOPs have unequal bytes, so a swapped order shows. The time also has
// its top bit set and would turn negative if read as a signed 32-bit number.
TEST(LogDecode, FieldsAreReadLittleEndianAndAbsentOnesStayZero) {
  mtkimage::Builder b(mtkimage::kCommonMask | mtkimage::kHeading | mtkimage::kDStation |
                      mtkimage::kDAge | mtkimage::kPdop | mtkimage::kHdop | mtkimage::kVdop |
                      mtkimage::kNSat);
  mtkimage::Record r = MakeRecord(0xFEDCBA98, -33.856789012345, 151.215123456789, -12.25f, 99.5f);
  // Heading is written but not compared with the decoded point. It lies before the DOPs, so a
  // wrong width for it would shift them and fail their checks.
  r.heading = 270;
  r.pdop = 0x0102;
  r.hdop = 0xA0B0;
  r.vdop = 7;
  b.Add(r);
  b.SetMask(mtkimage::kTime | mtkimage::kLon);  // marker-less change: a new sector shows it
  b.NewSector();
  b.Add(MakeRecord(T0, 5, 6));
  Decoded d = Decode(b.Image());
  ASSERT_EQ(d.points.size(), 2u);
  const LogPoint_S& p = d.points[0];
  EXPECT_EQ(p.time, 0xFEDCBA98);
  EXPECT_EQ(p.valid, 1);
  EXPECT_EQ(p.latitude, -33.856789012345);
  EXPECT_EQ(p.longitude, 151.215123456789);
  EXPECT_EQ(p.height, -12.25f);
  EXPECT_EQ(p.speed, 99.5f);
  EXPECT_EQ(p.pdop, 0x0102);
  EXPECT_EQ(p.hdop, 0xA0B0);
  EXPECT_EQ(p.vdop, 7);
  EXPECT_EQ(p.push, 0);
  // This layout holds time and longitude alone, so the latitude 5 given above never reaches the
  // image. The zeros also show that nothing is left over from the first point.
  const LogPoint_S& q = d.points[1];
  EXPECT_EQ(q.time, T0);
  EXPECT_EQ(q.latitude, 0);
  EXPECT_EQ(q.longitude, 6);
  EXPECT_EQ(q.height, 0);
  EXPECT_EQ(q.pdop, 0);
}

// The first allocation holds 8192 points, so one more forces the array to grow. Each record has
// its own time, which keeps it from being dropped as a repeat and exposes a point lost or moved in
// growing.
TEST(LogDecode, ArrayGrowsTo16384AtThe8193rdPointWithoutLosingPoints) {
  mtkimage::Builder b;
  for (uint32_t i = 0; i < 8193; ++i) b.Add(MakeRecord(T0 + i, i * 1e-5));
  Decoded d = Decode(b.Image());
  EXPECT_EQ(d.result, kLogDecodeOk);
  ASSERT_EQ(d.points.size(), 8193u);
  EXPECT_EQ(d.capacity, 16384);
  for (uint32_t i = 0; i < 8193; ++i) ASSERT_EQ(d.points[i].time, T0 + i) << i;
}

// Address space of this process in kB, or -1 without such a line. atol skips the blanks after the
// 7 characters of the label and stops at the unit.
long VmSizeKb() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.compare(0, 7, "VmSize:") == 0) return std::atol(line.c_str() + 7);
  return -1;
}

// The child exits with 2 if the array gets no first room, 3 if the limit cannot be set, 1 if
// decoding ends in another way and 0 if it ends as expected. In the test process itself the
// lowered limit and the used-up heap would starve the tests that follow.
TEST(LogDecode, ArrayThatCannotGrowIsReportedNotSilentlyCut) {
  mtkimage::Builder b;
  const int n = 200000;
  for (int i = 0; i < n; ++i) b.Add(MakeRecord(T0 + i, i * 1e-5));
  // Made before the child starts, so that building the image needs no memory once the limit holds.
  const std::vector<uint8_t> img = b.Image();
  // In a child whose memory is used up once the first 8192 points have their
  // room, growing fails.
  EXPECT_EXIT(
      {
        LogPointArray_S arr;
        if (!arr.Init()) std::_Exit(2);
        rlimit rl{};
        rl.rlim_cur = rl.rlim_max = static_cast<rlim_t>(VmSizeKb() + 1024) * 1024;
        if (setrlimit(RLIMIT_AS, &rl) != 0) std::_Exit(3);
        void* volatile last = nullptr;  // keeps the allocations below
        for (size_t size = 1 << 20; size >= 64; size /= 2) {
          // Takes blocks of 1 MiB until none is left, then halves the size down to 64 bytes, so
          // that small gaps in the heap are used up too. Nothing is freed: the room must stay
          // taken while the decoder runs.
          for (void* p = std::malloc(size); p; p = std::malloc(size)) last = p;
        }
        (void)last;
        int rc = DecodeLogImage(img.data(), img.size(), arr);
        // Failure reported, the points so far kept (where the allocator gives
        // up depends on its free lists).
        std::_Exit(rc == kLogDecodeFailed && arr.count >= 8192 && arr.count < n ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST(LogDecode, ArrayStartsEmptyAndFreesToEmpty) {
  LogPointArray_S arr;
  EXPECT_TRUE(arr.Append(LogPoint_S{}));
  EXPECT_EQ(arr.capacity, 8192);
  LogPointArray_S::Free(arr);
  EXPECT_EQ(arr.items, nullptr);
  EXPECT_EQ(arr.count, 0);
  LogPointArray_S::Free(arr);  // twice is harmless
}

TEST(LogDecode, FullSectorsOfTheCommonFormatKeepTheirLastRecord) {
  // 2032 records of 32 bytes fill a data area exactly: the last one ends on the
  // sector's last byte.
  mtkimage::Builder b(mtkimage::kCommonMask);
  const uint32_t n = 2032 * 3 + 5;
  for (uint32_t i = 0; i < n; ++i) b.Add(MakeRecord(T0 + i, 40 + i * 1e-5));
  // The size includes the fourth sector's header: 196608 + 512 + 160 = 197280. This confirms the
  // packing on which the sector positions below depend.
  ASSERT_EQ(b.Size(), 3 * mtkimage::kSectorSize + 512 + 5 * 32);
  Decoded d = Decode(b.Image(true));
  ASSERT_EQ(d.points.size(), n);
  EXPECT_EQ(d.points[2031].time, T0 + 2031);
  EXPECT_EQ(d.points[2032].time, T0 + 2032);
}

TEST(LogDecode, FullSixteenMegabyteMemoryDecodesEveryRecord) {
  mtkimage::Builder b(mtkimage::kCommonMask);
  uint32_t n = 0;
  // The loop ends on the record that fills sector 256 to its last byte. If the builder opened a
  // further sector at once, its header would push the size past 16 MiB and fail the check below.
  while (b.Size() < 16u * 1024 * 1024) {
    b.Add(MakeRecord(T0 + n, 40 + n * 1e-6, 8, float(n % 1000)));
    ++n;
  }
  std::vector<uint8_t> img = b.Image();
  ASSERT_EQ(img.size(), 16u * 1024 * 1024);
  Decoded d = Decode(img);
  EXPECT_EQ(d.result, kLogDecodeOk);
  ASSERT_EQ(d.points.size(), n);
  EXPECT_EQ(n, 2032u * 256);
  for (uint32_t i = 0; i < n; i += 2032) ASSERT_EQ(d.points[i].time, T0 + i);
  EXPECT_EQ(d.points.back().time, T0 + n - 1);
}

TEST(LogDecode, RecordSizesOfAFormat) {
  struct {
    uint32_t mask;
    // The fixed size counts one 4-byte id block if the mask has satellites, the maximum 32
    // entries: for 0x3E03F that is 30 + 4 + 2 = 36 and 30 + 320 + 2 = 352. The '*' and the check
    // byte are in neither, so a record of mask 0x2003F is 32 here but 34 bytes in an image.
    int fixed, max;
  } cases[] = {
      {0, 0, 0},
      {0x3F, 30, 30},
      {0x2003F, 32, 32},
      {0x203F, 34, 30 + 32 * 4},
      {0x3E03F, 36, 30 + 32 * 10 + 2},  // room for 32 full satellite entries
      {0xFFFFF, 64, 60 + 32 * 10},
      {0xFFFFFFFF, 64, 60 + 32 * 10},  // bits without a field add nothing
      {0x1C03F, 30, 30},               // satellite details need the id block
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FixedRecordSize(c.mask), c.fixed) << std::hex << c.mask;
    EXPECT_EQ(MaxRecordSize(c.mask), c.max) << std::hex << c.mask;
  }
}

// A stream that claims more bytes than it can deliver.
class ShortBuf : public std::streambuf {
 public:
  ShortBuf(std::vector<uint8_t> bytes, std::streamoff claimed)
      : bytes_(std::move(bytes)), claimed_(claimed) {}

 protected:
  // Seeking from the end counts from the claimed size, so a reader that measures the stream this
  // way is told of more bytes than there are.
  pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override {
    off_type base = dir == std::ios_base::beg ? 0 : dir == std::ios_base::end ? claimed_ : pos_;
    return seekpos(base + off, std::ios_base::in);
  }
  pos_type seekpos(pos_type pos, std::ios_base::openmode) override {
    if (pos < 0 || pos > claimed_) return pos_type(off_type(-1));
    pos_ = pos;
    return pos;
  }
  std::streamsize xsgetn(char* s, std::streamsize n) override {
    // After a seek behind the real bytes Left() is negative; the lower bound of 0 keeps that from
    // becoming a huge size_t for memcpy. Returning fewer than n bytes makes istream::read set the
    // fail state.
    std::streamsize k = std::max<std::streamsize>(0, std::min<std::streamsize>(n, Left()));
    std::memcpy(s, bytes_.data() + pos_, static_cast<size_t>(k));
    pos_ += k;
    return k;
  }
  int_type underflow() override { return Left() > 0 ? bytes_[pos_] : traits_type::eof(); }
  // No get area is set up, so the default uflow, which steps a pointer within it, would not work;
  // this one moves pos_ itself.
  int_type uflow() override { return Left() > 0 ? bytes_[pos_++] : traits_type::eof(); }

 private:
  std::streamoff Left() const { return static_cast<std::streamoff>(bytes_.size()) - pos_; }

  std::vector<uint8_t> bytes_;
  std::streamoff claimed_;
  std::streamoff pos_ = 0;
};

TEST(LogDecode, StreamDecodesFromTheStartWhereverItIsPositioned) {
  mtkimage::Builder b;
  for (uint32_t i = 0; i < 3000; ++i) b.Add(MakeRecord(T0 + i, i * 1e-4));
  std::vector<uint8_t> img = b.Image(true);
  std::stringstream s(std::string(img.begin(), img.end()));
  // This lands among the first sector's records: a decoder that read on from here would miss the
  // header and about 370 records.
  s.seekg(12345);
  LogPointArray_S arr;
  EXPECT_EQ(DecodeLogImage(s, arr), kLogDecodeOk);
  EXPECT_EQ(arr.count, 3000);
  EXPECT_EQ(Times(std::vector<LogPoint_S>(arr.items, arr.items + arr.count)),
            Times(Decode(img).points));
}

TEST(LogDecode, ShortStreamReadFailsAndKeepsWhatWasDecoded) {
  mtkimage::Builder b;
  for (uint32_t i = 0; i < 2100; ++i) b.Add(MakeRecord(T0 + i, i * 1e-4));
  std::vector<uint8_t> img = b.Image(true);
  ASSERT_EQ(img.size(), 2 * mtkimage::kSectorSize);
  img.resize(mtkimage::kSectorSize + 1000);  // the second sector comes short
  ShortBuf buf(img, 2 * mtkimage::kSectorSize);
  std::istream s(&buf);
  LogPointArray_S arr;
  EXPECT_EQ(DecodeLogImage(s, arr), kLogDecodeFailed);
  // The 1000 bytes that arrive of the second sector hold its header and 15 whole records of 32
  // bytes, yet a sector that comes short adds no points: only the 2032 of the first remain.
  EXPECT_EQ(arr.count, 2032);
}

}  // namespace
