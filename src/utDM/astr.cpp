#include "utDM/astr.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "utDM/strformat.h"
#include "utDM/textprim.h"

namespace {
// New zero-filled buffer of n + 1 bytes holding n bytes of src.
char* NewBuf(const char* src, size_t n) {
  auto* b = static_cast<char*>(std::calloc(n + 1, 1));
  if (n && src) std::memcpy(b, src, n);
  return b;
}

// Control characters and the space; bytes from 0x80 up are text.
inline bool IsBlank(char c) {
  auto u = static_cast<unsigned char>(c);
  return u != 0 && u <= 32;
}
}  // namespace

AStr_C::AStr_C(const AStr_C& other) {
  if (other.length) Take(NewBuf(other.buffer, size_t(other.length)), other.length);
}

AStr_C::AStr_C(AStr_C&& other) noexcept : buffer(other.buffer), length(other.length) {
  other.buffer = nullptr;
  other.length = 0;
}

AStr_C& AStr_C::operator=(const AStr_C& other) {
  other.CopyTo(*this);
  return *this;
}

AStr_C& AStr_C::operator=(AStr_C&& other) noexcept {
  if (this != &other) {
    Free();
    buffer = other.buffer;
    length = other.length;
    other.buffer = nullptr;
    other.length = 0;
  }
  return *this;
}

AStr_C::~AStr_C() {
  Free();
}

void AStr_C::Take(char* buf, int len) {
  std::free(buffer);
  buffer = buf;
  length = len;
}

void AStr_C::Free() {
  std::free(buffer);
  buffer = nullptr;
  length = 0;
}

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
  if (len) s.Take(NewBuf(text, len), int(len));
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

void AStr_C::Format(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  FormatV(format, ap);
  va_end(ap);
}

void AStr_C::FormatV(const char* format, va_list args) {
  std::string s = VFormatA(format, args);
  Take(NewBuf(s.data(), s.size()), int(s.size()));
}

void AStr_C::Assign(const char* text) {
  size_t n = text ? std::strlen(text) : 0;
  if (!n) {
    Free();
    return;
  }
  Take(NewBuf(text, n), int(n));
}

void AStr_C::CopyTo(AStr_C& target) const {
  if (&target == this) return;
  if (!length) {
    target.Free();
    return;
  }
  target.Take(NewBuf(buffer, size_t(length)), length);
}

void AStr_C::Append(const char* text) {
  size_t n = text ? std::strlen(text) : 0;
  if (!n) return;
  char* b = NewBuf(nullptr, size_t(length) + n);
  if (length) std::memcpy(b, buffer, size_t(length));
  std::memcpy(b + length, text, n);
  Take(b, length + int(n));
}

void AStr_C::Reserve(int n, bool keep) {
  if (n < 0) n = 0;
  char* b = NewBuf(nullptr, size_t(n));
  if (keep && buffer && length < n) std::memcpy(b, buffer, size_t(length));
  std::free(buffer);
  buffer = b;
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
  char* b = NewBuf(buffer + start, size_t(count));
  target.Take(b, count);
}

int AStr_C::ToInt() const {
  if (!length) return 0;
  long v = std::strtol(buffer, nullptr, 10);
  if (v > 2147483647L) return 2147483647;
  if (v < -2147483647L - 1) return int(-2147483647L - 1);
  return int(v);
}

void AStr_C::TrimLeft() {
  if (!length) return;
  int i = 0;
  while (i < length && IsBlank(buffer[i])) ++i;
  if (!i) return;
  if (i == length) {
    Free();
    return;
  }
  Take(NewBuf(buffer + i, size_t(length - i)), length - i);
}

void AStr_C::TrimRight() {
  if (!length) return;
  int n = length;
  while (n > 0 && IsBlank(buffer[n - 1])) --n;
  if (n == length) return;
  if (!n) {
    Free();
    return;
  }
  Take(NewBuf(buffer, size_t(n)), n);
}
