// The memory-image builder writes what the logger writes: the decoder tests
// and the logger simulator rest on these bytes.
#include <gtest/gtest.h>

#include "mtkimage/mtkimage.h"

namespace {

// Gives uppercase hex for at most n bytes starting at from, stopping at the end of the data.
// Comparing i - from with n keeps the default SIZE_MAX from wrapping, as from + n would.
std::string Hex(const std::vector<uint8_t>& bytes, size_t from = 0, size_t n = SIZE_MAX) {
  static const char* digits = "0123456789ABCDEF";
  std::string s;
  for (size_t i = from; i < bytes.size() && i - from < n; ++i) {
    s += digits[bytes[i] >> 4];
    s += digits[bytes[i] & 15];
  }
  return s;
}

TEST(MtkImage, RecordBytesAreLittleEndianClosedByStarAndXor) {
  mtkimage::Record r = mtkimage::MakeRecord(0x65544332, 1.0, -2.0, 1.5f, 36.0f);
  r.rcr = mtkimage::kRcrButton;
  r.sats.resize(1);
  r.sats[0] = {7, 1, -3, 0x0102, 45};
  std::vector<uint8_t> rec = mtkimage::EncodeRecord(0x3E03F, r);
  // The closing C3 is the XOR of all bytes before the star; the star itself is left out.
  EXPECT_EQ(Hex(rec),
            "32435465"          // time
            "0200"              // SPS fix
            "000000000000F03F"  // 1.0
            "00000000000000C0"  // -2.0
            "0000C03F"          // 1.5f
            "00001042"          // 36.0f
            "07010100"          // satellite 7 in use, 1 in view
            "FDFF"              // elevation -3
            "0201"              // azimuth
            "2D00"              // SNR
            "0800"              // button
            "2A"
            "C3");
  // The length includes the two closing bytes: 30 up to the speed, 10 for the satellite, 2 for the
  // button, 2 to close, 44 in all.
  EXPECT_EQ(rec.size(), mtkimage::RecordLength(0x3E03F, 1));
}

TEST(MtkImage, SectorHeaderMarkerAndErasedBytes) {
  mtkimage::Builder b(0x3F);
  b.Add(mtkimage::MakeRecord(1, 0));
  // The new mask applies to later records: bit 0x20000 adds two bytes, so the next record takes 34
  // bytes instead of 32.
  b.AddMarker(2, 0x2003F);
  b.Add(mtkimage::MakeRecord(2, 0));
  b.NewSector();
  std::vector<uint8_t> img = b.Image();
  // The marker is not counted as a record, and the header keeps the mask the sector began with.
  EXPECT_EQ(Hex(img, 0, 20), "02003F0000000401320000000000000000000000");  // 2 records
  EXPECT_EQ(Hex(img, 0x1FA, 6), "2ABBBBBBBBFF");
  EXPECT_EQ(Hex(img, 512 + 32, 16), "AAAAAAAAAAAAAA023F000200BBBBBBBB");
  EXPECT_EQ(img[512 + 32 + 16 + 34], 0xFF);       // rest of sector 0 erased
  EXPECT_EQ(Hex(img, 65536, 6), "00003F000200");  // next header: new mask, no record yet
  // Without padding the image ends right after the second header; Image(true) fills that sector
  // up.
  EXPECT_EQ(b.Size(), 65536u + 512);
  EXPECT_EQ(b.Image(true).size(), 2 * mtkimage::kSectorSize);
}

TEST(MtkImage, ScriptErrorsNameTheLine) {
  struct {
    const char* script;
    const char* error;
  } cases[] = {
      {"point t=1\npoint t=x\n", "line 2: bad number: t=x"},
      {"mask 0x3F\n\n# note\npoint foo=1\n", "line 4: unknown key: foo"},
      {"sector 1 2\n", "line 1: bad command: sector 1 2"},
      {"bytes 2A 1FF\n", "line 1: bad command: bytes 2A 1FF"},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> img;
    std::string error;
    EXPECT_FALSE(mtkimage::BuildFromScript(c.script, &img, &error)) << c.script;
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
