// The EXIF patcher on any file: it refuses with nothing returned or returns
// a file, never reads or writes out of bounds, changes no byte but those it
// says it meant to, and never changes the picture, neither the first time
// nor when the same change is made again.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "imaging/exifpatch.h"

namespace {

std::vector<ExifPatchTag_S> Tags() {
  return {ExifPatchTag_S::Bytes(ExifDir::kGps, 0x0000, {2, 2, 0, 0}),
          ExifPatchTag_S::Ascii(ExifDir::kGps, 0x0001, "S"),
          ExifPatchTag_S::Rationals(ExifDir::kGps, 0x0002, {33, 1, 52, 1, 30125, 1000}),
          ExifPatchTag_S::Ascii(ExifDir::kGps, 0x0003, "W"),
          ExifPatchTag_S::Rationals(ExifDir::kGps, 0x0004, {8, 1, 15, 1, 1500, 1000}),
          ExifPatchTag_S::Bytes(ExifDir::kGps, 0x0005, {1}),
          ExifPatchTag_S::Rationals(ExifDir::kGps, 0x0006, {3, 1}),
          ExifPatchTag_S::Ascii(ExifDir::kPhoto, 0x9003, "2001:02:03 04:05:06"),
          ExifPatchTag_S::Shorts(ExifDir::kImage, 0x0112, {1})};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string file(reinterpret_cast<const char*>(data), size);
  JpegExifSegments(file);
  std::string out;
  ExifEdit_S edit;
  if (!ExifPatchBytes(file, Tags(), &out, &edit)) {
    if (!out.empty()) std::abort();  // a refusal returns nothing
    return 0;
  }
  // Nothing changed but what the patch says it meant to change.
  if (!SameBytesBesides(file, out, edit)) std::abort();
  // A picture the structure names in full is kept byte for byte.
  if (SamePicture(file, file) && !SamePicture(file, out)) std::abort();
  // Made again on the result, the change keeps the picture too.
  std::string again;
  if (ExifPatchBytes(out, Tags(), &again) && !SamePicture(out, again)) std::abort();
  return 0;
}
