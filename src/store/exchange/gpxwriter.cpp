#include "store/exchange/gpxwriter.h"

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
void AppendLongitude(ExportBuf_S& buf, double lon) {
  if (lon >= 179.9999994 && lon <= 180.0000005) {
    ExportBuf_S text;
    AppendFixed(text, lon);
    if (text.length == 10 && std::u16string_view(text.buffer, 10) == u"180.000000") {
      AppendAscii(buf, "-180.000000");
      return;
    }
  }
  AppendFixed(buf, lon);
}

void AppendPoint(ExportBuf_S& buf, const ExportPoint_S& p) {
  AppendAscii(buf, "<trkpt lat=\"");
  AppendFixed(buf, p.lat);
  AppendAscii(buf, "\" lon=\"");
  AppendLongitude(buf, p.lon);
  AppendAscii(buf, "\"><ele>");
  AppendFixed(buf, p.alt);
  AppendAscii(buf, "</ele>");
  if (p.dated) {
    AppendAscii(buf, "<time>");
    AppendDec(buf, p.year, 4);
    buf.Append(u"-", 1);
    AppendDec(buf, p.month, 2);
    buf.Append(u"-", 1);
    AppendDec(buf, p.day, 2);
    buf.Append(u"T", 1);
    AppendDec(buf, p.hour, 2);
    buf.Append(u":", 1);
    AppendDec(buf, p.minute, 2);
    buf.Append(u":", 1);
    AppendDec(buf, p.second, 2);
    AppendAscii(buf, "Z</time>");
  }
  AppendAscii(buf, "<desc>lat.=");
  AppendFixed(buf, p.lat);
  AppendAscii(buf, ", lon.=");
  AppendLongitude(buf, p.lon);
  AppendAscii(buf, ", Alt.=");
  AppendFixed(buf, p.alt);
  if (p.logged) {
    // GPX 1.1 has no speed element in a track point: the speed stays in the
    // description, in the unit it is stored in.
    AppendAscii(buf, "m. Speed=");
    AppendFixed(buf, p.speedKmh);
    AppendAscii(buf, "km/h.</desc></trkpt>");
  } else {
    AppendAscii(buf, "m.</desc></trkpt>");
  }
}

}  // namespace

bool ExportGpx(ptrList_T<kdzLine_C>& lines, const char16_t* path) {
  if (lines.IsEmpty()) return false;
  ExportBuf_S buf;
  if (!BeginExport(buf, path, UNIFILE_UTF8BOM)) return false;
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
