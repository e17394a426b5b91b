/*
 * Builds an HTML page that shows place marks and tracks on a Google map, as one text in memory
 * that is saved at the end. The writer's constructor puts down the head and leaves a script block
 * open; markers, lines, the start options and the tail then have to follow in that order, as each
 * call appends to the same text. Markers and lines also widen one shared region, which
 * WriteInitOption prints as the map's bounds. WriteGoogleMapPage runs the whole sequence.
 * SplitGoogleMapState stands apart and cuts a colon-separated state into six parts.
 */
#include "map/core/mappage.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "plat/file.h"
#include "store/model/kdzmodel.h"
#include "store/model/linegeom.h"
#include "store/model/pagetext.h"
#include "store/project/prjmgr.h"
#include "utDM/fileurl.h"
#include "utDM/strformat.h"
#include "utDM/unifile.h"

namespace {

// Page-object type codes: the object type ids of place marks and tracks.
constexpr int kPoiType = OBJ_POI;
constexpr int kLineType = OBJ_LINE;

struct PageLanguage_S {
  int langId;
  const char16_t* name;
};

// Index = row; row 0 also stands for every id the table does not list.
constexpr PageLanguage_S kPageLanguages[kPageLanguageCount] = {
    {1033, u"EN"},
    {2052, u"SimplifiedChinese"},
    {1028, u"TraditionalChinese"},
    {1043, u"Dutch"},
    {1036, u"French"},
    {1031, u"German"},
    {1040, u"Italian"},
    {1041, u"Japanese"},
    {1046, u"Portuguese"},
    {1049, u"Russian"},
    {3082, u"Spanish"},
    {1042, u"Korean"},
};

// "%f" for scripts, whatever the locale; a value that is no number would
// break the literal.
std::u16string Num(double v) {
  return FormatDoubleW(std::isfinite(v) ? v : 0.0, 6);
}

const char16_t* TrueFalse(bool b) {
  return b ? u"true" : u"false";
}

// A file address of a folder of the program's.
std::u16string FolderAddress(const std::u16string& programFolder, const char16_t* sub) {
  if (programFolder.empty()) return {};
  return FileUrl(programFolder + sub);
}

// Fills only what the caller left empty. Size and anchor go with the file name, so an icon named
// by the caller keeps its own numbers, while a missing folder is filled in either way.
void FillIcon(GoogleMapIconOpt_S& icon, const char16_t* fileName, int w, int h, int ax, int ay) {
  if (icon.relPath.empty()) icon.relPath = u"web\\js\\imgctrl\\images\\";
  if (icon.fileName.empty()) {
    icon.fileName = fileName;
    icon.width = w;
    icon.height = h;
    icon.anchorX = ax;
    icon.anchorY = ay;
  }
}

// A track's box, ordered, once its bounds are known.
GeoRegion_S LineBox(kdzLine_C* line) {
  GeoRegion_S box;
  lineSeg_S* g = line->GetGroup();
  if (!g) return box;
  // Bounds are worked out only when the stored ones are marked as out of date; a track without a
  // group has returned the default box by now.
  if (!g->boxValid) line->CalcBounds();
  box.SetBox(g->minLon, g->minLat, g->maxLon, g->maxLat);
  return box;
}

// Tracks the page can draw: present, live, and with a first point that
// exists.
bool LineHasFirstPoint(const kdzLine_C* line) {
  if (!line || line->f1stWPID == 0 || !IsLiveObj(line)) return false;
  return FindRefObj(line, OBJ_WP, line->f1stWPID) != nullptr;
}

}  // namespace

// ---- page languages --------------------------------------------------------

int GetPageLanguageIndex(int langId) {
  // Starts at 1 because row 0 is the answer for everything not found: 1031 gives 5 (German), while
  // 1033 and an unlisted id both give 0 (EN).
  for (int i = 1; i < kPageLanguageCount; ++i)
    if (kPageLanguages[i].langId == langId) return i;
  return 0;
}

const char16_t* GetPageLanguageName(int index) {
  // An index outside the table, such as -1, falls back to row 0, so the name of the language
  // script in WriteHead can be formed from any value.
  if (index < 0 || index >= kPageLanguageCount) index = 0;
  return kPageLanguages[index].name;
}

// ---- hosts and folders -----------------------------------------------------

GoogleMapHosts_S GetGoogleMapHosts(const std::u16string& programFolder) {
  // The hosts are folders below the program folder, given as file addresses; with no program
  // folder all three are empty.
  return {FolderAddress(programFolder, kMapsHostFolder),
          FolderAddress(programFolder, kMapsChinaHostFolder),
          FolderAddress(programFolder, kSearchHostFolder)};
}

std::u16string GetPageProgramFolder() {
  std::u16string f = prjMgr_C::g_GetPrjMgr().GetProgramFolder().generic_u16string();
  // Sub-folder names are appended directly, so the slash has to be there. An empty folder stays
  // empty, because the writer takes that as "no program folder" and leaves out the page's own
  // files.
  if (!f.empty() && f.back() != u'/') f += u'/';
  return f;
}

// Changes the caller's parameters, which stay filled afterwards; a second call finds nothing empty
// and changes nothing.
void FillDefaultIcons(GoogleMapPageParam_S& params) {
  FillIcon(params.iconPosOpt, u"locate.png", 32, 32, 24, 25);
  FillIcon(params.iconLineOpt, u"line_flag.png", 32, 32, 12, 28);
  FillIcon(params.iconMinimapPoiOpt, u"line_start.png", 16, 16, 8, 8);
}

// ---- the writer ------------------------------------------------------------

GoogleMapPageWriter_C::GoogleMapPageWriter_C(GoogleMapPageParam_S* params)
    : GoogleMapPageWriter_C(params, GetPageProgramFolder()) {}

// The parameters are kept by pointer, so they must outlive the writer. The map host and page
// language are read here already, and changing them later has no effect; WriteInitOption reads the
// rest when it is called.
GoogleMapPageWriter_C::GoogleMapPageWriter_C(GoogleMapPageParam_S* params,
                                             std::u16string programFolder)
    : m_params(params), m_programFolder(std::move(programFolder)) {
  m_text.Grow(8192);
  Append(
      u"<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\"  "
      u"\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">\n");
  Append(
      u"<html xmlns=\"http://www.w3.org/1999/xhtml\" "
      u"xmlns:v=\"urn:schemas-microsoft-com:vml\">\n");
  WriteHead();
  WriteGlobals();
}

GoogleMapPageWriter_C::~GoogleMapPageWriter_C() = default;

void GoogleMapPageWriter_C::Append(const std::u16string& s) {
  m_text.Append(s.c_str(), int(s.size()));
}

// Ends inside an open script element and CDATA section, so that the globals, arrays and options
// that follow are script text. WriteTail closes both.
void GoogleMapPageWriter_C::WriteHead() {
  const GoogleMapHosts_S hosts = GetGoogleMapHosts(m_programFolder);
  const std::u16string& search = hosts.search;
  const bool hasFolder = !m_programFolder.empty();
  // The page's own files follow the folder's address with "\\" between
  // their folders, which a browser reads as "/" in a file address.
  const std::u16string folder = hasFolder ? FileUrl(m_programFolder) : std::u16string();

  Append(u"<head>\n");
  Append(u"<meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\"/>\n");
  Append(u"<title></title>\n");
  Append(u"<style type=\"text/css\">  \n");
  Append(u"\t@import url(\"" + search + u"/uds/css/gsearch.css\"); \n");
  Append(u" @import url(\"" + search + u"/uds/solutions/localsearch/gmlocalsearch.css\"); \n");
  Append(u"</style> \n");
  if (hasFolder) {
    Append(u"<link rel=\"stylesheet\" href=\"" + folder +
           u"web\\js\\imgctrl\\lytebox.css\" type=\"text/css\" media=\"screen\" />\n");
    Append(u"<link rel=\"stylesheet\" href=\"" + folder +
           u"web\\css\\qmgmapview.css\" type=\"text/css\"/>\n");
  }
  // Only the value 2 picks the China host; every other value gets the general one.
  const std::u16string& maps = m_params->mapHost == 2 ? hosts.mapsChina : hosts.maps;
  Append(u"<script src=\"" + maps +
         u"/maps?file=api&amp;oe=ISO-8859-1&amp;v=2.x\" type=\"text/javascript\"></script>\n");
  Append(u"<script src=\"" + search +
         u"/uds/api?file=uds.js&amp;v=1.0\" type=\"text/javascript\"></script>\n");
  Append(u"<script src=\"" + search +
         u"/uds/solutions/localsearch/gmlocalsearch.js\" type=\"text/javascript\"></script> \n");
  if (hasFolder) {
    Append(u"<script type=\"text/javascript\" src=\"" + folder +
           u"web\\js\\gmap\\tlabel2.js\"></script>\n");
    Append(u"<script type=\"text/javascript\" src=\"" + folder +
           u"web\\js\\imgctrl\\lytebox.js\"></script>\n");
    // The language's table name is also the script's file name: index 5 loads German.js from the
    // stbl folder.
    Append(u"<script type=\"text/javascript\" src=\"" + folder + u"web\\js\\gmap\\stbl\\" +
           GetPageLanguageName(m_params->languageIndex) + u".js\"></script>\n");
    Append(u"<script type=\"text/javascript\" src=\"" + folder +
           u"web\\js\\gmap\\qmgmapview.js\"></script>\n");
  }
  Append(u"<script type=\"text/javascript\">\n");
  Append(u"//<![CDATA[\n");
}

void GoogleMapPageWriter_C::WriteGlobals() {
  if (!m_programFolder.empty()) {
    m_scratch = u"    gvsProductPath = \"";
    // The folder goes into a quoted script literal, where a raw quote or backslash would end or
    // alter the string.
    AppendJsText(m_scratch, m_programFolder.c_str());
    m_scratch += u"\";\n";
    Append(m_scratch);
  }
  Append(FormatW(u"    gvnPoiType = %d;\n", kPoiType));
  Append(FormatW(u"    gvnLineType = %d;\n", kLineType));
}

void GoogleMapPageWriter_C::WriteMarkers(kdzPOI_C* const* pois, int count,
                                         const std::u16string& thumbFolder) {
  Append(u"    gvoaMarkers = [\n");
  for (int i = 0; i < count; ++i) {
    kdzPOI_C* poi = pois[i];
    // A position of exactly 0, 0 counts as no position. Leaving such a place mark out also keeps
    // it from stretching the region to that point.
    if (!poi || (poi->fRealLati == 0 && poi->fRealLong == 0)) continue;
    poi->WriteJsRecord(m_scratch, thumbFolder.c_str());
    // The comma goes before a record and depends on the records written, not on i: when the first
    // entry is skipped, the second still starts the array without a comma.
    if (m_markerCount >= 1) Append(u",\n");
    Append(m_scratch);
    ++m_markerCount;
    // Longitude is the region's x and latitude its y, as WriteInitOption reads them back.
    m_region.Extend(poi->fRealLong, poi->fRealLati);
  }
  Append(u"    ];\n");
}

// Opens the array that WriteLineRecord fills and EndLines closes. With no record in between, the
// script still gets a proper empty array.
void GoogleMapPageWriter_C::BeginLines() {
  Append(u"    gvoaLines = [\n");
}

void GoogleMapPageWriter_C::WriteLineRecord(const GoogleMapLineRec_S& rec) {
  rec.region.MergeInto(m_region);
  if (m_lineCount >= 1) Append(u",");
  Append(rec.entry);
  ++m_lineCount;
}

void GoogleMapPageWriter_C::EndLines() {
  Append(u"\n");
  Append(u"    ];\n");
}

// Appends to out without clearing it, since WriteInitOption passes its half-built option text. An
// empty name becomes a bare null, not an empty string in quotes.
void GoogleMapPageWriter_C::WriteIconRecord(const GoogleMapIconOpt_S& icon, std::u16string& out) {
  auto text = [&out](const std::u16string& s) {
    if (s.empty()) {
      out += u"null";
      return;
    }
    out += u"'";
    AppendJsText(out, s.c_str());
    out += u"'";
  };
  out += u"{'relPath':";
  text(icon.relPath);
  out += u",'fileName':";
  text(icon.fileName);
  out += FormatW(u",'width':%d,'height':%d,'anchorX':%d,'anchorY':%d}", icon.width, icon.height,
                 icon.anchorX, icon.anchorY);
}

void GoogleMapPageWriter_C::WriteInitOption() {
  const GoogleMapPageParam_S& p = *m_params;
  if (p.balloonOnFocus == 1) Append(u"    gvbBullonOnfocus = true;\n");
  if (p.curPOIID > 0) Append(FormatW(u"    gvnCurPOIID = %d;\n", p.curPOIID));

  // The option text is built in m_scratch itself, so nothing called before the Append below may
  // use m_scratch for its own work.
  std::u16string& o = m_scratch;
  o = u"    gvoInitOption = { ";
  o += FormatW(u"'mapType':%d,", int(p.mapType));
  // The two controls are separate bits: flags of 3 turn on both, 2 the big control alone, 1 the
  // overview alone.
  o += u"'mapBigControl':" + std::u16string(TrueFalse(p.controlFlags & 2)) + u",";
  o += u"'mapOverview':" + std::u16string(TrueFalse(p.controlFlags & 1)) + u",";
  o += u"'callByReload':false,";
  o += FormatW(u"'zoomLevel':%d,", int(p.zoomLevel));
  o += u"'startLat':" + Num(p.startLat) + u",";
  o += u"'startLon':" + Num(p.startLon) + u",";
  o += u"'minLat':" + Num(m_region.min.y) + u",";
  o += u"'minLon':" + Num(m_region.min.x) + u",";
  o += u"'maxLat':" + Num(m_region.max.y) + u",";
  o += u"'maxLon':" + Num(m_region.max.x) + u",";
  // Without the tool bar the script gets null in place of an object, and the three tool bar
  // switches have no effect.
  if (p.tBar == 0) {
    o += u"'tBar':null,";
  } else {
    o += u"'tBar': {";
    o += u"'funcReload':" + std::u16string(TrueFalse(p.funcReload == 1)) + u",";
    o += u"'funcSlideShow':" + std::u16string(TrueFalse(p.funcSlideShow == 1)) + u",";
    o += u"'funcAddPOI':" + std::u16string(TrueFalse(p.funcAddPOI == 1));
    o += u"},";
  }
  o += u"'poiCmd': {";
  o += u"'funcEdit':" + std::u16string(TrueFalse(p.funcEdit == 1)) + u",";
  o += u"'funcSaveAsTarget':" + std::u16string(TrueFalse(p.funcSaveAsTarget == 1));
  o += u"},";
  o += u"'sBar':" + std::u16string(TrueFalse(p.sBar != 0)) + u",";
  o += u"'iconPosOpt': ";
  WriteIconRecord(p.iconPosOpt, o);
  o += u",'iconLineOpt': ";
  WriteIconRecord(p.iconLineOpt, o);
  o += u",'iconMinimapPoiOpt': ";
  WriteIconRecord(p.iconMinimapPoiOpt, o);
  o += u" };\n";
  Append(o);

  Append(u"    window.onload = mapMain;\n");
  // When the map script did not load, GUnload does not exist either, and naming it would raise a
  // script error; typeof can test an undefined name without one.
  Append(u"    if (typeof(GMap2) != 'undefined') window.onunload = GUnload;\n");
}

void GoogleMapPageWriter_C::WriteTail() {
  Append(u"//]]>\n");
  Append(u"</script>\n");
  Append(u"</head>\n");
  Append(u"  <body>\n");
  Append(u"<script type=\"text/javascript\">\n");
  Append(u"//<![CDATA[\n");
  // Runs while the body is still being read, and so before mapMain, which waits for the window's
  // load event.
  Append(u"initLayout();\n");
  Append(u"//]]>\n");
  Append(u"</script>\n");
  Append(u"  </body>\n");
  Append(u"</html>");
}

// ---- the page --------------------------------------------------------------

bool WriteGoogleMapPage(ptrList_T<kdzPOI_C>& pois, const std::u16string& path,
                        ptrList_T<kdzLine_C>& lines, GoogleMapPageParam_S& params,
                        const std::u16string& thumbFolder) {
  FillDefaultIcons(params);
  GoogleMapPageWriter_C writer(&params);

  // The pointers are copied and the copy is sorted, so the caller's list keeps its order; the
  // tracks below are handled the same way.
  std::vector<kdzPOI_C*> marks;
  for (auto* n = pois.head; n; n = n->next) marks.push_back(n->data);
  SortPOIsByTime(marks);
  writer.WriteMarkers(marks.data(), int(marks.size()), thumbFolder);

  // Each track's times are read once, not at every comparison: they are
  // properties, and a property is a query.
  ptrList_T<kdzLine_C> tracks;
  for (auto* n = lines.head; n; n = n->next) tracks.AddTail(n->data);
  SortLinesByTime(tracks);
  writer.BeginLines();
  for (auto* n = tracks.head; n; n = n->next) {
    kdzLine_C* line = n->data;
    // Must come before the line is used, as it also rejects null. A skipped track adds neither a
    // record nor its box to the region.
    if (!LineHasFirstPoint(line)) continue;
    GoogleMapLineRec_S rec;
    rec.id = int(ObjId(line));
    rec.region = LineBox(line);
    line->WriteJsRecord(rec.entry);
    writer.WriteLineRecord(rec);
  }
  writer.EndLines();
  writer.WriteInitOption();
  writer.WriteTail();
  // The file is first touched here, with the text complete, and the result of this write is the
  // function's result.
  return plat::WriteTextFile(plat::Writer::kMapPage, std::filesystem::path(path), writer.Text(),
                             UNIFILE_UTF16LE);
}

// Gives all six parts or six empty strings, never a partial result: "a:b" comes back empty
// throughout, just like an empty state. Empty parts count, so "1::3:4:5:6" is accepted with an
// empty second part.
std::array<std::u16string, 6> SplitGoogleMapState(const std::u16string& state) {
  std::array<std::u16string, 6> parts;
  if (state.empty()) return parts;
  size_t n = 0, at = 0;
  for (;;) {
    size_t colon = state.find(u':', at);
    // Checked before storing, since a seventh part would be written past the end of the array.
    if (n == parts.size()) return {};  // a seventh part
    // Without a further colon, npos as the length takes the rest of the text. In "12:7" the first
    // part is 2 characters from 0, and the next starts at 3.
    parts[n++] = state.substr(at, colon == std::u16string::npos ? colon : colon - at);
    if (colon == std::u16string::npos) break;
    at = colon + 1;
  }
  if (n != parts.size()) return {};
  return parts;
}
