// Icon image lists over a temporary icon pool: names to indexes, unreadable
// files, renames and removals through the manager, white made transparent,
// and drawing before the first load.
#include "map/core/iconimagelist.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtGui/QPainter>

#include "common/testenv.h"
#include "mapfiles.h"
#include "store/project/iconmgr.h"
#include "store/project/prjerr.h"

namespace fs = std::filesystem;

namespace {

void EnsureQtApp() {
  mapfixture::EnsureImageApp();
}

QString Q(const fs::path& p) {
  return QString::fromStdString(p.string());
}

// A picture on a white ground with a coloured square in its middle.
QImage Picture(int w, int h, QColor colour) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(Qt::white);
  QPainter p(&img);
  p.fillRect(w / 4, h / 4, w / 2, h / 2, colour);
  return img;
}

// A place-mark layer stand-in: clears a canvas and draws one icon by name.
QImage DrawPlaceMark(IconImageList_C& list, const std::u16string& icon) {
  QImage canvas(32, 32, QImage::Format_ARGB32_Premultiplied);
  canvas.fill(QColor(0, 128, 0));
  QPainter p(&canvas);
  list.DrawIcon(p, icon, QPoint(8, 8));
  return canvas;
}

class IconImageListTest : public testing::Test {
 protected:
  void SetUp() override {
    EnsureQtApp();
    program = testenv::MakeTempDir("program");
    fs::path icons = program / "icon";
    fs::create_directories(icons);
    ASSERT_TRUE(Picture(16, 16, Qt::red).save(Q(icons / "red.png"), "PNG"));
    ASSERT_TRUE(Picture(32, 32, Qt::blue).save(Q(icons / "blue.ico"), "ICO"));
    ASSERT_TRUE(Picture(24, 12, Qt::yellow).save(Q(icons / "wide.bmp"), "BMP"));
    testenv::WriteFile(icons / "broken.png", "\x89PNG\r\n\x1a\nnot really");
    pool.SetFolder(program);
  }
  void TearDown() override { pool.SetFolder({}); }

  SystemPoolIconMgr& pool = SystemPoolIconMgr::g_GetSystemPoolIconMgr();
  fs::path program;
};

TEST_F(IconImageListTest, BeforeTheFirstLoadNothingIsDrawn) {
  IconImageList_C list(&pool);
  EXPECT_EQ(list.GetIndex(u""), -1);
  EXPECT_EQ(list.GetIndex(u"red.png"), -1);
  EXPECT_EQ(list.GetIndex(u"Route"), -1);
  EXPECT_EQ(list.Image(-1), nullptr);
  EXPECT_TRUE(list.Icon(-1).isNull());
  // A place mark painted before the list is loaded: no icon, no stray pixels.
  const QImage before = DrawPlaceMark(list, u"red.png");
  QImage ground(32, 32, QImage::Format_ARGB32_Premultiplied);
  ground.fill(QColor(0, 128, 0));
  EXPECT_EQ(before, ground);

  list.Load();
  EXPECT_NE(DrawPlaceMark(list, u"red.png"), ground);
  // Indexes past the end draw nothing either.
  QImage canvas = ground;
  QPainter p(&canvas);
  list.Draw(p, list.Count(), QPoint(0, 0));
  list.Draw(p, -7, QPoint(0, 0));
  p.end();
  EXPECT_EQ(canvas, ground);
}

TEST_F(IconImageListTest, NamesGiveTheirImagesAndTheRestTheBuiltIns) {
  // A picture without extension named like a built-in replaces its entry.
  ASSERT_TRUE(Picture(16, 16, Qt::green).save(Q(program / "icon" / "DefaultRouteIcon"), "PNG"));
  IconImageList_C list(&pool);
  list.Load();
  EXPECT_EQ(list.Count(), 2 + 4);  // built-ins, red, blue, wide, DefaultRouteIcon
  const int def = list.DefaultIconIndex(), route = list.RouteIconIndex();
  EXPECT_EQ(def, 0);
  EXPECT_EQ(route, 1);
  const int red = list.GetIndex(u"red.png");
  EXPECT_GE(red, 2);
  const struct {
    const char16_t* name;
    int expected;  // -2: an image of its own
  } cases[] = {
      {u"red.png", red},
      {u"red", red},      // the name without extension
      {u"red.gif", def},  // another extension is another icon
      {u"blue.ico", -2},
      {u"wide.bmp", -2},
      {u"broken.png", def},  // unreadable: skipped
      {u"", def},
      {u"nosuch.png", def},
      {u"Route", route},
      {u"route", def},  // exact case
      {u"DefaultRouteIcon", -2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(QString::fromStdU16String(c.name).toStdString());
    const int got = list.GetIndex(c.name);
    if (c.expected == -2) {
      EXPECT_GE(got, 2);
      EXPECT_NE(got, red);
    } else {
      EXPECT_EQ(got, c.expected);
    }
    ASSERT_NE(list.Image(got), nullptr);
    EXPECT_EQ(list.Image(got)->size(), QSize(16, 16));
  }
  // Without a pool icon of that name the route icon comes from the map too.
  IconImageList_C plain(&pool);
  fs::remove(program / "icon" / "DefaultRouteIcon");
  plain.Load();
  EXPECT_EQ(plain.GetIndex(u"DefaultRouteIcon"), plain.RouteIconIndex());
}

TEST_F(IconImageListTest, WhiteIsTransparentAndOtherSizesFitIn) {
  IconImageList_C list(&pool);
  list.Load();
  const QImage* red = list.Image(list.GetIndex(u"red.png"));
  ASSERT_NE(red, nullptr);
  EXPECT_EQ(qAlpha(red->pixel(0, 0)), 0);  // the white ground
  EXPECT_EQ(red->pixel(8, 8), qRgb(255, 0, 0));
  const QImage* blue = list.Image(list.GetIndex(u"blue.ico"));
  ASSERT_NE(blue, nullptr);
  EXPECT_EQ(qAlpha(blue->pixel(1, 1)), 0);
  EXPECT_EQ(blue->pixel(8, 8), qRgb(0, 0, 255));
  // 24 x 12 becomes 16 x 8 in the middle of the 16 x 16 image.
  const QImage* wide = list.Image(list.GetIndex(u"wide.bmp"));
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(qAlpha(wide->pixel(8, 1)), 0);
  EXPECT_EQ(wide->pixel(8, 8), qRgb(255, 255, 0));

  // Drawn over a ground, the transparent part shows the ground.
  const QImage canvas = DrawPlaceMark(list, u"red");
  EXPECT_EQ(canvas.pixel(8, 8), qRgb(0, 128, 0));
  EXPECT_EQ(canvas.pixel(16, 16), qRgb(255, 0, 0));
}

TEST_F(IconImageListTest, ChangesThroughTheManagerRebuildTheList) {
  IconImageList_C list(&pool);
  list.Load();
  const int def = list.DefaultIconIndex();
  ASSERT_NE(list.GetIndex(u"red.png"), def);

  ASSERT_EQ(pool.RenameIconFile(u"red.png", u"scarlet"), PRJ_OK);
  EXPECT_EQ(list.GetIndex(u"red.png"), def);
  EXPECT_NE(list.GetIndex(u"scarlet.png"), def);

  ASSERT_EQ(pool.RemoveIcon(u"blue.ico"), PRJ_OK);
  EXPECT_EQ(list.GetIndex(u"blue.ico"), def);

  const fs::path outside = testenv::MakeTempDir("outside") / "green.png";
  ASSERT_TRUE(Picture(16, 16, Qt::green).save(Q(outside), "PNG"));
  ASSERT_EQ(pool.ImportIconFile(outside), u"green");
  EXPECT_NE(list.GetIndex(u"green.png"), def);

  // A file put into the folder behind the manager's back waits for Load.
  ASSERT_TRUE(Picture(16, 16, Qt::cyan).save(Q(program / "icon" / "cyan.png"), "PNG"));
  EXPECT_EQ(list.GetIndex(u"cyan.png"), def);
  list.Load();
  EXPECT_NE(list.GetIndex(u"cyan.png"), def);
}

}  // namespace

namespace {

// The program's own pool as the list shows it, four times enlarged: the two
// built-in icons first.
TEST(IconImageListPicture, ProgramPool) {
  EnsureQtApp();
  SystemPoolIconMgr& pool = SystemPoolIconMgr::g_GetSystemPoolIconMgr();
  pool.SetFolder(fs::path(OMBRIX_SOURCE_DIR) / "data" / "ombrix");
  IconImageList_C list(&pool);
  list.Load();
  pool.SetFolder({});
  ASSERT_GE(list.Count(), 2 + 7);
  constexpr int kScale = 4, kGap = 8;
  QImage sheet(list.Count() * (16 * kScale + kGap) + kGap, 16 * kScale + 2 * kGap,
               QImage::Format_RGB32);
  sheet.fill(QColor(236, 240, 232));
  QPainter p(&sheet);
  p.scale(kScale, kScale);
  for (int i = 0; i < list.Count(); ++i)
    list.Draw(p, i, QPoint((kGap + i * (16 * kScale + kGap)) / kScale, kGap / kScale));
  p.end();
  const QString png = QString::fromStdString(testenv::ShotPath("iconpool.png"));
  EXPECT_TRUE(sheet.save(png));
}

}  // namespace
