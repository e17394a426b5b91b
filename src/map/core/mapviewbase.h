#pragma once
// The map view base: what every raster map view shares. It keeps the
// shared zoom, the map area and the background picture, runs panning and
// zooming by mouse and keys, the band of area zoom and area selection, the
// mouse-mode machine and the double-buffered paint, and leaves everything
// that concerns the project's objects to virtual hooks the main view fills
// in. It holds no window: the widget that shows it forwards its events here
// and asks it to paint, so tests drive it with synthetic events.
#include <QtCore/QPoint>
#include <QtCore/QRect>
#include <QtCore/QSize>
#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtGui/QImage>
#include <cstdint>
#include <functional>
#include <vector>

#include "map/core/mapzoom.h"
#include "utDM/geo.h"

class QPainter;
class QWidget;
class AreaMapWnd_V;
struct kdzObj_S;
struct kdzMap_S;
class kdzLine_C;
class kdzWayPoint_C;

// Mouse modes of the view.
enum : int32_t {
  kModeIdle = 0,
  kModePress = 1,       // left button down on the map; a drag pans
  kModeAreaZoom = 2,    // dragging the band of an area zoom
  kModeAddPoint = 3,    // waiting for the click of an add-point command
  kModeDrawLine = 4,    // clicks add line vertices
  kModeVertexDrag = 5,  // dragging a track point
  kModeOverObj = 6,     // the cursor is over an object
  kModeObjPress = 7,    // an object is pressed; a drag moves it
  kModeAreaSelect = 8,  // dragging the band of an area selection
};

// Keys the view reacts to.
enum class MapKey { kLeft, kRight, kUp, kDown, kDelete, kEnter, kEscape, kOther };

// Modifier keys of a click, in the order the hooks take them.
struct MapKeys_S {
  uint8_t control = 0;
  uint8_t shift = 0;
};

// One vertex of the line editor.
struct WayPoint_S {
  int32_t column = 0;
  int32_t row = 0;
  kdzWayPoint_C* point = nullptr;  // null for a vertex not stored yet
  kdzObj_S* attached = nullptr;    // the place mark tied to the vertex
};

// The editor of a track's vertices on the map: a dragged point with its
// neighbours, or new vertices at a track's start or end. Vertices are view
// pixels until the edit is committed; it never owns the objects it points to.
struct LineEdit_S {
  AreaMapWnd_V* owner;
  std::vector<WayPoint_S> vertices;
  int current = -1;  // index of the vertex being dragged, or -1
  int32_t mode = 2;  // 0 drag one vertex, 1 extend at the start, 2 at the end
  kdzLine_C* line = nullptr;
  kdzWayPoint_C* dragged = nullptr;

  explicit LineEdit_S(AreaMapWnd_V* view) : owner(view) {}
  // Empty list, no current vertex, mode 2, no line, no dragged point.
  void Reset();
  // Mode 0 with a point: the point and its visible neighbours; else every
  // point of the line visible at the view's level. False when the line has
  // none.
  bool BeginEdit(int32_t editMode, kdzLine_C* editLine, kdzWayPoint_C* point);
  // A clicked vertex at the head (mode 1) or the tail; obj is the place mark
  // under the click, whose pixel at the current zoom the vertex takes. The
  // second click of a double click on the same pixel adds nothing.
  void AddVertex(QPoint pixel, kdzObj_S* obj);
  // Stores the new vertices as track points of the line and ties or unties
  // their place marks; false without a line or vertices. The points made
  // go to added in chain order.
  bool Commit(std::vector<kdzWayPoint_C*>* added = nullptr);
  // The dotted lines from the edited vertices to the cursor.
  void DrawFeedback(QPainter& painter, QPoint cursor) const;

 private:
  WayPoint_S VertexOf(kdzWayPoint_C* point) const;
  QPoint PointPixel(const WayPoint_S& v) const;
};

// The square vertex handle, 6 x 6: the rectangle (x - 3, y - 3) to
// (x + 3, y + 3) with its right and bottom edges excluded, framed in black
// and filled dark red (first flag), light blue (second flag) or white.
void DrawVertexHandle(QPoint p, QPainter& painter, bool first, bool second);

// What shows the view: repaints and the mouse capture. The widget answers;
// without one (in tests) the view records the requests itself.
class MapViewHost_I {
 public:
  virtual void Invalidate() = 0;
  virtual void SetWaitCursor(bool on) = 0;
  // The on-map buttons: their tips in the interface language, and the zoom
  // buttons' enabling.
  virtual void UpdateButtonTips() {}
  virtual void EnableZoomButtons(bool) {}
  // Shows the view in its page, sized to it, and repaints.
  virtual void ShowInPage() {}
  // Client pixels to screen pixels, and the window that owns the view's
  // pop-ups (none in tests).
  virtual QPoint ClientToScreen(QPoint p) const { return p; }
  virtual QWidget* PopupOwner() { return nullptr; }

 protected:
  ~MapViewHost_I() = default;
};

class AreaMapWnd_V {
 public:
  AreaMapWnd_V();
  virtual ~AreaMapWnd_V();
  AreaMapWnd_V(const AreaMapWnd_V&) = delete;
  AreaMapWnd_V& operator=(const AreaMapWnd_V&) = delete;

  void SetHost(MapViewHost_I* host) { m_host = host; }
  MapViewHost_I* Host() const { return m_host; }
  QPoint ClientToScreen(QPoint p) const { return m_host ? m_host->ClientToScreen(p) : p; }

  // ---- hooks, in the order the main view fills them ----
  virtual void ResetView();
  virtual void DrawObj(QPainter& painter, kdzObj_S* obj, bool withLabel, bool highlighted) = 0;
  virtual void UpdateZoomButtons() {}
  virtual void ZoomInStep();
  virtual void CreateMapButtons() {}
  virtual int SelectInRect(const QRect& rect) = 0;
  // The first selected object, or null.
  virtual kdzObj_S* GetFirstSelected() const = 0;
  // The object under the mouse after the last hover test, or null.
  virtual kdzObj_S* GetHoverObj() const = 0;
  virtual void HidePopups() {}
  virtual void OnDeleteKey() {}
  virtual void InvalidateMap(QPoint point);
  virtual void OnMapMouseMove(int x, int y) = 0;
  virtual kdzObj_S* HitTestObj(int x, int y) = 0;
  virtual void DrawEditFeedback(int x, int y) = 0;
  virtual bool SelectAtPoint(QPoint point, MapKeys_S keys, uint8_t flag1, uint8_t flag2) = 0;
  virtual bool BeforeKeyPan(QPoint* offset, bool changeable) = 0;
  virtual void DrawObjects(QPainter& painter, const QRect& update) = 0;
  virtual void DrawHoverObj(QPainter& painter, const QRect& update) = 0;
  virtual void OnViewChanged() {}
  virtual void DrawMapLayers(QPainter& painter, const QRect& update) = 0;
  virtual bool AddPointAt(const QPoint* point);
  virtual bool MoveSelectedObjTo(QPoint point) = 0;
  virtual bool EndVertexDrag(const QPoint* point) = 0;
  virtual void BeforeZoomOut() {}
  virtual bool OnEnterKey() { return false; }
  // Escape: true when it left a mode of the view.
  virtual bool OnEscapeKey() { return false; }
  // The line being drawn or extended was ended.
  virtual void OnLineEditEnded() {}
  virtual void SetupInnerToolbar() {}

  // ---- window events the widget forwards ----
  // Window creation: the inner toolbar hook, then the map buttons.
  void OnCreate();
  // A new client size.
  void OnSize(QSize client);
  // Whether the framework should handle the key too.
  bool OnKeyDown(MapKey key);
  // The main view runs these first and then starts its own drags.
  virtual void OnLButtonDown(QPoint point, MapKeys_S keys = MapKeys_S());
  void OnMouseMove(QPoint point);
  virtual void OnLButtonUp(QPoint point, MapKeys_S keys);
  void OnLButtonDblClk(QPoint point);
  void OnRButtonDblClk(QPoint point);
  // The cursor left the window.
  void OnMouseLeave() { m_hasCursor = false; }

  // ---- operations ----
  void UpdateViewSize(const QRect* rect = nullptr);
  // False (and a one-time message) when the picture cannot be loaded.
  bool LoadMapImage(const QString& path);
  void CreateBlankMapImage();
  bool ShowBlankMap();
  void ZoomIn();
  void ZoomOut();
  void ZoomToFit();
  void ZoomToRect(const QRect& rect);
  void Pan();
  void PanBy(QPoint offset);
  GeoPt_S PixelToGeo(QPoint pixel) const;
  QPoint GeoToPixel(const GeoPt_S& pos) const;
  GeoRegion_S PixelRectToRegion(const QRect& rect) const;

  // A picture map without calibration has no positions: its picture and
  // its place marks' stored pixels are laid out on a plane of their own,
  // kPictureStep degrees a picture pixel, picture pixel (0, 0) at (0, 0).
  static constexpr double kPictureStep = 1e-4;
  // True while the current map is such a picture map.
  bool IsUncalibratedPicture() const;
  // True for a place mark or track point of the current uncalibrated
  // picture map.
  bool IsPictureMapObj(const kdzObj_S* obj) const;
  // The view pixel of a place mark or track point: its stored picture pixel
  // on the current uncalibrated picture map, else its position's.
  QPoint ObjPixel(const kdzObj_S* obj) const;
  // The box the current map shows: its region, or its picture's plane.
  bool GetShownBox(GeoRegion_S& region) const;

  // The double-buffered paint into the target (the window or a printer):
  // background, map layers, objects, hovered object, then the band frame.
  // update is the pending rectangle, or empty for the whole map area.
  void Paint(QPainter& target, const QRect& update);

  // ---- state ----
  MapZoom_S& Zoom() const { return *m_zoom; }
  int Level() const { return m_zoom->level; }
  const QRect& MapArea() const { return m_mapArea; }
  QRect ClientRect() const { return QRect(QPoint(0, 0), m_clientSize); }
  QSize ClientSize() const { return m_clientSize; }
  kdzMap_S* CurrentMap() const { return m_currentMap; }
  void SetCurrentMap(kdzMap_S* map) { m_currentMap = map; }
  bool HasPicture() const { return !m_picture.isNull(); }
  const QImage& Picture() const { return m_picture; }
  int32_t Mode() const { return m_mode; }
  void SetMode(int32_t mode) { m_mode = mode; }
  const QRect& BandRect() const { return m_bandRect; }
  // Where the band frame goes: the band grown by 31 pixels on every side.
  QRect BandFrameRect() const { return m_bandRect.adjusted(-31, -31, 31, 31); }
  QPoint PanOffset() const { return m_panOffset; }
  bool HasCapture() const { return m_capture; }
  // The cursor in client pixels; false when it is not over the view.
  bool GetCursorPos(QPoint* p) const;
  LineEdit_S& LineEdit() { return m_lineEdit; }
  const LineEdit_S& LineEdit() const { return m_lineEdit; }

  // The boxes of the labels drawn since the objects' pass began, so that a
  // label drawn later (a track's, at the pointer) goes clear of them.
  std::vector<QRect>& DrawnLabels() { return m_drawnLabels; }

  // Flags read and written by the main view and the document.
  bool m_bViewChanged = false;
  bool m_bZoomChanged = false;
  bool m_bAreaZoom = false;
  bool m_bAreaSelect = false;
  bool m_bAddPoint = false;
  bool m_bDrawLine = false;
  bool m_bObjDragStarted = false;
  bool m_bVertexDrag = false;
  bool m_bDragPan = false;
  bool m_bFeedbackDrawn = false;
  bool m_bZoomByDoc = false;
  bool m_bSmoothStretch = true;
  kdzWayPoint_C* m_pSelVertex = nullptr;

  // Whether the picture-error message was shown since the last picture that
  // loaded (process-wide).
  static bool& PictureErrorShown();

 protected:
  void Invalidate();

  MapZoom_S* m_zoom;
  MapViewHost_I* m_host = nullptr;
  LineEdit_S m_lineEdit;
  int32_t m_mode = kModeIdle;
  QRect m_bandRect;
  QImage m_bandFrame;
  QPoint m_panOffset;
  QPoint m_downPoint;
  QPoint m_lastPoint;
  QPoint m_cursor;
  bool m_hasCursor = false;
  bool m_capture = false;
  QImage m_picture;
  QImage m_offscreen;
  QRect m_mapArea;
  QSize m_clientSize;
  kdzMap_S* m_currentMap = nullptr;
  int m_toolbarHeight = 0;
  std::vector<QRect> m_drawnLabels;
};

// The band frame picture: a dashed dark frame with 31-pixel edges, drawn as
// nine parts around the band.
QImage MakeBandFramePicture();
// Draws a picture as a nine-part frame of edge pixels into the rectangle.
void DrawNinePartFrame(QPainter& painter, const QImage& picture, const QRect& target, int edge);
