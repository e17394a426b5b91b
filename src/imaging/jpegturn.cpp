#include "imaging/jpegturn.h"

#include <turbojpeg.h>

#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtGui/QImageReader>
#include <QtGui/QImageWriter>
#include <QtGui/QTransform>
#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "imaging/exifdata.h"
#include "imaging/exifpatch.h"
#include "imaging/picturelimit.h"
#include "imaging/ximage.h"
#include "plat/file.h"
#include "plat/regularqfile.h"

namespace fs = std::filesystem;

namespace {

// The largest JPEG turned without loss (read whole into memory).
constexpr uint64_t kMaxTurnFileBytes = uint64_t(1) << 30;

bool ReadAll(const fs::path& path, std::string& out) {
  return !plat::ReadRegularFile(path, kMaxTurnFileBytes, &out);
}

const unsigned char* Bytes(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

// The turned file goes to a new file beside the photo, closed again before
// it replaces the photo by name.
bool WriteBeside(plat::NewFile& tmp, const fs::path& photo, const void* data, size_t size) {
  if (tmp.Create(plat::Writer::kPhotoTurn, photo)) return false;
  const bool ok = tmp.Out().WriteAll(data, size);
  if (tmp.Out().Close() && ok) return true;
  tmp.Abandon();
  return false;
}

uint16_t Be16(const std::string& b, size_t at) {
  return uint16_t(uint8_t(b[at]) << 8 | uint8_t(b[at + 1]));
}

// Where a JPEG's parts lie: the APP and COM segments right after SOI (the
// camera's metadata), the picture from its first table to its EOI, and
// whatever follows (a phone's further pictures).
struct JpegParts {
  size_t headEnd = 2;                 // end of the leading APP/COM segments
  size_t pictureEnd = 0;              // just after the main picture's EOI
  size_t exif = 0, xmp = 0, mpf = 0;  // segment starts; 0 for none
  bool adobe = false;
  // All metadata lies in the head, one EXIF, XMP and picture index at most.
  bool plain = true;
};

bool IsAppOrCom(uint8_t m) {
  return (m >= 0xE0 && m <= 0xEF) || m == 0xFE;
}

// False for a JPEG whose segments or picture do not run to the picture's
// end.
bool SplitJpeg(const std::string& b, JpegParts* out) {
  if (b.size() < 4 || uint8_t(b[0]) != 0xFF || uint8_t(b[1]) != 0xD8) return false;
  size_t i = 2;
  bool inHead = true;
  while (true) {
    if (i + 4 > b.size() || uint8_t(b[i]) != 0xFF) return false;
    const uint8_t m = uint8_t(b[i + 1]);
    if (m == 0xFF) {
      ++i;
      continue;
    }
    if (m == 0xD9 || m == 0xD8 || m == 0x01 || (m >= 0xD0 && m <= 0xD7)) return false;
    const size_t len = Be16(b, i + 2);
    if (len < 2 || i + 2 + len > b.size()) return false;
    if (IsAppOrCom(m)) {
      if (!inHead) out->plain = false;
      auto is = [&](const char* sig, size_t n) {
        return len >= 2 + n && b.compare(i + 4, n, sig, n) == 0;
      };
      size_t* slot = m == 0xE1 && is("Exif\0\0", 6)                          ? &out->exif
                     : m == 0xE1 && is("http://ns.adobe.com/xap/1.0/\0", 29) ? &out->xmp
                     : m == 0xE2 && is("MPF\0", 4)                           ? &out->mpf
                                                                             : nullptr;
      if (slot && inHead) {
        if (*slot)
          out->plain = false;
        else
          *slot = i;
      }
      if (m == 0xEE && is("Adobe", 5)) out->adobe = true;
    } else if (inHead) {
      inHead = false;
      out->headEnd = i;
    }
    i += 2 + len;
    if (m != 0xDA) continue;
    // Entropy-coded data up to the next marker that is no restart or stuffing.
    while (i + 1 < b.size()) {
      if (uint8_t(b[i]) != 0xFF) {
        ++i;
        continue;
      }
      const uint8_t n = uint8_t(b[i + 1]);
      if (n == 0x00 || (n >= 0xD0 && n <= 0xD7) || n == 0xFF) {
        i += n == 0xFF ? 1 : 2;
        continue;
      }
      break;
    }
    if (i + 1 >= b.size()) return false;
    if (uint8_t(b[i + 1]) == 0xD9) {
      out->pictureEnd = i + 2;
      return true;
    }
  }
}

using Spans = std::vector<std::pair<uint64_t, uint64_t>>;

// A bounded view of a TIFF block inside the file's bytes, changed in place;
// each change is noted (in the file's offsets) in *written.
class TiffView {
 public:
  TiffView(std::string& b, size_t start, size_t size, Spans* written)
      : b_(b), start_(start), size_(size), written_(written) {}

  bool Header() {
    if (size_ < 8) return false;
    if (b_.compare(start_, 4, "II*\0", 4) == 0)
      le_ = true;
    else if (b_.compare(start_, 4, "MM\0*", 4) == 0)
      le_ = false;
    else
      return false;
    return true;
  }
  uint32_t U16(size_t at) const {
    const auto* p = reinterpret_cast<const unsigned char*>(b_.data() + start_ + at);
    return le_ ? uint32_t(p[0] | p[1] << 8) : uint32_t(p[0] << 8 | p[1]);
  }
  uint32_t U32(size_t at) const {
    const auto* p = reinterpret_cast<const unsigned char*>(b_.data() + start_ + at);
    return le_ ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24
               : uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
  }
  void Set16(size_t at, uint32_t v) {
    char* p = b_.data() + start_ + at;
    p[le_ ? 0 : 1] = char(v & 0xFF);
    p[le_ ? 1 : 0] = char(v >> 8 & 0xFF);
    Note(at, 2);
  }
  void Set32(size_t at, uint32_t v) {
    char* p = b_.data() + start_ + at;
    for (int k = 0; k < 4; ++k) p[le_ ? k : 3 - k] = char(v >> (8 * k) & 0xFF);
    Note(at, 4);
  }
  // Puts bytes at `at` and zeros after them up to `room` bytes.
  void Fill(size_t at, const std::string& bytes, size_t room) {
    b_.replace(start_ + at, bytes.size(), bytes);
    std::fill_n(b_.begin() + ptrdiff_t(start_ + at + bytes.size()), room - bytes.size(), '\0');
    Note(at, room);
  }
  bool Fits(uint64_t at, uint64_t n) const { return at + n <= size_; }
  // The block's bytes.
  std::string Block() const { return b_.substr(start_, size_); }
  std::string Bytes(size_t at, size_t n) const { return b_.substr(start_ + at, n); }

  // Where the entry of a tag stands in the directory at offset; 0 for none,
  // false for a directory that runs past the block.
  bool Find(uint32_t dir, uint16_t tag, size_t* entry) const {
    *entry = 0;
    if (dir < 8 || !Fits(dir, 2)) return false;
    const uint32_t n = U16(dir);
    if (!Fits(dir, 2 + 12 * uint64_t(n) + 4)) return false;
    for (uint32_t k = 0; k < n; ++k)
      if (U16(dir + 2 + 12 * size_t(k)) == tag) {
        *entry = dir + 2 + 12 * size_t(k);
        break;
      }
    return true;
  }
  uint32_t NextDir(uint32_t dir) const { return U32(dir + 2 + 12 * size_t(U16(dir))); }
  // The offset a pointer tag (EXIF, interoperability) of a directory holds.
  bool SubDir(uint32_t dir, uint16_t tag, uint32_t* sub) const {
    size_t e = 0;
    *sub = 0;
    if (!Find(dir, tag, &e)) return false;
    if (!e) return true;
    if ((U16(e + 2) != 4 && U16(e + 2) != 13) || U32(e + 4) != 1) return false;
    *sub = U32(e + 8);
    return true;
  }
  // A number of one SHORT or LONG; false for another type or count.
  bool Number(size_t e, uint32_t* v) const {
    if (U32(e + 4) != 1) return false;
    if (U16(e + 2) == 3)
      *v = U16(e + 8);
    else if (U16(e + 2) == 4)
      *v = U32(e + 8);
    else
      return false;
    return true;
  }
  // Sets a number of one SHORT or LONG where it stands.
  bool SetNumber(size_t e, uint32_t v) {
    if (U32(e + 4) != 1) return false;
    if (U16(e + 2) == 3 && v <= 0xFFFF)
      Set16(e + 8, v);
    else if (U16(e + 2) == 4)
      Set32(e + 8, v);
    else
      return false;
    return true;
  }

 private:
  void Note(size_t at, size_t n) { written_->push_back({start_ + at, start_ + at + n}); }

  std::string& b_;
  size_t start_, size_;
  Spans* written_;
  bool le_ = false;
};

// The picture part of a JPEG a coder wrote (its own APP segments dropped),
// from the first table to its end.
bool PictureOf(const std::string& coded, std::string* out) {
  JpegParts p;
  if (!SplitJpeg(coded, &p)) return false;
  out->assign(coded, p.headEnd, p.pictureEnd - p.headEnd);
  return true;
}

// The thumbnail JPEG turned the same way, no longer than room: its blocks
// turned where that is perfect and fits (a thumbnail's Huffman tables are
// the standard ones, so the turned one may come out a few bytes longer),
// else its pixels turned and coded again at the best quality that fits.
// Empty when neither gives one.
std::string TurnThumbnail(const std::string& thumb, int op, size_t room) {
  std::string turned;
  tjhandle tj = tjInitTransform();
  if (!tj) return turned;
  const auto* src = reinterpret_cast<const unsigned char*>(thumb.data());
  // A few bytes may declare a picture of any size: a thumbnail larger than
  // any camera's is not one to turn.
  int w = 0, h = 0, ss = 0, cs = 0;
  if (tjDecompressHeader3(tj, src, thumb.size(), &w, &h, &ss, &cs) != 0 ||
      ThumbnailTooLarge(w, h)) {
    tjDestroy(tj);
    return turned;
  }
  tjtransform xf{};
  xf.op = op;
  xf.options = TJXOPT_PERFECT | TJXOPT_COPYNONE;
  unsigned char* dst = nullptr;
  unsigned long dstSize = 0;
  std::string picture;
  if (tjTransform(tj, src, thumb.size(), 1, &dst, &dstSize, &xf, TJFLAG_STOPONWARNING) == 0 &&
      dst && PictureOf(std::string(reinterpret_cast<char*>(dst), dstSize), &picture) &&
      picture.size() + 2 <= room)
    turned = "\xFF\xD8" + picture;
  if (dst) tjFree(dst);
  tjDestroy(tj);
  if (!turned.empty()) return turned;

  tjhandle dec = tjInitDecompress();
  if (!dec) return turned;
  std::vector<unsigned char> px(size_t(w) * size_t(h) * 3);
  const bool decoded = tjDecompress2(dec, src, thumb.size(), px.data(), w, 0, h, TJPF_RGB,
                                     TJFLAG_STOPONWARNING) == 0;
  tjDestroy(dec);
  if (!decoded) return turned;
  const bool quarter = op == TJXOP_ROT90 || op == TJXOP_ROT270;
  const int tw = quarter ? h : w, th = quarter ? w : h;
  std::vector<unsigned char> out(px.size());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int nx = op == TJXOP_ROT90 ? h - 1 - y : op == TJXOP_ROT270 ? y : w - 1 - x;
      const int ny = op == TJXOP_ROT90 ? x : op == TJXOP_ROT270 ? w - 1 - x : h - 1 - y;
      std::copy_n(&px[(size_t(y) * w + x) * 3], 3, &out[(size_t(ny) * tw + nx) * 3]);
    }
  tjhandle enc = tjInitCompress();
  if (!enc) return turned;
  for (int quality : {95, 90, 85, 80, 75, 70, 60, 50}) {
    unsigned char* jpg = nullptr;
    unsigned long size = 0;
    const int subsamp = ss == TJSAMP_GRAY ? TJSAMP_GRAY : TJSAMP_420;
    const bool ok =
        tjCompress2(enc, out.data(), tw, 0, th, TJPF_RGB, &jpg, &size, subsamp, quality, 0) == 0 &&
        jpg && PictureOf(std::string(reinterpret_cast<char*>(jpg), size), &picture);
    if (jpg) tjFree(jpg);
    if (!ok) break;
    if (picture.size() + 2 <= room) {
      turned = "\xFF\xD8" + picture;
      break;
    }
  }
  tjDestroy(enc);
  return turned;
}

// The values a turn changes in the camera's EXIF, each where it stands:
// Orientation 1, the picture's sizes, and the JPEG thumbnail turned within
// the bytes the block proves are its own. False when one of them is not
// stored so that it can be changed in place, or the thumbnail cannot be
// turned there (it would show the old orientation).
bool TurnExifInPlace(std::string& head, const JpegParts& parts, int oldWidth, int oldHeight,
                     int width, int height, int op, Spans* written) {
  const size_t seg = parts.exif;
  TiffView t(head, seg + 10, Be16(head, seg + 2) - 8, written);
  if (!t.Header()) return false;
  const uint32_t ifd0 = t.U32(4);
  size_t e = 0;
  uint32_t v = 0;
  if (!t.Find(ifd0, 0x0112, &e)) return false;
  if (e && !t.SetNumber(e, 1)) return false;
  uint32_t exifDir = 0, interop = 0;
  if (!t.SubDir(ifd0, 0x8769, &exifDir)) return false;
  if (exifDir && !t.SubDir(exifDir, 0xA005, &interop)) return false;
  const struct {
    uint32_t dir;
    uint16_t tag;
    int was, now;
  } sizes[] = {{ifd0, 0x0100, oldWidth, width},    {ifd0, 0x0101, oldHeight, height},
               {exifDir, 0xA002, oldWidth, width}, {exifDir, 0xA003, oldHeight, height},
               {interop, 0x1001, oldWidth, width}, {interop, 0x1002, oldHeight, height}};
  for (const auto& s : sizes) {
    if (!s.dir) continue;
    if (!t.Find(s.dir, s.tag, &e)) return false;
    if (!e) continue;
    // Only a size that described the old picture turns with it; another
    // (a camera's scaled size) stays as it is.
    if (!t.Number(e, &v)) return false;
    if (v == uint32_t(s.was) && !t.SetNumber(e, uint32_t(s.now))) return false;
  }
  if (op == TJXOP_NONE) return true;
  // The thumbnail: IFD1 with its JPEG's offset and length.
  const uint32_t ifd1 =
      t.Fits(ifd0, 2) && t.Fits(ifd0, 2 + 12 * uint64_t(t.U16(ifd0)) + 4) ? t.NextDir(ifd0) : 0;
  if (!ifd1) return true;
  size_t at = 0, len = 0;
  if (!t.Find(ifd1, 0x0201, &at) || !t.Find(ifd1, 0x0202, &len)) return false;
  if (!at && !len) return true;  // no JPEG thumbnail: nothing more to turn
  uint32_t thumbAt = 0, thumbLen = 0;
  if (!at || !len || !t.Number(at, &thumbAt) || !t.Number(len, &thumbLen)) return false;
  if (thumbLen == 0) return true;
  // The stated length may lie: the turned thumbnail takes only the bytes
  // the block proves are the thumbnail's alone.
  const uint64_t room = ExifOwnedRoom(t.Block(), at, thumbAt, thumbLen);
  if (room < 4) return false;
  const std::string turned = TurnThumbnail(t.Bytes(thumbAt, size_t(room)), op, size_t(room));
  if (turned.empty()) return false;
  t.Fill(thumbAt, turned, size_t(room));
  return t.SetNumber(len, uint32_t(turned.size()));
}

// Orientation 1 in the XMP packet, in place; false when it says another
// orientation in a form this does not change.
bool TurnXmpInPlace(std::string& file, const JpegParts& parts, Spans* written) {
  if (!parts.xmp) return true;
  const size_t from = parts.xmp + 4 + 29, to = parts.xmp + 2 + Be16(file, parts.xmp + 2);
  const std::string name = "tiff:Orientation";
  for (size_t i = file.find(name, from); i < to; i = file.find(name, i + 1)) {
    if (i > from && file[i - 1] == '/') continue;  // a closing element
    size_t v = i + name.size();
    if (file.compare(v, 2, "=\"") == 0 || file.compare(v, 2, "='") == 0)
      v += 2;
    else if (file[v] == '>')
      v += 1;
    else
      return false;
    if (v + 1 >= to || file[v] < '1' || file[v] > '8' || std::isdigit(uint8_t(file[v + 1])))
      return false;
    file[v] = '1';
    written->push_back({v, v + 1});
  }
  return true;
}

// The multi-picture index of a phone's photo: the further pictures after
// the main one move by delta, and the main one's size changes by it.
bool MovePictureIndex(std::string& file, const JpegParts& parts, int64_t delta, Spans* written) {
  if (!parts.mpf) return true;
  TiffView t(file, parts.mpf + 8, Be16(file, parts.mpf + 2) - 6, written);
  if (!t.Header()) return false;
  size_t e = 0;
  if (!t.Find(t.U32(4), 0xB002, &e) || !e) return false;
  const uint32_t count = t.U32(e + 4), at = t.U32(e + 8);
  if (t.U16(e + 2) != 7 || count % 16 || count < 16 || !t.Fits(at, count)) return false;
  for (uint32_t k = 0; k < count / 16; ++k) {
    const size_t entry = at + 16 * size_t(k);
    const int64_t size = t.U32(entry + 4), offset = t.U32(entry + 8);
    if (offset == 0) {
      if (size + delta <= 0) return false;
      t.Set32(entry + 4, uint32_t(size + delta));
    } else {
      if (offset + delta <= 0 || offset + delta > UINT32_MAX) return false;
      t.Set32(entry + 8, uint32_t(offset + delta));
    }
  }
  return true;
}

}  // namespace

ImgTurnOutcome ImgTurnJpegBytes(const std::string& src, ImgTurn turn, bool lossless,
                                std::string* out) {
  out->clear();
  JpegParts parts;
  if (!SplitJpeg(src, &parts)) return ImgTurnOutcome::kFailed;
  // Metadata among the tables or told twice would not come over in place,
  // nor would an Adobe colour transform into a re-encoded picture.
  if (!parts.plain || (!lossless && parts.adobe)) return ImgTurnOutcome::kCannotKeep;
  const int op = turn == ImgTurn::kCw90    ? TJXOP_ROT90
                 : turn == ImgTurn::kCcw90 ? TJXOP_ROT270
                 : turn == ImgTurn::k180   ? TJXOP_ROT180
                                           : TJXOP_NONE;
  int width = 0, height = 0;
  tjhandle tj = tjInitTransform();
  if (!tj) return ImgTurnOutcome::kFailed;
  int ss = 0, cs = 0;
  if (tjDecompressHeader3(tj, Bytes(src), src.size(), &width, &height, &ss, &cs) != 0 ||
      PictureTooLarge(width, height)) {
    tjDestroy(tj);
    return ImgTurnOutcome::kFailed;
  }
  const bool quarter = turn == ImgTurn::kCw90 || turn == ImgTurn::kCcw90;
  const int turnedWidth = quarter ? height : width, turnedHeight = quarter ? width : height;

  // The metadata first, in a copy of the head: what cannot change in place
  // is known before the picture is turned.
  std::string head = src.substr(0, parts.headEnd);
  ExifEdit_S edit;
  if ((parts.exif &&
       !TurnExifInPlace(head, parts, width, height, turnedWidth, turnedHeight, op, &edit.spans)) ||
      !TurnXmpInPlace(head, parts, &edit.spans)) {
    tjDestroy(tj);
    return ImgTurnOutcome::kCannotKeep;
  }

  std::string picture;
  if (lossless) {
    tjtransform xf{};
    xf.op = op;
    // Only the picture: the metadata comes over from the photo unchanged.
    xf.options = TJXOPT_PERFECT | TJXOPT_COPYNONE;
    unsigned char* dst = nullptr;
    unsigned long dstSize = 0;
    // A picture cut short or broken fails here instead of turning into grey.
    const int rc =
        tjTransform(tj, Bytes(src), parts.pictureEnd, 1, &dst, &dstSize, &xf, TJFLAG_STOPONWARNING);
    const bool ok = rc == 0 && dst && dstSize > 0 &&
                    PictureOf(std::string(reinterpret_cast<char*>(dst), dstSize), &picture);
    if (dst) tjFree(dst);
    tjDestroy(tj);
    if (!ok) return ImgTurnOutcome::kFailed;
  } else {
    tjDestroy(tj);
    QByteArray data = QByteArray::fromRawData(src.data(), qsizetype(parts.pictureEnd));
    QBuffer in(&data);
    if (!in.open(QIODevice::ReadOnly)) return ImgTurnOutcome::kFailed;
    QImageReader reader(&in, "jpeg");
    reader.setAutoTransform(false);  // the stored pixels turn, whatever the tag says
    QImage image = reader.read();
    if (image.isNull()) return ImgTurnOutcome::kFailed;
    const int degrees = turn == ImgTurn::kCw90    ? 90
                        : turn == ImgTurn::kCcw90 ? 270
                        : turn == ImgTurn::k180   ? 180
                                                  : 0;
    if (degrees) image = image.transformed(QTransform().rotate(degrees));
    QByteArray coded;
    QBuffer buffer(&coded);
    if (!buffer.open(QIODevice::WriteOnly)) return ImgTurnOutcome::kFailed;
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(kPhotoJpegQuality);
    if (!writer.write(image) ||
        !PictureOf(std::string(coded.constData(), size_t(coded.size())), &picture))
      return ImgTurnOutcome::kFailed;
  }

  const int64_t delta = int64_t(picture.size()) - int64_t(parts.pictureEnd - parts.headEnd);
  if (!MovePictureIndex(head, parts, delta, &edit.spans)) return ImgTurnOutcome::kCannotKeep;
  edit.from = parts.headEnd;
  edit.to = parts.pictureEnd;
  edit.length = picture.size();
  std::string made = std::move(head);
  made.reserve(src.size() + picture.size());
  made += picture;
  made.append(src, parts.pictureEnd, std::string::npos);
  ExifMadeFault(made);
  // Before the replace: every byte but those the turn meant to change is
  // as it was, and every tag but those a turn changes reads the same.
  if (!SameBytesBesides(src, made, edit) || !ExifTurnKeptTags(src, made))
    return ImgTurnOutcome::kCannotKeep;
  *out = std::move(made);
  return ImgTurnOutcome::kTurned;
}

ImgTurnOutcome ImgTurnJpeg(const fs::path& given, ImgTurn turn, bool lossless) {
  const fs::path photo = ImgWriteTarget(given);
  if (photo.empty() || DetectPhotoFormat(photo) != PhotoFormat::kJpeg)
    return ImgTurnOutcome::kFailed;
  std::string src, out;
  if (!ReadAll(photo, src) || src.empty()) return ImgTurnOutcome::kFailed;
  // The reader fills what a cut-short JPEG lacks with grey; turned and
  // written back, that grey would replace the photo for good.
  if (!lossless && ImgPictureDamaged(photo)) return ImgTurnOutcome::kFailed;
  const ImgTurnOutcome outcome = ImgTurnJpegBytes(src, turn, lossless, &out);
  if (outcome != ImgTurnOutcome::kTurned) return outcome;
  src = std::string();
  plat::NewFile tmp;
  if (!WriteBeside(tmp, photo, out.data(), out.size()) || !ImgReplaceFile(tmp.Path(), photo))
    return ImgTurnOutcome::kFailed;
  ImgKeepSibling(tmp);
  return ImgTurnOutcome::kTurned;
}

bool ImgTurnJpegLossless(const fs::path& photo, ImgTurn turn) {
  return ImgTurnJpeg(photo, turn, true) == ImgTurnOutcome::kTurned;
}

bool ImgTurnPixels(const fs::path& given, ImgTurn turn) {
  const fs::path photo = ImgWriteTarget(given);
  return !photo.empty() && ImgTurnJpeg(photo, turn, false) == ImgTurnOutcome::kTurned;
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
