#include "imaging/jpegturn.h"

#include <turbojpeg.h>

#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtGui/QImageReader>
#include <QtGui/QImageWriter>
#include <QtGui/QTransform>
#include <string>
#include <vector>

#include "imaging/exifdata.h"
#include "imaging/picturelimit.h"
#include "imaging/ximage.h"
#include "plat/file.h"
#include "plat/regularqfile.h"

namespace fs = std::filesystem;

namespace {

QString QPathOf(const fs::path& p) {
  return QString::fromStdString(p.string());
}

// The largest JPEG turned without loss (read whole into memory).
constexpr uint64_t kMaxTurnFileBytes = uint64_t(1) << 30;

bool ReadAll(const fs::path& path, std::string& out) {
  return !plat::ReadRegularFile(path, kMaxTurnFileBytes, &out);
}

const unsigned char* Bytes(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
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
  std::string src;
  if (!ReadAll(photo, src) || src.empty()) return false;

  tjhandle tj = tjInitTransform();
  if (!tj) return false;
  {  // the declared size, before anything is decoded
    int w = 0, h = 0, ss = 0, cs = 0;
    if (tjDecompressHeader3(tj, Bytes(src), src.size(), &w, &h, &ss, &cs) != 0 ||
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
  const int rc = tjTransform(tj, Bytes(src), src.size(), 1, &dst, &dstSize, &xf, 0);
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
  // The reader fills what a cut-short JPEG lacks with grey; turned and
  // written back, that grey would replace the photo for good.
  if (format == PhotoFormat::kJpeg && ImgPictureDamaged(photo)) return false;

  QFile in;
  if (plat::OpenRegularQFile(photo, &in)) return false;
  QImageReader reader(&in);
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

bool ImgPictureDamaged(const fs::path& photo) {
  if (DetectPhotoFormat(photo) == PhotoFormat::kJpeg) {
    std::string src;
    if (!ReadAll(photo, src) || src.empty()) return false;  // not read: no verdict on the picture
    tjhandle tj = tjInitDecompress();
    if (!tj) return false;
    int w = 0, h = 0, ss = 0, cs = 0;
    bool damaged = tjDecompressHeader3(tj, Bytes(src), src.size(), &w, &h, &ss, &cs) != 0;
    if (!damaged && !PictureTooLarge(w, h)) {
      // An eighth of the size still walks every block of the data, so a cut
      // short or broken stream shows (the decoder's warning is a failure).
      const tjscalingfactor eighth{1, 8};
      const int sw = TJSCALED(w, eighth), sh = TJSCALED(h, eighth);
      std::vector<unsigned char> pixels(size_t(sw) * size_t(sh));
      damaged = tjDecompress2(tj, Bytes(src), src.size(), pixels.data(), sw, 0, sh, TJPF_GRAY,
                              TJFLAG_STOPONWARNING) != 0;
    }
    tjDestroy(tj);
    return damaged;
  }
  QFile in;
  if (plat::OpenRegularQFile(photo, &in)) return false;
  QImageReader reader(&in);
  const QSize declared = reader.size();
  if (!declared.isValid()) return true;
  if (PictureTooLarge(declared.width(), declared.height())) return false;
  return reader.read().isNull();
}
