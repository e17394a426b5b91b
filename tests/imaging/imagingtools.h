#pragma once
// What the imaging tests share: the application QImage needs, and the
// outside tools that make and read their photos (see common/jpegfiles.h).
#include <gtest/gtest.h>

#include <QtGui/QGuiApplication>

#include "common/jpegfiles.h"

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
// clang-format on
