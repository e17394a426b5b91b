#pragma once
// ValueStr_T: the value string behind AStr_C (8-bit) and WStr_C (UTF-16).
//
// The buffer is null or holds `length` units and a NUL; both mean "empty"
// when length is 0. Every copy owns its own exact-size heap buffer (no
// spare capacity, no sharing), zero-filled over its whole size. The
// destructor frees like Free().
#include <cstdarg>
#include <cstddef>

template <class Ch>
class ValueStr_T {
 public:
  Ch* buffer = nullptr;
  int length = 0;

  ValueStr_T() = default;
  ValueStr_T(const ValueStr_T& other);
  ValueStr_T(ValueStr_T&& other) noexcept;
  ValueStr_T& operator=(const ValueStr_T& other);
  ValueStr_T& operator=(ValueStr_T&& other) noexcept;
  ~ValueStr_T();

  // The text, never null ("" for an empty string).
  const Ch* c_str() const { return buffer ? buffer : kEmpty; }
  bool IsEmpty() const { return length == 0; }

  void Free();
  // printf-style, locale-independent (see utDM/strformat.h); in the wide
  // string "%s" reads a const char16_t*.
  void Format(const Ch* format, ...);
  void FormatV(const Ch* format, va_list args);
  // Copy of text; null counts as empty.
  void Assign(const Ch* text);
  void Append(const Ch* text);
  // New buffer of n + 1 units; keeps the old text when keep is set and the
  // old length is below n, else starts empty. length is not changed.
  void Reserve(int n, bool keep);

 protected:
  static constexpr Ch kEmpty[1] = {};
  // New zero-filled buffer of n + 1 units holding n units of src (none
  // when src is null).
  static Ch* NewBuf(const Ch* src, size_t n);
  void Take(Ch* buf, int len);
  // The n units of src, which may lie in this string's own buffer; no
  // buffer for none.
  void SetUnits(const Ch* src, size_t n);
  // Copy of another string; copying onto itself changes nothing.
  void AssignFrom(const ValueStr_T& other);
  // Drops the leading units for which blank is true.
  void TrimLeftWhile(bool (*blank)(Ch));
};

extern template class ValueStr_T<char>;
extern template class ValueStr_T<char16_t>;
