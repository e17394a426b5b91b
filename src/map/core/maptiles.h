#pragma once
// Map picture tile pyramids: a picture inserted as a map is kept as 240-pixel
// JPEG tiles of halving levels, a thumbnail, a small index and the whole
// picture ("full") in a folder of the project's "imagegrid".
#include <QtCore/QString>
#include <filesystem>

#include "store/project/shellsvc.h"

class prjMgr_C;
struct kdzMap_S;

constexpr int kMapTileSize = 240;
constexpr int kMapMaxLevels = 20;
// A level is followed by a halved one only while that has this many pixels.
constexpr long long kMapMinLevelPixels = 160000;
// String id of "Can not open image file %s".
constexpr uint32_t kStrCannotOpenImage = 40200;

// Writes "full", the tiles of every level, "thumbnail.jpg" and "index" into
// the existing map folder. False when the picture cannot be loaded (message
// then names the file and the reason) or any file cannot be written
// (message stays as it was).
bool MakeMapTiles(const std::filesystem::path& picture, const std::filesystem::path& mapFolder,
                  QString* message = nullptr);

// Remakes the project folder's "imagegrid" with a pyramid (no "full") per
// picture of its "image" folder. True when every picture of a known type got
// its pyramid; a picture that cannot be read (a JPEG 2000 one here) makes it
// false, so the caller keeps the pictures.
bool MakeImageGridTiles(const std::filesystem::path& projectFolder);

// Inserts a picture into the open project as a map: a pending map folder
// with the pyramid and a raster-map record named after it. Null with *err 4
// (and the message of a tile failure, if any) on failure; then neither the
// folder nor a record remains.
kdzMap_S* InsertMapImage(prjMgr_C& mgr, const std::filesystem::path& picture, int* err,
                         QString* message = nullptr);

// Path of a map's "full" picture, rebuilt from the finest tiles when missing.
std::filesystem::path GetMapImagePath(prjMgr_C& mgr, const kdzMap_S* map);
// Rebuilds "full" from the level-0 tiles; false without a readable index of
// layout 1 or when the picture cannot be written.
bool RebuildFullImage(const std::filesystem::path& mapFolder);

// The project manager's tile builder.
class mapTileBuilder_C final : public prjTileBuilder_I {
 public:
  bool MakeImageGridTiles(const std::filesystem::path& projectFolder) override;
};

// Registers the map display's services: the shared zoom for the command
// objects and the tile builder for the project manager.
void InstallMapServices();
void RemoveMapServices();
