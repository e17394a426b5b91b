#pragma once
// Map-object handlers: the short-lived objects through which a map view
// names, draws, labels and hit-tests one object of the project, one kind
// each (place marks, track points, tracks). A view asks CreateObjHdl for the
// object's handler, makes one call and drops it. Handlers read the model and
// never write it while drawing.
#include <QtCore/QPoint>
#include <QtCore/QRect>
#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtGui/QFont>
#include <memory>
#include <vector>

class AreaMapWnd_V;
class CObjPopupInfoWnd;
class IconImageList_C;
class QPainter;
class kdzLine_C;
class kdzPOI_C;
class kdzWayPoint_C;
struct kdzMap_S;
struct kdzObj_S;

// A one-line label in a one-pixel white halo, then in its colour, at the
// point moved by the size index to the right and down. "&" shows as itself.
void DrawHaloText(QPainter& painter, const QString& text, const QFont& font, QPoint point,
                  int sizeIndex, QColor colour);

// The box a block of such labels takes, one under the other kLabelLineStep
// apart, drawn from point: the text as drawn (fallback fonts included), its
// size index and its halo.
constexpr int kLabelLineStep = 18;
QRect LabelBlockBox(const std::vector<QString>& lines, const QFont& font, QPoint point,
                    int sizeIndex);
// The point to draw such a block from so that it lies inside area: moved
// left and up as far as needed, never past area's left or top edge. box,
// when given, takes the block's box there.
QPoint KeepLabelBlockInside(const std::vector<QString>& lines, const QFont& font, QPoint point,
                            int sizeIndex, const QRect& area, QRect* box = nullptr);
// The point to draw such a block from, kept inside area as above and clear
// of the boxes taken (labels drawn before it): where it is when nothing is
// in the way, else the nearest place beside a label in the way that is
// clear, else where it is. placed, when given, takes the block's box there.
QPoint PlaceLabelBlockClear(const std::vector<QString>& lines, const QFont& font, QPoint point,
                            int sizeIndex, const QRect& area, const std::vector<QRect>& taken,
                            QRect* placed = nullptr);

// Whether a mark's label is drawn: only while the mark's icon (a track
// point's handle), the box given, meets the view's map area. Only such a
// label is kept inside the view: one of a mark out of view would stand at
// the edge alone, and run into others there.
bool MarkLabelShown(const AreaMapWnd_V& view, const QRect& icon);
// The box of a place mark's icon drawn at its pixel.
QRect PlaceMarkIconBox(QPoint pixel);
// The box of a track point's handle drawn at its pixel.
QRect VertexHandleBox(QPoint pixel);

// The lines of a label block broken where one is wider than width (the
// area it is drawn in): at blanks where it can, else anywhere, so a narrow
// view shows every label whole.
std::vector<QString> FitLabelLines(const std::vector<QString>& lines, const QFont& font,
                                   int sizeIndex, int width);

// A Windows colour value (red in the low byte) as a colour.
QColor ColorFromRef(int32_t colorRef);

// Distance in pixels from P to the segment A-B; negative (not hit) when A
// and B are one pixel. Products are 64-bit, so long segments at high levels
// measure right.
double SegmentDistance(QPoint a, QPoint b, QPoint p);

// The images the place mark handler draws icons from (the application's
// list; not owned). Without one place marks draw no icon.
void SetMapIconImageList(IconImageList_C* list);
IconImageList_C* GetMapIconImageList();

class kdzObjHdl_V {
 public:
  explicit kdzObjHdl_V(kdzObj_S* obj) : m_obj(obj) {}
  virtual ~kdzObjHdl_V() = default;

  virtual QString GetName() const = 0;
  virtual kdzMap_S* GetMap() const = 0;
  virtual bool DrawLabel(AreaMapWnd_V& view, QPainter& painter, QPoint offset, const QFont& font,
                         int sizeIndex, QColor colour) = 0;
  virtual bool Draw(AreaMapWnd_V& view, QPainter& painter, QPoint offset, bool first,
                    bool second) = 0;
  virtual bool Drag(AreaMapWnd_V& view, QPoint offset) = 0;
  // Pixel distance from the pixel to the object, or -1 when the object is
  // not inside the rectangle.
  virtual double HitTest(AreaMapWnd_V& view, const QRect& rect, QPoint pixel) = 0;

  // Shows the object's information in the pop-up, pointing at it; nothing
  // for kinds without a page.
  virtual void ShowBalloon(AreaMapWnd_V&, CObjPopupInfoWnd&) {}
  // Refreshes the pop-up's form with the object without showing it.
  void ShowPopup(CObjPopupInfoWnd& popup);

  kdzObj_S* Obj() const { return m_obj; }

 protected:
  kdzObj_S* m_obj;
};

// The handler of a place mark (9), track point (10) or track (11); null for
// any other kind.
std::unique_ptr<kdzObjHdl_V> CreateObjHdl(kdzObj_S* obj);

// The distance test of point objects: -1 when the object's pixel lies
// outside the rectangle (left and top inclusive, right and bottom
// exclusive), else the distance to it.
double PointHitTest(QPoint objPixel, const QRect& rect, QPoint pixel);

class kdzWayPointHdl_C final : public kdzObjHdl_V {
 public:
  explicit kdzWayPointHdl_C(kdzObj_S* obj) : kdzObjHdl_V(obj) {}
  QString GetName() const override;
  kdzMap_S* GetMap() const override;
  bool DrawLabel(AreaMapWnd_V& view, QPainter& painter, QPoint offset, const QFont& font,
                 int sizeIndex, QColor colour) override;
  bool Draw(AreaMapWnd_V& view, QPainter& painter, QPoint offset, bool first, bool second) override;
  bool Drag(AreaMapWnd_V&, QPoint) override { return true; }
  double HitTest(AreaMapWnd_V& view, const QRect& rect, QPoint pixel) override;

  kdzWayPoint_C* Point() const;
};

// Where a track point's information block starts: 15 pixels left of and
// below the point, moved left or up near the client's right or bottom edge.
QPoint InfoBlockOrigin(QPoint pointPixel, const QRect& client);
// The lines of a track point's information block in the distance unit:
// the track's name alone for a point without log, else also date and time,
// the elapsed time when the track's start is known, speed and altitude.
std::vector<QString> WayPointInfoLines(const kdzWayPoint_C* point, int unit);

class kdzPOIHdl_C final : public kdzObjHdl_V {
 public:
  explicit kdzPOIHdl_C(kdzObj_S* obj) : kdzObjHdl_V(obj) {}
  QString GetName() const override;
  kdzMap_S* GetMap() const override;
  bool DrawLabel(AreaMapWnd_V& view, QPainter& painter, QPoint offset, const QFont& font,
                 int sizeIndex, QColor colour) override;
  bool Draw(AreaMapWnd_V& view, QPainter& painter, QPoint offset, bool first, bool second) override;
  bool Drag(AreaMapWnd_V& view, QPoint offset) override;
  double HitTest(AreaMapWnd_V& view, const QRect& rect, QPoint pixel) override;
  void ShowBalloon(AreaMapWnd_V& view, CObjPopupInfoWnd& popup) override;
  // The icon name of the place mark's style; empty without one.
  QString GetIconName() const;

  kdzPOI_C* POI() const;
  // The selection frame picture, 24 x 24.
  static const QImage& FrameIcon();
};

class kdzLineHdl_C final : public kdzObjHdl_V {
 public:
  explicit kdzLineHdl_C(kdzObj_S* obj) : kdzObjHdl_V(obj) {}
  QString GetName() const override;
  kdzMap_S* GetMap() const override;
  bool DrawLabel(AreaMapWnd_V& view, QPainter& painter, QPoint offset, const QFont& font,
                 int sizeIndex, QColor colour) override;
  bool Draw(AreaMapWnd_V& view, QPainter& painter, QPoint offset, bool first, bool second) override;
  bool Drag(AreaMapWnd_V&, QPoint) override { return false; }
  double HitTest(AreaMapWnd_V& view, const QRect& rect, QPoint pixel) override;
  void ShowBalloon(AreaMapWnd_V& view, CObjPopupInfoWnd& popup) override;

  // The track through its points visible at the view's level, within the
  // client area, with its attached place marks; false when no part of it
  // meets the view. Runs that do not follow each other in the track are
  // drawn as separate lines.
  bool DrawPolyline(AreaMapWnd_V& view, QPainter& painter, QColor colour, int width, int penStyle,
                    bool drawVertices);
  // The visible track point nearest the pixel within the rectangle's width.
  kdzWayPoint_C* FindVertex(AreaMapWnd_V& view, const QRect& rect, QPoint pixel);
  // The polylines DrawPolyline draws with a pen of the width, in view
  // pixels. On a map with positions a stretch of the track that lies wholly
  // farther outside the client area than the pen and a vertex handle reach
  // gives only its two ends (its line cannot show), so a view zoomed in
  // draws little more than what shows.
  std::vector<std::vector<QPoint>> VisibleLines(AreaMapWnd_V& view, int width = 1);

  kdzLine_C* Line() const;
};

// The pop-up's body for a measured page: 400 x 300 above 500 characters,
// else 200 x 100.
QSize PopupSizeForPage(size_t pageLength);
// The length of the object's information page as the form composes it.
size_t InfoPageLength(kdzObj_S* obj);

// Qt's pen style for a Windows pen style 0 to 5 (solid, dash, dot,
// dash-dot, dash-dot-dot, none); solid for anything else.
Qt::PenStyle PenStyleFromGdi(int style);
