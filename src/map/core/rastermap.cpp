#include "map/core/rastermap.h"

#include <sys/stat.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QString>
#include <QtGui/QPainter>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "imaging/ximage.h"
#include "plat/file.h"
#include "settings/langstring.h"
#include "store/project/prjmgr.h"

namespace fs = std::filesystem;

namespace {

// Enough for a scan calibrated densely; the fit's work grows with the cube.
constexpr int kMaxCalibPoints = 512;
constexpr int kMaxLineBytes = 4095;
constexpr int kMinDrawPixels = 10;
constexpr int kMaxMagnification = 30;
constexpr uint32_t kStrRefusedHeading = 43102;
constexpr uint32_t kStrRefusedCalibration = 43103;
constexpr uint32_t kStrRefusedNotRegular = 43104;
constexpr uint32_t kStrRefusedPicture = 43105;
constexpr uint32_t kStrRefusedNoPicture = 43700;
constexpr uint32_t kStrRefusedPointLine = 43701;
constexpr uint32_t kStrRefusedTooManyPoints = 43702;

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

// False only when nothing is there under the name (a dangling link too).
bool Exists(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

bool IsFile(const fs::path& p) {
  return IsRegularMapFile(p);
}

// A field that the C library reads as a number: blanks, a sign, then a
// digit or a point and a digit. Anything else would be read as 0.
bool HoldsNumber(const std::string& field) {
  size_t i = field.find_first_not_of(" ");
  if (i == std::string::npos) return false;
  if (field[i] == '+' || field[i] == '-') ++i;
  auto digit = [&](size_t k) { return k < field.size() && field[k] >= '0' && field[k] <= '9'; };
  return digit(i) || (i < field.size() && field[i] == '.' && digit(i + 1));
}

// The rule every calibration reader follows for its control point lines: a
// line is a point when each of its number fields holds a number. A line that
// is neither a point nor what its format puts after the points refuses the
// whole file, named by its line, so no point after it is lost unseen.
bool IsPointLine(const std::vector<std::string>& fields, std::initializer_list<size_t> numbers) {
  return std::all_of(numbers.begin(), numbers.end(),
                     [&](size_t i) { return i < fields.size() && HoldsNumber(fields[i]); });
}

bool IsBlankLine(const std::string& line) {
  return line.find_first_not_of(' ') == std::string::npos;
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

// Skips the mark some editors start a file saved as UTF-8 with.
void SkipByteOrderMark(std::FILE* f) {
  unsigned char mark[3] = {0, 0, 0};
  if (std::fread(mark, 1, 3, f) == 3 && mark[0] == 0xEF && mark[1] == 0xBB && mark[2] == 0xBF)
    return;
  std::fseek(f, 0, SEEK_SET);
}

// The picture a calibration file names, as read (bytes), in the folder: the
// name as written, decoded, else its undecoded bytes (a picture copied
// with the old bytes of its name).
fs::path PictureIn(const fs::path& folder, const std::string& bytes) {
  fs::path decoded(Slashes(CalibNameToUtf8(bytes)));
  if (decoded.is_relative()) decoded = folder / decoded;
  fs::path raw(Slashes(bytes));
  if (raw.is_relative()) raw = folder / raw;
  return !Exists(decoded) && Exists(raw) ? raw : decoded;
}

// Two file names alike but for case, letters beyond ASCII too.
bool SameNameNoCase(const std::string& a, const std::string& b) {
  return QString::fromStdString(CalibNameToUtf8(a))
             .compare(QString::fromStdString(CalibNameToUtf8(b)), Qt::CaseInsensitive) == 0;
}

// The picture a ".map" file names: the path as written (a relative one
// against the ".map" folder), else its file name in the ".map" folder
// matched without case; empty when neither exists, and then *there tells
// whether something other than a file stands under the path as written.
fs::path FindOziPicture(const fs::path& folder, const std::string& written, bool* there) {
  const fs::path asWritten = PictureIn(folder, written);
  *there = Exists(asWritten);
  if (IsFile(asWritten)) return asWritten;
  const std::string path = Slashes(written);
  const std::string name = path.substr(path.find_last_of('/') + 1);
  if (name.empty()) return {};
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    if (e.is_regular_file(ec) && SameNameNoCase(e.path().filename().string(), name))
      return e.path();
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

constexpr int32_t kPartCell = 8;  // pixels a side of a cell of the common frame

// The first i from i on where a[i] and b[i] differ; n when none does.
// Sixteen at a time: most of a picture's rows run on in one part.
size_t NextDifference(const uint16_t* a, const uint16_t* b, size_t i, size_t n) {
  for (; i + 16 <= n; i += 16) {
    uint64_t x[4], y[4];
    std::memcpy(x, a + i, sizeof x);
    std::memcpy(y, b + i, sizeof y);
    if ((x[0] ^ y[0]) | (x[1] ^ y[1]) | (x[2] ^ y[2]) | (x[3] ^ y[3])) break;
  }
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

// Below this a move apart leaves no gap worth filling.
constexpr double kPullApart = 1e-9;

// The lines between parts where the later part (right or below) is moved
// away from the earlier one, the corners where three or more parts meet,
// and the cells each one's gap meets.
void FindSeams(RasterParts_S* parts, int32_t width, int32_t height) {
  const uint16_t* of = parts->partOf.data();
  const std::vector<QPointF>& shift = parts->shifts;
  std::vector<PartSeam_S>& seams = parts->seams;
  // Column lines: runs on one x between the same two parts grow downwards.
  // Row lines: runs along one y between the same two parts. Corners: where
  // a row line ends or turns. One pass over the rows.
  std::vector<std::pair<int32_t, size_t>> open, next;  // x, seam
  for (int32_t y = 0; y < height; ++y) {
    const uint16_t* row = of + size_t(y) * size_t(width);
    next.clear();
    size_t k = 0;
    for (size_t i = NextDifference(row, row + 1, 0, size_t(width - 1)); i < size_t(width - 1);
         i = NextDifference(row, row + 1, i + 1, size_t(width - 1))) {
      const int32_t x = int32_t(i) + 1;
      const uint16_t left = row[i], right = row[i + 1];
      if (shift[right].x() - shift[left].x() <= kPullApart) continue;
      while (k < open.size() && open[k].first < x) ++k;
      size_t seam;
      if (k < open.size() && open[k].first == x && seams[open[k].second].part[0] == left &&
          seams[open[k].second].part[1] == right) {
        seam = open[k].second;
        seams[seam].to = y + 1;
      } else {
        seam = seams.size();
        seams.push_back({PartSeam_S::kColumnLine, x, y, y + 1, {left, right, 0, 0}});
      }
      next.emplace_back(x, seam);
    }
    std::swap(open, next);
    if (y == 0) continue;
    const uint16_t* up = row - width;
    auto corner = [&](int32_t x) {
      if (x <= 0 || x >= width) return;
      const uint16_t p[4] = {up[x - 1], up[x], row[x - 1], row[x]};
      int distinct = 1;
      for (int i = 1; i < 4; ++i) distinct += std::find(p, p + i, p[i]) == p + i;
      if (distinct >= 3) seams.push_back({PartSeam_S::kCorner, x, y, y, {p[0], p[1], p[2], p[3]}});
    };
    size_t last = SIZE_MAX;  // the row line of this y that may grow
    for (size_t i = NextDifference(up, row, 0, size_t(width)); i < size_t(width);
         i = NextDifference(up, row, i + 1, size_t(width))) {
      const int32_t x = int32_t(i);
      corner(x);
      if (x + 1 < width && up[x + 1] == row[x + 1]) corner(x + 1);
      const uint16_t above = up[i], below = row[i];
      if (shift[below].y() - shift[above].y() <= kPullApart) continue;
      if (last != SIZE_MAX && seams[last].to == x && seams[last].part[0] == above &&
          seams[last].part[1] == below) {
        seams[last].to = x + 1;
        continue;
      }
      last = seams.size();
      seams.push_back({PartSeam_S::kRowLine, y, x, x + 1, {above, below, 0, 0}});
    }
  }
  // The cells of the box of each seam's gap, counted first, then listed.
  auto cells = [&](const PartSeam_S& s, int32_t* c0, int32_t* c1, int32_t* r0, int32_t* r1) {
    double left = 0, right = 0, top = 0, bottom = 0;
    const int n = s.kind == PartSeam_S::kCorner ? 4 : 2;
    for (int i = 0; i < n; ++i) {
      const QPointF d = shift[s.part[i]];
      left = i ? std::min(left, d.x()) : d.x();
      right = i ? std::max(right, d.x()) : d.x();
      top = i ? std::min(top, d.y()) : d.y();
      bottom = i ? std::max(bottom, d.y()) : d.y();
    }
    // A corner's "to" is its row.
    const bool row = s.kind == PartSeam_S::kRowLine;
    const double x0 = row ? s.from : s.at, x1 = row ? s.to : s.at;
    const double y0 = row ? s.at : s.from, y1 = row ? s.at : s.to;
    auto cell = [](double v, int32_t first, int32_t count) {
      return std::clamp(int32_t(std::floor(v / kPartCell)) - first, 0, count - 1);
    };
    *c0 = cell(x0 + left, parts->cellLeft, parts->cellColumns);
    *c1 = cell(x1 + right, parts->cellLeft, parts->cellColumns);
    *r0 = cell(y0 + top, parts->cellTop, parts->cellRows);
    *r1 = cell(y1 + bottom, parts->cellTop, parts->cellRows);
  };
  const size_t cellCount = size_t(parts->cellColumns) * size_t(parts->cellRows);
  parts->cellSeamStart.assign(cellCount + 1, 0);
  for (const PartSeam_S& s : seams) {
    int32_t c0, c1, r0, r1;
    cells(s, &c0, &c1, &r0, &r1);
    for (int32_t r = r0; r <= r1; ++r)
      for (int32_t c = c0; c <= c1; ++c)
        ++parts->cellSeamStart[size_t(r) * size_t(parts->cellColumns) + size_t(c) + 1];
  }
  for (size_t c = 0; c < cellCount; ++c) parts->cellSeamStart[c + 1] += parts->cellSeamStart[c];
  parts->cellSeams.resize(parts->cellSeamStart[cellCount]);
  std::vector<uint32_t> fill(parts->cellSeamStart.begin(), parts->cellSeamStart.end() - 1);
  for (size_t k = 0; k < seams.size(); ++k) {
    int32_t c0, c1, r0, r1;
    cells(seams[k], &c0, &c1, &r0, &r1);
    for (int32_t r = r0; r <= r1; ++r)
      for (int32_t c = c0; c <= c1; ++c)
        parts->cellSeams[fill[size_t(r) * size_t(parts->cellColumns) + size_t(c)]++] = uint32_t(k);
  }
}

}  // namespace

std::shared_ptr<const RasterParts_S> MakeRasterParts(const MapCalib_S& calib, int32_t width,
                                                     int32_t height) {
  const std::vector<CalibPiece_S> pieces = calib.Pieces(width, height);
  if (pieces.size() < 2 || pieces.size() > 0xFFFF) return nullptr;
  const double det = calib.A * calib.D - calib.B * calib.C;
  if (!std::isfinite(det) || det == 0) return nullptr;
  auto parts = std::make_shared<RasterParts_S>();
  parts->lonOffset = pieces[0].lonOffset;
  parts->latOffset = pieces[0].latOffset;
  bool alike = true;
  for (const CalibPiece_S& p : pieces) {
    // M * shift = the offset's difference, M the fitted linear mapping.
    const double dlon = p.lonOffset - parts->lonOffset, dlat = p.latOffset - parts->latOffset;
    const QPointF shift((calib.D * dlon - calib.C * dlat) / det,
                        (calib.A * dlat - calib.B * dlon) / det);
    // Parts moved beyond the picture's own size come from points at odds
    // with each other: such a map is drawn with the fit alone.
    if (!std::isfinite(shift.x()) || !std::isfinite(shift.y()) ||
        std::fabs(shift.x()) > width + height || std::fabs(shift.y()) > width + height)
      return nullptr;
    alike = alike && std::fabs(shift.x()) < 1e-3 && std::fabs(shift.y()) < 1e-3;
    parts->shifts.push_back(shift);
  }
  if (alike) return nullptr;

  parts->partOf.assign(size_t(width) * size_t(height), 0);
  double left = 0, top = 0, right = width, bottom = height;
  std::vector<uint64_t> cellPart;  // (cell << 16) | part, cells counted from the frame's corner
  for (const QPointF& d : parts->shifts) {
    left = std::min(left, d.x());
    top = std::min(top, d.y());
    right = std::max(right, width + d.x());
    bottom = std::max(bottom, height + d.y());
  }
  parts->frame = QRectF(left, top, right - left, bottom - top);
  parts->cellLeft = int32_t(std::floor(left / kPartCell));
  parts->cellTop = int32_t(std::floor(top / kPartCell));
  parts->cellColumns = int32_t(std::floor(right / kPartCell)) - parts->cellLeft + 1;
  parts->cellRows = int32_t(std::floor(bottom / kPartCell)) - parts->cellTop + 1;
  const size_t cells = size_t(parts->cellColumns) * size_t(parts->cellRows);
  // The cells a part was already listed in: its rectangles come one after
  // another and meet the same cells row after row.
  std::vector<uint32_t> listed(cells, UINT32_MAX);
  for (size_t i = 0; i < pieces.size(); ++i) {
    const QPointF d = parts->shifts[i];
    for (const auto& r : pieces[i].rects) {
      for (int32_t y = r[1]; y < r[1] + r[3]; ++y)
        std::fill_n(parts->partOf.begin() + ptrdiff_t(size_t(y) * size_t(width) + size_t(r[0])),
                    r[2], uint16_t(i));
      const int32_t c0 = int32_t(std::floor((r[0] + d.x()) / kPartCell)) - parts->cellLeft;
      const int32_t c1 = int32_t(std::floor((r[0] + r[2] + d.x()) / kPartCell)) - parts->cellLeft;
      const int32_t r0 = int32_t(std::floor((r[1] + d.y()) / kPartCell)) - parts->cellTop;
      const int32_t r1 = int32_t(std::floor((r[1] + r[3] + d.y()) / kPartCell)) - parts->cellTop;
      for (int32_t cy = r0; cy <= r1; ++cy)
        for (int32_t cx = c0; cx <= c1; ++cx) {
          const size_t cell = size_t(cy) * size_t(parts->cellColumns) + size_t(cx);
          if (listed[cell] == i) continue;
          listed[cell] = uint32_t(i);
          cellPart.push_back(uint64_t(cell) << 16 | i);
        }
    }
  }
  std::sort(cellPart.begin(), cellPart.end());
  parts->cellStart.assign(cells + 1, 0);
  parts->cellParts.reserve(cellPart.size());
  for (uint64_t cp : cellPart) {
    ++parts->cellStart[size_t(cp >> 16) + 1];
    parts->cellParts.push_back(uint16_t(cp & 0xFFFF));
  }
  for (size_t c = 0; c < cells; ++c) parts->cellStart[c + 1] += parts->cellStart[c];
  // A cell that one part alone covers needs no look-up at drawing time.
  parts->cellWhole.assign(cells, 0);
  for (int32_t cy = 0; cy < parts->cellRows; ++cy)
    for (int32_t cx = 0; cx < parts->cellColumns; ++cx) {
      const size_t cell = size_t(cy) * size_t(parts->cellColumns) + size_t(cx);
      if (parts->cellStart[cell + 1] - parts->cellStart[cell] != 1) continue;
      const uint16_t part = parts->cellParts[parts->cellStart[cell]];
      const QPointF d = parts->shifts[part];
      const double fx = double(cx + parts->cellLeft) * kPartCell - d.x();
      const double fy = double(cy + parts->cellTop) * kPartCell - d.y();
      const int32_t x0 = int32_t(std::floor(fx)), x1 = int32_t(std::floor(fx + kPartCell));
      const int32_t y0 = int32_t(std::floor(fy)), y1 = int32_t(std::floor(fy + kPartCell));
      if (x0 < 0 || y0 < 0 || x1 >= width || y1 >= height) continue;
      bool whole = true;
      for (int32_t y = y0; y <= y1 && whole; ++y)
        for (int32_t x = x0; x <= x1 && whole; ++x)
          whole = parts->partOf[size_t(y) * size_t(width) + size_t(x)] == part;
      parts->cellWhole[cell] = whole;
    }
  FindSeams(parts.get(), width, height);
  return parts;
}

namespace {

// a x (256 - t) + b x t for each channel of two premultiplied pixels.
inline uint32_t Mix(uint32_t a, uint32_t b, uint32_t t) {
  const uint32_t u = 256 - t;
  const uint32_t rb = (((a & 0xFF00FF) * u + (b & 0xFF00FF) * t) >> 8) & 0xFF00FF;
  const uint32_t ag = (((a >> 8) & 0xFF00FF) * u + ((b >> 8) & 0xFF00FF) * t) & 0xFF00FF00;
  return rb | ag;
}

// One premultiplied pixel of the picture at a point, between its four
// nearest pixels; beyond the edge the edge pixel stands.
uint32_t Bilinear(const uchar* bits, qsizetype bytesPerLine, int32_t w, int32_t h, double x,
                  double y) {
  // From x - 0.5, kept positive so truncation floors it.
  const double sx = x + 0.5, sy = y + 0.5;
  const int32_t ix = int32_t(sx) - 1, iy = int32_t(sy) - 1;
  const uint32_t ax = uint32_t((sx - int32_t(sx)) * 256), ay = uint32_t((sy - int32_t(sy)) * 256);
  const int32_t x0 = std::clamp(ix, 0, w - 1), x1 = std::clamp(ix + 1, 0, w - 1);
  const int32_t y0 = std::clamp(iy, 0, h - 1), y1 = std::clamp(iy + 1, 0, h - 1);
  const auto* r0 = reinterpret_cast<const uint32_t*>(bits + y0 * bytesPerLine);
  const auto* r1 = reinterpret_cast<const uint32_t*>(bits + y1 * bytesPerLine);
  return Mix(Mix(r0[x0], r0[x1], ax), Mix(r1[x0], r1[x1], ax), ay);
}

}  // namespace

bool ReadCalibTextLine(std::FILE* file, std::string* line, bool keepNonAscii) {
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
  auto kept = [keepNonAscii](unsigned char c) {
    return (c >= 0x20 && c <= 0x7E) || (keepNonAscii && c >= 0x80);
  };
  while (n < raw.size() && kept(static_cast<unsigned char>(raw[n]))) ++n;
  line->assign(raw, 0, n);
  return any;
}

namespace {

// Valid UTF-8: no stray continuation byte, no overlong form, no surrogate,
// nothing beyond U+10FFFF.
bool IsUtf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t more;
    uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      more = 1, cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      more = 2, cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      more = 3, cp = c & 0x07;
    } else {
      return false;
    }
    if (i + more >= s.size()) return false;  // cut short
    for (size_t k = 1; k <= more; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = cp << 6 | (d & 0x3F);
    }
    if ((more == 2 && cp < 0x800) || (more == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += more + 1;
  }
  return true;
}

// Code page 1252 from 0x80 to 0x9F; from 0xA0 on it is Latin-1. The five
// places it leaves empty keep their own value, as Windows converts them.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

std::string CalibNameToUtf8(const std::string& bytes) {
  if (IsUtf8(bytes)) return bytes;
  std::u16string text;
  for (char b : bytes) {
    const auto c = static_cast<unsigned char>(b);
    text.push_back(c >= 0x80 && c < 0xA0 ? kCp1252High[c - 0x80] : char16_t(c));
  }
  return QString::fromStdU16String(text).toStdString();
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
      ReadInBackground(RasterMapFolder(prjMgr_C::g_GetPrjMgr().GetProgramFolder())).release();
  return *view;
}

CRMapView::CRMapView(const fs::path& folder) {
  LoadRasterMaps(folder);
}

struct CRMapView::Reading_S {
  std::mutex mutex;
  bool done = false;
  std::unique_ptr<CRMapView> result;  // the layer read, until taken over
  CRMapView* owner = nullptr;         // null once the owner is gone (GUI thread)
};

std::unique_ptr<CRMapView> CRMapView::ReadInBackground(const fs::path& folder,
                                                       std::function<void()> beforeRead) {
  std::unique_ptr<CRMapView> layer(new CRMapView());
  auto reading = std::make_shared<Reading_S>();
  reading->owner = layer.get();
  layer->m_reading = reading;
  layer->m_reader = std::thread([reading, folder, beforeRead = std::move(beforeRead)] {
    if (beforeRead) beforeRead();
    auto read = std::make_unique<CRMapView>(folder);
    {
      std::lock_guard<std::mutex> lock(reading->mutex);
      reading->result = std::move(read);
      reading->done = true;
    }
    // The GUI thread takes the maps over and tells whoever waits for them.
    if (QCoreApplication* app = QCoreApplication::instance())
      QMetaObject::invokeMethod(
          app,
          [weak = std::weak_ptr<Reading_S>(reading)] {
            const std::shared_ptr<Reading_S> r = weak.lock();
            if (!r || !r->owner) return;
            CRMapView* owner = r->owner;
            owner->TakeOverRead();
            owner->CallWaiting();
          },
          Qt::QueuedConnection);
  });
  return layer;
}

CRMapView::~CRMapView() {
  if (m_reading) m_reading->owner = nullptr;
  if (m_reader.joinable()) m_reader.join();
}

void CRMapView::TakeOverRead() {
  if (!m_reading || m_readTaken) return;
  std::unique_ptr<CRMapView> read;
  {
    std::lock_guard<std::mutex> lock(m_reading->mutex);
    if (!m_reading->done) return;
    read = std::move(m_reading->result);
  }
  // The thread has only its call to the GUI thread left to make.
  if (m_reader.joinable()) m_reader.join();
  m_readTaken = true;
  m_maps = std::move(read->m_maps);
  m_sorted = std::move(read->m_sorted);
  m_refusals = std::move(read->m_refusals);
}

bool CRMapView::IsRead() {
  TakeOverRead();
  return !m_reading || m_readTaken;
}

void CRMapView::CallWaiting() {
  std::vector<Waiting_S> waiting;
  waiting.swap(m_waiting);
  for (Waiting_S& w : waiting)
    if (!w.bound || w.context) w.fn();
}

void CRMapView::WhenReady(QObject* context, std::function<void()> fn) {
  if (IsRead()) {
    fn();
    return;
  }
  m_waiting.push_back(Waiting_S{context, context != nullptr, std::move(fn)});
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
  TakeOverRead();
  for (auto& [map, drawn] : m_drawnParts) drawn.used = false;
  for (const RasterMap_S* map : m_sorted) DrawRasterMap(painter, *map);
  // A map that left the view keeps no drawing.
  std::erase_if(m_drawnParts, [](const auto& entry) { return !entry.second.used; });
}

void CRMapView::DrawRasterMap(QPainter& painter, const RasterMap_S& map) const {
  if (!m_hasView) return;
  if (map.width == 0 || map.height == 0) return;
  if (map.parts) {
    DrawParts(painter, map);
    return;
  }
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

namespace {

// The picture point a pixel of the common frame at f shows when it lies in
// the gap of a seam: on a line, the point of the line whose stretch across
// the gap (from the earlier part's edge to the later one's) passes f; at a
// corner, the corner itself, when f lies between the corner's moved copies.
// Smooth, the point itself (sampled between pixels); else the centre of the
// pixel beside it on the side of the nearer part's edge. False when f lies
// outside the gap.
bool Stretched(const RasterParts_S& parts, const PartSeam_S& seam, QPointF f, bool smooth,
               QPointF* point) {
  constexpr double kSlack = 1e-9;
  const std::vector<QPointF>& shift = parts.shifts;
  if (seam.kind == PartSeam_S::kCorner) {
    const QPointF v = f - QPointF(seam.at, seam.from);
    auto cross = [](QPointF a, QPointF b) { return a.x() * b.y() - a.y() * b.x(); };
    auto inTriangle = [&](QPointF a, QPointF b, QPointF c) {
      // The box first: three moves in a line leave a triangle of no width,
      // which the sides' signs alone would stretch along the whole line.
      if (v.x() < std::min({a.x(), b.x(), c.x()}) - kSlack ||
          v.x() > std::max({a.x(), b.x(), c.x()}) + kSlack ||
          v.y() < std::min({a.y(), b.y(), c.y()}) - kSlack ||
          v.y() > std::max({a.y(), b.y(), c.y()}) + kSlack)
        return false;
      const double d1 = cross(b - a, v - a), d2 = cross(c - b, v - b), d3 = cross(a - c, v - c);
      return (d1 >= -kSlack && d2 >= -kSlack && d3 >= -kSlack) ||
             (d1 <= kSlack && d2 <= kSlack && d3 <= kSlack);
    };
    bool in = false;
    for (int i = 0; i < 4 && !in; ++i)
      for (int j = i + 1; j < 4 && !in; ++j)
        for (int k = j + 1; k < 4 && !in; ++k)
          in = inTriangle(shift[seam.part[i]], shift[seam.part[j]], shift[seam.part[k]]);
    if (!in) return false;
    if (smooth) {
      *point = QPointF(seam.at, seam.from);
      return true;
    }
    // The pixel of the corner whose part's move comes nearest.
    int best = 0;
    double bestAway = 0;
    for (int i = 0; i < 4; ++i) {
      const QPointF d = v - shift[seam.part[i]];
      const double away = d.x() * d.x() + d.y() * d.y();
      if (i == 0 || away < bestAway) best = i, bestAway = away;
    }
    *point = QPointF(seam.at - 0.5 + (best & 1), seam.from - 0.5 + (best >> 1));
    return true;
  }
  const QPointF before = shift[seam.part[0]], across = shift[seam.part[1]] - before;
  const bool column = seam.kind == PartSeam_S::kColumnLine;
  // How far across the gap f lies (0 at the earlier part's edge, 1 at the
  // later one's), then where along the line it was stretched from.
  const double t = column ? (f.x() - seam.at - before.x()) / across.x()
                          : (f.y() - seam.at - before.y()) / across.y();
  if (!(t >= -kSlack && t <= 1 + kSlack)) return false;
  const double along =
      column ? f.y() - before.y() - t * across.y() : f.x() - before.x() - t * across.x();
  if (!(along >= seam.from - kSlack && along <= seam.to + kSlack)) return false;
  const double on = std::clamp(along, double(seam.from), double(seam.to));
  if (smooth) {
    *point = column ? QPointF(seam.at, on) : QPointF(on, seam.at);
    return true;
  }
  const double pixel = std::min(std::floor(on), double(seam.to - 1)) + 0.5;
  const double side = seam.at + (t < 0.5 ? -0.5 : 0.5);
  *point = column ? QPointF(side, pixel) : QPointF(pixel, side);
  return true;
}

}  // namespace

void CRMapView::DrawParts(QPainter& painter, const RasterMap_S& map) const {
  const RasterParts_S& parts = *map.parts;
  const MapCalib_S& c = *map.calib;
  const double lonStep = m_zoom.longitudeSteps[m_zoom.level];
  const double latStep = m_zoom.latitudeSteps[m_zoom.level];
  // The common frame onto the view.
  const QTransform toScreen(c.A / lonStep, -c.B / latStep, c.C / lonStep, -c.D / latStep,
                            (parts.lonOffset - m_zoom.leftLongitude) / lonStep,
                            (m_zoom.topLatitude - parts.latOffset) / latStep);
  if (std::hypot(toScreen.m11(), toScreen.m12()) > kMaxMagnification ||
      std::hypot(toScreen.m21(), toScreen.m22()) > kMaxMagnification)
    return;
  const QRectF whole = toScreen.mapRect(QRectF(0, 0, map.width, map.height));
  if (whole.width() < kMinDrawPixels && whole.height() < kMinDrawPixels) return;
  bool invertible = false;
  const QTransform toFrame = toScreen.inverted(&invertible);
  if (!invertible) return;
  // The view's part of the map, with a quarter of the view more on each
  // side, is made whatever the painter's clip, and kept: repaints of the
  // same view and of views panned within that margin copy from it. A pan
  // north or south changes the scale of latitude a little; the drawing is
  // kept while that moves no pixel of it by a tenth of a pixel.
  const QRectF view(0, 0, m_viewWidth, m_viewHeight);
  const QRect area = (toScreen.mapRect(parts.frame) & view).toAlignedRect();
  if (area.isEmpty()) return;
  const bool smooth = painter.testRenderHint(QPainter::SmoothPixmapTransform);
  DrawnParts_S& drawn = m_drawnParts[&map];
  drawn.used = true;
  const QPointF moved(toScreen.dx() - drawn.toScreen.dx(), toScreen.dy() - drawn.toScreen.dy());
  const QPoint by(int(std::lround(moved.x())), int(std::lround(moved.y())));
  // How far any point of the map moves against the kept drawing.
  const QRectF& f = parts.frame;
  const double drift = (std::fabs(toScreen.m11() - drawn.toScreen.m11()) +
                        std::fabs(toScreen.m12() - drawn.toScreen.m12()) +
                        std::fabs(toScreen.m21() - drawn.toScreen.m21()) +
                        std::fabs(toScreen.m22() - drawn.toScreen.m22())) *
                           (std::max(std::fabs(f.left()), std::fabs(f.right())) +
                            std::max(std::fabs(f.top()), std::fabs(f.bottom()))) +
                       std::fabs(moved.x() - by.x()) + std::fabs(moved.y() - by.y());
  if (!drawn.image.isNull() && drawn.smooth == smooth && drawn.level == m_zoom.level &&
      drift < 0.1 && drawn.area.contains(area.translated(-by))) {
    painter.drawImage(area.topLeft(), drawn.image,
                      QRect(area.topLeft() - by - drawn.area.topLeft(), area.size()));
    return;
  }
  const QRect made =
      (toScreen.mapRect(parts.frame) &
       view.adjusted(-m_viewWidth / 4, -m_viewHeight / 4, m_viewWidth / 4, m_viewHeight / 4))
          .toAlignedRect();

  // Each view pixel shows the picture pixel whose part's move brings it
  // under the pixel's centre; where parts pulled apart, the seam's stretch.
  const QImage& picture = map.picture;
  const int32_t w = map.width, h = map.height;
  QImage out(made.size(), QImage::Format_ARGB32_Premultiplied);
  const uchar* bits = picture.constBits();
  const qsizetype bytesPerLine = picture.bytesPerLine();
  // Frame coordinates are taken from the corner of the first cell, so they
  // are positive where there is anything to draw and truncation floors them.
  const double x0 = double(parts.cellLeft) * kPartCell, y0 = double(parts.cellTop) * kPartCell;
  const double frameW = double(parts.cellColumns) * kPartCell;
  const double frameH = double(parts.cellRows) * kPartCell;
  // Bands of rows are made side by side; within a row the pixels are
  // found first and fetched after, so the fetches do not wait on each other.
  uchar* outBits = out.bits();
  const qsizetype outBytesPerLine = out.bytesPerLine();
  auto band = [&](int32_t firstRow, int32_t endRow) {
    std::vector<QPointF> at(size_t(made.width()));
    for (int32_t row = firstRow; row < endRow; ++row) {
      const QPointF start = toFrame.map(QPointF(made.left() + 0.5, made.top() + row + 0.5));
      for (int32_t col = 0; col < made.width(); ++col) {
        const double fx = start.x() + col * toFrame.m11() - x0;
        const double fy = start.y() + col * toFrame.m12() - y0;
        QPointF& here = at[size_t(col)];
        here = QPointF(-1, -1);
        if (!(fx >= 0 && fy >= 0 && fx < frameW && fy < frameH)) continue;
        const size_t cell = size_t(int32_t(fy) / kPartCell) * size_t(parts.cellColumns) +
                            size_t(int32_t(fx) / kPartCell);
        const bool whole = parts.cellWhole[cell];
        for (uint32_t k = parts.cellStart[cell]; k < parts.cellStart[cell + 1]; ++k) {
          const uint16_t part = parts.cellParts[k];
          const double px = fx + x0 - parts.shifts[part].x();
          const double py = fy + y0 - parts.shifts[part].y();
          if (!(px >= 0 && py >= 0 && px < w && py < h)) continue;
          if (!whole && parts.partOf[size_t(py) * size_t(w) + size_t(px)] != part) continue;
          here = QPointF(px, py);
          break;
        }
        if (here.x() >= 0 || !m_seamFill) continue;
        for (uint32_t k = parts.cellSeamStart[cell]; k < parts.cellSeamStart[cell + 1]; ++k)
          if (Stretched(parts, parts.seams[parts.cellSeams[k]], QPointF(fx + x0, fy + y0), smooth,
                        &here))
            break;
      }
      auto* line = reinterpret_cast<uint32_t*>(outBits + row * outBytesPerLine);
      for (int32_t col = 0; col < made.width(); ++col) {
        const QPointF p = at[size_t(col)];
        if (p.x() < 0)
          line[col] = 0;
        else if (smooth)
          line[col] = Bilinear(bits, bytesPerLine, w, h, p.x(), p.y());
        else
          line[col] = reinterpret_cast<const uint32_t*>(bits + int32_t(p.y()) *
                                                                   bytesPerLine)[int32_t(p.x())];
      }
    }
  };
  const int32_t rows = made.height();
  const int32_t bands = std::clamp<int32_t>(int32_t(std::thread::hardware_concurrency()), 1,
                                            std::min(8, rows / 64 + 1));
  std::vector<std::thread> helpers;
  for (int32_t b = 1; b < bands; ++b) {
    const int32_t first = int32_t(int64_t(rows) * b / bands);
    const int32_t end = int32_t(int64_t(rows) * (b + 1) / bands);
    try {
      helpers.emplace_back(band, first, end);
    } catch (const std::system_error&) {
      band(first, end);  // no thread to be had: this one makes the band
    }
  }
  band(0, rows / bands);
  for (std::thread& t : helpers) t.join();
  painter.drawImage(area.topLeft(), out, QRect(area.topLeft() - made.topLeft(), area.size()));
  drawn = DrawnParts_S{std::move(out), made, toScreen, m_zoom.level, smooth, true};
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
  MapRefusal_S r;
  r.file = file;
  r.reason = reason;
  if (reason == MapRefusal::kCalibration) {
    r.line = m_line;
    r.tooManyPoints = m_tooManyPoints;
  }
  if (reason == MapRefusal::kNoPicture) r.picture = m_picture;
  m_refusals.push_back(std::move(r));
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
  if (calib->pointCount == 2) {
    // Two points cannot tell a turned picture from one whose pixels are not
    // square on the ground (a Border line gives only the corners of a north
    // up map): the map is the box between its two corners.
    map->lonW0 = map->lonWH;
    map->latW0 = map->lat00;
    map->lon0H = map->lon00;
    map->lat0H = map->latWH;
  }
  if (!OnEarth(map->lon00, map->lat00) || !OnEarth(map->lonWH, map->latWH) ||
      !OnEarth(map->lonW0, map->latW0) || !OnEarth(map->lon0H, map->lat0H))
    return false;
  map->parts = MakeRasterParts(*calib, map->width, map->height);
  // The parts are drawn pixel by pixel from premultiplied colours.
  if (map->parts) picture.convertTo(QImage::Format_ARGB32_Premultiplied);
  map->picture = std::move(picture);
  map->calib = std::move(calib);
  m_maps.push_back(std::move(map));
  return true;
}

bool CRMapView::RefuseLine(int line, bool tooManyPoints) {
  m_reason = MapRefusal::kCalibration;
  m_line = line;
  m_tooManyPoints = tooManyPoints;
  return false;
}

bool CRMapView::ReadGmiFile(const fs::path& folder, const fs::path& file) {
  if (!IsRegularMapFile(file)) return Refuse(file, MapRefusal::kNotRegular);
  m_reason = MapRefusal::kCalibration;
  m_line = 0;
  m_tooManyPoints = false;
  m_picture.clear();
  return ReadGmi(folder, file) || Refuse(file, m_reason);
}

bool CRMapView::ReadOziMapFile(const fs::path& folder, const fs::path& file) {
  if (!IsRegularMapFile(file)) return Refuse(file, MapRefusal::kNotRegular);
  m_reason = MapRefusal::kCalibration;
  m_line = 0;
  m_tooManyPoints = false;
  m_picture.clear();
  return ReadOziMap(folder, file) || Refuse(file, m_reason);
}

bool CRMapView::ReadGmi(const fs::path& folder, const fs::path& file) {
  FilePtr f = OpenText(file);
  if (!f) return false;
  std::string line, name, widthText, heightText;
  SkipByteOrderMark(f.get());
  if (!ReadCalibTextLine(f.get(), &line) || !Contains(line, "Calibration data file")) return false;
  ReadCalibTextLine(f.get(), &name, true);
  ReadCalibTextLine(f.get(), &widthText);
  ReadCalibTextLine(f.get(), &heightText);
  const int32_t width = CalibAtoi(widthText), height = CalibAtoi(heightText);
  if (name.empty() || width <= 0 || height <= 0) return false;

  const fs::path picturePath = PictureIn(folder, name);
  if (!IsRegularMapFile(picturePath)) {
    m_reason = Exists(picturePath) ? MapRefusal::kNotRegular : MapRefusal::kNoPicture;
    m_picture = CalibNameToUtf8(name);
    return false;
  }
  CxImage picture;
  plat::FileKind kind = plat::FileKind::kRegular;
  if (!picture.Load(picturePath, IMG_TYPE_UNKNOWN, &kind) || picture.GetWidth() != width ||
      picture.GetHeight() != height) {
    m_reason = NotRegularPicture(kind) ? MapRefusal::kNotRegular : MapRefusal::kPicture;
    return false;
  }

  // The points run to a "Border" line or to the end of the file; blank
  // lines may end the file, but one with anything after it is refused.
  auto calib = std::make_unique<MapCalib_S>();
  int lineNo = 4, blankLine = 0, points = 0;
  bool border = false;
  while (ReadCalibTextLine(f.get(), &line)) {
    ++lineNo;
    if (IsBlankLine(line)) {
      if (!blankLine) blankLine = lineNo;
      continue;
    }
    if (blankLine) return RefuseLine(blankLine);
    const std::vector<std::string> fields = SplitCalibFields(line, ';');
    if (IsPointLine(fields, {0, 1, 2, 3})) {
      if (++points > kMaxCalibPoints) return RefuseLine(lineNo, true);
      calib->AddPoint(CalibAtoi(fields[0]), CalibAtoi(fields[1]), CalibAtof(fields[2]),
                      CalibAtof(fields[3]));
      continue;
    }
    if (!Contains(line, "Border")) return RefuseLine(lineNo);
    border = true;
    break;
  }
  if (border) {
    // Latitude and longitude of pixel (0, 0), then of pixel (width, height).
    ReadCalibTextLine(f.get(), &line);
    ++lineNo;
    const std::vector<std::string> fields = SplitCalibFields(line, ';');
    if (!IsPointLine(fields, {0, 1, 2, 3})) return RefuseLine(lineNo);
    calib->AddPoint(0, 0, CalibAtof(fields[1]), CalibAtof(fields[0]));
    calib->AddPoint(width, height, CalibAtof(fields[3]), CalibAtof(fields[2]));
  }
  return AddMap(std::move(picture.Image()), std::move(calib));
}

bool CRMapView::ReadOziMap(const fs::path& folder, const fs::path& file) {
  FilePtr f = OpenText(file);
  if (!f) return false;
  std::string line, title, picturePath;
  SkipByteOrderMark(f.get());
  if (!ReadCalibTextLine(f.get(), &line) || !Contains(line, "OziExplorer Map Data File"))
    return false;
  ReadCalibTextLine(f.get(), &title, true);
  ReadCalibTextLine(f.get(), &picturePath, true);
  if (title.empty() || picturePath.empty()) return false;

  bool there = false;
  const fs::path found = FindOziPicture(folder, picturePath, &there);
  if (found.empty()) {
    m_reason = there ? MapRefusal::kNotRegular : MapRefusal::kNoPicture;
    m_picture = CalibNameToUtf8(picturePath);
    return false;
  }
  CxImage picture;
  plat::FileKind kind = plat::FileKind::kRegular;
  if (!picture.Load(found, IMG_TYPE_UNKNOWN, &kind) || picture.GetWidth() <= 0 ||
      picture.GetHeight() <= 0) {
    m_reason = NotRegularPicture(kind) ? MapRefusal::kNotRegular : MapRefusal::kPicture;
    return false;
  }

  int lineNo = 3;
  for (;;) {
    if (!ReadCalibTextLine(f.get(), &line) || line.empty()) return false;
    ++lineNo;
    if (Contains(line, "Point01")) break;
  }
  // Every "PointNN" line is a point or an unused place (nothing but blanks
  // and letters after its name); the first other line ends them.
  auto calib = std::make_unique<MapCalib_S>();
  int points = 0;
  for (bool first = true;; first = false) {
    if (!first) {
      if (!ReadCalibTextLine(f.get(), &line)) break;
      ++lineNo;
    }
    if (!first && line.compare(0, 5, "Point") != 0) break;
    const std::vector<std::string> fields = SplitCalibFields(line, ',');
    if (!IsPointLine(fields, {2, 3, 6, 7, 9, 10}) || fields.size() < 12) {
      if (std::any_of(fields.begin() + 1, fields.end(), HasDigit)) return RefuseLine(lineNo);
      continue;
    }
    if (++points > kMaxCalibPoints) return RefuseLine(lineNo, true);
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
    case MapRefusal::kNoPicture:  // the picture's name comes with the refusal
      return Lang(kStrRefusedPicture);
    case MapRefusal::kCalibration:
      break;
  }
  return Lang(kStrRefusedCalibration);
}

QString MapRefusalText(const MapRefusal_S& refusal) {
  if (refusal.reason == MapRefusal::kNoPicture)
    return Lang(kStrRefusedNoPicture)
        .replace(QStringLiteral("%s"), QString::fromStdString(refusal.picture));
  if (refusal.reason == MapRefusal::kCalibration && refusal.line > 0) {
    const uint32_t id = refusal.tooManyPoints ? kStrRefusedTooManyPoints : kStrRefusedPointLine;
    return Lang(id).replace(QStringLiteral("%d"), QString::number(refusal.line));
  }
  return MapRefusalText(refusal.reason);
}

std::vector<cmdFileRefusal_S> MapRefusalList(const std::vector<MapRefusal_S>& refusals) {
  std::vector<cmdFileRefusal_S> files;
  for (const MapRefusal_S& r : refusals)
    files.push_back({QString::fromStdString(r.file.filename().string()), MapRefusalText(r)});
  return files;
}

void ShowMapRefusals(const std::vector<MapRefusal_S>& refusals) {
  cmdFileListMessage(Lang(kStrRefusedHeading), MapRefusalList(refusals), kMbOK | kMbIconWarning);
}

fs::path RasterMapFolder(const fs::path& programFolder) {
  return programFolder / "etc" / "RasterMap";
}

const MapLayers_S& GetMapLayers() {
  static const MapLayers_S layers{{&CRMapView::g_GetRMapView()}};
  return layers;
}
