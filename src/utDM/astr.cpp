#include "utDM/astr.h"

#include <cstdlib>
#include <cstring>

#include "utDM/textprim.h"

namespace {
// Control characters and the space; bytes from 0x80 up are text.
bool IsBlank(char c) {
  auto u = static_cast<unsigned char>(c);
  return u != 0 && u <= 32;
}
}  // namespace

AStr_C AStr_C::FromA(const char* text) {
  AStr_C s;
  s.Assign(text);
  return s;
}

AStr_C AStr_C::FromLeftA(const char* text, int n) {
  AStr_C s;
  if (!text || n < 1) return s;
  size_t len = 0;
  while (len < size_t(n) && text[len]) ++len;
  s.SetUnits(text, len);
  return s;
}

AStr_C AStr_C::FromW(const char16_t* text) {
  AStr_C s;
  size_t n = WcsLen(text);
  if (!n) return s;
  char* b = NewBuf(nullptr, n);
  for (size_t i = 0; i < n; ++i) b[i] = char(FoldLatin1Letter(text[i]) & 0xFF);
  // A unit whose low byte is 0 would end the text early; the length follows
  // the bytes up to that NUL, as for every 8-bit text.
  s.Take(b, int(std::strlen(b)));
  return s;
}

AStr_C AStr_C::FromCopy(const AStr_C& other) {
  return AStr_C(other);
}

void AStr_C::CopyTo(AStr_C& target) const {
  target.AssignFrom(*this);
}

int AStr_C::Find(const char* text) const {
  if (!text || !length) return -1;
  const char* p = StrFindStr(buffer, text);
  return p ? int(p - buffer) : -1;
}

void AStr_C::Mid(int start, int count, AStr_C& target) const {
  if (start < 0) start = 0;
  if (start >= length) {
    target.Free();
    return;
  }
  if (count < 1 || start + count > length) count = length - start;
  // The target may be this string itself.
  target.SetUnits(buffer + start, size_t(count));
}

int AStr_C::ToInt() const {
  if (!length) return 0;
  long v = std::strtol(buffer, nullptr, 10);
  if (v > 2147483647L) return 2147483647;
  if (v < -2147483647L - 1) return int(-2147483647L - 1);
  return int(v);
}

void AStr_C::TrimLeft() {
  TrimLeftWhile(IsBlank);
}

void AStr_C::TrimRight() {
  if (!length) return;
  int n = length;
  while (n > 0 && IsBlank(buffer[n - 1])) --n;
  if (n != length) SetUnits(buffer, size_t(n));
}
