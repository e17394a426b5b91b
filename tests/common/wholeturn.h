#pragma once
// Photos whose picture cannot be turned without changing the rest of the
// file: each is stored 64 x 48 with Orientation 6 and a capture time, and
// holds something a turn of its picture would lose or spoil. A phone's
// further picture behind an index that cannot move, a comment or XMP among
// the picture's tables, a thumbnail too large to turn, a
// TIFF with a colour profile, white point, primaries and page number, and
// a TIFF of two pages.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/declaredsize.h"
#include "common/jpegfiles.h"
#include "common/testenv.h"
#include "common/tiffblock.h"

namespace wholeturn {

using tiffblock::Block;
using tiffblock::Entry;

constexpr const char* kTime = "2008:05:01 07:30:00";

// A segment (marker and payload) put into a JPEG before its first segment
// that is no APP segment, or, with afterTables, right before its picture's
// start of scan.
inline std::string InsertSegment(const std::string& jpeg, uint8_t marker,
                                 const std::string& payload, bool afterTables = false) {
  size_t i = 2;
  while (i + 4 <= jpeg.size()) {
    const uint8_t m = uint8_t(jpeg[i + 1]);
    if (afterTables ? m == 0xDA : !(m >= 0xE0 && m <= 0xEF)) break;
    i += 2 + (size_t(uint8_t(jpeg[i + 2])) << 8 | uint8_t(jpeg[i + 3]));
  }
  std::string seg = "\xFF";
  seg += char(marker);
  seg += char((payload.size() + 2) >> 8);
  seg += char((payload.size() + 2) & 0xFF);
  return jpeg.substr(0, i) + seg + payload + jpeg.substr(i);
}

// A camera's little-endian block: Make, Orientation 6 and the capture time,
// and, when given, an IFD1 with this JPEG thumbnail after them; its stated
// length is the thumbnail's own plus overstated.
inline std::string CameraBlock(const std::string& thumb = {}, uint32_t overstated = 0) {
  Block b(true, 8);
  const uint32_t ifd1 = thumb.empty() ? 0 : 68, values = thumb.empty() ? 68 : 110;
  b.Dir(8, {{0x010F, 2, 6, values}, {0x0112, 3, 1, 6}, {0x8769, 4, 1, 50}}, ifd1);
  b.Dir(50, {{0x9003, 2, 20, values + 6}});
  b.Bytes(values, std::string("Canon\0", 6));
  b.Bytes(values + 6, std::string(kTime) + '\0');
  if (!thumb.empty()) {
    b.Dir(68, {{0x0103, 3, 1, 6},
               {0x0201, 4, 1, values + 26},
               {0x0202, 4, 1, uint32_t(thumb.size()) + overstated}});
    b.Bytes(values + 26, thumb);
  }
  return b.Str();
}

// A little-endian RGB TIFF of 64 x 48 and Orientation 6, with a colour
// profile, white point, primaries, page number and capture time on its
// first page; with two pages the second follows it.
inline std::string Tiff(int pages) {
  constexpr uint32_t kStrip = 64 * 48 * 3;
  Block b(true, 8);
  const uint32_t exif = 8 + uint32_t(tiffblock::DirSize(20)), v = exif + 18;
  const uint32_t bps = v, xres = v + 6, yres = v + 14, white = v + 22, prim = v + 38, time = v + 86,
                 icc = v + 106, strip = 512;
  const uint32_t second = pages > 1 ? strip + kStrip : 0;
  auto pageNumber = [](int page, int of) { return std::string{char(page), 0, char(of), 0}; };
  b.Dir(8,
        {{0x0100, 3, 1, 64},
         {0x0101, 3, 1, 48},
         {0x0102, 3, 3, bps},
         {0x0103, 3, 1, 1},
         {0x0106, 3, 1, 2},
         {0x0111, 4, 1, strip},
         {0x0112, 3, 1, 6},
         {0x0115, 3, 1, 3},
         {0x0116, 3, 1, 48},
         {0x0117, 4, 1, kStrip},
         {0x011A, 5, 1, xres},
         {0x011B, 5, 1, yres},
         {0x011C, 3, 1, 1},
         {0x0128, 3, 1, 2},
         {0x0129, 3, 2, 0, pageNumber(0, pages)},
         {0x013E, 5, 2, white},
         {0x013F, 5, 6, prim},
         {0x8769, 4, 1, exif},
         {0x8773, 7, 132, icc},
         {0x0131, 2, 4, 0, std::string("Ann\0", 4)}},
        second);
  b.Dir(exif, {{0x9003, 2, 20, time}});
  for (int k = 0; k < 3; ++k) b.U16(bps + 2 * size_t(k), 8);
  b.Rationals(xres, {300, 1});
  b.Rationals(yres, {300, 1});
  b.Rationals(white, {3127, 10000, 3290, 10000});
  b.Rationals(prim, {64, 100, 33, 100, 30, 100, 60, 100, 15, 100, 6, 100});
  b.Bytes(time, std::string(kTime) + '\0');
  // A colour profile's header: its size, big-endian, and its signature.
  std::string profile(132, '\0');
  profile[3] = char(132);
  profile.replace(36, 4, "acsp");
  b.Bytes(icc, profile);
  std::string pixels;
  for (uint32_t i = 0; i < kStrip; ++i) pixels += char(i % 64 < 32 ? 200 : 20);
  b.Bytes(strip, pixels);
  if (pages > 1) {
    const uint32_t bps2 = second + uint32_t(tiffblock::DirSize(11));
    b.Dir(second, {{0x0100, 3, 1, 64},
                   {0x0101, 3, 1, 48},
                   {0x0102, 3, 3, bps2},
                   {0x0103, 3, 1, 1},
                   {0x0106, 3, 1, 2},
                   {0x0111, 4, 1, bps2 + 6},
                   {0x0115, 3, 1, 3},
                   {0x0116, 3, 1, 48},
                   {0x0117, 4, 1, kStrip},
                   {0x0128, 3, 1, 2},
                   {0x0129, 3, 2, 0, pageNumber(1, pages)}});
    for (int k = 0; k < 3; ++k) b.U16(bps2 + 2 * size_t(k), 8);
    std::string page2;
    for (uint32_t i = 0; i < kStrip; ++i) page2 += char(i % 48 < 24 ? 30 : 220);
    b.Bytes(bps2 + 6, page2);
  }
  return b.Str();
}

struct Photo {
  std::string name;
  std::string bytes;
};

// The set, written into dir.
inline std::vector<Photo> Make(const std::filesystem::path& dir) {
  const std::string plain = testenv::ReadFile(tiffblock::JpegWith(dir, "plain.jpg", CameraBlock()));
  std::filesystem::remove(dir / "plain.jpg");

  // The index of two pictures, the second appended, its entries stored as
  // LONGs where the index format has bytes: no turn can move it.
  std::string index = std::string("MPF\0II*\0", 8);
  auto put16 = [&](uint32_t v) { index += std::string{char(v & 0xFF), char(v >> 8)}; };
  auto put32 = [&](uint32_t v) {
    for (int k = 0; k < 4; ++k) index += char(v >> (8 * k) & 0xFF);
  };
  put32(8);
  put16(2);
  put16(0xB001), put16(4), put32(1), put32(2);
  put16(0xB002), put16(4), put32(8), put32(8 + 2 + 24 + 4);
  put32(0);
  for (int k = 0; k < 8; ++k) put32(k == 2 ? 0x100 : 0);
  const std::string second = testenv::ReadFile(jpegfiles::MakeJpeg(dir, "second.jpg", 32, 16));
  std::filesystem::remove(dir / "second.jpg");
  const std::string phone = InsertSegment(plain, 0xE2, index) + second;

  const std::string xmp =
      std::string("http://ns.adobe.com/xap/1.0/\0", 29) +
      "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
      "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description rdf:about='' "
      "xmlns:dc='http://purl.org/dc/elements/1.1/'><dc:format>image/jpeg</dc:format>"
      "</rdf:Description></rdf:RDF></x:xmpmeta>";

  // A thumbnail of a few bytes declaring 14000 x 14000 pixels.
  const std::string hugeThumb = testenv::WithDeclaredSize(
      testenv::ReadFile(jpegfiles::MakeJpeg(dir, "thumb.jpg", 16, 16)), 14000, 14000);
  std::filesystem::remove(dir / "thumb.jpg");

  std::vector<Photo> set = {
      {"phone.jpg", phone},
      {"comment.jpg", InsertSegment(plain, 0xFE, "edited later", true)},
      {"xmp.jpg", InsertSegment(plain, 0xE1, xmp, true)},
      {"thumbnail.jpg",
       testenv::ReadFile(tiffblock::JpegWith(dir, "thumbnail.jpg", CameraBlock(hugeThumb)))},
      {"profile.tif", Tiff(1)},
      {"pages.tif", Tiff(2)},
  };
  for (const Photo& p : set) testenv::WriteFile(dir / p.name, p.bytes);
  return set;
}

// How many bytes differ between two files of one size; -1 for two sizes.
inline int DifferingBytes(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return -1;
  int n = 0;
  for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
  return n;
}

}  // namespace wholeturn
