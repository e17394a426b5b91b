// Adding photos: 200 twelve-megapixel JPEGs read as adding reads them (EXIF
// plus the 120-pixel thumbnail) against a bare loop that decodes each once
// at thumbnail scale with QImageReader. The target: at most 1.5 times the
// bare loop.
#include <benchmark/benchmark.h>

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QImageReader>
#include <QtGui/QPainter>
#include <cstdlib>
#include <vector>

#include "imaging/exifdata.h"
#include "photo/core/photo.h"

namespace {

constexpr int kPhotos = 200;

struct Photos {
  Photos() {
    // Some texture, so the decoder has real work, as with a camera's picture.
    QImage img(4000, 3000, QImage::Format_RGB32);
    QPainter p(&img);
    for (int y = 0; y < 3000; y += 50)
      for (int x = 0; x < 4000; x += 50)
        p.fillRect(x, y, 50, 50, QColor::fromHsv((x / 50 * 7 + y / 50 * 13) % 360, 180, 200));
    p.end();
    const QString first = dir.path() + QStringLiteral("/photo0.jpg");
    img.save(first, "JPEG", 90);
    ExifWriteDateTimeOriginal(first.toStdString(), "2008:05:01 07:30:00");
    paths.push_back(first);
    for (int i = 1; i < kPhotos; ++i) {
      paths.push_back(dir.path() + QStringLiteral("/photo%1.jpg").arg(i));
      QFile::copy(first, paths.back());
    }
  }
  QTemporaryDir dir;
  std::vector<QString> paths;
};

Photos& ThePhotos() {
  static Photos photos;
  return photos;
}

void BM_BareThumbnailDecode(benchmark::State& state) {
  const Photos& photos = ThePhotos();
  for (auto _ : state) {
    for (const QString& path : photos.paths) {
      QImageReader reader(path);
      reader.setScaledSize(QSize(160, 120));
      benchmark::DoNotOptimize(reader.read());
    }
  }
  state.SetItemsProcessed(state.iterations() * kPhotos);
}

void BM_AddPhotoRead(benchmark::State& state) {
  const Photos& photos = ThePhotos();
  for (auto _ : state) {
    for (const QString& path : photos.paths) {
      CPhoto photo(path);
      if (!photo.IsReadable() || !photo.GetThumbnail(120)) state.SkipWithError("unreadable");
    }
  }
  state.SetItemsProcessed(state.iterations() * kPhotos);
}

BENCHMARK(BM_BareThumbnailDecode)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_AddPhotoRead)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
