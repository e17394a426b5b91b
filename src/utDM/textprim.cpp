/*
 * Provides length, copy, search, comparison, case folding and conversion for NUL-terminated 8-bit
 * and UTF-16 texts. The functions handle null sources themselves, mostly as an empty text or a
 * null result. Targets of the copy functions are not measured, so the caller must supply enough
 * room. The two "ToStatic" functions return per-thread buffers, so a result must be used or copied
 * before the next call of the same function.
 */
#include "utDM/textprim.h"

#include <cstdlib>
#include <cstring>
#include <string>

size_t WcsLen(const char16_t* text) {
  if (!text) return 0;
  const char16_t* p = text;
  while (*p) ++p;
  return size_t(p - text);
}

const char* StrCopy(const char* text, char* target) {
  if (!text) {
    target[0] = 0;
    return nullptr;
  }
  while ((*target++ = *text++) != 0) {
  }
  return text;
}

const char16_t* WcsCopy(const char16_t* text, char16_t* target) {
  if (!text) {
    target[0] = 0;
    return nullptr;
  }
  while ((*target++ = *text++) != 0) {
  }
  return text;
}

char16_t* WcsDup(const char16_t* text) {
  if (!text) return nullptr;
  size_t n = WcsLen(text) + 1;
  auto* copy = static_cast<char16_t*>(std::malloc(n * sizeof(char16_t)));
  std::memcpy(copy, text, n * sizeof(char16_t));
  return copy;
}

void WcsCat(const char16_t* text, char16_t* target) {
  if (!text) {
    target[0] = 0;
    return;
  }
  WcsCopy(text, target + WcsLen(target));
}

const char* StrChr(const char* text, int c) {
  if (!text) return nullptr;
  for (; *text; ++text)
    if (*text == char(c)) return text;
  // Searching for 0 finds the terminator, as strchr does.
  return char(c) == 0 ? text : nullptr;
}

const char16_t* WcsChr(const char16_t* text, char16_t c) {
  if (!text) return nullptr;
  for (; *text; ++text)
    if (*text == c) return text;
  return c == 0 ? text : nullptr;
}

namespace {
// A one-character pattern is a plain character search; for longer ones every
// occurrence of the first character is a candidate, and the search gives up
// once the pattern's last character no longer occurs after the candidate.
template <class Ch, class ChrFn>
const Ch* FindStr(const Ch* text, const Ch* pattern, ChrFn chr) {
  if (!text || !pattern || !*text || !*pattern) return nullptr;
  size_t plen = 0;
  while (pattern[plen]) ++plen;
  if (plen == 1) return chr(text, pattern[0]);
  const Ch last = pattern[plen - 1];
  for (const Ch* cand = chr(text, pattern[0]); cand; cand = chr(cand + 1, pattern[0])) {
    // With no last character left after this candidate, no later candidate can match either.
    if (!chr(cand + 1, last)) return nullptr;
    size_t i = 1;
    while (i < plen && cand[i] == pattern[i]) ++i;
    if (i == plen) return cand;
  }
  return nullptr;
}
}  // namespace

const char* StrFindStr(const char* text, const char* pattern) {
  return FindStr(text, pattern, [](const char* t, char c) { return StrChr(t, c); });
}

const char16_t* WcsFindStr(const char16_t* text, const char16_t* pattern) {
  return FindStr(text, pattern, [](const char16_t* t, char16_t c) { return WcsChr(t, c); });
}

bool StrIsEqual(const char* a, const char* b) {
  if (!a) a = "";
  if (!b) b = "";
  return std::strcmp(a, b) == 0;
}

bool WcsIsEqual(const char16_t* a, const char16_t* b, bool ignoreCase) {
  if (!a) a = u"";
  if (!b) b = u"";
  for (;; ++a, ++b) {
    char16_t x = *a, y = *b;
    if (ignoreCase) {
      x = FoldAsciiCase(x);
      y = FoldAsciiCase(y);
    }
    // If one text ends first, its NUL differs from the other's unit, so neither pointer runs past
    // its end.
    if (x != y) return false;
    if (!x) return true;
  }
}

char16_t FoldAsciiCase(char16_t unit) {
  return (unit >= u'A' && unit <= u'Z') ? char16_t(unit + (u'a' - u'A')) : unit;
}

bool SameNoAsciiCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldAsciiCase(a[i]) != FoldAsciiCase(b[i])) return false;
  return true;
}

int WcsToInt(const char16_t* text) {
  if (!text) return 0;
  bool neg = false;
  if (*text == u'+' || *text == u'-') neg = *text++ == u'-';
  // Unsigned arithmetic makes overflow wrap instead of being undefined, and lets "-2147483648"
  // come out exactly. Leading blanks are not skipped: " 5" gives 0.
  unsigned v = 0;
  for (; *text >= u'0' && *text <= u'9'; ++text) v = v * 10u + unsigned(*text - u'0');
  return int(neg ? 0u - v : v);
}

// Units in the range without a case below, such as 198, 215, 216 and 223, come back unchanged.
char16_t FoldLatin1Letter(char16_t u) {
  if (u < 192 || u > 255) return u;
  if (u <= 197) return u'A';
  if (u == 199) return u'C';
  if (u >= 200 && u <= 203) return u'E';
  if (u >= 204 && u <= 207) return u'I';
  if (u == 209) return u'N';
  if (u >= 210 && u <= 214) return u'O';
  if (u >= 217 && u <= 220) return u'U';
  if (u == 221) return u'Y';
  if (u >= 224 && u <= 229) return u'a';
  if (u == 231) return u'c';
  if (u >= 232 && u <= 235) return u'e';
  if (u >= 236 && u <= 239) return u'i';
  if (u == 241) return u'n';
  if (u >= 242 && u <= 246) return u'o';
  if (u >= 249 && u <= 252) return u'u';
  if (u == 253 || u == 255) return u'y';
  return u;
}

const char* NarrowFoldToStatic(const char16_t* text) {
  // Per thread: the logger's reader thread formats replies too.
  thread_local char buf[1024];
  size_t n = 0;
  if (text)
    for (; text[n] && n < sizeof(buf) - 1; ++n) buf[n] = char(FoldLatin1Letter(text[n]) & 0xFF);
  buf[n] = 0;
  return buf;
}

const char16_t* WidenToStatic(const char* text) {
  thread_local std::u16string buf;
  buf.clear();
  if (text)
    for (; *text; ++text) buf.push_back(char16_t(static_cast<unsigned char>(*text)));
  return buf.c_str();
}
