// The raster map calibration reader (".gmi" and OziExplorer ".map"), on any
// calibration file beside a small picture that the seeds name.
#include <QtGui/QImage>
#include <cmath>
#include <cstdint>
#include <filesystem>

#include "fuzzfile.h"
#include "map/core/rastermap.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  QImage picture(16, 12, QImage::Format_RGB32);
  picture.fill(Qt::green);
  const std::filesystem::path dir = fuzzfile::Folder() / "maps";
  std::filesystem::create_directories(dir);
  if (!picture.save(QString::fromStdString((dir / "map.png").string()), "png")) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::filesystem::path dir = fuzzfile::Folder() / "maps";
  // The same bytes as either kind of file, read one at a time.
  for (const char* name : {"a.gmi", "a.map"}) {
    const std::filesystem::path file = fuzzfile::Write(std::string("maps/") + name, data, size);
    CRMapView view(dir);
    for (const RasterMap_S* map : view.SortedMaps()) {
      double lon = 0, lat = 0;
      map->calib->PixelToGeo(map->width / 2.0, map->height / 2.0, &lon, &lat);
    }
    std::filesystem::remove(file);
  }
  return 0;
}
