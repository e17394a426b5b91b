/*
 * Composes KML text in a single buffer, as nested elements whose tabs follow a running depth
 * counter. Begin comes first and End last; between them the caller closes elements in reverse
 * order of opening, because only the depth is kept and not the open tags. Point placemarks are
 * written in one call, while a line placemark is opened, fed one coordinate at a time and then
 * closed.
 */
#include "store/kmlwriter.h"

#include "store/trackexport.h"

void KmlWriter_S::Indent() {
  static const char16_t kTabs[] = u"\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t";
  // Tabs go out in runs of at most 16, the length of kTabs: depth 20 appends 16 and then 4.
  for (int n = depth; n > 0; n -= 16) buf.Append(kTabs, n < 16 ? n : 16);
}

void KmlWriter_S::Begin() {
  buf.Free();
  buf.Grow(kExportBufUnits);
  AppendAscii(buf,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<kml xmlns=\"http://earth.google.com/kml/2.0\">\n"
              "<Document>\n");
  // The Document tag is already open, so the first element inside it is indented by one tab.
  depth = 1;
}

void KmlWriter_S::End() {
  AppendAscii(buf, "</Document>\n</kml>");
  depth = 0;
}

void KmlWriter_S::Open(const char16_t* tag) {
  OpenElement(tag, nullptr);
}

void KmlWriter_S::OpenElement(const char16_t* tag, const char16_t* id) {
  Indent();
  buf.Append(u"<", 1);
  buf.Append(tag);
  // A null or empty id leaves the attribute out; the tag itself is written unescaped.
  if (id && *id) {
    AppendAscii(buf, " id=\"");
    AppendXmlText(buf, id);
    buf.Append(u"\"", 1);
  }
  buf.Append(u">\n", 2);
  ++depth;
}

void KmlWriter_S::Close(const char16_t* tag) {
  // The depth drops before indenting, so the closing tag lines up with its opening tag.
  if (depth > 0) --depth;
  Indent();
  buf.Append(u"</", 2);
  buf.Append(tag);
  buf.Append(u">\n", 2);
}

void KmlWriter_S::Value(const char16_t* tag, const char16_t* text) {
  // Null or empty text writes no element at all, so callers can pass optional fields unchecked.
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
  TextBuf_S w;
  AppendDec(w, width);
  Value(u"width", w.buffer);
  Close(u"LineStyle");
}

void KmlWriter_S::WritePointPlacemark(const char16_t* name, const char16_t* styleUrl,
                                      const char16_t* description, double lon, double lat,
                                      double alt) {
  // Altitudes of -3000 or lower are written as 0, while -2999 is kept.
  if (alt <= -3000) alt = 0;
  Open(u"Placemark");
  Value(u"name", name);
  TextBlock(u"description", description);
  Value(u"styleUrl", styleUrl);
  Open(u"LookAt");
  TextBuf_S num;
  AppendFixed(num, lon);
  Value(u"longitude", num.buffer);
  // Rewinds the scratch buffer; otherwise the latitude would be appended to the longitude.
  num.length = 0;
  AppendFixed(num, lat);
  Value(u"latitude", num.buffer);
  Value(u"range", u"6000");
  Value(u"tilt", u"45");
  Value(u"heading", u"0");
  Close(u"LookAt");
  Open(u"Point");
  num.length = 0;
  AppendFixed(num, lon);
  num.Append(u",", 1);
  AppendFixed(num, lat);
  num.Append(u",", 1);
  AppendFixed(num, alt);
  // Longitude comes first: lon 8.5, lat 47.25, alt 0 gives "8.500000,47.250000,0.000000".
  Value(u"coordinates", num.buffer);
  Close(u"Point");
  Close(u"Placemark");
}

void KmlWriter_S::OpenLinePlacemark(const char16_t* name, const char16_t* styleUrl) {
  Open(u"Placemark");
  Value(u"name", name);
  Value(u"styleUrl", styleUrl);
  Open(u"LineString");
  Value(u"tessellate", u"1");
  Indent();
  // Written without Open, so depth does not count this element and CloseLinePlacemark must end it
  // by hand.
  buf.Append(u"<coordinates>\n");
}

void KmlWriter_S::AppendLineCoord(double lon, double lat, double alt) {
  if (alt <= -3000) alt = 0;
  AppendFixed(buf, lon);
  buf.Append(u",", 1);
  AppendFixed(buf, lat);
  buf.Append(u",", 1);
  AppendFixed(buf, alt);
  // The space separates this point from the next one; commas only separate the values within a
  // point.
  buf.Append(u" ", 1);
}

void KmlWriter_S::CloseLinePlacemark() {
  buf.Append(u"</coordinates>\n");
  Close(u"LineString");
  Close(u"Placemark");
}

std::u16string KmlColorText(uint32_t color) {
  static const char16_t kHex[] = u"0123456789abcdef";
  std::u16string s(8, u'0');
  // Fills from the right, lowest four bits first, so leading zeros stay: 0xff00a5 gives
  // "00ff00a5". No bytes are swapped, so the value must already be in KML's alpha, blue, green,
  // red order.
  for (int i = 7; i >= 0; --i, color >>= 4) s[size_t(i)] = kHex[color & 15];
  return s;
}
