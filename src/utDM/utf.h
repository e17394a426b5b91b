#pragma once
// UTF-16 <-> UTF-8 conversion.
#include <string>
#include <string_view>

enum Utf16ToUtf8Result {
  UTF_CONV_OK = 0,         // whole source converted
  UTF_CONV_SRC_SHORT = 1,  // the source ends inside a surrogate pair
  UTF_CONV_DST_FULL = 2,   // the next character does not fit the target
  UTF_CONV_INVALID = 3,    // a lone low surrogate, or a high one not followed by a low one
};

// Strict conversion of [*src, srcEnd) into [*dst, dstEnd). On every result
// *src and *dst are left after the last complete character converted.
int Utf16ToUtf8(const char16_t** src, const char16_t* srcEnd, char** dst, char* dstEnd);

// Lenient whole-text conversions for paths and messages: a lone surrogate
// or an invalid UTF-8 sequence becomes U+FFFD.
std::string ToUtf8(std::u16string_view text);
std::string ToUtf8(const char16_t* text);  // null gives ""
std::u16string FromUtf8(std::string_view text);
