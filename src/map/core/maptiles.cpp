#include "map/core/maptiles.h"

#include <QtGui/QPainter>
#include <cstdio>
#include <sstream>
#include <string>

#include "imaging/ximage.h"
#include "map/core/mapzoom.h"
#include "map/core/rastermap.h"
#include "plat/file.h"
#include "settings/langstring.h"
#include "store/db/kdzlib.h"
#include "store/model/kdzmodel.h"
#include "store/project/prjfolder.h"
#include "store/project/prjmgr.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kStrNoSuchFile = 43633;
constexpr char kFull[] = "full";
constexpr char kIndex[] = "index";
constexpr char kThumbnail[] = "thumbnail.jpg";
constexpr int kIndexLayout = 1;

mapTileBuilder_C g_tileBuilder;

QString QPath(const fs::path& p) {
  return QString::fromStdU16String(p.u16string());
}

fs::path TilePath(const fs::path& folder, int n) {
  char name[32];
  std::snprintf(name, sizeof name, "image_%d.jpg", n);
  return folder / name;
}

QString CannotOpenMessage(const fs::path& picture) {
  QString format;
  LoadLangString(kStrCannotOpenImage, format);
  QString out;
  for (int i = 0; i < format.size(); ++i) {
    if (format[i] == u'%' && i + 1 < format.size() && format[i + 1] == u's') {
      out += QPath(picture);
      ++i;
    } else {
      out += format[i];
    }
  }
  return out;
}

bool WriteIndex(const fs::path& folder, int nextTile, int levels, int width, int height) {
  char text[128];
  const int n = std::snprintf(text, sizeof text, "%d\n%d %d %d %d %d", kIndexLayout, nextTile,
                              levels, kMapTileSize, width, height);
  return n > 0 && size_t(n) < sizeof text &&
         !plat::WriteNewFile(plat::Writer::kTileIndex, folder / kIndex, text, size_t(n));
}

// Steps of the pyramid after "full": the tiles of every level, the
// thumbnail and the index. The picture is consumed (halved in place).
bool WritePyramid(CxImage& image, const fs::path& folder) {
  const int width = image.GetWidth(), height = image.GetHeight();
  long long w = width, h = height;
  int next = 1, levels = 0;
  while (levels < kMapMaxLevels) {
    const QImage& level = image.Image();
    for (int y = 0; y < level.height(); y += kMapTileSize) {
      for (int x = 0; x < level.width(); x += kMapTileSize) {
        const int tw = std::min(kMapTileSize, level.width() - x);
        const int th = std::min(kMapTileSize, level.height() - y);
        // A view of the level's pixels: no copy per tile.
        const CxImage tile(ImgRectView(level, x, y, tw, th));
        if (!tile.SaveJpeg(TilePath(folder, next))) return false;
        ++next;
      }
    }
    ++levels;
    w /= 2;
    h /= 2;
    if (w * h < kMapMinLevelPixels) break;
    if (!image.Resample(int(w), int(h))) return false;
  }
  // The thumbnail: the longer side 240 pixels.
  const int lw = image.GetWidth(), lh = image.GetHeight();
  int tw = kMapTileSize, th = kMapTileSize;
  if (lh < lw)
    th = std::max(1, int(static_cast<long long>(lh) * kMapTileSize / lw));
  else
    tw = std::max(1, int(static_cast<long long>(lw) * kMapTileSize / lh));
  CxImage thumb;
  if (!image.Resample(tw, th, &thumb) || !thumb.SaveJpeg(folder / kThumbnail)) return false;
  return WriteIndex(folder, next, levels, width, height);
}

// Tiles are JPEG: alpha goes on white, and the tile views need a 32-bit
// layout.
bool To32Bit(CxImage& image) {
  QImage& img = image.Image();
  if (img.hasAlphaChannel()) {
    // Painted over white, not copied: transparent parts show white.
    QImage out(img.size(), QImage::Format_RGB32);
    if (out.isNull()) return false;
    out.fill(Qt::white);
    QPainter p(&out);
    p.drawImage(0, 0, img);
    p.end();
    img = std::move(out);
    return true;
  }
  if (img.format() != QImage::Format_RGB32) img.convertTo(QImage::Format_RGB32);
  return !img.isNull() && img.format() == QImage::Format_RGB32;
}

void DropPendingFolder(PendingFileList_S& list, const std::u16string& name, uint8_t changed) {
  const fs::path folder = GetPendingFilePath(list, name);
  for (auto it = list.chain.begin(); it != list.chain.end(); ++it) {
    if (it->state == FILE_ENTRY_ADDED && it->stem == name) {
      list.chain.erase(it);
      break;
    }
  }
  if (!folder.empty()) PrjDeleteFolder(folder);
  list.changed = changed;
}

}  // namespace

bool MakeMapTiles(const fs::path& picture, const fs::path& mapFolder, QString* message) {
  CxImage image;
  if (!image.Load(picture)) {
    // The picture's own fault, with its reason; a failure to write what
    // follows is the map's, which the caller names.
    if (message) {
      const QString why = PictureRefusalText(picture);
      *message = CannotOpenMessage(picture);
      if (!why.isEmpty()) *message += u'\n' + why;
    }
    return false;
  }
  bool ok = To32Bit(image);
  if (ok) {
    // One retry: a passing failure of the file system should not lose the map.
    ok = image.SaveJpeg(mapFolder / kFull) || image.SaveJpeg(mapFolder / kFull);
  }
  if (ok) ok = WritePyramid(image, mapFolder);
  return ok;
}

bool MakeImageGridTiles(const fs::path& projectFolder) {
  const fs::path grid = projectFolder / "imagegrid";
  PrjDeleteFolder(grid);
  if (!EnsureFolder(grid)) return false;
  FileEntryList_S files;
  ListFiles(projectFolder / "image", files);
  bool all = true;
  for (int i = 0; i < files.Count(); ++i) {
    const std::u16string name = GetFileEntryName(files, i);
    const int type = GetCxImageType(GetFileEntryExt(files, i));
    if (type == IMG_TYPE_UNKNOWN) continue;
    CxImage image;
    if (!image.Load(JoinPath(projectFolder / "image", name), type) || !To32Bit(image)) {
      all = false;
      continue;
    }
    const fs::path folder = JoinPath(grid, name);
    if (!EnsureFolder(folder) || !WritePyramid(image, folder)) all = false;
  }
  return all;
}

kdzMap_S* InsertMapImage(prjMgr_C& mgr, const fs::path& picture, int* err, QString* message) {
  *err = PRJ_ERR_CREATE_MAP;
  if (!mgr.IsPrjOpen()) return nullptr;
  // A pipe or device offered as a picture would hold the program in open()
  // for ever: it is refused unopened, with its reason.
  if (!IsRegularMapFile(picture)) {
    // A name that leads nowhere says so rather than blaming the file's kind.
    std::error_code ec;
    const bool missing = !fs::exists(picture, ec) && !ec;
    if (message)
      *message = CannotOpenMessage(picture) + QStringLiteral("\n") +
                 (missing ? Lang(kStrNoSuchFile) : MapRefusalText(MapRefusal::kNotRegular));
    return nullptr;
  }
  PendingFileList_S& list = mgr.MapImages();
  const uint8_t changedBefore = list.changed;
  const std::u16string name = AddPendingFile(list, picture);
  if (name.empty()) return nullptr;
  const fs::path folder = GetPendingFilePath(list, name);
  if (folder.empty() || !MakeMapTiles(picture, folder, message)) {
    DropPendingFolder(list, name, changedBefore);
    return nullptr;
  }
  kdzMap_S* map = nullptr;
  kdzLib_C* lib = mgr.GetObjLib();
  if (lib && lib->IsOpen()) {
    map = NewMapObj(name.c_str(), lib, name.c_str());
    if (!map) {
      DropPendingFolder(list, name, changedBefore);
      return nullptr;
    }
  }
  *err = PRJ_OK;
  return map;
}

fs::path GetMapImagePath(prjMgr_C& mgr, const kdzMap_S* map) {
  if (!map || !map->fFile) return {};
  const fs::path folder = GetPendingFilePath(mgr.MapImages(), map->fFile);
  if (folder.empty()) return {};
  std::error_code ec;
  if (!fs::is_regular_file(folder / kFull, ec)) RebuildFullImage(folder);
  return folder / kFull;
}

bool RebuildFullImage(const fs::path& mapFolder) {
  // The index is a line of numbers; a pipe or a device in its place is not
  // waited on, nor a huge file read.
  std::string text;
  if (plat::ReadRegularFile(mapFolder / kIndex, 4096, &text)) return false;
  std::istringstream in(text);
  int layout = 0, next = 0, levels = 0, tile = 0, width = 0, height = 0;
  if (!(in >> layout) || layout != kIndexLayout) return false;
  if (!(in >> next >> levels >> tile >> width >> height)) return false;
  if (tile <= 0 || width <= 0 || height <= 0) return false;
  CxImage full;
  if (!full.Create(width, height, 24)) return false;
  int n = 1;
  for (int y = 0; y < height; y += tile) {
    for (int x = 0; x < width; x += tile) {
      CxImage part;
      // A missing tile leaves its place white.
      if (part.Load(TilePath(mapFolder, n), IMG_TYPE_JPG)) full.Paste(part, x, y);
      ++n;
    }
  }
  return full.SaveJpeg(mapFolder / kFull);
}

bool mapTileBuilder_C::MakeImageGridTiles(const fs::path& projectFolder) {
  return ::MakeImageGridTiles(projectFolder);
}

void InstallMapServices() {
  InstallMapZoom();
  prjMgr_C::g_GetPrjMgr().SetTileBuilder(&g_tileBuilder);
}

void RemoveMapServices() {
  RemoveMapZoom();
  prjMgr_C::g_GetPrjMgr().SetTileBuilder(nullptr);
}
