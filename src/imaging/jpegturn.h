#pragma once
// Quarter and half turns of photo files. A JPEG turns losslessly on its DCT
// blocks (libturbojpeg) and only when the turn is perfect, so no edge is
// trimmed; any photo can also turn through its pixels, which for a JPEG
// means re-encoding and for a TIFF loses nothing. A turned JPEG carries the
// photo's APP and COM segments over byte for byte; only Orientation (to 1),
// the picture's sizes, the EXIF thumbnail (turned in its own bytes) and a
// phone's picture index change, each where it stands. The turned file
// replaces the photo in one rename; a failure leaves the photo as it was.
#include <filesystem>
#include <string>

// kNone rewrites the file upright without turning it (Orientation 1).
enum class ImgTurn { kNone, kCw90, kCcw90, k180 };

enum class ImgTurnOutcome {
  kTurned,
  // The photo's metadata cannot come over in place (a value stored another
  // way, metadata among the tables, two EXIF segments): the caller copies
  // the tags into the turned picture by another way.
  kNeedsTagCopy,
  kFailed,
};

// The turn of the bytes of a JPEG: *out is the whole turned file when
// kTurned; *bare (when given) the turned picture without the photo's
// metadata when kNeedsTagCopy. Lossless fails for an imperfect turn and for
// a picture that is cut short or broken.
ImgTurnOutcome ImgTurnJpegBytes(const std::string& src, ImgTurn turn, bool lossless,
                                std::string* out, std::string* bare);
// The same on a photo file, which the turned one replaces when kTurned.
ImgTurnOutcome ImgTurnJpeg(const std::filesystem::path& photo, ImgTurn turn, bool lossless,
                           std::string* bare);

// False when the photo is not a JPEG, the turn would not be perfect (a
// partial block at the edge that turns into the top or left), or the file
// cannot be written.
bool ImgTurnJpegLossless(const std::filesystem::path& photo, ImgTurn turn);

// Turns the decoded pixels and writes them in the photo's own format (JPEG
// at quality 98, TIFF compressed without loss); false for other formats and
// for a JPEG whose data is damaged or cut short.
bool ImgTurnPixels(const std::filesystem::path& photo, ImgTurn turn);

// True when the photo's picture is cut short or does not decode (the reason a
// turn of a readable, writable photo fails). False for a picture too large to
// decode and a file that cannot be read at all: those have their own reasons.
bool ImgPictureDamaged(const std::filesystem::path& photo);

// Quality of JPEGs the photo code re-encodes (turns through pixels, resized
// copies).
constexpr int kPhotoJpegQuality = 98;
