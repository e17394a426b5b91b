#pragma once
// The plot model of a profile chart: one value of every point of a track
// (the value comes from a subclass) against the points' GPS times over a
// time window. It owns the window, the value scale, the polyline and its
// thinning, the time ticks, the hover, the header and the enabling of the
// four window buttons; the chart window only feeds it sizes and mouse
// positions and paints what it holds. Times are UTC FILETIME values.
//
// Work is lazy: events and resizing set flags (reload, select pending,
// recompute) and PreparePaint does the work before a paint.
#include <QtCore/QString>
#include <cstdint>
#include <string>
#include <vector>

class CPhoto;
class kdzLine_C;
class kdzPOI_C;
class kdzWayPoint_C;

// Command ids of the four window buttons.
enum : int {
  ID_CHART_ZOOMIN = 2005,
  ID_CHART_ZOOMOUT = 2006,
  ID_CHART_EARLIER = 2007,
  ID_CHART_LATER = 2008,
};

struct PlotPt_S {
  int x = 0;
  int y = 0;
  bool operator==(const PlotPt_S&) const = default;
};

struct PlotRect_S {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};

// One time tick: its x and the UTC instant it stands for; the start and end
// of a window that holds no whole minute are labelled to the second.
struct PlotTick_S {
  int x = 0;
  uint64_t time = 0;
  bool seconds = false;
};

// A place mark of the track as drawn: its marker's centre.
struct PlotMark_S {
  int x = 0;
  int y = 0;
  kdzPOI_C* poi = nullptr;
};

// What a button press in the chart asks the window to do.
struct PlotPress_S {
  int step = 0;                          // -1 or +1: step to the previous or next track
  kdzWayPoint_C* selectPoint = nullptr;  // publish it as selected, then its position
};

class AttributePlot_C {
 public:
  static constexpr double kNoValue = -3000;  // values at or below are not plotted
  static constexpr int kMaxTicks = 128;
  static constexpr int64_t kTicksPerSecond = 10000000;

  explicit AttributePlot_C(int unit);
  virtual ~AttributePlot_C();
  AttributePlot_C(const AttributePlot_C&) = delete;
  AttributePlot_C& operator=(const AttributePlot_C&) = delete;

  // The plotted value of a point, in the chart's unit.
  virtual double GetPointValue(const kdzWayPoint_C* wp) const = 0;
  // Sets axis base, axis step, step count and step height from the maximum
  // and the plot rectangle.
  virtual void CalcValueScale() = 0;
  virtual QString GetUnitText() const = 0;

  // ---- the track ----
  // Makes the track current (null: the project's first). With later set the
  // next PreparePaint completes the selection; else the window becomes the
  // whole track at once.
  void SelectTrack(kdzLine_C* track, bool later);
  // Steps through the project's tracks; the new track when it differs from
  // the one shown before, else null (nothing happens outside the list).
  kdzLine_C* StepTrack(int step);
  // The project's tracks changed or were replaced: find the track again by
  // name before the next paint.
  void SetReload() { m_reload = true; }
  // The project's records are about to go: every pointer to them is
  // dropped, and the track is found again by name before the next paint.
  void ForgetRecords();

  // ---- hub events ----
  // Marks a point hovered or selected elsewhere: the mouse point moves onto
  // the vertex at the point's time. False when nothing changed.
  bool MarkPoint(const kdzWayPoint_C* wp);
  // A time window chosen elsewhere, kept inside the track. False when it
  // does not overlap the track.
  bool SetTimeRange(uint64_t start, uint64_t end);
  void SetUnit(int unit);

  // ---- before a paint ----
  // The client size and the height of the chart's axis text; then the
  // pending reload, selection and rebuild run.
  void PreparePaint(int clientWidth, int clientHeight, int textHeight);
  // Rebuilds polyline, ticks and enabling when recompute is set.
  void RebuildIfNeeded();
  // The header's text rectangle (width and height of the header text) and,
  // from it, the arrows' places.
  void LayoutHeader(int textWidth, int textHeight);
  // The track's place marks in the plot, and the photo of the one nearest
  // the mouse (within 10 px of its x).
  void CollectMarks();
  // The vertex under the mouse (within 10 px across, squared distance below
  // 120); sets or clears the hovered point. Its index or -1.
  int FindHover();

  // ---- mouse ----
  void MouseMove(int x, int y);
  PlotPress_S ButtonDown(int x, int y);
  // True when a drag selected a new window (to be published).
  bool ButtonUp(int x, int y);

  // ---- buttons ----
  // Runs a button's command; true when it ran (the window is published).
  bool OnCommand(int id);
  bool IsEnabled(int id) const;

  // ---- geometry ----
  int XOfTime(uint64_t t) const;
  int YOfValue(double v) const;
  uint64_t TimeOfX(int x) const;
  bool HasPlot() const { return m_track && m_plot.Width() > 0 && m_plot.Height() > 0; }

  // ---- texts ----
  QString HeaderText() const;
  // The time of day of a tick in the display zone at that instant: "hh:mm"
  // where the interface language uses a 24-hour clock, else "hh:mm AM" with
  // its locale's AM and PM texts; with seconds "hh:mm:ss".
  static QString TickLabel(uint64_t utcTime, bool seconds = false);
  // "(value unit) time" of a vertex's point.
  QString HoverText(int vertex) const;
  // Where the hover text of a vertex goes: 20 px right of it, or ending
  // 20 px left of it when it would pass the plot's right edge.
  PlotRect_S HoverTextRect(int vertex, int textWidth, int textHeight) const;
  // Value axis label of band boundary i (1..step count).
  QString AxisLabel(int i) const;
  // Arrows of the header: 0 none, else the hit area (30 px square) around
  // the triangle.
  bool HasLeftArrow() const;
  bool HasRightArrow() const;
  // -1 left, +1 right, 0 neither.
  int ArrowAt(int x, int y) const;

  // ---- state, read by the window and the tests ----
  int m_unit;
  uint32_t m_titleId = 0;  // string id of the title
  // The title in the interface language.
  QString Title() const;
  kdzLine_C* m_track = nullptr;
  std::u16string m_trackName;
  kdzWayPoint_C* m_hovered = nullptr;
  int m_hoverVertex = -1;  // its vertex
  bool m_recompute = true;
  bool m_reload = true;
  bool m_selectPending = true;
  bool m_fixedTrack = false;
  bool m_showHeader = true;
  bool m_showButtons = true;

  uint64_t m_windowStart = 0, m_windowEnd = 0;
  uint64_t m_trackStart = 0, m_trackEnd = 0;
  int64_t m_windowLength = 0;   // 100-ns units; 0 or less plots nothing
  int64_t m_windowSeconds = 0;  // kept with every window change
  double m_maximum = 0, m_minimum = 0;
  int m_trackCount = 0, m_trackIndex = 0;

  std::vector<PlotPt_S> m_vertices;
  std::vector<kdzWayPoint_C*> m_vertexPoints;
  // 1 where the line breaks before the vertex: the points on either side lie
  // further apart in time than the interval that splits tracks (a merged
  // track's gap), so no line is drawn across it.
  std::vector<uint8_t> m_breakBefore;
  // That interval in 100-ns units; 0 draws every gap joined.
  uint64_t m_gapTicks = 0;
  int m_axisBase = 0, m_axisStep = 20, m_stepCount = 1, m_stepHeight = 20;
  int m_textHeight = 0;
  int m_clientWidth = 0, m_clientHeight = 0;
  PlotRect_S m_plot;
  std::vector<PlotTick_S> m_ticks;
  std::vector<PlotMark_S> m_marks;
  CPhoto* m_photo = nullptr;
  int m_photoX = -100;
  kdzPOI_C* m_photoPOI = nullptr;
  int m_mouseState = 0;  // 0 idle, 1 pressed in the plot, 2 dragging
  PlotPt_S m_pressPoint, m_mousePoint{-1, -1};
  bool m_enabled[4] = {};
  PlotRect_S m_headerText, m_leftArrow, m_rightArrow;

 protected:
  // Value of a sample as the walk reads it; the default asks GetPointValue.
  virtual double SampleValue(const kdzWayPoint_C* wp, bool hasLog, double speed) const;

 private:
  // One point as the walks read it.
  struct Sample_S {
    kdzWayPoint_C* wp;
    uint64_t time;
    double value;
    bool hasTime;
  };
  // Calls f(sample) for every point of the current track in order, until f
  // answers false.
  template <class F>
  void ForEachSample(F f) const;

  void Rebuild();
  void ThinVertices();
  void BuildTicks();
  void EnableButtons();
  void SetWindow(uint64_t start, uint64_t end);
  void ClampWindowToTrack();
  kdzLine_C* FindTrackByName() const;
};
