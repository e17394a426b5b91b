#include "store/exchange/gpxwriter.h"

#include <cstring>
#include <string_view>

#include "store/exchange/trackexport.h"
#include "store/model/kdzmodel.h"
#include "utDM/unifile.h"

namespace {

const char kGpxHead[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<gpx version=\"1.1\" creator=\"Palvern Zade Inc.\""
    " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
    " xmlns=\"http://www.topografix.com/GPX/1/1\""
    " xsi:schemaLocation=\"http://www.topografix.com/GPX/1/1"
    " http://www.topografix.com/GPX/1/1/gpx.xsd"
    " http://www.topografix.com/GPX/gpx_overlay/0/3"
    " http://www.topografix.com/GPX/gpx_overlay/0/3/gpx_overlay.xsd"
    " http://www.topografix.com/GPX/gpx_modified/0/1"
    " http://www.topografix.com/GPX/gpx_modified/0/1/gpx_modified.xsd\">";

// GPX 1.1 takes longitudes from -180 up to but not including 180: one that
// rounds to 180.000000 is written as -180.000000, the same meridian.
size_t LongitudeText(char* out, double lon) {
  const size_t n = FormatFixedText(out, lon);
  if (std::string_view(out, n) != "180.000000") return n;
  std::memcpy(out, "-180.000000", 11);
  return 11;
}

// A point's text is composed here whole and appended in one piece.
class PointText {
 public:
  template <size_t N>
  void Put(const char (&text)[N]) {
    Put(text, N - 1);
  }
  void Put(const char* text, size_t n) {
    std::memcpy(m_text + m_length, text, n);
    m_length += n;
  }
  void Dec(long long value, int minDigits) {
    m_length += FormatDecText(m_text + m_length, value, minDigits);
  }
  void Fixed(double value) { m_length += FormatFixedText(m_text + m_length, value); }
  void AppendTo(ExportBuf_S& buf) const { AppendAscii(buf, m_text, m_length); }

 private:
  // Seven numbers at their longest and the fixed pieces.
  char m_text[7 * kFixedTextMax + 6 * kDecTextMax + 256];
  size_t m_length = 0;
};

void AppendPoint(ExportBuf_S& buf, const ExportPoint_S& p) {
  // Each coordinate is written twice: formatted once.
  char lat[kFixedTextMax], lon[kFixedTextMax], alt[kFixedTextMax];
  const size_t nLat = FormatFixedText(lat, p.lat);
  const size_t nLon = LongitudeText(lon, p.lon);
  const size_t nAlt = FormatFixedText(alt, p.alt);
  PointText t;
  t.Put("<trkpt lat=\"");
  t.Put(lat, nLat);
  t.Put("\" lon=\"");
  t.Put(lon, nLon);
  t.Put("\"><ele>");
  t.Put(alt, nAlt);
  t.Put("</ele>");
  if (p.dated) {
    t.Put("<time>");
    t.Dec(p.year, 4);
    t.Put("-");
    t.Dec(p.month, 2);
    t.Put("-");
    t.Dec(p.day, 2);
    t.Put("T");
    t.Dec(p.hour, 2);
    t.Put(":");
    t.Dec(p.minute, 2);
    t.Put(":");
    t.Dec(p.second, 2);
    t.Put("Z</time>");
  }
  t.Put("<desc>lat.=");
  t.Put(lat, nLat);
  t.Put(", lon.=");
  t.Put(lon, nLon);
  t.Put(", Alt.=");
  t.Put(alt, nAlt);
  if (p.logged) {
    // GPX 1.1 has no speed element in a track point: the speed stays in the
    // description, in the unit it is stored in.
    t.Put("m. Speed=");
    t.Fixed(p.speedKmh);
    t.Put("km/h.</desc></trkpt>");
  } else {
    t.Put("m.</desc></trkpt>");
  }
  t.AppendTo(buf);
}

}  // namespace

bool ExportGpx(ptrList_T<kdzLine_C>& lines, const char16_t* path) {
  if (lines.IsEmpty()) return false;
  ExportBuf_S buf;
  if (!BeginExport(buf, plat::Writer::kGpxExport, path, UNIFILE_UTF8BOM)) return false;
  AppendAscii(buf, kGpxHead);
  ExportPoint_S p;
  for (auto* n = lines.head; n; n = n->next) {
    const kdzLine_C* line = n->data;
    if (!line) continue;
    AppendAscii(buf, "<trk><name>");
    AppendXmlText(buf, line->fName);
    AppendAscii(buf, "</name><trkseg>");
    for (auto* wp = FirstExportPoint(line); wp; wp = NextExportPoint(wp)) {
      ReadExportPoint(wp, p);
      AppendPoint(buf, p);
      buf.Drain();
    }
    AppendAscii(buf, "</trkseg></trk>");
  }
  AppendAscii(buf, "</gpx>");
  return buf.WriteToFile(path, UNIFILE_UTF8BOM);
}
