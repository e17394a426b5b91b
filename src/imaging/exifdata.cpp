#include "imaging/exifdata.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "plat/file.h"
#include "plat/fileops.h"
#include "plat/userattrs.h"

// exiv2 0.27 hands images out as std::auto_ptr.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>

namespace fs = std::filesystem;

namespace {

// exiv2 reports odd files on stderr; the callers get a result instead.
void InitExiv2() {
  static const bool once = [] {
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    return true;
  }();
  (void)once;
}

// The largest photo file whose tags are read (whole, into memory).
constexpr uint64_t kMaxTagFileBytes = uint64_t(1) << 30;

// A photo the user or the project names, read through the one regular-file
// check and handed to exiv2 as bytes: exiv2 opening the path itself would
// wait on a pipe for ever. The bytes stay with the image, which reads them
// in place, so a ReadImage is never moved.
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

void SetAscii(Exiv2::ExifData& data, const char* key, const std::string& text) {
  Exiv2::AsciiValue v;
  v.read(text);  // read() adds the NUL the count includes; the constructor does not
  data[key].setValue(&v);
}

void SetURational(Exiv2::ExifData& data, const char* key, const ExifRational_S* r, size_t n) {
  Exiv2::URationalValue v;
  for (size_t i = 0; i < n; ++i) v.value_.emplace_back(uint32_t(r[i].num), uint32_t(r[i].den));
  data[key].setValue(&v);
}

void SetShort(Exiv2::ExifData& data, const char* key, uint16_t value) {
  Exiv2::UShortValue v;
  v.value_.push_back(value);
  data[key].setValue(&v);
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

// Orientation 1, the picture's own pixel dimensions, and no embedded
// preview (it would still show the old orientation).
void MarkUpright(Exiv2::ExifData& exif, Exiv2::XmpData& xmp, int width, int height) {
  SetShort(exif, "Exif.Image.Orientation", 1);
  const std::pair<const char*, int> dims[] = {{"Exif.Photo.PixelXDimension", width},
                                              {"Exif.Photo.PixelYDimension", height}};
  for (const auto& [key, value] : dims) {
    auto it = exif.findKey(Exiv2::ExifKey(key));
    if (it == exif.end() || width <= 0 || height <= 0) continue;
    Exiv2::ULongValue v;
    v.value_.push_back(uint32_t(value));
    it->setValue(&v);
  }
  Exiv2::ExifThumb(exif).erase();
  auto x = xmp.findKey(Exiv2::XmpKey("Xmp.tiff.Orientation"));
  if (x != xmp.end()) x->setValue("1");
}

bool RealRename(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  return !ec;
}

ImgRenameFn g_rename = nullptr;

// Copies the photo beside itself, lets edit change the copy's tags, and
// renames the copy over the photo.
template <class Edit>
bool EditBeside(const fs::path& given, Edit edit) {
  const fs::path photo = ImgWriteTarget(given);
  if (photo.empty() || DetectPhotoFormat(photo) == PhotoFormat::kOther) return false;
  plat::NewFile tmp;
  if (!ImgCopyToSibling(plat::Writer::kPhotoTags, photo, photo, &tmp)) return false;
  bool ok = false;
  try {
    Exiv2::Image::AutoPtr image = OpenImage(tmp.Path());
    edit(image->exifData());
    // The edit touches only EXIF: the XMP packet goes back as it was read,
    // not re-serialised (which would rename its toolkit).
    image->writeXmpFromPacket(true);
    image->writeMetadata();
    ok = true;
  } catch (...) {
  }
  if (ok) ok = ImgReplaceFile(tmp.Path(), photo);
  if (ok) ImgKeepSibling(tmp);  // renamed over the photo
  return ok;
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

// The tags of a photo on disk or already in memory; none when exiv2 cannot
// read it.
template <class Source>
bool ReadTagsOf(const Source& source, ExifTags_S& out) {
  out = ExifTags_S();
  try {
    const ReadImage read(source);
    TagsOf(read.image->exifData(), out);
    return true;
  } catch (...) {
    out = ExifTags_S();
    return false;
  }
}

}  // namespace

bool ExifReadTags(const fs::path& path, ExifTags_S& out) {
  return ReadTagsOf(path, out);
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

bool ExifWriteDateTimeOriginal(const fs::path& photo, const std::string& text) {
  return EditBeside(photo,
                    [&](Exiv2::ExifData& d) { SetAscii(d, "Exif.Photo.DateTimeOriginal", text); });
}

void ExifPrepareThreads() {
  InitExiv2();
  Exiv2::XmpParser::initialize();
}

namespace {

void SetGps(Exiv2::ExifData& d, const ExifGpsWrite_S& gps) {
  SetAscii(d, "Exif.GPSInfo.GPSLatitudeRef", gps.latRef);
  SetAscii(d, "Exif.GPSInfo.GPSLongitudeRef", gps.lonRef);
  Exiv2::Value::AutoPtr ref = Exiv2::Value::create(Exiv2::unsignedByte);
  ref->read(gps.altRef ? "1" : "0");
  d["Exif.GPSInfo.GPSAltitudeRef"].setValue(ref.get());
  SetURational(d, "Exif.GPSInfo.GPSLatitude", gps.lat.data(), 3);
  SetURational(d, "Exif.GPSInfo.GPSLongitude", gps.lon.data(), 3);
  SetURational(d, "Exif.GPSInfo.GPSAltitude", &gps.alt, 1);
}

bool EndsWithEoi(const std::string& bytes) {
  return bytes.size() >= 4 && uint8_t(bytes[bytes.size() - 2]) == 0xFF &&
         uint8_t(bytes.back()) == 0xD9;
}

}  // namespace

bool ExifWriteGps(const fs::path& photo, const ExifGpsWrite_S& gps) {
  return EditBeside(photo, [&](Exiv2::ExifData& d) { SetGps(d, gps); });
}

bool ExifWriteGpsToBytes(const std::string& photo, const ExifGpsWrite_S& gps, std::string* out) {
  out->clear();
  const PhotoFormat format = DetectPhotoFormatOfBytes(photo);
  if (format == PhotoFormat::kOther) return false;
  try {
    ReadImage edit(photo);
    SetGps(edit.image->exifData(), gps);
    // As in the file writes: the XMP packet goes back as it was read.
    edit.image->writeXmpFromPacket(true);
    edit.image->writeMetadata();
    Exiv2::BasicIo& io = edit.image->io();
    if (io.open() != 0) return false;
    out->resize(size_t(io.size()));
    const bool whole = io.read(reinterpret_cast<Exiv2::byte*>(out->data()), long(out->size())) ==
                       long(out->size());
    io.close();
    if (!whole || out->empty()) {
      out->clear();
      return false;
    }
    // What goes to the disk must read back as a whole picture of its kind.
    const ReadImage check(*out);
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

bool ExifCopyTags(const fs::path& from, const fs::path& to, bool resetOrientation) {
  try {
    const ReadImage read(from);
    Exiv2::Image* src = read.image.get();
    Exiv2::Image::AutoPtr dst = OpenImage(to);
    Exiv2::ExifData exif = src->exifData();
    const Exiv2::ExifData& own = dst->exifData();
    for (const char* key : kStructureKeys) {
      EraseKey(exif, key);
      auto it = own.findKey(Exiv2::ExifKey(key));
      if (it != own.end()) exif.add(*it);
    }
    Exiv2::XmpData xmp = src->xmpData();
    if (resetOrientation) MarkUpright(exif, xmp, dst->pixelWidth(), dst->pixelHeight());
    dst->setExifData(exif);
    dst->setIptcData(src->iptcData());
    dst->setXmpData(xmp);
    dst->writeMetadata();
    return true;
  } catch (...) {
    return false;
  }
}

bool ExifResetOrientation(const fs::path& path, int width, int height) {
  try {
    Exiv2::Image::AutoPtr image = OpenImage(path);
    MarkUpright(image->exifData(), image->xmpData(), width, height);
    image->writeMetadata();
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

#pragma GCC diagnostic pop
