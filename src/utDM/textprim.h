#pragma once
// Primitives on NUL-terminated 8-bit and UTF-16 texts.
//
// Heap texts made here (WcsDup) are allocated with malloc and released with free.
#include <cstddef>
#include <string_view>

// Number of units before the NUL; 0 for null.
size_t WcsLen(const char16_t* text);

// Copies text with its NUL into target; returns the address just past the
// source's NUL. A null text empties the target and returns null.
const char* StrCopy(const char* text, char* target);
const char16_t* WcsCopy(const char16_t* text, char16_t* target);

// Heap copy of a wide text (free with free()); null for null.
char16_t* WcsDup(const char16_t* text);

// Appends text to target; a null text empties the target.
void WcsCat(const char16_t* text, char16_t* target);

// First occurrence of a character, or null (also for a null text).
const char* StrChr(const char* text, int c);
const char16_t* WcsChr(const char16_t* text, char16_t c);

// First occurrence of pattern, or null when either is null or empty.
const char* StrFindStr(const char* text, const char* pattern);
const char16_t* WcsFindStr(const char16_t* text, const char16_t* pattern);

// Same length and same bytes. Null counts as the empty text.
bool StrIsEqual(const char* a, const char* b);

// Same length and same units; with ignoreCase, A-Z and a-z compare equal
// (no other folding). Null counts as the empty text.
bool WcsIsEqual(const char16_t* a, const char16_t* b, bool ignoreCase);

// A-Z as a-z; every other unit as it is. Names of keys, files and projects
// compare with this folding only, so that the same names match whatever the
// language of the system.
char16_t FoldAsciiCase(char16_t unit);
// Same length and the same units after FoldAsciiCase.
bool SameNoAsciiCase(std::u16string_view a, std::u16string_view b);

// Optional sign, then decimal digits up to the first non-digit; 0 when no
// digit follows or the text is null. No overflow check (wraps).
int WcsToInt(const char16_t* text);

// Base letter of an accented Latin-1 letter, else the unit itself.
char16_t FoldLatin1Letter(char16_t unit);

// Folds every unit with FoldLatin1Letter and keeps its low 8 bits. The result
// lives in a per-thread 1024-byte buffer overwritten by the next call on the
// same thread; longer texts are cut at 1023 bytes. Null or empty gives "".
const char* NarrowFoldToStatic(const char16_t* text);

// One UTF-16 unit per byte, bytes read as unsigned (0x80-0xFF become
// U+0080-U+00FF). The result lives in a per-thread buffer overwritten by the
// next call on the same thread. Null gives the empty text.
const char16_t* WidenToStatic(const char* text);
