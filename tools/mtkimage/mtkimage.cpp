/*
 * Encodes records and markers into the byte layout of logger memory and stacks them into 64 KiB
 * sectors. The encoders keep no state; Builder appends their output at pos_ and updates the header
 * at sectorStart_ as records arrive. RunScript turns text lines into calls on a Builder, and
 * BuildFromScript wraps it to deliver a finished image. The mask current at the time of a call
 * decides a record's layout, so the order of mask, sector, marker and point calls shapes the
 * result.
 */
#include "mtkimage/mtkimage.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace mtkimage {

namespace {

// Field sizes in bit order; bits 20 to 31 carry nothing.
constexpr uint8_t kFieldSize[20] = {4, 2, 8, 8, 4, 4, 4, 2, 4, 2, 2, 2, 2, 4, 2, 2, 2, 2, 2, 8};

// Shifting makes the result independent of the host's byte order: v = 0x0102 with n = 2 appends 02
// 01.
void PutLe(std::vector<uint8_t>& out, uint64_t v, size_t n) {
  for (size_t i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void PutFloat(std::vector<uint8_t>& out, float f) {
  uint32_t u;
  // Copies the bit pattern, not the value: 1.0f is 0x3F800000 and is stored as 00 00 80 3F.
  std::memcpy(&u, &f, 4);
  PutLe(out, u, 4);
}

void PutDouble(std::vector<uint8_t>& out, double d) {
  uint64_t u;
  std::memcpy(&u, &d, 8);
  PutLe(out, u, 8);
}

// Overwrites in place; the caller must have sized out to at least at + n bytes.
void SetLe(std::vector<uint8_t>& out, size_t at, uint64_t v, size_t n) {
  for (size_t i = 0; i < n; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

size_t FieldSize(int bit) {
  return bit >= 0 && bit < 20 ? kFieldSize[bit] : 0;
}

size_t SatEntrySize(uint32_t mask) {
  // Elevation, azimuth and SNR bits count for nothing without the id block. With all four bits set
  // an entry takes 4 + 2 + 2 + 2 = 10 bytes.
  if (!(mask & kSid)) return 0;
  size_t n = 0;
  for (int b = 13; b <= 16; ++b)
    if (mask & (1u << b)) n += kFieldSize[b];
  return n;
}

size_t RecordLength(uint32_t mask, size_t entries) {
  size_t n = 0;
  for (int b = 0; b < 20; ++b) {
    if (!(mask & (1u << b))) continue;
    // Satellite fields repeat per entry, so SatEntrySize accounts for them below. Mask 0x3F gives
    // 4 + 2 + 8 + 8 + 4 + 4 = 30, and 32 with '*' and check byte.
    if (b >= 13 && b <= 16) continue;
    n += kFieldSize[b];
  }
  return n + entries * SatEntrySize(mask) + 2;
}

Record MakeRecord(uint32_t time, double lat, double lon, float height, float speed) {
  Record r;
  r.time = time;
  r.lat = lat;
  r.lon = lon;
  r.height = height;
  r.speed = speed;
  return r;
}

// Fields go out in bit order with the widths of kFieldSize; a change to one must be made in the
// other, or RecordLength no longer matches.
std::vector<uint8_t> EncodeRecord(uint32_t mask, const Record& r) {
  std::vector<uint8_t> out;
  out.reserve(RecordLength(mask, kMaxSatellites));
  if (mask & kTime) PutLe(out, r.time, 4);
  if (mask & kValid) PutLe(out, r.valid, 2);
  if (mask & kLat) PutDouble(out, r.lat);
  if (mask & kLon) PutDouble(out, r.lon);
  if (mask & kHeight) PutFloat(out, r.height);
  if (mask & kSpeed) PutFloat(out, r.speed);
  if (mask & kHeading) PutFloat(out, r.heading);
  if (mask & kDStation) PutLe(out, r.dstation, 2);
  if (mask & kDAge) PutFloat(out, r.dage);
  if (mask & kPdop) PutLe(out, r.pdop, 2);
  if (mask & kHdop) PutLe(out, r.hdop, 2);
  if (mask & kVdop) PutLe(out, r.vdop, 2);
  if (mask & kNSat) PutLe(out, r.nsat, 2);
  if (mask & kSid) {
    // Entries written and the count stored in them are set separately, so a test can make them
    // disagree. With no satellites and both overrides at -1, one entry is written with count 0.
    size_t entries =
        r.satEntries >= 0 ? static_cast<size_t>(r.satEntries) : std::max<size_t>(r.sats.size(), 1);
    uint16_t count =
        r.satCount >= 0 ? static_cast<uint16_t>(r.satCount) : static_cast<uint16_t>(r.sats.size());
    for (size_t k = 0; k < entries; ++k) {
      // Entries beyond the given satellites are filled with zeros, while the count field still
      // holds count.
      Satellite s = k < r.sats.size() ? r.sats[k] : Satellite{0, 0, 0, 0, 0};
      out.push_back(s.id);
      out.push_back(s.inUse);
      PutLe(out, count, 2);
      // Without satellites the entry ends after its 4 id bytes, even when the mask asks for
      // elevation, azimuth and SNR.
      if (r.idBlockOnly && r.sats.empty()) continue;
      if (mask & kElevation) PutLe(out, static_cast<uint16_t>(s.elevation), 2);
      if (mask & kAzimuth) PutLe(out, s.azimuth, 2);
      if (mask & kSnr) PutLe(out, s.snr, 2);
    }
  }
  if (mask & kRcr) PutLe(out, r.rcr, 2);
  if (mask & kMillisecond) PutLe(out, r.millisecond, 2);
  if (mask & kDistance) PutDouble(out, r.distance);
  uint8_t x = 0;
  // The XOR runs before '*' is appended, so neither '*' nor the check byte is part of it.
  for (uint8_t b : out) x ^= b;
  out.push_back('*');
  out.push_back(r.check >= 0 ? static_cast<uint8_t>(r.check) : x);
  return out;
}

std::vector<uint8_t> EncodeMarker(uint8_t type, uint32_t value) {
  // 7 + 1 + 4 + 4 bytes make up the 16 of kMarkerSize.
  std::vector<uint8_t> out(7, 0xAA);
  out.push_back(type);
  PutLe(out, value, 4);
  out.insert(out.end(), 4, 0xBB);
  return out;
}

Builder::Builder(uint32_t mask) : mask_(mask) {
  WriteHeader(0);
  pos_ = kHeaderSize;
}

void Builder::SetMask(uint32_t mask) {
  mask_ = mask;
  // The header is patched while the data area is empty. In the first sector that means pos_ is
  // 512; after one 32-byte record it is 544 and the header keeps the old mask.
  if (pos_ == sectorStart_ + kHeaderSize) SetLe(bytes_, sectorStart_ + 2, mask, 4);
}

void Builder::Put(const uint8_t* p, size_t n) {
  // Growing with 0xFF makes bytes that are never written read as erased flash.
  if (bytes_.size() < pos_ + n) bytes_.resize(pos_ + n, 0xFF);
  std::memcpy(bytes_.data() + pos_, p, n);
  pos_ += n;
}

// The header as the logger writes it: record count, format mask, log mode,
// period, distance and speed criteria (tenths), an empty bad-sector map, and
// the '*' and 0xBB separator closing the 512 bytes.
void Builder::WriteHeader(size_t start) {
  // The 0xFF fill also erases the tail of the previous sector and gives the header its empty
  // bad-sector map.
  if (bytes_.size() < start + kHeaderSize) bytes_.resize(start + kHeaderSize, 0xFF);
  SetLe(bytes_, start + 0, 0, 2);
  SetLe(bytes_, start + 2, mask_, 4);
  SetLe(bytes_, start + 6, 0x0104, 2);
  SetLe(bytes_, start + 8, 50, 4);
  SetLe(bytes_, start + 12, 0, 4);
  SetLe(bytes_, start + 16, 0, 4);
  bytes_[start + 0x1FA] = '*';
  for (size_t i = 0x1FB; i < 0x1FF; ++i) bytes_[start + i] = 0xBB;
}

void Builder::CountRecord() {
  // The count lives in the header itself, low byte first: FF 00 is 255 and becomes 00 01. It
  // cannot overflow, as 65024 data bytes hold at most 32512 records of the 2-byte minimum.
  uint16_t n = static_cast<uint16_t>(bytes_[sectorStart_] | bytes_[sectorStart_ + 1] << 8);
  SetLe(bytes_, sectorStart_, n + 1, 2);
}

void Builder::NewSector() {
  size_t next = sectorStart_ + kSectorSize;
  // Raw bytes or a seek may have passed the next boundary, so the position is rounded up to a
  // sector start. From sector 0 with pos_ at 70000 the new sector begins at 131072, and the one
  // skipped gets no header.
  if (pos_ > next) next = (pos_ + kSectorSize - 1) / kSectorSize * kSectorSize;
  sectorStart_ = next;
  WriteHeader(next);
  pos_ = next + kHeaderSize;
}

void Builder::NewSector(uint32_t mask) {
  // Must be set first, because the header written by NewSector takes mask_.
  mask_ = mask;
  NewSector();
}

size_t Builder::LeftInSector() const {
  size_t end = sectorStart_ + kSectorSize;
  // The position can lie past the sector end; the test keeps the unsigned subtraction from
  // wrapping to a huge value.
  return pos_ < end ? end - pos_ : 0;
}

size_t Builder::Add(const Record& r) {
  std::vector<uint8_t> rec = EncodeRecord(mask_, r);
  // NewSector keeps the mask, so the bytes encoded above stay right. With 32-byte records 2032 fit
  // into a sector, and the next one lands at 65536 + 512 = 66048.
  if (LeftInSector() < rec.size()) NewSector();
  size_t at = pos_;
  Put(rec.data(), rec.size());
  CountRecord();
  // The check is worked out again from the encoded bytes, so a record whose check was set by hand
  // still enters written_ when that value happens to be right.
  uint8_t x = 0;
  for (size_t i = 0; i + 2 < rec.size(); ++i) x ^= rec[i];
  if (rec.back() == x) written_.push_back(r);
  return at;
}

size_t Builder::AddMarker(uint8_t type, uint32_t value) {
  std::vector<uint8_t> m = EncodeMarker(type, value);
  if (LeftInSector() < m.size()) NewSector();
  size_t at = pos_;
  Put(m.data(), m.size());
  // Switches after the marker is placed: if the marker itself opened a new sector, that header
  // still shows the old mask. Markers do not raise the record count.
  if (type == 2) mask_ = value;
  return at;
}

// Neither the header's record count nor written_ changes, and no new sector is started. Fill,
// AddTorn and AddHoled share this behaviour.
size_t Builder::AddBytes(const std::vector<uint8_t>& bytes) {
  size_t at = pos_;
  Put(bytes.data(), bytes.size());
  return at;
}

size_t Builder::AddBytes(std::initializer_list<uint8_t> bytes) {
  return AddBytes(std::vector<uint8_t>(bytes));
}

size_t Builder::Fill(uint8_t byte, size_t count) {
  return AddBytes(std::vector<uint8_t>(count, byte));
}

size_t Builder::AddTorn(const Record& r, size_t keep) {
  std::vector<uint8_t> rec = EncodeRecord(mask_, r);
  // A keep beyond the record's length writes it whole instead of padding it.
  rec.resize(std::min(keep, rec.size()));
  return AddBytes(rec);
}

size_t Builder::AddHoled(const Record& r, size_t at, uint8_t byte, size_t count) {
  std::vector<uint8_t> rec = EncodeRecord(mask_, r);
  // Inserting past the end would be undefined; a larger offset puts the bytes behind the record
  // instead.
  at = std::min(at, rec.size());
  rec.insert(rec.begin() + static_cast<std::ptrdiff_t>(at), count, byte);
  return AddBytes(rec);
}

// The sector start does not move, so after a seek past the sector's end LeftInSector is 0 and the
// next Add opens a new sector.
void Builder::Seek(size_t address) {
  if (address <= pos_) return;
  if (bytes_.size() < address) bytes_.resize(address, 0xFF);
  pos_ = address;
}

std::vector<uint8_t> Builder::Image(bool padToSector) const {
  std::vector<uint8_t> out(bytes_.begin(), bytes_.begin() + std::min(pos_, bytes_.size()));
  out.resize(pos_, 0xFF);
  // A position of 70000 is padded to 131072; an exact multiple of the sector size gets no further
  // sector.
  if (padToSector && pos_ % kSectorSize) out.resize((pos_ / kSectorSize + 1) * kSectorSize, 0xFF);
  return out;
}

// ---- script ----

namespace {

bool ParseNumber(std::string_view s, double* out) {
  // The C parsers need a terminating zero, which a string_view does not promise.
  std::string t(s);
  if (t.empty()) return false;
  char* end = nullptr;
  if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
    unsigned long long v = std::strtoull(t.c_str() + 2, &end, 16);
    if (*end) return false;
    *out = static_cast<double>(v);
    return true;
  }
  // strtod follows the C locale, which this program never changes.
  *out = std::strtod(t.c_str(), &end);
  // The whole word must be used up, so 12a is refused.
  return *end == 0;
}

std::vector<std::string_view> Split(std::string_view line) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    size_t j = i;
    while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r') ++j;
    // Trailing blanks leave j equal to i, and no empty word is added.
    if (j > i) words.push_back(line.substr(i, j - i));
    i = j;
  }
  return words;
}

// Damage asked of a `point`: torn after `cut` bytes, or `gap` bytes inside.
struct Damage {
  // -1 means no cut, because 0 is a real request: nothing of the record is written.
  long cut = -1;
  long gap = 0;
  long gapAt = 0;
  uint8_t gapByte = 0xFF;
};

// Fills a record from key=value words, and the damage asked for.
bool ParsePoint(const std::vector<std::string_view>& w, size_t from, Record* r, Damage* dmg,
                std::string* why) {
  *dmg = Damage();
  // Words apply from left to right and a later one wins; push and rcr set the same field.
  for (size_t k = from; k < w.size(); ++k) {
    size_t eq = w[k].find('=');
    if (eq == std::string_view::npos) {
      *why = "expected key=value: " + std::string(w[k]);
      return false;
    }
    std::string key(w[k].substr(0, eq));
    double v;
    if (!ParseNumber(w[k].substr(eq + 1), &v)) {
      *why = "bad number: " + std::string(w[k]);
      return false;
    }
    if (key == "t")
      r->time = static_cast<uint32_t>(v);
    else if (key == "valid")
      r->valid = static_cast<uint16_t>(v);
    else if (key == "lat")
      r->lat = v;
    else if (key == "lon")
      r->lon = v;
    else if (key == "ele")
      r->height = static_cast<float>(v);
    else if (key == "speed")
      r->speed = static_cast<float>(v);
    else if (key == "heading")
      r->heading = static_cast<float>(v);
    else if (key == "dsta")
      r->dstation = static_cast<uint16_t>(v);
    else if (key == "dage")
      r->dage = static_cast<float>(v);
    else if (key == "pdop")
      r->pdop = static_cast<uint16_t>(v);
    else if (key == "hdop")
      r->hdop = static_cast<uint16_t>(v);
    else if (key == "vdop")
      r->vdop = static_cast<uint16_t>(v);
    else if (key == "nsat")
      r->nsat = static_cast<uint16_t>(v);
    else if (key == "sats") {
      // The limit keeps the ids, which run from 1 to the count, within one byte.
      if (v < 0 || v > 255) {
        *why = "sats out of range";
        return false;
      }
      r->sats.clear();
      for (int i = 0; i < static_cast<int>(v); ++i) {
        // The values are made up but repeatable: sats=3 gives ids 1, 2, 3, elevations 10, 12, 14,
        // azimuths 0, 11, 22 and SNR 20, 21, 22.
        Satellite s;
        s.id = static_cast<uint8_t>(i + 1);
        s.elevation = static_cast<int16_t>(10 + i * 2);
        s.azimuth = static_cast<uint16_t>(i * 11);
        s.snr = static_cast<uint16_t>(20 + i);
        r->sats.push_back(s);
      }
    } else if (key == "satcount")
      r->satCount = static_cast<int>(v);
    else if (key == "satentries")
      r->satEntries = static_cast<int>(v);
    else if (key == "idonly")
      r->idBlockOnly = v != 0;
    else if (key == "rcr")
      r->rcr = static_cast<uint16_t>(v);
    else if (key == "push")
      r->rcr = v != 0 ? kRcrButton : kRcrTime;
    else if (key == "ms")
      r->millisecond = static_cast<uint16_t>(v);
    else if (key == "dist")
      r->distance = v;
    else if (key == "check")
      r->check = static_cast<int>(v) & 0xFF;
    else if (key == "cut")
      dmg->cut = static_cast<long>(v);
    else if (key == "gap")
      dmg->gap = static_cast<long>(v);
    else if (key == "gapat")
      dmg->gapAt = static_cast<long>(v);
    else if (key == "gapbyte")
      dmg->gapByte = static_cast<uint8_t>(v);
    else {
      *why = "unknown key: " + key;
      return false;
    }
  }
  return true;
}

}  // namespace

bool RunScript(std::string_view script, Builder& b, std::string* error) {
  size_t lineNo = 0;
  size_t start = 0;
  std::string why;
  // With <= an empty script or a final newline yields one more blank line, which is skipped; a
  // last line without a newline is still run.
  while (start <= script.size()) {
    size_t end = script.find('\n', start);
    if (end == std::string_view::npos) end = script.size();
    std::string_view line = script.substr(start, end - start);
    start = end + 1;
    ++lineNo;
    size_t hash = line.find('#');
    if (hash != std::string_view::npos) line = line.substr(0, hash);
    std::vector<std::string_view> w = Split(line);
    if (w.empty()) continue;
    std::string_view cmd = w[0];
    double a = 0, c = 0;
    bool ok = true;
    // Numbers are parsed inside the conditions, so a wrong word count or a bad number falls
    // through to the last else and is reported as a bad command.
    if (cmd == "mask" && w.size() == 2 && ParseNumber(w[1], &a)) {
      b.SetMask(static_cast<uint32_t>(a));
    } else if (cmd == "sector" && w.size() <= 2) {
      if (w.size() == 2) {
        ok = ParseNumber(w[1], &a);
        if (ok) b.NewSector(static_cast<uint32_t>(a));
      } else {
        b.NewSector();
      }
    } else if (cmd == "marker" && w.size() == 3 && ParseNumber(w[1], &a) && ParseNumber(w[2], &c)) {
      b.AddMarker(static_cast<uint8_t>(a), static_cast<uint32_t>(c));
    } else if (cmd == "point") {
      Record r;
      Damage dmg;
      ok = ParsePoint(w, 1, &r, &dmg, &why);
      if (ok) {
        // A cut takes precedence when a gap is given too.
        if (dmg.cut >= 0)
          b.AddTorn(r, static_cast<size_t>(dmg.cut));
        else if (dmg.gap > 0)
          b.AddHoled(r, static_cast<size_t>(dmg.gapAt), dmg.gapByte, static_cast<size_t>(dmg.gap));
        else
          b.Add(r);
      }
    } else if (cmd == "repeat" && w.size() >= 3 && ParseNumber(w[1], &a) && ParseNumber(w[2], &c)) {
      Record r;
      Damage dmg;
      ok = a >= 0 && ParsePoint(w, 3, &r, &dmg, &why);
      // The first record is written as given: N = 3, DT = 5 and t=100 write times 100, 105 and
      // 110.
      for (long i = 0; ok && i < static_cast<long>(a); ++i) {
        b.Add(r);
        r.time += static_cast<uint32_t>(c);
        r.lat += 0.0001;
      }
    } else if (cmd == "fill" && w.size() == 3 && ParseNumber(w[1], &a) && ParseNumber(w[2], &c)) {
      b.Fill(static_cast<uint8_t>(a), static_cast<size_t>(c));
    } else if (cmd == "bytes") {
      std::vector<uint8_t> bytes;
      for (size_t k = 1; ok && k < w.size(); ++k) {
        unsigned v = 0;
        auto res = std::from_chars(w[k].data(), w[k].data() + w[k].size(), v, 16);
        // Takes bare hexadecimal such as FF; 0xFF fails since parsing stops at the x, and 1FF is
        // too large. The line is checked to its end before any byte is added.
        ok = res.ec == std::errc() && res.ptr == w[k].data() + w[k].size() && v <= 0xFF;
        bytes.push_back(static_cast<uint8_t>(v));
      }
      if (ok) b.AddBytes(bytes);
    } else if (cmd == "seek" && w.size() == 2 && ParseNumber(w[1], &a)) {
      b.Seek(static_cast<size_t>(a));
    } else {
      ok = false;
    }
    if (!ok) {
      if (error) {
        *error = "line " + std::to_string(lineNo) + ": " +
                 (why.empty() ? "bad command: " + std::string(line) : why);
      }
      // What earlier lines wrote stays in the builder.
      return false;
    }
  }
  return true;
}

bool BuildFromScript(std::string_view script, std::vector<uint8_t>* image, std::string* error,
                     bool padToSector) {
  Builder b;
  // On failure *image is left as it was.
  if (!RunScript(script, b, error)) return false;
  *image = b.Image(padToSector);
  return true;
}

bool SaveImage(const std::string& path, const std::vector<uint8_t>& image) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (!f) return false;
  f.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  // Closing flushes the buffer, so the state is tested afterwards; a full disk may show up no
  // earlier than here.
  f.close();
  return static_cast<bool>(f);
}

}  // namespace mtkimage
