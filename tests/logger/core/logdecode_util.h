#pragma once
// Helpers of the log-decoder tests: decoding a built image and reading
// gpsbabel's view of the same image.
#include <cstdint>
#include <string>
#include <vector>

#include "logger/core/logdecode.h"
#include "mtkimage/mtkimage.h"

namespace logdecode_test {

struct Decoded {
  int result = -1;
  int capacity = 0;
  std::vector<LogPoint_S> points;
};

inline Decoded Decode(const std::vector<uint8_t>& image) {
  LogPointArray_S arr;
  arr.Init();
  Decoded d;
  d.result = DecodeLogImage(image.data(), image.size(), arr);
  d.capacity = arr.capacity;
  d.points.assign(arr.items, arr.items + arr.count);
  return d;
}

inline std::vector<int64_t> Times(const std::vector<LogPoint_S>& pts) {
  std::vector<int64_t> t;
  for (const LogPoint_S& p : pts) t.push_back(p.time);
  return t;
}

// One track point as gpsbabel writes it in GPX.
struct BabelPoint {
  std::string time;  // 2023-11-14T22:13:20Z
  std::string lat, lon, ele;
  double speed = 0;  // m/s
  std::string fix;
};

// Runs gpsbabel on the image's track and returns its fixes with consecutive
// repeats removed; false when gpsbabel fails.
bool BabelTrack(const std::vector<uint8_t>& image, std::vector<BabelPoint>* out);

// The decoded points in gpsbabel's notation: time, lat and lon with nine
// decimals, height with three.
std::vector<BabelPoint> AsBabel(const std::vector<LogPoint_S>& pts);

// Compares two point lists field by field; empty when they agree.
std::string Disagreement(const std::vector<BabelPoint>& ours, const std::vector<BabelPoint>& babel);

}  // namespace logdecode_test
