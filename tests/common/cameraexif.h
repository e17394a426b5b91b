#pragma once
// Real cameras' EXIF blocks (cameraexif/, with their origin) put into small
// JPEGs: what a write must keep, maker notes with their offsets included.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>

#include "common/jpegfiles.h"
#include "common/testenv.h"

namespace cameraexif {

struct Camera {
  const char* file;  // in cameraexif/
  const char* make;  // as the block says
  bool bigEndian;
};

inline constexpr Camera kCameras[] = {
    {"olympus-fe370.exif", "OLYMPUS IMAGING CORP.", false},
    {"canon-ixy55.exif", "Canon", false},
    {"nikon-d200.exif", "NIKON CORPORATION", false},
    {"fujifilm-e550.exif", "FUJIFILM", false},
    {"sony-s600.exif", "SONY", true},
    {"canon-sd1200.exif", "Canon", true},
    {"kodak-z710.exif", "EASTMAN KODAK COMPANY", true},
};

// Further makers' blocks, for the writes of many photos at once.
inline constexpr Camera kMoreCameras[] = {
    {"nikon-d70.exif", "NIKON CORPORATION", true},
    {"nikon-d70s.exif", "NIKON CORPORATION", true},
    {"pentax-k10d.exif", "PENTAX Corporation", true},
    {"pentax-optio-s6.exif", "PENTAX Corporation", false},
    {"panasonic-fz3.exif", "Panasonic", false},
    {"minolta-dimage7i.exif", "Minolta Co., Ltd.", true},
    {"sigma-sd10.exif", "SIGMA", false},
    {"sanyo-mz3.exif", "SANYO Electric Co.,Ltd.", false},
    {"casio-z3.exif", "CASIO COMPUTER CO.,LTD", true},
    {"olympus-e1.exif", "OLYMPUS CORPORATION", false},
    {"sony-f828.exif", "SONY", false},
};

inline void PrintTo(const Camera& c, std::ostream* os) {
  *os << c.file;
}

inline std::string ReadAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A 64 x 48 JPEG named name in dir whose only EXIF is the camera's block,
// right after the JFIF header.
inline std::filesystem::path MakeJpeg(const std::filesystem::path& dir, const std::string& name,
                                      const Camera& camera) {
  const std::filesystem::path p = jpegfiles::MakeJpeg(dir, name, 64, 48);
  const std::string block = ReadAll(std::filesystem::path(OMBRIX_SOURCE_DIR) / "tests" / "common" /
                                    "cameraexif" / camera.file);
  std::string jpeg = ReadAll(p);
  EXPECT_GT(block.size(), 8u);
  EXPECT_EQ(jpeg.compare(0, 4, "\xFF\xD8\xFF\xE0"), 0) << "no JFIF header";
  const size_t app0 = 4 + (size_t(uint8_t(jpeg[4])) << 8 | uint8_t(jpeg[5]));
  std::string segment = "\xFF\xE1";
  segment += char((block.size() + 2) >> 8);
  segment += char((block.size() + 2) & 0xFF);
  jpeg.insert(app0, segment + block);
  std::ofstream(p, std::ios::binary | std::ios::trunc) << jpeg;
  return p;
}

// The bytes from the picture's own start-of-scan marker on, found by
// walking the segments (a camera's thumbnail inside the EXIF has one too).
inline std::string PictureData(const std::string& jpeg) {
  size_t i = 2;
  while (i + 4 <= jpeg.size() && uint8_t(jpeg[i]) == 0xFF) {
    if (uint8_t(jpeg[i + 1]) == 0xDA) return jpeg.substr(i);
    i += 2 + (size_t(uint8_t(jpeg[i + 2])) << 8 | uint8_t(jpeg[i + 3]));
  }
  return std::string();
}

// Every tag exiftool finds, maker-note tags included, but those a turn may
// change and the file's own, as "[group] tag: value" lines.
inline std::string TagsATurnKeeps(const std::filesystem::path& p) {
  std::string out;
  testenv::Run({"exiftool",
                "-a",
                "-G1",
                "-s",
                "-n",
                "-U",
                "--System:all",
                "--Composite:all",
                "--ExifTool:all",
                "--File:all",
                "--Orientation",
                "--ExifImageWidth",
                "--ExifImageHeight",
                "--ImageWidth",
                "--ImageHeight",
                "--RelatedImageWidth",
                "--RelatedImageHeight",
                "--ThumbnailLength",
                "--ThumbnailImage",
                "--MPImage2",
                "--MPImageLength",
                "--MPImageStart",
                p.string()},
               &out);
  return out;
}

}  // namespace cameraexif
