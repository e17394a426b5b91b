#include "imaging/exifdata.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <tuple>
#include <utility>
#include <vector>

#include "imaging/exifpatch.h"
#include "plat/file.h"
#include "plat/fileops.h"
#include "plat/userattrs.h"

// exiv2 0.27 hands images out as std::auto_ptr.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>

namespace fs = std::filesystem;

namespace {

// The XMP toolkit and exiv2 keep the namespaces of every packet parsed in
// tables the threads share, and change them while a packet is parsed: a
// parse beside another may fail and leave the packet's XMP empty, and what
// exiv2 then writes or serialises depends on the neighbour's timing. So
// every read or write of a whole picture through exiv2 (all that parses or
// writes XMP) holds this lock, as do exiv2's own registrations. Recursive:
// a registration happens inside a parse. The readers and writers that run
// side by side do not take it: they decode a JPEG's EXIF segment alone
// (ReadExif), and need no XMP.
std::recursive_mutex& XmpMutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

void LockXmp(void* data, bool lock) {
  auto* mutex = static_cast<std::recursive_mutex*>(data);
  if (lock)
    mutex->lock();
  else
    mutex->unlock();
}

// exiv2 reports odd files on stderr; the callers get a result instead. The
// XMP toolkit starts here once, with its lock, before any reader runs.
void InitExiv2() {
  static const bool once = [] {
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    Exiv2::XmpParser::initialize(&LockXmp, &XmpMutex());
    return true;
  }();
  (void)once;
}

// The largest photo file whose tags are read (whole, into memory).
constexpr uint64_t kMaxTagFileBytes = uint64_t(1) << 30;

// A photo the user or the project names, read through the one regular-file
// check and handed to exiv2 as bytes: exiv2 opening the path itself would
// wait on a pipe for ever. The bytes stay with the image, which reads them
// in place, so a ReadImage is never moved. Made and used under XmpMutex.
struct ReadImage {
  explicit ReadImage(const fs::path& path) {
    InitExiv2();
    if (plat::ReadRegularFile(path, kMaxTagFileBytes, &own))
      throw Exiv2::Error(Exiv2::kerFileOpenFailed, path.string());
    Open(own);
  }
  // Over bytes the caller keeps until the image goes.
  explicit ReadImage(const std::string& bytes) {
    InitExiv2();
    Open(bytes);
  }
  ReadImage(const ReadImage&) = delete;
  ReadImage& operator=(const ReadImage&) = delete;

  std::string own;
  std::unique_ptr<Exiv2::Image> image;

 private:
  void Open(const std::string& bytes) {
    image.reset(Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(bytes.data()),
                                          long(bytes.size()))
                    .release());
    if (!image) throw Exiv2::Error(Exiv2::kerFileOpenFailed, "bytes");
    image->readMetadata();
  }
};

Exiv2::Image::AutoPtr OpenImage(const fs::path& path) {
  InitExiv2();
  Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(path.string(), false);
  if (!image.get()) throw Exiv2::Error(Exiv2::kerFileOpenFailed, path.string());
  image->readMetadata();
  return image;
}

const Exiv2::Exifdatum* FindTyped(const Exiv2::ExifData& data, const char* key, Exiv2::TypeId type,
                                  long count = 1) {
  auto it = data.findKey(Exiv2::ExifKey(key));
  if (it == data.end() || it->typeId() != type || it->count() < count) return nullptr;
  return &*it;
}

std::optional<std::string> ReadAscii(const Exiv2::ExifData& data, const char* key) {
  const Exiv2::Exifdatum* d = FindTyped(data, key, Exiv2::asciiString);
  if (!d) return std::nullopt;
  std::string s = d->toString();
  if (auto nul = s.find('\0'); nul != std::string::npos) s.resize(nul);
  return s;
}

std::optional<int> ReadShort(const Exiv2::ExifData& data, const char* key) {
  const Exiv2::Exifdatum* d = FindTyped(data, key, Exiv2::unsignedShort);
  if (!d) return std::nullopt;
  return int(int16_t(uint16_t(d->toLong(0))));  // the signed 16-bit view of the value
}

std::optional<ExifRational_S> RationalAt(const Exiv2::Exifdatum& d, long i) {
  if (const auto* u = dynamic_cast<const Exiv2::URationalValue*>(&d.value())) {
    if (size_t(i) >= u->value_.size()) return std::nullopt;
    return ExifRational_S{int64_t(u->value_[i].first), int64_t(u->value_[i].second)};
  }
  if (const auto* s = dynamic_cast<const Exiv2::RationalValue*>(&d.value())) {
    if (size_t(i) >= s->value_.size()) return std::nullopt;
    return ExifRational_S{int64_t(s->value_[i].first), int64_t(s->value_[i].second)};
  }
  return std::nullopt;
}

std::optional<ExifRational_S> ReadRational(const Exiv2::ExifData& data, const char* key,
                                           Exiv2::TypeId type = Exiv2::unsignedRational) {
  const Exiv2::Exifdatum* d = FindTyped(data, key, type);
  return d ? RationalAt(*d, 0) : std::nullopt;
}

std::optional<ExifDms_T> ReadDms(const Exiv2::ExifData& data, const char* key) {
  const Exiv2::Exifdatum* d = FindTyped(data, key, Exiv2::unsignedRational, 3);
  if (!d) return std::nullopt;
  ExifDms_T dms;
  for (long i = 0; i < 3; ++i) {
    auto r = RationalAt(*d, i);
    if (!r) return std::nullopt;
    dms[size_t(i)] = *r;
  }
  return dms;
}

// The tags that describe a file's own picture; copying them from another
// file would make the target unreadable (a TIFF) or lie about its size.
constexpr const char* kStructureKeys[] = {
    "Exif.Image.ImageWidth",
    "Exif.Image.ImageLength",
    "Exif.Image.BitsPerSample",
    "Exif.Image.Compression",
    "Exif.Image.PhotometricInterpretation",
    "Exif.Image.StripOffsets",
    "Exif.Image.SamplesPerPixel",
    "Exif.Image.RowsPerStrip",
    "Exif.Image.StripByteCounts",
    "Exif.Image.PlanarConfiguration",
    "Exif.Image.TileWidth",
    "Exif.Image.TileLength",
    "Exif.Image.TileOffsets",
    "Exif.Image.TileByteCounts",
    "Exif.Image.ExtraSamples",
    "Exif.Image.SampleFormat",
    "Exif.Image.Predictor",
    "Exif.Image.NewSubfileType",
};

void EraseKey(Exiv2::ExifData& data, const char* key) {
  auto it = data.findKey(Exiv2::ExifKey(key));
  if (it != data.end()) data.erase(it);
}

bool RealRename(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  return !ec;
}

ImgRenameFn g_rename = nullptr;

// Writes the new bytes of a photo beside it and renames them over it.
bool ReplaceWithBytes(const fs::path& photo, const std::string& bytes) {
  plat::NewFile tmp;
  if (tmp.Create(plat::Writer::kPhotoTags, photo)) return false;
  if (!tmp.Out().WriteAll(bytes.data(), bytes.size()) || !tmp.Out().Close()) return false;
  if (!ImgReplaceFile(tmp.Path(), photo)) return false;
  ImgKeepSibling(tmp);  // renamed over the photo
  return true;
}

// The kind of a photo by the signature at the head of its bytes.
PhotoFormat FormatOfHead(const Exiv2::byte* head, size_t size) {
  try {
    switch (Exiv2::ImageFactory::getType(head, long(size))) {
      case Exiv2::ImageType::jpeg:
        return PhotoFormat::kJpeg;
      case Exiv2::ImageType::tiff:
        return PhotoFormat::kTiff;
      default:
        return PhotoFormat::kOther;
    }
  } catch (...) {
    return PhotoFormat::kOther;
  }
}

}  // namespace

PhotoFormat DetectPhotoFormat(const fs::path& path) {
  InitExiv2();
  // The signature is all the type needs; a name that is no regular file is
  // no photo.
  plat::File f;
  if (plat::OpenRegularRead(path, &f)) return PhotoFormat::kOther;
  Exiv2::byte head[64];
  const long long n = f.Read(head, sizeof head);
  return n > 0 ? FormatOfHead(head, size_t(n)) : PhotoFormat::kOther;
}

namespace {

// The tags the items read, from what exiv2 parsed.
void TagsOf(const Exiv2::ExifData& d, ExifTags_S& out) {
  out.dateTimeOriginal = ReadAscii(d, "Exif.Photo.DateTimeOriginal");
  out.latRef = ReadAscii(d, "Exif.GPSInfo.GPSLatitudeRef");
  out.lonRef = ReadAscii(d, "Exif.GPSInfo.GPSLongitudeRef");
  out.lat = ReadDms(d, "Exif.GPSInfo.GPSLatitude");
  out.lon = ReadDms(d, "Exif.GPSInfo.GPSLongitude");
  if (const Exiv2::Exifdatum* r = FindTyped(d, "Exif.GPSInfo.GPSAltitudeRef", Exiv2::unsignedByte))
    out.altRef = int(r->toLong(0));
  out.alt = ReadRational(d, "Exif.GPSInfo.GPSAltitude");
  out.orientation = ReadShort(d, "Exif.Image.Orientation");
  out.make = ReadAscii(d, "Exif.Image.Make");
  out.model = ReadAscii(d, "Exif.Image.Model");
  out.flash = ReadShort(d, "Exif.Photo.Flash");
  out.focalLength = ReadRational(d, "Exif.Photo.FocalLength");
  out.exposureTime = ReadRational(d, "Exif.Photo.ExposureTime");
  out.fNumber = ReadRational(d, "Exif.Photo.FNumber");
  out.isoSpeed = ReadShort(d, "Exif.Photo.ISOSpeedRatings");
  out.exposureBias = ReadRational(d, "Exif.Photo.ExposureBiasValue", Exiv2::signedRational);
  const Exiv2::ExifThumbC thumb(d);
  if (std::string(thumb.mimeType()) == "image/jpeg") {
    const Exiv2::DataBuf buf = thumb.copy();
    if (buf.pData_ && buf.size_ > 0)
      out.thumbnail.assign(reinterpret_cast<const char*>(buf.pData_), size_t(buf.size_));
  }
}

// The EXIF of a picture file's bytes and what it holds beside it. A JPEG
// with at most one EXIF segment has that segment decoded alone: no XMP,
// IPTC or comment is parsed, and what lies around the segment is taken as
// bytes (from, to). Anything else is read whole under XmpMutex, and its XMP
// packet and comment are kept as they stand in the file.
struct ExifRead {
  Exiv2::ExifData exif;
  bool jpeg = false;
  size_t from = 0, to = 0;  // the JPEG's EXIF segment, or where one would go
  std::string others;       // not a JPEG: its XMP packet and comment
};

// Throws exiv2's error when the bytes cannot be read.
ExifRead ReadExif(const std::string& bytes) {
  InitExiv2();
  ExifRead r;
  size_t segments = 0;
  if (DetectPhotoFormatOfBytes(bytes) == PhotoFormat::kJpeg &&
      JpegExifSpan(bytes, &r.from, &r.to, &segments) && segments <= 1) {
    r.jpeg = true;
    constexpr size_t kHeader = 4 + 6;  // marker, length, "Exif\0\0"
    if (r.to <= r.from + kHeader) return r;
    // A block that carries an XMP packet among its tags has it parsed too.
    const std::string_view block(bytes.data() + r.from + kHeader, r.to - r.from - kHeader);
    std::unique_lock<std::recursive_mutex> lock(XmpMutex(), std::defer_lock);
    if (block.find("xmpmeta") != std::string_view::npos) lock.lock();
    Exiv2::ExifParser::decode(r.exif, reinterpret_cast<const Exiv2::byte*>(block.data()),
                              uint32_t(block.size()));
    return r;
  }
  std::lock_guard<std::recursive_mutex> lock(XmpMutex());
  const ReadImage read(bytes);
  r.exif = read.image->exifData();
  // The packet as the file holds it; Image::xmpPacket() would serialise the
  // parsed XMP anew.
  r.others = read.image->xmpData().xmpPacket() + '\0' + read.image->comment();
  return r;
}

// True when two reads hold the same beside the EXIF: a JPEG the same bytes
// before and after its EXIF segment (the picture, every other segment,
// anything after the end), anything else the same XMP packet and comment.
bool SameBesideExif(const std::string& a, const ExifRead& ra, const std::string& b,
                    const ExifRead& rb) {
  if (ra.jpeg != rb.jpeg) return false;
  if (!ra.jpeg) return ra.others == rb.others;
  return ra.from == rb.from && a.compare(0, ra.from, b, 0, rb.from) == 0 &&
         a.compare(ra.to, std::string::npos, b, rb.to, std::string::npos) == 0;
}

// The tags of a photo already in memory; none when exiv2 cannot read it.
bool ReadTagsOf(const std::string& bytes, ExifTags_S& out) {
  out = ExifTags_S();
  try {
    TagsOf(ReadExif(bytes).exif, out);
    return true;
  } catch (...) {
    out = ExifTags_S();
    return false;
  }
}

}  // namespace

bool ExifReadTags(const fs::path& path, ExifTags_S& out) {
  std::string bytes;
  if (plat::ReadRegularFile(path, kMaxTagFileBytes, &bytes)) {
    out = ExifTags_S();
    return false;
  }
  return ReadTagsOf(bytes, out);
}

bool ExifReadTagsFromBytes(const std::string& bytes, ExifTags_S& out) {
  return ReadTagsOf(bytes, out);
}

PhotoFormat DetectPhotoFormatOfBytes(const std::string& bytes) {
  InitExiv2();
  if (bytes.empty()) return PhotoFormat::kOther;
  return FormatOfHead(reinterpret_cast<const Exiv2::byte*>(bytes.data()),
                      std::min<size_t>(bytes.size(), 64));
}

void ExifPrepareThreads() {
  InitExiv2();
}

namespace {

// A tag as exiv2 reads it, to compare a photo's tags before and after a
// write: name, type, count and value bytes (in one byte order).
using TagImage = std::tuple<std::string, int, long, std::string>;

std::vector<TagImage> TagImagesOf(const Exiv2::ExifData& data,
                                  bool (*written)(const std::string&)) {
  std::vector<TagImage> v;
  v.reserve(size_t(data.count()));
  for (const Exiv2::Exifdatum& d : data) {
    std::string key = d.key();
    if (written(key)) continue;
    std::string bytes(size_t(d.size()), '\0');
    if (!bytes.empty()) d.copy(reinterpret_cast<Exiv2::byte*>(bytes.data()), Exiv2::littleEndian);
    v.emplace_back(std::move(key), int(d.typeId()), d.count(), std::move(bytes));
  }
  std::sort(v.begin(), v.end());
  return v;
}

std::string ThumbnailOf(const Exiv2::ExifData& data) {
  const Exiv2::DataBuf buf = Exiv2::ExifThumbC(data).copy();
  return buf.pData_ && buf.size_ > 0
             ? std::string(reinterpret_cast<const char*>(buf.pData_), size_t(buf.size_))
             : std::string();
}

bool EndsWithEoi(const std::string& bytes) {
  return bytes.size() >= 4 && uint8_t(bytes[bytes.size() - 2]) == 0xFF &&
         uint8_t(bytes.back()) == 0xD9;
}

// Sets tags in the bytes of a photo and checks the result before anything
// is written: a whole picture of the same kind in which every byte the
// patch did not mean to change is as it was (the picture's among them),
// every tag the original holds (maker-note tags included) is still there
// with the same value, besides those written, and the written ones read
// back as meant. False, with *out empty, whenever that is not so; the
// caller then writes the photo by another way. Many run at once, each on its
// own photo, and none parses XMP where it can be helped (ReadExif).
template <class ReadsBack>
bool PatchChecked(const std::string& photo, const std::vector<ExifPatchTag_S>& tags,
                  bool (*written)(const std::string&), ReadsBack readsBack, std::string* out) {
  out->clear();
  const PhotoFormat format = DetectPhotoFormatOfBytes(photo);
  if (format == PhotoFormat::kOther) return false;
  try {
    const ExifRead before = ReadExif(photo);
    ExifEdit_S edit;
    if (!ExifPatchBytes(photo, tags, out, &edit) || !SameBytesBesides(photo, *out, edit))
      throw std::runtime_error("bytes the patch did not mean to change differ");
    const ExifRead after = ReadExif(*out);
    const Exiv2::ExifData& was = before.exif;
    const Exiv2::ExifData& now = after.exif;
    const std::vector<TagImage> kept = TagImagesOf(was, written);
    const std::vector<TagImage> have = TagImagesOf(now, written);
    ExifTags_S read;
    TagsOf(now, read);
    if (!std::includes(have.begin(), have.end(), kept.begin(), kept.end()) ||
        ThumbnailOf(was) != ThumbnailOf(now) || !readsBack(read) ||
        !SameBesideExif(photo, before, *out, after))
      throw std::runtime_error("tags or picture differ");
  } catch (...) {
    out->clear();
    return false;
  }
  if (DetectPhotoFormatOfBytes(*out) != format ||
      (format == PhotoFormat::kJpeg && EndsWithEoi(photo) && !EndsWithEoi(*out))) {
    out->clear();
    return false;
  }
  return true;
}

// Sets tags in a photo on disk (through a link, the file it points to) by
// PatchChecked and renames the result over it.
template <class ReadsBack>
bool PatchFile(const fs::path& given, const std::vector<ExifPatchTag_S>& tags,
               bool (*written)(const std::string&), ReadsBack readsBack) {
  const fs::path photo = ImgWriteTarget(given);
  if (photo.empty()) return false;
  std::string bytes, out;
  if (plat::ReadRegularFile(photo, kMaxTagFileBytes, &bytes)) return false;
  if (!PatchChecked(bytes, tags, written, readsBack, &out)) return false;
  bytes = std::string();
  return ReplaceWithBytes(photo, out);
}

bool IsTimeKey(const std::string& key) {
  return key == "Exif.Photo.DateTimeOriginal" || key == "Exif.Image.ExifTag";
}

// The GPS directory is written whole; the offset leading to it may move.
bool IsGpsKey(const std::string& key) {
  return key.compare(0, 13, "Exif.GPSInfo.") == 0 || key == "Exif.Image.GPSTag";
}

std::vector<ExifPatchTag_S> GpsTags(const ExifGpsWrite_S& gps) {
  auto dms = [](const ExifDms_T& v) {
    std::vector<uint32_t> n;
    for (const ExifRational_S& r : v) n.insert(n.end(), {uint32_t(r.num), uint32_t(r.den)});
    return n;
  };
  // EXIF requires the version in every GPS directory (2.2.0.0).
  return {ExifPatchTag_S::Bytes(ExifDir::kGps, 0x0000, {2, 2, 0, 0}),
          ExifPatchTag_S::Ascii(ExifDir::kGps, 0x0001, gps.latRef),
          ExifPatchTag_S::Rationals(ExifDir::kGps, 0x0002, dms(gps.lat)),
          ExifPatchTag_S::Ascii(ExifDir::kGps, 0x0003, gps.lonRef),
          ExifPatchTag_S::Rationals(ExifDir::kGps, 0x0004, dms(gps.lon)),
          ExifPatchTag_S::Bytes(ExifDir::kGps, 0x0005, {gps.altRef ? 1u : 0u}),
          ExifPatchTag_S::Rationals(ExifDir::kGps, 0x0006,
                                    {uint32_t(gps.alt.num), uint32_t(gps.alt.den)})};
}

bool SameRational(const std::optional<ExifRational_S>& a, const ExifRational_S& b) {
  return a && uint32_t(a->num) == uint32_t(b.num) && uint32_t(a->den) == uint32_t(b.den);
}

bool GpsReadsBack(const ExifTags_S& t, const ExifGpsWrite_S& gps) {
  if (!t.lat || !t.lon || t.latRef != gps.latRef || t.lonRef != gps.lonRef ||
      t.altRef != int(gps.altRef) || !SameRational(t.alt, gps.alt))
    return false;
  for (size_t i = 0; i < 3; ++i)
    if (!SameRational((*t.lat)[i], gps.lat[i]) || !SameRational((*t.lon)[i], gps.lon[i]))
      return false;
  return true;
}

}  // namespace

bool ExifWriteDateTimeOriginal(const fs::path& photo, const std::string& text) {
  return PatchFile(photo, {ExifPatchTag_S::Ascii(ExifDir::kPhoto, 0x9003, text)}, &IsTimeKey,
                   [&](const ExifTags_S& t) { return t.dateTimeOriginal == text; });
}

bool ExifWriteGps(const fs::path& photo, const ExifGpsWrite_S& gps) {
  return PatchFile(photo, GpsTags(gps), &IsGpsKey,
                   [&](const ExifTags_S& t) { return GpsReadsBack(t, gps); });
}

bool ExifWriteOrientation(const fs::path& photo, int orientation) {
  try {
    std::lock_guard<std::recursive_mutex> lock(XmpMutex());
    const ReadImage read(photo);
    const Exiv2::XmpData& xmp = read.image->xmpData();
    auto said = xmp.findKey(Exiv2::XmpKey("Xmp.tiff.Orientation"));
    if (said != xmp.end() && said->toString() != std::to_string(orientation)) return false;
  } catch (...) {
    return false;
  }
  return PatchFile(
      photo, {ExifPatchTag_S::Shorts(ExifDir::kImage, 0x0112, {uint32_t(orientation)})},
      [](const std::string& key) { return key == "Exif.Image.Orientation"; },
      [&](const ExifTags_S& t) { return t.orientation == orientation; });
}

bool ExifWriteGpsToBytes(const std::string& photo, const ExifGpsWrite_S& gps, std::string* out) {
  return PatchChecked(
      photo, GpsTags(gps), &IsGpsKey, [&](const ExifTags_S& t) { return GpsReadsBack(t, gps); },
      out);
}

bool ExifCopyTags(const fs::path& from, const fs::path& to, bool upright) {
  try {
    std::lock_guard<std::recursive_mutex> lock(XmpMutex());
    const ReadImage read(from);
    Exiv2::Image* src = read.image.get();
    Exiv2::Image::AutoPtr dst = OpenImage(to);
    Exiv2::ExifData exif = src->exifData();
    Exiv2::XmpData xmp = src->xmpData();
    const Exiv2::ExifData& own = dst->exifData();
    for (const char* key : kStructureKeys) {
      EraseKey(exif, key);
      auto it = own.findKey(Exiv2::ExifKey(key));
      if (it != own.end()) exif.add(*it);
    }
    if (upright) {
      Exiv2::ExifThumb(exif).erase();
      auto said = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
      if (said != exif.end()) said->setValue("1");
      auto xmpSaid = xmp.findKey(Exiv2::XmpKey("Xmp.tiff.Orientation"));
      if (xmpSaid != xmp.end()) xmpSaid->setValue("1");
    }
    dst->setExifData(exif);
    dst->setIptcData(src->iptcData());
    dst->setXmpData(xmp);
    dst->writeMetadata();
    return true;
  } catch (...) {
    return false;
  }
}

fs::path ImgWriteTarget(const fs::path& photo) {
  std::error_code ec;
  fs::path target = photo;
  if (fs::is_symlink(fs::symlink_status(photo, ec))) {
    target = fs::canonical(photo, ec);  // the file the link points to
    if (ec) return {};
  }
  struct stat st {};
  if (::lstat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  // A file without any write permission is the user's "read-only", even for
  // a user the system would let write it.
  if ((st.st_mode & 0222) == 0 || ::access(target.c_str(), W_OK) != 0) return {};
  return target;
}

namespace {

// True when the file ends with the end-of-image marker.
bool EndsWithEoi(const fs::path& path) {
  plat::File f;
  plat::FileInfo info;
  if (f.OpenRead(path, true) || !f.Info(&info) || info.size < 4 || !f.Seek(info.size - 2))
    return false;
  unsigned char tail[2] = {};
  return f.Read(tail, 2) == 2 && tail[0] == 0xFF && tail[1] == 0xD9;
}

// Reads the written file back: a plain, non-empty file of the photo's own
// format whose tags read, and a JPEG as complete as the photo was (a write
// cut short by a full disk loses the end-of-image marker).
bool WrittenWhole(const fs::path& written, const fs::path& photo) {
  plat::File f;
  plat::FileInfo info;
  if (f.OpenRead(written, true) || !f.Info(&info) || !info.regular || info.size == 0) return false;
  f.Close();
  const PhotoFormat format = DetectPhotoFormat(photo);
  if (DetectPhotoFormat(written) != format) return false;
  try {
    std::lock_guard<std::recursive_mutex> lock(XmpMutex());
    OpenImage(written);
  } catch (...) {
    return false;
  }
  return format != PhotoFormat::kJpeg || !EndsWithEoi(photo) || EndsWithEoi(written);
}

}  // namespace

bool ImgReplaceFile(const fs::path& from, const fs::path& to) {
  const fs::path target = ImgWriteTarget(to);
  if (target.empty() || !WrittenWhole(from, target)) return false;
  // The user's tags, ratings and comments the desktop keeps on the file go
  // with it; one that cannot be copied is named once the photo is replaced.
  std::vector<plat::LostAttr> lost;
  {
    plat::File old, made;
    if (old.OpenRead(target, true) || made.OpenRead(from, true)) return false;
    lost = plat::CopyUserAttrs(old.Descriptor(), made.Descriptor());
  }
  // The new file takes the old one's mode and, where the system lets us, its
  // owner and group.
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0 || ::chmod(from.c_str(), st.st_mode & 07777) != 0)
    return false;
  if (::chown(from.c_str(), st.st_uid, st.st_gid) != 0)
    (void)!::chown(from.c_str(), uid_t(-1), st.st_gid);
  if (!plat::SyncFile(from)) return false;
  if (!(g_rename ? g_rename : &RealRename)(from, target)) return false;
  plat::NoteLostAttrs(to, std::move(lost));
  return true;
}

void SetImgRenameFn(ImgRenameFn fn) {
  g_rename = fn;
}

fs::path ImgSiblingPath(const fs::path& photo, const char* suffix) {
  fs::path p = photo;
  p += suffix;
  if (plat::CheckPathLength(p)) return {};
  return p;
}

bool ImgCopyToSibling(plat::Writer who, const fs::path& from, const fs::path& photo,
                      plat::NewFile* sibling) {
  plat::File in;
  if (plat::OpenRegularRead(from, &in) || sibling->Create(who, photo)) return false;
  plat::File& out = sibling->Out();
  bool ok = true;
  char buf[65536];
  for (;;) {
    const long long n = in.Read(buf, sizeof buf);
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    if (!out.WriteAll(buf, size_t(n))) {
      ok = false;
      break;
    }
  }
  if (out.Close() && ok) return true;
  sibling->Abandon();
  return false;
}

void ImgKeepSibling(plat::NewFile& sibling) {
  plat::File closed;
  sibling.Detach(&closed);
}

namespace {

bool IsTurnKey(const std::string& key) {
  return key == "Exif.Image.Orientation" || key == "Exif.Image.ImageWidth" ||
         key == "Exif.Image.ImageLength" || key == "Exif.Photo.PixelXDimension" ||
         key == "Exif.Photo.PixelYDimension" || key == "Exif.Iop.RelatedImageWidth" ||
         key == "Exif.Iop.RelatedImageLength" ||
         key == "Exif.Thumbnail.JPEGInterchangeFormatLength";
}

}  // namespace

bool ExifTurnKeptTags(const std::string& photo, const std::string& turned) {
  try {
    std::lock_guard<std::recursive_mutex> lock(XmpMutex());
    const ReadImage before(photo);
    const ReadImage after(turned);
    const Exiv2::ExifData& now = after.image->exifData();
    if (TagImagesOf(before.image->exifData(), &IsTurnKey) != TagImagesOf(now, &IsTurnKey))
      return false;
    const std::optional<int> orientation = ReadShort(now, "Exif.Image.Orientation");
    if (orientation && *orientation != 1) return false;
    return before.image->comment() == after.image->comment() &&
           before.image->xmpData().xmpPacket().size() ==
               after.image->xmpData().xmpPacket().size() &&
           before.image->iptcData().size() == after.image->iptcData().size();
  } catch (...) {
    return false;
  }
}

#pragma GCC diagnostic pop
