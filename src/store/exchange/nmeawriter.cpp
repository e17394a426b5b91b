#include "store/exchange/nmeawriter.h"

#include <cmath>

#include "store/exchange/trackexport.h"
#include "store/model/kdzmodel.h"
#include "utDM/geo.h"
#include "utDM/unifile.h"

namespace {

const char16_t kHex[] = u"0123456789ABCDEF";

// "ddmm.mmmm,N" / "dddmm.mmmm,E". The minutes are rounded to whole
// ten-thousandths first, so 59.99999 minutes carries into the next degree
// instead of printing as 60.0000.
void AppendCoord(ExportBuf_S& buf, double v, bool latitude) {
  if (!std::isfinite(v)) v = 0;
  char16_t hemi = latitude ? u'N' : u'E';
  if (v < 0) {
    hemi = latitude ? u'S' : u'W';
    v = -v;
  }
  double d = std::trunc(v);
  long long deg = static_cast<long long>(d);
  long long units = std::llround((v - d) * 60.0 * 10000.0);  // 1/10000 minute
  if (units >= 600000) {
    ++deg;
    units -= 600000;
  }
  AppendDec(buf, deg, latitude ? 2 : 3);
  AppendDec(buf, units / 10000, 2);
  buf.Append(u".", 1);
  AppendDec(buf, units % 10000, 4);
  const char16_t tail[2] = {u',', hemi};
  buf.Append(tail, 2);
}

// "hhmmss", or nothing for a point without calendar fields.
void AppendClock(ExportBuf_S& buf, const ExportPoint_S& p) {
  if (!p.dated) return;
  AppendDec(buf, p.hour, 2);
  AppendDec(buf, p.minute, 2);
  AppendDec(buf, p.second, 2);
}

// Closes the sentence whose body starts at buf.buffer[start] (just after
// the "$"): "*", the checksum and a line feed.
void EndSentence(ExportBuf_S& buf, int start) {
  char16_t sum[4] = {u'*', 0, 0, u'\n'};
  NmeaChecksum(buf.buffer + start, buf.length - start, sum + 1);
  buf.Append(sum, 4);
}

}  // namespace

void NmeaChecksum(const char16_t* body, int length, char16_t out[2]) {
  unsigned x = 0;
  for (int i = 0; i < length; ++i) x ^= unsigned(body[i]) & 0xFFu;
  out[0] = kHex[x >> 4];
  out[1] = kHex[x & 15];
}

std::u16string NmeaChecksum(const char16_t* body) {
  int n = 0;
  while (body && body[n]) ++n;
  char16_t out[2];
  NmeaChecksum(body, n, out);
  return std::u16string(out, 2);
}

std::u16string NmeaCoordText(double value, bool latitude) {
  ExportBuf_S buf;
  AppendCoord(buf, value, latitude);
  return std::u16string(buf.buffer ? buf.buffer : u"", size_t(buf.length));
}

namespace {

// Appends the three sentences of one logged point; course in degrees. GGA
// comes before RMC: readers such as gpsbabel take a GGA as the start of a
// fix and merge the RMC that follows into it, so RMC first would pair each
// point's altitude with the next point's time.
void AppendNmeaPoint(ExportBuf_S& buf, const ExportPoint_S& p, double course) {
  buf.Append(u"$", 1);
  int start = buf.length;
  AppendAscii(buf, "GPGGA,");
  AppendClock(buf, p);
  buf.Append(u",", 1);
  AppendCoord(buf, p.lat, true);
  buf.Append(u",", 1);
  AppendCoord(buf, p.lon, false);
  AppendAscii(buf, ",1,00,0.0,");
  AppendFixed(buf, p.alt);
  AppendAscii(buf, ",M,0.0,M,,");
  EndSentence(buf, start);

  buf.Append(u"$", 1);
  start = buf.length;
  AppendAscii(buf, "GPRMC,");
  AppendClock(buf, p);
  AppendAscii(buf, ",A,");
  AppendCoord(buf, p.lat, true);
  buf.Append(u",", 1);
  AppendCoord(buf, p.lon, false);
  buf.Append(u",", 1);
  AppendFixed(buf, p.speedKmh / 1.852);
  buf.Append(u",", 1);
  AppendFixed(buf, course);
  buf.Append(u",", 1);
  if (p.dated) {
    // Two-digit year of the century: 1999 gives 99 and 2100 gives 00.
    AppendDec(buf, p.day, 2);
    AppendDec(buf, p.month, 2);
    AppendDec(buf, p.year % 100, 2);
  }
  AppendAscii(buf, ",,");
  EndSentence(buf, start);

  AppendAscii(buf, "$GPGSA,A,3,,,,,,,,,,,,,0.0,0.0,0.0*32\n");
}

}  // namespace

bool ExportNmea(ptrList_T<kdzLine_C>& lines, const char16_t* path) {
  if (lines.IsEmpty()) return false;
  ExportBuf_S buf;
  if (!BeginExport(buf, plat::Writer::kNmeaExport, path, UNIFILE_UTF8)) return false;
  ExportPoint_S p;
  for (const kdzLine_C* line : LinesByTime(lines)) {
    bool havePrev = false;
    double prevLon = 0, prevLat = 0;
    for (auto* wp = FirstExportPoint(line); wp; wp = NextExportPoint(wp)) {
      ReadExportPoint(wp, p);
      if (p.logged) {
        double course = havePrev ? GeoBearing(prevLon, prevLat, p.lon, p.lat) : 0;
        AppendNmeaPoint(buf, p, course);
        buf.Drain();
      }
      // Unlogged points still give the next course its start.
      havePrev = true;
      prevLon = p.lon;
      prevLat = p.lat;
    }
  }
  return buf.WriteToFile(path, UNIFILE_UTF8);
}
