/*
 * Converts text between UTF-16 and UTF-8, strictly or leniently. The strict converter moves its
 * caller's pointers forward and stops with a result code at the first character it cannot finish,
 * while the string functions put U+FFFD in place of bad input and carry on. Both ways out of
 * UTF-16 go through EncodeUtf8, which does not look for surrogates, so they pair or replace them
 * before calling it.
 */
#include "utDM/utf.h"

namespace {
inline bool IsHigh(char32_t u) {
  return u >= 0xD800 && u <= 0xDBFF;
}
inline bool IsLow(char32_t u) {
  return u >= 0xDC00 && u <= 0xDFFF;
}

// Bytes of one code point (below 0x110000); returns the count.
int EncodeUtf8(char32_t cp, char* out) {
  if (cp < 0x80) {
    out[0] = char(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = char(0xC0 | (cp >> 6));
    out[1] = char(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = char(0xE0 | (cp >> 12));
    out[1] = char(0x80 | ((cp >> 6) & 0x3F));
    out[2] = char(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = char(0xF0 | (cp >> 18));
  out[1] = char(0x80 | ((cp >> 12) & 0x3F));
  out[2] = char(0x80 | ((cp >> 6) & 0x3F));
  out[3] = char(0x80 | (cp & 0x3F));
  return 4;
}
}  // namespace

int Utf16ToUtf8(const char16_t** src, const char16_t* srcEnd, char** dst, char* dstEnd) {
  const char16_t* s = *src;
  char* d = *dst;
  int result = UTF_CONV_OK;
  while (s < srcEnd) {
    char32_t cp = *s;
    int units = 1;
    if (IsHigh(cp)) {
      // The high half is left unread, so a caller that gets more text can start again from *src
      // with the whole pair.
      if (s + 1 >= srcEnd) {
        result = UTF_CONV_SRC_SHORT;
        break;
      }
      if (!IsLow(s[1])) {
        result = UTF_CONV_INVALID;
        break;
      }
      // Each half carries 10 bits: D83D DE00 gives (0x3D << 10) + 0x200 + 0x10000 = 0x1F600.
      cp = ((cp - 0xD800) << 10) + (char32_t(s[1]) - 0xDC00) + 0x10000;
      units = 2;
    } else if (IsLow(cp)) {
      result = UTF_CONV_INVALID;
      break;
    }
    char tmp[4];
    int n = EncodeUtf8(cp, tmp);
    // Tested before any byte is copied, so the target never ends in a partial character and s
    // still points at the one that did not fit.
    if (dstEnd - d < n) {
      result = UTF_CONV_DST_FULL;
      break;
    }
    for (int i = 0; i < n; ++i) *d++ = tmp[i];
    s += units;
  }
  *src = s;
  *dst = d;
  return result;
}

std::string ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  char tmp[4];
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    if (IsHigh(cp) && i + 1 < text.size() && IsLow(text[i + 1])) {
      cp = ((cp - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00) + 0x10000;
      ++i;
    } else if (IsHigh(cp) || IsLow(cp)) {
      cp = 0xFFFD;
    }
    out.append(tmp, size_t(EncodeUtf8(cp, tmp)));
  }
  return out;
}

std::string ToUtf8(const char16_t* text) {
  return text ? ToUtf8(std::u16string_view(text)) : std::string();
}

std::u16string FromUtf8(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    char32_t cp;
    int extra;
    char32_t min;
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      // placeholder
      continue;
    } else if (b >= 0xC2 && b <= 0xDF) {
      cp = b & 0x1F, extra = 1, min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
      cp = b & 0x0F, extra = 2, min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
      cp = b & 0x07, extra = 3, min = 0x10000;
    } else {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    size_t j = 1;
    for (; j <= size_t(extra) && i + j < n; ++j) {
      unsigned char c = static_cast<unsigned char>(text[i + j]);
      if ((c & 0xC0) != 0x80) break;
      cp = (cp << 6) | (c & 0x3F);
    }
    if (j != size_t(extra) + 1 || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out.push_back(0xFFFD);
      i += j;  // skip the lead byte and the continuation bytes seen
      continue;
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(char16_t(0xD800 + (cp >> 10)));
      out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(char16_t(cp));
    }
    i += j;
  }
  return out;
}
