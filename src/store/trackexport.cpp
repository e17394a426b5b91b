#include "store/trackexport.h"

#include <charconv>
#include <cstring>

namespace {

// Widens an ASCII run into the buffer.
void AppendAsciiN(TextBuf_S& buf, const char* s, size_t n) {
  char16_t w[512];
  while (n) {
    size_t k = n < sizeof w / sizeof w[0] ? n : sizeof w / sizeof w[0];
    for (size_t i = 0; i < k; ++i) w[i] = char16_t(static_cast<unsigned char>(s[i]));
    buf.Append(w, int(k));
    s += k;
    n -= k;
  }
}

// Units that XML 1.0 cannot hold; surrogates are judged in pairs by the caller.
bool IsBadXmlUnit(char16_t u) {
  return (u < 0x20 && u != 0x09 && u != 0x0A && u != 0x0D) || u == 0xFFFE || u == 0xFFFF;
}

bool IsHigh(char16_t u) {
  return u >= 0xD800 && u <= 0xDBFF;
}
bool IsLow(char16_t u) {
  return u >= 0xDC00 && u <= 0xDFFF;
}

// Walks text, appending runs of plain units. replace(p, &used) returns the
// text that stands for the units at p (used set to their count), or null for
// a plain unit; units XML cannot hold are dropped.
template <class Replace>
void AppendFiltered(TextBuf_S& buf, const char16_t* text, Replace replace) {
  if (!text) return;
  const char16_t* run = text;
  const char16_t* p = text;
  while (*p) {
    char16_t u = *p;
    if (IsHigh(u) && IsLow(p[1])) {
      p += 2;  // a whole pair is a plain character
      continue;
    }
    int used = 1;
    const char16_t* with = u"";
    if (!IsBadXmlUnit(u) && !IsHigh(u) && !IsLow(u)) {
      with = replace(p, &used);
      if (!with) {
        ++p;
        continue;
      }
    }
    if (p > run) buf.Append(run, int(p - run));
    buf.Append(with);
    p += used;
    run = p;
  }
  if (p > run) buf.Append(run, int(p - run));
}

}  // namespace

void AppendAscii(TextBuf_S& buf, const char* text) {
  if (text) AppendAsciiN(buf, text, std::strlen(text));
}

void AppendXmlText(TextBuf_S& buf, const char16_t* text) {
  AppendFiltered(buf, text, [](const char16_t* p, int*) -> const char16_t* {
    switch (*p) {
      case u'&':
        return u"&amp;";
      case u'<':
        return u"&lt;";
      case u'>':
        return u"&gt;";
      case u'"':
        return u"&quot;";
      case u'\'':
        return u"&apos;";
      default:
        return nullptr;
    }
  });
}

void AppendCDataText(TextBuf_S& buf, const char16_t* text) {
  AppendFiltered(buf, text, [](const char16_t* p, int* used) -> const char16_t* {
    if (p[0] != u']' || p[1] != u']' || p[2] != u'>') return nullptr;
    *used = 3;
    return u"]]]]><![CDATA[>";
  });
}

void AppendFixed(TextBuf_S& buf, double value, int decimals) {
  if (decimals < 0) decimals = 6;
  // Room for the largest double in fixed notation with its decimals.
  char s[360];
  if (decimals > 40) decimals = 40;
  auto r = std::to_chars(s, s + sizeof s, value, std::chars_format::fixed, decimals);
  if (r.ec != std::errc()) return;
  AppendAsciiN(buf, s, size_t(r.ptr - s));
}

void AppendDec(TextBuf_S& buf, long long value, int minDigits) {
  char s[48];
  char* e = s + sizeof s;
  char* p = e;
  bool neg = value < 0;
  unsigned long long v =
      neg ? 0ull - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
  do {
    *--p = char('0' + v % 10);
    v /= 10;
  } while (v);
  if (minDigits > 40) minDigits = 40;
  int width = int(e - p) + (neg ? 1 : 0);
  while (width < minDigits) {
    *--p = '0';
    ++width;
  }
  if (neg) *--p = '-';
  AppendAsciiN(buf, p, size_t(e - p));
}
