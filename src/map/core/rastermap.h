#pragma once
// Raster map layers: the calibrated pictures of the program's map folder
// ("etc/RasterMap"), described by ".gmi" and OziExplorer ".map" files and
// drawn under the project's objects, coarse maps first and finer ones over
// them. The folder is read once, at the first request for the layers.
#include <QtCore/QPointF>
#include <QtCore/QPointer>
#include <QtCore/QRectF>
#include <QtCore/QSize>
#include <QtGui/QImage>
#include <QtGui/QTransform>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "map/core/mapcalib.h"
#include "map/core/mapzoom.h"
#include "store/command/cmdsvc.h"
#include "utDM/geo.h"

class QPainter;

// A map layer: set to a view, then drawn into it.
class CMapDraw {
 public:
  virtual void SetViewSize(QSize size, const GeoPt_S& centre, int level) = 0;
  virtual void Draw(QPainter& painter) = 0;
  // Runs fn on the GUI thread once the layer has what it draws (at once
  // when it has), unless context is gone by then.
  virtual void WhenReady(QObject* context, std::function<void()> fn) {
    (void)context;
    fn();
  }

 protected:
  ~CMapDraw() = default;
};

// Where two parts of a picture meet and their moves pull them apart: a run
// of the line between them (a column line x = at over rows [from, to], or a
// row line y = at over columns [from, to]), or a pixel corner (at, from)
// where three or more parts meet.
struct PartSeam_S {
  enum Kind : uint8_t { kColumnLine, kRowLine, kCorner };
  Kind kind = kColumnLine;
  int32_t at = 0, from = 0, to = 0;
  // A line: the part before it (left or above) and after it. A corner: the
  // parts of its four pixels, top-left, top-right, bottom-left, bottom-right.
  uint16_t part[4] = {0, 0, 0, 0};
};

// A picture that its calibration moves in parts: every part shares the
// fitted linear mapping and has an offset of its own. Moving each pixel by
// its part's shift (in picture pixels) puts all of them in one common frame
// that part 0's mapping carries onto the map, so drawing is one resampling
// of the view through that mapping, at any zoom.
struct RasterParts_S {
  double lonOffset = 0, latOffset = 0;  // part 0's offset
  std::vector<QPointF> shifts;          // each part's shift from part 0
  std::vector<uint16_t> partOf;         // the part of each picture pixel, row by row
  // The parts whose moved pixels meet each cell of 8 x 8 pixels of the
  // common frame: cells [cellStart[i], cellStart[i + 1]) of cellParts.
  int32_t cellLeft = 0, cellTop = 0, cellColumns = 0, cellRows = 0;
  std::vector<uint32_t> cellStart;
  std::vector<uint16_t> cellParts;
  std::vector<uint8_t> cellWhole;  // 1: the cell's one part covers all of it
  QRectF frame;                    // the moved picture's bounds in the common frame
  // The gap between two parts that pull apart shows the picture on the line
  // where they meet, stretched across from one part's edge to the other's;
  // where three meet, the gap between their corners shows that corner. So
  // no pixel of the picture shows twice. The seams whose gap meets each
  // cell: cells [cellSeamStart[i], cellSeamStart[i + 1]) of cellSeams.
  std::vector<PartSeam_S> seams;
  std::vector<uint32_t> cellSeamStart;
  std::vector<uint32_t> cellSeams;
};

// The parts of a picture that its calibration moves with offsets of their
// own; null when one mapping serves the whole picture (fewer than 5 points,
// or points that all agree with the fit to a thousandth of a pixel).
std::shared_ptr<const RasterParts_S> MakeRasterParts(const MapCalib_S& calib, int32_t width,
                                                     int32_t height);

// One calibrated picture.
struct RasterMap_S {
  std::unique_ptr<MapCalib_S> calib;
  QImage picture;
  int32_t width = 0;
  int32_t height = 0;
  double lon00 = 0, lonWH = 0;  // longitude of pixel (0, 0) and (width, height)
  double lat00 = 0, latWH = 0;  // latitude of the same pixels
  // The other two corners, pixel (width, 0) and (0, height): a rotated or
  // sheared scan needs all of them to be drawn true.
  double lonW0 = 0, latW0 = 0;
  double lon0H = 0, lat0H = 0;
  // With 5 or more control points each pixel is converted from its nearest
  // points: the parts of the picture that are moved alike, when they are
  // moved differently. Null when one mapping holds for the whole picture.
  std::shared_ptr<const RasterParts_S> parts;
  // True when the picture's rows run east-west and its columns north-south.
  bool IsNorthUp() const;
};

// Why a file of the map folder was not taken.
enum class MapRefusal {
  kNotRegular,   // a pipe, device or folder: never opened
  kPicture,      // its picture cannot be read, or has another size
  kCalibration,  // not a calibration, or one that puts the map nowhere
  kNoPicture,    // the picture it names does not exist
};
struct MapRefusal_S {
  std::filesystem::path file;
  MapRefusal reason;
  int line = 0;                // the control point line that was refused; 0 for none
  bool tooManyPoints = false;  // that line is a point beyond the most a map takes
  std::string picture;         // the missing picture as the file names it
};

// The layer of the map folder's calibrated pictures.
class CRMapView final : public CMapDraw {
 public:
  // The program's layer: the map folder under the program folder.
  static CRMapView& g_GetRMapView();

  // A layer of the maps of one folder (read now).
  explicit CRMapView(const std::filesystem::path& folder);
  // A layer of the maps of one folder, read on a thread of its own so that
  // large pictures never hold the window; it draws nothing until they are
  // read. beforeRead, when given, runs first on that thread.
  static std::unique_ptr<CRMapView> ReadInBackground(const std::filesystem::path& folder,
                                                     std::function<void()> beforeRead = {});
  CRMapView(const CRMapView&) = delete;
  CRMapView& operator=(const CRMapView&) = delete;
  ~CRMapView();

  void SetViewSize(QSize size, const GeoPt_S& centre, int level) override;
  void Draw(QPainter& painter) override;
  void WhenReady(QObject* context, std::function<void()> fn) override;
  // True once the folder is read (GUI thread; takes over a finished read).
  bool IsRead();

  // The maps in drawing order (coarse first).
  const std::vector<RasterMap_S*>& SortedMaps() const { return m_sorted; }
  int MapCount() const { return static_cast<int>(m_sorted.size()); }
  const MapZoom_S& Zoom() const { return m_zoom; }
  bool HasView() const { return m_hasView; }

  // Reads every ".gmi", then every ".map" file of the folder (no
  // sub-folders) and sorts the maps; a file that fails any rule is skipped.
  void LoadRasterMaps(const std::filesystem::path& folder);
  bool ReadGmiFile(const std::filesystem::path& folder, const std::filesystem::path& file);
  bool ReadOziMapFile(const std::filesystem::path& folder, const std::filesystem::path& file);
  // Draws one map when it meets the view, is at least 10 pixels one way and
  // magnified no more than 30 times; a rotated or sheared scan is drawn
  // with its calibration's whole mapping, and each part of a picture that
  // its calibration moves alike with that part's own mapping.
  void DrawRasterMap(QPainter& painter, const RasterMap_S& map) const;
  // The files that were refused, with the reason, in reading order.
  const std::vector<MapRefusal_S>& Refusals() const { return m_refusals; }
  // Off, the gaps where parts of a map pull apart stay empty: only for
  // measuring what filling them costs.
  void SetSeamFill(bool on) {
    m_seamFill = on;
    m_drawnParts.clear();
  }

 private:
  bool AddMap(QImage picture, std::unique_ptr<MapCalib_S> calib);
  bool Refuse(const std::filesystem::path& file, MapRefusal reason);
  bool ReadGmi(const std::filesystem::path& folder, const std::filesystem::path& file);
  bool ReadOziMap(const std::filesystem::path& folder, const std::filesystem::path& file);
  std::vector<MapRefusal_S> m_refusals;
  // The reason of the last refusal inside a reader, with its line or picture.
  MapRefusal m_reason = MapRefusal::kCalibration;
  int m_line = 0;
  bool m_tooManyPoints = false;
  bool RefuseLine(int line, bool tooManyPoints = false);
  std::string m_picture;
  void DrawParts(QPainter& painter, const RasterMap_S& map) const;
  // The last drawing of each map drawn in parts, with the view it was for.
  struct DrawnParts_S {
    QImage image;
    QRect area;  // view pixels
    QTransform toScreen;
    int level = -1;
    bool smooth = false;
    bool used = false;  // drawn, or copied from, in the last Draw
  };
  mutable std::map<const RasterMap_S*, DrawnParts_S> m_drawnParts;
  bool m_seamFill = true;

  // A read on another thread: its result waits here until the GUI thread
  // takes it over.
  struct Reading_S;
  CRMapView() = default;
  void TakeOverRead();
  std::shared_ptr<Reading_S> m_reading;  // kept while the layer lives
  bool m_readTaken = false;
  std::thread m_reader;
  void CallWaiting();
  struct Waiting_S {
    QPointer<QObject> context;
    bool bound = false;  // dropped once its context is gone
    std::function<void()> fn;
  };
  std::vector<Waiting_S> m_waiting;

  std::vector<std::unique_ptr<RasterMap_S>> m_maps;  // reading order
  std::vector<RasterMap_S*> m_sorted;
  MapZoom_S m_zoom;
  bool m_hasView = false;
  int32_t m_viewWidth = 0, m_viewHeight = 0;
  double m_viewLeft = 0, m_viewRight = 0, m_viewTop = 0, m_viewBottom = 0;
  GeoPt_S m_centre;
};

// The process's map layers (built on first use): the raster map layer.
struct MapLayers_S {
  std::vector<CMapDraw*> layers;
  int Count() const { return static_cast<int>(layers.size()); }
};
const MapLayers_S& GetMapLayers();

// True for a plain file (a link to one counts); a pipe, device or folder is
// refused without being opened, so reading it can never block.
bool IsRegularMapFile(const std::filesystem::path& path);

// The reason of a refusal as the user reads it, in the interface language.
QString MapRefusalText(MapRefusal reason);
// The same with the refused line or the missing picture named.
QString MapRefusalText(const MapRefusal_S& refusal);
// The refused files of the map folder, each by its name with its reason.
std::vector<cmdFileRefusal_S> MapRefusalList(const std::vector<MapRefusal_S>& refusals);
// Tells the user which files of the map folder were refused and why, as
// every list of files is told; nothing when none was.
void ShowMapRefusals(const std::vector<MapRefusal_S>& refusals);

// The map folder of a program folder.
std::filesystem::path RasterMapFolder(const std::filesystem::path& programFolder);

// Drawing order: true when a is coarser (more degrees of longitude per
// picture pixel) than b; maps without size compare equal.
bool CompareRasterMapScale(const RasterMap_S& a, const RasterMap_S& b);

// One line of a calibration file: at most 4095 bytes, cut at the first byte
// outside 0x20 to 0x7E; false at the end of the file. A line that names a
// file keeps its bytes from 0x80 on (see CalibNameToUtf8).
bool ReadCalibTextLine(std::FILE* file, std::string* line, bool keepNonAscii = false);
// A file name as a calibration file stores it, in UTF-8: newer files write
// UTF-8, older ones the Windows code page 1252; bytes that are not valid
// UTF-8 are taken as the latter.
std::string CalibNameToUtf8(const std::string& bytes);
// Fields split at any of the separators; empty fields are skipped.
std::vector<std::string> SplitCalibFields(const std::string& line, char separator);
// A leading integer or decimal, as the C library reads it in the C locale
// (0 when there is none; a decimal too large for a double is infinite).
int32_t CalibAtoi(const std::string& text);
double CalibAtof(const std::string& text);
