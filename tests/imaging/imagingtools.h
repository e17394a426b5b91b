#pragma once
// What the imaging tests share: the application QImage needs, and the
// outside tools that make and read their photos (see common/jpegfiles.h).
#include <gtest/gtest.h>

#include <QtGui/QGuiApplication>

#include "common/jpegfiles.h"
#include "common/testenv.h"

namespace imagingtest {

inline void EnsureGuiApp() {
  if (QCoreApplication::instance()) return;
  static int argc = 1;
  static char name[] = "test_imaging";
  static char* argv[] = {name, nullptr};
  new QGuiApplication(argc, argv);
}

}  // namespace imagingtest

// clang-format off
#define REQUIRE_TOOLS()        \
  if (!jpegfiles::HaveTools()) \
    GTEST_SKIP() << "ImageMagick and exiftool are needed (scripts/setup)"
// The turn tests compare with jpegtran as well and read their pictures
// through QImage.
#define REQUIRE_TURN_TOOLS()                                                         \
  if (!jpegfiles::HaveTools() || !testenv::HaveProgram("jpegtran"))                  \
    GTEST_SKIP() << "ImageMagick, exiftool and jpegtran are needed (scripts/setup)"; \
  imagingtest::EnsureGuiApp()
// clang-format on
