#pragma once
// A small JPEG whose frame header declares another picture size: a few
// kilobytes that claim a picture too large to decode.
#include <string>

namespace testenv {

// jpeg with its baseline frame header declaring width x height (each below
// 65536); empty when it has no such header.
inline std::string WithDeclaredSize(std::string jpeg, int width, int height) {
  const size_t sof = jpeg.find("\xFF\xC0");
  if (sof == std::string::npos || sof + 9 > jpeg.size()) return {};
  jpeg[sof + 5] = char(height >> 8);
  jpeg[sof + 6] = char(height & 0xFF);
  jpeg[sof + 7] = char(width >> 8);
  jpeg[sof + 8] = char(width & 0xFF);
  return jpeg;
}

}  // namespace testenv
