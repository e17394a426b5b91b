// The EXIF reader and the picture reader (kind, declared size and pixels),
// on any photo file.
#include <QtCore/QString>
#include <QtGui/QImageReader>
#include <cstdint>

#include "fuzzfile.h"
#include "imaging/exifdata.h"
#include "imaging/ximage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::filesystem::path photo = fuzzfile::Write("photo.jpg", data, size);
  DetectPhotoFormat(photo);
  ExifTags_S tags;
  ExifReadTags(photo, tags);
  QImageReader reader(QString::fromStdString(photo.string()));
  (void)reader.size();
  CxImage picture;
  picture.Load(photo);
  return 0;
}
