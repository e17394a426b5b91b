#include "map/core/rastermap.h"

#include <sys/stat.h>

#include <QtCore/QString>
#include <QtGui/QPainter>
#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "imaging/ximage.h"
#include "plat/file.h"
#include "settings/langstring.h"
#include "store/project/prjmgr.h"

namespace fs = std::filesystem;

namespace {

constexpr int kMaxCalibPoints = 256;
constexpr int kMaxLineBytes = 4095;
constexpr int kMinDrawPixels = 10;
constexpr int kMaxMagnification = 30;
constexpr uint32_t kStrRefusedHeading = 43102;
constexpr uint32_t kStrRefusedCalibration = 43103;
constexpr uint32_t kStrRefusedNotRegular = 43104;
constexpr uint32_t kStrRefusedPicture = 43105;

// Closes the file on every way out.
struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Only a regular file is opened: the check and the open are one step, so a
// name swapped for a pipe after the listing cannot hold the loader.
FilePtr OpenText(const fs::path& p) {
  return FilePtr(plat::OpenRegularStdio(p));
}

// A picture name that was there but no regular file (swapped after the check).
bool NotRegularPicture(plat::FileKind kind) {
  return kind == plat::FileKind::kPipe || kind == plat::FileKind::kDevice ||
         kind == plat::FileKind::kFolder;
}

bool Contains(const std::string& line, const char* what) {
  return line.find(what) != std::string::npos;
}

bool HasDigit(const std::string& s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Calibration files come from Windows: "\" separates folders there.
std::string Slashes(std::string s) {
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

bool EqualNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool IsFile(const fs::path& p) {
  return IsRegularMapFile(p);
}

bool HasDigits(const std::vector<std::string>& fields, size_t count) {
  for (size_t i = 0; i < count && i < fields.size(); ++i)
    if (!HasDigit(fields[i])) return false;
  return fields.size() >= count;
}

bool OnEarth(double longitude, double latitude) {
  return std::isfinite(longitude) && std::isfinite(latitude) && std::fabs(longitude) <= 180 &&
         std::fabs(latitude) <= 90;
}

// A calibration whose every point lies on the earth.
bool PointsOnEarth(const MapCalib_S& calib) {
  return std::all_of(calib.points.begin(), calib.points.end(),
                     [](const CalibPoint_S& p) { return OnEarth(p.longitude, p.latitude); });
}

// The picture a ".map" file names: the path as written (a relative one
// against the ".map" folder), else its file name in the ".map" folder
// matched without case; empty when neither exists.
fs::path FindOziPicture(const fs::path& folder, const std::string& written) {
  const std::string path = Slashes(written);
  fs::path asWritten(path);
  if (asWritten.is_relative()) asWritten = folder / asWritten;
  if (IsFile(asWritten)) return asWritten;
  const std::string name = path.substr(path.find_last_of('/') + 1);
  if (name.empty()) return {};
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    if (e.is_regular_file(ec) && EqualNoCase(e.path().filename().string(), name)) return e.path();
  }
  return {};
}

std::vector<fs::path> FilesWithExtension(const fs::path& folder, const char* ext) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    // Pipes and devices are listed too: they are refused with their reason.
    if (e.is_directory(ec)) continue;
    if (EqualNoCase(e.path().extension().string(), ext)) out.push_back(e.path());
  }
  // The listing's order is the file system's; names make it repeatable.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

bool ReadCalibTextLine(std::FILE* file, std::string* line) {
  line->clear();
  if (!file) return false;
  std::string raw;
  bool any = false;
  int c;
  while (raw.size() < size_t(kMaxLineBytes) && (c = std::fgetc(file)) != EOF) {
    any = true;
    raw.push_back(char(c));
    if (c == '\n') break;
  }
  size_t n = 0;
  while (n < raw.size() && static_cast<unsigned char>(raw[n]) >= 0x20 &&
         static_cast<unsigned char>(raw[n]) <= 0x7E)
    ++n;
  line->assign(raw, 0, n);
  return any;
}

std::vector<std::string> SplitCalibFields(const std::string& line, char separator) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= line.size()) {
    size_t end = line.find(separator, start);
    if (end == std::string::npos) end = line.size();
    if (end > start) out.push_back(line.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

int32_t CalibAtoi(const std::string& text) {
  size_t i = text.find_first_not_of(" \t");
  if (i == std::string::npos) return 0;
  bool negative = false;
  if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
  int64_t v = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    v = v * 10 + (text[i] - '0');
    if (v > int64_t(INT32_MAX) + 1) v = int64_t(INT32_MAX) + 1;
  }
  if (negative) v = -v;
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

double CalibAtof(const std::string& text) {
  size_t i = text.find_first_not_of(" \t");
  if (i == std::string::npos) return 0;
  if (text[i] == '+') ++i;
  double v = 0;
  // from_chars reads "." whatever the process's locale says.
  const auto r = std::from_chars(text.data() + i, text.data() + text.size(), v);
  if (r.ec == std::errc()) return v;
  if (r.ec != std::errc::result_out_of_range) return 0;
  // Beyond a double: the C locale's strtod tells an overflow (infinite)
  // from an underflow (0).
  static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
  return strtod_l(std::string(text, i).c_str(), nullptr, c);
}

bool IsRegularMapFile(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool RasterMap_S::IsNorthUp() const {
  // Less than a hundredth of a pixel off the axes across the whole picture.
  const double lonPerColumn = width ? std::fabs(lonW0 - lon00) / width : 0;
  const double latPerRow = height ? std::fabs(lat0H - lat00) / height : 0;
  return std::fabs(latW0 - lat00) <= 0.01 * latPerRow &&
         std::fabs(lon0H - lon00) <= 0.01 * lonPerColumn;
}

CRMapView& CRMapView::g_GetRMapView() {
  // Lives to the end of the process, as its pictures do.
  static CRMapView* view =
      new CRMapView(RasterMapFolder(prjMgr_C::g_GetPrjMgr().GetProgramFolder()));
  return *view;
}

CRMapView::CRMapView(const fs::path& folder) {
  LoadRasterMaps(folder);
}

void CRMapView::SetViewSize(QSize size, const GeoPt_S& centre, int level) {
  m_hasView = true;
  m_centre = centre;
  m_viewWidth = size.width();
  m_viewHeight = size.height();
  m_zoom.SetView(m_viewWidth, m_viewHeight, centre.x, centre.y, level);
  m_viewLeft = m_zoom.leftLongitude;
  m_viewRight = m_viewLeft + m_viewWidth * m_zoom.longitudeSteps[m_zoom.level];
  m_viewTop = m_zoom.topLatitude;
  m_viewBottom = m_viewTop - m_viewHeight * m_zoom.latitudeSteps[m_zoom.level];
}

void CRMapView::Draw(QPainter& painter) {
  for (const RasterMap_S* map : m_sorted) DrawRasterMap(painter, *map);
}

void CRMapView::DrawRasterMap(QPainter& painter, const RasterMap_S& map) const {
  if (!m_hasView) return;
  if (map.width == 0 || map.height == 0) return;
  if (map.IsNorthUp()) {
    if (!(map.lon00 < m_viewRight && map.lonWH > m_viewLeft && map.lat00 > m_viewBottom &&
          map.latWH < m_viewTop))
      return;
    int32_t x0, y0, x1, y1;
    m_zoom.GeoToPixel(map.lon00, map.lat00, &x0, &y0);
    m_zoom.GeoToPixel(map.lonWH, map.latWH, &x1, &y1);
    const int64_t dw = int64_t(x1) - x0, dh = int64_t(y1) - y0;
    if (dw < kMinDrawPixels && dh < kMinDrawPixels) return;
    if (dw / map.width > kMaxMagnification || dh / map.height > kMaxMagnification) return;
    painter.drawImage(QRectF(x0, y0, double(dw), double(dh)), map.picture,
                      QRectF(0, 0, map.width, map.height));
    return;
  }
  // A rotated or sheared scan: the box of its four corners meets the view.
  const double lons[4] = {map.lon00, map.lonW0, map.lon0H, map.lonWH};
  const double lats[4] = {map.lat00, map.latW0, map.lat0H, map.latWH};
  if (*std::min_element(lons, lons + 4) >= m_viewRight ||
      *std::max_element(lons, lons + 4) <= m_viewLeft ||
      *std::max_element(lats, lats + 4) <= m_viewBottom ||
      *std::min_element(lats, lats + 4) >= m_viewTop)
    return;
  // Screen pixels of the corners, unrounded, so the picture's pixels land
  // where the calibration puts them at any zoom.
  const double lonStep = m_zoom.longitudeSteps[m_zoom.level];
  const double latStep = m_zoom.latitudeSteps[m_zoom.level];
  auto screen = [&](double lon, double lat) {
    return QPointF((lon - m_zoom.leftLongitude) / lonStep, (m_zoom.topLatitude - lat) / latStep);
  };
  const QPointF p00 = screen(map.lon00, map.lat00);
  const QPointF across = (screen(map.lonW0, map.latW0) - p00) / map.width;
  const QPointF down = (screen(map.lon0H, map.lat0H) - p00) / map.height;
  const QTransform toScreen(across.x(), across.y(), down.x(), down.y(), p00.x(), p00.y());
  const QRectF shown = toScreen.mapRect(QRectF(0, 0, map.width, map.height));
  if (shown.width() < kMinDrawPixels && shown.height() < kMinDrawPixels) return;
  if (std::hypot(across.x(), across.y()) > kMaxMagnification ||
      std::hypot(down.x(), down.y()) > kMaxMagnification)
    return;
  painter.save();
  painter.setTransform(toScreen, true);
  painter.drawImage(QPointF(0, 0), map.picture);
  painter.restore();
}

void CRMapView::LoadRasterMaps(const fs::path& folder) {
  for (const fs::path& f : FilesWithExtension(folder, ".gmi")) ReadGmiFile(folder, f);
  for (const fs::path& f : FilesWithExtension(folder, ".map")) ReadOziMapFile(folder, f);
  // Newest first, as the maps were put at the head of the list.
  m_sorted.clear();
  for (auto it = m_maps.rbegin(); it != m_maps.rend(); ++it) m_sorted.push_back(it->get());
  // Stable: maps of equal scale keep their order.
  std::stable_sort(
      m_sorted.begin(), m_sorted.end(),
      [](const RasterMap_S* a, const RasterMap_S* b) { return CompareRasterMapScale(*a, *b); });
}

bool CRMapView::Refuse(const fs::path& file, MapRefusal reason) {
  m_refusals.push_back({file, reason});
  return false;
}

bool CRMapView::AddMap(QImage picture, std::unique_ptr<MapCalib_S> calib) {
  m_reason = MapRefusal::kCalibration;
  // A calibration without a usable fit, or with a point or corner off the
  // earth (a damaged file, a NaN or an infinite number), would put the map
  // nowhere.
  if (calib->pointCount < 2 || !PointsOnEarth(*calib) || !calib->Fit()) return false;
  auto map = std::make_unique<RasterMap_S>();
  map->width = picture.width();
  map->height = picture.height();
  if (!calib->PixelToGeo(0, 0, &map->lon00, &map->lat00) ||
      !calib->PixelToGeo(map->width, map->height, &map->lonWH, &map->latWH) ||
      !calib->PixelToGeo(map->width, 0, &map->lonW0, &map->latW0) ||
      !calib->PixelToGeo(0, map->height, &map->lon0H, &map->lat0H))
    return false;
  if (!OnEarth(map->lon00, map->lat00) || !OnEarth(map->lonWH, map->latWH) ||
      !OnEarth(map->lonW0, map->latW0) || !OnEarth(map->lon0H, map->lat0H))
    return false;
  map->picture = std::move(picture);
  map->calib = std::move(calib);
  m_maps.push_back(std::move(map));
  return true;
}

bool CRMapView::ReadGmiFile(const fs::path& folder, const fs::path& file) {
  if (!IsRegularMapFile(file)) return Refuse(file, MapRefusal::kNotRegular);
  m_reason = MapRefusal::kCalibration;
  return ReadGmi(folder, file) || Refuse(file, m_reason);
}

bool CRMapView::ReadOziMapFile(const fs::path& folder, const fs::path& file) {
  if (!IsRegularMapFile(file)) return Refuse(file, MapRefusal::kNotRegular);
  m_reason = MapRefusal::kCalibration;
  return ReadOziMap(folder, file) || Refuse(file, m_reason);
}

bool CRMapView::ReadGmi(const fs::path& folder, const fs::path& file) {
  FilePtr f = OpenText(file);
  if (!f) return false;
  std::string line, name, widthText, heightText;
  if (!ReadCalibTextLine(f.get(), &line) || !Contains(line, "Calibration data file")) return false;
  ReadCalibTextLine(f.get(), &name);
  ReadCalibTextLine(f.get(), &widthText);
  ReadCalibTextLine(f.get(), &heightText);
  const int32_t width = CalibAtoi(widthText), height = CalibAtoi(heightText);
  if (name.empty() || width <= 0 || height <= 0) return false;

  const fs::path picturePath = folder / Slashes(name);
  if (!IsRegularMapFile(picturePath)) {
    m_reason = MapRefusal::kNotRegular;
    return false;
  }
  CxImage picture;
  plat::FileKind kind = plat::FileKind::kRegular;
  if (!picture.Load(picturePath, IMG_TYPE_UNKNOWN, &kind) || picture.GetWidth() != width ||
      picture.GetHeight() != height) {
    m_reason = NotRegularPicture(kind) ? MapRefusal::kNotRegular : MapRefusal::kPicture;
    return false;
  }

  auto calib = std::make_unique<MapCalib_S>();
  bool border = false;
  for (int n = 0; n < kMaxCalibPoints; ++n) {
    ReadCalibTextLine(f.get(), &line);
    const std::vector<std::string> fields = SplitCalibFields(line, ';');
    // A field of blanks holds no number: such a line is no point.
    if (HasDigits(fields, 4)) {
      calib->AddPoint(CalibAtoi(fields[0]), CalibAtoi(fields[1]), CalibAtof(fields[2]),
                      CalibAtof(fields[3]));
      continue;
    }
    border = Contains(line, "Border");
    break;
  }
  if (border) {
    ReadCalibTextLine(f.get(), &line);
    const std::vector<std::string> fields = SplitCalibFields(line, ';');
    // A field of blanks holds no number: such a line is no point.
    if (HasDigits(fields, 4)) {
      calib->AddPoint(0, 0, CalibAtof(fields[1]), CalibAtof(fields[0]));
      calib->AddPoint(width, height, CalibAtof(fields[3]), CalibAtof(fields[2]));
    }
  }
  return AddMap(std::move(picture.Image()), std::move(calib));
}

bool CRMapView::ReadOziMap(const fs::path& folder, const fs::path& file) {
  FilePtr f = OpenText(file);
  if (!f) return false;
  std::string line, title, picturePath;
  if (!ReadCalibTextLine(f.get(), &line) || !Contains(line, "OziExplorer Map Data File"))
    return false;
  ReadCalibTextLine(f.get(), &title);
  ReadCalibTextLine(f.get(), &picturePath);
  if (title.empty() || picturePath.empty()) return false;

  const fs::path found = FindOziPicture(folder, picturePath);
  CxImage picture;
  plat::FileKind kind = plat::FileKind::kRegular;
  if (found.empty() || !picture.Load(found, IMG_TYPE_UNKNOWN, &kind) || picture.GetWidth() <= 0 ||
      picture.GetHeight() <= 0) {
    m_reason = NotRegularPicture(kind) ? MapRefusal::kNotRegular : MapRefusal::kPicture;
    return false;
  }

  for (;;) {
    if (!ReadCalibTextLine(f.get(), &line) || line.empty()) return false;
    if (Contains(line, "Point01")) break;
  }
  auto calib = std::make_unique<MapCalib_S>();
  for (int n = 0; n < kMaxCalibPoints; ++n) {
    if (n > 0) ReadCalibTextLine(f.get(), &line);
    const std::vector<std::string> fields = SplitCalibFields(line, ',');
    // A blank point (no column) ends the points.
    if (fields.size() < 12 || !HasDigit(fields[2])) break;
    double lat = CalibAtoi(fields[6]) + CalibAtof(fields[7]) / 60.0;
    if (Contains(fields[8], "S")) lat = -lat;
    double lon = CalibAtoi(fields[9]) + CalibAtof(fields[10]) / 60.0;
    if (Contains(fields[11], "W")) lon = -lon;
    calib->AddPoint(CalibAtoi(fields[2]), CalibAtoi(fields[3]), lon, lat);
  }
  return AddMap(std::move(picture.Image()), std::move(calib));
}

bool CompareRasterMapScale(const RasterMap_S& a, const RasterMap_S& b) {
  if (a.width == 0 || a.height == 0 || b.width == 0 || b.height == 0) return false;
  return (a.lonWH - a.lon00) / a.width > (b.lonWH - b.lon00) / b.width;
}

QString MapRefusalText(MapRefusal reason) {
  switch (reason) {
    case MapRefusal::kNotRegular:
      return Lang(kStrRefusedNotRegular);
    case MapRefusal::kPicture:
      return Lang(kStrRefusedPicture);
    case MapRefusal::kCalibration:
      break;
  }
  return Lang(kStrRefusedCalibration);
}

QString MapRefusalsMessage(const std::vector<MapRefusal_S>& refusals) {
  if (refusals.empty()) return QString();
  QString text = Lang(kStrRefusedHeading);
  for (const MapRefusal_S& r : refusals)
    text += QStringLiteral("\n") + QString::fromStdString(r.file.filename().string()) +
            QStringLiteral(": ") + MapRefusalText(r.reason);
  return text;
}

fs::path RasterMapFolder(const fs::path& programFolder) {
  return programFolder / "etc" / "RasterMap";
}

const MapLayers_S& GetMapLayers() {
  static const MapLayers_S layers{{&CRMapView::g_GetRMapView()}};
  return layers;
}
