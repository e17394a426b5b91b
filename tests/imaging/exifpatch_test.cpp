// The patcher changes only bytes it owns: a value is rewritten where it
// stands only when those bytes are its own alone, a block whose values
// start in the header or inside a directory is refused, only the tag types
// the encoder writes are taken, a JPEG with two EXIF segments is left
// alone, and the picture is compared before a write is taken.
#include "imaging/exifpatch.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/cameraexif.h"
#include "common/testenv.h"
#include "common/tiffblock.h"
#include "imaging/exifdata.h"
#include "imaging/jpegturn.h"
#include "imagingtools.h"

namespace fs = std::filesystem;

namespace {

using tiffblock::Block;

// Strips as a TIFF declares them, or without their lengths, with lengths
// that do not pair with the offsets, or with a length shorter than the
// uncompressed rows it holds; tiles, or tiles without their lengths; a
// thumbnail, or one without its length; strips beside an entry that points
// at a directory the patcher does not know, or beside one of a type it does
// not know (whose value may be an offset to anything).
enum class Picture {
  kStrips,
  kStripsNoCounts,
  kStripsUnpaired,
  kStripsShort,
  kTiles,
  kTilesNoCounts,
  kThumbnail,
  kThumbnailNoLength,
  kStripsPrivateDir,
  kStripsUnknownType
};

constexpr uint32_t kGpsDir = 134;   // the GPS directory: 7 entries, to 224
constexpr uint32_t kLonAt = 224;    // GPSLongitude's value, then GPSAltitude's at 248
constexpr uint32_t kPicture = 256;  // 64 picture bytes, to 320
constexpr uint32_t kOwnLat = 320;   // GPSLatitude's value in a place of its own, to 344

// An 8 x 8 grey TIFF whose picture bytes are declared as strips, tiles or a
// thumbnail, with a position whose latitude value lies at latAt (written
// there unless that is inside a directory) and longitude at lonAt.
std::string GpsTiff(bool le, Picture picture, uint32_t latAt, uint32_t lonAt = kLonAt) {
  Block b(le, kOwnLat + 24);
  for (uint32_t i = 0; i < 64; ++i) b.Bytes(kPicture + i, std::string(1, char(i * 3 + 1)));
  const bool tiles = picture == Picture::kTiles || picture == Picture::kTilesNoCounts;
  const bool thumbnail = picture == Picture::kThumbnail || picture == Picture::kThumbnailNoLength;
  const uint16_t offsets = tiles ? 0x0144 : thumbnail ? 0x0201 : 0x0111;
  const uint16_t lengths = tiles ? 0x0145 : thumbnail ? 0x0202 : 0x0117;
  std::vector<tiffblock::Entry> image = {
      {0x0100, 3, 1, 8}, {0x0101, 3, 1, 8}, {0x0102, 3, 1, 8},
      {0x0103, 3, 1, 1}, {0x0106, 3, 1, 1}, {offsets, 4, 1, kPicture},
      {0x0115, 3, 1, 1}, {0x0116, 3, 1, 8}, {0x8825, 4, 1, kGpsDir}};
  // In the place of PhotometricInterpretation, which nothing here reads.
  if (picture == Picture::kStripsPrivateDir) image[4] = {0xC6F3, 13, 1, kOwnLat + 8};
  if (picture == Picture::kStripsUnknownType) image[4] = {0xC6F3, 16, 1, kOwnLat + 8};
  if (picture == Picture::kStripsUnpaired)
    image.push_back({lengths, 3, 2, 64});  // two lengths for one strip
  else if (picture == Picture::kStripsShort)
    image.push_back({lengths, 4, 1, 16});  // 2 of its 8 rows
  else if (picture != Picture::kStripsNoCounts && picture != Picture::kTilesNoCounts &&
           picture != Picture::kThumbnailNoLength)
    image.push_back({lengths, 4, 1, 64});
  b.Dir(8, image);
  b.Dir(kGpsDir, {{0x0000, 1, 4, 0, std::string("\2\2\0\0", 4)},
                  {0x0001, 2, 2, 0, std::string("N\0", 2)},
                  {0x0002, 5, 3, latAt},
                  {0x0003, 2, 2, 0, std::string("E\0", 2)},
                  {0x0004, 5, 3, lonAt},
                  {0x0005, 1, 1, 0, std::string("\0", 1)},
                  {0x0006, 5, 1, kLonAt + 24}});
  b.Rationals(kLonAt + 24, {400, 1});
  if (lonAt >= kLonAt) b.Rationals(lonAt, {8, 1, 15, 1, 0, 1});
  if (latAt >= kLonAt && latAt < 1000) b.Rationals(latAt, {47, 1, 30, 1, 0, 1});
  return b.Str();
}

std::vector<ExifPatchTag_S> GpsTags() {
  return {ExifPatchTag_S::Bytes(ExifDir::kGps, 0x0000, {2, 2, 0, 0}),
          ExifPatchTag_S::Ascii(ExifDir::kGps, 0x0001, "S"),
          ExifPatchTag_S::Rationals(ExifDir::kGps, 0x0002, {33, 1, 52, 1, 30, 1}),
          ExifPatchTag_S::Ascii(ExifDir::kGps, 0x0003, "W"),
          ExifPatchTag_S::Rationals(ExifDir::kGps, 0x0004, {151, 1, 12, 1, 6, 1}),
          ExifPatchTag_S::Bytes(ExifDir::kGps, 0x0005, {1}),
          ExifPatchTag_S::Rationals(ExifDir::kGps, 0x0006, {3, 1})};
}

// The same position as GpsTags, for the checked writes.
ExifGpsWrite_S GpsWrite() {
  ExifGpsWrite_S gps;
  gps.latRef = "S";
  gps.lat = {ExifRational_S{33, 1}, ExifRational_S{52, 1}, ExifRational_S{30, 1}};
  gps.lonRef = "W";
  gps.lon = {ExifRational_S{151, 1}, ExifRational_S{12, 1}, ExifRational_S{6, 1}};
  gps.altRef = 1;
  gps.alt = ExifRational_S{3, 1};
  return gps;
}

uint32_t R32(const std::string& b, size_t at, bool le) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    const uint32_t byte = uint8_t(b[at + size_t(le ? i : 3 - i)]);
    v |= byte << (8 * i);
  }
  return v;
}

// Where the latitude's entry keeps its value's offset.
constexpr size_t kLatField = kGpsDir + 2 + 12 * 2 + 8;

enum class Outcome { kInPlace, kAdded, kRefused };

}  // namespace

// Every place GPSLatitude's value may point: its own bytes are rewritten
// where they stand; bytes it shares (a strip, a tile, a thumbnail, another
// value) stay as they were and the value goes after the block; a value in
// the header, inside a directory or past the end is damage and nothing is
// written. No
// byte outside the GPS directory and the values it owns changes in place.
TEST(ExifPatch, AValueIsRewrittenInPlaceOnlyInBytesOfItsOwn) {
  struct Case {
    const char* what;
    uint32_t latAt;
    Outcome outcome;
    Picture picture = Picture::kStrips;
    uint32_t lonAt = kLonAt;
  } cases[] = {
      {"its own bytes", kOwnLat, Outcome::kInPlace},
      {"the picture's strip", kPicture + 8, Outcome::kAdded},
      // Where the strips' extent is not said, no byte is known to be a
      // value's own.
      {"a strip without its length", kPicture + 8, Outcome::kAdded, Picture::kStripsNoCounts},
      {"its own bytes beside a strip without its length", kOwnLat, Outcome::kAdded,
       Picture::kStripsNoCounts},
      {"its own bytes beside strips whose lengths do not pair", kOwnLat, Outcome::kAdded,
       Picture::kStripsUnpaired},
      {"rows of a strip past its stated length", kPicture + 40, Outcome::kAdded,
       Picture::kStripsShort},
      {"the picture's tile", kPicture + 8, Outcome::kAdded, Picture::kTiles},
      {"its own bytes beside a tile without its length", kOwnLat, Outcome::kAdded,
       Picture::kTilesNoCounts},
      {"the thumbnail", kPicture + 40, Outcome::kAdded, Picture::kThumbnail},
      {"its own bytes beside a thumbnail without its length", kOwnLat, Outcome::kAdded,
       Picture::kThumbnailNoLength},
      {"bytes a directory the block leads to may hold", kOwnLat, Outcome::kAdded,
       Picture::kStripsPrivateDir},
      {"bytes a value of an unknown type may point at", kOwnLat, Outcome::kAdded,
       Picture::kStripsUnknownType},
      {"the longitude's bytes too", kLonAt, Outcome::kAdded},
      {"across the longitude's and altitude's", kLonAt + 8, Outcome::kAdded},
      {"past the end of the block", 4000, Outcome::kRefused},
      {"inside the GPS directory", kGpsDir + 6, Outcome::kRefused},
      {"inside the image directory", 20, Outcome::kRefused},
      {"across a directory's end", kGpsDir - 4, Outcome::kRefused},
      {"in the header", 4, Outcome::kRefused},
      {"nowhere, the longitude in the header", kOwnLat, Outcome::kRefused, Picture::kStrips, 2},
  };
  for (bool le : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (le ? " (little-endian)" : " (big-endian)"));
      const std::string tiff = GpsTiff(le, c.picture, c.latAt, c.lonAt);
      std::string out;
      const bool ok = ExifPatchBytes(tiff, GpsTags(), &out);
      if (c.outcome == Outcome::kRefused) {
        EXPECT_FALSE(ok);
        EXPECT_TRUE(out.empty());
        continue;
      }
      ASSERT_TRUE(ok);
      EXPECT_TRUE(SamePicture(tiff, out));
      EXPECT_EQ(out.compare(kPicture, 64, tiff, kPicture, 64), 0) << "picture bytes changed";
      ExifTags_S t;
      ASSERT_TRUE(ExifReadTagsFromBytes(out, t));
      ASSERT_TRUE(t.lat && t.lon);
      EXPECT_EQ(t.latRef, std::optional<std::string>("S"));
      EXPECT_EQ((*t.lat)[0].num, 33);
      EXPECT_EQ((*t.lat)[1].num, 52);
      EXPECT_EQ((*t.lon)[0].num, 151);
      EXPECT_EQ((*t.lon)[2].num, 6);
      const bool inPlace = c.outcome == Outcome::kInPlace;
      EXPECT_EQ(out.size() == tiff.size(), inPlace);
      EXPECT_EQ(R32(out, kLatField, le) == c.latAt, inPlace);
      if (!inPlace) {
        EXPECT_GE(R32(out, kLatField, le), tiff.size());
      }
      // The bytes the block had: only the GPS directory and the values that
      // own their bytes alone differ (the longitude's and altitude's where
      // the latitude does not share them).
      for (size_t i = 0; i < tiff.size(); ++i) {
        const bool gpsDir = i >= kGpsDir && i < kLonAt;
        auto ownValue = [&](uint32_t from, uint32_t to) {
          return i >= from && i < to && !(c.latAt < to && from < c.latAt + 24);
        };
        const bool ownValues = (inPlace && i >= kOwnLat) || ownValue(kLonAt, kLonAt + 24) ||
                               ownValue(kLonAt + 24, kPicture);
        if (!gpsDir && !ownValues) {
          EXPECT_EQ(out[i], tiff[i]) << "byte " << i;
        }
      }
    }
  }
}

// Damage a change would spread is refused: structures that loop or lead
// nowhere (what is added could become what they point to), and pictures
// that overlap the header or a directory or reach past the end.
TEST(ExifPatch, AStructureThatLoopsOrOverlapsIsRefused) {
  constexpr size_t kNext = 8 + 2 + 12 * 10;           // after the image directory
  constexpr size_t kStripAt = 8 + 2 + 12 * 5 + 8;     // StripOffsets' value
  constexpr size_t kStripBytes = 8 + 2 + 12 * 8 + 8;  // StripByteCounts' value
  constexpr size_t kGpsPointer = 8 + 2 + 12 * 9 + 8;  // GPSTag's value
  const struct Case {
    const char* what;
    size_t at;
    uint32_t value;
    bool taken;
  } cases[] = {
      {"as it is", kNext, 0, true},
      {"a next directory that is the first again", kNext, 8, false},
      {"a next directory past the end", kNext, 5000, false},
      {"a GPS directory past the end", kGpsPointer, 5000, false},
      {"a GPS directory that is the image directory", kGpsPointer, 8, false},
      {"a strip over the header", kStripAt, 2, false},
      {"a strip over a directory", kStripAt, kGpsDir - 10, false},
      {"a strip past the end", kStripBytes, 5000, false},
  };
  for (bool le : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (le ? " (little-endian)" : " (big-endian)"));
      std::string tiff = GpsTiff(le, Picture::kStrips, kOwnLat);
      for (int i = 0; i < 4; ++i)
        tiff[c.at + size_t(i)] = char(c.value >> (le ? 8 * i : 24 - 8 * i));
      ASSERT_EQ(R32(tiff, c.at, le), c.value);
      std::string out;
      EXPECT_EQ(ExifPatchBytes(tiff, GpsTags(), &out), c.taken);
      EXPECT_EQ(out.empty(), !c.taken);
    }
  }
}

// A TIFF whose latitude points into its strip is written through the
// checked way as well, and the strip comes through whole, also where the
// strip's length is missing, does not pair with it or says less than its rows.
TEST(ExifPatch, ACheckedWriteKeepsAStripItsValueSharedWith) {
  for (bool le : {true, false})
    for (Picture picture : {Picture::kStrips, Picture::kStripsNoCounts, Picture::kStripsUnpaired,
                            Picture::kStripsShort}) {
      SCOPED_TRACE(std::string(le ? "little-endian " : "big-endian ") +
                   std::to_string(int(picture)));
      // Past the rows a short length states, into those it leaves out.
      const std::string tiff = GpsTiff(le, picture, kPicture + 40);
      std::string out;
      ASSERT_TRUE(ExifWriteGpsToBytes(tiff, GpsWrite(), &out));
      EXPECT_EQ(out.compare(kPicture, 64, tiff, kPicture, 64), 0);
    }
}

// Only the types the encoder writes are taken, with numbers that fit them;
// anything else is refused before a byte is laid out.
TEST(ExifPatch, OnlyTheTypesTheEncoderWritesAreTaken) {
  auto typed = [](uint16_t type, std::vector<uint32_t> numbers) {
    ExifPatchTag_S t = ExifPatchTag_S::Shorts(ExifDir::kImage, 0x0128, std::move(numbers));
    t.type = type;
    return t;
  };
  const struct Case {
    const char* what;
    ExifPatchTag_S tag;
    bool taken;
  } cases[] = {
      {"BYTE", ExifPatchTag_S::Bytes(ExifDir::kGps, 0x0005, {255}), true},
      {"ASCII", ExifPatchTag_S::Ascii(ExifDir::kGps, 0x0001, "N"), true},
      {"SHORT", ExifPatchTag_S::Shorts(ExifDir::kImage, 0x0128, {65535}), true},
      {"RATIONAL", ExifPatchTag_S::Rationals(ExifDir::kGps, 0x0006, {7, 2}), true},
      {"BYTE above 255", ExifPatchTag_S::Bytes(ExifDir::kGps, 0x0005, {256}), false},
      {"SHORT above 65535", ExifPatchTag_S::Shorts(ExifDir::kImage, 0x0128, {65536}), false},
      {"ASCII with a NUL inside",
       ExifPatchTag_S::Ascii(ExifDir::kGps, 0x0001, std::string("N\0S", 3)), false},
      {"RATIONAL without its denominator", ExifPatchTag_S::Rationals(ExifDir::kGps, 0x0006, {7}),
       false},
      {"SHORT without a number", ExifPatchTag_S::Shorts(ExifDir::kImage, 0x0128, {}), false},
      {"LONG", typed(4, {1, 2}), false},
      {"SBYTE", typed(6, {1}), false},
      {"UNDEFINED", typed(7, {1}), false},
      {"SSHORT", typed(8, {1}), false},
      {"SLONG", typed(9, {1}), false},
      {"SRATIONAL", typed(10, {1, 2}), false},
      {"FLOAT", typed(11, {1}), false},
      {"DOUBLE", typed(12, {1, 2}), false},
      {"IFD", typed(13, {1}), false},
      {"no type", typed(0, {1}), false},
  };
  const std::string tiff = GpsTiff(true, Picture::kStrips, kOwnLat);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string out;
    EXPECT_EQ(ExifPatchBytes(tiff, {c.tag}, &out), c.taken);
    EXPECT_EQ(out.empty(), !c.taken);
  }
}

// A JPEG with two EXIF segments is refused (readers differ on which one
// counts) and left as it was; one segment or none is written.
TEST(ExifPatch, AJpegWithTwoExifSegmentsIsLeftAlone) {
  REQUIRE_TOOLS();
  const fs::path dir = testenv::MakeTempDir("twoexif");
  const fs::path one = cameraexif::MakeJpeg(dir, "one.jpg", cameraexif::kCameras[0]);
  const std::string single = testenv::ReadFile(one);
  const size_t app1 = single.find("\xFF\xE1");
  ASSERT_NE(app1, std::string::npos);
  const size_t len = size_t(uint8_t(single[app1 + 2])) << 8 | uint8_t(single[app1 + 3]);
  const std::string segment = single.substr(app1, 2 + len);
  const std::string other =
      testenv::ReadFile(cameraexif::MakeJpeg(dir, "other.jpg", cameraexif::kCameras[5]));
  const size_t app1b = other.find("\xFF\xE1");
  ASSERT_NE(app1b, std::string::npos);
  const std::string otherSegment =
      other.substr(app1b, 2 + (size_t(uint8_t(other[app1b + 2])) << 8 | uint8_t(other[app1b + 3])));
  const std::string comment = std::string("\xFF\xFE\x00\x06", 4) + "note";
  const struct Case {
    const char* what;
    std::string bytes;
    size_t segments;
  } cases[] = {
      {"none", testenv::ReadFile(jpegfiles::MakeJpeg(dir, "none.jpg", 64, 48)), 0},
      {"one", single, 1},
      {"the second right after the first",
       single.substr(0, app1 + 2 + len) + segment + single.substr(app1 + 2 + len), 2},
      {"the second after a comment",
       single.substr(0, app1 + 2 + len) + comment + segment + single.substr(app1 + 2 + len), 2},
      {"the second another camera's",
       single.substr(0, app1 + 2 + len) + otherSegment + single.substr(app1 + 2 + len), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(JpegExifSegments(c.bytes), c.segments);
    std::string out;
    EXPECT_EQ(ExifPatchBytes(c.bytes, GpsTags(), &out), c.segments < 2);
    const fs::path p = dir / "case.jpg";
    { std::ofstream(p, std::ios::binary | std::ios::trunc) << c.bytes; }
    ExifGpsWrite_S gps;
    gps.latRef = "N";
    gps.lonRef = "E";
    EXPECT_EQ(ExifWriteGps(p, gps), c.segments < 2);
    if (c.segments >= 2) {
      EXPECT_EQ(testenv::ReadFile(p), c.bytes) << "the photo was changed";
    }
  }
}

// The picture a write must keep: a JPEG's bytes from its start of scan on, a
// TIFF's strips; anything else may change.
TEST(ExifPatch, ThePictureComparedIsTheScanOrTheStrips) {
  REQUIRE_TOOLS();
  const fs::path dir = testenv::MakeTempDir("samepicture");
  const std::string jpeg = testenv::ReadFile(jpegfiles::MakeJpeg(dir, "a.jpg", 64, 48));
  ASSERT_FALSE(cameraexif::PictureData(jpeg).empty());
  const size_t scan = jpeg.size() - cameraexif::PictureData(jpeg).size();
  std::string withExif;
  ASSERT_TRUE(ExifPatchBytes(jpeg, GpsTags(), &withExif));
  const std::string tiff = GpsTiff(false, Picture::kStrips, kOwnLat);
  auto changed = [](std::string s, size_t at) {
    s[at] = char(s[at] ^ 0x5A);
    return s;
  };
  std::string shortStrip = tiff;
  shortStrip[8 + 2 + 12 * 8 + 8 + 3] = 63;  // StripByteCounts, big-endian
  const struct Case {
    const char* what;
    const std::string& a;
    std::string b;
    bool same;
  } cases[] = {
      {"a JPEG and itself", jpeg, jpeg, true},
      {"a JPEG with a new EXIF segment", jpeg, withExif, true},
      {"a JPEG changed in its JFIF header", jpeg, changed(jpeg, 12), true},
      {"a JPEG changed in its scan", jpeg, changed(jpeg, jpeg.size() - 3), false},
      {"a JPEG changed at its start of scan", jpeg, changed(jpeg, scan + 5), false},
      {"a JPEG cut short", jpeg, jpeg.substr(0, jpeg.size() - 2), false},
      {"a TIFF and itself", tiff, tiff, true},
      {"a TIFF changed in a value", tiff, changed(tiff, kOwnLat + 3), true},
      {"a TIFF changed in its strip", tiff, changed(tiff, kPicture + 63), false},
      {"a TIFF whose strip is shorter", tiff, shortStrip, false},
      {"a TIFF and a JPEG", tiff, jpeg, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(SamePicture(c.a, c.b), c.same);
    EXPECT_EQ(SamePicture(c.b, c.a), c.same);
  }
}

// The check before a write is taken: every byte the patch did not say it
// changes is compared, in a JPEG (whose segment grows, moving the picture)
// and a TIFF (whose block grows at its end); a byte changed anywhere else,
// header, directory, value or picture, fails it.
TEST(ExifPatch, EveryByteThePatchDidNotMeanToChangeIsCompared) {
  REQUIRE_TOOLS();
  const fs::path dir = testenv::MakeTempDir("patchbytes");
  const std::string jpeg =
      testenv::ReadFile(cameraexif::MakeJpeg(dir, "c.jpg", cameraexif::kCameras[0]));
  const std::string tiff = GpsTiff(true, Picture::kStrips, kOwnLat);
  for (const std::string* file : {&jpeg, &tiff}) {
    SCOPED_TRACE(file == &jpeg ? "JPEG" : "TIFF");
    std::string out;
    ExifEdit_S edit;
    ASSERT_TRUE(ExifPatchBytes(*file, GpsTags(), &out, &edit));
    ASSERT_TRUE(SameBytesBesides(*file, out, edit));
    ASSERT_FALSE(edit.spans.empty());
    // Bytes of the header, the first directory and the picture, flipped
    // where they now stand, unless the patch meant to change them.
    const size_t moved = edit.length - (edit.to - edit.from);
    auto meant = [&](size_t at) {
      for (const auto& [from, to] : edit.spans)
        if (at >= from && at < to) return true;
      return at >= edit.from && at < edit.from + edit.length;
    };
    const size_t picture = file == &jpeg ? out.size() - 3 : kPicture + 5;
    int compared = 0;
    for (size_t at : {size_t(2), size_t(6), size_t(12), size_t(20), picture}) {
      if (meant(at)) continue;
      SCOPED_TRACE(at);
      ++compared;
      std::string spoiled = out;
      spoiled[at] = char(spoiled[at] ^ 0x5A);
      EXPECT_FALSE(SameBytesBesides(*file, spoiled, edit));
    }
    EXPECT_GE(compared, 3);
    // A byte the patch meant to change, or one it added, may be anything.
    for (size_t at : {size_t(edit.spans.front().first), size_t(edit.from + moved / 2)}) {
      std::string changed = out;
      changed[at] = char(changed[at] ^ 0x5A);
      EXPECT_TRUE(SameBytesBesides(*file, changed, edit)) << at;
    }
  }
}

namespace {

// Where the fault below changes a byte of what a patch or a turn made.
size_t g_spoiledByte = 0;

void SpoilOneByte(std::string& made) {
  if (g_spoiledByte < made.size()) made[g_spoiledByte] = char(made[g_spoiledByte] ^ 0x5A);
}

}  // namespace

// A patch or a turn that changes a byte it did not mean to, where neither
// the tags nor the rest of the checks look (a TIFF's strip, a JPEG's JFIF
// header), is caught by the comparison of every other byte before the
// replace: the photo stays byte for byte as it was.
TEST(ExifPatch, AByteChangedBesideWhatWasMeantKeepsThePhotoAsItWas) {
  REQUIRE_TOOLS();
  const fs::path dir = testenv::MakeTempDir("spoiled");
  const fs::path tiff = dir / "strip.tif";
  const std::string tiffBytes = GpsTiff(true, Picture::kStrips, kOwnLat);
  testenv::WriteFile(tiff, tiffBytes);
  const fs::path jpeg = jpegfiles::MakeJpeg(dir, "plain.jpg", 64, 48);
  const std::string jpegBytes = testenv::ReadFile(jpeg);
  const size_t jfif = jpegBytes.find("JFIF");
  ASSERT_NE(jfif, std::string::npos);
  const ExifGpsWrite_S gps = GpsWrite();
  const struct Case {
    const char* what;
    const fs::path& photo;
    const std::string& bytes;
    size_t spoiled;
    std::function<bool()> write;
  } cases[] = {
      {"a position written into a TIFF", tiff, tiffBytes, kPicture + 5,
       [&] { return ExifWriteGps(tiff, gps); }},
      {"a JPEG turned", jpeg, jpegBytes, jfif + 9,  // its horizontal density
       [&] { return ImgTurnJpeg(jpeg, ImgTurn::kCw90, true) == ImgTurnOutcome::kTurned; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Unspoiled, the write is taken.
    ASSERT_TRUE(c.write());
    testenv::WriteFile(c.photo, c.bytes);
    g_spoiledByte = c.spoiled;
    SetExifMadeFault(&SpoilOneByte);
    const bool written = c.write();
    SetExifMadeFault(nullptr);
    EXPECT_FALSE(written);
    EXPECT_TRUE(testenv::ReadFile(c.photo) == c.bytes) << "the photo was changed";
  }
}
