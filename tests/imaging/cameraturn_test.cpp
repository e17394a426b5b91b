// Turning real cameras' photos: the picture turns as jpegtran turns it, and
// of the camera's metadata only Orientation (to 1), the picture's sizes,
// the EXIF thumbnail's picture and a phone's picture index change. Where the
// metadata cannot come over in place the turn says so and leaves the file.
// exiftool is the oracle.
#include <gtest/gtest.h>

#include <QtGui/QImage>
#include <QtGui/QImageReader>
#include <set>
#include <sstream>

#include "common/cameraexif.h"
#include "common/testenv.h"
#include "common/tiffblock.h"
#include "common/wholeturn.h"
#include "imaging/exifdata.h"
#include "imaging/exifpatch.h"
#include "imaging/jpegturn.h"
#include "imagingtools.h"

namespace fs = std::filesystem;

namespace {

std::string Output(const std::vector<std::string>& args) {
  std::string out;
  testenv::Run(args, &out);
  return out;
}

std::string KeptTags(const fs::path& p) {
  return cameraexif::TagsATurnKeeps(p);
}

std::set<std::string> Warnings(const fs::path& p) {
  return cameraexif::Warnings(std::vector<fs::path>{p})[0];
}

QImage Decode(const std::string& bytes) {
  QImage img;
  img.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), int(bytes.size()), "JPEG");
  return img.convertToFormat(QImage::Format_RGB32);
}

QImage DecodeFile(const fs::path& p) {
  QImageReader r(QString::fromStdString(p.string()));
  r.setAutoTransform(false);
  return r.read().convertToFormat(QImage::Format_RGB32);
}

std::string Binary(const fs::path& p, const std::string& tag) {
  return Output({"exiftool", "-b", "-" + tag, p.string()});
}

// The payload of the first EXIF segment (from the TIFF header on).
std::string ExifBlock(const std::string& jpeg, size_t* at = nullptr) {
  size_t i = 2;
  while (i + 4 <= jpeg.size() && uint8_t(jpeg[i]) == 0xFF && uint8_t(jpeg[i + 1]) != 0xDA) {
    const size_t len = size_t(uint8_t(jpeg[i + 2])) << 8 | uint8_t(jpeg[i + 3]);
    if (uint8_t(jpeg[i + 1]) == 0xE1 && jpeg.compare(i + 4, 6, std::string("Exif\0\0", 6)) == 0) {
      if (at) *at = i + 10;
      return jpeg.substr(i + 10, len - 8);
    }
    i += 2 + len;
  }
  return std::string();
}

using wholeturn::InsertSegment;

// A TIFF block written by hand, in either byte order.
struct Tiff {
  bool le = true;
  std::string b;
  void P16(std::string& s, uint32_t v) const {
    s += char(le ? v & 0xFF : v >> 8 & 0xFF);
    s += char(le ? v >> 8 & 0xFF : v & 0xFF);
  }
  void P32(std::string& s, uint32_t v) const {
    for (int k = 0; k < 4; ++k) s += char(v >> (le ? 8 * k : 8 * (3 - k)) & 0xFF);
  }
  uint32_t R16(size_t at) const {
    const auto* p = reinterpret_cast<const unsigned char*>(b.data() + at);
    return le ? uint32_t(p[0] | p[1] << 8) : uint32_t(p[0] << 8 | p[1]);
  }
  uint32_t R32(size_t at) const {
    const auto* p = reinterpret_cast<const unsigned char*>(b.data() + at);
    return le ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24
              : uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
  }
  void W32(size_t at, uint32_t v) {
    std::string s;
    P32(s, v);
    b.replace(at, 4, s);
  }
  // The entry of a tag in the directory at dir; 0 for none.
  size_t Entry(uint32_t dir, uint16_t tag) const {
    for (uint32_t k = 0, n = R16(dir); k < n; ++k)
      if (R16(dir + 2 + 12 * k) == tag) return dir + 2 + 12 * k;
    return 0;
  }
};

struct Field {
  uint16_t tag, type;
  uint32_t count;
  std::string data;  // the value bytes, in the block's order
};

// A camera's block as an old camera writes it: Make and Orientation, an
// EXIF directory with the capture time and the picture's sizes as LONGs,
// and an uncompressed 8 x 4 thumbnail in IFD1. With twoOrientations the
// Orientation holds two SHORTs, which no turn can set in place.
std::string OldCameraBlock(bool le, int orientation, uint32_t w, uint32_t h,
                           bool twoOrientations = false) {
  Tiff t;
  t.le = le;
  auto u16 = [&](uint32_t v) {
    std::string s;
    t.P16(s, v);
    s.resize(4, '\0');
    return s;
  };
  auto u32 = [&](uint32_t v) {
    std::string s;
    t.P32(s, v);
    return s;
  };
  std::string tail;  // out-of-line values, placed after the directories
  const uint32_t ifd0 = 8, exifAt = 8 + 2 + 12 * 3 + 4, ifd1 = exifAt + 2 + 12 * 3 + 4;
  const uint32_t tailAt = ifd1 + 2 + 12 * 8 + 4;
  auto dir = [&](const std::vector<Field>& fields, uint32_t next) {
    std::string d;
    t.P16(d, uint32_t(fields.size()));
    for (const Field& f : fields) {
      t.P16(d, f.tag);
      t.P16(d, f.type);
      t.P32(d, f.count);
      if (f.data.size() <= 4) {
        std::string v = f.data;
        v.resize(4, '\0');
        d += v;
      } else {
        t.P32(d, tailAt + uint32_t(tail.size()));
        tail += f.data;
        if (tail.size() % 2) tail += '\0';
      }
    }
    t.P32(d, next);
    return d;
  };
  std::string bps;
  for (int k = 0; k < 3; ++k) t.P16(bps, 8);
  const std::string make = std::string("KODAK\0", 6),
                    date = std::string("2004:06:01 12:00:00\0", 20);
  std::string out = le ? std::string("II*\0", 4) : std::string("MM\0*", 4);
  out += u32(ifd0);
  out += dir({{0x010F, 2, 6, make},
              Field{0x0112, 3, twoOrientations ? 2u : 1u, u16(uint32_t(orientation))},
              {0x8769, 4, 1, u32(exifAt)}},
             ifd1);
  out += dir({{0x9003, 2, 20, date}, {0xA002, 4, 1, u32(w)}, {0xA003, 4, 1, u32(h)}}, 0);
  const uint32_t stripAt = tailAt + 6 + 20 + 6;  // after the three values above
  out += dir({{0x0100, 3, 1, u16(8)},
              {0x0101, 3, 1, u16(4)},
              {0x0102, 3, 3, bps},
              {0x0103, 3, 1, u16(1)},
              {0x0106, 3, 1, u16(2)},
              {0x0111, 4, 1, u32(stripAt)},
              {0x0115, 3, 1, u16(3)},
              {0x0117, 4, 1, u32(96)}},
             0);
  out += tail;
  EXPECT_EQ(out.size(), stripAt);
  for (int k = 0; k < 96; ++k) out += char(k * 37 % 251);
  return out;
}

// A 64 x 48 JPEG whose only EXIF is block.
std::string JpegWithBlock(const fs::path& dir, const std::string& block) {
  const std::string jpeg = testenv::ReadFile(jpegfiles::MakeJpeg(dir, "plain.jpg", 64, 48));
  return InsertSegment(jpeg, 0xE1, std::string("Exif\0\0", 6) + block);
}

// Every camera's tags come through a quarter turn, maker notes included,
// with no new complaint from exiftool; the picture is jpegtran's; the
// thumbnail turned with it. exiftool runs once over all the cameras' files.
TEST(CameraTurn, APortraitTurnKeepsEveryTagTheCameraWrote) {
  REQUIRE_TURN_TOOLS();
  const fs::path dir = testenv::MakeTempDir("cameraturn");
  std::vector<fs::path> files, refs;
  std::vector<std::string> stored;  // each portrait as it was before the turn
  for (const cameraexif::Camera& c : cameraexif::kCameras) {
    const fs::path p = cameraexif::MakeJpeg(dir, std::string(c.file) + ".jpg", c);
    std::string bytes;
    ASSERT_TRUE(ExifPatchBytes(testenv::ReadFile(p),
                               {ExifPatchTag_S::Shorts(ExifDir::kImage, 0x0112, {6})}, &bytes));
    testenv::WriteFile(p, bytes);
    refs.push_back(dir / (std::string(c.file) + ".ref.jpg"));
    ASSERT_EQ(testenv::Run({"jpegtran", "-perfect", "-rotate", "90", "-outfile",
                            refs.back().string(), p.string()}),
              0);
    files.push_back(p);
    stored.push_back(bytes);
  }
  const std::vector<std::string> orientations =
      cameraexif::EachFile({"-s3", "-n", "-Orientation"}, files);
  const std::vector<std::string> tags = cameraexif::TagsATurnKeeps(files);
  const std::vector<std::set<std::string>> warned = cameraexif::Warnings(files);
  const std::vector<std::string> thumbs = cameraexif::EachFile({"-b", "-ThumbnailImage"}, files);

  for (size_t k = 0; k < files.size(); ++k) {
    const fs::path& p = files[k];
    SCOPED_TRACE(p.filename().string());
    ASSERT_EQ(orientations[k], "6\n");
    // A stand-in of a few bytes where the thumbnail should be cannot turn
    // with the picture: the photo stays as it was rather than keep a
    // thumbnail the other way round.
    if (cameraexif::kCameras[k].standInThumbnail) {
      EXPECT_EQ(ImgTurnJpeg(p, ImgTurn::kCw90, true), ImgTurnOutcome::kCannotKeep);
      EXPECT_EQ(testenv::ReadFile(p), stored[k]);
      continue;
    }
    ASSERT_EQ(ImgTurnJpeg(p, ImgTurn::kCw90, true), ImgTurnOutcome::kTurned);
    const QImage got = DecodeFile(p);
    EXPECT_EQ(got.size(), QSize(48, 64));
    EXPECT_TRUE(got == DecodeFile(refs[k]));
    // The block keeps its size: every value stayed where it was.
    EXPECT_EQ(ExifBlock(testenv::ReadFile(p)).size(), ExifBlock(stored[k]).size());
  }

  const std::vector<std::string> turnedOrientations =
      cameraexif::EachFile({"-s3", "-n", "-Orientation"}, files);
  const std::vector<std::string> turnedTags = cameraexif::TagsATurnKeeps(files);
  const std::vector<std::set<std::string>> warnings = cameraexif::Warnings(files);
  const std::vector<std::string> turnedThumbs =
      cameraexif::EachFile({"-b", "-ThumbnailImage"}, files);
  for (size_t k = 0; k < files.size(); ++k) {
    SCOPED_TRACE(files[k].filename().string());
    EXPECT_EQ(turnedTags[k], tags[k]);
    for (const std::string& w : warnings[k]) EXPECT_TRUE(warned[k].count(w)) << "new: " << w;
    if (cameraexif::kCameras[k].standInThumbnail) continue;
    EXPECT_EQ(turnedOrientations[k], "1\n");
    const QImage thumb = Decode(thumbs[k]);
    if (!thumb.isNull()) {
      const QImage turned = Decode(turnedThumbs[k]);
      ASSERT_FALSE(turned.isNull());
      // At most a partial block is trimmed at an edge.
      EXPECT_LE(std::abs(turned.width() - thumb.height()), 15);
      EXPECT_LE(std::abs(turned.height() - thumb.width()), 15);
    }
  }
}

// A Canon block whose maker note was moved without its offsets (as an
// editor that re-lays the EXIF leaves it): exiftool finds its values by the
// note's footer, exiv2 reads nonsense. Its bytes come through the turn
// unchanged, so exiftool reads the same values after it.
TEST(CameraTurnDamage, ACanonMakerNoteAtAMovedBaseKeepsItsValues) {
  REQUIRE_TURN_TOOLS();
  const fs::path dir = testenv::MakeTempDir("cameraturncanon");
  const std::string camera = testenv::ReadFile(fs::path(OMBRIX_SOURCE_DIR) / "tests" / "common" /
                                               "cameraexif" / "canon-ixy55.exif");
  Tiff t;
  t.b = camera.substr(6);
  t.le = t.b.compare(0, 2, "II") == 0;
  const uint32_t exifDir = t.R32(t.Entry(t.R32(4), 0x8769) + 8);
  const size_t note = t.Entry(exifDir, 0x927C);
  ASSERT_NE(note, 0u);
  const uint32_t count = t.R32(note + 4), at = t.R32(note + 8);
  // The note goes to the end of the block; its old bytes are cleared.
  if (t.b.size() % 2) t.b += '\0';
  t.W32(note + 8, uint32_t(t.b.size()));
  t.b += t.b.substr(at, count);
  std::fill(t.b.begin() + at, t.b.begin() + at + count, '\0');
  const fs::path p = dir / "canon.jpg";
  testenv::WriteFile(p, JpegWithBlock(dir, t.b));
  const std::string warned = Output({"exiftool", "-warning", "-a", p.string()});
  ASSERT_NE(warned.find("Adjusted MakerNotes base"), std::string::npos) << warned;
  const std::string tags = KeptTags(p);
  ASSERT_NE(tags.find("[Canon]"), std::string::npos);

  ASSERT_TRUE(ImgTurnJpegLossless(p, ImgTurn::kCcw90));
  EXPECT_EQ(DecodeFile(p).size(), QSize(48, 64));
  EXPECT_EQ(KeptTags(p), tags);
  EXPECT_EQ(Output({"exiftool", "-warning", "-a", p.string()}), warned);
}

// An uncompressed thumbnail (IFD1 with its strip) stays as it was, in both
// byte orders; the turned block is the one the camera would have written
// for the upright picture, byte for byte.
TEST(CameraTurnDamage, AnUncompressedThumbnailStaysAndOnlyTheChangedValuesDiffer) {
  REQUIRE_TURN_TOOLS();
  for (bool le : {true, false}) {
    SCOPED_TRACE(le ? "little-endian" : "big-endian");
    const fs::path dir = testenv::MakeTempDir("cameraturnold");
    const fs::path p = dir / "old.jpg";
    testenv::WriteFile(p, JpegWithBlock(dir, OldCameraBlock(le, 8, 64, 48)));
    const std::set<std::string> warned = Warnings(p);
    ASSERT_EQ(jpegfiles::Tag(p, "Make"), "KODAK");
    ASSERT_TRUE(ImgTurnJpegLossless(p, ImgTurn::kCcw90));
    EXPECT_EQ(ExifBlock(testenv::ReadFile(p)), OldCameraBlock(le, 1, 48, 64));
    EXPECT_EQ(DecodeFile(p).size(), QSize(48, 64));
    for (const std::string& w : Warnings(p)) EXPECT_TRUE(warned.count(w)) << "new: " << w;
  }
}

// Metadata that cannot come over in place, and a thumbnail that cannot be
// turned within its own bytes: the turn says so and leaves the photo byte for
// byte as it was, with nothing beside it.
TEST(CameraTurnDamage, WhatCannotStayInPlaceLeavesThePhotoAsItWas) {
  REQUIRE_TURN_TOOLS();
  const fs::path dir = testenv::MakeTempDir("cameraturnkeep");
  const std::string block = OldCameraBlock(true, 6, 64, 48);
  const std::string plain = JpegWithBlock(dir, block);
  // Noise coded coarsely: turned and coded again it needs more bytes than
  // its own, which end the block.
  const fs::path noise = dir / "noise.jpg";
  ASSERT_EQ(testenv::Run({"convert", "-size", "160x120", "xc:", "+noise", "Random",
                          "-sampling-factor", "2x2", "-quality", "8", noise.string()}),
            0);
  const std::string coarse = testenv::ReadFile(noise);
  const std::string huge = testenv::WithDeclaredSize(
      testenv::ReadFile(jpegfiles::MakeJpeg(dir, "small.jpg", 16, 16)), 14000, 14000);
  const struct {
    const char* name;
    std::string jpeg;
  } cases[] = {
      {"two Orientation values", JpegWithBlock(dir, OldCameraBlock(true, 6, 64, 48, true))},
      {"two EXIF segments", InsertSegment(plain, 0xE1, std::string("Exif\0\0", 6) + block)},
      {"a comment among the tables", InsertSegment(plain, 0xFE, "made later", true)},
      {"XMP among the tables",
       InsertSegment(plain, 0xE1, std::string("http://ns.adobe.com/xap/1.0/\0", 29) + "<x/>",
                     true)},
      {"a thumbnail whose turned picture does not fit",
       JpegWithBlock(dir, wholeturn::CameraBlock(coarse))},
      {"a thumbnail declaring 14000 x 14000", JpegWithBlock(dir, wholeturn::CameraBlock(huge))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path p = dir / "p.jpg";
    testenv::WriteFile(p, c.jpeg);
    EXPECT_EQ(ImgTurnJpeg(p, ImgTurn::kCw90, true), ImgTurnOutcome::kCannotKeep);
    EXPECT_EQ(ImgTurnJpeg(p, ImgTurn::kCw90, false), ImgTurnOutcome::kCannotKeep);
    EXPECT_TRUE(testenv::ReadFile(p) == c.jpeg);
    for (const auto& e : fs::directory_iterator(dir))
      EXPECT_NE(e.path().filename().string().rfind(".~", 0), 0u) << e.path();
  }
}

// A block with a JPEG thumbnail between the Make and the capture time, room
// to spare after it (a thumbnail coded again takes the standard tables), and a Canon maker note
// whose value lies in that room or after the note.
struct ThumbnailBlock {
  std::string bytes;
  uint32_t thumbAt = 0, timeAt = 0;
};

// How far the thumbnail's stated length reaches: its own bytes, the room
// after them, halfway into the capture time's value, or past the block's end.
enum class Reach { kOwn, kRoom, kIntoTime, kPastBlock };

ThumbnailBlock WithThumbnail(const std::string& thumb, uint32_t slack, Reach reach,
                             bool noteInRoom) {
  using tiffblock::Block;
  ThumbnailBlock t;
  Block b(true, 8);
  const uint32_t exif = 50, ifd1 = exif + uint32_t(tiffblock::DirSize(2)),
                 make = ifd1 + uint32_t(tiffblock::DirSize(3));
  t.thumbAt = make + 6;
  t.timeAt = (t.thumbAt + uint32_t(thumb.size()) + slack + 1) & ~1u;
  const uint32_t note = t.timeAt + 20,
                 noteValue = noteInRoom ? t.thumbAt + uint32_t(thumb.size()) + 8 : note + 18;
  b.Dir(8, {{0x010F, 2, 6, make}, {0x0112, 3, 1, 6}, {0x8769, 4, 1, exif}}, ifd1);
  b.Dir(exif, {{0x9003, 2, 20, t.timeAt}, {0x927C, 7, 18, note}});
  const uint32_t stated = reach == Reach::kOwn        ? uint32_t(thumb.size())
                          : reach == Reach::kRoom     ? t.timeAt - t.thumbAt
                          : reach == Reach::kIntoTime ? t.timeAt + 10 - t.thumbAt
                                                      : note + 18 + 16 + 64 - t.thumbAt;
  b.Dir(ifd1, {{0x0103, 3, 1, 6}, {0x0201, 4, 1, t.thumbAt}, {0x0202, 4, 1, stated}});
  b.Bytes(make, std::string("Canon\0", 6));
  b.Bytes(t.thumbAt, thumb);
  b.Bytes(t.timeAt, "2004:06:01 12:00:00" + std::string(1, '\0'));
  // The maker note: one entry, its value at an offset from the block's start.
  b.Dir(note, {{0x0006, 2, 16, noteValue}});
  b.Bytes(noteValue, "IMG:TEST CAMERA" + std::string(1, '\0'));
  t.bytes = b.Str();
  return t;
}

// The thumbnail's stated length runs over the capture time's value: the
// turned thumbnail takes only the bytes the block proves are its own, so the
// capture time keeps its bytes and the length says the thumbnail's own.
TEST(CameraTurnDamage, AThumbnailsOverstatedLengthDoesNotReachAnotherValue) {
  REQUIRE_TURN_TOOLS();
  const fs::path dir = testenv::MakeTempDir("cameraturnthumblen");
  const std::string thumb = testenv::ReadFile(jpegfiles::MakeJpeg(dir, "t.jpg", 160, 120));
  const ThumbnailBlock t = WithThumbnail(thumb, 1024, Reach::kIntoTime, false);
  const std::string& block = t.bytes;
  const fs::path p = dir / "p.jpg";
  testenv::WriteFile(p, JpegWithBlock(dir, block));
  const std::string tags = KeptTags(p);
  ASSERT_NE(tags.find("2004:06:01 12:00:00"), std::string::npos);

  ASSERT_EQ(ImgTurnJpeg(p, ImgTurn::kCw90, true), ImgTurnOutcome::kTurned);
  size_t at = 0;
  const std::string turned = ExifBlock(testenv::ReadFile(p), &at);
  EXPECT_EQ(turned.compare(t.timeAt, 20, block, t.timeAt, 20), 0);
  EXPECT_EQ(KeptTags(p), tags);
  const QImage small = Decode(Binary(p, "ThumbnailImage"));
  EXPECT_EQ(small.size(), QSize(120, 160));
  EXPECT_LE(std::stoul(jpegfiles::Tag(p, "ThumbnailLength")), t.timeAt - t.thumbAt);
}

// A thumbnail whose bytes are not its own alone keeps the photo byte for
// byte as it was:
// - its stated length runs past the end of the block: the block does not say
//   which of its bytes are the thumbnail's, so nothing is rewritten;
// - its room holds a value only the maker note points at (its entries count
//   from the block's start): the bytes are the thumbnail's by the block's
//   directories, so only the comparison of every tag before the replace sees
//   that the turn would spoil the maker note.
TEST(CameraTurnDamage, AThumbnailWhoseBytesAreNotItsOwnKeepsThePhotoAsItWas) {
  REQUIRE_TURN_TOOLS();
  const struct Case {
    const char* what;
    Reach reach;
    bool noteInRoom;
  } cases[] = {
      {"a length past the block", Reach::kPastBlock, false},
      {"a maker note value in its room", Reach::kRoom, true},
  };
  const fs::path dir = testenv::MakeTempDir("cameraturnthumbnotown");
  const std::string thumb = testenv::ReadFile(jpegfiles::MakeJpeg(dir, "t.jpg", 160, 120));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ThumbnailBlock t = WithThumbnail(thumb, 1024, c.reach, c.noteInRoom);
    const fs::path p = dir / "p.jpg";
    const std::string jpeg = JpegWithBlock(dir, t.bytes);
    testenv::WriteFile(p, jpeg);
    if (c.noteInRoom) {
      ASSERT_NE(KeptTags(p).find("IMG:TEST CAMERA"), std::string::npos);
    }
    EXPECT_EQ(ImgTurnJpeg(p, ImgTurn::kCw90, true), ImgTurnOutcome::kCannotKeep);
    EXPECT_TRUE(testenv::ReadFile(p) == jpeg);
  }
}

// A phone's photo with a second picture after the main one, found through
// the picture index of its APP2 segment: after the turn the index still
// leads to that picture.
TEST(CameraTurnDamage, APhonesFurtherPictureIsStillFoundAfterTheTurn) {
  REQUIRE_TURN_TOOLS();
  const fs::path dir = testenv::MakeTempDir("cameraturnmpf");
  const std::string second = testenv::ReadFile(jpegfiles::MakeJpeg(dir, "second.jpg", 32, 16));
  // The index: version, two pictures, their entries (size, offset from
  // the index's TIFF header), little-endian.
  Tiff t;
  t.le = true;
  auto entry = [&](std::string& d, uint16_t tag, uint16_t type, uint32_t count, uint32_t v) {
    t.P16(d, tag);
    t.P16(d, type);
    t.P32(d, count);
    t.P32(d, v);
  };
  std::string idx = std::string("II*\0", 4);
  t.P32(idx, 8);
  t.P16(idx, 3);
  entry(idx, 0xB000, 7, 4, 0x30303130);  // "0100"
  entry(idx, 0xB001, 4, 1, 2);
  entry(idx, 0xB002, 7, 32, 8 + 2 + 36 + 4);
  t.P32(idx, 0);
  const size_t entries = idx.size();
  for (int k = 0; k < 8; ++k) t.P32(idx, 0);
  std::string jpeg = InsertSegment(JpegWithBlock(dir, OldCameraBlock(true, 6, 64, 48)), 0xE2,
                                   std::string("MPF\0", 4) + idx);
  const size_t header = jpeg.find(std::string("MPF\0II*\0", 8)) + 4;
  t.b = jpeg;
  t.W32(header + entries + 0, 0x20030000);
  t.W32(header + entries + 4, uint32_t(jpeg.size()));
  t.W32(header + entries + 16, 0x00010001);
  t.W32(header + entries + 20, uint32_t(second.size()));
  t.W32(header + entries + 24, uint32_t(jpeg.size() - header));
  jpeg = t.b + second;
  const fs::path p = dir / "phone.jpg";
  testenv::WriteFile(p, jpeg);
  ASSERT_EQ(Binary(p, "MPImage2:PreviewImage"), second);
  const std::set<std::string> warned = Warnings(p);

  ASSERT_TRUE(ImgTurnJpegLossless(p, ImgTurn::kCw90));
  EXPECT_EQ(DecodeFile(p).size(), QSize(48, 64));
  EXPECT_EQ(Binary(p, "MPImage2:PreviewImage"), second);
  for (const std::string& w : Warnings(p)) EXPECT_TRUE(warned.count(w)) << "new: " << w;
}

// The XMP's orientation turns with the EXIF's; a picture cut short is not
// turned (the missing part would become grey for good).
TEST(CameraTurnDamage, XmpSaysUprightAndACutShortPictureIsNotTurned) {
  REQUIRE_TURN_TOOLS();
  const fs::path dir = testenv::MakeTempDir("cameraturnxmp");
  const fs::path p = dir / "x.jpg";
  testenv::WriteFile(p, JpegWithBlock(dir, OldCameraBlock(false, 6, 64, 48)));
  ASSERT_EQ(jpegfiles::Exiftool({"-overwrite_original", "-XMP-tiff:Orientation#=6",
                                 "-XMP-dc:Creator=Ann", p.string()}),
            0);
  ASSERT_TRUE(ImgTurnJpegLossless(p, ImgTurn::kCw90));
  EXPECT_EQ(Output({"exiftool", "-s3", "-n", "-XMP-tiff:Orientation", "-EXIF:Orientation",
                    "-XMP-dc:Creator", p.string()}),
            "1\n1\nAnn\n");

  const fs::path cut = dir / "cut.jpg";
  const std::string whole = testenv::ReadFile(jpegfiles::MakeJpeg(dir, "big.jpg", 640, 480));
  testenv::WriteFile(cut, whole.substr(0, whole.size() * 2 / 3));
  EXPECT_EQ(ImgTurnJpeg(cut, ImgTurn::kCw90, true), ImgTurnOutcome::kFailed);
  EXPECT_EQ(testenv::ReadFile(cut), whole.substr(0, whole.size() * 2 / 3));
}

}  // namespace
