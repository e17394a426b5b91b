#pragma once
// Quarter and half turns of JPEG photos. The picture turns losslessly on its
// DCT blocks (libturbojpeg) and only when the turn is perfect, so no edge is
// trimmed, or through its pixels, re-encoded. A turned JPEG carries the
// photo's APP and COM segments over byte for byte; only Orientation (to 1),
// the picture's sizes, the EXIF thumbnail (turned within its own bytes) and
// a phone's picture index change, each where it stands, and every other
// byte and tag is compared before the turned file replaces the photo in one
// rename. A photo whose other contents would not come through so stays as
// it was; a failure leaves the photo as it was too. A TIFF is never turned
// through its pixels: its other pages, colour profile and tags would not all
// come over.
#include <filesystem>
#include <string>

// kNone rewrites the file upright without turning it (Orientation 1).
enum class ImgTurn { kNone, kCw90, kCcw90, k180 };

enum class ImgTurnOutcome {
  kTurned,
  // Turning the picture would change more of the file than the picture, its
  // orientation, its sizes and its thumbnail's picture (metadata among the
  // tables or told twice, a picture index or a thumbnail that cannot change
  // in place, a tag that would read differently): the file is as it was.
  kCannotKeep,
  kFailed,
};

// The turn of the bytes of a JPEG: *out is the whole turned file when
// kTurned. Lossless fails for an imperfect turn and for a picture that is cut
// short or broken.
ImgTurnOutcome ImgTurnJpegBytes(const std::string& src, ImgTurn turn, bool lossless,
                                std::string* out);
// The same on a photo file, which the turned one replaces when kTurned.
ImgTurnOutcome ImgTurnJpeg(const std::filesystem::path& photo, ImgTurn turn, bool lossless);

// False when the photo is not a JPEG, the turn would not be perfect (a
// partial block at the edge that turns into the top or left), would not
// keep the rest of the file, or the file cannot be written.
bool ImgTurnJpegLossless(const std::filesystem::path& photo, ImgTurn turn);

// Turns a JPEG's decoded pixels and writes them at quality 98; false for
// other formats, for a JPEG whose data is damaged or cut short and for one
// whose rest would not come through.
bool ImgTurnPixels(const std::filesystem::path& photo, ImgTurn turn);

// True when the photo's picture is cut short or does not decode (the reason a
// turn of a readable, writable photo fails). False for a picture too large to
// decode and a file that cannot be read at all: those have their own reasons.
bool ImgPictureDamaged(const std::filesystem::path& photo);

// Quality of JPEGs the photo code re-encodes (turns through pixels, resized
// copies).
constexpr int kPhotoJpegQuality = 98;
