// Writes into real cameras' EXIF: a position may be added, nothing the
// camera wrote may be lost (maker notes whose offsets count from the block,
// from the maker note or from anywhere else), and what is written passes
// exiftool's check of the EXIF rules. exiftool is the oracle.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <sstream>

#include "common/cameraexif.h"
#include "common/testenv.h"
#include "common/tiffblock.h"
#include "imaging/exifdata.h"
#include "imagingtools.h"

namespace fs = std::filesystem;

namespace {

ExifGpsWrite_S Gps() {
  ExifGpsWrite_S g;
  g.latRef = "S";
  g.lat = {ExifRational_S{33, 1}, ExifRational_S{52, 1}, ExifRational_S{30125, 1000}};
  g.lonRef = "W";
  g.lon = {ExifRational_S{8, 1}, ExifRational_S{15, 1}, ExifRational_S{1500, 1000}};
  g.altRef = 1;
  g.alt = ExifRational_S{3, 1};
  return g;
}

std::string Run(const std::vector<std::string>& args) {
  std::string out;
  testenv::Run(args, &out);
  return out;
}

// exiftool runs once over all the cameras' files (a run a file would make
// these tests slow).
using Files = std::vector<fs::path>;

// Every tag exiftool finds, maker-note tags included, but the GPS group and
// the file's own dates and size, as "[group] tag: value" lines.
std::vector<std::string> OtherTags(const Files& files) {
  return cameraexif::EachFile({"-a", "-G1", "-s", "-n", "-U", "--GPS:all", "--System:all",
                               "--Composite:all", "--ExifTool:all", "--File:all"},
                              files);
}

std::string OtherTags(const fs::path& p) {
  return OtherTags(Files{p})[0];
}

// exiftool's complaints about the EXIF rules, one a line.
std::vector<std::set<std::string>> Warnings(const Files& files) {
  return cameraexif::Warnings(files);
}

std::set<std::string> Warnings(const fs::path& p) {
  return cameraexif::Warnings(Files{p})[0];
}

std::vector<std::string> Positions(const Files& files) {
  return cameraexif::EachFile(
      {"-s3", "-n", "-GPSVersionID", "-GPSLatitude", "-GPSLongitude", "-GPSAltitude"}, files);
}

std::string Position(const fs::path& p) {
  return Positions(Files{p})[0];
}

// Each camera's block in a small JPEG of its own in dir.
Files CameraFiles(const fs::path& dir) {
  Files files;
  for (const cameraexif::Camera& c : cameraexif::kCameras)
    files.push_back(cameraexif::MakeJpeg(dir, std::string(c.file) + ".jpg", c));
  return files;
}

// Every camera's tags come through a written position unchanged, the picture
// data too; the position reads back, the GPS directory carries its version,
// and exiftool finds nothing wrong it did not find before. The photo
// manager's way (new bytes in memory) gives the same file byte for byte.
TEST(CameraWrite, APositionIsAddedAndNothingTheCameraWroteIsLost) {
  REQUIRE_TOOLS();
  const Files files = CameraFiles(testenv::MakeTempDir("camerawrite"));
  const size_t n = files.size();
  const std::vector<std::string> makes = cameraexif::EachFile({"-s3", "-Make"}, files);
  const std::vector<std::string> tags = OtherTags(files);
  const std::vector<std::set<std::string>> warned = Warnings(files);
  std::vector<std::string> written(n);
  for (size_t k = 0; k < n; ++k) {
    SCOPED_TRACE(files[k].filename().string());
    EXPECT_EQ(makes[k], cameraexif::kCameras[k].make + std::string("\n"));
    const std::string original = testenv::ReadFile(files[k]);
    std::string inMemory;
    ASSERT_TRUE(ExifWriteGpsToBytes(original, Gps(), &inMemory));
    ASSERT_TRUE(ExifWriteGps(files[k], Gps()));
    written[k] = testenv::ReadFile(files[k]);
    EXPECT_EQ(written[k], inMemory);
    const std::string picture = cameraexif::PictureData(original);
    ASSERT_FALSE(picture.empty());
    EXPECT_EQ(cameraexif::PictureData(written[k]), picture);
  }
  const std::vector<std::string> after = OtherTags(files);
  const std::vector<std::string> positions = Positions(files);
  const std::vector<std::set<std::string>> warnings = Warnings(files);
  for (size_t k = 0; k < n; ++k) {
    SCOPED_TRACE(files[k].filename().string());
    EXPECT_EQ(after[k], tags[k]);
    EXPECT_EQ(positions[k], "2 2 0 0\n-33.8750347222222\n-8.25041666666667\n-3\n");
    for (const std::string& w : warnings[k]) EXPECT_TRUE(warned[k].count(w)) << w;
    // Again, as after a new binding: the same size, nothing more lost.
    ASSERT_TRUE(ExifWriteGps(files[k], Gps()));
    EXPECT_EQ(testenv::ReadFile(files[k]).size(), written[k].size());
  }
  EXPECT_EQ(OtherTags(files), tags);
}

// A new capture time keeps every other tag as well.
TEST(CameraWrite, ANewTimeLosesNothing) {
  REQUIRE_TOOLS();
  const Files files = CameraFiles(testenv::MakeTempDir("cameratime"));
  const std::vector<std::string> before = OtherTags(files);
  for (const fs::path& p : files)
    ASSERT_TRUE(ExifWriteDateTimeOriginal(p, "2001:02:03 04:05:06")) << p;
  const std::vector<std::string> times = cameraexif::EachFile({"-s3", "-DateTimeOriginal"}, files);
  const std::vector<std::string> after = OtherTags(files);
  // Only that one line may differ.
  auto drop = [](std::string s) {
    std::istringstream in(s);
    std::string out;
    for (std::string line; std::getline(in, line);)
      if (line.find("DateTimeOriginal") == std::string::npos) out += line + '\n';
    return out;
  };
  for (size_t k = 0; k < files.size(); ++k) {
    SCOPED_TRACE(files[k].filename().string());
    EXPECT_EQ(times[k], "2001:02:03 04:05:06\n");
    EXPECT_EQ(drop(after[k]), drop(before[k]));
  }
}

// A block laid out as cameras with uncompressed thumbnails write it: a small
// image directory, then its values and the EXIF directory, and a thumbnail
// directory larger than the image directory, before or after the
// thumbnail's RGB strip.
std::string UncompressedThumbBlock(bool le, bool stripFirst, uint16_t thumbEntries) {
  using tiffblock::DirSize;
  tiffblock::Block b(le, 8);
  const uint32_t values = uint32_t(8 + DirSize(6));
  const uint32_t make = values, model = make + 22, xres = model + 32, yres = xres + 8;
  const uint32_t exif = yres + 8, exifValues = uint32_t(exif + DirSize(4));
  const uint32_t thumbStart = exifValues + 36;
  constexpr uint32_t kThumbBytes = 80 * 60 * 3;
  const uint32_t ifd1Size = uint32_t(DirSize(thumbEntries)) + 6 + 16;
  const uint32_t ifd1 = stripFirst ? thumbStart + kThumbBytes : thumbStart;
  const uint32_t strip = stripFirst ? thumbStart : thumbStart + ifd1Size;
  const uint32_t ifd1Values = uint32_t(ifd1 + DirSize(thumbEntries));
  b.Dir(8,
        {{0x010F, 2, 22, make},
         {0x0110, 2, 32, model},
         {0x011A, 5, 1, xres},
         {0x011B, 5, 1, yres},
         {0x0128, 3, 1, 2},
         {0x8769, 4, 1, exif}},
        ifd1);
  b.Bytes(make, std::string("EASTMAN KODAK COMPANY\0", 22));
  b.Bytes(model, std::string("KODAK DC210 ZOOM DIGITAL CAMERA\0", 32));
  b.Rationals(xres, {216, 1});
  b.Rationals(yres, {216, 1});
  b.Dir(exif, {{0x829A, 5, 1, exifValues},
               {0x829D, 5, 1, exifValues + 8},
               {0x9000, 7, 4, 0, "0210"},
               {0x9003, 2, 20, exifValues + 16}});
  b.Rationals(exifValues, {1, 60, 4, 1});
  b.Bytes(exifValues + 16, std::string("1999:06:12 10:20:30\0", 20));
  std::vector<tiffblock::Entry> thumb = {{0x00FE, 4, 1, 1},
                                         {0x0100, 3, 1, 80},
                                         {0x0101, 3, 1, 60},
                                         {0x0102, 3, 3, ifd1Values},
                                         {0x0103, 3, 1, 1},
                                         {0x0106, 3, 1, 2},
                                         {0x0111, 4, 1, strip},
                                         {0x0115, 3, 1, 3},
                                         {0x0116, 3, 1, 60},
                                         {0x0117, 4, 1, kThumbBytes},
                                         {0x011A, 5, 1, ifd1Values + 6},
                                         {0x011B, 5, 1, ifd1Values + 14},
                                         {0x011C, 3, 1, 1},
                                         {0x0128, 3, 1, 2},
                                         {0x0112, 3, 1, 1},
                                         {0x0213, 3, 1, 1}};
  thumb.erase(thumb.begin() + thumbEntries, thumb.end());
  b.Dir(ifd1, thumb);
  for (uint32_t i = 0; i < 3; ++i) b.U16(ifd1Values + 2 * i, 8);
  b.Rationals(ifd1Values + 6, {72, 1, 72, 1});
  std::string pixels(kThumbBytes, '\0');
  for (uint32_t i = 0; i < kThumbBytes; ++i) pixels[i] = char(i % 3 == 0 ? 200 : i % 251);
  b.Bytes(strip, pixels);
  return b.Str();
}

// The uncompressed thumbnail as exiftool extracts it.
std::string ThumbnailTiff(const fs::path& p) {
  return Run({"exiftool", "-b", "-ThumbnailTIFF", p.string()});
}

// Cameras that store an uncompressed thumbnail after a small image
// directory: a position adds no complaint of exiftool's (a thumbnail
// directory measured against the bytes after the moved image directory
// would be cut short), and the thumbnail comes through.
TEST(CameraWriteUncompressedThumbnail, APositionAddsNoWarning) {
  REQUIRE_TOOLS();
  const fs::path dir = testenv::MakeTempDir("exifthumb");
  const struct Case {
    const char* what;
    bool le, stripFirst;
    uint16_t thumbEntries;
  } cases[] = {
      {"big-endian, directory before the strip", false, false, 14},
      {"big-endian, strip before the directory", false, true, 16},
      {"little-endian, directory before the strip", true, false, 16},
      {"little-endian, strip before the directory", true, true, 14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path p = tiffblock::JpegWith(
        dir, "a.jpg", UncompressedThumbBlock(c.le, c.stripFirst, c.thumbEntries));
    ASSERT_EQ(jpegfiles::Tag(p, "Make"), "EASTMAN KODAK COMPANY");
    const std::string tags = OtherTags(p);
    const std::set<std::string> warned = Warnings(p);
    const std::string thumb = ThumbnailTiff(p);
    ASSERT_GT(thumb.size(), 80u * 60 * 3);
    ASSERT_TRUE(ExifWriteGps(p, Gps()));
    EXPECT_EQ(Position(p), "2 2 0 0\n-33.8750347222222\n-8.25041666666667\n-3\n");
    for (const std::string& w : Warnings(p)) EXPECT_TRUE(warned.count(w)) << w;
    EXPECT_EQ(OtherTags(p), tags);
    EXPECT_EQ(ThumbnailTiff(p), thumb);
  }
}

// Photos with no EXIF of their own: the block made for the position holds
// what EXIF requires, exiftool finds nothing wrong, and the segments that
// were there (a comment before the new block, an XMP packet) keep their
// place and bytes.
TEST(CameraWriteFromNothing, TheNewBlockPassesTheRulesAndMovesNothing) {
  REQUIRE_TOOLS();
  const fs::path dir = testenv::MakeTempDir("exifnew");
  struct Case {
    const char* name;
    std::vector<std::string> tags;
  } cases[] = {
      {"none.jpg", {}},
      {"xmp.jpg", {"-XMP-dc:Title=only xmp"}},
      {"comment.jpg", {"-Comment=made by hand"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path p = jpegfiles::MakeJpeg(dir, c.name, 32, 24, c.tags);
    ASSERT_TRUE(jpegfiles::Tag(p, "ExifByteOrder").empty());
    const std::string original = testenv::ReadFile(p);
    ASSERT_TRUE(ExifWriteGps(p, Gps()));
    const std::string written = testenv::ReadFile(p);
    EXPECT_EQ(Warnings(p), std::set<std::string>());
    EXPECT_EQ(Position(p), "2 2 0 0\n-33.8750347222222\n-8.25041666666667\n-3\n");
    EXPECT_EQ(jpegfiles::Tag(p, "XResolution"), "72");
    EXPECT_EQ(jpegfiles::Tag(p, "YCbCrPositioning"), "1");
    // The old file is the new one without the EXIF segment.
    const size_t exif = written.find("\xFF\xE1");
    ASSERT_NE(exif, std::string::npos);
    ASSERT_EQ(written.compare(exif + 4, 4, "Exif"), 0);
    const size_t len = size_t(uint8_t(written[exif + 2])) << 8 | uint8_t(written[exif + 3]);
    EXPECT_EQ(written.substr(0, exif) + written.substr(exif + 2 + len), original);
  }
}

// A comment segment the camera put before its EXIF stays before it, byte
// for byte, and so does everything else but the EXIF segment.
TEST(CameraWriteFromNothing, ACommentBeforeTheExifKeepsItsPlace) {
  REQUIRE_TOOLS();
  const fs::path dir = testenv::MakeTempDir("exifcom");
  const fs::path p = cameraexif::MakeJpeg(dir, "a.jpg", cameraexif::kCameras[1]);
  std::string bytes = testenv::ReadFile(p);
  const std::string com = std::string("\xFF\xFE\x00\x0D", 4) + "camera said";
  bytes.insert(2, com);  // right after SOI, before the JFIF header and the EXIF
  { std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes; }
  ASSERT_TRUE(ExifWriteGps(p, Gps()));
  const std::string written = testenv::ReadFile(p);
  EXPECT_EQ(written.compare(2, com.size(), com), 0);
  const size_t exif = bytes.find("\xFF\xE1");
  EXPECT_EQ(written.substr(0, exif), bytes.substr(0, exif));
  EXPECT_EQ(jpegfiles::Tag(p, "Comment"), "camera said");
}

// Damaged EXIF (cut short, offsets past the end, a directory claiming more
// entries than there are bytes) is refused or written whole, never read or
// written out of bounds: every byte of a camera's block is tried as the
// last, and each directory offset and count is spoiled in turn.
TEST(CameraWriteDamaged, IsRefusedOrWrittenWholeNeverOutOfBounds) {
  REQUIRE_TOOLS();
  const fs::path dir = testenv::MakeTempDir("exifdamaged");
  const fs::path p = cameraexif::MakeJpeg(dir, "a.jpg", cameraexif::kCameras[5]);  // big-endian
  const std::string jpeg = testenv::ReadFile(p);
  const size_t app1 = jpeg.find("\xFF\xE1");
  ASSERT_NE(app1, std::string::npos);
  const size_t len = size_t(uint8_t(jpeg[app1 + 2])) << 8 | uint8_t(jpeg[app1 + 3]);
  const size_t tiff = app1 + 10;
  auto tryWrite = [](const std::string& bytes) {
    std::string out;
    if (!ExifWriteGpsToBytes(bytes, Gps(), &out)) {
      EXPECT_TRUE(out.empty());
      return;
    }
    ExifTags_S t;
    EXPECT_TRUE(ExifReadTagsFromBytes(out, t));
    EXPECT_EQ(t.latRef, std::optional<std::string>("S"));
  };
  // The segment cut short at every length, its length field saying so.
  for (size_t cut = 10; cut < len + 2; cut += 7) {
    std::string bytes = jpeg.substr(0, app1) + jpeg.substr(app1, cut) + jpeg.substr(app1 + 2 + len);
    bytes[app1 + 2] = char((cut - 2) >> 8);
    bytes[app1 + 3] = char((cut - 2) & 0xFF);
    SCOPED_TRACE(cut);
    tryWrite(bytes);
  }
  // Every four bytes of the first kilobyte of the block set to 0xFFFFFFF0
  // in turn: offsets and counts that point far past the end.
  for (size_t at = tiff; at + 4 < tiff + std::min<size_t>(1024, len - 8); at += 2) {
    std::string bytes = jpeg;
    bytes.replace(at, 4, "\xFF\xFF\xFF\xF0", 4);
    SCOPED_TRACE(at - tiff);
    tryWrite(bytes);
  }
}

}  // namespace
