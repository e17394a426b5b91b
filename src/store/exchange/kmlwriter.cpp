/*
 * Composes two KML documents from nested elements, with the writer's depth setting the indent of
 * each line. No stack of open tags is kept, so callers must close elements in reverse order with
 * the same tag names. Styles are written before the objects that use them, and both sides build
 * the reference from the same StyleId text. Begin ties the buffer to the target path, End closes
 * the document, and WriteToFile with that path and encoding finishes it.
 */
#include "store/exchange/kmlwriter.h"

#include <vector>

#include "store/exchange/trackexport.h"
#include "store/model/kdzmodel.h"
#include "utDM/unifile.h"

void KmlWriter_S::Indent() {
  static const char16_t kTabs[] = u"\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t";
  // Sixteen tabs at most go out per pass, so a depth of 20 takes two: 16 tabs, then 4.
  for (int n = depth; n > 0; n -= 16) buf.Append(kTabs, n < 16 ? n : 16);
}

void KmlWriter_S::Begin(const char16_t* path) {
  buf.Free();
  // Must be cleared before BeginExport, because StreamTo refuses a buffer already marked as
  // failed.
  buf.failed = false;
  if (path) BeginExport(buf, plat::Writer::kKmlExport, path, UNIFILE_UTF8BOM);
  AppendAscii(buf,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<kml xmlns=\"http://earth.google.com/kml/2.0\">\n"
              "<Document>\n");
  depth = 1;
}

void KmlWriter_S::End() {
  AppendAscii(buf, "</Document>\n</kml>");
  depth = 0;
}

void KmlWriter_S::Open(const char16_t* tag) {
  OpenElement(tag, nullptr);
}

// The tag is written as it stands and must be a valid element name; only the id is escaped.
void KmlWriter_S::OpenElement(const char16_t* tag, const char16_t* id) {
  Indent();
  buf.Append(u"<", 1);
  buf.Append(tag);
  if (id && *id) {
    AppendAscii(buf, " id=\"");
    AppendXmlText(buf, id);
    buf.Append(u"\"", 1);
  }
  buf.Append(u">\n", 2);
  ++depth;
}

void KmlWriter_S::Close(const char16_t* tag) {
  // Lowered before the indent is written, so that the end tag lines up with its start tag.
  if (depth > 0) --depth;
  Indent();
  buf.Append(u"</", 2);
  buf.Append(tag);
  buf.Append(u">\n", 2);
}

void KmlWriter_S::Value(const char16_t* tag, const char16_t* text) {
  if (!text || !*text) return;
  Indent();
  buf.Append(u"<", 1);
  buf.Append(tag);
  buf.Append(u">", 1);
  AppendXmlText(buf, text);
  buf.Append(u"</", 2);
  buf.Append(tag);
  buf.Append(u">\n", 2);
}

void KmlWriter_S::TextBlock(const char16_t* tag, const char16_t* text) {
  if (!text || !*text) return;
  Indent();
  buf.Append(u"<", 1);
  buf.Append(tag);
  buf.Append(u"><![CDATA[");
  // A "]]>" inside the text would end the section early, so it is split over two sections: "a]]>b"
  // becomes "a]]]]><![CDATA[>b".
  AppendCDataText(buf, text);
  buf.Append(u"]]></");
  buf.Append(tag);
  buf.Append(u">\n", 2);
}

void KmlWriter_S::OpenFolder(const char16_t* name) {
  Open(u"Folder");
  Value(u"name", name);
}

void KmlWriter_S::CloseFolder() {
  Close(u"Folder");
}

void KmlWriter_S::CloseStyle() {
  Close(u"Style");
}

void KmlWriter_S::WriteIconStyle(const char16_t* href) {
  Open(u"IconStyle");
  Value(u"scale", u"0.7");
  Open(u"Icon");
  Value(u"href", href);
  Close(u"Icon");
  Close(u"IconStyle");
}

void KmlWriter_S::WriteLineStyle(const char16_t* colour, int width) {
  Open(u"LineStyle");
  Value(u"color", colour);
  ExportBuf_S w;
  AppendDec(w, width);
  Value(u"width", w.buffer);
  Close(u"LineStyle");
}

void KmlWriter_S::WritePointPlacemark(const char16_t* name, const char16_t* styleUrl,
                                      const char16_t* description, double lon, double lat,
                                      double alt) {
  // An altitude of -3000 or lower is written as 0, while -2999 passes unchanged. AppendLineCoord
  // has the same limit, so a point gets the same height in its place mark and in its line.
  if (alt <= -3000) alt = 0;
  Open(u"Placemark");
  Value(u"name", name);
  TextBlock(u"description", description);
  Value(u"styleUrl", styleUrl);
  Open(u"LookAt");
  ExportBuf_S num;
  AppendFixed(num, lon);
  Value(u"longitude", num.buffer);
  // Starts the number buffer over; the next append writes from the front and sets a new
  // terminator, so nothing of the longitude remains visible.
  num.length = 0;
  AppendFixed(num, lat);
  Value(u"latitude", num.buffer);
  Value(u"range", u"6000");
  Value(u"tilt", u"45");
  Value(u"heading", u"0");
  Close(u"LookAt");
  Open(u"Point");
  num.length = 0;
  // KML wants longitude first, then latitude and altitude, with no spaces inside the triple.
  AppendFixed(num, lon);
  num.Append(u",", 1);
  AppendFixed(num, lat);
  num.Append(u",", 1);
  AppendFixed(num, alt);
  Value(u"coordinates", num.buffer);
  Close(u"Point");
  Close(u"Placemark");
  buf.Drain();
}

void KmlWriter_S::OpenLinePlacemark(const char16_t* name, const char16_t* styleUrl) {
  Open(u"Placemark");
  Value(u"name", name);
  Value(u"styleUrl", styleUrl);
  Open(u"LineString");
  Value(u"tessellate", u"1");
  Indent();
  // Written directly and not through Open, so depth does not count this element;
  // CloseLinePlacemark writes its end tag the same way.
  buf.Append(u"<coordinates>\n");
}

void KmlWriter_S::AppendLineCoord(double lon, double lat, double alt) {
  if (alt <= -3000) alt = 0;
  AppendFixed(buf, lon);
  buf.Append(u",", 1);
  AppendFixed(buf, lat);
  buf.Append(u",", 1);
  AppendFixed(buf, alt);
  // The space separates this triple from the next one.
  buf.Append(u" ", 1);
  buf.Drain();
}

void KmlWriter_S::CloseLinePlacemark() {
  buf.Append(u"</coordinates>\n");
  Close(u"LineString");
  Close(u"Placemark");
}

std::u16string KmlColorText(uint32_t color) {
  static const char16_t kHex[] = u"0123456789abcdef";
  std::u16string s(8, u'0');
  // Fills from the last digit backwards and always runs eight times, so leading zeros stay: 0xff
  // gives "000000ff", and 0xff0000ff, an opaque red, gives "ff0000ff".
  for (int i = 7; i >= 0; --i, color >>= 4) s[size_t(i)] = kHex[color & 15];
  return s;
}

namespace {

// "<name>_<id>": the id a style is written with and, after "#", the URL
// objects refer to it by.
std::u16string StyleId(const kdzVStyle_S* style, bool url = false) {
  // A style named Road with id 7 gives "Road_7", or "#Road_7" as a URL; a null name counts as
  // empty. The name is not escaped here, since OpenElement and Value do that when they write it,
  // and doing it twice would spoil the text.
  ExportBuf_S b;
  if (url) b.Append(u"#", 1);
  b.Append(style->fName ? style->fName : u"");
  b.Append(u"_", 1);
  AppendDec(b, ObjId(style));
  return std::u16string(b.buffer, size_t(b.length));
}

std::u16string StyleUrl(const kdzObj_S* obj, prjObjLib_S* lib) {
  const kdzVStyle_S* style = lib ? GetObjStyleIn(obj, lib) : nullptr;
  // Without a library or a style the result is empty, which makes Value leave out the styleUrl
  // element.
  return style ? StyleId(style, true) : std::u16string();
}

void WriteLineStyleOf(KmlWriter_S& w, const kdzVStyle_S* style) {
  // With colour 0 and no positive width there is no LineStyle, though ForEachStyle still writes
  // the enclosing Style element.
  if (style->fVSFColor != 0 || style->fVSWidth > 0)
    w.WriteLineStyle(KmlColorText(uint32_t(style->fVSFColor)).c_str(), style->fVSWidth);
}

// Every live visual style of the library in the store's order.
void ForEachStyle(prjObjLib_S* lib, void (*write)(KmlWriter_S&, const kdzVStyle_S*),
                  KmlWriter_S& w) {
  if (!lib || !lib->IsOpen()) return;
  ptrList_T<> styles;
  kdzLib_C::QueryAll(lib->GetLib(), OBJ_VSTYLE, styles);
  for (auto* n = styles.head; n; n = n->next) {
    auto* style = static_cast<const kdzVStyle_S*>(n->data);
    w.OpenElement(u"Style", StyleId(style).c_str());
    write(w, style);
    w.CloseStyle();
  }
}

bool HasPoints(const kdzLine_C* line) {
  return FirstExportPoint(line) != nullptr;
}

void WriteLinePlacemark(KmlWriter_S& w, const kdzLine_C* line, prjObjLib_S* lib) {
  w.OpenLinePlacemark(line->fName, StyleUrl(line, lib).c_str());
  ExportPoint_S p;
  for (auto* wp = FirstExportPoint(line); wp; wp = NextExportPoint(wp)) {
    ReadExportPoint(wp, p);
    // Points without a position are left out of the line; unlogged points are kept, unlike in the
    // WayPoints folder.
    if (p.HasPos()) w.AppendLineCoord(p.lon, p.lat, p.alt);
  }
  w.CloseLinePlacemark();
}

// Takes the clock fields and not hour, minute and second, because ReadExportPoint sets them for
// every logged point, even one whose time has no calendar date.
void AppendClock(ExportBuf_S& b, const ExportPoint_S& p) {
  AppendDec(b, p.clockH, 2);
  b.Append(u":", 1);
  AppendDec(b, p.clockM, 2);
  b.Append(u":", 1);
  AppendDec(b, p.clockS, 2);
}

}  // namespace

bool ExportKml(prjObjLib_S* lib, const char16_t* path, ptrList_T<kdzLine_C>& lines) {
  if (lines.IsEmpty()) return false;
  KmlWriter_S w;
  w.Begin(path);
  ForEachStyle(lib, WriteLineStyleOf, w);
  // This id cannot clash with a library style, as every StyleId contains an underscore.
  w.OpenElement(u"Style", u"wpIcon");
  w.WriteIconStyle(u"http://maps.google.com/mapfiles/kml/shapes/placemark_square.png");
  w.CloseStyle();

  // A sorted copy: the caller's list keeps its order, which ExportCsv does not promise.
  std::vector<kdzLine_C*> sorted = LinesByTime(lines);
  w.OpenFolder(u"WayPoints");
  ExportPoint_S p;
  ExportBuf_S name, desc;
  for (const kdzLine_C* line : sorted) {
    for (auto* wp = FirstExportPoint(line); wp; wp = NextExportPoint(wp)) {
      ReadExportPoint(wp, p);
      if (!p.logged || !p.HasPos()) continue;
      name.length = 0;
      AppendAscii(name, "Time: ");
      AppendClock(name, p);
      desc.length = 0;
      AppendAscii(desc, "Time:");
      AppendClock(desc, p);
      AppendAscii(desc, ", Latitude: ");
      AppendFixed(desc, p.lat);
      AppendAscii(desc, ", Longitude: ");
      AppendFixed(desc, p.lon);
      AppendAscii(desc, ", Speed: ");
      AppendFixed(desc, p.speedKmh);
      AppendAscii(desc, ", Altitude: ");
      AppendFixed(desc, p.alt);
      w.WritePointPlacemark(name.buffer, u"#wpIcon", desc.buffer, p.lon, p.lat, p.alt);
    }
  }
  w.CloseFolder();

  w.OpenFolder(u"Tracks");
  for (const kdzLine_C* line : sorted)
    if (HasPoints(line)) WriteLinePlacemark(w, line, lib);
  w.CloseFolder();
  w.End();
  // These two buffers carry failure flags of their own that the document's buffer knows nothing
  // of. Returning before WriteToFile leaves the part file uncommitted, and the buffer's destructor
  // abandons it.
  if (name.failed || desc.failed) return false;
  return w.buf.WriteToFile(path, UNIFILE_UTF8BOM);
}

// Takes its places and tracks from the library itself. Without an open library the result is a
// document with no content, which is still written, whereas ExportKml refuses an empty list.
bool WriteTrackPhotoKml(prjObjLib_S* lib, const char16_t* path, const KmlPlaceDescriber& describe) {
  KmlWriter_S w;
  w.Begin(path);
  ForEachStyle(
      lib,
      [](KmlWriter_S& w, const kdzVStyle_S* style) {
        if (style->fVSIconName && *style->fVSIconName) {
          // The icon is referred to by a relative path: "pin.png" becomes "icon/pin.png".
          std::u16string href = u"icon/";
          href += style->fVSIconName;
          w.WriteIconStyle(href.c_str());
        }
        WriteLineStyleOf(w, style);
      },
      w);

  if (lib && lib->IsOpen()) {
    ptrList_T<kdzPOI_C> pois;
    lib->GetPOIsInRegion(pois, GeoRegion_S());
    std::u16string desc;
    for (auto* n = pois.head; n; n = n->next) {
      const kdzPOI_C* poi = n->data;
      // Only a place with both coordinates at exactly 0 is skipped; one on the equator or the
      // prime meridian alone is kept.
      if (!poi || (poi->fRealLong == 0 && poi->fRealLati == 0)) continue;
      // The describer appends, so text left from the previous place would otherwise be repeated
      // here.
      desc.clear();
      if (describe)
        describe(poi, desc);
      else
        poi->WriteKmlDescription(desc);
      w.WritePointPlacemark(poi->fName, StyleUrl(poi, lib).c_str(), desc.c_str(), poi->fRealLong,
                            poi->fRealLati, poi->fAltitude);
    }

    ptrList_T<> lines;
    if (kdzLib_C::QueryLines(lib->GetLib(), lines, 0, false, 0) > 0) {
      w.OpenFolder(u"Tracks");
      for (auto* n = lines.head; n; n = n->next) {
        // The untyped pointer is turned back into kdzLine_S first and only then into the derived
        // class; a direct cast would skip any pointer adjustment between the two.
        auto* line = static_cast<const kdzLine_C*>(static_cast<kdzLine_S*>(n->data));
        if (HasPoints(line)) WriteLinePlacemark(w, line, lib);
      }
      w.CloseFolder();
    }
  }
  w.End();
  return w.buf.WriteToFile(path, UNIFILE_UTF8BOM);
}
