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

// The largest EXIF thumbnail turned with its photo (a camera's are 160 x
// 120, and the segment holding one has 64 KB): a few bytes may declare any
// size, and one that large is no thumbnail to decode.
constexpr int kMaxThumbnailSide = 1024;

inline bool ThumbnailTooLarge(int width, int height) {
  return width <= 0 || height <= 0 || width > kMaxThumbnailSide || height > kMaxThumbnailSide;
}

// Sets the picture reader's allocation limit; called once where the program
// starts, before any thread decodes a picture.
void SetPictureAllocationLimit();
