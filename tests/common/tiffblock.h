#pragma once
// TIFF structures laid out by hand in either byte order, so a case can put
// a directory, a value or a strip exactly where a camera or a damaged file
// would.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "common/jpegfiles.h"

namespace tiffblock {

// One directory entry: a value of four bytes or less given as text (ASCII,
// UNDEFINED) or as a number (SHORT and LONG, stored left-aligned), else the
// offset of its value.
struct Entry {
  Entry(uint16_t tag_, uint16_t type_, uint32_t count_, uint32_t value_, std::string text_ = {})
      : tag(tag_), type(type_), count(count_), value(value_), text(std::move(text_)) {}
  uint16_t tag, type;
  uint32_t count;
  uint32_t value;
  std::string text;  // an inline value's bytes, when not empty
};

class Block {
 public:
  Block(bool le, size_t size) : le_(le), b_(size, '\0') {
    b_.replace(0, 4, le ? "II*\0" : "MM\0*", 4);
    U32(4, 8);
  }

  void U16(size_t at, uint16_t v) {
    Grow(at + 2);
    b_[at + (le_ ? 0 : 1)] = char(v & 0xFF);
    b_[at + (le_ ? 1 : 0)] = char(v >> 8);
  }
  void U32(size_t at, uint32_t v) {
    Grow(at + 4);
    for (int i = 0; i < 4; ++i) b_[at + size_t(i)] = char(v >> (le_ ? 8 * i : 8 * (3 - i)));
  }
  void Bytes(size_t at, const std::string& s) {
    Grow(at + s.size());
    b_.replace(at, s.size(), s);
  }
  // Numerator and denominator pairs.
  void Rationals(size_t at, const std::vector<uint32_t>& v) {
    for (size_t i = 0; i < v.size(); ++i) U32(at + 4 * i, v[i]);
  }
  // A directory at `at`, its entries sorted by tag; its size is 2 + 12
  // entries + 4.
  void Dir(size_t at, std::vector<Entry> entries, uint32_t next = 0) {
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
    U16(at, uint16_t(entries.size()));
    size_t e = at + 2;
    for (const Entry& x : entries) {
      U16(e, x.tag);
      U16(e + 2, x.type);
      U32(e + 4, x.count);
      if (!x.text.empty())
        Bytes(e + 8, x.text);
      else if (x.type == 3 && x.count <= 2)
        U16(e + 8, uint16_t(x.value));
      else
        U32(e + 8, x.value);
      e += 12;
    }
    U32(e, next);
  }

  const std::string& Str() const { return b_; }

 private:
  void Grow(size_t size) {
    if (b_.size() < size) b_.resize(size, '\0');
  }
  bool le_;
  std::string b_;
};

inline size_t DirSize(size_t entries) {
  return 2 + 12 * entries + 4;
}

// A JPEG of 64 x 48 named name in dir whose only EXIF is this block, right
// after the JFIF header.
inline std::filesystem::path JpegWith(const std::filesystem::path& dir, const std::string& name,
                                      const std::string& block) {
  const std::filesystem::path p = jpegfiles::MakeJpeg(dir, name, 64, 48);
  std::ifstream in(p, std::ios::binary);
  std::string jpeg((std::istreambuf_iterator<char>(in)), {});
  in.close();
  const size_t app0 = 4 + (size_t(uint8_t(jpeg[4])) << 8 | uint8_t(jpeg[5]));
  std::string segment = "\xFF\xE1";
  segment += char((block.size() + 8) >> 8);
  segment += char((block.size() + 8) & 0xFF);
  segment += std::string("Exif\0\0", 6) + block;
  jpeg.insert(app0, segment);
  std::ofstream(p, std::ios::binary | std::ios::trunc) << jpeg;
  return p;
}

}  // namespace tiffblock
