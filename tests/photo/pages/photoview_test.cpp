// The photo viewer page and its thumbnail strip: geometry tables, the
// comment saving on a driven clock, buttons, and the pages meeting through
// the hub on a small project.
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QToolButton>

#include "common/cameraexif.h"
#include "common/testenv.h"
#include "pagesfixture.h"
#include "photo/imgviewer.h"
#include "photo/photogrid.h"
#include "photo/photolistwnd.h"
#include "photo/photomgrdlg.h"
#include "photo/photopropgrid.h"
#include "widgets/reportgrid.h"

namespace photopagestest {
namespace {

// Cells are numbered from the middle one and step by a whole cell width, so at 600 wide Cell(-1)
// begins at 200 - 200 = 0 and Cell(2) at 200 + 2 * 200 = 600. Cell(2) lies wholly right of the
// client area and is still computed, not clipped.
TEST(StripGeometry, CellsAndThumbnailSizes) {
  const StripGeometry_S g = StripGeometry(QRect(0, 0, 600, 150));
  EXPECT_EQ(g.a, 200);
  EXPECT_EQ(g.n, 2);
  EXPECT_EQ(g.centre, QRect(200, 0, 200, 150));
  EXPECT_EQ(g.Cell(-1), QRect(0, 0, 200, 150));
  EXPECT_EQ(g.Cell(2), QRect(600, 0, 200, 150));
  struct Case {
    // The picture must fit a box 146 high and 194 wide, with fractions dropped. 600x400 is held by
    // the width, 194 * 400 / 600 = 129, and 400x600 by the height, 146 * 400 / 600 = 97. The empty
    // braces of the last row make a default QSize, which is -1 by -1 and not 0 by 0.
    QSize picture, thumb;
  } cases[] = {
      {{600, 400}, {194, 129}},
      {{400, 600}, {97, 146}},
      {{800, 600}, {194, 146}},
      {{0, 0}, {}},  // a file gone since loading
  };
  for (const Case& c : cases)
    EXPECT_EQ(StripThumbSize(146, c.picture), c.thumb) << c.picture.width();
}

// The centre cell covers x 200 to 399, so 250 and 399 give 0, while 401 and 599 fall in the next
// cell and 199 and 100 in the one before. The leftmost pixel already counts as -2.
TEST(StripGeometry, ClickOffsetsFromTheCentre) {
  const QRect client(0, 0, 600, 150);
  struct Case {
    int x, m;
  } cases[] = {{300, 0}, {399, 0}, {401, 1}, {250, 0}, {199, -1}, {100, -1}, {0, -2}, {599, 1}};
  for (const Case& c : cases) EXPECT_EQ(StripHitOffset(client, c.x), c.m) << c.x;
}

// The expected numbers leave 10 pixels free on each side: 320 - 20 = 300 wide, 300 * 2000 / 3000 =
// 200 high, and the spare height is halved to a top of (240 - 200) / 2 = 20. A 20x20 client has
// nothing left after those margins and is refused, as is a picture without a size.
TEST(PreviewGeometry, SizesAndFrames) {
  QRect target;
  int frame = 0;
  ASSERT_TRUE(PreviewGeometry(QRect(0, 0, 320, 240), QSize(3000, 2000), &target, &frame));
  EXPECT_EQ(target.size(), QSize(300, 200));
  EXPECT_EQ(target.topLeft(), QPoint(10, 20));
  EXPECT_EQ(frame, 5);
  ASSERT_TRUE(PreviewGeometry(QRect(0, 0, 170, 130), QSize(3000, 2000), &target, &frame));
  EXPECT_EQ(target.size(), QSize(150, 100));
  EXPECT_EQ(frame, 2);
  EXPECT_FALSE(PreviewGeometry(QRect(0, 0, 320, 240), QSize(0, 0), &target, &frame));
  EXPECT_FALSE(PreviewGeometry(QRect(0, 0, 20, 20), QSize(300, 200), &target, &frame));
}

struct ViewTest : PagesTest {
  int64_t now = 0;
  // The page gets a clock that reads the fixture's counter, so a test passes time by setting now
  // and calling OnTimer itself, without sleeping. The lambda keeps a pointer to the fixture, which
  // outlives the pages because they are locals of the test body.
  void Drive(CPhotoMgrDlg& page) {
    page.SetClock([this] { return now; });
  }
};

TEST_F(ViewTest, ButtonsFollowThePlaceInTheList) {
  REQUIRE_PHOTO_TOOLS();
  CPhotoMgrDlg page;
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(page.Button(i)->isEnabled()) << i;
  auto photos = ThreePhotos();
  page.ShowPhoto(photos[0], true);
  EXPECT_FALSE(page.Button(CPhotoMgrDlg::kPrev)->isEnabled());
  EXPECT_TRUE(page.Button(CPhotoMgrDlg::kNext)->isEnabled());
  EXPECT_TRUE(page.Button(CPhotoMgrDlg::kRemove)->isEnabled());
  // Two steps from the first of three photos reach the last one, where Next must go grey and Prev
  // come alive.
  page.OnNextPhoto();
  page.OnNextPhoto();
  EXPECT_EQ(mgr.GetCurrentPhoto(), photos[2]);
  EXPECT_TRUE(page.Button(CPhotoMgrDlg::kPrev)->isEnabled());
  EXPECT_FALSE(page.Button(CPhotoMgrDlg::kNext)->isEnabled());
  EXPECT_EQ(page.NameLabel()->text(), "c.jpg");
}

TEST_F(ViewTest, CommentIsSavedTwoSecondsAfterTheLastChange) {
  REQUIRE_PHOTO_TOOLS();
  auto photos = ThreePhotos();
  CPhotoMgrDlg page;
  Drive(page);
  page.ShowPhoto(photos[0], true);
  // Created only after ShowPhoto, so that the list compared below holds the events of typing and
  // saving alone.
  EventLog log;
  page.CommentEdit()->setPlainText("Gipfel");
  now = 1500;
  page.CommentEdit()->setPlainText("Gipfel!");  // postpones the save
  // 2000 ms after the first text but only 500 after the second. The delay counts from the last
  // change, so the save is due at 1500 + 2000 = 3500, and a tick at exactly that moment already
  // stores it.
  now = 2000;
  page.OnTimer();
  EXPECT_EQ(photos[0]->GetComment(), "");
  EXPECT_TRUE(page.IsCommentPending());
  now = 3500;
  page.OnTimer();
  EXPECT_EQ(photos[0]->GetComment(), "Gipfel!");
  EXPECT_EQ(doc.modified, 1);
  EXPECT_EQ(log.events, std::vector<std::string>{"11/0"});
  // Nothing new typed: a later tick changes nothing.
  now = 9000;
  page.OnTimer();
  EXPECT_EQ(doc.modified, 1);
}

TEST_F(ViewTest, SwitchSavesAPendingCommentToThePhotoItWasTypedFor) {
  REQUIRE_PHOTO_TOOLS();
  auto photos = ThreePhotos();
  CPhotoMgrDlg page;
  Drive(page);
  page.ShowPhoto(photos[0], true);
  // By button, less than 2 s after typing.
  page.CommentEdit()->setPlainText("for a");
  // The driven clock still stands at 0, so the delay cannot have run out: the step itself has to
  // store the text before the current photo changes. The edit then shows the second photo's own
  // comment, which is empty.
  page.OnNextPhoto();
  EXPECT_EQ(photos[0]->GetComment(), "for a");
  EXPECT_EQ(photos[1]->GetComment(), "");
  EXPECT_EQ(page.CommentEdit()->toPlainText(), "");
  // By a hub event while the page is hidden: the timer would otherwise
  // have stored the text on the newly current photo.
  page.SetTabContainer(&tabs);
  tabs.addTab(&page, "Photo View");
  tabs.setCurrentWidget(other);
  page.CommentEdit()->setPlainText("for b");
  CPhoto* pick = photos[2];
  // The event carries the address of a CPhoto pointer, hence the local variable. As the page is
  // not the current tab, it only notes the selection, and CatchUp carries it out once the tab is
  // in front.
  NotifyBroadcast(0, NTF_PHOTO_SELECTED, &pick);
  now = 5000;
  page.OnTimer();
  EXPECT_EQ(photos[1]->GetComment(), "for b");
  EXPECT_EQ(photos[2]->GetComment(), "");
  EXPECT_TRUE(page.IsSelectPending());
  tabs.setCurrentWidget(&page);
  page.CatchUp();
  EXPECT_EQ(page.NameLabel()->text(), "c.jpg");
  // The page is a local object and removeTab does not delete it, so it is taken out of the tab
  // widget before the test's end destroys it.
  tabs.removeTab(tabs.indexOf(&page));
}

TEST_F(ViewTest, StripClickStepsAndSavesTheCommentSilently) {
  REQUIRE_PHOTO_TOOLS();
  auto photos = ThreePhotos();
  CPhotoMgrDlg page;
  page.Strip()->resize(600, page.Strip()->height());
  // Click positions are derived from the strip's real rectangle, because only its width is set
  // here and its height is whatever the page gave it.
  const StripGeometry_S g = StripGeometry(page.Strip()->rect());
  const int c = g.centre.center().x();
  page.ShowPhoto(photos[0], true);
  EventLog log;
  page.CommentEdit()->setPlainText("typed");
  page.Strip()->OnLButtonDown(c);  // the centre: only the save
  EXPECT_EQ(photos[0]->GetComment(), "typed");
  EXPECT_EQ(mgr.GetCurrentPhoto(), photos[0]);
  EXPECT_TRUE(log.events.empty());
  page.Strip()->OnLButtonDown(c - g.a);  // left of the first: nothing
  EXPECT_EQ(mgr.GetCurrentPhoto(), photos[0]);
  // A jump of two cells sends one selection event, not one for each photo passed.
  page.Strip()->OnLButtonDown(c + 2 * g.a);  // two to the right
  EXPECT_EQ(mgr.GetCurrentPhoto(), photos[2]);
  EXPECT_EQ(log.events, std::vector<std::string>{"4"});
  page.ShowPhoto(photos[1], true);
  // From the second photo this would be index 1 + 2 = 3, past the end of three. Such a click is
  // ignored and not shortened to the last photo.
  page.Strip()->OnLButtonDown(c + 2 * g.a);  // only one photo after it
  EXPECT_EQ(mgr.GetCurrentPhoto(), photos[1]);
}

TEST_F(ViewTest, GridRowMovesTheViewerAndRotatingRefreshesTheStrip) {
  REQUIRE_PHOTO_TOOLS();
  auto photos = ThreePhotos();
  CPhotoMgrDlg view;
  CPhotoListDlg list;
  view.resize(420, 480);
  view.show();
  list.RefreshList(true);
  view.ShowPhoto(photos[0], true);
  FocusGridRowByData(list.Grid(), photos[2]);
  ASSERT_TRUE(list.Grid()->OnCellMouseClick(0));
  EXPECT_EQ(mgr.GetCurrentPhoto(), photos[2]);
  EXPECT_EQ(view.NameLabel()->text(), "c.jpg");
  EXPECT_EQ(list.PropGrid()->Value(0), "c.jpg");
  // Grabbing paints the strip, and painting is what fills in the thumbnails of the current photo
  // and its neighbour. Without it HasThumbnail would have nothing to find.
  view.Strip()->grab();
  EXPECT_TRUE(view.Strip()->HasThumbnail(photos[2]));
  EXPECT_TRUE(view.Strip()->HasThumbnail(photos[1]));

  EventLog log;
  view.OnRotateRight();
  // Only the turned photo loses its thumbnail; the neighbour's stays usable.
  EXPECT_FALSE(view.Strip()->HasThumbnail(photos[2]));
  EXPECT_TRUE(view.Strip()->HasThumbnail(photos[1]));
  ASSERT_NE(photos[2]->GetImage(), nullptr);
  EXPECT_EQ(photos[2]->GetImage()->size(), QSize(48, 64));
  EXPECT_EQ(log.events, std::vector<std::string>{"3/2"});
  view.Strip()->grab();
  // The turned picture is 48x64, so height is now the limit and the new thumbnail fills the
  // strip's height less 4.
  EXPECT_EQ(view.Strip()->GetThumbnail(photos[2]).height(), view.Strip()->height() - 4);
}

// The viewer's turn keeps what each camera wrote: every tag exiftool reads,
// maker notes included, but Orientation and the sizes.
TEST_F(ViewTest, RotatingACamerasPhotoKeepsItsTags) {
  REQUIRE_PHOTO_TOOLS();
  CPhotoMgrDlg view;
  view.resize(420, 480);
  view.show();
  std::vector<fs::path> files;
  for (const cameraexif::Camera& camera : cameraexif::kCameras)
    files.push_back(cameraexif::MakeJpeg(pics, camera.file + std::string(".jpg"), camera));
  // Read from all files before the first turn and again after the last one. The list of files
  // keeps its order, so the two results can be compared directly.
  const std::vector<std::string> tags = cameraexif::TagsATurnKeeps(files);
  for (const fs::path& p : files) {
    SCOPED_TRACE(p.filename().string());
    CPhoto* photo = Add(p);
    ASSERT_NE(photo, nullptr);
    ASSERT_NE(photo->GetImage(), nullptr);
    const QSize shown = photo->GetImage()->size();
    view.ShowPhoto(photo, true);
    view.OnRotateRight();
    // Drops the picture in memory so that GetImage has to read the file again. The size check then
    // proves the turn reached the disk.
    CPhoto::ReleaseImageCache();
    ASSERT_NE(photo->GetImage(), nullptr);
    EXPECT_EQ(photo->GetImage()->size(), shown.transposed());
  }
  EXPECT_EQ(cameraexif::TagsATurnKeeps(files), tags);
}

TEST_F(ViewTest, VanishedFileDrawsEmptyCellsAndPreview) {
  REQUIRE_PHOTO_TOOLS();
  auto photos = ThreePhotos();
  CPhotoMgrDlg view;
  view.resize(420, 480);
  view.ShowPhoto(photos[1], true);
  fs::remove(photos[1]->m_strPath.toStdString());
  // Without this the deleted photo could still be drawn from memory, and the case of a missing
  // file would not be met.
  CPhoto::ReleaseImageCache();
  view.grab();  // neither the strip nor the preview divides by a zero size
  EXPECT_TRUE(view.Strip()->GetThumbnail(photos[1]).isNull());
  EXPECT_FALSE(view.Strip()->GetThumbnail(photos[0]).isNull());
}

TEST_F(ViewTest, PhotoViewScreenshot) {
  REQUIRE_PHOTO_TOOLS();
  std::vector<CPhoto*> photos;
  const char* names[] = {"harbour.jpg", "market.jpg", "tower.jpg", "bridge.jpg", "beach.jpg"};
  // The times run from 10:15 to 14:15, one hour apart. The third picture is upright, and as the
  // middle one of five it has two neighbours on each side in the strip.
  for (int i = 0; i < 5; ++i)
    photos.push_back(
        Add(photofix::MakeJpeg(pics, names[i], i == 2 ? 400 : 600, i == 2 ? 600 : 400,
                               {"-DateTimeOriginal=2008:07:01 1" + std::to_string(i) + ":15:00"})));
  mgr.SortPhotos();
  photos[2]->SetComment("View from the old tower");
  CPhotoMgrDlg view;
  view.resize(420, 480);
  view.show();
  view.ShowPhoto(photos[2], true);
  const QString png = QString::fromStdString(testenv::ShotPath("photoview.png"));
  EXPECT_TRUE(view.grab().save(png));
}

}  // namespace
}  // namespace photopagestest
