#pragma once
// Real cameras' EXIF blocks (cameraexif/, with their origin) put into small
// JPEGs: what a write must keep, maker notes with their offsets included.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/jpegfiles.h"
#include "common/testenv.h"

namespace cameraexif {

struct Camera {
  const char* file;  // in cameraexif/
  const char* make;  // as the block says
  bool bigEndian;
  // The thumbnail is a stand-in of a few bytes (the ExifTool samples'), which
  // no turn can turn with the picture.
  bool standInThumbnail = false;
};

inline constexpr Camera kCameras[] = {
    {"olympus-fe370.exif", "OLYMPUS IMAGING CORP.", false},
    {"canon-ixy55.exif", "Canon", false},
    {"nikon-d200.exif", "NIKON CORPORATION", false},
    {"fujifilm-e550.exif", "FUJIFILM", false},
    {"sony-s600.exif", "SONY", true},
    {"canon-sd1200.exif", "Canon", true},
    {"kodak-z710.exif", "EASTMAN KODAK COMPANY", true},
    {"nikon-d70.exif", "NIKON CORPORATION", true, true},
    {"nikon-d70s.exif", "NIKON CORPORATION", true},
    {"pentax-k10d.exif", "PENTAX Corporation", true, true},
    {"pentax-optio-s6.exif", "PENTAX Corporation", false},
    {"panasonic-fz3.exif", "Panasonic", false, true},
    {"minolta-dimage7i.exif", "Minolta Co., Ltd.", true, true},
    {"sigma-sd10.exif", "SIGMA", false, true},
    {"sanyo-mz3.exif", "SANYO Electric Co.,Ltd.", false, true},
    {"casio-z3.exif", "CASIO COMPUTER CO.,LTD", true, true},
    {"olympus-e1.exif", "OLYMPUS CORPORATION", false, true},
    {"sony-f828.exif", "SONY", false, true},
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

// exiftool's output for each of files, from one run over them all (a run
// a file would make a test of many cameras slow): options are given before
// every file.
inline std::vector<std::string> EachFile(const std::vector<std::string>& options,
                                         const std::vector<std::filesystem::path>& files) {
  static const std::string kEnd = "==== end of file ====";
  std::vector<std::string> args = {"exiftool"};
  for (const std::filesystem::path& f : files) {
    if (args.size() > 1) args.push_back("-execute");
    args.insert(args.end(), {f.string(), "-echo3", kEnd});
  }
  args.push_back("-common_args");
  args.insert(args.end(), options.begin(), options.end());
  std::string out;
  testenv::Run(args, &out);
  std::vector<std::string> each;
  for (size_t at = 0, end; (end = out.find(kEnd + "\n", at)) != std::string::npos;
       at = end + kEnd.size() + 1)
    each.push_back(out.substr(at, end - at));
  EXPECT_EQ(each.size(), files.size()) << out;
  each.resize(files.size());
  return each;
}

// exiftool's complaints about the EXIF rules in each of files, one a line.
inline std::vector<std::set<std::string>> Warnings(
    const std::vector<std::filesystem::path>& files) {
  std::vector<std::set<std::string>> all;
  for (const std::string& out : EachFile({"-validate", "-warning", "-a", "-s"}, files)) {
    std::set<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
      if (line.rfind("Warning", 0) == 0) lines.insert(line);
    all.push_back(std::move(lines));
  }
  return all;
}

// Every tag exiftool finds, maker-note tags included, but those a turn may
// change and the file's own, as "[group] tag: value" lines, for each file.
inline std::vector<std::string> TagsATurnKeeps(const std::vector<std::filesystem::path>& files) {
  return EachFile({"-a",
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
                   "--MPImageStart"},
                  files);
}

inline std::string TagsATurnKeeps(const std::filesystem::path& p) {
  return TagsATurnKeeps(std::vector<std::filesystem::path>{p})[0];
}

}  // namespace cameraexif
