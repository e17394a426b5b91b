#include "utDM/valuestr.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "utDM/strformat.h"

namespace {
template <class Ch>
size_t Len(const Ch* text) {
  return text ? std::char_traits<Ch>::length(text) : 0;
}
}  // namespace

template <class Ch>
Ch* ValueStr_T<Ch>::NewBuf(const Ch* src, size_t n) {
  auto* b = static_cast<Ch*>(std::calloc(n + 1, sizeof(Ch)));
  if (n && src) std::memcpy(b, src, n * sizeof(Ch));
  return b;
}

template <class Ch>
ValueStr_T<Ch>::ValueStr_T(const ValueStr_T& other) {
  if (other.length) Take(NewBuf(other.buffer, size_t(other.length)), other.length);
}

template <class Ch>
ValueStr_T<Ch>::ValueStr_T(ValueStr_T&& other) noexcept
    : buffer(other.buffer), length(other.length) {
  other.buffer = nullptr;
  other.length = 0;
}

template <class Ch>
ValueStr_T<Ch>& ValueStr_T<Ch>::operator=(const ValueStr_T& other) {
  AssignFrom(other);
  return *this;
}

template <class Ch>
ValueStr_T<Ch>& ValueStr_T<Ch>::operator=(ValueStr_T&& other) noexcept {
  if (this != &other) {
    Free();
    buffer = other.buffer;
    length = other.length;
    other.buffer = nullptr;
    other.length = 0;
  }
  return *this;
}

template <class Ch>
ValueStr_T<Ch>::~ValueStr_T() {
  Free();
}

template <class Ch>
void ValueStr_T<Ch>::Take(Ch* buf, int len) {
  std::free(buffer);
  buffer = buf;
  length = len;
}

template <class Ch>
void ValueStr_T<Ch>::SetUnits(const Ch* src, size_t n) {
  if (!n) {
    Free();
    return;
  }
  Take(NewBuf(src, n), int(n));
}

template <class Ch>
void ValueStr_T<Ch>::Free() {
  std::free(buffer);
  buffer = nullptr;
  length = 0;
}

template <class Ch>
void ValueStr_T<Ch>::Format(const Ch* format, ...) {
  va_list ap;
  va_start(ap, format);
  FormatV(format, ap);
  va_end(ap);
}

template <class Ch>
void ValueStr_T<Ch>::FormatV(const Ch* format, va_list args) {
  std::basic_string<Ch> s;
  if constexpr (sizeof(Ch) == 1)
    s = VFormatA(format, args);
  else
    s = VFormatW(format, args);
  Take(NewBuf(s.data(), s.size()), int(s.size()));
}

template <class Ch>
void ValueStr_T<Ch>::Assign(const Ch* text) {
  SetUnits(text, Len(text));
}

template <class Ch>
void ValueStr_T<Ch>::AssignFrom(const ValueStr_T& other) {
  if (&other != this) SetUnits(other.buffer, size_t(other.length));
}

template <class Ch>
void ValueStr_T<Ch>::Append(const Ch* text) {
  size_t n = Len(text);
  if (!n) return;
  Ch* b = NewBuf(nullptr, size_t(length) + n);
  if (length) std::memcpy(b, buffer, size_t(length) * sizeof(Ch));
  std::memcpy(b + length, text, n * sizeof(Ch));
  Take(b, length + int(n));
}

template <class Ch>
void ValueStr_T<Ch>::Reserve(int n, bool keep) {
  if (n < 0) n = 0;
  Ch* b = NewBuf(nullptr, size_t(n));
  if (keep && buffer && length < n) std::memcpy(b, buffer, size_t(length) * sizeof(Ch));
  std::free(buffer);
  buffer = b;
}

template <class Ch>
void ValueStr_T<Ch>::TrimLeftWhile(bool (*blank)(Ch)) {
  if (!length) return;
  int i = 0;
  while (i < length && blank(buffer[i])) ++i;
  if (i) SetUnits(buffer + i, size_t(length - i));
}

template class ValueStr_T<char>;
template class ValueStr_T<char16_t>;
