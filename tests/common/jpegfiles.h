#pragma once
// Photo files made by the tests with ImageMagick and tagged with exiftool,
// and exiftool as the oracle of what a file holds.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/testenv.h"

namespace jpegfiles {

inline bool HaveTools() {
  return testenv::HaveProgram("convert") && testenv::HaveProgram("exiftool");
}

// exiftool, quiet, changing files in place.
inline int Exiftool(std::vector<std::string> args) {
  args.insert(args.begin(), {"exiftool", "-q", "-overwrite_original"});
  return testenv::Run(args);
}

// One tag as exiftool reads it, by number.
inline std::string Tag(const std::filesystem::path& p, const std::string& tag) {
  std::string out;
  testenv::Run({"exiftool", "-s3", "-n", "-" + tag, p.string()}, &out);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// A JPEG of that size with 4:2:0 sampling whose top-left quarter is red and
// the rest blue, and the tags given ("-Tag=value").
inline std::filesystem::path MakeJpeg(const std::filesystem::path& dir, const std::string& name,
                                      int w, int h, const std::vector<std::string>& tags = {}) {
  const std::filesystem::path p = dir / name;
  const std::string size = std::to_string(w) + "x" + std::to_string(h);
  const std::string quarter = std::to_string(w / 2) + "x" + std::to_string(h / 2);
  EXPECT_EQ(testenv::Run({"convert", "-size", size, "xc:blue", "(", "-size", quarter, "xc:red", ")",
                          "-composite", "-sampling-factor", "2x2", "-quality", "90", p.string()}),
            0);
  if (!tags.empty()) {
    std::vector<std::string> args = tags;
    args.push_back(p.string());
    EXPECT_EQ(Exiftool(args), 0);
  }
  return p;
}

// The bytes from the first start-of-scan marker to the end: the picture data.
inline std::string ScanData(const std::string& jpeg) {
  const size_t sos = jpeg.find("\xFF\xDA");
  return sos == std::string::npos ? std::string() : jpeg.substr(sos);
}

}  // namespace jpegfiles
