#pragma once
// Windows FILETIME values (100 ns ticks since 1601-01-01 UTC) as kept in
// stored records: two 32-bit words, the high word first.
#include <cstdint>

constexpr uint64_t kFileTimeUnixEpoch = 116444736000000000ull;

inline uint64_t FileTimeFromWords(uint32_t high, uint32_t low) {
  return (uint64_t(high) << 32) | low;
}

// Seconds since 1970-01-01 00:00:00 UTC, rounded down. Always succeeds.
bool FileTimeToTime64(uint32_t high, uint32_t low, int64_t* out);
// UTC calendar fields (month 1-12). False for times before 1970 or after
// the year 3000.
bool FileTimeToYMDHMS(uint32_t high, uint32_t low, int* year, int* month, int* day, int* hour,
                      int* minute, int* second);
