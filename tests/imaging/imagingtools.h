#pragma once
// What the imaging tests share: the outside tools that make and read their
// photos, and a small JPEG made with them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/testenv.h"

namespace imagingtest {

inline bool HaveTools() {
  return testenv::HaveProgram("convert") && testenv::HaveProgram("exiftool");
}

// A gradient JPEG of the given size ("WxH"), without EXIF.
inline std::filesystem::path MakeJpeg(const std::filesystem::path& dir, const std::string& name,
                                      const std::string& size = "64x48") {
  const std::filesystem::path p = dir / name;
  EXPECT_EQ(testenv::Run({"convert", "-size", size, "gradient:red-blue", p.string()}), 0);
  return p;
}

}  // namespace imagingtest

#define REQUIRE_TOOLS()          \
  if (!imagingtest::HaveTools()) \
  GTEST_SKIP() << "ImageMagick and exiftool are needed (scripts/setup)"
