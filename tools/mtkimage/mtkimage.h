#pragma once
// Builds MediaTek logger memory images byte by byte, for tests, benchmarks and
// the logger simulator: sector headers, format masks, marker blocks, records
// with satellite blocks and push-to-log reasons, torn records and erased areas.
// Everything is written little-endian exactly as the logger lays it out, so a
// fixture can be described by a short list of points or a text script instead
// of an opaque binary.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace mtkimage {

// Bits of the format mask; bit n set means field n is in every record.
enum FieldBit : uint32_t {
  kTime = 1u << 0,          // 4  UTC seconds since 1970
  kValid = 1u << 1,         // 2  fix validity, 0x0001 = no fix
  kLat = 1u << 2,           // 8  double degrees
  kLon = 1u << 3,           // 8  double degrees
  kHeight = 1u << 4,        // 4  float metres
  kSpeed = 1u << 5,         // 4  float km/h
  kHeading = 1u << 6,       // 4  float degrees
  kDStation = 1u << 7,      // 2
  kDAge = 1u << 8,          // 4
  kPdop = 1u << 9,          // 2
  kHdop = 1u << 10,         // 2
  kVdop = 1u << 11,         // 2
  kNSat = 1u << 12,         // 2  satellites in use
  kSid = 1u << 13,          // 4  per satellite: id, in-use flag, 16-bit count in view
  kElevation = 1u << 14,    // 2  per satellite
  kAzimuth = 1u << 15,      // 2  per satellite
  kSnr = 1u << 16,          // 2  per satellite
  kRcr = 1u << 17,          // 2  record reason, bit 3 = button pressed
  kMillisecond = 1u << 18,  // 2
  kDistance = 1u << 19,     // 8  double metres
};

constexpr uint32_t kCommonMask = 0x3F;  // time, valid, lat, lon, height, speed
constexpr size_t kSectorSize = 65536;
constexpr size_t kHeaderSize = 512;
constexpr size_t kMarkerSize = 16;
constexpr size_t kMaxSatellites = 32;

// Record reasons.
constexpr uint16_t kRcrTime = 0x0001;
constexpr uint16_t kRcrSpeed = 0x0002;
constexpr uint16_t kRcrDistance = 0x0004;
constexpr uint16_t kRcrButton = 0x0008;  // push-to-log

// Fix validity values.
constexpr uint16_t kNoFix = 0x0001;
constexpr uint16_t kSps = 0x0002;
constexpr uint16_t kDgps = 0x0004;

// Size in bytes of field `bit` (0 for bits 20 to 31).
size_t FieldSize(int bit);

// Bytes of one satellite entry of `mask` (0 without kSid).
size_t SatEntrySize(uint32_t mask);

// Length of a record of `mask` holding `entries` satellite entries,
// including the closing '*' and check byte.
size_t RecordLength(uint32_t mask, size_t entries);

struct Satellite {
  uint8_t id = 1;
  uint8_t inUse = 1;
  int16_t elevation = 45;
  uint16_t azimuth = 180;
  uint16_t snr = 40;
};

// One logged record. Fields whose bit is absent from the mask are not written.
struct Record {
  uint32_t time = 0;
  uint16_t valid = kSps;
  double lat = 0;
  double lon = 0;
  float height = 0;
  float speed = 0;  // km/h
  float heading = 0;
  uint16_t dstation = 0;
  float dage = 0;
  uint16_t pdop = 0, hdop = 0, vdop = 0;
  uint16_t nsat = 0;
  std::vector<Satellite> sats;  // satellites in view
  // The count written into each id block; -1 writes sats.size().
  int satCount = -1;
  // Satellite entries written; -1 writes max(sats.size(), 1): a record with
  // no satellite in view still carries one id block with count 0.
  int satEntries = -1;
  // That lone id block stands alone (as the logger writes it); false writes
  // it as a full entry with elevation, azimuth and SNR as the mask says.
  bool idBlockOnly = true;
  uint16_t rcr = kRcrTime;
  uint16_t millisecond = 0;
  double distance = 0;
  // Check byte: -1 writes the correct XOR, else this value.
  int check = -1;
};

// A fixed position record with the given values and defaults elsewhere.
Record MakeRecord(uint32_t time, double lat, double lon = 0, float height = 0, float speed = 0);

// The bytes of one record under `mask`, '*' and check byte included.
std::vector<uint8_t> EncodeRecord(uint32_t mask, const Record& r);

// The 16-byte marker block: seven 0xAA, type, value, four 0xBB.
std::vector<uint8_t> EncodeMarker(uint8_t type, uint32_t value);

// Builds an image from the start of logger memory. The first sector header is
// written on construction with the given mask. Bytes never written read as
// 0xFF (erased flash).
class Builder {
 public:
  explicit Builder(uint32_t mask = kCommonMask);

  // The mask of the records that follow and of the next sector header. While
  // nothing is written into the current sector's data area its header takes
  // the mask too; later it is a format change that nothing in the image shows.
  void SetMask(uint32_t mask);
  uint32_t Mask() const { return mask_; }

  // Leaves the rest of the current sector erased and starts the next sector
  // with a header holding the current mask (or `mask`, which becomes current).
  void NewSector();
  void NewSector(uint32_t mask);

  // Appends a record under the current mask; when it does not fit into the
  // current sector a new sector is started first, as the logger does. Returns
  // the record's address.
  size_t Add(const Record& r);

  // Appends a marker block (starting a new sector first when it does not fit).
  // Type 2 also makes `value` the current mask.
  size_t AddMarker(uint8_t type, uint32_t value);

  // Appends raw bytes at the write position; they may run past a sector end
  // (the next header is not written for them).
  size_t AddBytes(const std::vector<uint8_t>& bytes);
  size_t AddBytes(std::initializer_list<uint8_t> bytes);
  size_t Fill(uint8_t byte, size_t count);

  // Appends only the first `keep` bytes of a record (a write cut by power loss).
  size_t AddTorn(const Record& r, size_t keep);

  // Appends a record with `count` copies of `byte` standing inside it from its
  // byte `at` on (a write that stopped and went on later, or a half-erased
  // one). A run of 0x00 or an even run of 0xFF leaves the check byte right,
  // yet it is no record a decoder may find.
  size_t AddHoled(const Record& r, size_t at, uint8_t byte, size_t count);

  // Moves the write position to `address` (forward only); skipped bytes stay
  // erased. Used to leave a gap or to place a record across a boundary.
  void Seek(size_t address);

  // Bytes left in the current sector after the write position.
  size_t LeftInSector() const;

  // Next write address: what the logger reports as memory in use.
  size_t Size() const { return pos_; }

  // Records written whole with a correct check byte, in address order: what a
  // sound decoder must find.
  const std::vector<Record>& Written() const { return written_; }

  // The image up to the write position, or, with `padToSector`, up to the end
  // of the sector in use (as the download delivers it).
  std::vector<uint8_t> Image(bool padToSector = false) const;

 private:
  void Put(const uint8_t* p, size_t n);
  void WriteHeader(size_t sectorStart);
  void CountRecord();

  uint32_t mask_;
  size_t pos_ = 0;
  size_t sectorStart_ = 0;
  std::vector<uint8_t> bytes_;
  std::vector<Record> written_;
};

// Runs a text script on a builder, one command per line, '#' starts a
// comment, numbers in decimal or 0x hexadecimal:
//   mask M                  current mask (no marker)
//   sector [M]              start the next sector (header with M or the mask)
//   marker TYPE VALUE       marker block (type 2 switches the mask)
//   point k=v ...           record; keys: t valid lat lon ele speed heading
//                           dsta dage pdop hdop vdop nsat sats (satellites in
//                           view) satcount satentries idonly rcr push (1 sets the
//                           button reason) ms dist check cut (keep only the
//                           first N bytes: torn)
//   repeat N DT k=v ...     N records like `point`, the time advanced by DT
//                           seconds and the latitude by 0.0001 each
//   fill BYTE COUNT         COUNT copies of BYTE (erased 0xFF or 0x00 areas)
//   bytes HH HH ...         raw bytes
//   seek ADDRESS            move the write position forward
// Returns false and a message naming the line on a bad script.
bool RunScript(std::string_view script, Builder& b, std::string* error = nullptr);

// A fresh builder (common mask) running `script`; the image ends at the write
// position, or at the end of its last sector with `padToSector`.
bool BuildFromScript(std::string_view script, std::vector<uint8_t>* image,
                     std::string* error = nullptr, bool padToSector = false);

// Writes bytes to a file; false when it cannot be written whole.
bool SaveImage(const std::string& path, const std::vector<uint8_t>& image);

}  // namespace mtkimage
