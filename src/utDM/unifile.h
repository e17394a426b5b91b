#pragma once
// uniFile: text files in UTF-8 or UTF-16 little-endian, written unit by unit.
#include <cstdio>

#include "utDM/utf.h"

// Encoding codes.
enum {
  UNIFILE_ANY = 0,      // reading only: accepts 2 or 3
  UNIFILE_UTF8 = 1,     // no byte-order mark
  UNIFILE_UTF8BOM = 2,  // EF BB BF
  UNIFILE_UTF16LE = 3,  // FF FE; every bare line feed is written as CR LF
};

enum { UNIFILE_READ = 1, UNIFILE_WRITE = 2 };

struct uniFile_S {
  unsigned char open = 0;  // 1 while the stream is open
  int mode = 0;            // UNIFILE_READ or UNIFILE_WRITE
  int encoding = 0;        // 0 to 3
  FILE* stream = nullptr;
  // Writing state carried between uniFileWrite calls.
  char16_t lastUnit = 0;     // last unit written (a CR before LF is not doubled)
  char16_t pendingHigh = 0;  // high surrogate waiting for its low half
  bool failed = false;       // a write of the stream failed
};

// Opens for reading. file->encoding holds the wanted encoding (0 = any) and
// receives the one found. Only UTF-16 files (FF FE) are read by uniFileRead.
bool uniFileOpenRead(const char16_t* path, uniFile_S* file);
// Takes over a descriptor open for writing (made by the program's one
// creation path) and writes the byte-order mark of file->encoding (1, 2 or
// 3). The descriptor is closed on failure too.
bool uniFileOpenWrite(int fd, uniFile_S* file);
// Writes count units in the file's encoding. Returns count, or -1 when the
// file is not open for writing or the stream reported a write error.
int uniFileWrite(uniFile_S* file, const char16_t* units, int count);
// Reads up to 4095 UTF-16 units (stopping at a 0 unit, not stored) into a
// buffer of at least 4096 units and NUL-terminates it; returns the number
// read (0 at the end, and for files that are not UTF-16).
int uniFileRead(uniFile_S* file, char16_t* buffer);
// Closes the stream when it is open. False when flushing or closing failed,
// or when an earlier write had failed.
bool uniFileClose(uniFile_S* file);
