#include "store/exchange/trackexport.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "store/model/kdzmodel.h"
#include "store/model/linegeom.h"
#include "utDM/filetime.h"
#include "utDM/unifile.h"

namespace {

// Widens an ASCII run into the buffer.
void AppendAsciiN(ExportBuf_S& buf, const char* s, size_t n) {
  char16_t* p = buf.Extend(int(n));
  if (!p) return;
  for (size_t i = 0; i < n; ++i) p[i] = char16_t(static_cast<unsigned char>(s[i]));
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

ExportBuf_S::ExportBuf_S(plat::Writer who) : m_writer(who) {}

ExportBuf_S::~ExportBuf_S() {
  DropPart();
}

void ExportBuf_S::DropPart() {
  if (m_sink) uniFileClose(m_sink.get());
  m_sink.reset();
  m_part.Abandon();
}

bool ExportBuf_S::StreamTo(plat::Writer who, const char16_t* path, int encoding) {
  DropPart();
  if (failed || !path || !*path) return Note(false);
  m_writer = who;
  m_target = path;
  m_encoding = encoding;
  m_written = 0;
  if (m_part.Create(who, std::filesystem::path(m_target))) return Note(false);
  m_sink = std::make_unique<uniFile_S>();
  m_sink->encoding = encoding;
  m_sink->mode = UNIFILE_WRITE;
  if (!uniFileOpenWrite(m_part.Out().Release(), m_sink.get())) {
    m_sink.reset();
    m_part.Abandon();
    return Note(false);
  }
  return true;
}

void ExportBuf_S::Spill() {
  if (failed || length == 0) return;
  if (uniFileWrite(m_sink.get(), buffer, length) != length) {
    Note(false);
    return;
  }
  m_written += length;
  length = 0;
  buffer[0] = 0;
}

bool ExportBuf_S::WriteToFile(const char16_t* path, int encoding) {
  if (!m_sink) {
    if (failed || !path || !*path || m_writer == plat::Writer::kCount) return false;
    return plat::WriteTextFile(m_writer, std::filesystem::path(std::u16string(path)), *this,
                               encoding);
  }
  if (!path || m_target != path || m_encoding != encoding) {
    DropPart();
    return false;
  }
  Spill();
  const bool closed = uniFileClose(m_sink.get());
  m_sink.reset();
  if (failed || !closed || m_written == 0) {
    m_part.Abandon();
    return false;
  }
  return !m_part.Commit();
}

bool ExportBuf_S::Append(const char16_t* text) {
  if (!text) return false;
  int n = 0;
  while (text[n]) ++n;
  return Append(text, n);
}

bool ExportBuf_S::Append(const char16_t* text, int count) {
  if (!text) return false;
  char16_t* p = Extend(count);
  if (!p) return false;
  std::memcpy(p, text, size_t(count) * sizeof(char16_t));
  return true;
}

char16_t* ExportBuf_S::Extend(int count) {
  if (failed || count < 0) return nullptr;
  // The buffer counts in int: a text that would pass that is refused whole.
  if (count > INT_MAX - 16384 - length) {
    Note(false);
    return nullptr;
  }
  if (length + count >= capacity - 1) {
    // Grow by half the size at least, in whole steps of kExportBufUnits:
    // growing a large export one step at a time has realloc copy the whole
    // text over and over.
    long long need = (long long)length + count + 1;
    long long cap = (long long)capacity + capacity / 2;
    if (cap < need) cap = need;
    cap = (cap + kExportBufUnits - 1) / kExportBufUnits * kExportBufUnits;
    if (cap > INT_MAX) cap = need;
    if (!Grow(int(cap))) return nullptr;
  }
  char16_t* p = buffer + length;
  length += count;
  buffer[length] = 0;
  return p;
}

void AppendAscii(ExportBuf_S& buf, const char* text) {
  if (text) AppendAsciiN(buf, text, std::strlen(text));
}

void AppendAscii(ExportBuf_S& buf, const char* text, size_t n) {
  if (text) AppendAsciiN(buf, text, n);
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

namespace {

// "%f" of coordinates and altitudes, the bulk of a large export, without the
// general conversion: the value is m x 2^e exactly, so m x 10^6 x 2^e rounded
// half to even in 128-bit integers is the correctly rounded six-decimal
// value printf writes. False for values it does not cover (|v| >= 2^43,
// infinities, NaN), which take the general path.
bool FormatFixed6(double v, char* out, size_t* len) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  bool neg = bits >> 63;
  int exp = int((bits >> 52) & 0x7FF);
  uint64_t mant = bits & ((uint64_t(1) << 52) - 1);
  if (exp == 0x7FF) return false;
  if (exp == 0) {
    exp = 1;  // subnormal
  } else {
    mant |= uint64_t(1) << 52;
  }
  int shift = 1075 - exp;        // v = mant / 2^shift
  if (shift < 10) return false;  // |v| >= 2^43
  uint64_t micro;
  if (shift >= 128) {
    micro = 0;  // below 2^-75: rounds to 0
  } else {
    unsigned __int128 n = static_cast<unsigned __int128>(mant) * 1000000u;
    unsigned __int128 q = n >> shift;
    unsigned __int128 rest = n - (q << shift);
    unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
    if (rest > half || (rest == half && (q & 1))) ++q;
    micro = uint64_t(q);
  }
  char tmp[40];
  char* e = tmp + sizeof tmp;
  char* p = e;
  uint64_t frac = micro % 1000000u;
  uint64_t whole = micro / 1000000u;
  for (int i = 0; i < 6; ++i, frac /= 10) *--p = char('0' + frac % 10);
  *--p = '.';
  do {
    *--p = char('0' + whole % 10);
    whole /= 10;
  } while (whole);
  if (neg) *--p = '-';  // printf keeps the sign of -0.0 and of tiny negatives
  *len = size_t(e - p);
  std::memcpy(out, p, *len);
  return true;
}

}  // namespace

size_t FormatFixedText(char* out, double value, int decimals) {
  if (decimals < 0) decimals = 6;
  if (decimals == 6) {
    size_t n = 0;
    if (FormatFixed6(value, out, &n)) return n;
  }
  if (decimals > 40) decimals = 40;
  auto r = std::to_chars(out, out + kFixedTextMax, value, std::chars_format::fixed, decimals);
  return r.ec == std::errc() ? size_t(r.ptr - out) : 0;
}

void AppendFixed(ExportBuf_S& buf, double value, int decimals) {
  char s[kFixedTextMax];
  AppendAsciiN(buf, s, FormatFixedText(s, value, decimals));
}

size_t FormatDecText(char* out, long long value, int minDigits) {
  char s[kDecTextMax];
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
  std::memcpy(out, p, size_t(e - p));
  return size_t(e - p);
}

void AppendDec(ExportBuf_S& buf, long long value, int minDigits) {
  char s[kDecTextMax];
  AppendAsciiN(buf, s, FormatDecText(s, value, minDigits));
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
  SortLinesByTime(v);
  return v;
}

long long CountExportPoints(ptrList_T<kdzLine_C>& lines) {
  long long n = 0;
  for (auto* node = lines.head; node; node = node->next) {
    const lineSeg_S* group = node->data ? node->data->GetGroup() : nullptr;
    if (!group) continue;
    // Runs share their boundary points.
    for (const lineSeg_S* run = group->firstChild; run; run = run->next)
      n += run->pointCount - (run != group->firstChild ? 1 : 0);
  }
  return n;
}

bool BeginExport(ExportBuf_S& buf, plat::Writer who, const char16_t* path, int encoding) {
  return buf.Grow(kExportDrainUnits + kExportBufUnits) && buf.StreamTo(who, path, encoding);
}
