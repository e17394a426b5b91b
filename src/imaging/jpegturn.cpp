#include "imaging/jpegturn.h"

#include <turbojpeg.h>

#include <QtCore/QFile>
#include <QtCore/QSaveFile>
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
  const fs::path tmp = ImgSiblingPath(photo, kTurnSuffix);
  if (tmp.empty() || !FreeSibling(tmp)) return false;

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
