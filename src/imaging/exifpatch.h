#pragma once
// Tag changes made without re-laying the EXIF a camera wrote: a changed
// directory is written again after the end of the TIFF structure and the one
// offset that leads to it is pointed there, so every other byte (maker notes
// whose offsets count from anywhere, thumbnails, previews) keeps its place.
// A tag that already holds a value of the same type and size keeps its
// entry, and its value is changed where it stands when those bytes belong
// to it alone (not to the header, a directory, another value, a strip, tile
// or thumbnail), so writing a photo again does not make it grow.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The directories a change can reach.
enum class ExifDir { kImage, kPhoto, kGps };

// One tag to set: its value as it goes to the file, the numbers in the
// file's byte order when written (type 1 BYTE, 2 ASCII, 3 SHORT, 5 RATIONAL).
struct ExifPatchTag_S {
  ExifDir dir = ExifDir::kImage;
  uint16_t tag = 0;
  uint16_t type = 0;
  std::vector<uint32_t> numbers;  // BYTE, SHORT, or RATIONAL as num, den pairs
  std::string ascii;              // ASCII without its NUL

  static ExifPatchTag_S Ascii(ExifDir dir, uint16_t tag, const std::string& text);
  static ExifPatchTag_S Bytes(ExifDir dir, uint16_t tag, std::vector<uint32_t> values);
  static ExifPatchTag_S Shorts(ExifDir dir, uint16_t tag, std::vector<uint32_t> values);
  static ExifPatchTag_S Rationals(ExifDir dir, uint16_t tag, std::vector<uint32_t> numDen);
};

// What an edit of a file's bytes meant to change: stretches of the old bytes
// rewritten where they stand (all before `from`), and the old bytes
// [from, to) replaced by `length` new ones (an insertion when from == to).
struct ExifEdit_S {
  std::vector<std::pair<uint64_t, uint64_t>> spans;
  uint64_t from = 0, to = 0, length = 0;
};

// True when now is was with only what the edit meant changed: every other
// byte the same, in the same order.
bool SameBytesBesides(const std::string& was, const std::string& now, const ExifEdit_S& edit);

// The bytes of a JPEG or TIFF file with the tags set as described above. A
// JPEG without EXIF gets a new EXIF segment after its JFIF header, holding
// the image directory EXIF requires (resolution 72 dpi, centred chroma).
// False, with *out empty, when a tag is not one the encoder writes (a type
// other than BYTE, ASCII, SHORT, RATIONAL, or a number too large for its
// type) or the file is no JPEG or TIFF this can change: a damaged directory,
// a value, strip, tile or thumbnail starting in the header, lying inside a
// directory or reaching past the end of the block, a BigTIFF, a
// JPEG with two EXIF segments, or an EXIF segment that would grow past what
// a JPEG segment holds. A value is rewritten in place only where the block
// says who owns every byte: one with strips, tiles or tables of unknown
// extent (a length missing, unpaired or shorter than its rows), or an entry
// of a directory or type this does not know, gets its values after the
// block. *edit, when given, says what the change meant to change.
bool ExifPatchBytes(const std::string& file, const std::vector<ExifPatchTag_S>& tags,
                    std::string* out, ExifEdit_S* edit = nullptr);

// Test hook: called with every file a patch (ExifPatchBytes) or a turn
// made, before it is checked; a test changes a byte there that the edit did
// not mean to change, as a fault of the patcher would. Null: no fault.
using ExifMadeFaultFn = void (*)(std::string& made);
void SetExifMadeFault(ExifMadeFaultFn fn);
// Calls the hook on made, where one is set.
void ExifMadeFault(std::string& made);

// How many bytes from off on, at most size, a TIFF block proves belong to
// what the entry standing at `entry` points at alone (a thumbnail's own
// room): 0 when the block is damaged or holds data of unknown extent.
uint64_t ExifOwnedRoom(const std::string& block, size_t entry, uint64_t off, uint64_t size);

// How many EXIF segments a JPEG holds before its picture (0 for anything else).
size_t JpegExifSegments(const std::string& file);

// Where the first EXIF segment of a JPEG stands, its marker included:
// [*from, *to), or the empty place a new one would go when it has none;
// *segments counts them. False when the bytes are no JPEG whose segments
// lead to its picture.
bool JpegExifSpan(const std::string& file, size_t* from, size_t* to, size_t* segments);

// True when two JPEG or TIFF files hold the same picture bytes: a JPEG's from
// its start of scan on, a TIFF's strips, tiles and thumbnails in the order
// its directories give them.
bool SamePicture(const std::string& a, const std::string& b);
