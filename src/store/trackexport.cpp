#include "store/trackexport.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstring>

#include "store/kdzmodel.h"
#include "utDM/filetime.h"

namespace {

// Widens an ASCII run into the buffer.
void AppendAsciiN(ExportBuf_S& buf, const char* s, size_t n) {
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
void AppendFiltered(ExportBuf_S& buf, const char16_t* text, Replace replace) {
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

bool ExportBuf_S::Append(const char16_t* text) {
  if (!text) return false;
  int n = 0;
  while (text[n]) ++n;
  return Append(text, n);
}

bool ExportBuf_S::Append(const char16_t* text, int count) {
  if (failed || !text || count < 0) return false;
  // The buffer counts in int: a text that would pass that is refused whole.
  if (count > INT_MAX - 16384 - length) return Note(false);
  return Note(TextBuf_S::Append(text, count));
}

void AppendAscii(ExportBuf_S& buf, const char* text) {
  if (text) AppendAsciiN(buf, text, std::strlen(text));
}

void AppendXmlText(ExportBuf_S& buf, const char16_t* text) {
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

void AppendCDataText(ExportBuf_S& buf, const char16_t* text) {
  AppendFiltered(buf, text, [](const char16_t* p, int* used) -> const char16_t* {
    if (p[0] != u']' || p[1] != u']' || p[2] != u'>') return nullptr;
    *used = 3;
    return u"]]]]><![CDATA[>";
  });
}

void AppendFixed(ExportBuf_S& buf, double value, int decimals) {
  if (decimals < 0) decimals = 6;
  // Room for the largest double in fixed notation with its decimals.
  char s[360];
  if (decimals > 40) decimals = 40;
  auto r = std::to_chars(s, s + sizeof s, value, std::chars_format::fixed, decimals);
  if (r.ec != std::errc()) return;
  AppendAsciiN(buf, s, size_t(r.ptr - s));
}

void AppendDec(ExportBuf_S& buf, long long value, int minDigits) {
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

// ---- points ----------------------------------------------------------------

bool ReadExportPoint(const kdzWayPoint_C* wp, ExportPoint_S& p) {
  p = ExportPoint_S();
  if (!wp) return false;
  p.lon = wp->fLongitude;
  p.lat = wp->fLatitude;
  p.alt = wp->fAltitude;
  if (!wp->GetLog(&p.time1, &p.time2, &p.speedKmh)) return true;
  p.logged = true;
  p.dated =
      FileTimeToYMDHMS(p.time1, p.time2, &p.year, &p.month, &p.day, &p.hour, &p.minute, &p.second);
  // The clock time alone is defined for any instant, before 1970 too.
  int64_t t = 0;
  FileTimeToTime64(p.time1, p.time2, &t);
  int64_t s = t % 86400;
  if (s < 0) s += 86400;
  p.clockH = int(s / 3600);
  p.clockM = int(s / 60 % 60);
  p.clockS = int(s % 60);
  return true;
}

const kdzWayPoint_C* FirstExportPoint(const kdzLine_C* line) {
  return line && line->f1stWPID ? line->GetFirstWayPoint() : nullptr;
}

const kdzWayPoint_C* NextExportPoint(const kdzWayPoint_C* wp) {
  return wp ? wp->GetNext(-1) : nullptr;
}

std::vector<kdzLine_C*> LinesByTime(ptrList_T<kdzLine_C>& lines) {
  std::vector<kdzLine_C*> v;
  v.reserve(size_t(lines.GetCount()));
  for (auto* n = lines.head; n; n = n->next)
    if (n->data) v.push_back(n->data);
  if (v.size() > 1) {
    std::stable_sort(v.begin(), v.end(), [](const kdzLine_C* a, const kdzLine_C* b) {
      return CompareLineTimes(a, b) < 0;
    });
  }
  return v;
}
