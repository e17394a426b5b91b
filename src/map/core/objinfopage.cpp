/*
 * Turns a place mark or a track into the rows of an HTML page, appended piece by piece to a text
 * the caller owns. The base class writes the frame and calls back into the two derived builders
 * for the title, the rows, the default icon and the lookup of an attribute's value. Position or
 * length comes first, then the category and its attributes; a track then lists the place marks
 * tied to it. Attributes named _Note collect in m_strNotes meanwhile, so a builder clears that
 * member before the attribute rows and appends it last.
 */
#include "map/core/objinfopage.h"

#include <QtCore/QFile>
#include <QtCore/QString>
#include <QtGui/QImageReader>
#include <set>
#include <vector>

#include "map/core/mappage.h"
#include "plat/regularqfile.h"
#include "settings/coordtext.h"
#include "settings/distunit.h"
#include "settings/langstring.h"
#include "settings/numbertext.h"
#include "store/model/kdzattr.h"
#include "store/model/kdzmodel.h"
#include "store/model/pagetext.h"
#include "store/project/iconmgr.h"
#include "store/project/prjmgr.h"
#include "utDM/fileurl.h"
#include "utDM/strformat.h"
#include "utDM/utf.h"

namespace {

constexpr uint32_t kStrLatitude = 241;    // "Latitude:"
constexpr uint32_t kStrLongitude = 242;   // "Longitude:"
constexpr uint32_t kStrDistance = 40968;  // "Distance:"
constexpr uint32_t kStrPlaceMark = 104;   // "Place Mark"
constexpr uint32_t kStrRoute = 40969;     // "Route"
constexpr uint32_t kStrDest = 40970;      // "Destination"

// A label of the page ("Latitude:") in the interface language, followed by
// the two blanks the page sets after every label.
std::u16string LabelSpan(uint32_t id) {
  std::u16string out = u"<span class=GoldLabel>";
  AppendHtmlText(out, Lang(id).toStdU16String().c_str());
  out += u"&nbsp;&nbsp;</span>";
  return out;
}

// Strings of the rating words; they exist in English only.
enum : uint32_t {
  // RatingImage counts on from the first id of a scale, so the words for levels 5 down to 1 must
  // hold consecutive ids: 5000 to 5004 for ratings and 5008 to 5012 for prices.
  IDS_RATING_5 = 5000,
  IDS_RATING_NONE = 5005,
  IDS_YES = 5006,
  IDS_NO = 5007,
  IDS_PRICE_5 = 5008,
};

std::u16string Html(const char16_t* text) {
  std::u16string out;
  AppendHtmlText(out, text);
  return out;
}
// Passes the text on as a null-terminated string, so anything behind an embedded null character is
// dropped.
std::u16string Html(const std::u16string& text) {
  return Html(text.c_str());
}

// A typed address inside a quoted attribute: quotes, markup and controls
// percent-encoded (an href never holds a quote the data brought); its own
// query and escapes are kept.
std::u16string UrlAttr(const std::u16string& text) {
  // The characters escaped here all lie below 0x80, so two hex digits are enough: a double quote,
  // 0x22, becomes %22. A percent sign passes through unchanged, which keeps escapes the user
  // already typed from being encoded twice.
  static const char16_t kHex[] = u"0123456789ABCDEF";
  std::u16string enc;
  for (char16_t c : text) {
    bool escape =
        c < 0x20 || c == 0x7F || c == u'"' || c == u'\'' || c == u'<' || c == u'>' || c == u'`';
    if (!escape) {
      enc.push_back(c);
      continue;
    }
    enc.push_back(u'%');
    enc.push_back(kHex[(c >> 4) & 0xF]);
    enc.push_back(kHex[c & 0xF]);
  }
  return Html(enc);  // "&" as "&amp;"
}

bool StartsWith(const std::u16string& s, const char16_t* prefix) {
  return s.compare(0, std::char_traits<char16_t>::length(prefix), prefix) == 0;
}
bool EndsWith(const std::u16string& s, const char16_t* suffix) {
  // The length test must come first: for a text shorter than the suffix the unsigned subtraction
  // would wrap round and compare would throw.
  size_t n = std::char_traits<char16_t>::length(suffix);
  return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

// A text cut at its line feeds, each line escaped, joined by "<br />"; with
// leadBreak "<br />" also comes first when there are several lines.
void AppendTextLines(std::u16string& out, const char16_t* text, bool leadBreak) {
  // A null text counts as empty. With leadBreak "a\nb" gives "<br />a<br />b", which puts the
  // first line below the label instead of beside it; without it the result is "a<br />b". A line
  // feed at the end leaves an empty last line.
  std::u16string s = text ? text : u"";
  if (s.find(u'\n') == std::u16string::npos) {
    AppendHtmlText(out, s.c_str());
    return;
  }
  if (leadBreak) out += u"<br />";
  size_t at = 0;
  for (bool first = true;; first = false) {
    size_t nl = s.find(u'\n', at);
    if (!first) out += u"<br />";
    // On the last line nl is npos and is handed to substr as the length, which takes the rest of
    // the text. After a closing line feed the start equals the size, which substr still accepts.
    AppendHtmlText(out, s.substr(at, nl == std::u16string::npos ? nl : nl - at).c_str());
    if (nl == std::u16string::npos) break;
    at = nl + 1;
  }
}

// Takes the name stored in an attribute definition, where LabelSpan looks up a string of the
// interface language.
void AppendLabel(std::u16string& out, const char16_t* name) {
  out += u"<span class=GoldLabel>";
  AppendHtmlText(out, name);
  out += u"</span>&nbsp;&nbsp;";
}

// A raster map on which positions mean something: the global map or a
// calibrated one.
bool MapHasPositions(const kdzMap_S* map) {
  return map && (map->fMapGlobal == 1 || map->fBeCal == 1);
}

std::u16string IconPath(const char16_t* iconName) {
  if (!iconName || !*iconName) return {};
  return ProjectIconMgr::g_GetProjectIconMgr().GetIconPath(iconName).generic_u16string();
}

// "<img ...>&nbsp;" of a category's icon.
void AppendCategoryIcon(std::u16string& out, const kdzTypeD_S* category,
                        const char16_t* defaultIcon) {
  // The default picture stands in both when there is no category or icon name and when the icon
  // manager returns an empty path for the name.
  const char16_t* name = category ? category->fIcon : nullptr;
  std::u16string path = IconPath(name);
  if (path.empty()) path = GetInfoResPath(defaultIcon);
  out += u"<img src=\"" + FileUrl(path) + u"\" alt=\"" + Html(name) + u"\">&nbsp;";
}

// A rating may be stored as its word or as its digit, and both are tried from 5 downwards. For the
// text "4" the loop reaches level 4 with id firstId + 1 and returns the prefix followed by
// "4.png". The words are compared in the current interface language. A text that matches no level
// gets the picture numbered 0.
std::u16string RatingImage(const std::u16string& text, uint32_t firstId, const char16_t* prefix) {
  for (int level = 5; level >= 1; --level) {
    uint32_t id = firstId + uint32_t(5 - level);
    if (text == Lang(id).toStdU16String() || text == FormatW(u"%d", level))
      return FormatW(u"%s%d.png", prefix, level);
  }
  return FormatW(u"%s0.png", prefix);
}

}  // namespace

// ---- helpers ---------------------------------------------------------------

std::u16string GetRatingImage(const std::u16string& text) {
  return RatingImage(text, IDS_RATING_5, u"Rating_");
}

std::u16string GetPriceRatingImage(const std::u16string& text) {
  return RatingImage(text, IDS_PRICE_5, u"PriceRating_");
}

std::u16string GetInfoResPath(const std::u16string& fileName) {
  return GetPageProgramFolder() + u"Res/" + fileName;
}

int GetPictureWidth(const std::u16string& path) {
  if (path.empty()) return -1;
  QFile file;
  // A true result from the open call means failure. The reader works on the opened file rather
  // than on the path, so what is measured is the file that passed this check.
  if (plat::OpenRegularQFile(plat::FsPathOf(QString::fromStdU16String(path)), &file)) return -1;
  QImageReader reader(&file);
  QSize size = reader.size();
  if (!size.isValid()) return -1;
  return size.width();
}

std::u16string ShownCategoryName(const kdzTypeD_S* category) {
  if (!category || !category->fName) return {};
  // The categories every project is given are stored under their English
  // names, by which the program finds them again; they are shown in the
  // interface language.
  const std::u16string_view name(category->fName);
  // These comparisons are exact and case-sensitive, so a category the user names "route" is shown
  // as typed.
  if (name == u"Place Mark") return Lang(kStrPlaceMark).toStdU16String();
  if (name == u"Route") return Lang(kStrRoute).toStdU16String();
  if (name == u"Dest") return Lang(kStrDest).toStdU16String();
  return category->fName;
}

std::u16string FormatInfoCoord(double degrees, int axis, int unit) {
  return ShownCoordText(degrees, axis, unit).toStdU16String();
}

// ---- the builder base ------------------------------------------------------

CObjInfoStylize::~CObjInfoStylize() = default;

// The title and the style link come from virtual calls, so a derived builder can replace either
// without rewriting the head.
void CObjInfoStylize::WriteHead(std::u16string& text) {
  text += u"<html>\n";
  text += u"<head>\n";
  text += GetTitle();
  WriteStyleLink(text);
  text += u"</head>\n";
}

void CObjInfoStylize::WriteStyleLink(std::u16string& text) {
  text += u"<link rel=\"stylesheet\" href=\"" + FileUrl(GetPageProgramFolder() + u"POI_Info.css") +
          u"\" type=\"text/css\">\n";
}

void CObjInfoStylize::WriteEnd(std::u16string& text) {
  text += u"</html>\n";
}

// The header class goes into the tag unescaped and must therefore be a fixed name from the code,
// while the name is data and is escaped. WriteRows is called between the table tags, so what it
// appends has to be complete table rows.
void CObjInfoStylize::WriteBodyAs(std::u16string& text, const char16_t* headerClass,
                                  const char16_t* name) {
  text += u"<body>\n";
  text += FormatW(u"<span class=%s>", headerClass);
  AppendHtmlText(text, name);
  text += u"</span>\n";
  text += u"<table width=100% border=0 cellspacing=6 cellpadding=0>\n";
  WriteRows(text);
  text += u"</table>";
  text += u"</body>\n";
}

void CObjInfoStylize::WriteTypeRowWith(std::u16string& text, kdzTypeD_S* category,
                                       const char16_t* defaultIcon) {
  text += u"<tr><td>";
  text += u"<SPAN class=BodyText>";
  AppendCategoryIcon(text, category, defaultIcon);
  text += u"<span class=TypeName>";
  const std::u16string shown = ShownCategoryName(category);
  AppendTextLines(text, shown.c_str(), true);
  text += u"</span>";
  text += u"</span></td></tr>";
}

void CObjInfoStylize::WriteAttrRows(std::u16string& text, kdzTypeD_S* category) {
  // Parents first; a chain that loops back is walked once.
  std::vector<kdzTypeD_S*> chain;
  // The insertion fails on a category already visited, which ends the walk when parent ids form a
  // loop. A category C with parent B and grandparent A is collected as C, B, A and read backwards
  // below, so A's attributes come first.
  std::set<kdzTypeD_S*> seen;
  for (kdzTypeD_S* c = category; c && seen.insert(c).second;
       c = static_cast<kdzTypeD_S*>(FindRefObj(c, OBJ_TYPED, c->fParentID)))
    chain.push_back(c);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    ptrList_T<kdzValD_S> defs;
    GetAttrDefs(defs, *it);
    for (auto* n = defs.head; n; n = n->next) {
      const kdzVal_S* v = GetAttrValue(n->data);
      // An attribute without a value, or with an empty one, gets no row at all.
      if (!v || !v->fValue || !*v->fValue) continue;
      WriteValueRow(text, n->data, v);
    }
  }
}

// Builds the row in a local text and appends it at the end, so a case that leaves the switch with
// break still produces a row, even an empty one. The value must not be null, which WriteAttrRows
// checks before calling.
void CObjInfoStylize::WriteValueRow(std::u16string& text, const kdzValD_S* def,
                                    const kdzVal_S* value) {
  const std::u16string v = value->fValue;
  const char16_t* label = def->fName;
  std::u16string row = u"<tr><td><SPAN class=BodyText>";
  auto valueSpan = [&row](const std::u16string& shown) {
    row += u"<span class=ContentsColor>" + Html(shown) + u"</span>";
  };
  switch (def->fObjType) {
    case 1:
    case 2:
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
      AppendLabel(row, label);
      valueSpan(v);
      break;
    case INFO_ATTR_FLAG:
      AppendLabel(row, label);
      // The exact text "1" means yes; any other value shows as no.
      valueSpan(Lang(v == u"1" ? IDS_YES : IDS_NO).toStdU16String());
      break;
    case INFO_ATTR_RATING:
    case INFO_ATTR_PRICE:
      // "Not rated" may be stored as the word or as "0", and then neither label nor picture is
      // written.
      if (v == Lang(IDS_RATING_NONE).toStdU16String() || v == u"0") break;
      AppendLabel(row, label);
      row += u"<img src=\"" +
             FileUrl(GetInfoResPath(def->fObjType == INFO_ATTR_RATING ? GetRatingImage(v)
                                                                      : GetPriceRatingImage(v))) +
             u"\"\">\n";
      break;
    case INFO_ATTR_ADDRESS: {
      AppendLabel(row, label);
      // Leading blanks are skipped before the scheme is tested. For a value of nothing but blanks
      // the search returns npos, and the minimum turns that into the text's size, so substr yields
      // an empty text instead of throwing.
      std::u16string a = v.substr(std::min(v.find_first_not_of(u" \t"), v.size()));
      bool scheme = StartsWith(a, u"http://") || StartsWith(a, u"https://") ||
                    StartsWith(a, u"ftp://") || StartsWith(a, u"file://");
      row += u"<a href=\"" + UrlAttr(scheme ? a : u"http://" + a) + u"\"\"> " + Html(a) + u" </a>";
      break;
    }
    case INFO_ATTR_FILE: {
      std::u16string path = prjMgr_C::g_GetPrjMgr().GetAttachFilePath(v).generic_u16string();
      // Sound files are shown as a play picture with the file name under it, and without the
      // attribute's label. Other files become a plain link behind the label.
      if (EndsWith(v, u".mp3") || EndsWith(v, u".wav") || EndsWith(v, u".wma")) {
        row += u"<div align=\"center\"> <a href=\"" + FileUrl(path) + u"\">";
        row +=
            u"<img src=\"" + FileUrl(GetInfoResPath(u"play.png")) + u"\" alt=\"" + Html(v) + u"\">";
        row += u"<br />" + Html(v);
        row += u"</a></div>";
      } else {
        AppendLabel(row, label);
        row += u"<a href=\"" + FileUrl(path) + u"\">" + Html(v) + u"</a>";
      }
      break;
    }
    case INFO_ATTR_TEXT:
      // A note goes to m_strNotes and returns before the shared ending, so the row begun above is
      // discarded and the note appears once, after the other rows. Its link carries the object's
      // id behind the addnote scheme, so whoever handles the click can tell which object's note is
      // meant.
      if (label && std::u16string_view(label) == u"_Note") {
        m_strNotes += u"<tr><td><SPAN class=BodyText>";
        m_strNotes += FormatW(u"<a href=\"addnote://%ld\">", long(ObjId(m_pObj)));
        m_strNotes += u"<img src=\"" + FileUrl(GetInfoResPath(u"note.png")) + u"\">";
        m_strNotes += u"</a>&nbsp;&nbsp;<span class=ContentsColor>";
        AppendTextLines(m_strNotes, v.c_str(), false);
        m_strNotes += u"</span></span></td></tr>";
        return;
      }
      AppendLabel(row, label);
      row += u"<span class=ContentsColor>";
      AppendTextLines(row, v.c_str(), true);
      row += u"</span>";
      break;
    case INFO_ATTR_PICTURE: {
      std::u16string path = prjMgr_C::g_GetPrjMgr().GetAttachFilePath(v).generic_u16string();
      int width = GetPictureWidth(path);
      // A width of -1 means the picture could not be read, and then no image tag is written; the
      // annotation below is still shown. A picture 299 pixels wide appears as it is, one of 300
      // gets the "small" class and a link to the file.
      if (width >= 0) {
        const std::u16string src = FileUrl(path);
        if (width < kInfoPictureSmallFrom) {
          row += u"<img src=\"" + src + u"\" alt=\"" + Html(v) + u"\" class=\"normal\">";
        } else {
          row += u"<a href=\"" + src + u"\">";
          row += u"<img src=\"" + src + u"\" alt=\"" + Html(v) + u"\" class=\"small\">";
          row += u"</a>";
        }
      }
      if (const char16_t* note = GetObjAnnotation(value); note && *note) {
        row += u"<tr><td>";
        AppendLabel(row, label);
        valueSpan(note);
        row += u"</span></td></tr>";
      }
      break;
    }
    default:
      break;
  }
  row += u"</span></td></tr>";
  text += row;
}

// ---- place marks -----------------------------------------------------------

CPoiInfoStylize::CPoiInfoStylize(kdzPOI_C* poi) : CObjInfoStylize(poi, 1) {}

std::u16string CPoiInfoStylize::GetTitle() {
  return u"<title>POI Info</title>\n";
}

void CPoiInfoStylize::WriteBody(std::u16string& text) {
  // Must come before the cast, because the name is read straight from the object.
  if (!m_pObj) return;
  WriteBodyAs(text, u"POIHdr", static_cast<kdzPOI_C*>(m_pObj)->fName);
}

void CPoiInfoStylize::WriteRows(std::u16string& text) {
  auto* poi = static_cast<kdzPOI_C*>(m_pObj);
  // The coordinates are left out when the map is neither global nor calibrated, as they would then
  // name no real place.
  if (MapHasPositions(GetObjMap(poi))) {
    text += u"<tr><td>";
    text += LabelSpan(kStrLatitude) + u" <span class=ContentsColor>" +
            Html(FormatInfoCoord(poi->fRealLati, COORD_LATITUDE, m_nUnit)) + u"</span>";
    text += u"&nbsp;&nbsp;&nbsp;&nbsp;";
    text += LabelSpan(kStrLongitude) + u" <span class=ContentsColor>" +
            Html(FormatInfoCoord(poi->fRealLong, COORD_LONGITUDE, m_nUnit)) + u"</span>";
    text += u"</td></tr>";
  }
  // Clearing first lets the same builder write its body more than once without repeating the notes
  // of the earlier run.
  m_strNotes.clear();
  kdzTypeD_S* category = poi->GetType();
  WriteTypeRow(text, category);
  WriteAttrRows(text, category);
  text += m_strNotes;
}

void CPoiInfoStylize::WriteTypeRow(std::u16string& text, kdzTypeD_S* category) {
  WriteTypeRowWith(text, category, u"Generic_Type.png");
}

const kdzVal_S* CPoiInfoStylize::GetAttrValue(const kdzValD_S* def) {
  return GetPOIAttrValue(def, static_cast<kdzPOI_C*>(m_pObj));
}

// ---- tracks ----------------------------------------------------------------

CRouteInfoStylize::CRouteInfoStylize(kdzLine_C* line) : CObjInfoStylize(line, 0) {}

std::u16string CRouteInfoStylize::GetTitle() {
  return u"<title>Route Info</title>\n";
}

void CRouteInfoStylize::WriteBody(std::u16string& text) {
  if (!m_pObj) return;
  WriteBodyAs(text, u"RouteHdr", static_cast<kdzLine_C*>(m_pObj)->fName);
}

// Works like the place mark's rows, with the length in place of the coordinates. The unit set on
// the shared holder is not put back afterwards, so later users of that holder see the page's unit.
void CRouteInfoStylize::WriteRows(std::u16string& text) {
  auto* line = static_cast<kdzLine_C*>(m_pObj);
  if (MapHasPositions(line->GetMap())) {
    // The shared unit holder takes the page's unit before the length is formatted.
    DistUnit_S& holder = DistUnit_S::g_GetDistUnit();
    holder.unit = m_nUnit;
    QString number, unit;
    FormatDistanceText(holder, line->GetLength(), number, unit);
    text += u"<tr><td>";
    text += LabelSpan(kStrDistance) + u" <span class=ContentsColor>" +
            Html(number.toStdU16String()) + u" " + Html(unit.toStdU16String()) + u"</span>";
    text += u"</td></tr>";
  }
  m_strNotes.clear();
  kdzTypeD_S* category = line->GetType();
  WriteTypeRow(text, category);
  WriteAttrRows(text, category);

  // The place marks share one table cell. Two of them, A and B, give A, an arrow with a line
  // break, then B. Entries without a place mark are skipped before the flag changes, so the cell
  // is opened by the first one shown and closed only if it was opened.
  ptrList_T<kdzVP_S> vps;
  line->GetVPs(vps);
  bool first = true;
  for (auto* n = vps.head; n; n = n->next) {
    kdzPOI_C* poi = GetVPPOI(n->data);
    if (!poi) continue;
    text += first ? u"<tr><td>" : u"<span class=ArrowText> \u00BB </span><br>";
    first = false;
    AppendCategoryIcon(text, poi->GetType(), u"Generic_Type.png");
    text += u"<span class=PoiAssociation>" + Html(poi->fName) + u"</span>";
  }
  if (!first) text += u"</td></tr>";
  text += m_strNotes;
}

void CRouteInfoStylize::WriteTypeRow(std::u16string& text, kdzTypeD_S* category) {
  WriteTypeRowWith(text, category, u"Route_Type.png");
}

const kdzVal_S* CRouteInfoStylize::GetAttrValue(const kdzValD_S* def) {
  return GetLineAttrValue(def, static_cast<kdzLine_C*>(m_pObj));
}
