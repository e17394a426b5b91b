/*
 * Decodes pictures through Qt, edits them in the one QImage a CxImage holds and encodes them as
 * JPEG. An extension gives a type number and that a Qt format name, which Load hands to its
 * reader. Crop and resample build their result aside and take it over only once it is not null, so
 * a failure keeps the old picture, while Load and Create give the old one up first. Saving
 * flattens transparency, then goes through the encoder pointer, the state all images here share.
 */
#include "imaging/ximage.h"

#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtCore/QString>
#include <QtGui/QImageReader>
#include <QtGui/QImageWriter>
#include <QtGui/QPainter>
#include <algorithm>

#include "plat/file.h"
#include "plat/regularqfile.h"
#include "settings/filerefusal.h"
#include "settings/langstring.h"

namespace fs = std::filesystem;

namespace {

ImgSaveJpegFn g_saveJpeg = nullptr;

struct TypeName {
  const char16_t* ext;
  int type;
};

constexpr TypeName kTypes[] = {
    {u"bmp", IMG_TYPE_BMP},  {u"gif", IMG_TYPE_GIF},   {u"jpg", IMG_TYPE_JPG},
    {u"jpeg", IMG_TYPE_JPG}, {u"png", IMG_TYPE_PNG},   {u"ico", IMG_TYPE_ICO},
    {u"tiff", IMG_TYPE_TIF}, {u"tif", IMG_TYPE_TIF},   {u"tga", IMG_TYPE_TGA},
    {u"pcx", IMG_TYPE_PCX},  {u"wbmp", IMG_TYPE_WBMP}, {u"wmf", IMG_TYPE_WMF},
    {u"emf", IMG_TYPE_WMF},  {u"jp2", IMG_TYPE_JP2},   {u"j2k", IMG_TYPE_JP2},
    {u"jpc", IMG_TYPE_JPC},  {u"j2c", IMG_TYPE_JPC},   {u"pgx", IMG_TYPE_PGX},
    {u"pnm", IMG_TYPE_PNM},  {u"pgm", IMG_TYPE_PNM},   {u"ppm", IMG_TYPE_PNM},
    {u"ras", IMG_TYPE_RAS},
};

// Qt's reader format of a type; null for a type no reader here decodes
// (JPEG 2000 needs JasPer, which Debian 12 does not ship).
const char* ReaderFormat(int type) {
  switch (type) {
    case IMG_TYPE_BMP:
      return "bmp";
    case IMG_TYPE_GIF:
      return "gif";
    case IMG_TYPE_JPG:
      return "jpeg";
    case IMG_TYPE_PNG:
      return "png";
    case IMG_TYPE_ICO:
      return "ico";
    case IMG_TYPE_TIF:
      return "tiff";
    case IMG_TYPE_TGA:
      return "tga";
    case IMG_TYPE_WBMP:
      return "wbmp";
    case IMG_TYPE_PNM:
      return "";  // pbm, pgm or ppm: the content tells
    default:
      return nullptr;
  }
}

// JPEG keeps no alpha: transparent parts are shown on white, as a viewer
// would show them, instead of whatever colour hides under them.
QImage Opaque(const QImage& image) {
  if (!image.hasAlphaChannel()) return image;
  QImage out(image.size(), QImage::Format_RGB32);
  out.fill(Qt::white);
  // The default mode blends over the white: a fully transparent pixel stays white, a half
  // transparent black one turns mid grey.
  QPainter p(&out);
  p.drawImage(0, 0, image);
  p.end();
  return out;
}

}  // namespace

int GetCxImageType(const std::u16string& extIn) {
  std::u16string ext = extIn;
  // Only one dot goes: ".JPG" becomes "jpg" and matches, "..jpg" keeps a dot and is unknown.
  if (!ext.empty() && ext.front() == u'.') ext.erase(0, 1);
  for (char16_t& c : ext)
    if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
  for (const TypeName& t : kTypes)
    if (ext == t.ext) return t.type;
  return IMG_TYPE_UNKNOWN;
}

bool CxImage::Load(const fs::path& path, int type, plat::FileKind* kind) {
  // Cleared before anything can fail, so each early return leaves the image empty.
  m_image = QImage();
  QFile file;
  if (plat::OpenRegularQFile(path, &file, kind)) return false;
  QImageReader reader(&file);
  if (type != IMG_TYPE_UNKNOWN) {
    const char* format = ReaderFormat(type);
    if (!format) return false;
    // The empty name (PNM) sets nothing and leaves the format to Qt's detection, as
    // IMG_TYPE_UNKNOWN does.
    if (*format) {
      reader.setFormat(format);
      reader.setDecideFormatFromContent(false);
    }
  }
  QImage image;
  if (!reader.read(&image) || image.isNull()) return false;
  m_image = std::move(image);
  return true;
}

QString PictureRefusalText(const fs::path& path) {
  constexpr uint32_t kStrNotAPicture = 40971;  // "it is not a picture"
  QFile file;
  plat::FileKind kind = plat::FileKind::kOther;
  if (plat::OpenRegularQFile(path, &file, &kind)) return FileRefusalText(kind);
  QImageReader reader(&file);
  // The content decides, never the name: a text file named ".png" is no
  // picture.
  reader.setDecideFormatFromContent(true);
  // The format is found without decoding the picture, which separates an unknown kind from a known
  // one that fails to read below.
  if (reader.format().isEmpty()) return Lang(kStrNotAPicture);
  QImage image;
  if (!reader.read(&image) || image.isNull()) return DamagedPictureText();
  return {};
}

bool CxImage::Create(int width, int height, int bpp) {
  if (width <= 0 || height <= 0) return false;
  // Any bpp but 32 gives three bytes a pixel, with rows padded to four: 5 pixels take 16 bytes,
  // not 15.
  m_image = QImage(width, height, bpp == 32 ? QImage::Format_RGB32 : QImage::Format_RGB888);
  if (m_image.isNull()) return false;
  m_image.fill(Qt::white);
  return true;
}

bool CxImage::Crop(int left, int top, int right, int bottom, CxImage* out) {
  // Clipped first, since QImage::copy would fill the parts outside with blank pixels: on a 100 x
  // 80 image, (-10, 60, 50, 200) becomes (0, 60, 50, 80), a 50 x 20 part.
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, GetWidth());
  bottom = std::min(bottom, GetHeight());
  if (!IsValid() || right <= left || bottom <= top) return false;
  QImage part = m_image.copy(left, top, right - left, bottom - top);
  if (part.isNull()) return false;
  (out ? *out : *this).m_image = std::move(part);
  return true;
}

bool CxImage::Resample(int width, int height, CxImage* out) {
  if (!IsValid() || width <= 0 || height <= 0) return false;
  QImage scaled = m_image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  if (scaled.isNull()) return false;
  (out ? *out : *this).m_image = std::move(scaled);
  return true;
}

uint32_t CxImage::GetPixelColor(int x, int y) const {
  if (!m_image.valid(x, y)) return 0;
  // Formats without alpha answer with alpha 0xFF, so their black is 0xFF000000 and differs from
  // the 0 for outside.
  return m_image.pixel(x, y);
}

void CxImage::SetPixelColor(int x, int y, uint32_t rgb) {
  if (!m_image.valid(x, y)) return;
  m_image.setPixel(x, y, rgb);
}

void CxImage::Paste(const CxImage& from, int x, int y) {
  if (!IsValid() || !from.IsValid()) return;
  QPainter p(&m_image);
  // Source mode replaces instead of blending, so a transparent pixel also overwrites what lay
  // there.
  p.setCompositionMode(QPainter::CompositionMode_Source);
  p.drawImage(x, y, from.m_image);
}

bool CxImage::SaveJpeg(const fs::path& path) const {
  if (!IsValid()) return false;
  const QImage opaque = Opaque(m_image);
  return (g_saveJpeg ? g_saveJpeg : &ImgWriteJpeg)(opaque, path, kJpegQuality);
}

void SetImgSaveJpegFn(ImgSaveJpegFn fn) {
  // A plain pointer without a lock: set it while no other thread saves.
  g_saveJpeg = fn;
}

bool ImgWriteJpeg(const QImage& image, const fs::path& path, int quality) {
  // Encoded in memory, written to a new file beside the target and renamed
  // over it once complete; no sync to disk, which would cost more than the
  // encoding for a folder of tiles.
  QByteArray bytes;
  QBuffer buffer(&bytes);
  if (!buffer.open(QIODevice::WriteOnly)) return false;
  // The format is named because a buffer has no file extension to take it from.
  QImageWriter writer(&buffer, "jpeg");
  writer.setQuality(quality);
  if (!writer.write(image)) return false;
  return !plat::WriteNewFile(plat::Writer::kMapTile, path, bytes.constData(), size_t(bytes.size()));
}

QImage ImgRectView(const QImage& source, int left, int top, int width, int height) {
  // Formats under 8 bits a pixel give 0 and are refused, as their pixels need not start on a byte.
  const int bytesPerPixel = source.depth() / 8;
  if (bytesPerPixel <= 0 || width <= 0 || height <= 0) return {};
  // The rectangle is not checked against the source, so the caller keeps it inside. With RGB888,
  // left 10 starts 30 bytes into row top.
  const uchar* bits = source.constScanLine(top) + qsizetype(left) * bytesPerPixel;
  // The source's own row length makes each step down land on the same left column.
  return QImage(bits, width, height, source.bytesPerLine(), source.format());
}
