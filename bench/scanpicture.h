// The large picture of the map benchmarks: smooth colour and fine detail,
// as a scanned map has, written as a JPEG of quality 90 into a temporary
// folder of the run.
#pragma once

#include <unistd.h>

#include <QtGui/QImage>
#include <QtGui/QImageWriter>
#include <cmath>
#include <filesystem>
#include <string>

namespace benchpic {

// A fresh folder of this process below the temporary folder.
inline std::filesystem::path RunFolder(const std::string& name) {
  std::filesystem::path p = std::filesystem::temp_directory_path() /
                            ("ombrix-bench-" + name + "-" + std::to_string(::getpid()));
  std::filesystem::create_directories(p);
  return p;
}

// Writes the picture, width x height, to path; path.
inline std::filesystem::path WriteScan(const std::filesystem::path& path, int width, int height) {
  QImage img(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y) {
    auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = 0; x < width; ++x)
      line[x] = qRgb(x * 255 / width, y * 255 / height,
                     int(128 + 90 * std::sin(x / 13.0) * std::cos(y / 11.0)) ^ ((x ^ y) & 15));
  }
  QImageWriter w(QString::fromStdString(path.string()), "jpeg");
  w.setQuality(90);
  w.write(img);
  return path;
}

}  // namespace benchpic
