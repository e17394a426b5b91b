// The generated web map page: its parameters, the page-language table, the
// writer that composes the page from the project's place marks and tracks,
// and the splitter of the state text the page sends back.
//
// The page is one XHTML text whose script block hands the project to the
// page's own scripts as literal arrays. Everything that comes from a project
// or from the file system goes into the page escaped for where it lands (a
// script literal, an address attribute), so no name can end the script
// block or run code.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "utDM/geo.h"
#include "utDM/ptrlist.h"
#include "utDM/textbuf.h"

class kdzLine_C;
class kdzPOI_C;

// One icon of the page options; empty texts are filled with the writer's
// defaults when a page is written.
struct GoogleMapIconOpt_S {
  std::u16string relPath;
  std::u16string fileName;
  int width = 0;
  int height = 0;
  int anchorX = 0;
  int anchorY = 0;
};

// Parameters of one page, filled by the web map view.
struct GoogleMapPageParam_S {
  int languageIndex = 0;       // row of the page-language table
  uint8_t mapHost = 1;         // 2: the map service's China host; else the normal one
  uint8_t mapType = 0;         // 'mapType'
  uint8_t controlFlags = 5;    // 2: 'mapBigControl' true; 1: 'mapOverview' true
  uint8_t zoomLevel = 4;       // 'zoomLevel'
  uint8_t balloonOnFocus = 0;  // exactly 1 writes gvbBullonOnfocus
  double startLat = 0;
  double startLon = 0;
  int curPOIID = 0;  // above 0 writes gvnCurPOIID
  uint8_t tBar = 1;  // 0 writes 'tBar':null
  uint8_t funcReload = 1;
  uint8_t funcSlideShow = 1;
  uint8_t funcAddPOI = 1;
  uint8_t funcEdit = 1;
  uint8_t funcSaveAsTarget = 1;
  uint8_t sBar = 1;
  int width = 800;  // client size of the browser; not written into the page
  int height = 600;
  GoogleMapIconOpt_S iconLineOpt;
  GoogleMapIconOpt_S iconPosOpt;
  GoogleMapIconOpt_S iconMinimapPoiOpt;
};

// ---- page languages --------------------------------------------------------

constexpr int kPageLanguageCount = 12;
// The page-language index of a Windows language id; 0 (English) for any id
// the table does not list.
int GetPageLanguageIndex(int langId);
// The script name of an index ("EN", "SimplifiedChinese", ...); "EN" for an
// index outside the table.
const char16_t* GetPageLanguageName(int index);

// ---- hosts -----------------------------------------------------------------

// Where the page loads the map service's and the search service's scripts
// from: local stand-ins in the program folder's "web" folder, so a page
// never loads anything from outside. Each is a file address (FileUrl)
// without a trailing "/"; the page appends the service's own paths
// ("/maps?...", "/uds/...").
struct GoogleMapHosts_S {
  std::u16string maps;       // normal map host
  std::u16string mapsChina;  // China map host
  std::u16string search;     // AJAX search host
};
// The folders, relative to the program folder, that stand in for the hosts.
inline constexpr const char16_t* kMapsHostFolder = u"web/hosts/maps";
inline constexpr const char16_t* kMapsChinaHostFolder = u"web/hosts/maps-china";
inline constexpr const char16_t* kSearchHostFolder = u"web/hosts/search";
GoogleMapHosts_S GetGoogleMapHosts(const std::u16string& programFolder);

// The program folder as the pages write it: with a trailing "/", empty when
// the project manager has none.
std::u16string GetPageProgramFolder();

// ---- the writer ------------------------------------------------------------

// What the writer takes of one track: its id, its bounding box and its
// script entry as the store writes it.
struct GoogleMapLineRec_S {
  int id = 0;
  GeoRegion_S region;
  std::u16string entry;
};

// Writes one page. The constructor writes everything up to the globals; the
// caller then writes the marker and line arrays and the options.
class GoogleMapPageWriter_C {
 public:
  // Pieces up to gvnLineType. programFolder: with its trailing "/", or
  // empty (then no links to the program's own files are written).
  GoogleMapPageWriter_C(GoogleMapPageParam_S* params, std::u16string programFolder);
  explicit GoogleMapPageWriter_C(GoogleMapPageParam_S* params);
  ~GoogleMapPageWriter_C();
  GoogleMapPageWriter_C(const GoogleMapPageWriter_C&) = delete;
  GoogleMapPageWriter_C& operator=(const GoogleMapPageWriter_C&) = delete;

  // The marker array: the place marks in the given order, those at exactly
  // (0, 0) left out; each widens the page region.
  void WriteMarkers(kdzPOI_C* const* pois, int count, const std::u16string& thumbFolder);
  void BeginLines();
  // One line entry; the track's box widens the page region when it has
  // both width and height.
  void WriteLineRecord(const GoogleMapLineRec_S& rec);
  void EndLines();
  // Balloon flag, current place mark, the options and the load hooks.
  void WriteInitOption();
  // The page's closing pieces.
  void WriteTail();
  // One icon object of the options.
  static void WriteIconRecord(const GoogleMapIconOpt_S& icon, std::u16string& out);

  const TextBuf_S& Text() const { return m_text; }
  const GeoRegion_S& Region() const { return m_region; }
  int MarkerCount() const { return m_markerCount; }
  int LineCount() const { return m_lineCount; }

 private:
  void WriteHead();
  void WriteGlobals();
  void Append(const std::u16string& s);

  GoogleMapPageParam_S* m_params;  // the caller's
  int m_markerCount = 0;
  int m_lineCount = 0;
  TextBuf_S m_text;
  std::u16string m_scratch;
  std::u16string m_programFolder;
  GeoRegion_S m_region;
};

// Fills empty icon records with the page's default icons.
void FillDefaultIcons(GoogleMapPageParam_S& params);

// Writes the page to path as UTF-16LE with a byte-order mark and CR LF line
// ends: place marks by time, then the tracks by start time that have a
// first point. The lists are only read. The default icons are stored into
// params. True when the file was written.
bool WriteGoogleMapPage(ptrList_T<kdzPOI_C>& pois, const std::u16string& path,
                        ptrList_T<kdzLine_C>& lines, GoogleMapPageParam_S& params,
                        const std::u16string& thumbFolder);

// The state text of the page's RefreshStatus command cut at each ":" into
// six texts; all six empty when the text is empty or has not exactly six.
std::array<std::u16string, 6> SplitGoogleMapState(const std::u16string& state);
