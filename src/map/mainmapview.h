#pragma once
// The main map view, the "Track Editor" page: the open project's current
// map with the raster layers under it and the project's tracks, track
// points and place marks on top, the selection drawn last. This class holds
// the view's state and paints; the widget (mapviewwnd.h) forwards its
// window events and hands it a painter.
#include <QtGui/QFont>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "map/core/mapviewbase.h"

// The web map page follows the view's centre and level after each paint
// that changed them.
class MapSyncTarget_I {
 public:
  virtual void SyncZoom(double longitude, double latitude, int level, bool force) = 0;

 protected:
  ~MapSyncTarget_I() = default;
};

// Label colours: navy for selected and highlighted objects, dark red for
// the hovered one.
inline const QColor kLabelNavy(0, 0, 128);
inline const QColor kLabelDarkRed(128, 0, 0);
// Calibration points are drawn as red targets.
inline const QColor kCalibPointRed(230, 0, 0);

struct prjObjLib_S;
struct kdzCP_S;
class CMapDraw;
class CObjPopupInfoWnd;

// The command ids of the view, its on-map buttons and its context menu.
enum : int {
  ID_MAPBTN_REDO = 332,
  ID_MAPBTN_UNDO = 333,
  ID_MAPBTN_REMOVE = 334,
  ID_MAPBTN_PROPERTIES = 315,
  ID_MAPBTN_AREASELECT = 336,
  ID_MAPBTN_ZOOMIN = 144,
  ID_MAPBTN_ZOOMOUT = 133,
  ID_MAP_ADD_POI = 32800,
  ID_MAP_SHOWPOIINFO = 32801,
  ID_MAP_SHOWPOIINFO2 = 32802,
  ID_MAP_ZOOM_IN = 32811,
  ID_MAP_ZOOM_100 = 32839,
  ID_MAP_ZOOM_FIT = 32840,
  ID_MAP_AREA_ZOOM = 32841,
  ID_MAP_PROPERTIES = 32849,
  ID_MAP_NEW_POI = 32853,
  ID_MAP_ADD_CALIB = 32919,
  ID_MAP_SHOW_CALIB = 32923,
  ID_MAP_CALIB_NOP = 32924,
  ID_MAP_SHOW_EXTPOI = 32927,
  ID_MAP_SHOW_INFOTIP = 32943,
  ID_MAP_NEW_ROUTE = 32955,
  ID_MAP_DELETE_SELECTED = 32956,
  ID_MAP_NEW_ROUTE_HERE = 32958,
  ID_MAP_CONTINUE_TRACK = 32960,
  ID_MAP_DELETE_POINT = 32961,
  ID_MAP_VP_NOP = 32963,
  ID_MAP_SPLIT_TRACK = 33021,
};

// The update state of one command: enabled, and its check mark (or pressed
// look on a toolbar).
struct MapCmdUi_S {
  bool enabled = false;
  bool checked = false;
  bool operator==(const MapCmdUi_S&) const = default;
};

// The five on-map buttons the 500 ms timer keeps current.
struct MapButtonStates_S {
  bool undo = false;
  bool redo = false;
  bool areaSelect = false;
  bool remove = false;
  bool properties = false;
  int areaSelectIcon = 336;  // 337 while area selection is on
};

// Cursors of the view by resource id; kCursorArrow and kCursorCross are the
// system's, kCursorKeep leaves the current one.
enum : int { kCursorArrow = 0, kCursorCross = -1, kCursorKeep = -2 };

class CMainAreaMapWnd : public AreaMapWnd_V {
 public:
  CMainAreaMapWnd();
  ~CMainAreaMapWnd() override;

  // ---- the state painting reads ----
  // The selection; its first element is the first selected object.
  std::vector<kdzObj_S*>& Selection() { return m_selection; }
  kdzObj_S* GetFirstSelected() const override {
    return m_selection.empty() ? nullptr : m_selection.front();
  }
  kdzObj_S* GetHoverObj() const override { return m_hoverObj; }
  void SetHoverObj(kdzObj_S* obj, bool drawOnTop) {
    m_hoverObj = obj;
    m_bHoverDrawing = drawOnTop;
  }
  bool m_bPaintSuppressed = false;
  int m_nSubMode = 0;
  // Whether the view is shown in this view: calibration points only of the
  // current map and while shown at all, place marks of other maps only
  // while external place marks are shown, VP records never.
  bool IsObjShown(const kdzObj_S* obj) const;
  // Label fonts 0 to 3: the application's font, then each one larger and
  // heavier (x6/5 weight 300, x7/6 weight 500, x8/7 weight 900).
  const QFont& LabelFont(int n) const { return m_fonts[n]; }
  // The widget says whether its tab page is the one shown.
  void SetPageShownCheck(std::function<bool()> shown) { m_pageShown = std::move(shown); }
  // Says whether this is the map view the Track Editor shows; the others,
  // kept for their maps, leave the shared zoom alone.
  void SetShownViewCheck(std::function<bool()> shown) { m_shownView = std::move(shown); }
  void SetWebMapSync(MapSyncTarget_I* target) { m_webMap = target; }

  // The paint of the widget: nothing while the page is hidden or painting
  // is suppressed; afterwards the web map follows a changed view.
  void PaintView(QPainter& target, const QRect& update);

  // ---- hit tests ----
  // The object within 4 pixels: the selected track's own line wins near it,
  // else a place mark or calibration point beats a track, else the nearer;
  // a track's point under the pixel is answered instead of the track (and
  // becomes the grabbed vertex).
  kdzObj_S* FindObjAt(QPoint pixel, bool flag = false);
  kdzObj_S* FindObjInRect(QPoint pixel, const QRect& rect, bool flag = false);
  // The nearest shown place mark within 8 pixels, for snapping.
  kdzObj_S* HitTestObj(int x, int y) override;

  // ---- selection ----
  // Shift selects the range of a track's points in log-time order, Control
  // toggles one object; scroll brings the first selected into view.
  bool SelectObj(kdzObj_S* obj, MapKeys_S keys, bool scroll);
  void ScrollToSelection();
  bool SelectAtPoint(QPoint point, MapKeys_S keys, uint8_t flag1, uint8_t flag2) override;
  int SelectInRect(const QRect& rect) override;

  // ---- mouse ----
  void OnLButtonDown(QPoint point, MapKeys_S keys = MapKeys_S()) override;
  void OnLButtonUp(QPoint point, MapKeys_S keys) override;
  void OnMapMouseMove(int x, int y) override;
  // The rubber line of the line editor, with snapping onto place marks.
  void DrawEditFeedback(int x, int y) override;
  bool MoveSelectedObjTo(QPoint point) override;
  bool EndVertexDrag(const QPoint* point) override;
  // The click of Add New POI: a place mark there, through its property
  // dialog and with undo. Without a point, the double click that ends a new
  // route: the drawn vertices become a new track, with undo.
  bool AddPointAt(const QPoint* point) override;
  // One press deletes the selection, a grabbed point's too.
  void OnDeleteKey() override;
  // The cursor for the mouse mode (a resource id or kCursor...).
  int CursorId() const;
  // The last cursor a button release set (133 after a release in mode 0).
  int m_nReleaseCursor = 0;

  // ---- status bar ----
  // "Latitude: ... \t Longitude: ..." of a pixel; empty without a picture.
  QString PositionText(QPoint pixel) const;
  // Writes the position into the location pane when the text changed.
  virtual void ShowCursorPosition(int x, int y);
  // The line hint in the first pane while a route is drawn; taken away
  // again once the drawing ends.
  void UpdateStatusHint();
  // Leaves drawing a route or extending a track (the vertices not yet
  // committed are dropped), adding a point, area zoom and area selection.
  bool OnEscapeKey() override;
  void OnLineEditEnded() override { UpdateStatusHint(); }

  // ---- operations of other windows ----
  // Without a picture: a global map shown blank and fitted, another map's
  // picture loaded; then the view shown in its page and repainted.
  void ShowMapInPage();
  void ZoomTo(double longitude, double latitude, int level);
  bool ToggleAddPOIMode();
  void ToggleAreaZoom();
  void ToggleAreaSelect();

  // ---- commands of the view, its buttons and its context menu ----
  // False for an id the view does not handle.
  bool OnMapCommand(int id);
  MapCmdUi_S MapCommandState(int id);
  MapButtonStates_S ButtonStates() const;
  // Where a button lies in a client rectangle; empty for another id.
  static QRect ButtonRect(int id, const QRect& client);
  void OnDeleteSelected();
  void SetContextPoint(QPoint p) { m_contextPoint = p; }
  QPoint ContextPoint() const { return m_contextPoint; }

  // What the view asks of its document and the shell.
  std::function<void()> m_onModified;  // the document is modified
  std::function<void()> m_onZoomTo;    // the document's zoom to 100%

  // ---- hooks ----
  void ResetView() override;
  void DrawObj(QPainter& painter, kdzObj_S* obj, bool withLabel, bool highlighted) override;
  // Both zoom buttons are enabled exactly while a picture is loaded.
  void UpdateZoomButtons() override {
    if (m_host) m_host->EnableZoomButtons(HasPicture());
  }
  // The buttons' tips again, after a change of the interface language.
  void UpdateButtonTips() {
    if (m_host) m_host->UpdateButtonTips();
  }
  // Hides the object pop-up.
  void HidePopups() override;
  // Lets go of every record of the open project, as its records are about to
  // go: selection, hovered object, grabbed point, line editor, the pop-up's
  // object and the current map. The document gives the view its map again.
  void ForgetProject();
  // ---- the object pop-up ----
  // Shows the first selected object's page in the pop-up (with the
  // information-tip option, else only refreshes the form); hides it when it
  // shows that object already.
  void ShowObjInfo();
  // After the data changed: a shown pop-up is shown again, a hidden one's
  // form refreshed.
  void RefreshObjInfo();
  bool IsObjInfoShown() const;
  // The pop-up, made on first use (it is a window).
  CObjPopupInfoWnd& ObjPopup();
  // A resize while the pop-up shows points it at the object again.
  void OnViewResized();
  bool BeforeKeyPan(QPoint*, bool) override { return true; }
  void DrawObjects(QPainter& painter, const QRect& update) override;
  void DrawHoverObj(QPainter& painter, const QRect& update) override;
  void DrawMapLayers(QPainter& painter, const QRect& update) override;
  // The map layers drawn under the objects: the process's, unless others
  // were set.
  const std::vector<CMapDraw*>& MapLayers() const;
  void SetMapLayers(std::vector<CMapDraw*> layers) { m_layers = std::move(layers); }
  // One object and its label in dark red, on top.
  void DrawObjHighlighted(QPainter& painter, kdzObj_S* obj, QPoint offset);
  // A calibration point of the current map, as a red target.
  void DrawCalibPoint(QPainter& painter, const kdzCP_S* cp);

 protected:
  // The open project the objects come from (the project manager's).
  virtual prjObjLib_S* Project() const;
  // Every handler call of the paint passes through these two, so a test
  // can watch the order of the passes.
  virtual void DrawWithHandler(kdzObj_S* obj, QPainter& painter, QPoint offset, bool selected,
                               bool primary);
  virtual void LabelWithHandler(kdzObj_S* obj, QPainter& painter, QPoint offset, int font,
                                QColor colour);

 private:
  static void OnHubEvent(int sender, int event, void* data, void* user);
  void HandleHubEvent(int sender, int event, void* data);
  // The current picture map's own picture, under the objects.
  void DrawMapPicture(QPainter& painter);
  bool IsProjectOpen() const { return Project() != nullptr; }
  void SelectOnly(kdzObj_S* obj);
  void SelectRange(kdzWayPoint_C* first, kdzWayPoint_C* clicked);
  void Modified();
  void ContinueTrack();
  bool ContinueTrackEnabled();
  // The track to continue from the context point: the first selected track
  // (or the selected point's track); direction 1 when the point there is
  // its first point, 2 its last, else 0.
  kdzLine_C* TrackEndAtContext(int* direction);
  void ToggleDrawRoute();
  void Publish(kdzObj_S* obj);

  QPoint m_contextPoint;
  QPoint m_rubberPoint{-1, -1};
  bool m_bRubber = false;
  QString m_positionText;
  bool m_bHintShown = false;

  std::vector<kdzObj_S*> m_selection;
  kdzObj_S* m_hoverObj = nullptr;
  bool m_bHoverDrawing = false;
  QFont m_fonts[4];
  std::function<bool()> m_pageShown;
  std::function<bool()> m_shownView;
  MapSyncTarget_I* m_webMap = nullptr;
  std::optional<std::vector<CMapDraw*>> m_layers;
  int m_hubId = 0;
  std::unique_ptr<CObjPopupInfoWnd> m_popup;
};
