#pragma once
// Photo fixtures made by the tests: pictures from ImageMagick or QImage,
// tags from exiftool, and exiftool as the oracle of what a file holds.
#include <gtest/gtest.h>

#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <filesystem>
#include <string>
#include <vector>

#include "common/jpegfiles.h"
#include "common/testenv.h"

namespace photofix {

inline void EnsureGuiApp() {
  if (QCoreApplication::instance()) return;
  static int argc = 1;
  static char name[] = "test_photo";
  static char* argv[] = {name, nullptr};
  new QGuiApplication(argc, argv);
}

using jpegfiles::Exiftool;
using jpegfiles::HaveTools;
using jpegfiles::MakeJpeg;
using jpegfiles::ScanData;
using jpegfiles::Tag;

inline QString Q(const std::filesystem::path& p) {
  return QString::fromStdString(p.string());
}

inline bool IsRed(QRgb c) {
  return qRed(c) > 200 && qBlue(c) < 60;
}

}  // namespace photofix

#define REQUIRE_PHOTO_TOOLS()                                              \
  if (!photofix::HaveTools())                                              \
    GTEST_SKIP() << "ImageMagick and exiftool are needed (scripts/setup)"; \
  photofix::EnsureGuiApp()
