/*
 * Turns one track's points into pixel geometry for a chart of value against time: a polyline, time
 * ticks, place marks and header rectangles, all derived from a time window over the track.
 * PreparePaint settles pending changes in a fixed order (reload, selection, rebuild), and hover,
 * hit tests and texts then read what the rebuild left behind. Vertices, their source points and
 * the break flags are three parallel vectors, so they must be cleared, filled and thinned
 * together. Track, point and place pointers refer to records of the project's store, which is why
 * ForgetRecords has to drop them when those records go.
 */
#include "map/core/profilemodel.h"

#include <QtCore/QDateTime>
#include <QtCore/QLocale>
#include <QtCore/QTime>
#include <algorithm>
#include <climits>
#include <cmath>

#include "settings/distunit.h"
#include "settings/langlocale.h"
#include "settings/langstring.h"
#include "settings/options.h"
#include "settings/zonetime.h"
#include "store/command/cmdsvc.h"
#include "store/model/kdzmodel.h"
#include "store/project/prjmgr.h"
#include "utDM/filetime.h"

namespace {

constexpr int64_t kTicksPerMinute = 600000000;
// One minute. Zooming in and drag selection need at least about this much; a window just over it
// can still be halved, so shorter windows do occur.
constexpr int64_t kMinWindow = 60 * AttributePlot_C::kTicksPerSecond;
// Pixel positions far outside the plot are held here; the drawing clips
// segments to the plot, so only their direction matters.
constexpr int kFarPixel = 1 << 28;
// Tick steps in minutes, the smallest one over what 100 pixels cover wins.
constexpr int kTickSteps[] = {1, 2, 5, 10, 20, 30, 60, 120, 360, 720};
constexpr int64_t kLongStep = 1200;

// Clamps before narrowing: a plain cast of a far position could wrap round to a pixel inside the
// plot.
int ClampPixel(__int128 v) {
  return static_cast<int>(std::clamp<__int128>(v, -kFarPixel, kFarPixel));
}

// Times are unsigned, so window arithmetic that falls below zero is held at 0 instead of wrapping
// to a time far in the future.
uint64_t ClampTime(__int128 v) {
  return static_cast<uint64_t>(std::clamp<__int128>(v, 0, static_cast<__int128>(UINT64_MAX)));
}

// The open project's tracks, every level, in the store's order.
std::vector<kdzLine_C*> ProjectTracks() {
  std::vector<kdzLine_C*> out;
  prjObjLib_S* prj = prjMgr_C::g_GetPrjMgr().GetPrjObjLib();
  if (!prj || !prj->IsOpen()) return out;
  // One byte per object type, at type minus one. Only lines are asked for, and the downcast below
  // relies on that.
  uint8_t flags[32] = {};
  flags[OBJ_LINE - 1] = 1;
  ptrList_T<> list;
  prj->GetObjsInRegion(list, GeoRegion_S(), flags, -1);
  for (auto* n = list.head; n; n = n->next)
    out.push_back(static_cast<kdzLine_C*>(static_cast<kdzObj_S*>(n->data)));
  return out;
}

// Compares addresses only and reads nothing from the track, at the price of one project query per
// call.
bool IsProjectTrack(const kdzLine_C* track) {
  const std::vector<kdzLine_C*> tracks = ProjectTracks();
  return std::find(tracks.begin(), tracks.end(), track) != tracks.end();
}

// False for a point without a log; neither output is then written, so the caller's initial values
// stand. speed may be null.
bool PointTime(const kdzWayPoint_C* wp, uint64_t* t, double* speed) {
  uint32_t t1 = 0, t2 = 0;
  double s = 0;
  if (!wp->GetLog(&t1, &t2, &s)) return false;
  *t = FileTimeFromWords(t1, t2);
  if (speed) *speed = s;
  return true;
}

// NaN is the one value that differs from itself; casting it to int is undefined, so it becomes 0.
// The clamp precedes the cast for the same reason.
int ClampInt(double v) {
  if (!(v == v)) return 0;
  return static_cast<int>(std::clamp(v, -double(kFarPixel), double(kFarPixel)));
}

}  // namespace

AttributePlot_C::AttributePlot_C(int unit) : m_unit(unit) {}

AttributePlot_C::~AttributePlot_C() = default;

// The default ignores the log. An override can use the speed the walk has just read instead of
// reading the point a second time.
double AttributePlot_C::SampleValue(const kdzWayPoint_C* wp, bool, double) const {
  return GetPointValue(wp);
}

// Points without a time are handed over too, with time 0 and hasTime false, so each callback has
// to sort them out itself.
template <class F>
void AttributePlot_C::ForEachSample(F f) const {
  if (!m_track) return;
  // The store is read afresh by each walk: a track of half a million points
  // is walked faster than a copy of it is made.
  for (kdzWayPoint_C* wp = m_track->GetFirstWayPoint(); wp; wp = wp->GetNext(-1)) {
    Sample_S s{wp, 0, 0, false};
    double speed = 0;
    s.hasTime = PointTime(wp, &s.time, &speed);
    s.value = SampleValue(wp, s.hasTime, speed);
    if (!f(s)) return;
  }
}

// The extremes were gathered in the old unit, so the track must be walked again. The reload does
// that through SelectTrack, which also widens the window back to the whole track.
void AttributePlot_C::SetUnit(int unit) {
  m_unit = unit;
  DistUnit_S::g_GetDistUnit().unit = unit;
  m_reload = true;
}

// ---- the track ---------------------------------------------------------------

void AttributePlot_C::SelectTrack(kdzLine_C* track, bool later) {
  m_track = track;
  m_trackName = track && track->fName ? std::u16string(track->fName) : std::u16string();
  m_recompute = true;
  m_selectPending = true;
  m_hovered = nullptr;
  m_hoverVertex = -1;
  // Only the pointer and the name are new at this stage. Window, extremes and index still describe
  // the earlier track until PreparePaint calls again with later false.
  if (later) return;
  m_selectPending = false;

  // A fixed track is taken as given: it is not looked up in the project, and its index and count
  // are not set.
  if (!m_fixedTrack) {
    const std::vector<kdzLine_C*> tracks = ProjectTracks();
    m_trackCount = static_cast<int>(tracks.size());
    auto it = std::find(tracks.begin(), tracks.end(), m_track);
    if (it == tracks.end()) {
      // A track of no open project is no track to show.
      m_track = tracks.empty() ? nullptr : tracks.front();
      // In an empty project begin equals end, so the index still comes out as 0.
      it = tracks.begin();
    }
    m_trackIndex = static_cast<int>(it - tracks.begin());
    // Read again because the fallback above may have changed the track; a later search by name
    // uses this one.
    m_trackName = m_track && m_track->fName ? std::u16string(m_track->fName) : std::u16string();
  }
  if (!m_track) return;

  uint32_t t1 = 0, t2 = 0;
  if (!m_track->GetTimes(&t1, &t2)) return;  // the window stays as it was
  const uint64_t start = FileTimeFromWords(t1, t2);
  // With no timed point the end stays equal to the start, giving a window of length 0 that plots
  // nothing.
  m_trackStart = m_trackEnd = start;
  // Starting from 0 keeps zero inside the range: values from 120 to 180 give a minimum of 0 and a
  // maximum of 180.
  m_maximum = m_minimum = 0;
  ForEachSample([this](const Sample_S& s) {
    if (s.value > kNoValue) {
      m_maximum = std::max(m_maximum, s.value);
      m_minimum = std::min(m_minimum, s.value);
    }
    if (s.hasTime) m_trackEnd = s.time;
    return true;
  });
  SetWindow(m_trackStart, m_trackEnd);
}

kdzLine_C* AttributePlot_C::StepTrack(int step) {
  const std::vector<kdzLine_C*> tracks = ProjectTracks();
  auto it = std::find(tracks.begin(), tracks.end(), m_track);
  if (it == tracks.end()) return nullptr;
  // Signed, so a step back from the first track gives -1 and is refused rather than wrapping.
  const long pos = (it - tracks.begin()) + step;
  if (pos < 0 || pos >= static_cast<long>(tracks.size())) return nullptr;
  // SelectTrack reads the project's list again and may fall back to another track, so success is
  // judged by comparing with the track shown before.
  kdzLine_C* previous = m_track;
  SelectTrack(tracks[pos], false);
  return m_track != previous ? m_track : nullptr;
}

// Among tracks of the same name the first in store order wins. A track without a name is not
// found, and SelectTrack then falls back to the project's first.
kdzLine_C* AttributePlot_C::FindTrackByName() const {
  if (m_trackName.empty()) return nullptr;
  for (kdzLine_C* t : ProjectTracks())
    if (t->fName && m_trackName == t->fName) return t;
  return nullptr;
}

// ---- window ------------------------------------------------------------------

void AttributePlot_C::SetWindow(uint64_t start, uint64_t end) {
  m_windowStart = start;
  m_windowEnd = end;
  // Taken in signed 128 bits: an end before the start gives a negative length, which plots
  // nothing, where an unsigned difference would wrap to a huge one.
  const __int128 len = static_cast<__int128>(end) - start;
  m_windowLength = static_cast<int64_t>(std::clamp<__int128>(len, INT64_MIN, INT64_MAX));
  // Whole seconds, rounded towards zero. TimeOfX counts in these, so a drag picks its bounds in
  // whole seconds from the window's start.
  m_windowSeconds = m_windowLength / kTicksPerSecond;
  m_recompute = true;
}

// A window that misses the track entirely ends up with its start past its end, hence a negative
// length and an empty plot.
void AttributePlot_C::ClampWindowToTrack() {
  SetWindow(std::max(m_windowStart, m_trackStart), std::min(m_windowEnd, m_trackEnd));
}

bool AttributePlot_C::SetTimeRange(uint64_t start, uint64_t end) {
  if (!m_track) return false;
  // Both ends are cut to the track before the test. On a track from 100 to 200, a range of 150 to
  // 300 becomes 150 to 200, while 250 to 300 becomes 250 to 200 and is refused with the window
  // unchanged.
  start = std::max(start, m_trackStart);
  end = std::min(end, m_trackEnd);
  if (end <= start) return false;
  SetWindow(start, end);
  return true;
}

bool AttributePlot_C::OnCommand(int id) {
  if (!m_track) return false;
  // Wide signed copies, so that a subtraction may pass below zero before ClampTime catches it.
  const __int128 s = m_windowStart, e = m_windowEnd, len = m_windowLength;
  switch (id) {
    case ID_CHART_ZOOMIN:
      if (len < kMinWindow) return false;
      // A quarter goes from each side: 40 minutes become the middle 20.
      SetWindow(ClampTime(s + len / 4), ClampTime(e - len / 4));
      break;
    case ID_CHART_ZOOMOUT:
      // Half the length is added on each side, so 20 minutes become 40 before the cut to the track
      // below.
      SetWindow(ClampTime(s - len / 2), ClampTime(e + len / 2));
      break;
    case ID_CHART_EARLIER: {
      if (m_windowStart <= m_trackStart) return false;
      // Moves by a third of the window but not past the track's start, then adds the full length
      // back so the scale stays. With the track starting at 9:55, a window of 10:00 to 10:30
      // becomes 9:55 to 10:25, not 9:50 to 10:20.
      const __int128 ns = std::max<__int128>(s - len / 3, m_trackStart);
      SetWindow(ClampTime(ns), ClampTime(ns + len));
      break;
    }
    case ID_CHART_LATER: {
      if (m_windowEnd >= m_trackEnd) return false;
      const __int128 ne = std::min<__int128>(e + len / 3, m_trackEnd);
      SetWindow(ClampTime(ne - len), ClampTime(ne));
      break;
    }
    default:
      return false;
  }
  ClampWindowToTrack();
  return true;
}

// Relies on the four command ids being consecutive and in the order of m_enabled. The answer dates
// from the last rebuild.
bool AttributePlot_C::IsEnabled(int id) const {
  if (id < ID_CHART_ZOOMIN || id > ID_CHART_LATER) return false;
  return m_enabled[id - ID_CHART_ZOOMIN];
}

void AttributePlot_C::EnableButtons() {
  const bool track = m_track != nullptr;
  const bool earlier = track && m_windowStart > m_trackStart;
  const bool later = track && m_windowEnd < m_trackEnd;
  m_enabled[0] = track && m_windowLength > kMinWindow;
  // Zooming out makes sense as long as some of the track lies outside the window on either side.
  m_enabled[1] = earlier || later;
  m_enabled[2] = earlier;
  m_enabled[3] = later;
}

// ---- geometry ----------------------------------------------------------------

int AttributePlot_C::XOfTime(uint64_t t) const {
  if (m_windowLength <= 0) return m_plot.left;
  const int width = m_plot.Width();
  // Signed, so earlier times fall left of the plot. With left 10, width 600 and a window of 3600
  // s, a time 900 s in gives 10 + 150 = 160. The division rounds towards zero, so a time less than
  // a pixel before the window lands on the left edge itself.
  const __int128 d = static_cast<__int128>(t) - m_windowStart;
  // 64-bit arithmetic where the product fits (every real track), 128-bit
  // for the rest.
  int64_t product = 0;
  if (d >= INT64_MIN && d <= INT64_MAX &&
      !__builtin_mul_overflow(static_cast<int64_t>(d), int64_t(width), &product))
    return ClampPixel(m_plot.left + product / m_windowLength);
  return ClampPixel(m_plot.left + d * width / m_windowLength);
}

int AttributePlot_C::YOfValue(double v) const {
  if (m_axisStep == 0) return m_plot.bottom;
  // One axis step of value takes m_stepHeight pixels, and y grows downwards. With bottom 300, base
  // 0, step 20 and height 30, the value 50 gives 300 - 75 = 225.
  return ClampInt(m_plot.bottom - (v - m_axisBase) * m_stepHeight / m_axisStep);
}

uint64_t AttributePlot_C::TimeOfX(int x) const {
  const int width = m_plot.Width();
  if (width <= 0) return m_windowStart;
  // Multiplies before dividing to keep the fraction of a pixel's time. In a window of 3600 s over
  // 600 px, 100 px from the left edge is 600 s after the start.
  const __int128 secs = static_cast<__int128>(x - m_plot.left) * m_windowSeconds / width;
  return ClampTime(m_windowStart + secs * kTicksPerSecond);
}

// ---- rebuilding ----------------------------------------------------------------

void AttributePlot_C::PreparePaint(int clientWidth, int clientHeight, int textHeight) {
  if (clientWidth != m_clientWidth || clientHeight != m_clientHeight) m_recompute = true;
  m_clientWidth = clientWidth;
  m_clientHeight = clientHeight;
  m_textHeight = textHeight;
  // The margins take 20 px of the width and 80 px of the height. A client no larger than that
  // leaves a rectangle of zero or negative size, which HasPlot rejects.
  m_plot = {10, 60, clientWidth - 10, clientHeight - 20};

  // A track deleted since the last paint is looked for again by name (a
  // replaced project has set reload already, and its records are not read).
  if (!m_reload && m_track && !IsLiveObj(m_track)) m_reload = true;
  if (m_reload) {
    m_recompute = true;
    // A track still in the project stays, whatever its name now (a rename);
    // one that went is looked for by the name it had.
    if (!m_fixedTrack && !(m_track && IsLiveObj(m_track) && IsProjectTrack(m_track)))
      m_track = FindTrackByName();
    // A null track is fine here: unless the track is fixed, SelectTrack then takes the project's
    // first.
    SelectTrack(m_track, false);
    m_reload = false;
  }
  // While there is no track this is tried before every paint, so a track added to an empty project
  // shows up without a reload being set.
  if (!m_track || m_selectPending) SelectTrack(m_track, false);
  RebuildIfNeeded();
}

// m_trackName has to survive, since the next PreparePaint searches by it. The ticks may stay
// because they hold times and no pointers.
void AttributePlot_C::ForgetRecords() {
  m_track = nullptr;
  m_hovered = nullptr;
  m_hoverVertex = -1;
  m_vertices.clear();
  m_vertexPoints.clear();
  m_breakBefore.clear();
  m_marks.clear();
  m_photo = nullptr;
  m_photoPOI = nullptr;
  m_photoX = -100;
  m_reload = true;
  m_recompute = true;
}

void AttributePlot_C::RebuildIfNeeded() {
  if (m_recompute) Rebuild();
}

void AttributePlot_C::Rebuild() {
  // Cleared before the early returns, so a chart with nothing to plot is not rebuilt on every
  // paint.
  m_recompute = false;
  m_vertices.clear();
  m_vertexPoints.clear();
  m_breakBefore.clear();
  m_ticks.clear();
  m_hovered = nullptr;
  m_hoverVertex = -1;
  // Comes before the test for a track, so losing the track also switches the buttons off.
  EnableButtons();
  if (!m_track) return;
  // Has to precede the walk: YOfValue reads the axis base, step and step height set here.
  CalcValueScale();
  if (m_plot.Width() <= 0 || m_windowLength <= 0) return;

  const int splitMinutes = GetSeparateTrackMinute();
  // An interval of 0 or less turns breaks off; 5 minutes give 3,000,000,000 units.
  m_gapTicks = splitMinutes > 0 ? uint64_t(splitMinutes) * 60 * kTicksPerSecond : 0;
  // A gap since the last vertex, among all the samples walked since.
  bool gap = false;
  bool havePrevious = false;
  uint64_t previous = 0;
  ForEachSample([&](const Sample_S& s) {
    // Skipped points leave previous alone, so a stretch of them counts as part of the gap between
    // the usable points around it.
    if (s.value <= kNoValue || !s.hasTime) return true;
    // The order test keeps a clock that runs backwards from wrapping the unsigned difference into
    // a huge gap.
    if (havePrevious && m_gapTicks && s.time > previous && s.time - previous > m_gapTicks)
      gap = true;
    havePrevious = true;
    previous = s.time;
    // Values between the no-value mark and 0 are drawn at 0, though HoverText still shows the real
    // value.
    const PlotPt_S p{XOfTime(s.time), YOfValue(std::max(s.value, 0.0))};
    auto push = [&] {
      m_vertices.push_back(p);
      m_vertexPoints.push_back(s.wp);
      // The first vertex gets no break, having nothing before it. The gap is used up only by a
      // push, so one found at a point that is dropped below carries over to the next vertex kept.
      m_breakBefore.push_back(gap && m_vertices.size() > 1 ? 1 : 0);
      gap = false;
    };
    if (p.x < m_plot.left) {
      // The last point before the window starts the line.
      if (m_vertices.empty()) {
        push();
      } else {
        // Later points left of the plot overwrite the same vertex, so only one remains there, and
        // a gap before it no longer matters.
        m_vertices[0] = p;
        m_vertexPoints[0] = s.wp;
      }
      gap = false;
      return true;
    }
    if (p.x > m_plot.right) {
      // The first point past the right edge is kept so the line runs up to the edge; the walk can
      // then stop.
      push();
      return false;
    }
    // A point on the same pixel as the last vertex adds nothing to the line; the earlier point
    // stays as the one hover reports.
    if (m_vertices.empty() || !(m_vertices.back() == p)) push();
    return true;
  });
  if (m_vertices.size() >= 100) ThinVertices();
  BuildTicks();
}

void AttributePlot_C::ThinVertices() {
  // Per pixel column: the first vertex, the lowest and the highest when they
  // stick out beyond both ends, and the last; at most four.
  std::vector<PlotPt_S> vs;
  std::vector<kdzWayPoint_C*> ps;
  std::vector<uint8_t> bs;
  vs.reserve(m_vertices.size());
  ps.reserve(m_vertices.size());
  const size_t n = m_vertices.size();
  size_t i = 0;
  // Each turn handles one run of equal x. A column with y 50, 55, 60 keeps 50 and 60; one with 50,
  // 80, 20, 60 keeps all four.
  while (i < n) {
    size_t j = i;
    while (j + 1 < n && m_vertices[j + 1].x == m_vertices[i].x) ++j;
    const PlotPt_S first = m_vertices[i], last = m_vertices[j];
    size_t low = i, high = i;
    for (size_t k = i; k <= j; ++k) {
      if (m_vertices[k].y > m_vertices[low].y) low = k;  // lower on screen
      if (m_vertices[k].y < m_vertices[high].y) high = k;
    }
    // A break before the column stays before its first vertex; one inside
    // the column goes before the second vertex kept of it.
    bool inside = false;
    for (size_t k = i + 1; k <= j; ++k) inside = inside || m_breakBefore[k];
    auto keep = [&](size_t k) {
      vs.push_back(m_vertices[k]);
      ps.push_back(m_vertexPoints[k]);
      bs.push_back(k == i ? m_breakBefore[i] : inside ? 1 : 0);
      if (k != i) inside = false;
    };
    keep(i);
    if (j > i) {
      // The low goes before the high whatever their order in time; as they share one x, the column
      // still spans the same height.
      if (m_vertices[low].y > first.y && m_vertices[low].y > last.y) keep(low);
      if (m_vertices[high].y < first.y && m_vertices[high].y < last.y) keep(high);
      // Left out when it would repeat the height of the vertex just kept, as for a column that is
      // one flat stretch.
      if (last.y != vs.back().y) keep(j);
    }
    i = j + 1;
  }
  m_vertices = std::move(vs);
  m_vertexPoints = std::move(ps);
  m_breakBefore = std::move(bs);
}

void AttributePlot_C::BuildTicks() {
  const int width = m_plot.Width();
  if (width <= 0 || m_windowLength <= 0) return;
  // Whole minutes covered by 100 pixels. Six hours over 600 px give 60; the first step above that
  // is 120 minutes, so ticks stand 200 px apart.
  const __int128 per100 = static_cast<__int128>(m_windowLength) * 100 / width / kTicksPerMinute;
  __int128 step = 0;
  for (int s : kTickSteps) {
    if (s > per100) {
      step = s;
      break;
    }
  }
  // Past the table the step grows in whole 1200-minute units, so ticks stay
  // at least 100 pixels apart however long the window.
  if (step == 0) step = per100 < kLongStep ? kLongStep : (per100 / kLongStep + 1) * kLongStep;
  // Ticks count from a whole UTC hour for steps up to 30 minutes, else from UTC midnight. Every
  // step in the table divides its unit evenly, so those ticks keep to the same instants while the
  // window pans.
  const int64_t unit = step > 30 ? 24 * 60 * kTicksPerMinute : 60 * kTicksPerMinute;
  const __int128 stepTicks = step * kTicksPerMinute;
  for (__int128 c = m_windowStart - m_windowStart % unit; c < m_windowEnd; c += stepTicks) {
    // Counting begins at or before the window, so early candidates are passed over; one exactly on
    // the start gets no tick.
    if (c <= m_windowStart) continue;
    if (static_cast<int>(m_ticks.size()) >= kMaxTicks) break;
    m_ticks.push_back({XOfTime(static_cast<uint64_t>(c)), static_cast<uint64_t>(c)});
  }
  // A walk within one minute crosses no tick: its start and end are named.
  if (m_ticks.empty()) {
    m_ticks.push_back({XOfTime(m_windowStart), m_windowStart, true});
    m_ticks.push_back({XOfTime(m_windowEnd), m_windowEnd, true});
  }
}

// ---- hover, marks and mouse ------------------------------------------------------

void AttributePlot_C::CollectMarks() {
  m_marks.clear();
  m_photo = nullptr;
  m_photoPOI = nullptr;
  m_photoX = -100;
  if (!HasPlot() || m_windowLength <= 0) return;
  cmdPhotoMgr_I* photos = GetCmdServices().photos;
  int best = INT_MAX;
  ptrList_T<kdzVP_S> vps;
  m_track->GetVPs(vps);
  for (auto* n = vps.head; n; n = n->next) {
    kdzPOI_C* poi = GetVPPOI(n->data);
    kdzWayPoint_C* wp = GetVPWayPoint(n->data);
    if (!poi || !wp) continue;
    uint64_t t = 0;
    if (!PointTime(wp, &t, nullptr)) continue;
    const double v = GetPointValue(wp);
    if (v <= kNoValue) continue;
    const PlotMark_S m{XOfTime(t), YOfValue(std::max(v, 0.0)), poi};
    if (m.x < m_plot.left || m.x > m_plot.right) continue;
    m_marks.push_back(m);
    const int d = std::abs(m.x - m_mousePoint.x);
    // Only a mark that has a photo becomes the nearest, so a closer mark without one does not hide
    // it. Of two equally near, the first stays.
    if (d < 10 && d < best) {
      CPhoto* photo = photos ? photos->GetObjPhoto(poi) : nullptr;
      if (photo) {
        best = d;
        m_photo = photo;
        m_photoPOI = poi;
        m_photoX = m.x;
      }
    }
  }
}

int AttributePlot_C::FindHover() {
  m_hovered = nullptr;
  m_hoverVertex = -1;
  if (!HasPlot() || m_mousePoint.x < m_plot.left || m_mousePoint.x > m_plot.right) return -1;
  int best = -1;
  // A squared distance, so the reach is just under 11 px: 6 across and 9 down make 117 and hit, 0
  // across and 11 down make 121 and miss.
  long bestD = 120;
  for (size_t i = 0; i < m_vertices.size(); ++i) {
    const long dx = static_cast<long>(m_vertices[i].x) - m_mousePoint.x;
    // A vertex can lie up to 2^28 pixels away, and the square of that needs more than 32 bits.
    const long dy = static_cast<long>(m_vertices[i].y) - m_mousePoint.y;
    if (std::abs(dx) >= 10) continue;
    const long d = dx * dx + dy * dy;
    if (d < bestD) {
      bestD = d;
      best = static_cast<int>(i);
    }
  }
  if (best >= 0) m_hovered = m_vertexPoints[best];
  m_hoverVertex = best;
  return best;
}

bool AttributePlot_C::MarkPoint(const kdzWayPoint_C* wp) {
  if (!wp || !m_track || wp->GetLine() != m_track || m_windowLength <= 0) return false;
  uint64_t t = 0;
  if (!PointTime(wp, &t, nullptr)) return false;
  const int x = XOfTime(t);
  // Matches by pixel column, since the point itself may have been thinned away. Only the mouse
  // point moves here; m_hovered follows at the next FindHover.
  for (const PlotPt_S& v : m_vertices) {
    if (v.x == x) {
      m_mousePoint = v;
      return true;
    }
  }
  return false;
}

void AttributePlot_C::MouseMove(int x, int y) {
  m_mousePoint = {x, y};
  // Any move after a press counts as a drag; ButtonUp still asks for more than 2 px before it
  // selects.
  if (m_mouseState == 1) m_mouseState = 2;
  FindHover();
}

PlotPress_S AttributePlot_C::ButtonDown(int x, int y) {
  PlotPress_S r;
  r.step = ArrowAt(x, y);
  // An arrow takes precedence over a point. The point is the one found by the last FindHover, not
  // one looked up at x and y.
  if (r.step == 0 && m_hovered) r.selectPoint = m_hovered;
  if (m_plot.Contains(x, y)) {
    m_mouseState = 1;
    m_pressPoint = {x, y};
  }
  return r;
}

bool AttributePlot_C::ButtonUp(int x, int y) {
  bool changed = false;
  m_mousePoint = {x, y};
  if (m_mouseState == 2 && std::abs(x - m_pressPoint.x) > 2 && m_windowLength > kMinWindow &&
      m_plot.Width() > 0) {
    // The drag may run either way, and the part outside the plot is cut off: from 300 back to 100
    // selects the same as from 100 to 300.
    const int x0 = std::max(std::min(x, m_pressPoint.x), m_plot.left);
    const int x1 = std::min(std::max(x, m_pressPoint.x), m_plot.right);
    const uint64_t t0 = TimeOfX(x0), t1 = TimeOfX(x1);
    // Both ends can fall into the same second, in which case the window is left alone.
    if (t1 > t0) {
      SetWindow(t0, t1);
      ClampWindowToTrack();
      changed = m_windowLength > 0;
    }
  }
  m_mouseState = 0;
  return changed;
}

// ---- header and texts ------------------------------------------------------------

QString AttributePlot_C::Title() const {
  return m_titleId ? Lang(m_titleId) : QString();
}

QString AttributePlot_C::HeaderText() const {
  if (!m_track) return QString();
  const QString name = QString::fromStdU16String(m_trackName);
  if (m_fixedTrack) return name;
  // The name goes in last, because a later arg call would replace a "%1" contained in it. The
  // stored index counts from 0, the shown one from 1.
  return QStringLiteral("(%1/%2) %3").arg(m_trackIndex + 1).arg(m_trackCount).arg(name);
}

void AttributePlot_C::LayoutHeader(int textWidth, int textHeight) {
  const int left = (m_clientWidth - textWidth) / 2;
  m_headerText = {left, 6, left + textWidth, 6 + textHeight};
  const int mid = 6 + textHeight / 2;
  // Triangles 8 x 10, 21 px beside the text, kept inside the client.
  const int lx = std::max(0, left - 21);
  const int rx = std::min(m_clientWidth - 8, m_headerText.right + 13);
  m_leftArrow = {lx, mid - 5, lx + 8, mid + 5};
  m_rightArrow = {rx, mid - 5, rx + 8, mid + 5};
}

bool AttributePlot_C::HasLeftArrow() const {
  return m_track && m_showHeader && !m_fixedTrack && m_trackCount > 1 && m_trackIndex > 0;
}

bool AttributePlot_C::HasRightArrow() const {
  return m_track && m_showHeader && !m_fixedTrack && m_trackCount > 1 &&
         m_trackIndex < m_trackCount - 1;
}

int AttributePlot_C::ArrowAt(int x, int y) const {
  auto hit = [&](const PlotRect_S& r) {
    const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    return std::abs(x - cx) < 15 && std::abs(y - cy) < 15;
  };
  // An arrow that is not shown cannot be hit, and where the two areas overlap in a narrow header
  // the left one wins.
  if (HasLeftArrow() && hit(m_leftArrow)) return -1;
  if (HasRightArrow() && hit(m_rightArrow)) return 1;
  return 0;
}

QString AttributePlot_C::TickLabel(uint64_t utcTime, bool seconds) {
  int hour = 0, minute = 0, second = 0;
  const QDateTime local = GetDispZone().LocalDateTime(utcTime);
  if (local.isValid()) {
    hour = local.time().hour();
    minute = local.time().minute();
    second = local.time().second();
  } else {
    // A clock never set: its UTC fields.
    hour = static_cast<int>(utcTime / (60 * kTicksPerMinute) % 24);
    minute = static_cast<int>(utcTime / kTicksPerMinute % 60);
    second = static_cast<int>(utcTime / kTicksPerSecond % 60);
  }
  const QString sec = seconds ? QString::asprintf(":%.2d", second) : QString();
  // The interface language's own clock: a 24-hour dial where its locale
  // writes one (its 13 o'clock reads "13"), else the twelve-hour dial with
  // that locale's AM and PM. The C locale stands for American English.
  QLocale locale = InterfaceLocale();
  if (locale.language() == QLocale::C) locale = QLocale(QLocale::English, QLocale::UnitedStates);
  if (locale.toString(QTime(13, 0), QLocale::ShortFormat).contains(QStringLiteral("13")))
    return QString::asprintf("%.2d:%.2d", hour, minute) + sec;
  // 15:05 reads 03:05 here, followed by the locale's PM text.
  const int dial = hour > 12 ? hour - 12 : hour;
  return QString::asprintf("%.2d:%.2d", dial, minute) + sec + u' ' +
         (hour < 12 ? locale.amText() : locale.pmText());
}

QString AttributePlot_C::HoverText(int vertex) const {
  if (vertex < 0 || vertex >= static_cast<int>(m_vertexPoints.size())) return QString();
  const kdzWayPoint_C* wp = m_vertexPoints[vertex];
  const double v = GetPointValue(wp);
  // Drops the fraction, so 12.9 shows as 12. The clamp keeps the value inside the range of long
  // long, beyond which the cast would be undefined.
  const QString value =
      QString::number(static_cast<long long>(std::clamp(std::trunc(v), -9.2e18, 9.2e18))) +
      GetUnitText();
  uint64_t t = 0;
  if (!PointTime(wp, &t, nullptr)) return u'(' + value + u')';
  return u'(' + value + QStringLiteral(") ") + FormatDispTime(t, DispTime::kTime);
}

PlotRect_S AttributePlot_C::HoverTextRect(int vertex, int textWidth, int textHeight) const {
  if (vertex < 0 || vertex >= static_cast<int>(m_vertices.size())) return {};
  const PlotPt_S v = m_vertices[vertex];
  int left = v.x + 20;
  // With the right edge at 600, a vertex at 550 and text 80 wide, the text would end at 650, so it
  // goes from 450 to 530 instead.
  if (left + textWidth > m_plot.right) left = v.x - 20 - textWidth;
  return {left, v.y, left + textWidth, v.y + textHeight};
}

QString AttributePlot_C::AxisLabel(int i) const {
  // Widened before multiplying so that a large step cannot overflow an int; boundary 3 with step
  // 20 and base 0 reads 60.
  const long long value = static_cast<long long>(i) * m_axisStep + m_axisBase;
  return QString::number(value) + GetUnitText();
}
