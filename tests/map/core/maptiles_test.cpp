/*
 * Checks that a picture becomes a folder of numbered JPEG tiles with an index, a thumbnail and a
 * full-size copy, and that inserting a map adds a record on success and leaves nothing on failure.
 * Generated pictures go through MakeMapTiles, MakeImageGridTiles or InsertMapImage, and the
 * results are read back from disk and compared with sizes worked out separately here. The fixtures
 * give each test its own temporary folder. The JPEG save hook, the project manager and the shared
 * zoom belong to the whole process, so a test that changes them has to put them back before the
 * next one runs.
 */
#include "map/core/maptiles.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QtGui/QImageReader>
#include <QtGui/QPainter>
#include <cmath>
#include <future>
#include <sstream>
#include <tuple>

#include "common/testenv.h"
#include "imaging/ximage.h"
#include "map/core/mapfiles.h"
#include "map/core/mapzoom.h"
#include "store/command/trackcmdobj.h"
#include "store/command/undo.h"
#include "store/db/kdzlib.h"
#include "store/db/kdzobj.h"
#include "store/model/kdzmodel.h"
#include "store/model/linegeom.h"
#include "store/project/prjfolder.h"
#include "store/project/prjmgr.h"

namespace fs = std::filesystem;
using mapfixture::Q;

namespace {

// A picture whose colour tells the position (smooth, so JPEG keeps it
// well), so a tile from the wrong place shows.
void Scene(const fs::path& p, int w, int h) {
  // Red grows with x and green with y, so these two channels give back the position: at x = 500 of
  // 1000 red is 500 * 255 / 1000 = 127. Blue is a wave between 28 and 228, which adds texture and
  // stays inside 0..255.
  QImage img(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      img.setPixel(
          x, y,
          qRgb(x * 255 / w, y * 255 / h, int(128 + 100 * std::sin(x / 23.0) * std::cos(y / 17.0))));
  fs::create_directories(p.parent_path());
  // A fatal assertion in a helper leaves the helper, not the test that called it, so the test
  // would go on without its picture.
  ASSERT_TRUE(img.save(Q(p), "png"));
}

// Takes the size from the picture's header without decoding the pixels. A missing or unreadable
// file gives an invalid QSize, which equals none of the expected sizes, so existence needs no
// check of its own.
QSize SizeOf(const fs::path& p) {
  return QImageReader(Q(p)).size();
}

// Gives each test an empty "map" folder for the tiles, next to the source pictures in the same
// temporary folder.
class MapTilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mapfixture::EnsureImageApp();
    dir = testenv::MakeTempDir("tiles");
    out = dir / "map";
    fs::create_directories(out);
  }
  // The save hook is global: left in place after a failed assertion, it would make the saves of
  // later tests fail too.
  void TearDown() override { SetImgSaveJpegFn(nullptr); }
  fs::path dir, out;
};

// Tile sizes of every level in tile order, as the pyramid is cut.
std::vector<QSize> ExpectedTiles(int w, int h) {
  std::vector<QSize> tiles;
  long long lw = w, lh = h;
  for (int level = 0; level < kMapMaxLevels; ++level) {
    // Tiles run row by row, and the last column and row keep what is left: 500 x 300 gives widths
    // 240, 240, 20 and heights 240, 60, so 6 tiles.
    for (long long y = 0; y < lh; y += 240)
      for (long long x = 0; x < lw; x += 240)
        tiles.emplace_back(int(std::min(240LL, lw - x)), int(std::min(240LL, lh - y)));
    lw /= 2;
    lh /= 2;
    // A level is cut only while it has at least 160000 pixels, level 0 excepted. 800 x 800 halves
    // to 400 x 400, exactly 160000, and gets a second level; 1000 x 500 halves to 500 x 250,
    // 125000 pixels, and stops at one.
    if (lw * lh < 160000) break;
  }
  return tiles;
}

TEST_F(MapTilesTest, PyramidLevelsIndexAndThumbnail) {
  // The index holds the layout number on its first line, then one more than the number of tiles,
  // the number of levels, the tile side and the picture's size. For 1000 x 1000 that is 25 + 9
  // tiles, so 35, and 2 levels. The thumbnail's longer side is 240 and the other follows the
  // picture's shape: 300 * 240 / 500 = 144.
  struct Case {
    int w, h;
    const char* index;
    QSize thumb;
  } cases[] = {
      {500, 300, "1\n7 1 240 500 300", {240, 144}},
      {1000, 1000, "1\n35 2 240 1000 1000", {240, 240}},
      {400, 400, "1\n5 1 240 400 400", {240, 240}},
      {800, 800, "1\n21 2 240 800 800", {240, 240}},
      {1000, 500, "1\n16 1 240 1000 500", {240, 120}},
      {500, 1000, "1\n16 1 240 500 1000", {120, 240}},
  };
  for (const Case& c : cases) {
    // Each case gets its own folder, 5000300 for 500 x 300, so tiles of a larger case cannot pass
    // for surplus tiles of a smaller one.
    const fs::path folder = out / std::to_string(c.w * 10000 + c.h);
    fs::create_directories(folder);
    Scene(dir / "p.png", c.w, c.h);
    QString message;
    ASSERT_TRUE(MakeMapTiles(dir / "p.png", folder, &message)) << c.w << "x" << c.h;
    EXPECT_TRUE(message.isEmpty());
    EXPECT_EQ(testenv::ReadFile(folder / "index"), c.index) << c.w << "x" << c.h;
    EXPECT_EQ(SizeOf(folder / "thumbnail.jpg"), c.thumb) << c.w << "x" << c.h;
    EXPECT_EQ(QImageReader(Q(folder / "full")).format(), "jpeg");
    EXPECT_EQ(SizeOf(folder / "full"), QSize(c.w, c.h));
    const std::vector<QSize> tiles = ExpectedTiles(c.w, c.h);
    // Tile numbers start at 1 and run on from one level to the next, so tile 26 of the 1000 x 1000
    // picture is the first of level 1.
    for (size_t i = 0; i < tiles.size(); ++i)
      EXPECT_EQ(SizeOf(folder / ("image_" + std::to_string(i + 1) + ".jpg")), tiles[i])
          << c.w << "x" << c.h << " tile " << i + 1;
    // The number after the last tile must be free, which shows that no extra level was cut.
    EXPECT_FALSE(fs::exists(folder / ("image_" + std::to_string(tiles.size() + 1) + ".jpg")));
  }
}

// The normalised RMSE that ImageMagick's compare prints in parentheses.
double CompareRmse(const fs::path& a, const fs::path& b) {
  // compare prints its metric on the error stream, hence the redirection, and its exit status is
  // not looked at because it also reports mere differences. Output without a parenthesis, such as
  // an error text, counts as 1.0, far above the limits used below. stod stops by itself at the
  // closing parenthesis.
  std::string text;
  testenv::Run(
      {"sh", "-c", "compare -metric RMSE '" + a.string() + "' '" + b.string() + "' null: 2>&1"},
      &text);
  const size_t open = text.find('(');
  return open == std::string::npos ? 1.0 : std::stod(text.substr(open + 1));
}

TEST_F(MapTilesTest, ToolsAgreeOnEveryTile) {
  if (!testenv::HaveProgram("identify") || !testenv::HaveProgram("compare"))
    GTEST_SKIP() << "ImageMagick missing";
  Scene(dir / "p.png", 1000, 1000);
  ASSERT_TRUE(MakeMapTiles(dir / "p.png", out));
  const std::vector<QSize> tiles = ExpectedTiles(1000, 1000);
  // Level 0 has 5 x 5 tiles and level 1, at 500 x 500, has 3 x 3.
  ASSERT_EQ(tiles.size(), 34u);
  for (size_t i = 0; i < tiles.size(); ++i) {
    std::string size;
    const fs::path tile = out / ("image_" + std::to_string(i + 1) + ".jpg");
    ASSERT_EQ(testenv::Run({"identify", "-format", "%w %h", tile.string()}, &size), 0);
    EXPECT_EQ(size, std::to_string(tiles[i].width()) + " " + std::to_string(tiles[i].height()))
        << "tile " << i + 1;
  }
  // Level 0 against ImageMagick's own 240 x 240 cut, row by row.
  const fs::path crops = dir / "crops";
  fs::create_directories(crops);
  // The crops come out in the same row order but are counted from 0, so c_0 belongs to image_1.
  // "+repage" drops the offset each crop would otherwise keep from the large picture.
  ASSERT_EQ(testenv::Run({"convert", (dir / "p.png").string(), "-crop", "240x240", "+repage",
                          (crops / "c_%d.png").string()}),
            0);
  for (int i = 0; i < 25; ++i) {
    const double rmse = CompareRmse(out / ("image_" + std::to_string(i + 1) + ".jpg"),
                                    crops / ("c_" + std::to_string(i) + ".png"));
    // The limit leaves room for JPEG loss, while a tile cut from another place differs by far
    // more.
    EXPECT_LT(rmse, 0.02) << "tile " << i + 1;
  }
}

TEST_F(MapTilesTest, FullIsRebuiltFromLevelZero) {
  Scene(dir / "p.png", 1000, 1000);
  ASSERT_TRUE(MakeMapTiles(dir / "p.png", out));
  fs::remove(out / "full");
  ASSERT_TRUE(RebuildFullImage(out));
  ASSERT_EQ(SizeOf(out / "full"), QSize(1000, 1000));
  if (testenv::HaveProgram("compare")) {
    EXPECT_LT(CompareRmse(out / "full", dir / "p.png"), 0.02);
  }
  // Pixels land where they came from (level 1 would be half size).
  QImage full(Q(out / "full"));
  QImage src(Q(dir / "p.png"));
  // The points lie in the first tile, in tile 8 (third column, second row) and in the last one,
  // tile 25. Red and green change by about a quarter step per pixel, so a tolerance of 12 still
  // shows a tile that is out of place by a whole tile side.
  for (auto [x, y] : {std::pair{4, 4}, std::pair{500, 260}, std::pair{995, 995}}) {
    EXPECT_NEAR(qRed(full.pixel(x, y)), qRed(src.pixel(x, y)), 12) << x << "," << y;
    EXPECT_NEAR(qGreen(full.pixel(x, y)), qGreen(src.pixel(x, y)), 12) << x << "," << y;
  }

  // Without an index of layout 1 nothing is rebuilt.
  fs::remove(out / "full");
  // The three refusals are a layout number other than 1, no index at all, and a tile side of 0,
  // from which no columns or rows could be worked out. None of them may leave a "full" behind.
  testenv::WriteFile(out / "index", "2\n35 2 240 1000 1000");
  EXPECT_FALSE(RebuildFullImage(out));
  fs::remove(out / "index");
  EXPECT_FALSE(RebuildFullImage(out));
  testenv::WriteFile(out / "index", "1\n35 2 0 1000 1000");
  EXPECT_FALSE(RebuildFullImage(out));
  EXPECT_FALSE(fs::exists(out / "full"));
}

// Fails the save of every file whose name holds the text in g_failName.
std::string g_failName;
// Stands in for the real save and passes other files on to ImgWriteJpeg, so the failure can be put
// at one chosen file. The name comes from a global because the hook's parameters have no place for
// it. It is matched as a part of the file name, and an empty text would match every file.
bool SaveFailsFor(const QImage& image, const fs::path& path, int quality) {
  if (path.filename().string().find(g_failName) != std::string::npos) return false;
  return ImgWriteJpeg(image, path, quality);
}

TEST_F(MapTilesTest, AnyFailedSaveFailsThePyramid) {
  Scene(dir / "p.png", 500, 300);
  // One name for each kind of picture written: the full copy, a tile (the first of the second row)
  // and the thumbnail.
  for (const char* name : {"full", "image_4.jpg", "thumbnail.jpg"}) {
    g_failName = name;
    SetImgSaveJpegFn(&SaveFailsFor);
    // The picture read well: no message blames it.
    QString message;
    EXPECT_FALSE(MakeMapTiles(dir / "p.png", out, &message)) << name;
    EXPECT_EQ(message, QString()) << name;
  }
  SetImgSaveJpegFn(nullptr);
  // The index cannot be written where a folder of its name stands.
  fs::create_directories(out / "index");
  EXPECT_FALSE(MakeMapTiles(dir / "p.png", out));
  fs::remove(out / "index");
  // A file that is no picture.
  testenv::WriteFile(dir / "not.png", "text");
  QString message;
  EXPECT_FALSE(MakeMapTiles(dir / "not.png", out, &message));
  EXPECT_EQ(message, "Can not open image file " + Q(dir / "not.png") + "\nit is not a picture");
  // The failed attempts above must not stand in the way of a good one into the same folder.
  ASSERT_TRUE(MakeMapTiles(dir / "p.png", out));
}

TEST_F(MapTilesTest, ImageGridFromTheOlderLayout) {
  // The older layout keeps the source pictures in "image". Each gets a folder in "imagegrid" named
  // after the whole file name, extension and case included. The text file is passed over without
  // counting as a failure, the old content of "imagegrid" goes, and no "full" is written.
  const fs::path prj = dir / "prj";
  Scene(prj / "image" / "Map.PNG", 500, 300);
  testenv::WriteFile(prj / "image" / "notes.txt", "text");
  fs::create_directories(prj / "imagegrid" / "stale");
  EXPECT_TRUE(MakeImageGridTiles(prj));
  EXPECT_FALSE(fs::exists(prj / "imagegrid" / "stale"));
  EXPECT_FALSE(fs::exists(prj / "imagegrid" / "notes.txt"));
  EXPECT_EQ(testenv::ReadFile(prj / "imagegrid" / "Map.PNG" / "index"), "1\n7 1 240 500 300");
  EXPECT_TRUE(fs::exists(prj / "imagegrid" / "Map.PNG" / "thumbnail.jpg"));
  EXPECT_FALSE(fs::exists(prj / "imagegrid" / "Map.PNG" / "full"));

  // A JPEG 2000 picture cannot be read here: not every picture got its
  // pyramid.
  testenv::WriteFile(prj / "image" / "scan.jp2", std::string("\0\0\0\x0cjP  \r\n\x87\n", 12));
  EXPECT_FALSE(MakeImageGridTiles(prj));
  // One picture that fails makes the result false but does not take away the pyramid of another.
  EXPECT_TRUE(fs::exists(prj / "imagegrid" / "Map.PNG" / "index"));
}

// Adds an open project named Trip to the tile fixture. The project manager is one object for the
// whole process, so SetUp first closes what an earlier test may have left open, and TearDown also
// takes the tile builder out again. A failed assertion in SetUp keeps the test body from running.
class InsertMapTest : public MapTilesTest {
 protected:
  void SetUp() override {
    MapTilesTest::SetUp();
    mgr.CloseActivePrj();
    mgr.InitAppFolders(dir / "program");
    ASSERT_EQ(mgr.SetWorkspaceRoot(dir / "ws"), PRJ_OK);
    std::u16string name = u"Trip";
    int err = 0;
    ASSERT_NE(mgr.CreatePrj(name, &err), nullptr);
  }
  void TearDown() override {
    mgr.CloseActivePrj();
    mgr.SetTileBuilder(nullptr);
    MapTilesTest::TearDown();
  }
  int MapRecords() {
    int n = 0;
    kdzLib_C* lib = mgr.GetObjLib();
    // Counts maps that came from pictures: deleted records remain in the walk and are skipped, and
    // so is the global map. The cast holds because the walk visits OBJ_MAP records alone.
    for (kdzObj_S* o = kdzLib_C::FirstObj(lib, OBJ_MAP); o; o = kdzLib_C::NextObj(o, lib))
      if (!o->IsDeleted() && static_cast<kdzMap_S*>(o)->fMapGlobal == 0) ++n;
    return n;
  }
  prjMgr_C& mgr = prjMgr_C::g_GetPrjMgr();
};

// A pipe offered as a picture would hold the program in open() for ever: it
// is refused unopened, with its reason, and leaves nothing behind.
TEST_F(InsertMapTest, APipeIsRefusedWithoutBeingOpened) {
  ASSERT_EQ(::mkfifo((dir / "Lake.png").c_str(), 0600), 0);
  const int before = MapRecords();
  // The call runs on a thread of its own so that a blocked open() becomes a failed test after 20
  // seconds instead of a hung run.
  auto insert = std::async(std::launch::async, [&] {
    int err = -1;
    QString message;
    kdzMap_S* map = InsertMapImage(mgr, dir / "Lake.png", &err, &message);
    return std::make_tuple(map, err, message);
  });
  if (insert.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    ADD_FAILURE() << "Insert Map waited on the pipe";
    // Opening the write end releases a reader that is stuck in open(), so get() below can return.
    // With O_NONBLOCK this open fails at once if no reader is waiting.
    const int fd = ::open((dir / "Lake.png").c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
  }
  const auto [map, err, message] = insert.get();
  EXPECT_EQ(map, nullptr);
  EXPECT_EQ(err, PRJ_ERR_CREATE_MAP);
  EXPECT_TRUE(message.endsWith(QStringLiteral("\nit is not a regular file")))
      << message.toStdString();
  EXPECT_EQ(MapRecords(), before);
  EXPECT_FALSE(fs::exists(mgr.GetActivePrjFolder() / "imagegrid" / "Lake"));
}

// A picture that is not there is named, with that reason, and nothing is
// made.
TEST_F(InsertMapTest, AMissingPictureIsNamed) {
  const int before = MapRecords();
  int err = -1;
  QString message;
  // Even the folder is missing here, and the message still names the whole path.
  EXPECT_EQ(InsertMapImage(mgr, dir / "Nowhere" / "Lake.png", &err, &message), nullptr);
  EXPECT_EQ(err, PRJ_ERR_CREATE_MAP);
  EXPECT_EQ(message, QStringLiteral("Can not open image file ") +
                         QString::fromStdString((dir / "Nowhere" / "Lake.png").string()) +
                         QStringLiteral("\nit does not exist"));
  EXPECT_EQ(MapRecords(), before);
}

TEST_F(InsertMapTest, MakesARecordWithItsPyramid) {
  Scene(dir / "Harbour.png", 500, 300);
  const int before = MapRecords();
  int err = -1;
  kdzMap_S* map = InsertMapImage(mgr, dir / "Harbour.png", &err);
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(err, PRJ_OK);
  // Both the record's name and its file entry are the picture's name without the extension.
  EXPECT_EQ(std::u16string(map->fName), u"Harbour");
  EXPECT_EQ(std::u16string(map->fFile), u"Harbour");
  EXPECT_EQ(MapRecords(), before + 1);
  const fs::path folder = mgr.GetActivePrjFolder() / "imagegrid" / "Harbour";
  EXPECT_EQ(testenv::ReadFile(folder / "index"), "1\n7 1 240 500 300");
  EXPECT_EQ(GetMapImagePath(mgr, map), folder / "full");
  // A missing "full" comes back from the tiles.
  fs::remove(folder / "full");
  // Asking for the path is what rebuilds the file, so this call has to come before the size is
  // read.
  EXPECT_EQ(GetMapImagePath(mgr, map), folder / "full");
  EXPECT_EQ(SizeOf(folder / "full"), QSize(500, 300));

  // The same picture again gets a name of its own.
  kdzMap_S* again = InsertMapImage(mgr, dir / "Harbour.png", &err);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(std::u16string(again->fName), u"Harbour1");
}

TEST_F(InsertMapTest, FailureLeavesNoRecordAndNoFolder) {
  Scene(dir / "Harbour.png", 500, 300);
  const int before = MapRecords();
  const uint8_t changed = mgr.MapImages().changed;
  // The picture has 6 tiles, so the failure comes inside the pyramid, and what was already written
  // has to be cleared away.
  g_failName = "image_5";
  SetImgSaveJpegFn(&SaveFailsFor);
  int err = -1;
  QString message;
  EXPECT_EQ(InsertMapImage(mgr, dir / "Harbour.png", &err, &message), nullptr);
  SetImgSaveJpegFn(nullptr);
  EXPECT_EQ(err, PRJ_ERR_CREATE_MAP);
  // The picture read well; the map's failure is the caller's to name.
  EXPECT_EQ(message, QString());
  EXPECT_EQ(MapRecords(), before);
  EXPECT_FALSE(fs::exists(mgr.GetActivePrjFolder() / "imagegrid" / "Harbour"));
  // The list of map pictures must be as before too: no pending file under that name, and the
  // change mark untouched, so the failed insert gives no reason to save.
  EXPECT_TRUE(GetPendingFilePath(mgr.MapImages(), u"Harbour").empty());
  EXPECT_EQ(mgr.MapImages().changed, changed);

  // A picture that does not load.
  testenv::WriteFile(dir / "broken.png", "no picture");
  EXPECT_EQ(InsertMapImage(mgr, dir / "broken.png", &err), nullptr);
  EXPECT_EQ(err, PRJ_ERR_CREATE_MAP);
  EXPECT_FALSE(fs::exists(mgr.GetActivePrjFolder() / "imagegrid" / "broken"));

  // Afterwards the name is free again.
  kdzMap_S* map = InsertMapImage(mgr, dir / "Harbour.png", &err);
  ASSERT_NE(map, nullptr);
  // A leftover record or folder would have turned this name into "Harbour1".
  EXPECT_EQ(std::u16string(map->fName), u"Harbour");
}

TEST_F(InsertMapTest, OlderProjectWithAJpeg2000PictureKeepsIt) {
  // The project is closed first because its folder is now rearranged on disk into the older
  // layout, with pictures in "image" and no "imagegrid".
  ASSERT_EQ(mgr.CloseActivePrj(), PRJ_OK);
  const fs::path prj = dir / "ws" / "Trip";
  PrjDeleteFolder(prj / "imagegrid");
  Scene(prj / "image" / "a.png", 300, 200);
  testenv::WriteFile(prj / "image" / "b.jp2", std::string("\0\0\0\x0cjP  \r\n\x87\n", 12));
  InstallMapServices();
  // The pyramid of b.jp2 cannot be made, so "image" stays: it holds the one copy of that picture.
  // The pyramid of a.png is made all the same.
  mgr.EnsureImageGrid(u"Trip");
  EXPECT_TRUE(fs::exists(prj / "image" / "b.jp2"));
  EXPECT_TRUE(fs::exists(prj / "imagegrid" / "a.png" / "index"));

  // Without the JPEG 2000 picture the older folder goes.
  PrjDeleteFolder(prj / "imagegrid");
  fs::remove(prj / "image" / "b.jp2");
  mgr.EnsureImageGrid(u"Trip");
  EXPECT_FALSE(fs::exists(prj / "image"));
  EXPECT_TRUE(fs::exists(prj / "imagegrid" / "a.png" / "index"));
  RemoveMapServices();
}

}  // namespace

namespace {

TEST_F(InsertMapTest, MovedTrackPointStoresTheSharedZoomsPixel) {
  prjObjLib_S* prj = mgr.GetPrjObjLib();
  kdzLine_C* line = prj->NewLine(nullptr, GetRouteRootType(), u"Walk");
  ASSERT_NE(line, nullptr);
  for (int i = 0; i < 3; ++i)
    ASSERT_NE(kdzLine_C::InsertWayPointWithLog(prj, line, 0, 0, GeoPt_S(8.0 + 0.001 * i, 47.0, 400),
                                               nullptr, nullptr, 7, 1000 + 10 * i, 3.5),
              nullptr);
  line->CalcLevels();
  // The zoom has to be installed and set before the move, since the move works out the point's
  // pixel position from it.
  InstallMapZoom();
  GetSharedMapZoom().SetView(800, 600, 8.001, 47.0, 17);
  kdzWayPoint_C* p = line->GetFirstWayPoint()->GetNext(-1);
  ASSERT_TRUE(trackCmdObj_C::g_GetTrackCmdObj().MoveObj(p, GeoPt_S(8.0012, 47.0003, 420)));
  int32_t x, y;
  GetSharedMapZoom().GeoToPixel(8.0012, 47.0003, &x, &y);
  EXPECT_EQ(p->fPosX, x);
  EXPECT_EQ(p->fPosY, y);
  // The view is centred on 8.001, which is column 400. The new longitude lies 0.0002 degrees
  // further east, about 18.6 pixels at a step of 1.078125e-05, so x comes to about 418.
  EXPECT_NEAR(x, 400 + 0.0002 / GetSharedMapZoom().longitudeSteps[17], 1);
  RemoveMapZoom();
  ClearUndoHistory();
}

}  // namespace
