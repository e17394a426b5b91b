#pragma once
// The main map view, the "Track Editor" page: the open project's current
// map with the raster layers under it and the project's tracks, track
// points and place marks on top, the selection drawn last. This class holds
// the view's state and paints; the widget (mapviewwnd.h) forwards its
// window events and hands it a painter.
#include <QtGui/QFont>
#include <functional>
#include <vector>

#include "map/mapviewbase.h"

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

struct prjObjLib_S;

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
  void SetWebMapSync(MapSyncTarget_I* target) { m_webMap = target; }

  // The paint of the widget: nothing while the page is hidden or painting
  // is suppressed; afterwards the web map follows a changed view.
  void PaintView(QPainter& target, const QRect& update);

  // ---- hooks ----
  void ResetView() override;
  void DrawObj(QPainter& painter, kdzObj_S* obj, bool withLabel, bool highlighted) override;
  void UpdateZoomButtons() override {}
  int SelectInRect(const QRect& rect) override;
  void HidePopups() override {}
  void OnMapMouseMove(int, int) override {}
  kdzObj_S* HitTestObj(int, int) override { return nullptr; }
  void DrawEditFeedback(int, int) override {}
  bool SelectAtPoint(QPoint point, MapKeys_S keys, uint8_t flag1, uint8_t flag2) override;
  bool BeforeKeyPan(QPoint*, bool) override { return true; }
  void DrawObjects(QPainter& painter, const QRect& update) override;
  void DrawHoverObj(QPainter& painter, const QRect& update) override;
  void DrawMapLayers(QPainter& painter, const QRect& update) override;
  bool MoveSelectedObjTo(QPoint) override { return false; }
  bool EndVertexDrag(const QPoint*) override { return false; }
  // One object and its label in dark red, on top.
  void DrawObjHighlighted(QPainter& painter, kdzObj_S* obj, QPoint offset);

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

  std::vector<kdzObj_S*> m_selection;
  kdzObj_S* m_hoverObj = nullptr;
  bool m_bHoverDrawing = false;
  QFont m_fonts[4];
  std::function<bool()> m_pageShown;
  MapSyncTarget_I* m_webMap = nullptr;
  int m_hubId = 0;
};
