// The photo list page, its grid and the property grids: row and property
// texts, the publishing rule, deferred work of a hidden page, removal.
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtGui/QStandardItemModel>
#include <QtWidgets/QToolButton>

#include "common/testenv.h"
#include "pagesfixture.h"
#include "photo/core/mediaitem.h"
#include "photo/mediagrid.h"
#include "photo/photogrid.h"
#include "photo/photolistdlg.h"
#include "photo/photopropgrid.h"
#include "plat/regstore.h"
#include "settings/coordtext.h"
#include "settings/langstring.h"
#include "settings/zonetime.h"
#include "widgets/reportgrid.h"

namespace photopagestest {
namespace {

// An index outside the model gives an empty string here, so a check for "" says something about a
// cell only once the row count has been asserted.
QString Cell(const CPhotoGridListWnd* grid, int row, int col) {
  return grid->Model()->index(row, col).data().toString();
}

// ---- texts as pure functions ----------------------------------------------------

TEST(PhotoCoordText, DegreesMinutesSecondsComeFromOneRounding) {
  // The degrees are turned into whole seconds once and then split. 47.99999 is 172799.964 seconds,
  // rounded to 172800, which is 48 x 3600 and so 48°0'0". Rounding the seconds after the split
  // would give 47°59'60". The sign shows only as the letter: -33.8568 is 121884 seconds,
  // 33°51'24", with S for the minus.
  struct Case {
    double degrees;
    int axis;
    const char16_t* text;
  } cases[] = {
      {47.99999, COORD_LATITUDE, u"48°0'0\"N"},  // seconds carry into degrees
      {47.5, COORD_LATITUDE, u"47°30'0\"N"},
      {-33.8568, COORD_LATITUDE, u"33°51'24\"S"},
      {8.0166666, COORD_LONGITUDE, u"8°1'0\"E"},
      {-0.999999, COORD_LONGITUDE, u"1°0'0\"W"},  // minutes carry too
      {151.2153, COORD_LONGITUDE, u"151°12'55\"E"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FormatPhotoCoord(c.degrees, c.axis, 0), QString::fromUtf16(c.text)) << c.degrees;
}

TEST(PhotoCoordText, DecimalUnitIsTheSignedDegreesWithADegreeSign) {
  // Only the start and the end of the text are checked, which leaves the number of decimals free.
  // In this unit the sign stays in the number, as -8.25 shows.
  const QString lat = FormatPhotoCoord(47.5, COORD_LATITUDE, 1);
  EXPECT_TRUE(lat.endsWith(QChar(0x00B0))) << lat.toStdString();
  EXPECT_TRUE(lat.startsWith("47.5")) << lat.toStdString();
  EXPECT_TRUE(FormatPhotoCoord(-8.25, COORD_LONGITUDE, 1).startsWith("-8.25"));
  // 95 lies beyond the 90 degrees of a latitude: the result is an empty text, not a clamped value.
  EXPECT_EQ(FormatPhotoCoord(95, COORD_LATITUDE, 0), QString());
}

TEST(PhotoGridRules, ReleaseAndDoubleClickPublishThePressDoesNot) {
  // 1 is the press, the one mouse code that must not publish. For keys, true stands for the key
  // coming up.
  EXPECT_TRUE(PublishesOnClick(0));
  EXPECT_FALSE(PublishesOnClick(1));
  EXPECT_TRUE(PublishesOnClick(2));
  EXPECT_TRUE(PublishesOnKey(true));
  EXPECT_FALSE(PublishesOnKey(false));
}

TEST(PhotoProps, ExposureTexts) {
  // The sign carries the kind of exposure: a positive value is the denominator of a fraction, so
  // 250 reads 1/250, and a negative one counts whole seconds, so -2 reads 2.
  EXPECT_EQ(FormatExposureText(250), "1/250 sec");
  EXPECT_EQ(FormatExposureText(-2), "2 sec");
  EXPECT_EQ(FormatExposureText(0), "");  // none in the file: nothing shown
  // The unit in the interface language.
  SetDesiredLanguage(0x419);
  EXPECT_EQ(FormatExposureText(250), QString::fromUtf8("1/250 \u0441"));  // с
  SetDesiredLanguage(0x411);
  EXPECT_EQ(FormatExposureText(-2), QString::fromUtf8("2 \u79d2"));  // 秒
  // The language outlives the test, and later ones compare English texts, so it has to be put
  // back.
  SetDesiredLanguage(0);
}

TEST_F(PagesTest, PropertyRowsOfAPhotoWithAndWithoutCameraValues) {
  REQUIRE_PHOTO_TOOLS();
  CPhoto* bare = Add(Jpeg("bare.jpg", "2008:07:01 12:00:00"));
  ASSERT_NE(bare, nullptr);
  CPhotoPropGridWnd grid;
  grid.ShowPhoto(bare);
  ASSERT_EQ(grid.rowCount(), 10);
  EXPECT_EQ(grid.Title(0), "Photo Name");
  EXPECT_EQ(grid.Title(9), "Exposure Bias");
  EXPECT_EQ(grid.Value(0), "bare.jpg");
  EXPECT_EQ(grid.Value(1), PhotoDateTimeText(bare));
  EXPECT_EQ(grid.Value(2), "");
  // Values the file does not hold show nothing, on every camera row.
  for (int r = 2; r < 10; ++r) EXPECT_EQ(grid.Value(r), "") << grid.Title(r).toStdString();

  // A flash that did not fire and a bias of 0 are values the file holds.
  CPhoto* held = Add(
      Jpeg("held.jpg", "2008:07:01 12:00:00", {"-EXIF:Flash#=0", "-EXIF:ExposureCompensation=0"}));
  ASSERT_NE(held, nullptr);
  grid.ShowPhoto(held);
  // A stored 0 and a missing value look the same in the number itself. The photo's "has" flags
  // tell them apart, so this row reads "No" while the focal length, which the file was not given,
  // stays empty.
  EXPECT_EQ(grid.Value(4), "No");
  EXPECT_EQ(grid.Value(9), "0.0");
  EXPECT_EQ(grid.Value(5), "");

  // The values are set on the photo in memory; its file stays without them. Flash and bias need
  // their "has" flag as well, or their rows would count as not held.
  bare->m_strMake = "Canon";
  bare->m_bFlashFired = 1;
  bare->m_bHasFlash = 1;
  bare->m_fFocalLength = 5.8;
  bare->m_nExposureTime = 250;
  bare->m_fFNumber = 2.8;
  bare->m_nIsoSpeed = 100;
  bare->m_fExposureBias = -0.7;
  bare->m_bHasExposureBias = 1;
  grid.ShowPhoto(bare);
  EXPECT_EQ(grid.Value(2), "Canon");
  EXPECT_EQ(grid.Value(4), "Yes");
  // The focal length is cut to whole millimetres, not rounded: 5.8 gives 5, where rounding would
  // give 6.
  EXPECT_EQ(grid.Value(5), "5 mm");
  EXPECT_EQ(grid.Value(6), "1/250 sec");
  EXPECT_EQ(grid.Value(7), "f/2.8");
  EXPECT_EQ(grid.Value(8), "100");
  EXPECT_EQ(grid.Value(9), "-0.7");

  // Null empties the values but keeps the titles and their rows.
  grid.ShowPhoto(nullptr);
  EXPECT_EQ(grid.Value(0), "");
  EXPECT_EQ(grid.Title(0), "Photo Name");

  // Each unit of the camera rows in the interface language.
  const struct {
    LangId lang;
    const char* focal;
    const char* exposure;
  } units[] = {{0x419, "5 \u043c\u043c", "1/250 \u0441"},  // мм, с
               {0x407, "5 mm", "1/250 s"},
               {0x804, "5 \u6beb\u7c73", "1/250 \u79d2"}};  // 毫米, 秒
  for (const auto& u : units) {
    SetDesiredLanguage(u.lang);
    // From the second round on, the grid already holds this photo, so ShowPhoto must rebuild the
    // texts even when the photo is the same one.
    grid.ShowPhoto(bare);
    EXPECT_EQ(grid.Value(5), QString::fromUtf8(u.focal)) << u.lang;
    EXPECT_EQ(grid.Value(6), QString::fromUtf8(u.exposure)) << u.lang;
  }
  SetDesiredLanguage(0);
}

// A language switch rewrites what the pages show in place: column titles,
// the rows' dates and the property values (a "Yes", a date), the selection
// kept and what the player reported kept.
TEST_F(PagesTest, LanguageSwitchRewritesRowsAndValuesInPlace) {
  REQUIRE_PHOTO_TOOLS();
  CPhoto* photo = Add(Jpeg("a.jpg", "2008:07:01 16:00:00", {"-EXIF:Flash#=1"}));
  ASSERT_NE(photo, nullptr);
  // One byte will do, as nothing plays this clip: SetMediaInfo below hands over the size and
  // duration that a player would report.
  testenv::WriteFile(pics / "clip.mp4", "x");
  CMediaItem* clip = mgr.AddMedia(photofix::Q(pics / "clip.mp4"));
  ASSERT_NE(clip, nullptr);
  CPhotoListDlg page;
  page.RefreshList(true);
  page.SelectPhoto(photo, true);
  CMediaGridListWnd media;
  media.FillList();
  CMediaPropGridWnd clipProps;
  clipProps.ShowMedia(clip);
  clipProps.SetMediaInfo("640 x 480", "00:12");
  // Both grids are table views with a single row here, so row 0 serves for the photo as well as
  // for the clip.
  auto cell = [](QTableView* grid, int c) { return grid->model()->index(0, c).data().toString(); };
  const QString englishDate = cell(page.Grid(), 1);
  ASSERT_EQ(page.PropGrid()->Value(4), "Yes");

  SetDesiredLanguage(0x407);
  // The lists are not filled again and the clip is not shown again after the switch. What follows
  // must come from these three calls, which rewrite the texts and leave focus and reported values
  // alone.
  page.UpdateLangTexts();
  media.UpdateLangTexts();
  clipProps.UpdateValueTexts(clip);
  EXPECT_EQ(page.PropGrid()->Value(4), Lang(259));
  // Without this line the check above would also pass if the language had not changed at all. The
  // comparison with englishDate does the same for the date column.
  EXPECT_NE(Lang(259), "Yes");
  EXPECT_EQ(page.PropGrid()->Value(1), PhotoDateTimeText(photo));
  EXPECT_EQ(cell(page.Grid(), 1), PhotoRowTexts(photo, g_LatLongUnit)[1]);
  EXPECT_NE(cell(page.Grid(), 1), englishDate);
  EXPECT_EQ(GetFocusedRowData(page.Grid()), photo);
  EXPECT_EQ(cell(&media, 1), MediaRowTexts(clip, g_LatLongUnit)[1]);
  EXPECT_EQ(clipProps.Value(1), clip->GetDateText() + " " + clip->GetTimeText());
  EXPECT_EQ(clipProps.Value(2), "640 x 480");
  SetDesiredLanguage(0);
}

TEST_F(PagesTest, MediaGridForgetsItsItemWhenEmptied) {
  CMediaPropGridWnd grid;
  EXPECT_EQ(grid.rowCount(), 4);
  // The item belongs to the test, not to the manager, and its path need not exist: the name shown
  // comes from the path alone.
  CMediaItem item(QStringLiteral("/nowhere/clip.mp4"));
  grid.ShowMedia(&item);
  grid.SetMediaInfo("640 x 480", "0:12");
  EXPECT_EQ(grid.Value(0), "clip.mp4");
  // The same item again keeps what the player reported.
  grid.ShowMedia(&item);
  EXPECT_EQ(grid.Value(2), "640 x 480");
  // Emptied without a new item, then the same item: filled again.
  grid.ShowMedia(nullptr);
  EXPECT_EQ(grid.Value(0), "");
  // The last path is asked of the class, not of one grid. It has to be emptied along with the
  // values, or the same item coming back could pass for one already shown.
  EXPECT_EQ(CMediaPropGridWnd::LastShownPath(), "");
  grid.ShowMedia(&item);
  EXPECT_EQ(grid.Value(0), "clip.mp4");
  // The player's report does not survive the emptying; it has to arrive anew.
  EXPECT_EQ(grid.Value(2), "");
}

// ---- the grid -------------------------------------------------------------------

TEST_F(PagesTest, RowsShowPlaceMarkCoordinatesAndGeoTag) {
  REQUIRE_PHOTO_TOOLS();
  CPhoto* tagged = Add(Jpeg(
      "tagged.jpg", "2008:07:01 12:00:00",
      {"-GPSLatitude=47.99999", "-GPSLatitudeRef=N", "-GPSLongitude=8.5", "-GPSLongitudeRef=E"}));
  CPhoto* loose = Add(Jpeg("loose.jpg", "2008:07:01 13:00:00"));
  ASSERT_TRUE(tagged && loose);
  // UserPlaceMark takes the longitude first. The place mark and the file hold the same position,
  // so the coordinate cells below do not tell which of the two they were read from.
  kdzPOI_C* poi = UserPlaceMark(u"Summit", 8.5, 47.99999);
  mgr.SetPhotoPlaceMark(tagged, poi, true);
  CPhotoGridListWnd grid;
  grid.FillList();
  ASSERT_EQ(grid.Model()->rowCount(), 2);
  ASSERT_EQ(grid.Model()->columnCount(), 6);
  EXPECT_EQ(grid.Model()->headerData(0, Qt::Horizontal).toString(), "Photo Name");
  EXPECT_EQ(grid.Model()->headerData(5, Qt::Horizontal).toString(), "Geo Tagged");
  EXPECT_EQ(GetGridRowData(&grid, 0), tagged);
  EXPECT_EQ(Cell(&grid, 0, 0), "tagged.jpg");
  EXPECT_EQ(Cell(&grid, 0, 2), "Summit");
  EXPECT_EQ(Cell(&grid, 0, 3), QString::fromUtf16(u"48°0'0\"N"));
  EXPECT_EQ(Cell(&grid, 0, 4), QString::fromUtf16(u"8°30'0\"E"));
  EXPECT_EQ(Cell(&grid, 0, 5), "V");
  EXPECT_EQ(Cell(&grid, 1, 2), "");
  EXPECT_EQ(Cell(&grid, 1, 3), "");
  EXPECT_EQ(Cell(&grid, 1, 4), "");
  EXPECT_EQ(Cell(&grid, 1, 5), "-");
}

TEST_F(PagesTest, LatePhotoShowsTheNextDayInADisplayZoneAhead) {
  REQUIRE_PHOTO_TOOLS();
  ASSERT_TRUE(SetDispTimeZone(QStringLiteral("Tokyo Standard Time")));
  CPhoto* late = Add(Jpeg("late.jpg", "2008:07:01 23:30:00"));
  ASSERT_NE(late, nullptr);
  const QStringList cells = PhotoRowTexts(late, 0);
  // The camera time counts as UTC here. Tokyo is nine hours ahead, so 23:30 on 1 July shows as
  // 8:30 on 2 July.
  const uint64_t utc = FT(2008, 7, 1, 23, 30, 0);
  EXPECT_EQ(cells[1],
            FormatDispTime(utc, DispTime::kDate) + " " + FormatDispTime(utc, DispTime::kTime));
  // Midnight UTC on 2 July is 9:00 that day in Tokyo, so equal texts prove the date moved on,
  // whatever the date format is.
  EXPECT_EQ(FormatDispTime(utc, DispTime::kDate),
            FormatDispTime(FT(2008, 7, 2, 0, 0, 0), DispTime::kDate));
  EXPECT_TRUE(cells[1].contains("8:30")) << cells[1].toStdString();
  SetDispTimeZone(QString());
  ResetDispZone();
}

TEST_F(PagesTest, GridPublishesOnReleaseDoubleClickAndKeyUpOnly) {
  REQUIRE_PHOTO_TOOLS();
  auto photos = ThreePhotos();
  EventLog log;
  CPhotoGridListWnd grid;
  grid.FillList();
  EXPECT_FALSE(grid.OnCellMouseClick(0));  // no focused row
  FocusGridRowByData(&grid, photos[1]);
  // Focusing the row may log something of its own; from here the log holds just the clicks and
  // keys.
  log.events.clear();
  // True means that a focused row was there to act on, not that it was published: the press
  // returns true and logs nothing.
  EXPECT_TRUE(grid.OnCellMouseClick(1));
  EXPECT_TRUE(log.events.empty());
  EXPECT_TRUE(grid.OnCellMouseClick(0));
  EXPECT_TRUE(grid.OnCellMouseClick(2));
  EXPECT_TRUE(grid.OnCellKey(false));
  EXPECT_TRUE(grid.OnCellKey(true));
  // Five calls, three entries: release, double click and key up. The press and the key going down
  // stay silent.
  EXPECT_EQ(log.events, std::vector<std::string>(3, "4"));
}

TEST_F(PagesTest, GridLayoutIsStoredWhenAFilledGridGoes) {
  REQUIRE_PHOTO_TOOLS();
  const std::u16string key =
      u"Software\\Palvern Zade - gpsFendaroApp: 1.2\\Vornik GPS Ombrix PC Utility V4.1"
      u"\\CPhotoGridListWnd_V1";
  // A key left by an earlier run would make the last check pass without the grid having written
  // anything.
  plat::RegDeleteKeyTree(plat::RegRoot::CurrentUser, key);
  { CPhotoGridListWnd empty; }  // nothing to keep
  EXPECT_FALSE(plat::RegKeyExists(plat::RegRoot::CurrentUser, key));
  ThreePhotos();
  {
    // The layout is written as the grid is destroyed, so the inner scope must end before the key
    // is looked up.
    CPhotoGridListWnd grid;
    grid.FillList();
  }
  EXPECT_TRUE(plat::RegKeyExists(plat::RegRoot::CurrentUser, key));
}

// ---- the page -------------------------------------------------------------------

TEST_F(PagesTest, HiddenPageMarksAndCatchesUpOnceOnActivation) {
  REQUIRE_PHOTO_TOOLS();
  auto photos = ThreePhotos();
  CPhotoListDlg page;
  page.SetTabContainer(&tabs);
  tabs.addTab(&page, "Photo List");
  tabs.setCurrentWidget(other);
  page.CatchUp();  // leave the start-up state behind
  const int before = page.RefreshCount();
  int kind = 0;
  // Two separate reasons to refresh arrive while the page is hidden. They must merge into one
  // pending refresh, which the count of before + 1 checks after the catch-up.
  NotifyBroadcast(0, NTF_PHOTOS_CHANGED, &kind);
  NotifyBroadcast(0, NTF_DISP_TIMEZONE, &kind);
  EXPECT_EQ(page.RefreshCount(), before);
  EXPECT_TRUE(page.IsRefreshPending());
  CPhoto* pick = photos[2];
  NotifyBroadcast(0, NTF_PHOTO_SELECTED, &pick);
  // The current photo moves even while hidden; the page only marks it.
  EXPECT_EQ(mgr.GetCurrentPhoto(), photos[2]);
  EXPECT_TRUE(page.IsSelectPending());
  EXPECT_NE(GetFocusedRowData(page.Grid()), photos[2]);

  tabs.setCurrentWidget(&page);
  page.CatchUp();
  EXPECT_EQ(page.RefreshCount(), before + 1);
  EXPECT_FALSE(page.IsRefreshPending());
  EXPECT_FALSE(page.IsSelectPending());
  EXPECT_EQ(GetFocusedRowData(page.Grid()), photos[2]);
  EXPECT_EQ(page.PropGrid()->Value(0), "c.jpg");
  // Removing a tab does not delete its widget. The page lives on the stack while the tabs belong
  // to the fixture and outlast it.
  tabs.removeTab(tabs.indexOf(&page));
}

TEST_F(PagesTest, PlaceMarkSelectionShowsItsFirstPhotoUnlessAlreadyCurrent) {
  REQUIRE_PHOTO_TOOLS();
  auto photos = ThreePhotos();
  kdzPOI_C* poi = UserPlaceMark(u"Hut", 8.0, 47.0);
  kdzPOI_C* empty = UserPlaceMark(u"Empty", 8.1, 47.1);
  Attach(photos[1], poi);
  Attach(photos[2], poi);
  ASSERT_NE(mgr.GetObjPhoto(poi), nullptr);
  CPhotoListDlg page;  // no container: always does its work
  // This photo is not on the place mark, so the selection below has to move the current photo.
  mgr.SetCurrentPhoto(photos[0]);
  NtfSelect_S sel{poi, 0};
  NotifyBroadcast(0, NTF_OBJ_SELECTED, &sel);
  EXPECT_EQ(mgr.GetCurrentPhoto(), mgr.GetObjPhoto(poi));
  // Already on a photo of that place mark: the selection stays.
  mgr.SetCurrentPhoto(photos[2]);
  NotifyBroadcast(0, NTF_OBJ_SELECTED, &sel);
  EXPECT_EQ(mgr.GetCurrentPhoto(), photos[2]);
  // A place mark without photos leaves the current photo as it is instead of clearing it.
  NtfSelect_S none{empty, 0};
  NotifyBroadcast(0, NTF_OBJ_SELECTED, &none);
  EXPECT_EQ(mgr.GetCurrentPhoto(), photos[2]);
}

TEST_F(PagesTest, RemovingAsksAndNoChangesNothing) {
  REQUIRE_PHOTO_TOOLS();
  auto photos = ThreePhotos();
  CPhotoListDlg page;
  page.RefreshList(true);
  // Nothing selected: not even a question.
  page.Grid()->clearSelection();
  page.UpdateRemoveButton();
  EXPECT_FALSE(page.RemoveButton()->isEnabled());
  page.OnRemoveSelected();
  EXPECT_EQ(Asker::asked, 0);

  page.Grid()->selectRow(0);
  // The Select flag adds row 2 to row 0 and leaves row 1 out. With such a gap, a removal that went
  // by row numbers would have to allow for rows moving up: once row 0 is gone, row 2 is row 1.
  page.Grid()->selectionModel()->select(page.Grid()->model()->index(2, 0),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
  // UpdateRemoveButton is not called this time: the page has to follow the selection by itself.
  EXPECT_TRUE(page.RemoveButton()->isEnabled());
  Asker::answer = false;
  page.OnRemoveSelected();
  EXPECT_EQ(Asker::asked, 1);
  EXPECT_EQ(Asker::text, "Are you sure you want to delete selection(s)?");
  EXPECT_EQ(mgr.GetPhotoCount(), 3);
  EXPECT_EQ(doc.modified, 0);

  EventLog log;
  Asker::answer = true;
  // The selection has survived the refusal, so the same two photos go now.
  page.OnRemoveSelected();
  EXPECT_EQ(mgr.GetPhotoCount(), 1);
  EXPECT_EQ(mgr.GetFirstPhoto(), photos[1]);
  EXPECT_EQ(page.Grid()->Model()->rowCount(), 1);
  // The document counts each time it is marked as modified: two photos removed in one go mark it
  // once.
  EXPECT_EQ(doc.modified, 1);
  // Guards the size() - 2 below, which would wrap around on a shorter log.
  ASSERT_GE(log.events.size(), 2u);
  EXPECT_EQ(log.events[log.events.size() - 2], "11/0");
  EXPECT_EQ(log.events.back(), "3/1");
}

}  // namespace
}  // namespace photopagestest

namespace photopagestest {
namespace {

// The page on a small project, saved for the docs.
TEST_F(PagesTest, PhotoListScreenshot) {
  REQUIRE_PHOTO_TOOLS();
  std::vector<CPhoto*> photos;
  const char* names[] = {"harbour.jpg", "market.jpg", "tower.jpg", "bridge.jpg"};
  // The index is the second digit of the hour, so the photos run from 10:15 to 13:15 in the order
  // of their names. Widths alternate between 600 and 800, and only the last photo is 600 high
  // instead of 400.
  for (int i = 0; i < 4; ++i) {
    const fs::path p =
        photofix::MakeJpeg(pics, names[i], 600 + 200 * (i % 2), 400 + 200 * (i / 3),
                           {"-DateTimeOriginal=2008:07:01 1" + std::to_string(i) + ":15:00",
                            "-Make=Canon", "-Model=PowerShot A720", "-FNumber=2.8",
                            "-ExposureTime=0.004", "-FocalLength=5.8", "-ISO=100"});
    photos.push_back(Add(p));
  }
  kdzPOI_C* poi = UserPlaceMark(u"Harbour", 8.5417, 47.3769);
  Attach(photos[0], poi);
  Attach(photos[1], poi);
  CPhotoListDlg page;
  page.resize(460, 460);
  page.show();
  page.RefreshList(true);
  page.SelectPhoto(photos[1], true);
  // Row 1 is photos[1] because adding order and camera times agree; a change to the times above
  // may call for another row here.
  page.Grid()->selectRow(1);
  const QString png = QString::fromStdString(testenv::ShotPath("photolist.png"));
  EXPECT_TRUE(page.grab().save(png));
}

}  // namespace
}  // namespace photopagestest
