#pragma once
// The largest picture the program decodes or turns. A small file may declare
// a huge picture; decoding it would take the machine's memory, so its
// declared size is read first and such a picture is refused.
#include <cstdint>

constexpr uint64_t kMaxPicturePixels = 200'000'000;  // 200 megapixels

inline bool PictureTooLarge(int64_t width, int64_t height) {
  return width <= 0 || height <= 0 || uint64_t(width) * uint64_t(height) > kMaxPicturePixels;
}
