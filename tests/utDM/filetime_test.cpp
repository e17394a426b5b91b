/*
 * Checks the conversion of a count of 100-nanosecond ticks, passed as high and low 32-bit halves,
 * into Unix seconds and into UTC calendar fields. One second is 10000000 ticks.
 */
#include "utDM/filetime.h"

#include <gtest/gtest.h>

namespace {
uint64_t FromUnix(int64_t seconds) {
  return uint64_t(seconds * 10000000 + int64_t(kFileTimeUnixEpoch));
}
}  // namespace

TEST(FileTime, ToTime64RoundsDown) {
  struct {
    uint64_t ft;
    int64_t t;
  } cases[] = {{kFileTimeUnixEpoch, 0},
               {kFileTimeUnixEpoch + 9999999, 0},
               {kFileTimeUnixEpoch + 10000000, 1},
               {kFileTimeUnixEpoch - 1, -1},
               {kFileTimeUnixEpoch - 10000000, -1},
               {kFileTimeUnixEpoch - 10000001, -2},
               {0, -11644473600}};
  // Division must round toward minus infinity: 10000001 ticks before the epoch is -2, where plain
  // integer division would give -1.
  for (auto& c : cases) {
    // A nonzero start value makes the cases that expect 0 fail unless the function really writes
    // its result.
    int64_t t = 12345;
    EXPECT_TRUE(FileTimeToTime64(uint32_t(c.ft >> 32), uint32_t(c.ft), &t));
    EXPECT_EQ(t, c.t) << c.ft;
  }
}

TEST(FileTime, ToYMDHMSGivesUtcFieldsWithinRange) {
  struct {
    int64_t unix;
    bool ok;
    int y, mo, d, h, mi, s;
  } cases[] = {
      {0, true, 1970, 1, 1, 0, 0, 0},
      {951782400 + 3723, true, 2000, 2, 29, 1, 2, 3},
      {1204374896, true, 2008, 3, 1, 12, 34, 56},
      {32535215999, true, 3000, 12, 31, 23, 59, 59},
      {32535216000, false, 0, 0, 0, 0, 0, 0},
      {-1, false, 0, 0, 0, 0, 0, 0},
  };
  for (auto& c : cases) {
    uint64_t ft = FromUnix(c.unix);
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    EXPECT_EQ(FileTimeToYMDHMS(uint32_t(ft >> 32), uint32_t(ft), &y, &mo, &d, &h, &mi, &s), c.ok)
        << c.unix;
    // Fields are compared only on success; 3723 seconds past midnight is 01:02:03.
    if (c.ok) {
      EXPECT_EQ(y, c.y);
      EXPECT_EQ(mo, c.mo);
      EXPECT_EQ(d, c.d);
      EXPECT_EQ(h, c.h);
      EXPECT_EQ(mi, c.mi);
      EXPECT_EQ(s, c.s);
    }
  }
}
