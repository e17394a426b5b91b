#pragma once
// The largest picture the program decodes or turns. A small file may declare
// a huge picture; decoding it would take the machine's memory, so its
// declared size is read first and such a picture is refused.
#include <cstdint>

constexpr uint64_t kMaxPicturePixels = 200'000'000;  // 200 megapixels

// The picture reader's own allocation limit, in MiB: a 32-bit picture of
// kMaxPicturePixels, rounded up, so every picture the size check lets
// through can also be decoded whole.
constexpr int kPictureAllocationLimitMiB =
    int((kMaxPicturePixels * 4 + (uint64_t(1) << 20) - 1) >> 20);

inline bool PictureTooLarge(int64_t width, int64_t height) {
  return width <= 0 || height <= 0 || uint64_t(width) * uint64_t(height) > kMaxPicturePixels;
}

// Sets the picture reader's allocation limit; called once where the program
// starts, before any thread decodes a picture.
void SetPictureAllocationLimit();
