#include "imaging/exifpatch.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

constexpr uint16_t kExifPointer = 0x8769;
constexpr uint16_t kGpsPointer = 0x8825;
constexpr uint16_t kInteropPointer = 0xA005;
constexpr uint16_t kSubIfds = 0x014A;
constexpr uint16_t kStripOffsets = 0x0111;
constexpr uint16_t kStripByteCounts = 0x0117;
constexpr uint16_t kTileOffsets = 0x0144;
constexpr uint16_t kTileByteCounts = 0x0145;
constexpr uint16_t kThumbOffset = 0x0201;
constexpr uint16_t kThumbLength = 0x0202;
constexpr uint16_t kFreeOffsets = 0x0120;
constexpr uint16_t kFreeByteCounts = 0x0121;
constexpr uint16_t kJpegQTables = 0x0207;
constexpr uint16_t kJpegAcTables = 0x0209;
constexpr uint16_t kTypeShort = 3;
constexpr uint16_t kTypeLong = 4;
constexpr uint16_t kTypeIfd = 13;
// A directory longer than this is damage, not a camera's.
constexpr uint32_t kMostEntries = 4096;
// Directories walked in one block, and strips or tiles of one picture, at
// most: more is damage.
constexpr size_t kMostDirs = 64;
constexpr uint32_t kMostStrips = 1u << 20;
// Samples of one pixel at most: more is damage.
constexpr uint32_t kMostSamples = 64;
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
  uint64_t Size() const { return b_.size(); }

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
    Overwrite(at, s);
  }
  // Changes bytes the block had where they stand, noting where.
  void Overwrite(size_t at, const std::string& bytes) {
    b_.replace(at, bytes.size(), bytes);
    written_.push_back({at, at + bytes.size()});
  }
  // The stretches of the block as it came that were overwritten.
  const std::vector<std::pair<uint64_t, uint64_t>>& Written() const { return written_; }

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
  std::vector<std::pair<uint64_t, uint64_t>> written_;
};

// A stretch [from, to) of a block.
struct Span {
  uint64_t from = 0, to = 0;
  size_t owner = 0;  // where the entry stands that points at it (none for a directory)
};

bool Overlaps(const Span& s, uint64_t from, uint64_t to) {
  return s.from < to && from < s.to;
}

// The SHORT or LONG numbers of an entry, held in it or where it points; false
// when they have another type, are more than most, or lie outside the block.
bool NumbersOf(const Tiff& tiff, const Entry& e, uint32_t most, std::vector<uint32_t>* out) {
  out->clear();
  if ((e.type != kTypeShort && e.type != kTypeLong && e.type != kTypeIfd) || e.count > most)
    return false;
  const uint32_t size = TypeSize(e.type);
  const uint64_t bytes = uint64_t(size) * e.count;
  const uint64_t at = bytes <= 4 ? e.at + 8 : tiff.R32(e.at + 8);
  if (at + bytes > tiff.Size()) return false;
  for (uint32_t i = 0; i < e.count; ++i)
    out->push_back(size == 2 ? tiff.R16(at + 2 * uint64_t(i)) : tiff.R32(at + 4 * uint64_t(i)));
  return true;
}

// Who owns which bytes of a TIFF structure as it was read: the header, each
// directory, each value stored outside its entry, and the strips, tiles and
// thumbnail of each picture. A maker note is a value like any other: what
// lies inside it is its own.
class Layout {
 public:
  // Walks every directory the block leads to; false when it is damaged so
  // that a change would spread the damage: a value, strip, tile or
  // thumbnail starting in the header, lying inside a directory or reaching
  // past the end (where what is added would become part of it), a
  // directory reached twice, a pointer to no directory, or more directories
  // than a camera writes.
  bool Read(const Tiff& tiff) {
    size_ = tiff.Size();
    if (size_ < 8) return false;
    dirs_.push_back({0, 8, 0});  // the header
    struct Todo {
      uint32_t offset;
      bool chain;  // a directory of the first chain, whose next one counts
      bool first;
    };
    std::vector<Todo> todo{{tiff.R32(4), true, true}};
    std::vector<uint32_t> seen;
    bool damaged = false;
    while (!todo.empty() && seen.size() < kMostDirs) {
      const Todo d = todo.back();
      todo.pop_back();
      if (std::find(seen.begin(), seen.end(), d.offset) != seen.end()) {
        damaged = true;  // a loop, or one directory in two places
        continue;
      }
      seen.push_back(d.offset);
      std::vector<Entry> entries;
      uint32_t next = 0;
      if (!tiff.ReadDir(d.offset, &entries, &next)) {
        // What is added could make it one: a pointer to no directory is damage.
        damaged = true;
        continue;
      }
      const uint64_t entryBytes = 2 + 12 * uint64_t(entries.size());
      dirs_.push_back({d.offset, d.offset + entryBytes + 4, 0});
      if (d.chain && !d.first) chained_ = std::max(chained_, entryBytes);
      if (d.chain && next) todo.push_back({next, true, false});
      std::vector<uint32_t> numbers;
      for (const Entry& e : entries) {
        const uint64_t bytes = uint64_t(TypeSize(e.type)) * e.count;
        if (bytes > 4) {
          const uint64_t off = tiff.R32(e.at + 8);
          values_.push_back({off, off + bytes, e.at});
        }
        if (e.tag == kExifPointer || e.tag == kGpsPointer || e.tag == kInteropPointer ||
            e.tag == kSubIfds) {
          if (!NumbersOf(tiff, e, kMostDirs, &numbers)) damaged = true;
          for (uint32_t sub : numbers)
            if (sub) todo.push_back({sub, false, false});
        } else if (e.count && (e.type == kTypeIfd || TypeSize(e.type) == 0)) {
          // A directory of a tag this does not know, or a value of a type it
          // does not know (its four bytes may be an offset to anything):
          // what they hold is not seen.
          unknown_ = true;
        }
      }
      AddData(tiff, entries, kStripOffsets, kStripByteCounts);
      AddData(tiff, entries, kTileOffsets, kTileByteCounts);
      AddData(tiff, entries, kThumbOffset, kThumbLength);
      AddData(tiff, entries, kFreeOffsets, kFreeByteCounts);
      // Tables of an old-style JPEG picture: offsets whose lengths only its
      // decoder knows.
      for (const Entry& e : entries)
        if (e.tag >= kJpegQTables && e.tag <= kJpegAcTables) unknown_ = true;
    }
    if (damaged || !todo.empty()) return false;
    // What is added goes after the end: nothing may claim those bytes yet.
    for (const std::vector<Span>* spans : {&values_, &data_})
      for (const Span& v : *spans) {
        if (v.to <= v.from) continue;  // empty
        if (v.from < 8 || v.to > size_) return false;
        for (const Span& d : dirs_)
          if (Overlaps(d, v.from, v.to)) return false;
      }
    return true;
  }

  // True when the bytes [off, off + size) lie in the block and belong to
  // what the entry standing at `at` points at alone.
  bool Owns(size_t at, uint64_t off, uint64_t size) const {
    return size > 0 && Room(at, off, size) == size;
  }

  // How many bytes from off on, at most size, lie in the block and belong to
  // what the entry standing at `at` points at alone: up to the first byte of
  // the header, a directory, or a value, strip, tile or thumbnail another
  // entry points at. 0 when the block holds data whose extent it does not
  // say (offsets without their lengths, lengths shorter than the rows they
  // hold, a directory or a type this does not know): any byte may be that.
  uint64_t Room(size_t at, uint64_t off, uint64_t size) const {
    if (unknown_ || off < 8 || off >= size_) return 0;
    uint64_t end = std::min(off + size, size_);
    for (const std::vector<Span>* spans : {&dirs_, &values_, &data_})
      for (const Span& s : *spans) {
        if (s.to <= s.from || (s.owner && s.owner == at)) continue;
        if (s.from <= off && off < s.to) return 0;
        if (off < s.from && s.from < end) end = s.from;
      }
    return end - off;
  }

  // The strips, tiles and thumbnails, in the order they were found.
  const std::vector<Span>& Data() const { return data_; }

  // The bytes the largest directory after the first of the first chain
  // takes, its next offset left out.
  uint64_t LargestChained() const { return chained_; }

 private:
  void AddData(const Tiff& tiff, const std::vector<Entry>& entries, uint16_t offsetTag,
               uint16_t lengthTag) {
    auto find = [&](uint16_t tag) {
      return std::find_if(entries.begin(), entries.end(),
                          [tag](const Entry& e) { return e.tag == tag; });
    };
    const auto o = find(offsetTag), l = find(lengthTag);
    if (o == entries.end() && l == entries.end()) return;
    std::vector<uint32_t> offsets, lengths;
    // Data whose offsets or lengths are missing, unreadable or do not pair
    // lies where the map cannot see it.
    if (o == entries.end() || l == entries.end() || !NumbersOf(tiff, *o, kMostStrips, &offsets) ||
        !NumbersOf(tiff, *l, kMostStrips, &lengths) || offsets.size() != lengths.size()) {
      unknown_ = true;
      return;
    }
    for (size_t i = 0; i < offsets.size(); ++i) {
      // A length shorter than the rows it must hold leaves the rest where
      // the map cannot see it.
      if (lengths[i] < LeastBytes(tiff, entries, offsetTag, i, offsets.size())) unknown_ = true;
      data_.push_back({offsets[i], uint64_t(offsets[i]) + lengths[i], o->at});
    }
  }

  // The fewest bytes strip or tile i of count holds when its picture is
  // stored uncompressed, by the directory's sizes; 0 where they do not say
  // (a compressed picture, a size missing), and more than any length can
  // say where they would need that.
  static uint64_t LeastBytes(const Tiff& tiff, const std::vector<Entry>& entries, uint16_t tag,
                             size_t i, size_t count) {
    if (tag != kStripOffsets && tag != kTileOffsets) return 0;
    auto numbers = [&](uint16_t t, uint32_t otherwise) {
      const auto e =
          std::find_if(entries.begin(), entries.end(), [t](const Entry& x) { return x.tag == t; });
      std::vector<uint32_t> v;
      if (e == entries.end()) return std::vector<uint32_t>{otherwise};
      if (!NumbersOf(tiff, *e, kMostSamples, &v)) v.clear();
      return v;
    };
    const auto compression = numbers(0x0103, 1), width = numbers(0x0100, 0),
               height = numbers(0x0101, 0), bits = numbers(0x0102, 1), samples = numbers(0x0115, 1),
               planar = numbers(0x011C, 1);
    if (compression.size() != 1 || compression[0] != 1 || width.size() != 1 || height.size() != 1 ||
        bits.empty() || samples.size() != 1 || planar.size() != 1)
      return 0;
    // Bits of one pixel in a strip, at least: every sample's where they lie
    // together, one sample's where each lies in a plane of its own. More
    // than a pixel has is damage: no length can be trusted.
    const uint64_t fewestBits = *std::min_element(bits.begin(), bits.end());
    if (fewestBits > 64 || samples[0] > kMostSamples) return uint64_t(UINT32_MAX) + 1;
    const uint64_t pixelBits = planar[0] == 2 ? fewestBits : fewestBits * samples[0];
    uint64_t across = width[0], rows = 0;
    if (tag == kTileOffsets) {
      const auto tileWidth = numbers(0x0142, 0), tileLength = numbers(0x0143, 0);
      if (tileWidth.size() != 1 || tileLength.size() != 1) return 0;
      across = tileWidth[0];
      rows = tileLength[0];
    } else {
      const auto perStrip = numbers(0x0116, UINT32_MAX);
      if (perStrip.size() != 1 || perStrip[0] == 0) return 0;
      // Strips run plane after plane; the last of each may be shorter.
      const uint64_t perPlane = (uint64_t(height[0]) + perStrip[0] - 1) / perStrip[0];
      if (perPlane == 0 || count % perPlane) return 0;
      const uint64_t first = (i % perPlane) * perStrip[0];
      rows = std::min<uint64_t>(perStrip[0], height[0] - first);
    }
    const uint64_t rowBytes = (across * pixelBits + 7) / 8;  // below 2^32 * 2^12
    if (rows && rowBytes > UINT32_MAX / rows) return uint64_t(UINT32_MAX) + 1;
    return rowBytes * rows;
  }

  std::vector<Span> dirs_, values_, data_;
  uint64_t size_ = 0, chained_ = 0;
  bool unknown_ = false;  // data of unknown extent
};

// Sets the tags in the entries of one directory. An entry of the same type
// and size keeps its place; its value is changed where it stands only when
// those bytes are its own alone, else it goes after the block and the
// entry's offset is pointed there. True in *moved when the directory has to
// be written again (a tag added or changed in size).
bool SetInDir(Tiff& tiff, const Layout& layout, std::vector<Entry>& entries,
              const std::vector<const ExifPatchTag_S*>& tags, bool* moved) {
  for (const ExifPatchTag_S* t : tags) {
    uint32_t count = 0;
    const std::string value = tiff.Encode(*t, &count);
    auto it = std::find_if(entries.begin(), entries.end(),
                           [&](const Entry& e) { return e.tag == t->tag; });
    if (it != entries.end() && it->at && it->type == t->type && it->count == count) {
      if (value.size() <= 4) {
        std::string field = value;
        field.resize(4, '\0');
        tiff.Overwrite(it->at + 8, field);
        std::memcpy(it->value, field.data(), 4);
        continue;
      }
      const uint32_t off = tiff.R32(it->at + 8);
      if (layout.Owns(it->at, off, value.size())) {
        tiff.Overwrite(off, value);
        continue;
      }
      const uint32_t at = tiff.Append(value);
      if (!at) return false;
      tiff.W32(it->at + 8, at);  // the entry's own four bytes
      std::memcpy(it->value, tiff.Bytes().data() + it->at + 8, 4);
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
  Layout layout;  // of the block as it came, before any change
  if (!fresh && (!layout.Read(tiff) || !tiff.ReadDir(tiff.R32(4), &ifd0, &next0))) return false;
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
    if (!SetInDir(tiff, layout, sub, mine, &moved)) return false;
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
      tiff.Overwrite(p.at + 8, v);  // the one offset that changes
    } else {
      p.at = 0;
      ifd0.push_back(p);
      moved0 = true;
    }
  }
  if (!SetInDir(tiff, layout, ifd0, tagsOf(ExifDir::kImage), &moved0)) return false;
  if (!moved0) return true;
  const uint32_t at = tiff.AppendDir(ifd0, next0);
  if (!at) return false;
  tiff.W32(4, at);
  // Readers that measure every directory of the first chain against the
  // bytes from the first one to the end would find the next one (a
  // thumbnail's, larger than the first) cut short: the block ends no
  // sooner than that directory would.
  std::string& b = tiff.Bytes();
  if (b.size() - at < layout.LargestChained()) b.resize(at + layout.LargestChained(), '\0');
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
  size_t start = 0, end = 0;        // the first EXIF segment, marker included
  size_t insertAt = 2;              // where a new one goes: after SOI and the JFIF header
  size_t count = 0;                 // EXIF segments before the picture
  size_t scan = std::string::npos;  // the picture's start-of-scan marker
};

// Walks the segments of a JPEG up to its picture; false when it is none or
// ends before its picture does begin.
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
    if (m == 0xDA || m == 0xD9) {
      if (m == 0xDA) out->scan = i;
      return true;
    }
    if (m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {
      i += 2;
      continue;
    }
    const size_t len = size_t(uint8_t(b[i + 2])) << 8 | uint8_t(b[i + 3]);
    if (len < 2 || i + 2 + len > b.size()) return false;
    if (m == 0xE1 && len >= 2 + 6 + 8 && b.compare(i + 4, 6, kExifHeader, 6) == 0) {
      if (out->count++ == 0) {
        out->start = i;
        out->end = i + 2 + len;
      }
      leading = false;
    } else if (leading && m == 0xE0) {
      out->insertAt = i + 2 + len;
    } else {
      leading = false;
    }
    i += 2 + len;
  }
  return false;  // no picture after the headers
}

bool IsTiff(const std::string& file) {
  return file.size() >= 8 &&
         (file.compare(0, 4, "II*\0", 4) == 0 || file.compare(0, 4, "MM\0*", 4) == 0);
}

// The tags the encoder writes as they are meant: BYTE and SHORT numbers that
// fit their type, ASCII without a NUL inside, RATIONAL numerator and
// denominator pairs.
bool Encodable(const ExifPatchTag_S& t) {
  switch (t.type) {
    case 1:
    case 3: {
      const uint32_t most = t.type == 1 ? 0xFF : 0xFFFF;
      return !t.numbers.empty() && std::all_of(t.numbers.begin(), t.numbers.end(),
                                               [most](uint32_t n) { return n <= most; });
    }
    case 2:
      return t.ascii.find('\0') == std::string::npos;
    case 5:
      return !t.numbers.empty() && t.numbers.size() % 2 == 0;
    default:
      return false;
  }
}

std::atomic<ExifMadeFaultFn> g_madeFault{nullptr};

}  // namespace

void SetExifMadeFault(ExifMadeFaultFn fn) {
  g_madeFault = fn;
}

void ExifMadeFault(std::string& made) {
  if (ExifMadeFaultFn fn = g_madeFault.load()) fn(made);
}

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
                    std::string* out, ExifEdit_S* edit) {
  out->clear();
  ExifEdit_S made;
  if (!std::all_of(tags.begin(), tags.end(), Encodable)) return false;
  if (IsTiff(file)) {
    Tiff tiff(file);
    if (!tiff.ReadHeader() || !PatchTiff(tiff, tags, false)) return false;
    made.spans = tiff.Written();
    made.from = made.to = file.size();
    made.length = tiff.Bytes().size() - file.size();
    *out = std::move(tiff.Bytes());
    ExifMadeFault(*out);
    if (edit) *edit = std::move(made);
    return true;
  }
  JpegExif seg;
  // Two EXIF blocks: readers differ on which one counts, so none is changed.
  if (!FindJpegExif(file, &seg) || seg.count > 1) return false;
  const bool found = seg.count == 1;
  Tiff tiff(found ? file.substr(seg.start + 10, seg.end - seg.start - 10) : std::string());
  std::vector<ExifPatchTag_S> all = tags;
  if (found) {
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
  if (!PatchTiff(tiff, all, !found)) return false;
  const std::string& block = tiff.Bytes();
  if (block.size() > kMostExifTiff) return false;
  std::string segment = "\xFF\xE1";
  const size_t len = 2 + 6 + block.size();
  segment += char(len >> 8);
  segment += char(len & 0xFF);
  segment.append(kExifHeader, 6);
  segment += block;
  const size_t from = found ? seg.start : seg.insertAt;
  const size_t to = found ? seg.end : seg.insertAt;
  out->reserve(file.size() + segment.size());
  out->assign(file, 0, from);
  *out += segment;
  out->append(file, to, std::string::npos);
  if (found) {
    // The block's bytes stay where they were; what it gained follows them.
    const size_t blockAt = seg.start + 10;
    for (const auto& [a, b] : tiff.Written()) made.spans.push_back({blockAt + a, blockAt + b});
    made.spans.push_back({seg.start + 2, seg.start + 4});  // the segment's length
    made.from = made.to = seg.end;
    made.length = segment.size() - (seg.end - seg.start);
  } else {
    made.from = made.to = seg.insertAt;
    made.length = segment.size();
  }
  ExifMadeFault(*out);
  if (edit) *edit = std::move(made);
  return true;
}

bool SameBytesBesides(const std::string& was, const std::string& now, const ExifEdit_S& edit) {
  if (edit.from > edit.to || edit.to > was.size() ||
      now.size() != was.size() - (edit.to - edit.from) + edit.length)
    return false;
  if (was.compare(edit.to, std::string::npos, now, edit.from + edit.length, std::string::npos) != 0)
    return false;
  std::vector<std::pair<uint64_t, uint64_t>> spans = edit.spans;
  std::sort(spans.begin(), spans.end());
  uint64_t at = 0;
  for (const auto& [from, to] : spans) {
    // A change said to lie in what was replaced, or after it, is no change
    // where it stands.
    if (from > to || to > edit.from) return false;
    if (from > at && was.compare(at, from - at, now, at, from - at) != 0) return false;
    at = std::max(at, to);
  }
  return was.compare(at, edit.from - at, now, at, edit.from - at) == 0;
}

size_t JpegExifSegments(const std::string& file) {
  JpegExif seg;
  FindJpegExif(file, &seg);
  return seg.count;
}

bool JpegExifSpan(const std::string& file, size_t* from, size_t* to, size_t* segments) {
  JpegExif seg;
  if (!FindJpegExif(file, &seg) || seg.scan == std::string::npos) return false;
  *from = seg.count ? seg.start : seg.insertAt;
  *to = seg.count ? seg.end : seg.insertAt;
  *segments = seg.count;
  return true;
}

bool SamePicture(const std::string& a, const std::string& b) {
  if (IsTiff(a) != IsTiff(b)) return false;
  if (!IsTiff(a)) {
    JpegExif sa, sb;
    if (!FindJpegExif(a, &sa) || !FindJpegExif(b, &sb)) return false;
    if (sa.scan == std::string::npos || sb.scan == std::string::npos) return sa.scan == sb.scan;
    return a.compare(sa.scan, std::string::npos, b, sb.scan, std::string::npos) == 0;
  }
  Tiff ta(a), tb(b);
  Layout la, lb;
  if (!ta.ReadHeader() || !tb.ReadHeader()) return false;
  la.Read(ta);  // damage elsewhere does not hide the picture
  lb.Read(tb);
  const std::vector<Span>& da = la.Data();
  const std::vector<Span>& db = lb.Data();
  if (da.size() != db.size()) return false;
  // Strips that together claim more than the file are damage; comparing
  // them would take as long as their claims are large.
  uint64_t claimed = 0;
  for (size_t i = 0; i < da.size(); ++i) {
    const Span x{std::min<uint64_t>(da[i].from, a.size()), std::min<uint64_t>(da[i].to, a.size())};
    const Span y{std::min<uint64_t>(db[i].from, b.size()), std::min<uint64_t>(db[i].to, b.size())};
    claimed += x.to - x.from;
    if (claimed > a.size() || x.to - x.from != y.to - y.from ||
        a.compare(x.from, x.to - x.from, b, y.from, y.to - y.from) != 0)
      return false;
  }
  return true;
}

uint64_t ExifOwnedRoom(const std::string& block, size_t entry, uint64_t off, uint64_t size) {
  Tiff tiff(block);
  Layout layout;
  if (!tiff.ReadHeader() || !layout.Read(tiff)) return 0;
  return layout.Room(entry, off, size);
}
