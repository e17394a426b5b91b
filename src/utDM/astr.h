#pragma once
// AStr_C: 8-bit value string, same rules as WStr_C (see utDM/valuestr.h).
#include "utDM/valuestr.h"

class AStr_C : public ValueStr_T<char> {
 public:
  static AStr_C FromA(const char* text);
  // At most n bytes of text (n at least 1).
  static AStr_C FromLeftA(const char* text, int n);
  // The wide text folded like NarrowFoldToStatic (accents dropped, low byte
  // kept), without its length bound.
  static AStr_C FromW(const char16_t* text);
  static AStr_C FromCopy(const AStr_C& other);

  // Copies this string into target; onto itself changes nothing.
  void CopyTo(AStr_C& target) const;
  // Index of the first occurrence, or -1 (also for null text or empty string).
  int Find(const char* text) const;
  // count bytes from start into target (see the .cpp for the bounds).
  void Mid(int start, int count, AStr_C& target) const;
  // Decimal value as atoi reads it; 0 for an empty string.
  int ToInt() const;
  // Remove leading / trailing blanks: bytes 0x01-0x20 (control characters
  // and space). Bytes 0x80-0xFF are text, never blank. All blank -> empty.
  void TrimLeft();
  void TrimRight();
};
