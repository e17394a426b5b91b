#include "logger/core/logdecode.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "utDM/memblock.h"

namespace {

constexpr size_t kSectorSize = 65536;
constexpr size_t kHeaderSize = 512;
constexpr size_t kHeaderRead = 20;  // the header bytes the decoder looks at
constexpr size_t kMarkerSize = 16;
constexpr size_t kMaxSats = 32;
constexpr size_t kIdBlockSize = 4;

// Format-mask bits the decoder reads.
enum : int {
  kBitTime = 0,
  kBitValid = 1,
  kBitLat = 2,
  kBitLon = 3,
  kBitHeight = 4,
  kBitSpeed = 5,
  kBitPdop = 9,
  kBitHdop = 10,
  kBitVdop = 11,
  kBitSid = 13,
  kBitRcr = 17,
  kBitMillisecond = 18,
  kBitDistance = 19,
};

// Size in bytes of each field, by mask bit. Bits 13 to 16 repeat per satellite;
// bits 17 to 19 follow the satellite block.
constexpr uint8_t kFieldSize[32] = {4, 2, 8, 8, 4, 4, 4, 2, 4, 2, 2, 2, 2, 4, 2, 2,
                                    2, 2, 2, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

constexpr uint8_t kRcrButton = 0x08;
// Fix-validity bits a logger writes (no fix, SPS, DGPS, PPS, RTK, float RTK,
// estimated, manual, simulator); anything above is not a validity field.
constexpr uint16_t kValidBits = 0x01FF;
// 1980-01-06 00:00:00 UTC, where GPS time begins.
constexpr uint32_t kGpsEpoch = 315964800;

inline bool Has(uint32_t mask, int bit) {
  return (mask >> bit) & 1u;
}

inline uint16_t Le16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

inline uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

inline double LeDouble(const uint8_t* p) {
  uint64_t u = static_cast<uint64_t>(Le32(p)) | static_cast<uint64_t>(Le32(p + 4)) << 32;
  double d;
  std::memcpy(&d, &u, sizeof d);
  return d;
}

inline float LeFloat(const uint8_t* p) {
  uint32_t u = Le32(p);
  float f;
  std::memcpy(&f, &u, sizeof f);
  return f;
}

// Lengths derived from a format mask.
struct Layout {
  uint32_t mask = 0;
  size_t prefix = 0;  // fields of bits 0-12: offset of the satellite block
  size_t entry = 0;   // one satellite entry (0 without bit 13)
  size_t after = 0;   // fields of bits 17-19
  size_t minLen = 0;  // every field once, the satellite block as one id block
  size_t maxLen = 0;  // with 32 full satellite entries
  size_t timeAt = SIZE_MAX;
  size_t validAt = SIZE_MAX;

  void Set(uint32_t m) {
    *this = Layout();
    mask = m;
    for (int b = 0; b <= 12; ++b)
      if (Has(m, b)) prefix += kFieldSize[b];
    if (Has(m, kBitSid))
      for (int b = 13; b <= 16; ++b)
        if (Has(m, b)) entry += kFieldSize[b];
    for (int b = 17; b < 32; ++b)
      if (Has(m, b)) after += kFieldSize[b];
    minLen = prefix + after + (entry ? kIdBlockSize : 0);
    maxLen = prefix + after + kMaxSats * entry;
    if (Has(m, kBitTime)) timeAt = 0;
    if (Has(m, kBitValid)) validAt = Has(m, kBitTime) ? 4 : 0;
  }
};

bool IsMarker(const uint8_t* p) {
  for (int i = 0; i < 7; ++i)
    if (p[i] != 0xAA) return false;
  return p[12] == 0xBB && p[13] == 0xBB && p[14] == 0xBB && p[15] == 0xBB;
}

class Decoder {
 public:
  explicit Decoder(LogPointArray_S& points) : points_(points) {}

  void Header(const uint8_t* h) {
    uint32_t mask = Le32(h + 2);
    if (mask != layout_.mask) layout_.Set(mask);
  }

  // Scans one sector's data area: every start position is tried once, so a
  // record that ends on the area's last byte is found. Returns false when the
  // point array cannot grow.
  bool Area(const uint8_t* d, size_t len) {
    size_t t = 0;
    // Whether t follows a record, a marker, erased flash or the area start;
    // false while the scan skips unreadable bytes.
    bool inStep = true;
    // Length of the record at t when the look-ahead of the record before
    // already found it, else 0.
    size_t ahead = 0;
    while (t < len) {
      if (len - t >= kMarkerSize && IsMarker(d + t)) {
        if (d[t + 7] == 2) {
          uint32_t mask = Le32(d + t + 8);
          if (mask != layout_.mask) layout_.Set(mask);
        }
        t += kMarkerSize;
        inStep = true;
        ahead = 0;
        continue;
      }
      size_t n = Match(d, len, t, inStep, ahead);
      if (!n) {
        ++t;
        inStep = t >= 4 && t < len && d[t] != 0xFF && Le32(d + t - 4) == 0xFFFFFFFFu;
        continue;
      }
      if (!Keep(d + t, n)) return false;
      t += n + 2;
      inStep = true;
    }
    return true;
  }

 private:
  // True when '*' and the check byte stand right after n record bytes at t.
  static bool Closes(const uint8_t* d, size_t len, size_t t, size_t n) {
    if (n > len - t || len - t - n < 2 || d[t + n] != '*') return false;
    uint8_t x = 0;
    for (size_t i = t; i < t + n; ++i) x ^= d[i];
    return d[t + n + 1] == x;
  }

  // Erased flash (0xFF or 0x00) XORs to zero and can close on a later record's
  // check byte; a start whose time or validity no logger writes is no record.
  bool Plausible(const uint8_t* p) const {
    if (layout_.timeAt != SIZE_MAX) {
      uint32_t time = Le32(p + layout_.timeAt);
      if (time == 0 || time == 0xFFFFFFFFu) return false;
    }
    if (layout_.validAt != SIZE_MAX) {
      uint16_t valid = Le16(p + layout_.validAt);
      if (valid == 0 || (valid & ~kValidBits)) return false;
    }
    return true;
  }

  // Inside unreadable bytes (torn records, records with a wrong check byte)
  // satellite values can read as a time of a few million seconds. No GPS
  // receiver dates a fix before its own epoch, 6 January 1980.
  bool Dated(const uint8_t* p) const {
    return layout_.timeAt == SIZE_MAX || Le32(p + layout_.timeAt) >= kGpsEpoch;
  }

  // A record ending at e is borne out by what follows it: the area end, erased
  // flash, a marker, or a start whose count-derived length closes.
  // `found`, when given, receives the length of that record (0 for the
  // other cases).
  bool Followed(const uint8_t* d, size_t len, size_t e, size_t* found = nullptr) const {
    if (found) *found = 0;
    if (e >= len) return true;
    size_t left = len - e;
    if (left >= kMarkerSize && IsMarker(d + e)) return true;
    size_t ff = 0;
    while (ff < 4 && ff < left && d[e + ff] == 0xFF) ++ff;
    if (ff == std::min<size_t>(4, left)) return true;
    size_t n = left >= layout_.minLen + 2 && Plausible(d + e) ? Exact(d, len, e) : 0;
    if (found) *found = n;
    return n != 0;
  }

  // True when a dated record that closes at its count-derived length starts
  // inside (t, e) and either ends at e too or is borne out by what follows.
  // With `deep`, such a record counts only when it swallows none itself:
  // satellite bytes can close by chance on the end of the next record.
  bool Swallows(const uint8_t* d, size_t len, size_t t, size_t e, bool deep = true) const {
    for (size_t r = t + 1; r < e; ++r) {
      if (len - r < layout_.minLen + 2) return false;
      if (!Plausible(d + r) || !Dated(d + r)) continue;
      size_t n = Exact(d, len, r);
      if (!n) continue;
      size_t end = r + n + 2;
      if ((end == e || Followed(d, len, end)) && !(deep && Swallows(d, len, r, end, false)))
        return true;
    }
    return false;
  }

  // Length of the record at t from its satellite count: max(count, 1) entries,
  // and for count 0 also the lone id block. 0 when neither closes, and for a
  // count above 32.
  size_t Exact(const uint8_t* d, size_t len, size_t t) const {
    const Layout& l = layout_;
    if (!l.entry) return Closes(d, len, t, l.minLen) ? l.minLen : 0;
    size_t count = Le16(d + t + l.prefix + 2);
    if (count > kMaxSats) return 0;  // no receiver sees more: erased or damaged bytes
    size_t n = l.prefix + std::max<size_t>(count, 1) * l.entry + l.after;
    if (Closes(d, len, t, n)) return n;
    if (count == 0 && l.entry != kIdBlockSize && Closes(d, len, t, l.minLen)) return l.minLen;
    return 0;
  }

  // Whether n bytes at p hold a satellite block as the logger writes it: whole
  // entries, at most 32, every id block with one count of at most 32 (a lone
  // id block with count 0 for none in view).
  bool WholeEntries(const uint8_t* p, size_t n) const {
    const Layout& l = layout_;
    if (!l.entry) return n == l.minLen;
    if (n < l.minLen) return false;
    size_t block = n - l.prefix - l.after;
    const uint8_t* first = p + l.prefix;
    uint16_t count = Le16(first + 2);
    if (count > kMaxSats) return false;
    if (block == kIdBlockSize) return count == 0 || l.entry == kIdBlockSize;
    if (block % l.entry || block / l.entry > kMaxSats) return false;
    for (const uint8_t* e = first + l.entry; e < first + block; e += l.entry)
      if (Le16(e + 2) != count) return false;
    return true;
  }

  // The record length at t (without '*' and check byte), or 0. `inStep`: t
  // follows a record, a marker, erased flash or the area start. `ahead`: on
  // entry the record length at t when already known (else 0); on return the
  // length of the record found right behind the one taken (else 0).
  size_t Match(const uint8_t* d, size_t len, size_t t, bool inStep, size_t& ahead) const {
    const Layout& l = layout_;
    size_t known = ahead;
    ahead = 0;
    if (known && Followed(d, len, t + known + 2, &ahead)) return known;
    if (!l.minLen || len - t < l.minLen + 2 || !Plausible(d + t)) return 0;
    if (!inStep && !Dated(d + t)) return 0;
    if (size_t n = known ? known : Exact(d, len, t)) {
      // Its length can close by chance on a torn start or inside unreadable
      // bytes, and then runs into the record behind. A record in step and
      // borne out by what follows is taken at once; any other must not
      // swallow a record that is.
      if (inStep && Followed(d, len, t + n + 2, &ahead)) return n;
      ahead = 0;
      return Swallows(d, len, t, t + n + 2) ? 0 : n;
    }
    // A record whose count does not give its length (a corrupt count): search
    // the '*' between the shortest length the count allows and the longest
    // record. Such a find must not swallow a well-formed record behind it.
    // Among unreadable bytes the search would close on any '*' whose check
    // byte happens to fit (one start in 256 before a record with a wrong
    // check byte), so it is made only in step.
    if (!inStep) return 0;
    size_t from = l.minLen;
    if (l.entry) {
      size_t count = Le16(d + t + l.prefix + 2);
      if (count > kMaxSats) return 0;
      // A '*' where the count says the record ends, with a wrong check byte:
      // a damaged record, whose '*' the search would pass to close on a
      // later one.
      size_t at = t + l.prefix + std::max<size_t>(count, 1) * l.entry + l.after;
      if (at < len && d[at] == '*') return 0;
      // From 4 bytes short of the length the count gives, never below the
      // shortest record.
      if (count * l.entry > 8) from += count * l.entry - 8;
    }
    size_t last = std::min(t + l.maxLen, len - 2);  // '*' index at most
    uint8_t x = 0;
    size_t i = t;
    for (; i < t + from && i <= last; ++i) x ^= d[i];
    for (; i <= last; ++i) {
      if (d[i] == '*' && d[i + 1] == x) break;
      x ^= d[i];
    }
    if (i > last) return 0;
    size_t n = i - t;
    // A run of 0x00 or an even run of 0xFF inside a record (a write torn and
    // resumed, or half erased) leaves its check byte right at its real end;
    // read from the start, such a record has shifted fields: a push from
    // erased reason bytes, a position of 0, 0.
    if (!WholeEntries(d + t, n)) return 0;
    // Nor is it taken when what follows does not bear it out: its '*' may be
    // one among the bytes of a torn or damaged record.
    if (!Followed(d, len, i + 2)) return 0;
    for (size_t r = t + 1; r < i + 2; ++r)
      if (len - r >= l.minLen + 2 && Plausible(d + r) && Exact(d, len, r)) return 0;
    return n;
  }

  bool Keep(const uint8_t* p, size_t n) {
    const uint32_t m = layout_.mask;
    LogPoint_S pt{};
    pt.valid = 1;  // a format without the validity field logs fixes only
    size_t at = 0;
    for (int b = 0; b <= 11; ++b) {
      if (!Has(m, b)) continue;
      const uint8_t* f = p + at;
      switch (b) {
        case kBitTime:
          pt.time = Le32(f);
          break;
        case kBitValid:
          pt.valid = (f[0] & 1) ? 0 : 1;
          break;
        case kBitLat:
          pt.latitude = LeDouble(f);
          break;
        case kBitLon:
          pt.longitude = LeDouble(f);
          break;
        case kBitHeight:
          pt.height = LeFloat(f);
          break;
        case kBitSpeed:
          pt.speed = LeFloat(f);
          break;
        case kBitPdop:
          pt.pdop = Le16(f);
          break;
        case kBitHdop:
          pt.hdop = Le16(f);
          break;
        case kBitVdop:
          pt.vdop = Le16(f);
          break;
        default:
          break;
      }
      at += kFieldSize[b];
    }
    if (Has(m, kBitRcr)) {
      // The record reason counts back from the end: the satellite block before
      // it varies in length.
      size_t back = 2 + (Has(m, kBitMillisecond) ? 2 : 0) + (Has(m, kBitDistance) ? 8 : 0);
      if (n >= back) pt.push = (p[n - back] & kRcrButton) ? 1 : 0;
    }
    if (!pt.valid) return true;
    if (points_.count > 0) {
      const LogPoint_S& last = points_.items[points_.count - 1];
      if (last.time == pt.time && last.latitude == pt.latitude && last.longitude == pt.longitude &&
          last.height == pt.height && last.speed == pt.speed && last.push == pt.push)
        return true;
    }
    return points_.Append(pt);
  }

  LogPointArray_S& points_;
  Layout layout_;
};

}  // namespace

bool LogPointArray_S::Init(int cap) {
  Free(*this);
  if (cap <= 0) return true;
  items = static_cast<LogPoint_S*>(std::calloc(static_cast<size_t>(cap), sizeof(LogPoint_S)));
  if (!items) return false;
  capacity = cap;
  return true;
}

namespace {

// From this size on the points live in a mapping of their own: it grows in
// place or moves without a copy, and it is backed by huge pages where the
// system offers them on request, so a full logger memory is made present in
// a few faults rather than one per 4 KiB page.
constexpr size_t kMappedFrom = size_t(2) << 20;

size_t MappedBytes(int capacity) {
  return static_cast<size_t>(capacity) * sizeof(LogPoint_S);
}

}  // namespace

bool LogPointArray_S::Append(const LogPoint_S& point) {
  if (count == capacity) {
    // At least one step, at most half the array more: a million points must
    // not be copied a hundred times over.
    int step = std::max(kGrowStep, capacity / 2);
    if (capacity > INT_MAX - step) return false;
    int grown = capacity + step;
    const size_t bytes = static_cast<size_t>(grown) * sizeof(LogPoint_S);
    // The new room is not cleared: only items below count are ever read, and
    // touching pages nobody reads costs more than the decoding.
    void* p = nullptr;
    if (mapped) {
      p = RemapLarge(items, MappedBytes(capacity), MappedBytes(grown));
      if (!p) return false;
    } else if (bytes >= kMappedFrom) {
      p = MapLarge(MappedBytes(grown));
      if (!p) return false;
      if (count > 0) std::memcpy(p, items, static_cast<size_t>(count) * sizeof(LogPoint_S));
      std::free(items);
      mapped = true;
    } else {
      p = std::realloc(items, bytes);
      if (!p) return false;
    }
    items = static_cast<LogPoint_S*>(p);
    capacity = grown;
  }
  items[count++] = point;
  return true;
}

void LogPointArray_S::Free(LogPointArray_S& array) {
  if (array.mapped)
    UnmapLarge(array.items, MappedBytes(array.capacity));
  else
    std::free(array.items);
  array.items = nullptr;
  array.mapped = false;
  array.count = 0;
  array.capacity = 0;
}

int DecodeLogImage(const uint8_t* image, size_t size, LogPointArray_S& points) {
  Decoder dec(points);
  for (size_t start = 0; start < size; start += kSectorSize) {
    size_t len = std::min(kSectorSize, size - start);
    if (len >= kHeaderRead) dec.Header(image + start);
    if (len <= kHeaderSize) continue;
    if (!dec.Area(image + start + kHeaderSize, len - kHeaderSize)) return kLogDecodeFailed;
  }
  return kLogDecodeOk;
}

int DecodeLogImage(std::istream& image, LogPointArray_S& points) {
  image.clear();
  if (!image.seekg(0, std::ios::end)) return kLogDecodeFailed;
  std::streamoff end = image.tellg();
  if (end < 0 || !image.seekg(0, std::ios::beg)) return kLogDecodeFailed;
  const size_t size = static_cast<size_t>(end);
  Decoder dec(points);
  std::vector<uint8_t> buf(kSectorSize);
  for (size_t start = 0; start < size; start += kSectorSize) {
    size_t len = std::min(kSectorSize, size - start);
    // A sector is read whole so that no record is cut by a buffer end.
    if (!image.seekg(static_cast<std::streamoff>(start), std::ios::beg)) return kLogDecodeFailed;
    size_t want = len >= kHeaderRead ? len : 0;
    if (want &&
        !image.read(reinterpret_cast<char*>(buf.data()), static_cast<std::streamsize>(want))) {
      return kLogDecodeFailed;
    }
    if (!want) continue;
    dec.Header(buf.data());
    if (len <= kHeaderSize) continue;
    if (!dec.Area(buf.data() + kHeaderSize, len - kHeaderSize)) return kLogDecodeFailed;
  }
  return kLogDecodeOk;
}

int FixedRecordSize(uint32_t mask) {
  Layout l;
  l.Set(mask);
  return static_cast<int>(l.minLen);
}

int MaxRecordSize(uint32_t mask) {
  Layout l;
  l.Set(mask);
  return static_cast<int>(l.maxLen);
}
