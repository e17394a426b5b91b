#pragma once
// Decoder of the logger's memory image: 64 KB sectors with a header holding the
// format mask, marker blocks, and records laid out by that mask, each closed by
// '*' and an XOR check byte. It works on bytes only (a saved image decodes the
// same as a fresh download) and knows nothing of ports or projects.
#include <cstddef>
#include <cstdint>
#include <istream>

// One decoded record; fields whose bit is absent from the format stay 0.
struct LogPoint_S {
  int64_t time;  // seconds since 1970-01-01 UTC
  int valid;     // 1 = the record has a fix
  double latitude;
  double longitude;
  float height;  // metres
  float speed;   // km/h
  uint16_t pdop, hdop, vdop;
  int push;  // 1 = written because the logger's button was pressed
};

// The decoder's output: a growable array of points in image order. The owner
// frees the items with Free (the destructor does too).
struct LogPointArray_S {
  static constexpr int kGrowStep = 8192;

  int count = 0;
  int capacity = 0;
  LogPoint_S* items = nullptr;
  bool mapped = false;  // the items live in a memory mapping of their own

  LogPointArray_S() = default;
  LogPointArray_S(const LogPointArray_S&) = delete;
  LogPointArray_S& operator=(const LogPointArray_S&) = delete;
  ~LogPointArray_S() { Free(*this); }

  // Zero-filled items for `capacity` points; false when out of memory.
  bool Init(int capacity = kGrowStep);
  // Appends one point, growing by kGrowStep or half the capacity, whichever is
  // more (items past count are undefined); false, nothing changed, when the
  // array cannot grow.
  bool Append(const LogPoint_S& point);
  static void Free(LogPointArray_S& array);
};

// Results of DecodeLogImage, as logger result codes.
constexpr int kLogDecodeOk = 0;
// A read of the stream came short, or the point array could not grow; the
// points decoded so far stay in the array.
constexpr int kLogDecodeFailed = 10;

// Decodes a whole image, from offset 0 whatever the stream's position, and
// appends every valid record that is not a repeat of the point before it.
int DecodeLogImage(std::istream& image, LogPointArray_S& points);
int DecodeLogImage(const uint8_t* image, size_t size, LogPointArray_S& points);

// Shortest record of a format (without '*' and check byte): every field once,
// the satellite block as its 4-byte id block alone.
int FixedRecordSize(uint32_t mask);
// Longest record of a format (without '*' and check byte): 32 full satellite
// entries when the format has the satellite block.
int MaxRecordSize(uint32_t mask);
