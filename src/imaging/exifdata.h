#pragma once
// EXIF of photo files through exiv2: the tags the photo code reads, each
// taken only when it is stored with the expected type, and writes that change
// tags without touching the picture data. Every change is made on a file
// beside the photo (its path followed by a suffix) that then replaces the
// photo in one rename, so a failure at any step leaves the photo as it was
// and removes the file beside it.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "plat/file.h"

// A RATIONAL or SRATIONAL value as stored.
struct ExifRational_S {
  int64_t num = 0;
  int64_t den = 1;
};

using ExifDms_T = std::array<ExifRational_S, 3>;

// The tags the photo items read. A tag that is missing, or stored with
// another type or too few values, stays empty.
struct ExifTags_S {
  std::optional<std::string> dateTimeOriginal;  // ASCII
  std::optional<std::string> latRef, lonRef;    // ASCII
  std::optional<ExifDms_T> lat, lon;            // RATIONAL x 3
  std::optional<int> altRef;                    // BYTE
  std::optional<ExifRational_S> alt;            // RATIONAL
  std::optional<int> orientation;               // SHORT
  std::optional<std::string> make, model;       // ASCII
  std::optional<int> flash;                     // SHORT
  std::optional<ExifRational_S> focalLength;    // RATIONAL
  std::optional<ExifRational_S> exposureTime;   // RATIONAL
  std::optional<ExifRational_S> fNumber;        // RATIONAL
  std::optional<int> isoSpeed;                  // SHORT
  std::optional<ExifRational_S> exposureBias;   // SRATIONAL
  std::string thumbnail;                        // the JPEG thumbnail the camera stored
};

// The stored kinds of picture whose tags are ever written.
enum class PhotoFormat { kOther, kJpeg, kTiff };

// The kind of picture by its content (not its name).
PhotoFormat DetectPhotoFormat(const std::filesystem::path& path);

// Reads the tags of a picture exiv2 understands; false when the file cannot
// be opened or parsed. A picture without EXIF reads as success with every
// tag empty.
bool ExifReadTags(const std::filesystem::path& path, ExifTags_S& out);

// The same from the bytes of a whole picture file already read (a reader
// that needs the bytes for more than the tags reads the file only once).
bool ExifReadTagsFromBytes(const std::string& bytes, ExifTags_S& out);
// The kind of picture the bytes of a file hold.
PhotoFormat DetectPhotoFormatOfBytes(const std::string& bytes);

// The GPS tags written for a position: references, degrees-minutes-seconds,
// and the altitude with its reference (0 above, 1 below sea level).
struct ExifGpsWrite_S {
  std::string latRef, lonRef;
  ExifDms_T lat, lon;
  uint8_t altRef = 0;
  ExifRational_S alt;
};

// Suffixes of the files written beside a photo while it is being changed.
inline constexpr const char* kExifWriteSuffix = ".t";
inline constexpr const char* kTurnSuffix = ".r";

// Sets DateTimeOriginal (ASCII, "YYYY:MM:DD hh:mm:ss") of a JPEG or TIFF.
bool ExifWriteDateTimeOriginal(const std::filesystem::path& photo, const std::string& text);
// Makes the EXIF library ready for writes from several threads at once (each
// on its own file); called once before such threads start.
void ExifPrepareThreads();
// Sets the six GPS tags of a position of a JPEG or TIFF; no other GPS tag.
bool ExifWriteGps(const std::filesystem::path& photo, const ExifGpsWrite_S& gps);

// The bytes of a JPEG or TIFF file with the six GPS tags of a position set,
// made in memory from the file's bytes, for a caller that writes many photos
// and replaces them together; false when the bytes do not parse or the
// result is not a whole picture of the same kind.
bool ExifWriteGpsToBytes(const std::string& photo, const ExifGpsWrite_S& gps, std::string* out);

// Copies the EXIF, IPTC and XMP of one picture into another of ours (a new
// file, never the user's photo), in place: the target's own
// picture-structure tags (size, strips, compression) stay its own. upright:
// the target holds the source's picture already turned as its Orientation
// says, so it says Orientation 1 (EXIF and XMP) and gets no thumbnail of
// the source (which shows the picture as stored).
bool ExifCopyTags(const std::filesystem::path& from, const std::filesystem::path& to,
                  bool upright = false);

// Sets the Orientation of a JPEG or TIFF (a SHORT) and nothing else, checked
// as every tag write is: the picture shows turned, untouched. False, the
// photo as it was, when its XMP says another orientation.
bool ExifWriteOrientation(const std::filesystem::path& photo, int orientation);

// Checks a turned JPEG against the photo it was made from, before it is
// written: every EXIF tag the photo holds (maker-note tags included) reads
// the same but those a turn changes (Orientation, now 1, the picture's
// sizes and the thumbnail's length), and the comment, IPTC and XMP are as
// long as they were. False when exiv2 reads either differently or not at all.
bool ExifTurnKeptTags(const std::string& photo, const std::string& turned);

// The file a write to the photo changes: the file a link points to, or the
// photo itself. Empty when that is no plain file or one the user may not
// write (no write permission at all counts as read-only).
std::filesystem::path ImgWriteTarget(const std::filesystem::path& photo);

// Replaces a file (through a link, the file it points to) with another in one
// rename, after reading the new one back whole, giving it the old one's mode,
// owner where possible and user attributes (plat/userattrs.h: those it could
// not copy are noted under to once replaced) and flushing it to the disk;
// false leaves both as they were.
bool ImgReplaceFile(const std::filesystem::path& from, const std::filesystem::path& to);
// The rename behind ImgReplaceFile, replaceable by tests to make it fail;
// null restores the real one.
using ImgRenameFn = bool (*)(const std::filesystem::path& from, const std::filesystem::path& to);
void SetImgRenameFn(ImgRenameFn fn);

// A file beside a photo: the photo's path followed by the suffix; empty when
// that path would be too long for the system.
std::filesystem::path ImgSiblingPath(const std::filesystem::path& photo, const char* suffix);

// Makes a new file beside the photo for the writer who (plat::NewFile) as a
// copy of from, closed again, whose name is sibling->Path(). False when
// it cannot be made (a read-only folder); a partly written copy is removed.
// The copy goes when sibling does, unless ImgKeepSibling says it was
// renamed over the photo.
bool ImgCopyToSibling(plat::Writer who, const std::filesystem::path& from,
                      const std::filesystem::path& photo, plat::NewFile* sibling);
void ImgKeepSibling(plat::NewFile& sibling);
