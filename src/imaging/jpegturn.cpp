#include "imaging/jpegturn.h"

#include <turbojpeg.h>

#include <QtCore/QFile>
#include <QtCore/QSaveFile>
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

// The turned picture goes to a new file: an old one of that name is
// unlinked (it may be a second name of another file), never written into.
bool WriteAll(const fs::path& path, const unsigned char* data, size_t size) {
  std::error_code ec;
  fs::remove(path, ec);
  plat::File out;
  if (out.OpenWrite(path, plat::File::Create::kNew)) return false;
  const bool ok = out.WriteAll(data, size);
  return out.Close() && ok;
}

// Removes the file beside the photo unless it was renamed over the photo.
struct SiblingGuard {
  fs::path path;
  bool keep = false;
  ~SiblingGuard() {
    if (keep || path.empty()) return;
    std::error_code ec;
    if (fs::is_regular_file(fs::symlink_status(path, ec))) fs::remove(path, ec);
  }
};

bool FreeSibling(const fs::path& sibling) {
  std::error_code ec;
  const auto st = fs::symlink_status(sibling, ec);
  return !fs::exists(st) || fs::is_regular_file(st);  // a folder in the way is not ours
}

}  // namespace

bool ImgTurnJpegLossless(const fs::path& given, ImgTurn turn) {
  const fs::path photo = ImgWriteTarget(given);
  if (photo.empty() || DetectPhotoFormat(photo) != PhotoFormat::kJpeg) return false;
  const fs::path tmp = ImgSiblingPath(photo, kTurnSuffix);
  if (tmp.empty() || !FreeSibling(tmp)) return false;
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
  SiblingGuard guard{tmp};
  const bool written = ok && WriteAll(tmp, dst, dstSize);
  if (dst) tjFree(dst);
  tjDestroy(tj);
  if (!written || !ExifResetOrientation(tmp, width, height)) return false;
  guard.keep = ImgReplaceFile(tmp, photo);
  return guard.keep;
}

bool ImgTurnPixels(const fs::path& given, ImgTurn turn) {
  const fs::path photo = ImgWriteTarget(given);
  if (photo.empty()) return false;
  const PhotoFormat format = DetectPhotoFormat(photo);
  if (format == PhotoFormat::kOther) return false;
  // The reader fills what a cut-short JPEG lacks with grey; turned and
  // written back, that grey would replace the photo for good.
  if (format == PhotoFormat::kJpeg && ImgPictureDamaged(photo)) return false;
  const fs::path tmp = ImgSiblingPath(photo, kTurnSuffix);
  if (tmp.empty() || !FreeSibling(tmp)) return false;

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

  SiblingGuard guard{tmp};
  QSaveFile file(QPathOf(tmp));
  if (!file.open(QIODevice::WriteOnly)) return false;
  QImageWriter writer(&file, format == PhotoFormat::kJpeg ? "jpeg" : "tiff");
  if (format == PhotoFormat::kJpeg)
    writer.setQuality(kPhotoJpegQuality);
  else
    writer.setCompression(1);  // LZW
  if (!writer.write(image) || !file.commit()) return false;
  if (!ExifCopyTags(photo, tmp, true)) return false;
  guard.keep = ImgReplaceFile(tmp, photo);
  return guard.keep;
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
