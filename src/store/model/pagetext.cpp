/*
 * Turns tracks and place marks into script object literals for a web page, and place marks into
 * the HTML of a KML description. The record writers build a text piece by piece, and user text
 * passes through an escaper on its way in. Attribute text in a place-mark record gets two layers:
 * WriteAttrText escapes it as HTML, then AppendJsText escapes that HTML for the script literal. A
 * track's points go through EncodeLinePolyline into two parallel strings, points and levels. The
 * KML description takes attribute values as raw HTML and breaks up just the CDATA terminator.
 */
#include "store/model/pagetext.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "settings/zonetime.h"
#include "store/model/kdzattr.h"
#include "store/model/kdzmodel_p.h"
#include "store/model/linegeom.h"
#include "utDM/filetime.h"
#include "utDM/strformat.h"
#include "utDM/textbuf.h"

using namespace kdzmodel;

namespace {

void AppendHex4(std::u16string& out, char16_t c) {
  static const char16_t kHex[] = u"0123456789ABCDEF";
  out += u"\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(c >> shift) & 0xF]);
}

// "%f" for scripts; a value that is no number would end the literal list.
std::u16string Num(double v) {
  return FormatDoubleW(std::isfinite(v) ? v : 0.0, 6);
}

// Raw HTML for a CDATA section: "]]>" would end the section early.
void AppendCDataSafe(std::u16string& out, const char16_t* text) {
  if (!text) return;
  for (const char16_t* p = text; *p; ++p) {
    // The tests run left to right and stop at the first mismatch, so the look-ahead does not read
    // past the terminator. In "]]]>" the first bracket is copied and the match starts at the
    // second, giving "]]]&gt;".
    if (p[0] == u']' && p[1] == u']' && p[2] == u'>') {
      out += u"]]&gt;";
      p += 2;
    } else {
      out.push_back(*p);
    }
  }
}

// The text as a number above 0: a whole decimal number, blanks around it
// allowed; "3 stars" or an empty text is none.
bool PositiveNumber(const char16_t* text) {
  if (!text) return false;
  std::string a;
  for (const char16_t* p = text; *p; ++p) {
    // A character beyond ASCII rules the text out, so the narrowing to char below loses nothing.
    if (*p > 0x7F) return false;
    a.push_back(char(*p));
  }
  const char* s = a.c_str();
  while (*s == ' ' || *s == '\t') ++s;
  if (!*s) return false;
  char* end = nullptr;
  double v = std::strtod(s, &end);
  while (end && (*end == ' ' || *end == '\t')) ++end;
  // When strtod converts nothing, end stays at s, which is neither blank nor the terminator here,
  // so the text fails. "3 stars" stops at the 's'. The isfinite test is needed because strtod also
  // accepts "inf" and "nan".
  return end && !*end && std::isfinite(v) && v > 0;
}

// Two null texts are equal, but null and an empty text differ. Null must be sorted out first, as a
// string_view cannot be built from it.
bool SameText(const char16_t* a, const char16_t* b) {
  if (a == b) return true;
  if (!a || !b) return false;
  return std::u16string_view(a) == std::u16string_view(b);
}

// The track of the place mark's first VP, 0 when it has none.
uint32_t POILineId(const kdzPOI_C* poi) {
  ptrList_T<kdzVP_S> vps;
  poi->GetVPs(vps);
  // A VP without a line is passed over; the first one in list order that has a line decides.
  for (auto* n = vps.head; n; n = n->next)
    if (kdzLine_C* line = GetVPLine(n->data)) return ObjId(line);
  return 0;
}

void AppendFiles(std::u16string& out, const kdzPOI_C* poi, uint8_t kind, const char16_t* folder) {
  ptrList_T<kdzTagFile_S> files;
  poi->GetFiles(files, 0);
  bool first = true;
  for (auto* n = files.head; n; n = n->next) {
    if (n->data->fObjType != kind) continue;
    // WriteJsFileEntry clears its output, so each entry needs a string of its own before it joins
    // the list.
    std::u16string entry;
    WriteJsFileEntry(entry, n->data, folder);
    if (!first) out += u",";
    out += entry;
    first = false;
  }
}

}  // namespace

// ---- escaping --------------------------------------------------------------

void AppendJsText(std::u16string& out, const char16_t* text) {
  if (!text) return;
  size_t n = std::char_traits<char16_t>::length(text);
  while (n > 0 && text[n - 1] == u'\n') --n;
  while (n > 0 && text[n - 1] == u'\r') --n;
  for (size_t i = 0; i < n; ++i) {
    char16_t c = text[i];
    switch (c) {
      case u'\\':
        out += u"\\\\";
        break;
      case u'\'':
        out += u"\\'";
        break;
      case u'"':
        out += u"\\\"";
        break;
      case u'\t':
        out += u"\\t";
        break;
      case u'\n':
        out += u"\\n";
        break;
      case u'\r':
        out += u"\\r";
        break;
      // Nothing of a text may close the page's script element or open markup.
      case u'<':
      case u'>':
      case u'&':
      case 0x2028:
      case 0x2029:
        AppendHex4(out, c);
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          AppendHex4(out, c);
        } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && text[i + 1] >= 0xDC00 &&
                   text[i + 1] <= 0xDFFF) {
          // A valid pair is copied as it stands; the ++i consumes the low half, which would
          // otherwise be taken for a lone surrogate on the next turn.
          out.push_back(c);
          out.push_back(text[++i]);
        } else if (c >= 0xD800 && c <= 0xDFFF) {
          AppendHex4(out, c);  // a lone surrogate has no UTF-16 file form
        } else {
          out.push_back(c);
        }
        break;
    }
  }
}

// One pass over the source, so the '&' of an inserted entity is not escaped again. A CR LF pair
// gives a single "<br />".
void AppendHtmlText(std::u16string& out, const char16_t* text) {
  if (!text) return;
  for (const char16_t* p = text; *p; ++p) {
    switch (*p) {
      case u'&':
        out += u"&amp;";
        break;
      case u'<':
        out += u"&lt;";
        break;
      case u'>':
        out += u"&gt;";
        break;
      case u'"':
        out += u"&quot;";
        break;
      case u'\'':
        // The numeric form is used because &apos; is not an HTML 4 entity.
        out += u"&#39;";
        break;
      case u'\n':
        out += u"<br />";
        break;
      case u'\r':
        break;
      default:
        out.push_back(*p);
        break;
    }
  }
}

// ---- encoded polylines -----------------------------------------------------

bool EncodeLinePolyline(const kdzLine_C* line, TextBuf_S* points, TextBuf_S* levels) {
  if (!points || !levels) return false;
  points->Clear();
  levels->Clear();
  if (!points->buffer) points->Grow(16384);
  if (!levels->buffer) levels->Grow(8192);
  // Both buffers are already emptied, so a failure leaves no text of an earlier track behind.
  // WriteJsRecord relies on this: it ignores the result and writes whatever the buffers hold.
  if (!IsLiveObj(line)) return false;
  kdzWayPoint_C* first = line->GetFirstWayPoint();
  kdzWayPoint_C* last = line->GetLastWayPoint();
  if (!first || !last) return false;
  TypeIndex_C wps(GetObjLibrary(line), OBJ_WP);
  // The step limit ends the walk even if the ID links form a loop.
  uint32_t steps = wps.MaxSteps();
  int64_t prevLat = 0, prevLon = 0;
  for (kdzWayPoint_C* p = first; p && steps-- > 0;
       p = static_cast<kdzWayPoint_C*>(wps.Get(p->fNextID))) {
    bool end = p == last || p->fNextID == 0;
    int level = p->GetLevel();
    // Points with a negative level are left out, except the two ends, which are written whatever
    // their level so that the line keeps its full extent.
    if (level >= 0 || p == first || end) {
      // Coordinates are rounded before the differences are taken, so rounding errors do not add up
      // along the track. floor goes downwards for negatives too: -0.1 becomes -1.
      int64_t lat = int64_t(std::floor(p->fLatitude * 100000.0));
      int64_t lon = int64_t(std::floor(p->fLongitude * 100000.0));
      for (int64_t d : {lat - prevLat, lon - prevLon}) {
        // The sign moves into the lowest bit so that small steps either way stay small numbers: 2
        // gives 4, -3 gives 5. A step across 360 degrees is 36,000,000, which still fits after
        // doubling.
        uint32_t folded = d >= 0 ? uint32_t(d) << 1 : ~(uint32_t(d) << 1);
        points->Append(EncodePolylineNum(folded));
      }
      // Updated for written points only: the next difference must start from the last point the
      // reader knows, not from a skipped one.
      prevLat = lat;
      prevLon = lon;
      // One level per written point keeps the two strings in step. The scale is reversed: level 0
      // is written as 17, level 17 as 0.
      levels->Append(EncodePolylineNum(uint32_t(kMaxZoomLevel - level)));
    }
    if (end) break;
  }
  return true;
}

// ---- script records --------------------------------------------------------

void kdzLine_C::WriteJsRecord(std::u16string& out) const {
  out.clear();
  TextBuf_S num, lev;
  num.Grow(16384);
  lev.Grow(8192);
  EncodeLinePolyline(this, &num, &lev);
  kdzVStyle_S* style = GetObjStyle(this);
  std::u16string color = u"null";
  int width = 0;
  if (style) {
    uint32_t c = uint32_t(style->fVSFColor);
    // The lowest byte of the colour is red, so 0x00A5FF becomes "#ffa500".
    color = FormatW(u"#%02x%02x%02x", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
    width = style->fVSWidth;
  }
  double minLat = 0, minLon = 0, maxLat = 0, maxLon = 0;
  if (lineSeg_S* g = GetGroup()) {
    // The cached box may be stale; CalcBounds refreshes it in the node g points to, before the
    // limits are read. A track without a group keeps zeros.
    if (!g->boxValid) const_cast<kdzLine_C*>(this)->CalcBounds();
    minLat = g->minLat, minLon = g->minLon, maxLat = g->maxLat, maxLon = g->maxLon;
  }
  double startLat = 0, startLon = 0;
  if (kdzWayPoint_C* first = GetFirstWayPoint()) {
    startLat = first->fLatitude;
    startLon = first->fLongitude;
  }
  std::u16string name;
  AppendJsText(name, fName);
  out = FormatW(u"{'id':%d,'name':\"%s\",'num':\"%s\",'lev':\"%s\",'color':\"%s\",'width':%d,",
                int(ObjId(this)), name.c_str(), num.buffer ? num.buffer : u"",
                lev.buffer ? lev.buffer : u"", color.c_str(), width);
  out += u"'distance':" + Num(GetLength()) + u",'minLat':" + Num(minLat) + u",'minLon':" +
         Num(minLon) + u",'maxLat':" + Num(maxLat) + u",'maxLon':" + Num(maxLon) + u",'startLat':" +
         Num(startLat) + u",'startLon':" + Num(startLon) + u",'marker':null,'startMarker':null}";
}

void WriteJsFileEntry(std::u16string& out, const kdzTagFile_S* file, const char16_t* thumbFolder) {
  out.clear();
  if (!file) return;
  out = FormatW(u"{'id':%d,", int(ObjId(file)));
  if (file->fObjType == FILE_PHOTO) {
    out += u"'thumb':'";
    // With a folder the thumbnail is named by object ID, such as "thumbs/p12.jpg"; without one the
    // photo's own fDescription serves, the same text as the link.
    if (thumbFolder && *thumbFolder)
      AppendJsText(out, FormatW(u"%s/p%d.jpg", thumbFolder, int(ObjId(file))).c_str());
    else
      AppendJsText(out, file->fDescription);
    out += u"',";
  }
  out += u"'link':'";
  AppendJsText(out, file->fDescription);
  out += u"','title':'";
  AppendJsText(out, file->fUserText);
  out += u"'}";
}

void kdzPOI_C::WriteJsRecord(std::u16string& out, const char16_t* thumbFolder) const {
  out = u"{";
  out += FormatW(u"'id':%d,'lat':", int(ObjId(this))) + Num(fRealLati) + u",'lon':" +
         Num(fRealLong) + u",";
  out += u"'name':'";
  AppendJsText(out, fName);
  out += u"', 'UTC':[";
  uint32_t t1 = 0, t2 = 0;
  int y, mo, d, h, mi, s;
  // Without a time, 'UTC' is an empty array and 'time' an empty string, so both keys are still
  // present.
  const bool timed = GetTime(&t1, &t2);
  if (timed && FileTimeToYMDHMS(t1, t2, &y, &mo, &d, &h, &mi, &s))
    out += FormatW(u"%d,%d,%d,%d,%d,%d", y, mo, d, h, mi, s);
  // The time the pop-up shows, as every window shows a time: in the display
  // zone and the interface language.
  out += u"],'time':'";
  // t1 is the high half of the 64-bit time and t2 the low half.
  if (timed) AppendJsText(out, FormatDispTime((uint64_t(t1) << 32) | t2).toStdU16String().c_str());
  out += u"','memo':'";
  std::u16string memo;
  WriteAttrText(memo);
  AppendJsText(out, memo.c_str());
  out += u"','isdest':";
  kdzTypeD_S* type = GetType();
  out += type && SameText(type->fName, u"Dest") ? u"true" : u"false";
  out += u",'icon':";
  kdzVStyle_S* style = GetObjStyle(this);
  // A name is quoted, but a missing or empty one gives the bare word null, which a script can
  // test.
  if (style && style->fVSIconName && *style->fVSIconName) {
    out += u"'";
    AppendJsText(out, style->fVSIconName);
    out += u"'";
  } else {
    out += u"null";
  }
  out += FormatW(u",'lineid':%d,'marker':null,", int(POILineId(this)));
  out += u"'photos':[";
  AppendFiles(out, this, FILE_PHOTO, thumbFolder);
  out += u"],'vedios':[";
  AppendFiles(out, this, FILE_MEDIA, thumbFolder);
  out += u"]}";
}

// Appends to out without clearing it. Values without a definition are skipped along with hidden
// ones.
void kdzPOI_C::WriteAttrText(std::u16string& out) const {
  ptrList_T<kdzVal_S> values;
  GetObjAttrValues(this, values);
  for (auto* n = values.head; n; n = n->next) {
    kdzVal_S* v = n->data;
    kdzValD_S* def = GetValDef(v);
    if (!def || def->uUserFlag == kAttrHidden) continue;
    switch (def->fObjType) {
      case ATTR_RATING:
        // The value becomes part of an image file name, so text that is no positive number writes
        // nothing at all: "4" gives Rating_4.png, "0" no image.
        if (PositiveNumber(v->fValue)) {
          out += u"<img src=\"../../res/Rating_";
          AppendHtmlText(out, v->fValue);
          out += u".png\" /> <br />";
        }
        break;
      case ATTR_CATTAG: {
        prjObjLib_S* prj = GetObjPrjLib(this);
        // Leaves the switch, not the loop: this value is dropped and the next one follows.
        if (!prj) break;
        ptrList_T<kdzTagFile_S> tags;
        GetTagDs(prj, tags);
        // The stored value stands in when no tag has that name or the matching tag has no display
        // name.
        const char16_t* shown = v->fValue;
        for (auto* t = tags.head; t; t = t->next) {
          if (SameText(t->data->fName, v->fValue)) {
            if (const char16_t* display = GetCAShowName(t->data)) shown = display;
            break;
          }
        }
        out += u"<b>";
        AppendHtmlText(out, shown);
        out += u"</b> <br />";
        break;
      }
      default:
        AppendHtmlText(out, v->fValue);
        out += u" <br />";
        break;
    }
  }
}

void kdzPOI_C::WriteKmlDescription(std::u16string& out) const {
  ptrList_T<kdzVal_S> values;
  GetObjAttrValues(this, values);
  for (auto* n = values.head; n; n = n->next) {
    // Hidden values are the program's own bookkeeping (the bind flags hold
    // "1"), never text for the reader of the balloon.
    const kdzValD_S* def = GetValDef(n->data);
    if (!def || def->uUserFlag == kAttrHidden) continue;
    // Unlike in WriteAttrText, markup in the value is kept and takes effect in the balloon.
    AppendCDataSafe(out, n->data->fValue);
    out += u" <br />";
  }
  ptrList_T<kdzTagFile_S> files;
  GetFiles(files, 0);
  for (auto* n = files.head; n; n = n->next) {
    // The image path is relative and built from the object ID, in the same p<ID>.jpg pattern as
    // the thumbnails of WriteJsFileEntry.
    out += FormatW(u"<br /><img src=\"%s/p%d.jpg\" /><br />", u"photo", int(ObjId(n->data)));
    if (n->data->fUserText && *n->data->fUserText) {
      AppendCDataSafe(out, n->data->fUserText);
      out += u"<br />";
    }
  }
}
