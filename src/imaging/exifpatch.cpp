#include "imaging/exifpatch.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint16_t kExifPointer = 0x8769;
constexpr uint16_t kGpsPointer = 0x8825;
constexpr uint16_t kTypeLong = 4;
constexpr uint16_t kTypeIfd = 13;
// A directory longer than this is damage, not a camera's.
constexpr uint32_t kMostEntries = 4096;
// What the payload of a JPEG segment holds after "Exif\0\0".
constexpr size_t kMostExifTiff = 65535 - 2 - 6;
constexpr char kExifHeader[] = {'E', 'x', 'i', 'f', 0, 0};

uint32_t TypeSize(uint16_t type) {
  switch (type) {
    case 1:
    case 2:
    case 6:
    case 7:
      return 1;
    case 3:
    case 8:
      return 2;
    case 4:
    case 9:
    case 11:
    case 13:
      return 4;
    case 5:
    case 10:
    case 12:
      return 8;
    default:
      return 0;
  }
}

// One directory entry as stored; value holds the four bytes of its value
// or offset field unchanged.
struct Entry {
  uint16_t tag = 0, type = 0;
  uint32_t count = 0;
  char value[4] = {};
  size_t at = 0;          // where the entry stands in the block; 0 for a new one
  std::string outOfLine;  // a new entry's value longer than four bytes
};

// A TIFF structure in memory with bounded reads in its byte order.
class Tiff {
 public:
  explicit Tiff(std::string bytes) : b_(std::move(bytes)) {}

  bool ReadHeader() {
    if (b_.size() < 8) return false;
    if (b_.compare(0, 4, "II*\0", 4) == 0)
      le_ = true;
    else if (b_.compare(0, 4, "MM\0*", 4) == 0)
      le_ = false;
    else
      return false;  // BigTIFF and anything else
    return true;
  }

  bool Le() const { return le_; }
  void SetLe(bool le) { le_ = le; }
  std::string& Bytes() { return b_; }

  uint16_t R16(size_t at) const {
    const auto* p = reinterpret_cast<const unsigned char*>(b_.data() + at);
    return le_ ? uint16_t(p[0] | p[1] << 8) : uint16_t(p[0] << 8 | p[1]);
  }
  uint32_t R32(size_t at) const {
    const auto* p = reinterpret_cast<const unsigned char*>(b_.data() + at);
    return le_ ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24
               : uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
  }
  void Put16(std::string& s, uint16_t v) const {
    const char a = char(v & 0xFF), b = char(v >> 8);
    s += le_ ? a : b;
    s += le_ ? b : a;
  }
  void Put32(std::string& s, uint32_t v) const {
    for (int i = 0; i < 4; ++i) s += char(v >> (le_ ? 8 * i : 8 * (3 - i)));
  }
  void W32(size_t at, uint32_t v) {
    std::string s;
    Put32(s, v);
    b_.replace(at, 4, s);
  }

  // The entries of the directory at offset, and the offset of the next one.
  bool ReadDir(uint32_t offset, std::vector<Entry>* out, uint32_t* next) const {
    out->clear();
    if (offset < 8 || uint64_t(offset) + 2 > b_.size()) return false;
    const uint32_t n = R16(offset);
    if (n > kMostEntries || uint64_t(offset) + 2 + 12 * uint64_t(n) + 4 > b_.size()) return false;
    for (uint32_t i = 0; i < n; ++i) {
      const size_t at = offset + 2 + 12 * size_t(i);
      Entry e;
      e.tag = R16(at);
      e.type = R16(at + 2);
      e.count = R32(at + 4);
      std::memcpy(e.value, b_.data() + at + 8, 4);
      e.at = at;
      out->push_back(e);
    }
    *next = R32(offset + 2 + 12 * size_t(n));
    return true;
  }

  // Appends bytes on a word boundary; their offset, 0 when it would not fit.
  uint32_t Append(const std::string& bytes) {
    if (b_.size() % 2) b_ += '\0';
    const uint64_t at = b_.size();
    if (at + bytes.size() > UINT32_MAX) return 0;
    b_ += bytes;
    return uint32_t(at);
  }

  // Writes a directory of these entries (sorted by tag) after the end, with
  // the new entries' long values behind it; its offset, 0 on failure.
  uint32_t AppendDir(std::vector<Entry> entries, uint32_t next) {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
    if (b_.size() % 2) b_ += '\0';
    const uint64_t base = b_.size();
    uint64_t extra = base + 2 + 12 * uint64_t(entries.size()) + 4;
    std::string dir, tail;
    Put16(dir, uint16_t(entries.size()));
    for (const Entry& e : entries) {
      Put16(dir, e.tag);
      Put16(dir, e.type);
      Put32(dir, e.count);
      if (e.outOfLine.empty()) {
        dir.append(e.value, 4);
        continue;
      }
      if (extra > UINT32_MAX) return 0;
      Put32(dir, uint32_t(extra));
      tail += e.outOfLine;
      if (tail.size() % 2) tail += '\0';
      extra = base + 2 + 12 * uint64_t(entries.size()) + 4 + tail.size();
    }
    Put32(dir, next);
    return Append(dir + tail);
  }

  // The value bytes of a tag to set, in this block's byte order.
  std::string Encode(const ExifPatchTag_S& t, uint32_t* count) const {
    std::string v;
    if (t.type == 2) {
      v = t.ascii;
      v += '\0';
      *count = uint32_t(v.size());
    } else if (t.type == 1) {
      for (uint32_t n : t.numbers) v += char(n & 0xFF);
      *count = uint32_t(t.numbers.size());
    } else if (t.type == 3) {
      for (uint32_t n : t.numbers) Put16(v, uint16_t(n));
      *count = uint32_t(t.numbers.size());
    } else {
      for (uint32_t n : t.numbers) Put32(v, n);
      *count = uint32_t(t.numbers.size() / 2);
    }
    return v;
  }

 private:
  std::string b_;
  bool le_ = false;
};

// Sets the tags in the entries of one directory, where they stand when an
// entry of the same type and size exists; true in *moved when the directory
// has to be written again (a tag added or changed in size).
bool SetInDir(Tiff& tiff, std::vector<Entry>& entries,
              const std::vector<const ExifPatchTag_S*>& tags, bool* moved) {
  for (const ExifPatchTag_S* t : tags) {
    uint32_t count = 0;
    const std::string value = tiff.Encode(*t, &count);
    auto it = std::find_if(entries.begin(), entries.end(),
                           [&](const Entry& e) { return e.tag == t->tag; });
    if (it != entries.end() && it->at && it->type == t->type && it->count == count) {
      std::string& b = tiff.Bytes();
      if (value.size() <= 4) {
        char field[4] = {};
        std::memcpy(field, value.data(), value.size());
        b.replace(it->at + 8, 4, field, 4);
        std::memcpy(it->value, field, 4);
      } else {
        const uint32_t off = tiff.R32(it->at + 8);
        if (uint64_t(off) + value.size() > b.size()) return false;
        b.replace(off, value.size(), value);
      }
      continue;
    }
    Entry e;
    e.tag = t->tag;
    e.type = t->type;
    e.count = count;
    if (value.size() <= 4)
      std::memcpy(e.value, value.data(), value.size());
    else
      e.outOfLine = value;
    if (it != entries.end())
      *it = e;
    else
      entries.push_back(e);
    *moved = true;
  }
  return true;
}

bool PatchTiff(Tiff& tiff, const std::vector<ExifPatchTag_S>& tags, bool fresh) {
  std::vector<Entry> ifd0;
  uint32_t next0 = 0;
  bool moved0 = fresh;
  if (!fresh && !tiff.ReadDir(tiff.R32(4), &ifd0, &next0)) return false;
  auto tagsOf = [&](ExifDir dir) {
    std::vector<const ExifPatchTag_S*> v;
    for (const ExifPatchTag_S& t : tags)
      if (t.dir == dir) v.push_back(&t);
    return v;
  };
  for (const auto& [dir, pointerTag] :
       {std::pair{ExifDir::kPhoto, kExifPointer}, std::pair{ExifDir::kGps, kGpsPointer}}) {
    const auto mine = tagsOf(dir);
    if (mine.empty()) continue;
    // A copy: a lambda may not take a structured binding under every compiler.
    const auto pointer = pointerTag;
    auto ptr =
        std::find_if(ifd0.begin(), ifd0.end(), [&](const Entry& e) { return e.tag == pointer; });
    std::vector<Entry> sub;
    uint32_t nextSub = 0;
    if (ptr != ifd0.end()) {
      if ((ptr->type != kTypeLong && ptr->type != kTypeIfd) || ptr->count != 1 ||
          !tiff.ReadDir(tiff.R32(ptr->at + 8), &sub, &nextSub))
        return false;
    }
    bool moved = ptr == ifd0.end();
    if (!SetInDir(tiff, sub, mine, &moved)) return false;
    if (!moved) continue;
    const uint32_t at = tiff.AppendDir(sub, nextSub);
    if (!at) return false;
    Entry p;
    if (ptr != ifd0.end()) p = *ptr;
    p.tag = pointer;
    p.type = kTypeLong;
    p.count = 1;
    std::string v;
    tiff.Put32(v, at);
    std::memcpy(p.value, v.data(), 4);
    if (ptr != ifd0.end()) {
      *ptr = p;
      tiff.Bytes().replace(p.at + 8, 4, v);  // the one offset that changes
    } else {
      p.at = 0;
      ifd0.push_back(p);
      moved0 = true;
    }
  }
  if (!SetInDir(tiff, ifd0, tagsOf(ExifDir::kImage), &moved0)) return false;
  if (!moved0) return true;
  const uint32_t at = tiff.AppendDir(ifd0, next0);
  if (!at) return false;
  tiff.W32(4, at);
  return true;
}

// The tags EXIF requires in the image directory it makes from nothing.
std::vector<ExifPatchTag_S> RequiredImageTags() {
  return {ExifPatchTag_S::Rationals(ExifDir::kImage, 0x011A, {72, 1}),
          ExifPatchTag_S::Rationals(ExifDir::kImage, 0x011B, {72, 1}),
          ExifPatchTag_S::Shorts(ExifDir::kImage, 0x0128, {2}),
          ExifPatchTag_S::Shorts(ExifDir::kImage, 0x0213, {1})};
}

struct JpegExif {
  size_t start = 0, end = 0;  // the EXIF segment, marker included; equal when there is none
  size_t insertAt = 2;        // where a new one goes: after SOI and the JFIF header
  bool found = false;
};

bool FindJpegExif(const std::string& b, JpegExif* out) {
  if (b.size() < 4 || uint8_t(b[0]) != 0xFF || uint8_t(b[1]) != 0xD8) return false;
  size_t i = 2;
  bool leading = true;  // still among the APP0 segments right after SOI
  while (i + 4 <= b.size()) {
    if (uint8_t(b[i]) != 0xFF) return false;
    const uint8_t m = uint8_t(b[i + 1]);
    if (m == 0xFF) {
      ++i;  // fill byte
      continue;
    }
    if (m == 0xDA || m == 0xD9) return true;
    if (m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {
      i += 2;
      continue;
    }
    const size_t len = size_t(uint8_t(b[i + 2])) << 8 | uint8_t(b[i + 3]);
    if (len < 2 || i + 2 + len > b.size()) return false;
    if (m == 0xE1 && len >= 2 + 6 + 8 && b.compare(i + 4, 6, kExifHeader, 6) == 0) {
      out->start = i;
      out->end = i + 2 + len;
      out->found = true;
      return true;
    }
    if (leading && m == 0xE0)
      out->insertAt = i + 2 + len;
    else
      leading = false;
    i += 2 + len;
  }
  return false;  // no picture after the headers
}

}  // namespace

ExifPatchTag_S ExifPatchTag_S::Ascii(ExifDir dir, uint16_t tag, const std::string& text) {
  ExifPatchTag_S t;
  t.dir = dir;
  t.tag = tag;
  t.type = 2;
  t.ascii = text;
  return t;
}

ExifPatchTag_S ExifPatchTag_S::Bytes(ExifDir dir, uint16_t tag, std::vector<uint32_t> values) {
  ExifPatchTag_S t;
  t.dir = dir;
  t.tag = tag;
  t.type = 1;
  t.numbers = std::move(values);
  return t;
}

ExifPatchTag_S ExifPatchTag_S::Shorts(ExifDir dir, uint16_t tag, std::vector<uint32_t> values) {
  ExifPatchTag_S t = Bytes(dir, tag, std::move(values));
  t.type = 3;
  return t;
}

ExifPatchTag_S ExifPatchTag_S::Rationals(ExifDir dir, uint16_t tag, std::vector<uint32_t> numDen) {
  ExifPatchTag_S t = Bytes(dir, tag, std::move(numDen));
  t.type = 5;
  return t;
}

bool ExifPatchBytes(const std::string& file, const std::vector<ExifPatchTag_S>& tags,
                    std::string* out) {
  out->clear();
  for (const ExifPatchTag_S& t : tags)
    if (TypeSize(t.type) == 0 || (t.type == 5 && t.numbers.size() % 2) ||
        (t.type != 2 && t.numbers.empty()))
      return false;
  if (file.size() >= 4 &&
      (file.compare(0, 4, "II*\0", 4) == 0 || file.compare(0, 4, "MM\0*", 4) == 0)) {
    Tiff tiff(file);
    if (!tiff.ReadHeader() || !PatchTiff(tiff, tags, false)) return false;
    *out = std::move(tiff.Bytes());
    return true;
  }
  JpegExif seg;
  if (!FindJpegExif(file, &seg)) return false;
  Tiff tiff(seg.found ? file.substr(seg.start + 10, seg.end - seg.start - 10) : std::string());
  std::vector<ExifPatchTag_S> all = tags;
  if (seg.found) {
    if (!tiff.ReadHeader()) return false;
  } else {
    // Big-endian, as most cameras write it; no image directory yet.
    tiff.SetLe(false);
    tiff.Bytes() = std::string("MM\0*\0\0\0\0", 8);
    const auto required = RequiredImageTags();
    for (const ExifPatchTag_S& r : required)
      if (std::none_of(tags.begin(), tags.end(),
                       [&](const ExifPatchTag_S& t) { return t.dir == r.dir && t.tag == r.tag; }))
        all.push_back(r);
  }
  if (!PatchTiff(tiff, all, !seg.found)) return false;
  const std::string& block = tiff.Bytes();
  if (block.size() > kMostExifTiff) return false;
  std::string segment = "\xFF\xE1";
  const size_t len = 2 + 6 + block.size();
  segment += char(len >> 8);
  segment += char(len & 0xFF);
  segment.append(kExifHeader, 6);
  segment += block;
  const size_t from = seg.found ? seg.start : seg.insertAt;
  const size_t to = seg.found ? seg.end : seg.insertAt;
  out->reserve(file.size() + segment.size());
  out->assign(file, 0, from);
  *out += segment;
  out->append(file, to, std::string::npos);
  return true;
}
