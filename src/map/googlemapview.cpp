#include "map/googlemapview.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QUrl>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QApplication>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QVBoxLayout>
#include <filesystem>

#include "map/core/mappage.h"
#include "map/core/mapzoom.h"
#include "map/webtiles.h"
#include "plat/file.h"
#include "settings/langstring.h"
#include "settings/notify.h"
#include "settings/options.h"
#include "settings/registry.h"
#include "store/command/cmdsvc.h"
#include "store/db/kdzobj.h"
#include "store/model/kdzmodel.h"
#include "store/project/prjdesc.h"
#include "store/project/prjmgr.h"
#include "utDM/fileurl.h"
#include "utDM/strformat.h"
#include "utDM/textprim.h"

namespace {

constexpr uint32_t kStrFileNotCreated = 45;  // "Failed to create file - %s!"
// Notes of tiles that failed while the page loaded, kept for it: a screen
// of tiles several times over.
constexpr size_t kMaxEarlyTileNotes = 256;
int g_pageCounter = 0;
int g_offlineCounter = 0;

int NextOf(int& counter) {
  const int n = counter;
  counter = counter >= 4 ? 0 : counter + 1;
  return n;
}

std::u16string Num(int n) {
  const std::string s = std::to_string(n);
  return std::u16string(s.begin(), s.end());
}

// The working folder with one trailing "/"; empty without an open project.
std::u16string WorkFolder() {
  std::u16string f = prjMgr_C::g_GetPrjMgr().GetActivePrjFolder().generic_u16string();
  if (!f.empty() && f.back() != u'/') f += u'/';
  return f;
}

struct WaitCursor {
  WaitCursor() {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
      QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  }
  ~WaitCursor() {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
      QGuiApplication::restoreOverrideCursor();
  }
};
}  // namespace

int NextGoogleMapPageNumber() {
  return NextOf(g_pageCounter);
}
int NextOfflinePageNumber() {
  return NextOf(g_offlineCounter);
}

CGoogleMapView::CGoogleMapView(QWidget* parent)
    : QWidget(parent), m_zoom(&GetSharedMapZoom()), m_browser(new CGoogleMapHtmlCtrl(this)) {
  setFocusPolicy(Qt::StrongFocus);
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->addWidget(m_browser);
  m_browser->SetNavigateComplete([this](const std::u16string& a) { OnNavigateComplete(a); });
  m_browser->SetNavigateEndedEarly([this](const std::u16string& a) { OnNavigateEndedEarly(a); });
  m_browser->SetBeforeNavigate([this](const std::u16string& a, bool& cancel) {
    try {
      OnPageCommand(a, cancel);
    } catch (...) {
      // A failing command must not break the browser's navigation.
    }
  });
  m_subscriberId = NotifySubscribe(&CGoogleMapView::OnHubEvent, this);
  if (CTileSchemeHandler* tiles = GetTileSchemeHandler())
    connect(tiles, &CTileSchemeHandler::TileFailed, this,
            [this](TileFailure f, int status, const QString& address, const QString& tile) {
              OnTileFailed(int(f), status, address, tile);
            });
  ShowStartPage();
}

void CGoogleMapView::OnTileFailed(int failure, int httpStatus, const QString& address,
                                  const QString& tile) {
  if (!m_mapPageShown) return;
  const QString text = TileFailureText(TileFailure(failure), httpStatus, address);
  if (text.isEmpty()) return;
  if (tile.isEmpty()) {
    if (text == m_tileNote) return;
    m_tileNote = text;
    CallPage(u"onTileFailure", {text.toStdU16String()});
    return;
  }
  // The page itself knows which tiles are in view and which have come.
  CallPage(u"onTileFailure", {text.toStdU16String(), tile.toStdU16String()});
  if (!m_tileNotesTaken && m_earlyTileNotes.size() < kMaxEarlyTileNotes)
    m_earlyTileNotes.emplace_back(tile, text);
}

void CGoogleMapView::SendTileService() {
  CallPage(u"onTileService", {TileAttribution(TileUrlTemplate()).toStdU16String()});
  // Tiles may fail before the page can show a note (a refused tile address
  // fails at once): the notes are given again now that it can.
  if (!m_tileNote.isEmpty()) CallPage(u"onTileFailure", {m_tileNote.toStdU16String()});
  for (const auto& [tile, text] : m_earlyTileNotes)
    CallPage(u"onTileFailure", {text.toStdU16String(), tile.toStdU16String()});
  m_earlyTileNotes.clear();
  m_tileNotesTaken = true;
}

CGoogleMapView::~CGoogleMapView() {
  for (NotifyNode_S* n = *GetNotifyList(); n; n = n->next)
    if (n->id == m_subscriberId) n->callback = nullptr;
}

void CGoogleMapView::Navigate(const std::u16string& address) {
  m_browser->Navigate(address);
}

void CGoogleMapView::CallPage(const std::u16string& function,
                              const std::vector<std::u16string>& args) {
  m_script.JSCall(function, args);
}

void CGoogleMapView::OnNavigateComplete(const std::u16string& address) {
  m_lastAddress = address;
  // Only the end of the written page's own load counts: an earlier page
  // may finish while it loads.
  if (QUrl(QString::fromStdU16String(address)).toLocalFile().toStdU16String() == m_mapPagePath)
    m_mapPageLoading = false;
  m_script.BindDocument(m_browser->Document());
}

void CGoogleMapView::OnNavigateEndedEarly(const std::u16string& address) {
  if (!m_mapPageLoading) return;
  const bool ownPage =
      QUrl(QString::fromStdU16String(address)).toLocalFile().toStdU16String() == m_mapPagePath;
  // A command of the written page, which it sends only once it has loaded:
  // the page is up, though the browser may not have said so. (A page written
  // while the browser's first, empty page still loads ends within that load,
  // without a word of its own.)
  if (!ownPage && m_browser->url().toLocalFile().toStdU16String() == m_mapPagePath) {
    m_mapPageLoading = false;
    return;
  }
  // A command the page still shown sends is a navigation of its own: it can
  // cut off the load of the page just written without a word, and nothing
  // would load it again. When the written page's load ended early, or a
  // command's ended with nothing loading any more, load the page anew; a few
  // times at most, so a page that cannot load does not loop.
  if (m_mapPageReloads >= kMapPageReloads) return;
  if (!ownPage && m_browser->page()->isLoading()) return;
  ++m_mapPageReloads;
  Navigate(FileUrl(m_mapPagePath));
}

void CGoogleMapView::ShowStartPage() {
  m_mapPageShown = false;
  // An edition with its own logo brings its own start page; a start page
  // that is not there would only show the browser's error.
  std::u16string logo;
  CRegistry key;
  if (key.OpenKey(u"Software\\Vornik Applications\\Ombrix\\Bundle", RegRoot::LocalMachine)) {
    const char16_t* text = key.Entry(u"LogoFileName").GetText();
    if (text) logo = text;
  }
  const std::u16string prog = GetPageProgramFolder();
  const std::u16string start = prog + u"googleMap_init_en.htm";
  if (!logo.empty() && !prog.empty() && QFileInfo(QString::fromStdU16String(start)).isFile())
    Navigate(FileUrl(start));
  else
    Navigate(u"about:blank");
}

bool CGoogleMapView::IsOnline() const {
  // The page runs on the installed files: its own script, the loader of the
  // chosen map host and Leaflet, which that loader brings in. Without any
  // of them the page would stay blank.
  const std::u16string prog = GetPageProgramFolder();
  if (prog.empty()) return false;
  const std::u16string loader =
      std::u16string(GetUseChinaGoogleMap() ? kMapsChinaHostFolder : kMapsHostFolder) + u"/maps";
  for (const std::u16string& rel : {std::u16string(u"web/js/gmap/qmgmapview.js"),
                                    std::u16string(u"web/js/leaflet/leaflet.js"), loader}) {
    const QString path = QString::fromStdU16String(prog + rel);
    QFileInfo fi(path);
    if (!fi.isFile() || !fi.isReadable()) return false;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
  }
  return true;
}

bool CGoogleMapView::IsActivePage() const {
  if (!m_tabs) return false;
  QWidget* cur = m_tabs->currentWidget();
  return cur && (cur == m_pageInTabs || cur == this);
}

int CGoogleMapView::GetPageLanguage() const {
  return GetPageLanguageIndex(GetDesiredLanguage());
}

bool WriteOfflinePage(const std::u16string& path, const std::u16string& failed,
                      const std::u16string& reload) {
  std::u16string text = u"<html>\n<body>\n<table cellpadding=\"3\" cellspacing=\"5\">\n";
  text += u"<tr><td valign=\"top\" align=\"left\">\n</td>\n";
  text += u"<td align=\"left\" valign=\"middle\" width=\"360\">\n<h2>";
  text += failed;
  text += u"</h2></td>\n</tr>\n</table><form onsubmit=\"return false;\">\n";
  text += u"<input type=submit value=\"";
  text += reload;
  text += u"\" onClick=\"location.href='CMD:ReloadGoogleMapPage'\">\n</form>\n</body>\n</html>\n";
  std::string bytes("\xff\xfe", 2);
  for (char16_t u : text) {
    bytes.push_back(char(u & 0xFF));
    bytes.push_back(char(u >> 8));
  }
  return !plat::WriteNewFile(plat::Writer::kOfflinePage, std::filesystem::path(path), bytes.data(),
                             bytes.size());
}

void CGoogleMapView::ShowOfflinePage() {
  std::u16string failed, reload;
  LoadLangString(171, failed);
  LoadLangString(172, reload);
  const std::u16string folder = WorkFolder();
  m_mapPageShown = false;
  if (folder.empty()) {
    // Without a project nothing is written, least of all into the
    // process's current folder.
    Navigate(u"about:blank");
    return;
  }
  const std::u16string path =
      folder + u"FailConnectGoogleMapTemp" + Num(NextOfflinePageNumber()) + u".htm";
  const bool written = WriteOfflinePage(path, failed, reload);
  if (!written) {
    // Say which file and go on with an empty page: an older file of that
    // name, or none, is never shown in its place.
    std::u16string format;
    LoadLangString(kStrFileNotCreated, format);
    cmdMessageBox(QString::fromStdU16String(FormatW(format.c_str(), path.c_str())),
                  kMbOK | kMbIconError);
    Navigate(u"about:blank");
    return;
  }
  Navigate(FileUrl(path));
}

void CGoogleMapView::ForgetGoneObjects() {
  prjMgr_C& mgr = prjMgr_C::g_GetPrjMgr();
  const uint64_t serial = mgr.GetOpenSerial();
  if (serial != m_objSerial || !mgr.GetObjLib()) {
    m_curPOI = nullptr;
    m_pendingLine = nullptr;
    m_objSerial = serial;
    return;
  }
  if (m_curPOI && !IsLiveObj(m_curPOI)) m_curPOI = nullptr;
  if (m_pendingLine && !IsLiveObj(m_pendingLine)) m_pendingLine = nullptr;
}

void CGoogleMapView::RebuildPage(bool force, const std::u16string& state) {
  WaitCursor wait;
  ForgetGoneObjects();
  if (!force && m_tabs && !IsActivePage()) {
    m_rebuildPending = true;
    m_pendingState = state;
    return;
  }
  uint8_t mapType = 0, balloon = 0;
  if (!state.empty()) {
    const auto f = SplitGoogleMapState(state);
    // The page's own text: whatever it holds, a number or 0, never a throw.
    mapType = uint8_t(WcsToInt(f[0].c_str()));
    balloon = f[5] == u"true" ? 1 : 0;
  }
  GoogleMapPageParam_S p;
  p.width = m_browser->width();
  p.height = m_browser->height();
  p.languageIndex = GetPageLanguage();
  p.mapHost = GetUseChinaGoogleMap() ? 2 : 1;
  p.mapType = mapType;
  p.balloonOnFocus = balloon;
  p.funcSaveAsTarget = 0;
  if (m_curPOI) p.curPOIID = int(m_curPOI->fID);

  prjMgr_C& mgr = prjMgr_C::g_GetPrjMgr();
  prjObjLib_S* lib = mgr.GetPrjObjLib();
  ptrList_T<kdzLine_C> lines;
  ptrList_T<kdzPOI_C> pois;
  if (lib) {
    lib->GetLines(lines);
    lib->GetPOIsInRegion(pois, GeoRegion_S{});
  }
  if (!lib || (lines.GetCount() == 0 && pois.GetCount() == 0 && !cmdHasPhotos())) {
    p.zoomLevel = 2;
    p.startLat = 45.0;
    p.startLon = 10.0;
  } else {
    p.zoomLevel = uint8_t(m_zoom->level);
    p.startLat = m_zoom->centreLatitude;
    p.startLon = m_zoom->centreLongitude;
  }
  m_lastLevel = p.zoomLevel;
  m_lastLat = p.startLat;
  m_lastLon = p.startLon;
  if (!IsOnline()) {
    ShowOfflinePage();
    return;
  }
  const std::u16string folder = WorkFolder();
  if (folder.empty() || !mgr.IsPrjOpen()) {
    // Nothing to write: keep the request so the next project load shows
    // its page.
    m_rebuildPending = true;
    m_pendingState = state;
    ShowStartPage();
    return;
  }
  const std::u16string path =
      folder + u"GoogleMapTempFile" + Num(NextGoogleMapPageNumber()) + u".htm";
  QString thumbs;
  if (cmdPhotoMgr_I* ph = GetCmdServices().photos) thumbs = ph->GetThumbFolder();
  if (!WriteGoogleMapPage(pois, path, lines, p, thumbs.toStdU16String())) {
    m_rebuildPending = true;
    m_pendingState = state;
    ShowStartPage();
    return;
  }
  m_curPOI = nullptr;
  m_pendingLine = nullptr;
  m_tileNote.clear();
  m_earlyTileNotes.clear();
  m_tileNotesTaken = false;
  m_mapPageLoading = true;
  m_mapPageReloads = 0;
  m_mapPagePath = path;
  Navigate(FileUrl(path));
  m_mapPageShown = true;
  m_rebuildPending = false;
  m_pendingState.clear();
}

void CGoogleMapView::SyncZoom(double longitude, double latitude, int level, bool force) {
  if (!force && m_tabs && !IsActivePage()) {
    // A hidden tab keeps a stale size: take the centre and level only; the
    // page sizes itself from the browser.
    m_zoom->SetView(m_zoom->viewWidth, m_zoom->viewHeight, longitude, latitude, level);
    return;
  }
  if (m_zoom->centreLatitude != 0 || m_zoom->centreLongitude != 0 || m_zoom->level != 0)
    CallPage(u"wndZoomTo", {FormatDoubleW(m_zoom->centreLatitude, 8),
                            FormatDoubleW(m_zoom->centreLongitude, 8), Num(m_zoom->level)});
}

void CGoogleMapView::focusInEvent(QFocusEvent* e) {
  QWidget::focusInEvent(e);
  OnGainFocus();
}

void CGoogleMapView::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // Switching to the tab shows the page; its browser takes the focus.
  if (m_tabs) OnGainFocus();
}

void CGoogleMapView::OnGainFocus() {
  ForgetGoneObjects();
  if (m_rebuildPending) RebuildPage(true, m_pendingState);
  SyncZoom(m_zoom->centreLongitude, m_zoom->centreLatitude, m_zoom->level, true);
  if (m_curPOI) SelectPOIInPage(m_curPOI, true);
  if (m_pendingLine) SelectLineInPage(m_pendingLine, true);
}
