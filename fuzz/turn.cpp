// The turn of a JPEG's bytes on any file: it refuses with nothing returned
// or returns a whole JPEG that carries everything after the photo's picture
// over unchanged, never reads or writes out of bounds, and takes its own
// result again.
#include <turbojpeg.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "imaging/jpegturn.h"

namespace {

// Pictures of many megapixels only cost the fuzzer time in the picture's
// own turn; the metadata around it is what is explored here.
constexpr int64_t kMostPixels = 4'000'000;

bool Small(const std::string& file) {
  tjhandle tj = tjInitDecompress();
  if (!tj) return false;
  int w = 0, h = 0, ss = 0, cs = 0;
  const bool ok = tjDecompressHeader3(tj, reinterpret_cast<const unsigned char*>(file.data()),
                                      file.size(), &w, &h, &ss, &cs) == 0 &&
                  int64_t(w) * h <= kMostPixels;
  tjDestroy(tj);
  return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string file(reinterpret_cast<const char*>(data), size);
  if (!Small(file)) return 0;
  const ImgTurn turns[] = {ImgTurn::kCw90, ImgTurn::kCcw90, ImgTurn::k180};
  const ImgTurn turn = turns[size % 3];
  std::string out;
  if (ImgTurnJpegBytes(file, turn, true, &out) != ImgTurnOutcome::kTurned) {
    if (!out.empty()) std::abort();  // a refusal returns nothing
    return 0;
  }
  if (out.size() < 4 || uint8_t(out[0]) != 0xFF || uint8_t(out[1]) != 0xD8) std::abort();
  // Whatever follows the picture (a phone's further pictures) is the photo's.
  const size_t eoi = file.rfind("\xFF\xD9");
  if (eoi != std::string::npos && eoi + 2 < file.size()) {
    const std::string tail = file.substr(eoi + 2);
    if (out.size() < tail.size() || out.compare(out.size() - tail.size(), tail.size(), tail) != 0)
      std::abort();
  }
  std::string again;
  if (ImgTurnJpegBytes(out, turn, true, &again) != ImgTurnOutcome::kTurned && !again.empty())
    std::abort();
  return 0;
}
