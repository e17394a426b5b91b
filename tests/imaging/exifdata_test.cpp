// EXIF through exiv2 on real files made by ImageMagick and exiftool: typed
// reads, writes that leave the picture data alone, and replacements that
// never cost the photo.
#include "imaging/exifdata.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#pragma GCC diagnostic pop

#include "common/tempnames.h"
#include "common/testenv.h"
#include "imagingtools.h"

namespace fs = std::filesystem;

namespace {

using jpegfiles::MakeJpeg;
using jpegfiles::ScanData;
using jpegfiles::Tag;

// Takes args by value, so putting the program name in front changes only this copy. Callers
// compare the result with 0, the exit status of a run that worked.
int Exiftool(std::vector<std::string> args) {
  args.insert(args.begin(), "exiftool");
  return testenv::Run(args);
}

// Touches neither path and only reports failure, so a write can be tested at its last step, with
// the photo still in place under its own name.
bool FailingRename(const fs::path&, const fs::path&) {
  return false;
}

// The destructor passes nullptr, which brings the real rename back even when an ASSERT leaves the
// test early. It does not restore an earlier hook, so two of these must not be nested.
struct RenameFails {
  RenameFails() { SetImgRenameFn(&FailingRename); }
  ~RenameFails() { SetImgRenameFn(nullptr); }
};

// Names in dir of the form temporary files take (".~..."), planted or left.
int OwnTempFiles(const fs::path& dir) {
  int n = 0;
  // Subfolders are not entered and the kind of entry is not looked at, so planted links and
  // folders count like files. rfind from position 0 can match only at the start of the name.
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().rfind(".~", 0) == 0) ++n;
  return n;
}

}  // namespace

TEST(ExifData, ReadsTheTagsWithTheirExpectedTypes) {
  REQUIRE_TOOLS();
  const fs::path dir = testenv::MakeTempDir("exifread");
  const fs::path p = MakeJpeg(dir, "a.jpg", 64, 48);
  // The # after a tag name makes exiftool take the raw number instead of its printed wording. The
  // position is given as degrees, minutes and seconds.
  ASSERT_EQ(Exiftool({"-overwrite_original", "-DateTimeOriginal=2008:05:01 07:30:00",
                      "-GPSLatitudeRef=S", "-GPSLatitude=33 52 30", "-GPSLongitudeRef=E",
                      "-GPSLongitude=151 12 0", "-Make=Canon", "-Model=EOS 5D", "-EXIF:Flash#=16",
                      "-FocalLength=50", "-ExposureTime=1/3", "-FNumber=2.8", "-ISO=100",
                      "-ExposureCompensation=-2/3", "-Orientation#=6", p.string()}),
            0);
  ExifTags_S t;
  ASSERT_TRUE(ExifReadTags(p, t));
  EXPECT_EQ(t.dateTimeOriginal.value_or(""), "2008:05:01 07:30:00");
  EXPECT_EQ(t.latRef.value_or(""), "S");
  ASSERT_TRUE(t.lat);
  // The quotient is compared, not the pair, because a rational may be stored unreduced: 52/1 and
  // 520/10 are the same minutes.
  EXPECT_EQ((*t.lat)[1].num / (*t.lat)[1].den, 52);
  EXPECT_EQ((*t.lat)[2].num / (*t.lat)[2].den, 30);
  EXPECT_EQ(t.make.value_or(""), "Canon");
  EXPECT_EQ(t.model.value_or(""), "EOS 5D");
  EXPECT_EQ(t.flash.value_or(-1), 16);
  EXPECT_EQ(t.orientation.value_or(0), 6);
  EXPECT_EQ(t.isoSpeed.value_or(0), 100);
  ASSERT_TRUE(t.exposureTime);
  // Multiplying across avoids rounding and accepts any equal pair: 1/3 gives 1 * 3 == 3, and 10/30
  // gives 10 * 3 == 30.
  EXPECT_EQ(t.exposureTime->num * 3, t.exposureTime->den);
  ASSERT_TRUE(t.exposureBias);
  // Both parts become double before the division, since whole-number division would turn -2/3 into
  // 0 and lose the sign as well.
  EXPECT_NEAR(double(t.exposureBias->num) / double(t.exposureBias->den), -2.0 / 3, 1e-9);
  // No altitude was written above, so the field has to stay empty instead of reading as a height
  // of zero.
  EXPECT_FALSE(t.alt);
  EXPECT_EQ(DetectPhotoFormat(p), PhotoFormat::kJpeg);
}

TEST(ExifData, WronglyTypedTagsCountAsAbsent) {
  REQUIRE_TOOLS();
  const fs::path dir = testenv::MakeTempDir("exiftype");
  const fs::path p = MakeJpeg(dir, "a.jpg", 64, 48);
  {
    // The enclosing block ends the image's life before ExifReadTags opens the same file. The
    // reference d points into this image and must not outlive it.
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(p.string());
    image->readMetadata();
    Exiv2::ExifData& d = image->exifData();
    Exiv2::ULongValue iso;  // LONG where SHORT belongs
    // 400 is an ordinary speed, so the type alone can be the reason the tag is dropped.
    iso.value_.push_back(400);
    d["Exif.Photo.ISOSpeedRatings"].setValue(&iso);
    Exiv2::UShortValue when;  // a number where text belongs
    when.value_.push_back(2008);
    d["Exif.Photo.DateTimeOriginal"].setValue(&when);
    Exiv2::URationalValue lat;  // one value where three belong
    lat.value_.emplace_back(33, 1);
    d["Exif.GPSInfo.GPSLatitude"].setValue(&lat);
    Exiv2::UShortValue make;
    make.value_.push_back(1);
    d["Exif.Image.Make"].setValue(&make);
    // Until this call the odd values exist only in memory; the file on disk still lacks them.
    image->writeMetadata();
  }
  ExifTags_S t;
  // One badly typed tag must not fail the whole read: the call succeeds and just those fields stay
  // empty.
  ASSERT_TRUE(ExifReadTags(p, t));
  EXPECT_FALSE(t.isoSpeed);
  EXPECT_FALSE(t.dateTimeOriginal);
  EXPECT_FALSE(t.lat);
  EXPECT_FALSE(t.make);
}

TEST(ExifData, NotAPictureFailsToRead) {
  const fs::path dir = testenv::MakeTempDir("exifnot");
  testenv::WriteFile(dir / "x.jpg", "plain text, not a picture");
  ExifTags_S t;
  EXPECT_FALSE(ExifReadTags(dir / "x.jpg", t));
  EXPECT_FALSE(ExifReadTags(dir / "missing.jpg", t));
  // The name ends in .jpg, so this holds only if the format is judged by the content.
  EXPECT_EQ(DetectPhotoFormat(dir / "x.jpg"), PhotoFormat::kOther);
}

TEST(ExifData, WritesLeaveThePictureDataAlone) {
  REQUIRE_TOOLS();
  const fs::path dir = testenv::MakeTempDir("exifwrite");
  const fs::path p = MakeJpeg(dir, "a.jpg", 320, 240);
  ASSERT_EQ(Exiftool({"-overwrite_original", "-Make=Canon", p.string()}), 0);
  // Taken after exiftool has rewritten the file, so the comparison below covers our own writes
  // alone.
  const std::string before = testenv::ReadFile(p);

  ASSERT_TRUE(ExifWriteDateTimeOriginal(p, "2009:06:02 08:31:05"));
  ExifGpsWrite_S g;
  g.latRef = "N";
  g.lat = {ExifRational_S{47, 1}, ExifRational_S{30, 1}, ExifRational_S{0, 1000}};
  g.lonRef = "E";
  // 1500/1000 is 1.5 seconds, so the longitude is 8 + 15/60 + 1.5/3600, about 8.250417 degrees,
  // the sum checked below.
  g.lon = {ExifRational_S{8, 1}, ExifRational_S{15, 1}, ExifRational_S{1500, 1000}};
  g.altRef = 1;
  g.alt = ExifRational_S{3, 1};
  ASSERT_TRUE(ExifWriteGps(p, g));
  ASSERT_TRUE(ExifWriteGps(p, g));  // again: still the same picture

  const std::string after = testenv::ReadFile(p);
  // Two empty results would compare equal, so without this the next check could pass having
  // compared nothing.
  EXPECT_FALSE(ScanData(before).empty());
  EXPECT_EQ(ScanData(after), ScanData(before));
  EXPECT_EQ(Tag(p, "DateTimeOriginal"), "2009:06:02 08:31:05");
  EXPECT_EQ(Tag(p, "Make"), "Canon");
  EXPECT_EQ(Tag(p, "GPSAltitudeRef"), "1");
  EXPECT_NEAR(std::stod(Tag(p, "GPSLongitude")), 8.25 + 1.5 / 3600, 1e-9);
  EXPECT_FALSE(fs::exists(dir / "a.jpg.t"));
}

TEST(ExifData, TiffTagsAreWrittenAndTheTiffStillLoads) {
  REQUIRE_TOOLS();
  const fs::path dir = testenv::MakeTempDir("exiftiff");
  const fs::path p = dir / "a.tif";
  ASSERT_EQ(testenv::Run(
                {"convert", "-size", "40x30", "gradient:red-blue", "-compress", "lzw", p.string()}),
            0);
  EXPECT_EQ(DetectPhotoFormat(p), PhotoFormat::kTiff);
  ASSERT_TRUE(ExifWriteDateTimeOriginal(p, "2008:05:01 07:30:00"));
  EXPECT_EQ(Tag(p, "DateTimeOriginal"), "2008:05:01 07:30:00");
  EXPECT_EQ(Tag(p, "ImageWidth"), "40");
  // Tags and picture layout share a TIFF's directories, so a bad rewrite could leave readable tags
  // but a broken picture. Decoding it to PNG shows the strips are still found.
  EXPECT_EQ(testenv::Run({"convert", p.string(), (dir / "b.png").string()}), 0);
}

TEST(ExifData, FailedWritesLeaveThePhotoAsItWas) {
  REQUIRE_TOOLS();
  const fs::path dir = testenv::MakeTempDir("exiffail");
  const fs::path p = MakeJpeg(dir, "a.jpg", 64, 48);
  // A later write in this test is meant to succeed and changes the photo, so an untouched copy is
  // kept to restore it from.
  fs::copy_file(p, dir / "keep.jpg");
  const std::string before = testenv::ReadFile(p);
  {
    RenameFails fails;
    EXPECT_FALSE(ExifWriteDateTimeOriginal(p, "2009:06:02 08:31:05"));
  }
  EXPECT_EQ(testenv::ReadFile(p), before);
  EXPECT_EQ(OwnTempFiles(dir), 0);

  // A folder where the file beside the photo may go is not ours to remove:
  // the write passes over it.
  const std::vector<fs::path> names = testenv::TempNamesAhead(p, 3);
  // Folders occupy the three names the helper foretells, so the write can succeed only by moving
  // on to another name.
  for (const fs::path& n : names) fs::create_directory(n);
  EXPECT_TRUE(ExifWriteDateTimeOriginal(p, "2009:06:02 08:31:05"));
  for (const fs::path& n : names) EXPECT_TRUE(fs::is_directory(n)) << n;
  // fs::remove throws on a folder that is not empty, so this also shows that nothing was put
  // inside.
  for (const fs::path& n : names) fs::remove(n);
  // copy_file refuses an existing target by default, so the changed photo has to go first.
  fs::remove(p);
  fs::copy_file(dir / "keep.jpg", p);

  // Only JPEG and TIFF are written.
  const fs::path png = dir / "a.png";
  ASSERT_EQ(testenv::Run({"convert", "-size", "8x8", "xc:red", png.string()}), 0);
  const std::string pngBefore = testenv::ReadFile(png);
  EXPECT_FALSE(ExifWriteDateTimeOriginal(png, "2009:06:02 08:31:05"));
  EXPECT_EQ(testenv::ReadFile(png), pngBefore);

  // A read-only folder (meaningless for root, who may write anyway).
  if (::geteuid() != 0) {
    const fs::path ro = testenv::MakeTempDir("exifro");
    const fs::path q = MakeJpeg(ro, "b.jpg", 64, 48);
    const std::string qBefore = testenv::ReadFile(q);
    ::chmod(ro.c_str(), 0555);
    // EXPECT and not ASSERT, because leaving the test here would skip the chmod that makes the
    // folder writable again.
    EXPECT_FALSE(ExifWriteDateTimeOriginal(q, "2009:06:02 08:31:05"));
    ::chmod(ro.c_str(), 0755);
    EXPECT_EQ(testenv::ReadFile(q), qBefore);
    EXPECT_EQ(OwnTempFiles(ro), 0);
  }
}

// The copy beside the photo is always a new file: a second name (hard link)
// of another file or a link planted under a name it may take is passed
// over and stays, and the file they name keeps its bytes.
TEST(ExifData, APlantedNameBesideThePhotoIsNeverWrittenInto) {
  REQUIRE_TOOLS();
  const fs::path dir = testenv::MakeTempDir("exiflink");
  const fs::path p = MakeJpeg(dir, "a.jpg", 64, 48);
  const fs::path victim = dir / "victim.txt";
  testenv::WriteFile(victim, "KEEP");
  // A hard link shares its bytes with victim.txt, so opening one of these names for writing would
  // change the victim too.
  for (const fs::path& n : testenv::TempNamesAhead(p, 3)) fs::create_hard_link(victim, n);
  ASSERT_TRUE(ExifWriteDateTimeOriginal(p, "2009:06:02 08:31:05"));
  EXPECT_EQ(testenv::ReadFile(victim), "KEEP");
  ExifTags_S tags;
  ASSERT_TRUE(ExifReadTags(p, tags));
  EXPECT_EQ(tags.dateTimeOriginal.value_or(""), "2009:06:02 08:31:05");
  // The names are asked for again because the first write has moved past the earlier three, which
  // still exist and would make create_symlink throw.
  for (const fs::path& n : testenv::TempNamesAhead(p, 3)) fs::create_symlink(victim, n);
  ASSERT_TRUE(ExifWriteDateTimeOriginal(p, "2010:01:01 00:00:00"));
  EXPECT_EQ(testenv::ReadFile(victim), "KEEP");
  ASSERT_TRUE(ExifReadTags(p, tags));
  EXPECT_EQ(tags.dateTimeOriginal.value_or(""), "2010:01:01 00:00:00");
  // Three hard links and three symlinks make 6. A seventh would be a leftover of the writer, and
  // fewer would mean it removed a planted name.
  EXPECT_EQ(OwnTempFiles(dir), 6);  // the planted names, none of the writer's own
}

TEST(ExifData, OverLongSiblingPathsAreRefused) {
  const fs::path dir = testenv::MakeTempDir("exiflong");
  // File names are commonly limited to 255 bytes: 254 fits, but with ".t" it comes to 256. The
  // refusal shows as an empty path, which callers must check before use.
  const std::string name(254, 'a');  // a legal name that ".t" makes too long
  EXPECT_TRUE(ImgSiblingPath(dir / name, ".t").empty());
  EXPECT_EQ(ImgSiblingPath(dir / "a.jpg", ".t"), dir / "a.jpg.t");
}
