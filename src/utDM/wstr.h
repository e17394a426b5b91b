#pragma once
// WStr_C: wide (UTF-16) value string.
//
// The buffer is null or holds `length` units and a NUL; both mean "empty"
// when length is 0. Every copy owns its own exact-size heap buffer (no
// spare capacity, no sharing). The destructor frees like Free().
#include <cstdarg>

class WStr_C {
 public:
  char16_t* buffer = nullptr;
  int length = 0;

  WStr_C() = default;
  WStr_C(const WStr_C& other);
  WStr_C(WStr_C&& other) noexcept;
  WStr_C& operator=(const WStr_C& other);
  WStr_C& operator=(WStr_C&& other) noexcept;
  ~WStr_C();

  // New strings. FromW of null or "" gives a null buffer.
  static WStr_C FromW(const char16_t* text);
  // Widens one unit per byte (bytes read as unsigned).
  static WStr_C FromA(const char* text);
  static WStr_C FromCopy(const WStr_C& other);
  // First n units; the whole string when n <= 0 or n > its length.
  static WStr_C FromLeft(const WStr_C& other, int n);

  // The text, never null ("" for an empty string).
  const char16_t* c_str() const { return buffer ? buffer : u""; }
  bool IsEmpty() const { return length == 0; }

  // printf-style, locale-independent; "%s" reads a const char16_t* (see
  // utDM/strformat.h).
  void Format(const char16_t* format, ...);
  void FormatV(const char16_t* format, va_list args);
  // Copy of text; null counts as empty.
  void Assign(const char16_t* text);
  // Copy of another string; assigning to itself changes nothing.
  void AssignStr(const WStr_C& other);
  void Append(const char16_t* text);
  void AppendStr(const WStr_C& other);
  // New buffer of n + 1 units; keeps the old text when keep is set and the
  // old length is below n, else starts empty. length is not changed.
  void Reserve(int n, bool keep);
  void Free();

  // Removes leading U+0020 blanks.
  void TrimLeft();
  void BackslashToSlash();
  // LF -> "<br />", CR dropped, "<" -> "&lt;", ">" -> "&gt;"; "&" stays.
  void EscapeHtml();
  // Drops every tag "<...>" and puts CR LF where each tag ended.
  void StripTags();
  // Drops trailing LFs then trailing CRs; escapes tab, LF, CR, '"', '\'' and
  // '\\' with a backslash, for a quoted script literal.
  void EscapeJs();
  // Splits at any of the separator characters; runs of separators count as
  // one, no part is empty, at most 4095 parts. *out receives a malloc'ed
  // array of malloc'ed texts ending with null (free it with FreeStrArray).
  // Returns the number of parts; 0 and no array for an empty string or an
  // empty separator set.
  int Split(const char16_t* separators, char16_t*** out) const;

 private:
  void Take(char16_t* buf, int len);
};

// Frees an array made by WStr_C::Split and sets *array to null.
void FreeStrArray(char16_t*** array);
