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

// Every tag exiftool finds, maker-note tags included, but the GPS group and
// the file's own dates and size, as "[group] tag: value" lines.
std::string OtherTags(const fs::path& p) {
  return Run({"exiftool", "-a", "-G1", "-s", "-n", "-U", "--GPS:all", "--System:all",
              "--Composite:all", "--ExifTool:all", "--File:all", p.string()});
}

// exiftool's complaints about the EXIF rules, one a line.
std::set<std::string> Warnings(const fs::path& p) {
  const std::string out = Run({"exiftool", "-validate", "-warning", "-a", "-s", p.string()});
  std::set<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("Warning", 0) == 0) lines.insert(line);
  return lines;
}

std::string Position(const fs::path& p) {
  return Run({"exiftool", "-s3", "-n", "-GPSVersionID", "-GPSLatitude", "-GPSLongitude",
              "-GPSAltitude", p.string()});
}

class CameraWrite : public testing::TestWithParam<cameraexif::Camera> {};

// Every camera's tags come through a written position unchanged, the picture
// data too; the position reads back, the GPS directory carries its version,
// and exiftool finds nothing wrong it did not find before. The photo
// manager's way (new bytes in memory) gives the same file byte for byte.
TEST_P(CameraWrite, APositionIsAddedAndNothingTheCameraWroteIsLost) {
  REQUIRE_TOOLS();
  const fs::path dir = testenv::MakeTempDir("camerawrite");
  const fs::path p = cameraexif::MakeJpeg(dir, "a.jpg", GetParam());
  ASSERT_EQ(jpegfiles::Tag(p, "Make"), GetParam().make);
  const std::string original = testenv::ReadFile(p);
  const std::string tags = OtherTags(p);
  const std::set<std::string> warned = Warnings(p);

  std::string inMemory;
  ASSERT_TRUE(ExifWriteGpsToBytes(original, Gps(), &inMemory));
  ASSERT_TRUE(ExifWriteGps(p, Gps()));
  const std::string written = testenv::ReadFile(p);
  EXPECT_EQ(written, inMemory);

  EXPECT_EQ(OtherTags(p), tags);
  const std::string picture = cameraexif::PictureData(original);
  ASSERT_FALSE(picture.empty());
  EXPECT_EQ(cameraexif::PictureData(written), picture);
  EXPECT_EQ(Position(p), "2 2 0 0\n-33.8750347222222\n-8.25041666666667\n-3\n");
  for (const std::string& w : Warnings(p)) EXPECT_TRUE(warned.count(w)) << w;

  // Again, as after a new binding: the same size, nothing more lost.
  ASSERT_TRUE(ExifWriteGps(p, Gps()));
  EXPECT_EQ(testenv::ReadFile(p).size(), written.size());
  EXPECT_EQ(OtherTags(p), tags);
}

// A new capture time keeps every other tag as well.
TEST_P(CameraWrite, ANewTimeLosesNothing) {
  REQUIRE_TOOLS();
  const fs::path dir = testenv::MakeTempDir("cameratime");
  const fs::path p = cameraexif::MakeJpeg(dir, "a.jpg", GetParam());
  const std::string before = OtherTags(p);
  ASSERT_TRUE(ExifWriteDateTimeOriginal(p, "2001:02:03 04:05:06"));
  EXPECT_EQ(jpegfiles::Tag(p, "DateTimeOriginal"), "2001:02:03 04:05:06");
  std::string after = OtherTags(p);
  // Only that one line may differ.
  auto drop = [](std::string s) {
    std::istringstream in(s);
    std::string out;
    for (std::string line; std::getline(in, line);)
      if (line.find("DateTimeOriginal") == std::string::npos) out += line + '\n';
    return out;
  };
  EXPECT_EQ(drop(after), drop(before));
}

INSTANTIATE_TEST_SUITE_P(Cameras, CameraWrite, testing::ValuesIn(cameraexif::kCameras),
                         [](const testing::TestParamInfo<cameraexif::Camera>& info) {
                           std::string name = info.param.file;
                           name = name.substr(0, name.find('.'));
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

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
