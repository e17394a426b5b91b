#pragma once
// WStr_C: wide (UTF-16) value string (see utDM/valuestr.h).
#include "utDM/valuestr.h"

class WStr_C : public ValueStr_T<char16_t> {
 public:
  // New strings. FromW of null or "" gives a null buffer.
  static WStr_C FromW(const char16_t* text);
  // Widens one unit per byte (bytes read as unsigned).
  static WStr_C FromA(const char* text);
  static WStr_C FromCopy(const WStr_C& other);
  // First n units; the whole string when n <= 0 or n > its length.
  static WStr_C FromLeft(const WStr_C& other, int n);

  // Copy of another string; assigning to itself changes nothing.
  void AssignStr(const WStr_C& other);
  void AppendStr(const WStr_C& other);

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
};

// Frees an array made by WStr_C::Split and sets *array to null.
void FreeStrArray(char16_t*** array);
