// The place mark properties dialog: what it shows from a place mark or its
// track point, the description rules, the events of OK, the thumbnails, and
// files attached through the photo command object.
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QTimer>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>

#include "app/prod/dialogs/placemarkpropdlg.h"
#include "app/prod/joins/photojoin.h"
#include "app/prod/joins/tracklistjoin.h"
#include "common/testenv.h"
#include "common/wholeturn.h"
#include "settings/options.h"
#include "settings/zonetime.h"
#include "store/db/kdzlib.h"
#include "store/model/kdzattr.h"
#include "tracklist_fixture.h"

namespace {

using namespace tltest;

// Base time for the tracks here. MakeTrack takes offsets in seconds from it, so the offsets 0, 60,
// 120 put the second point at 10:01.
const uint64_t kTen = FileTime(2026, 7, 14, 10, 0, 0);

// The coordinate and distance units are global settings that the dialog's texts depend on. The
// fixture therefore remembers the coordinate unit on the way in and, on the way out, puts it back
// and sets the distance unit to 0, so that a test that switches to feet does not change what the
// next one reads.
struct PlacemarkTest : ProjectFixture {
  void SetUp() override {
    ProjectFixture::SetUp();
    m_latLong = g_LatLongUnit;
  }
  void TearDown() override {
    g_LatLongUnit = m_latLong;
    SetDistanceUnit(0);
    ProjectFixture::TearDown();
  }
  // Longitude comes before latitude, as in GeoPt_S. A failed creation is recorded without ending
  // the test, and the null pointer is still returned to the caller.
  kdzPOI_C* NewPlaceMark(const char16_t* name, double lon, double lat, double alt) {
    auto* poi = static_cast<kdzPOI_C*>(NewPOI(name, mgr.GetObjLib(), 0, 0, GeoPt_S(lon, lat, alt),
                                              GetPlaceMarkRootType(), nullptr, 0));
    EXPECT_NE(poi, nullptr);
    return poi;
  }
  // The 64-bit time is kept as two 32-bit properties, the high half in t1 and the low half in t2.
  // Going through uint32_t keeps the bits as they are, so a low half of 0x80000000 is stored as a
  // negative number and still means the same time.
  static void SetTime(kdzPOI_C* poi, uint64_t t) {
    SetPropInt(poi, u"t1", int32_t(uint32_t(t >> 32)));
    SetPropInt(poi, u"t2", int32_t(uint32_t(t)));
  }
  // A place mark standing at the second point of a track.
  kdzPOI_C* PlaceMarkOnTrack(kdzLine_C* line) {
    // The line needs at least two way points, since the second is reached through the first
    // without a check.
    kdzWayPoint_C* wp = line->GetFirstWayPoint()->GetNext();
    // Its own position, 1, 1, 1, is far from the track's, so a shown value tells whether it came
    // from the place mark or from the point.
    kdzPOI_C* poi = NewPlaceMark(u"On track", 1, 1, 1);
    EXPECT_NE(kdzLine_C::InsertVPAtPoint(line, wp, Prj(), u"On track", nullptr, poi), nullptr);
    return poi;
  }
  int m_latLong = 1;
};

// Covers where each value comes from: a place mark tied to a way point shows the point's time and
// position, and one whose point cannot be found falls back to its own.
TEST_F(PlacemarkTest, ShowsItsOwnOrItsTrackPointsValues) {
  const uint64_t noon = FileTime(2026, 7, 14, 12, 0, 0);
  kdzPOI_C* own = NewPlaceMark(u"Harbour", -122.25, 25.5, 12.4);
  SetTime(own, noon);
  kdzLine_C* line = MakeTrack(u"Walk", kTen, {0, 60, 120});
  kdzPOI_C* onTrack = PlaceMarkOnTrack(line);  // the point: 8.001, 47, 400 at 10:01
  kdzPOI_C* lost = PlaceMarkOnTrack(line);
  // Given a time of its own, so that the fallback can be seen in the date as well as in the
  // position.
  SetTime(lost, noon);
  ptrList_T<kdzVP_S> vps;
  lost->GetVPs(vps);
  ASSERT_NE(vps.head, nullptr);
  vps.head->data->fWPID = 0x7FFFFFF0;  // the point is gone
  // These two stand on either side of the altitude limit: -5000 counts as no altitude and shows a
  // dash, -4999 is shown as a number. Neither is given a time, so the date is a dash too.
  kdzPOI_C* untimed = NewPlaceMark(u"Deep", 8, 47, -5000);
  kdzPOI_C* shallow = NewPlaceMark(u"Shore", 8, 47, -4999);

  // Unit 1 gives decimal degrees with a sign and six places; the expected texts below depend on
  // it.
  g_LatLongUnit = 1;
  struct Case {
    const char* what;
    kdzPOI_C* poi;
    QString dateTime, latitude, longitude, altitude;
  } cases[] = {
      {"own", own, FormatDispTime(noon), QString::fromUtf8("25.500000°"),
       QString::fromUtf8("-122.250000°"), QStringLiteral("12 m")},
      {"vp", onTrack, FormatDispTime(kTen + 60 * kSec), QString::fromUtf8("47.000000°"),
       QString::fromUtf8("8.001000°"), QStringLiteral("400 m")},
      {"vp without point", lost, FormatDispTime(noon), QString::fromUtf8("1.000000°"),
       QString::fromUtf8("1.000000°"), QStringLiteral("1 m")},
      {"no time, -5000 m", untimed, QStringLiteral("-"), QString::fromUtf8("47.000000°"),
       QString::fromUtf8("8.000000°"), QStringLiteral("-")},
      {"above -5000 m", shallow, QStringLiteral("-"), QString::fromUtf8("47.000000°"),
       QString::fromUtf8("8.000000°"), QStringLiteral("-4999 m")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const PlacemarkFields_S f = PlacemarkPropPresenter(c.poi, 0).Fill();
    EXPECT_EQ(f.dateTime, c.dateTime);
    EXPECT_EQ(f.latitude, c.latitude);
    EXPECT_EQ(f.longitude, c.longitude);
    EXPECT_EQ(f.altitude, c.altitude);
  }
  EXPECT_EQ(PlacemarkPropPresenter(own, 0).Fill().name, QStringLiteral("Harbour"));

  // Degrees, minutes and seconds, and the altitude in feet.
  g_LatLongUnit = 0;
  ASSERT_TRUE(SetDistanceUnit(1));
  // 12.4 m is 40.68 ft and shows as 40, so the fraction is cut, not rounded. The conversion also
  // starts from the stored value: the 12 m shown earlier would have given 39. The minus sign of
  // the longitude becomes the letter W.
  const PlacemarkFields_S f = PlacemarkPropPresenter(own, 0).Fill();
  EXPECT_EQ(f.latitude, QString::fromUtf8("25°30'0\"N"));
  EXPECT_EQ(f.longitude, QString::fromUtf8("122°15'0\"W"));
  EXPECT_EQ(f.altitude, QStringLiteral("40 ft"));

  // No place mark: every field empty.
  const PlacemarkFields_S none = PlacemarkPropPresenter(nullptr, 0).Fill();
  EXPECT_TRUE(none.name.isEmpty() && none.dateTime.isEmpty() && none.latitude.isEmpty() &&
              none.altitude.isEmpty() && none.description.isEmpty());
}

// SaveDescription answers whether it changed anything. The steps build on each other, as each adds
// to the definitions left by the one before.
TEST_F(PlacemarkTest, DescriptionRules) {
  kdzPOI_C* poi = NewPlaceMark(u"Cafe", 8, 47, 400);
  kdzTypeD_S* category = poi->GetType();
  ptrList_T<kdzValD_S> defs;
  const int before = GetAttrDefs(defs, category);

  // No definition and no text: nothing is made.
  PlacemarkPropPresenter p(poi, 0);
  EXPECT_FALSE(p.SaveDescription(QString()));
  ptrList_T<kdzValD_S> after;
  EXPECT_EQ(GetAttrDefs(after, category), before);

  // A text makes the definition and the value.
  EXPECT_TRUE(p.SaveDescription(QStringLiteral("Good coffee")));
  EXPECT_EQ(p.Fill().description, QStringLiteral("Good coffee"));
  // The same text again is no change, so the answer is false.
  EXPECT_FALSE(p.SaveDescription(QStringLiteral("Good coffee")));

  // Two definitions named "Description": the last one shown wins, the first
  // is the one written.
  kdzValD_S* second = NewAttrDef(mgr.GetObjLib(), u"Description", category, ATTR_TEXT, false);
  ASSERT_NE(second, nullptr);
  ASSERT_NE(NewVal(poi, mgr.GetObjLib(), second, u"Closed on Mondays"), nullptr);
  // The lower-case name must not match: although this definition is the newest, its value is not
  // the one shown below.
  kdzValD_S* lower = NewAttrDef(mgr.GetObjLib(), u"description", category, ATTR_TEXT, false);
  ASSERT_NE(NewVal(poi, mgr.GetObjLib(), lower, u"not this one"), nullptr);
  EXPECT_EQ(p.Fill().description, QStringLiteral("Closed on Mondays"));
  // The answer is true because the first definition's value changes, yet the shown text stays the
  // same, since it is read from the second definition.
  EXPECT_TRUE(p.SaveDescription(QStringLiteral("Open daily")));
  EXPECT_EQ(p.Fill().description, QStringLiteral("Closed on Mondays"));
  EXPECT_EQ(std::u16string(GetPOIAttrValue(second, poi)->fValue), u"Closed on Mondays");
}

// The cases run in order on one place mark, each starting from the name and description the
// previous one left. An empty name is ignored and the old one kept, while an empty description is
// a real value that clears the text, and counts as a change the first time.
TEST_F(PlacemarkTest, OkPublishesOnlyChanges) {
  kdzPOI_C* poi = NewPlaceMark(u"Cafe", 8, 47, 400);
  HubSpy spy;
  PlacemarkPropPresenter p(poi, 0);
  p.SaveDescription(QStringLiteral("Good coffee"));
  struct Case {
    const char* what;
    QString name, description;
    bool publishes;
    const char16_t* storedName;
    QString storedDescription;
  } cases[] = {
      {"nothing changed", QStringLiteral("Cafe"), QStringLiteral("Good coffee"), false, u"Cafe",
       QStringLiteral("Good coffee")},
      {"emptied name", QString(), QStringLiteral("Good coffee"), false, u"Cafe",
       QStringLiteral("Good coffee")},
      {"new name", QStringLiteral("Bakery"), QStringLiteral("Good coffee"), true, u"Bakery",
       QStringLiteral("Good coffee")},
      {"cleared description", QStringLiteral("Bakery"), QString(), true, u"Bakery", QString()},
      {"still clear", QStringLiteral("Bakery"), QString(), false, u"Bakery", QString()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    spy.Clear();
    EXPECT_EQ(p.Ok(c.name, c.description), c.publishes);
    // Fatal on purpose: events.back() below needs at least one event.
    ASSERT_EQ(spy.Count(NTF_OBJS_CHANGED), c.publishes ? 1 : 0);
    if (c.publishes) {
      EXPECT_EQ(spy.events.back().code, OBJCHG_REFRESH);
      EXPECT_EQ(spy.events.back().object, poi);
    }
    EXPECT_EQ(std::u16string(poi->fName), c.storedName);
    EXPECT_EQ(p.Fill().description, c.storedDescription);
  }
  // No place mark: nothing written, nothing published.
  spy.Clear();
  EXPECT_FALSE(PlacemarkPropPresenter(nullptr, 0).Ok(QStringLiteral("x"), QStringLiteral("y")));
  EXPECT_TRUE(spy.events.empty());
}

TEST_F(PlacemarkTest, ThumbnailsFitCentredIntoWhiteCells) {
  QImage wide(400, 100, QImage::Format_RGB32);
  wide.fill(QColor(200, 0, 0));
  const QImage cell = MakePlacemarkThumb(wide);
  // The size must hold before pixels are read at fixed places. The scale is the smaller of 120/400
  // and 90/100, so the picture becomes 120 x 30 with (90 - 30) / 2 = 30 white rows above and
  // below.
  ASSERT_EQ(cell.size(), QSize(120, 90));
  // 120 x 30, rows 30 to 59.
  for (int x : {0, 60, 119}) {
    EXPECT_EQ(cell.pixelColor(x, 29), QColor(Qt::white)) << x;
    EXPECT_EQ(cell.pixelColor(x, 30), QColor(200, 0, 0)) << x;
    EXPECT_EQ(cell.pixelColor(x, 59), QColor(200, 0, 0)) << x;
    EXPECT_EQ(cell.pixelColor(x, 60), QColor(Qt::white)) << x;
  }
  // Already 90 high, so it keeps its size and is centred sideways: (120 - 60) / 2 = 30 puts it in
  // columns 30 to 89.
  QImage tall(60, 90, QImage::Format_RGB32);
  tall.fill(QColor(0, 0, 200));
  const QImage cell2 = MakePlacemarkThumb(tall);
  EXPECT_EQ(cell2.pixelColor(29, 45), QColor(Qt::white));
  EXPECT_EQ(cell2.pixelColor(30, 45), QColor(0, 0, 200));
  EXPECT_EQ(cell2.pixelColor(89, 45), QColor(0, 0, 200));
  EXPECT_EQ(cell2.pixelColor(90, 45), QColor(Qt::white));
  // A picture that did not load: a white cell, no division by zero.
  const QImage empty = MakePlacemarkThumb(QImage());
  EXPECT_EQ(empty.size(), QSize(120, 90));
  EXPECT_EQ(empty.pixelColor(60, 45), QColor(Qt::white));
}

// Attaching takes effect at once, not on OK, so rejecting the dialog does not undo it. The second
// dialog shows that the photo is still there and then detaches it.
TEST_F(PlacemarkTest, AttachedFilesStayAfterCancel) {
  InstallPhotoJoin();
  LoadPrjPhotos();
  kdzPOI_C* poi = NewPlaceMark(u"View", 8, 47, 400);
  const QString jpg = QString::fromStdString((root / "view.jpg").string());
  QImage picture(160, 120, QImage::Format_RGB32);
  picture.fill(QColor(30, 120, 200));
  ASSERT_TRUE(picture.save(jpg, "JPG"));
  {
    CPlacemarkPropDlg dlg(poi);
    // Called directly because the dialog is not run here; the photo list is filled by this step.
    dlg.OnInitDialog();
    EXPECT_EQ(dlg.PhotoList()->count(), 0);
    EXPECT_FALSE(dlg.DetachButton()->isEnabled());
    ASSERT_TRUE(dlg.AttachFiles({jpg}));
    ASSERT_EQ(dlg.PhotoList()->count(), 1);
    EXPECT_EQ(dlg.PhotoList()->item(0)->text(), QStringLiteral("view.jpg"));
    dlg.reject();
  }
  std::vector<CPhoto*> photos;
  EXPECT_EQ(GetCmdServices().photos->GetPhotosOfObj(photos, poi), 1);
  {
    // Detaching the last photo leaves an empty list and a disabled button.
    CPlacemarkPropDlg dlg(poi);
    dlg.OnInitDialog();
    ASSERT_EQ(dlg.PhotoList()->count(), 1);
    // Detaching works on the selected items, and the selection is what enables the button.
    dlg.PhotoList()->item(0)->setSelected(true);
    EXPECT_TRUE(dlg.DetachButton()->isEnabled());
    EXPECT_TRUE(dlg.OnDetach());
    EXPECT_EQ(dlg.PhotoList()->count(), 0);
    EXPECT_FALSE(dlg.DetachButton()->isEnabled());
    dlg.reject();
  }
  photos.clear();
  EXPECT_EQ(GetCmdServices().photos->GetPhotosOfObj(photos, poi), 0);
  RemovePhotoJoin();
}

// A photo left as it was when it was attached (turning its picture would
// have changed the rest of its file) is shown turned in its cell, as
// everywhere else.
TEST_F(PlacemarkTest, APhotoShownTurnedIsTurnedInItsCell) {
  if (!jpegfiles::HaveTools()) GTEST_SKIP() << "ImageMagick and exiftool are needed";
  InstallPhotoJoin();
  LoadPrjPhotos();
  kdzPOI_C* poi = NewPlaceMark(u"View", 8, 47, 400);
  const std::filesystem::path dir = root / "whole";
  std::filesystem::create_directories(dir);
  wholeturn::Make(dir);
  const std::filesystem::path comment = dir / "comment.jpg";
  // Read before attaching, to prove afterwards that the file itself was not rewritten.
  const std::string stored = testenv::ReadFile(comment);
  {
    CPlacemarkPropDlg dlg(poi);
    dlg.OnInitDialog();
    ASSERT_TRUE(dlg.AttachFiles({QString::fromStdString(comment.string())}));
    ASSERT_EQ(dlg.PhotoList()->count(), 1);
    EXPECT_TRUE(testenv::ReadFile(comment) == stored);
    // Shown 48 x 64, the picture fills 67 x 90 of the cell from x 26; the
    // red corner stored top left is top right.
    const QImage cell = dlg.PhotoList()->item(0)->icon().pixmap(120, 90).toImage();
    // Loose limits instead of an exact colour, since JPEG compression and scaling shift the values
    // a little.
    auto red = [&](int x, int y) {
      const QColor c = cell.pixelColor(x, y);
      return c.red() > 200 && c.green() < 80 && c.blue() < 80;
    };
    // The picture covers columns 26 to 92, so 85 lies near its right edge and 35 near its left.
    // Without the turn the red corner would be on the left.
    EXPECT_TRUE(red(85, 10));
    EXPECT_FALSE(red(35, 10));
    dlg.reject();
  }
  RemovePhotoJoin();
}

// EditPlaceMark's road: a description given stores first, then the dialog
// shows it; OK answers true.
TEST_F(PlacemarkTest, EditorStoresTheGivenDescriptionFirst) {
  kdzPOI_C* poi = NewPlaceMark(u"Photo spot", 8, 47, 400);
  QString shown;
  // Must be set up before RunPlacemarkDialog, which blocks until the dialog closes. The timer
  // fires inside the dialog's own event loop, reads the text and presses OK, which lets the call
  // return.
  QTimer::singleShot(0, [&] {
    if (auto* dlg = qobject_cast<CPlacemarkPropDlg*>(QApplication::activeModalWidget())) {
      shown = dlg->DescriptionEdit()->toPlainText();
      dlg->OnOK();
    }
  });
  EXPECT_TRUE(RunPlacemarkDialog(poi, QStringLiteral("photo 3")));
  EXPECT_EQ(shown, QStringLiteral("photo 3"));
  EXPECT_EQ(PlacemarkPropPresenter(poi, 0).Fill().description, QStringLiteral("photo 3"));
}

TEST_F(PlacemarkTest, Screenshot) {
  g_LatLongUnit = 0;
  // Points at 9:30, 10:00 and 10:30; the place mark takes the second, so the dialog shows 10:00.
  kdzLine_C* line = MakeTrack(u"Coast walk", FileTime(2026, 7, 14, 9, 30, 0), {0, 1800, 3600});
  kdzPOI_C* poi = PlaceMarkOnTrack(line);
  SetObjName(u"Lighthouse", poi);
  PlacemarkPropPresenter(poi, 0).SaveDescription(
      QStringLiteral("White tower on the rocks.\nOpen to visitors on summer weekends."));
  FakePhotos photos;
  const QColor skies[] = {QColor(90, 160, 230), QColor(240, 170, 80)};
  for (int i = 0; i < 2; ++i) {
    // One landscape and one portrait picture, so that the capture shows both ways of fitting a
    // cell.
    QImage img(i ? 300 : 400, i ? 400 : 300, QImage::Format_RGB32);
    img.fill(skies[i]);
    QPainter p(&img);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 90, 60));
    p.drawRect(0, img.height() * 2 / 3, img.width(), img.height());
    p.setBrush(Qt::white);
    // The tower runs from 1/4 of the height over 5/12 of it, ending at 2/3, where the ground
    // starts. For a height of 300 that is 75 to 200.
    p.drawRect(img.width() / 2 - 15, img.height() / 4, 30, img.height() * 5 / 12);
    // The painter has to let go of the image before it is saved.
    p.end();
    const QString path = QString::fromStdString((root / (i ? "tower.jpg" : "coast.jpg")).string());
    ASSERT_TRUE(img.save(path, "JPG"));
    photos.photos.push_back({0, path, poi});
  }
  CPlacemarkPropDlg dlg(poi);
  dlg.OnInitDialog();
  // A fixed size keeps the layout of the capture the same from run to run.
  dlg.resize(420, 560);
  dlg.show();
  dlg.PhotoList()->item(1)->setSelected(true);
  EXPECT_EQ(dlg.PhotoList()->count(), 2);
  const QString png = QString::fromStdString(testenv::ShotPath("dlg-placemark.png"));
  EXPECT_TRUE(dlg.grab().save(png));
  dlg.hide();
}

}  // namespace
