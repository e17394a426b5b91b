// The "Google Map" tab: shows the open project on a generated web map page
// in the embedded browser, rebuilds it on project events (or on the next
// focus while hidden) and hands the shared zoom state to the page.
#pragma once

#include <QtWidgets/QWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "map/mainmapview.h"
#include "map/webbrowser.h"
#include "map/xinfotip.h"
#include "utDM/geo.h"

class QTabWidget;
struct MapZoom_S;
class kdzPOI_C;
class kdzLine_C;
struct kdzObj_S;

class CGoogleMapView : public QWidget, public MapSyncTarget_I {
  Q_OBJECT
 public:
  explicit CGoogleMapView(QWidget* parent = nullptr);
  ~CGoogleMapView() override;

  // The container that holds the view as a page (through its frame page);
  // null when the view stands alone.
  void SetTabContainer(QTabWidget* tabs, QWidget* pageInTabs) {
    m_tabs = tabs;
    m_pageInTabs = pageInTabs;
  }

  // Writes a new map page and shows it, or records the request while the
  // page is hidden (unless forced). state: the page's state text or empty.
  void RebuildPage(bool force, const std::u16string& state = {});
  void ShowStartPage();
  void ShowOfflinePage();
  // Whether the installed web files of the page are present and readable;
  // no probe touches the network.
  virtual bool IsOnline() const;
  bool IsActivePage() const;
  int GetPageLanguage() const;
  void SyncZoom(double longitude, double latitude, int level, bool force) override;

  bool IsRebuildPending() const { return m_rebuildPending; }
  const std::u16string& PendingState() const { return m_pendingState; }
  bool IsMapPageShown() const { return m_mapPageShown; }
  // The written map page is navigated to and its load has not finished.
  bool IsMapPageLoading() const { return m_mapPageLoading; }
  // The parameters of the latest written page (for the owner's checks).
  int LastStartLevel() const { return m_lastLevel; }
  double LastStartLat() const { return m_lastLat; }
  double LastStartLon() const { return m_lastLon; }

  CGoogleMapHtmlCtrl* Browser() const { return m_browser; }
  CWebPage& Script() { return m_script; }

  // The browser's before-navigate handler: a "cmd:" address is cancelled and
  // carried out; true when a command accepted it. Commands that open a
  // modal dialog run once the navigation callback has returned.
  bool OnPageCommand(const std::u16string& address, bool& cancel);
  // The raster map view's zoom and its first selected object, which the
  // frame's join provides; either may stay empty.
  void SetRasterZoom(std::function<void(double lon, double lat, int level)> zoom) {
    m_rasterZoom = std::move(zoom);
  }
  void SetRasterSelection(std::function<kdzObj_S*()> sel) { m_rasterSelection = std::move(sel); }

  // Calls into the page; each is skipped without an open project where
  // the page would need one.
  void AppReload();
  void SelectPOIInPage(kdzPOI_C* poi, bool force);
  void SelectLineInPage(kdzLine_C* line, bool force);
  void UpdatePoiInfoWindow(kdzPOI_C* poi);
  void ShowPositionInPage(double latitude, double longitude);
  void AddPOIInPage(kdzPOI_C* poi);
  void EditPOIInPage(kdzPOI_C* poi);
  void DelPOIInPage(uint32_t id);
  void AddLineInPage(kdzLine_C* line);
  void EditLineInPage(kdzLine_C* line);
  void DelLineInPage(uint32_t id);
  void ShowPhotoInPage(bool show, void* photo);

  // A tile did not come: the map page says why in a note over the map
  // while that tile ("z/x/y") is in view and has not come; without a tile,
  // the note holds for the page, once per reason.
  void OnTileFailed(int failure, int httpStatus, const QString& address,
                    const QString& tile = QString());
  // The tile service's attribution, given to the page once it has loaded,
  // with the notes of tiles that failed before then.
  void SendTileService();
  const QString& TileNote() const { return m_tileNote; }

  // The tip of the track point nearest the mouse, hidden when none is near.
  void ShowTrackPointTip(double latitude, double longitude);
  const CXInfoTip& Tip() const { return m_tip; }

  kdzPOI_C* CurrentPOI() const { return m_curPOI; }
  kdzLine_C* PendingLine() const { return m_pendingLine; }

  // The hub callback; user is the view.
  static void OnHubEvent(int senderId, int event, void* data, void* user);

 protected:
  // Loads the address in the browser; tests record it instead.
  virtual void Navigate(const std::u16string& address);
  // Calls one function of the loaded page.
  virtual void CallPage(const std::u16string& function, const std::vector<std::u16string>& args);
  // The browser finished loading the address.
  void OnNavigateComplete(const std::u16string& address);
  void OnNavigateEndedEarly(const std::u16string& address);
  void focusInEvent(QFocusEvent* e) override;
  void showEvent(QShowEvent* e) override;

 private:
  void OnGainFocus();
  // Drops the current place mark and the pending track once deleted or once
  // their project is closed: a deleted record's id field holds another link,
  // and a closed project's records are gone.
  void ForgetGoneObjects();
  void ReloadPage();
  void TakeCurrentPhotoPlaceMark();
  void OnObjsChanged(const struct NtfObjChange_S& c);
  bool DispatchTokens(const std::vector<std::u16string>& t, const std::u16string& status);
  void UserAddPOI(const std::vector<std::u16string>& t);
  void UserAddDest(const std::vector<std::u16string>& t);
  void RunAfterNavigation(std::function<void()> fn);

  QTabWidget* m_tabs = nullptr;
  QWidget* m_pageInTabs = nullptr;
  bool m_rebuildPending = false;
  std::u16string m_pendingState;
  kdzPOI_C* m_curPOI = nullptr;
  kdzLine_C* m_pendingLine = nullptr;
  uint64_t m_objSerial = 0;  // the project manager's count of opens they belong to
  MapZoom_S* m_zoom;
  bool m_mapPageShown = false;
  // A written map page still loading has no scripts to call yet.
  bool m_mapPageLoading = false;
  std::u16string m_mapPagePath;
  // Loads of the written page begun again after one was cut off.
  static constexpr int kMapPageReloads = 3;
  int m_mapPageReloads = 0;
  CGoogleMapHtmlCtrl* m_browser;
  CWebPage m_script;
  std::u16string m_lastAddress;
  std::u16string m_statusText;
  std::function<void(double, double, int)> m_rasterZoom;
  std::function<kdzObj_S*()> m_rasterSelection;
  QString m_tileNote;
  // Tiles that failed before the page could take their notes: tile, note.
  std::vector<std::pair<QString, QString>> m_earlyTileNotes;
  bool m_tileNotesTaken = false;  // the page has announced its layout
  CXInfoTip m_tip;
  bool m_tipCreated = false;
  int m_subscriberId = 0;
  int m_lastLevel = 0;
  double m_lastLat = 0;
  double m_lastLon = 0;
};

// The tokens of a command address: split at ':' where a run of separators
// counts as one, each token then percent-decoded.
std::vector<std::u16string> SplitPageCommand(const std::u16string& address);

class kdzWayPoint_C;
// The track-point search of the tip: the box of pixels turned into a
// region, the nearer of two points, the nearest point within 10 pixels of
// the mouse at the zoom's level (null for none) and the tip's text.
GeoRegion_S PixelBoxToRegion(const MapZoom_S& z, int left, int top, int right, int bottom);
kdzWayPoint_C* NearerTrackPoint(double latitude, double longitude, kdzWayPoint_C* candidate,
                                kdzWayPoint_C* best);
kdzWayPoint_C* FindNearestTrackPoint(double latitude, double longitude, const MapZoom_S& z);
QString BuildTrackPointTip(const kdzWayPoint_C* point);

// The numbered file names of the generated pages; each kind cycles 0 to 4.
int NextGoogleMapPageNumber();
int NextOfflinePageNumber();
// Writes the page shown when the map cannot be reached (UTF-16 with its
// mark): the failure text and a button that reloads the map page.
bool WriteOfflinePage(const std::u16string& path, const std::u16string& failed,
                      const std::u16string& reload);
