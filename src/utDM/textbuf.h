#pragma once
// TextBuf_S: growable wide-text buffer in which a generated file is composed
// and then written in one call.
#include <cstdarg>

struct TextBuf_S {
  int capacity = 0;            // units
  int length = 0;              // units
  char16_t* buffer = nullptr;  // NUL-terminated after every append

  TextBuf_S() = default;
  TextBuf_S(const TextBuf_S&) = delete;
  TextBuf_S& operator=(const TextBuf_S&) = delete;
  ~TextBuf_S() { Free(); }

  // Capacity becomes n units (never below length + 1); n = 0 doubles it, or
  // makes it 8192 when there is no buffer yet. The text is kept, new room is
  // zero-filled. Returns non-zero on success; 0 when memory could not be had
  // (the buffer is then gone and the capacity 0).
  int Grow(int n);
  // Appends a text, growing in steps of 8192 units. False for a null text.
  bool Append(const char16_t* text);
  bool Append(const char16_t* text, int count);
  // Appends printf-style, locale-independent text (see utDM/strformat.h).
  bool AppendFormat(const char16_t* format, ...);
  // Length 0 and the whole buffer zero-filled.
  void Clear();
  void Free();
  // Writes the whole text in encoding 1, 2 or 3 to a descriptor open for
  // writing, which it takes over and closes. True when at least one unit was
  // written and every byte reached the file (a full disk or a failed close
  // gives false).
  bool WriteToFile(int fd, int encoding) const;
};
