#pragma once
// The imaging kit: pictures loaded by type, made, cropped, resampled, read
// and written pixel by pixel, and saved as JPEG. A thin layer over QImage so
// the map tiles and the photo code share one set of rules (allocation limit,
// JPEG quality, transparent parts on white, checked saves).
#include <QtGui/QImage>
#include <cstdint>
#include <filesystem>
#include <string>

#include "imaging/picturelimit.h"
#include "plat/file.h"

// Picture types, numbered as the calibration and tile code stores them.
enum : int {
  IMG_TYPE_UNKNOWN = 0,
  IMG_TYPE_BMP = 1,
  IMG_TYPE_GIF = 2,
  IMG_TYPE_JPG = 3,
  IMG_TYPE_PNG = 4,
  IMG_TYPE_ICO = 5,
  IMG_TYPE_TIF = 6,
  IMG_TYPE_TGA = 7,
  IMG_TYPE_PCX = 8,
  IMG_TYPE_WBMP = 9,
  IMG_TYPE_WMF = 10,
  IMG_TYPE_JP2 = 11,
  IMG_TYPE_JPC = 12,
  IMG_TYPE_PGX = 13,
  IMG_TYPE_PNM = 14,
  IMG_TYPE_RAS = 15,
};

// The type of a file extension, with or without its leading dot, compared
// without case; IMG_TYPE_UNKNOWN for anything else.
int GetCxImageType(const std::u16string& ext);

// Why a file is no picture the program reads, as the user reads it: what
// the name is when it is not a regular file, "it is not a picture" when no
// reader knows its content, the damaged-picture text when its kind is known
// but its picture does not read. Empty when it reads as a picture.
QString PictureRefusalText(const std::filesystem::path& path);

// Quality of every JPEG the program writes (tiles, "full", thumbnails).
constexpr int kJpegQuality = 85;

class CxImage {
 public:
  CxImage() = default;
  explicit CxImage(QImage image) : m_image(std::move(image)) {}

  // Loads a picture; type IMG_TYPE_UNKNOWN guesses it from the content.
  // A type this platform cannot read (JPEG 2000 and the kinds after it,
  // TGA, PCX, WMF) fails. False leaves the image empty. Only a regular file
  // is opened; *kind, when given, tells what the name was.
  bool Load(const std::filesystem::path& path, int type = IMG_TYPE_UNKNOWN,
            plat::FileKind* kind = nullptr);
  // A new image of that size, white; bpp 24 or 32.
  bool Create(int width, int height, int bpp = 24);
  void Destroy() { m_image = QImage(); }

  bool IsValid() const { return !m_image.isNull(); }
  int GetWidth() const { return m_image.width(); }
  int GetHeight() const { return m_image.height(); }

  // The rectangle [left, right) x [top, bottom), clipped to the image, into
  // out (this image when null). False for an empty rectangle.
  bool Crop(int left, int top, int right, int bottom, CxImage* out = nullptr);
  // Smooth resampling to the size, into out (this image when null).
  bool Resample(int width, int height, CxImage* out = nullptr);

  // RGB of a pixel (0xAARRGGBB); 0 outside the image.
  uint32_t GetPixelColor(int x, int y) const;
  // Sets one pixel; nothing outside the image.
  void SetPixelColor(int x, int y, uint32_t rgb);
  // Copies another image's pixels with its top-left corner at (x, y),
  // clipped to this image.
  void Paste(const CxImage& from, int x, int y);

  // Writes the image as JPEG at kJpegQuality, whatever the path's extension
  // (or none). The file is replaced only when it was written completely.
  bool SaveJpeg(const std::filesystem::path& path) const;

  const QImage& Image() const { return m_image; }
  QImage& Image() { return m_image; }

 private:
  QImage m_image;
};

// The JPEG encoder behind SaveJpeg, replaceable by tests to make a save
// fail; null restores the real one.
using ImgSaveJpegFn = bool (*)(const QImage& image, const std::filesystem::path& path, int quality);
void SetImgSaveJpegFn(ImgSaveJpegFn fn);
// The real encoder: the picture is written beside the target and renamed
// over it only when the whole file was written.
bool ImgWriteJpeg(const QImage& image, const std::filesystem::path& path, int quality);

// A view of a rectangle of an image, sharing its pixels (no copy); valid
// while the source lives and is not changed.
QImage ImgRectView(const QImage& source, int left, int top, int width, int height);
