#include "imaging/jpegturn.h"

#include <turbojpeg.h>

#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtGui/QImageReader>
#include <QtGui/QImageWriter>
#include <QtGui/QTransform>
#include <fstream>
#include <iterator>
#include <vector>

#include "imaging/exifdata.h"
#include "imaging/picturelimit.h"
#include "imaging/ximage.h"
#include "plat/file.h"

namespace fs = std::filesystem;

namespace {

QString QPathOf(const fs::path& p) {
  return QString::fromStdString(p.string());
}

bool ReadAll(const fs::path& path, std::vector<unsigned char>& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// The turned picture goes to a new file beside the photo, closed again for
// the tag edit that follows (which works by name).
bool WriteBeside(plat::NewFile& tmp, const fs::path& photo, const void* data, size_t size) {
  if (tmp.Create(plat::Writer::kPhotoTurn, photo)) return false;
  const bool ok = tmp.Out().WriteAll(data, size);
  if (tmp.Out().Close() && ok) return true;
  tmp.Abandon();
  return false;
}

}  // namespace

bool ImgTurnJpegLossless(const fs::path& given, ImgTurn turn) {
  const fs::path photo = ImgWriteTarget(given);
  if (photo.empty() || DetectPhotoFormat(photo) != PhotoFormat::kJpeg) return false;
  std::vector<unsigned char> src;
  if (!ReadAll(photo, src) || src.empty()) return false;

  tjhandle tj = tjInitTransform();
  if (!tj) return false;
  {  // the declared size, before anything is decoded
    int w = 0, h = 0, ss = 0, cs = 0;
    if (tjDecompressHeader3(tj, src.data(), src.size(), &w, &h, &ss, &cs) != 0 ||
        PictureTooLarge(w, h)) {
      tjDestroy(tj);
      return false;
    }
  }
  tjtransform xf{};
  xf.op = turn == ImgTurn::kCw90    ? TJXOP_ROT90
          : turn == ImgTurn::kCcw90 ? TJXOP_ROT270
          : turn == ImgTurn::k180   ? TJXOP_ROT180
                                    : TJXOP_NONE;
  xf.options = TJXOPT_PERFECT;  // markers (EXIF and the rest) are copied by default
  unsigned char* dst = nullptr;
  unsigned long dstSize = 0;
  const int rc = tjTransform(tj, src.data(), src.size(), 1, &dst, &dstSize, &xf, 0);
  int width = 0, height = 0, subsamp = 0, colorspace = 0;
  const bool ok =
      rc == 0 && dst && dstSize > 0 &&
      tjDecompressHeader3(tj, dst, dstSize, &width, &height, &subsamp, &colorspace) == 0;
  plat::NewFile tmp;
  const bool written = ok && WriteBeside(tmp, photo, dst, dstSize);
  if (dst) tjFree(dst);
  tjDestroy(tj);
  if (!written || !ExifResetOrientation(tmp.Path(), width, height) ||
      !ImgReplaceFile(tmp.Path(), photo))
    return false;
  ImgKeepSibling(tmp);
  return true;
}

bool ImgTurnPixels(const fs::path& given, ImgTurn turn) {
  const fs::path photo = ImgWriteTarget(given);
  if (photo.empty()) return false;
  const PhotoFormat format = DetectPhotoFormat(photo);
  if (format == PhotoFormat::kOther) return false;
  QImageReader reader(QPathOf(photo));
  reader.setAutoTransform(false);  // the stored pixels turn, whatever the tag says
  const QSize declared = reader.size();
  if (PictureTooLarge(declared.width(), declared.height())) return false;
  QImage image = reader.read();
  if (image.isNull()) return false;
  const int degrees = turn == ImgTurn::kCw90    ? 90
                      : turn == ImgTurn::kCcw90 ? 270
                      : turn == ImgTurn::k180   ? 180
                                                : 0;
  if (degrees) image = image.transformed(QTransform().rotate(degrees));

  QByteArray bytes;
  QBuffer buffer(&bytes);
  if (!buffer.open(QIODevice::WriteOnly)) return false;
  QImageWriter writer(&buffer, format == PhotoFormat::kJpeg ? "jpeg" : "tiff");
  if (format == PhotoFormat::kJpeg)
    writer.setQuality(kPhotoJpegQuality);
  else
    writer.setCompression(1);  // LZW
  if (!writer.write(image)) return false;
  plat::NewFile tmp;
  if (!WriteBeside(tmp, photo, bytes.constData(), size_t(bytes.size())) ||
      !ExifCopyTags(photo, tmp.Path(), true) || !ImgReplaceFile(tmp.Path(), photo))
    return false;
  ImgKeepSibling(tmp);
  return true;
}
