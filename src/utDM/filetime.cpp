#include "utDM/filetime.h"

namespace {
// Floor division for negative values too.
int64_t FloorDiv(int64_t a, int64_t b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// Last second that the 64-bit UTC breakdown accepts: 3000-12-31 23:59:59.
constexpr int64_t kMaxTime = 32535215999;
}  // namespace

bool FileTimeToTime64(uint32_t high, uint32_t low, int64_t* out) {
  // Unsigned difference taken as signed: times before 1970 are negative.
  int64_t ticks = int64_t(FileTimeFromWords(high, low) - kFileTimeUnixEpoch);
  *out = FloorDiv(ticks, 10000000);
  return true;
}

bool FileTimeToYMDHMS(uint32_t high, uint32_t low, int* year, int* month, int* day, int* hour,
                      int* minute, int* second) {
  int64_t t;
  FileTimeToTime64(high, low, &t);
  if (t < 0 || t > kMaxTime) return false;
  int64_t days = t / 86400;
  int64_t secs = t % 86400;
  // Civil date from days since 1970-01-01 (proleptic Gregorian).
  int64_t z = days + 719468;
  int64_t era = z / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t y = yoe + era * 400;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  int64_t d = doy - (153 * mp + 2) / 5 + 1;
  int64_t m = mp < 10 ? mp + 3 : mp - 9;
  *year = int(y + (m <= 2));
  *month = int(m);
  *day = int(d);
  *hour = int(secs / 3600);
  *minute = int(secs / 60 % 60);
  *second = int(secs % 60);
  return true;
}
