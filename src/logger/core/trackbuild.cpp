// The track builder: decoded logger points become tracks of the open
// project, split where the time gap exceeds the user's setting.
#include "logger/core/trackbuild.h"

#include <QtCore/QStringDecoder>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <new>
#include <vector>

#include "logger/core/gpslink.h"
#include "logger/core/logdecode.h"
#include "settings/coordtext.h"
#include "settings/options.h"
#include "settings/zonetime.h"
#include "store/db/kdzlib.h"
#include "store/db/kdzobjdb.h"
#include "store/model/kdzmodel.h"
#include "store/model/linegeom.h"
#include "store/project/prjmgr.h"
#include "utDM/filetime.h"

namespace {

constexpr uint64_t kFileTimePerMinute = 600000000ull;
// Points between two progress reports inside one track, so that a cancel
// is seen during a long track too.
constexpr int kReportEvery = 4096;

// One build: what it made so far, so that a cancel or a failure can take
// all of it back.
//
// The points of a track are written last to first: each new point names
// the one after it, so no point is written twice to link it. The track's
// ends, runs and zoom levels are set once its points are all written.
class TrackBuilder {
 public:
  TrackBuilder(DeviceProgress_S& progress, prjObjLib_S* project, const std::string& deviceName,
               ptrList_T<kdzLine_C>& tracks)
      : m_p(progress), m_prj(project), m_name(deviceName), m_tracks(tracks) {}

  int Run(const LogPointArray_S& points, int splitMinutes);

 private:
  bool NewTrack(int64_t unixTime, uint64_t fileTime);
  // Writes the timed points of items[first, end) into the current track.
  int WritePoints(const LogPoint_S* items, int first, int end);
  kdzWayPoint_C* AddPoint(const LogPoint_S& pt, kdzWayPoint_C* next);
  bool AddPushMark(const LogPoint_S& pt, kdzWayPoint_C* wp);
  // Sets the current track's ends to the chain written so far.
  bool CloseChain(kdzWayPoint_C* head, kdzWayPoint_C* tail);
  bool Advance();
  void RollBack();

  DeviceProgress_S& m_p;
  prjObjLib_S* m_prj;
  const std::string& m_name;
  ptrList_T<kdzLine_C>& m_tracks;
  kdzLib_C* m_lib = nullptr;
  kdzTypeD_S* m_trackType = nullptr;
  kdzTypeD_S* m_markType = nullptr;
  int m_existing = 0;
  std::vector<kdzLine_C*> m_made;
  kdzLine_C* m_line = nullptr;
  // Progress: the positions of the points handled so far.
  int m_start = 0;
  double m_step = 0;
  int m_processed = 0;
};

bool TrackBuilder::NewTrack(int64_t unixTime, uint64_t fileTime) {
  m_line = nullptr;
  if (!m_lib || !m_trackType) return false;
  const std::u16string name = LoggedTrackName(m_name, unixTime);
  kdzLine_C* line = m_prj->NewLine(nullptr, m_trackType, name.c_str());
  if (!line) return false;
  try {
    m_made.push_back(line);
  } catch (const std::bad_alloc&) {
    line->Delete(true);
    throw;
  }
  m_line = line;
  m_tracks.AddTail(line);

  kdzVStyle_S* style = NewObjStyle(m_prj, line);
  if (!style) return false;
  uint8_t r = 0, g = 0, b = 0, a = 0;
  GetTrackColor(m_existing + static_cast<int>(m_made.size()) - 1, &r, &g, &b, &a);
  SetStyleFillColor(style, r, g, b, a);
  const int32_t packed =
      int32_t(uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16 | uint32_t(a) << 24);
  if (style->fVSFColor != packed) return false;
  if (style->fVSWidth != 5 || style->fVSPattern != 0) {
    style->fVSWidth = 5;
    style->fVSPattern = 0;
    if (!UpdateObjInDB(style)) return false;
  }
  return line->SetTimes(uint32_t(fileTime >> 32), uint32_t(fileTime));
}

kdzWayPoint_C* TrackBuilder::AddPoint(const LogPoint_S& pt, kdzWayPoint_C* next) {
  // The GPS-log record first, so that the point's row names it when written.
  const uint64_t ft = UnixToFileTime(pt.time);
  kdzGPSLog_S* log = NewGPSLog(uint32_t(ft >> 32), m_lib, uint32_t(ft), pt.speed);
  if (!log) return nullptr;
  const GeoPt_S pos(pt.longitude, pt.latitude, pt.height);
  auto* wp =
      static_cast<kdzWayPoint_C*>(NewWP(0, 0, m_lib, m_line, pos, m_prj->globalMap, next, log));
  if (!wp) {
    ReleaseObj(log, m_lib, false);
    return nullptr;
  }
  // A reused record keeps the run and level of the point it was.
  wp->pRun = nullptr;
  wp->dZoomLevel = 0;
  return wp;
}

namespace {

// One coordinate in the format Options chose: decimal degrees, or degrees,
// minutes, seconds and hemisphere in one pattern (a rounding of the seconds
// carries into the minutes and degrees).
QString CoordLabel(double degrees, int axis) {
  const char* pattern = GetLatLongUnit() != 0 ? "%c\xC2\xB0" : "%D\xC2\xB0%M'%S\"%H";
  CoordText_C c = CoordText_C::FromDegrees(degrees, axis, pattern);
  return QString::fromUtf8(c.text.c_str() ? c.text.c_str() : "");
}

}  // namespace

bool TrackBuilder::AddPushMark(const LogPoint_S& pt, kdzWayPoint_C* wp) {
  if (!m_markType) return false;
  const std::u16string name = PushMarkName(pt.latitude, pt.longitude, double(pt.height));
  const GeoPt_S pos(pt.longitude, pt.latitude, pt.height);
  kdzPOI_S* poi = NewPOI(name.c_str(), m_lib, 0, 0, pos, m_markType, nullptr, 0);
  if (!poi) return false;
  // Written last to first: each place mark goes to the front of the chain.
  if (!kdzLine_C::InsertVPFront(m_prj, m_line, name.c_str(), m_markType, poi, wp)) {
    static_cast<kdzPOI_C*>(poi)->Delete();
    return false;
  }
  kdzVStyle_S* style = NewObjStyle(m_prj, poi);
  return style && SetStyleIconName(kPushToLogIcon, style) &&
         style->fVSIconName == InternLibText(kPushToLogIcon, m_lib);
}

bool TrackBuilder::CloseChain(kdzWayPoint_C* head, kdzWayPoint_C* tail) {
  if (!m_line) return true;
  m_line->f1stWPID = head ? ObjId(head) : 0;
  m_line->fLstWPID = tail ? ObjId(tail) : 0;
  return UpdateObjInDB(m_line);
}

bool TrackBuilder::Advance() {
  ++m_processed;
  m_p.current = std::min(m_start + int(m_step * m_processed), std::max(m_p.end - 1, m_start));
  return m_processed % kReportEvery != 0 ||
         m_p.Report(STAGE_CREATE_LINE, static_cast<int>(m_made.size()));
}

int TrackBuilder::WritePoints(const LogPoint_S* items, int first, int end) {
  kdzWayPoint_C* head = nullptr;
  kdzWayPoint_C* tail = nullptr;
  int result = LOGGER_OK;
  try {
    for (int i = end - 1; i >= first && result == LOGGER_OK; --i) {
      const LogPoint_S& pt = items[i];
      if (pt.time == 0) continue;
      kdzWayPoint_C* wp = AddPoint(pt, head);
      if (!wp) {
        result = LOGGER_PROJECT_FAILED;
        break;
      }
      head = wp;
      if (!tail) tail = wp;
      if (pt.push && !AddPushMark(pt, wp)) {
        result = LOGGER_PROJECT_FAILED;
        break;
      }
      if (!Advance()) result = LOGGER_CANCELLED;
    }
  } catch (const std::bad_alloc&) {
    result = LOGGER_PROJECT_FAILED;
  }
  // Whatever was written is reachable from the track, also for a roll-back.
  if (!CloseChain(head, tail) && result == LOGGER_OK) result = LOGGER_PROJECT_FAILED;
  if (result == LOGGER_OK && (!m_line->BuildSegs())) result = LOGGER_PROJECT_FAILED;
  if (result == LOGGER_OK) m_line->CalcLevels();
  return result;
}

void TrackBuilder::RollBack() {
  for (kdzLine_C* line : m_made) {
    m_tracks.RemoveData(line);
    line->Delete(true);
  }
  m_made.clear();
  m_line = nullptr;
}

int TrackBuilder::Run(const LogPointArray_S& points, int splitMinutes) {
  if (points.count <= 0 || !points.items) return LOGGER_NO_DATA;
  m_lib = m_prj && m_prj->IsOpen() ? m_prj->GetLib() : nullptr;
  if (m_lib) {
    ptrList_T<> lines;
    m_existing = kdzLib_C::QueryLines(m_lib, lines, 0, false, 0);
    if (prjMgr_C::g_GetPrjMgr().GetObjLib() == m_lib) {
      m_trackType = GetRouteRootType();
      m_markType = GetPlaceMarkRootType();
    }
  }

  const LogPoint_S* items = points.items;
  const int count = points.count;
  m_start = m_p.current;
  m_step = double(m_p.end - m_start) / count;
  const uint64_t gap = splitMinutes > 0 ? uint64_t(splitMinutes) * kFileTimePerMinute : 0;
  int result = LOGGER_OK;
  int first = 0;
  while (first < count && items[first].time == 0) ++first;
  if (first == count) return LOGGER_NO_DATA;
  try {
    while (first < count && result == LOGGER_OK) {
      // The track runs up to the first timed point after a gap of more than
      // the setting (times of 0 neither start nor end a track).
      uint64_t prev = UnixToFileTime(items[first].time);
      int end = first + 1;
      for (; end < count; ++end) {
        if (items[end].time == 0) continue;
        const uint64_t ft = UnixToFileTime(items[end].time);
        if (gap && ft > prev && ft - prev > gap) break;
        prev = ft;
      }
      m_p.current = std::min(m_start + int(m_step * m_processed), std::max(m_p.end - 1, m_start));
      if (!NewTrack(items[first].time, UnixToFileTime(items[first].time))) {
        result = LOGGER_PROJECT_FAILED;
        break;
      }
      if (!m_p.Report(STAGE_CREATE_LINE, static_cast<int>(m_made.size()))) {
        result = LOGGER_CANCELLED;
        break;
      }
      result = WritePoints(items, first, end);
      first = end;
    }
  } catch (const std::bad_alloc&) {
    result = LOGGER_PROJECT_FAILED;
  }
  // The last batches reach the file before the build counts as made: a row
  // the file refuses there still takes the build back.
  kdzObjDB_C* db = m_lib ? m_lib->GetDB() : nullptr;
  if (result == LOGGER_OK && db && (!db->WritePendingRows() || db->RowsMissing()))
    result = LOGGER_PROJECT_FAILED;
  if (result != LOGGER_OK) {
    // The project is left as it was before the build.
    RollBack();
  }
  return result;
}

}  // namespace

std::u16string PushMarkName(double latitude, double longitude, double height) {
  return QStringLiteral("Lat:%1, Lon:%2, Ele:%3 m")
      .arg(CoordLabel(latitude, COORD_LATITUDE), CoordLabel(longitude, COORD_LONGITUDE))
      .arg(qRound64(height))
      .toStdU16String();
}

uint64_t UnixToFileTime(int64_t unixTime) {
  return kFileTimeUnixEpoch + uint64_t(unixTime) * 10000000ull;
}

std::u16string SafeDeviceName(const std::string& deviceName) {
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8(QByteArray::fromStdString(deviceName));
  if (utf8.hasError()) text = QString::fromLatin1(deviceName.data(), qsizetype(deviceName.size()));
  QString clean;
  for (QChar c : text) {
    const char16_t u = c.unicode();
    if (u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == 0x2028 || u == 0x2029) continue;
    clean += c;
  }
  clean = clean.trimmed();
  // Cut by whole characters: a surrogate pair is never split.
  qsizetype units = 0;
  int chars = 0;
  while (units < clean.size() && chars < kTrackDeviceNameMax) {
    units += clean[units].isHighSurrogate() && units + 1 < clean.size() ? 2 : 1;
    ++chars;
  }
  clean.truncate(units);
  return clean.trimmed().toStdU16String();
}

std::u16string LoggedTrackName(const std::string& deviceName, int64_t unixTime) {
  // The start time as every time on screen reads: in the display zone.
  const QString stamp = FormatDispTime(UnixToFileTime(unixTime));
  std::u16string name = SafeDeviceName(deviceName);
  if (name.empty()) name = u"Track";
  return name + u' ' + stamp.toStdU16String();
}

prjObjLib_S* GetOpenPrjObjLib() {
  prjObjLib_S* prj = prjMgr_C::g_GetPrjMgr().GetPrjObjLib();
  return prj && prj->IsOpen() ? prj : nullptr;
}

bool DeleteLoggedTrack(kdzLine_C* line) {
  return line && line->Delete(true);
}

int gpsLink_C::BuildTracks(DeviceProgress_S* progress, prjObjLib_S* project,
                           const LogPointArray_S& points, const std::string& deviceName,
                           ptrList_T<kdzLine_C>& tracks, int splitMinutes) {
  DeviceProgress_S none;
  TrackBuilder b(progress ? *progress : none, project, deviceName, tracks);
  // The points and their log records go to the file in batches; a refused
  // row takes the build back and the ids without rows are given up again.
  kdzLib_C* lib = project && project->IsOpen() ? project->GetLib() : nullptr;
  kdzObjDB_C* db = lib ? lib->GetDB() : nullptr;
  if (db) {
    db->BeginBulk();
    // Every timed point makes a track point and its log record.
    const uint32_t n = points.count > 0 ? uint32_t(points.count) : 0;
    db->Reserve(OBJ_WP, n);
    db->Reserve(OBJ_GPSLOG, n);
  }
  int result = b.Run(points, splitMinutes);
  if (db && !db->EndBulk() && result == LOGGER_OK) result = LOGGER_PROJECT_FAILED;
  return result;
}
