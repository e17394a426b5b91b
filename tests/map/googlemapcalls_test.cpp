// The view's reactions to the hub: what reaches the page at once, what
// waits for the tab to be shown, and the script texts it sends.
#include <gtest/gtest.h>

#include <QtWidgets/QTabWidget>
#include <clocale>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "common/testenv.h"
#include "core/chart_fixture.h"
#include "map/core/mapzoom.h"
#include "map/googlemapview.h"
#include "map/mapfixture.h"
#include "settings/notify.h"
#include "store/db/kdzlib.h"
#include "store/model/kdzmodel.h"
#include "store/project/prjmgr.h"

namespace fs = std::filesystem;

namespace {

// Sends hub events to a map view and compares the script calls it makes with the expected texts.
// CallView takes the place of the two ways out to the browser, so no page is loaded: addresses and
// calls are only recorded. The fixture opens a project with one place mark and one track and puts
// the view behind another tab, so a test starts with the view hidden and brings it forward with
// Focus or a tab change. Since no browser reports a finished load, a test that needs a loaded page
// hands the recorded address back through Loaded.
class CallView : public CGoogleMapView {
 public:
  std::vector<std::u16string> navigations, calls;

 protected:
  void Navigate(const std::u16string& a) override { navigations.push_back(a); }
  void CallPage(const std::u16string& f, const std::vector<std::u16string>& args) override {
    // Arguments are joined as they come, without quotes: onSelectPOI with 9 and 12 is recorded as
    // onSelectPOI(9,12), and a call without arguments as appReload().
    std::u16string c = f + u"(";
    for (size_t i = 0; i < args.size(); ++i) c += (i ? u"," : u"") + args[i];
    calls.push_back(c + u")");
  }

 public:
  // The browser reports that an address finished loading.
  void Loaded(const std::u16string& address) { OnNavigateComplete(address); }
};

// A photo on a place mark, with a file path the page script must quote.
struct PhotoOnPlaceMark : charttest::PhotoDouble {
  kdzPOI_C* poi = nullptr;
  CPhoto* current = nullptr;
  // A null photo has no place mark, which is what the "no photo selected" case relies on.
  kdzPOI_C* GetPhotoPlaceMark(CPhoto* p) override { return p ? poi : nullptr; }
  CPhoto* GetCurrentPhoto() override { return current; }
  QString GetPhotoPath(CPhoto*) override { return QStringLiteral("/x/it's \"a\"\\b.jpg"); }
  QString GetPhotoName(CPhoto*) override { return QStringLiteral("it's"); }
  // A media item on the same place mark; the view only passes it on.
  int mediaItem = 0;
  // The int's address serves only as a non-null token. GetMediaPlaceMark tests it without reading
  // through it, and it must never be used as a real CMediaItem.
  CMediaItem* GetCurrentMedia() override { return reinterpret_cast<CMediaItem*>(&mediaItem); }
  kdzPOI_C* GetMediaPlaceMark(CMediaItem* m) override { return m ? poi : nullptr; }
};

class PageCalls : public ::testing::Test {
 protected:
  PageCalls() { mapfixture::EnsureGuiApp(); }
  fs::path root = testenv::MakeTempDir("pagecalls");
  prjMgr_C& mgr = prjMgr_C::g_GetPrjMgr();
  QTabWidget tabs;
  QWidget* other = new QWidget;
  CallView* v = new CallView;
  kdzPOI_C* poi = nullptr;
  kdzLine_C* line = nullptr;

  void SetUp() override {
    // The project manager is one object for the whole process, so a project left open by an
    // earlier test is closed first.
    mgr.CloseActivePrj();
    mapfixture::WriteWebFiles(root / "program");
    mgr.InitAppFolders(root / "program");
    ASSERT_EQ(mgr.SetWorkspaceRoot(root / "ws"), PRJ_OK);
    std::u16string name = u"Calls";
    int err = -1;
    ASSERT_NE(mgr.CreatePrj(name, &err), nullptr);
    prjObjLib_S* prj = mgr.GetPrjObjLib();
    poi = static_cast<kdzPOI_C*>(NewPOI(u"P", prj->lib, 0, 0, GeoPt_S(121, 24, 0),
                                        GetPlaceMarkRootType(), prj->globalMap, 0));
    line = prj->NewLine(nullptr, GetRouteRootType(), u"T");
    ASSERT_NE(poi, nullptr);
    ASSERT_NE(line, nullptr);
    // The zoom is shared by the whole process; resetting it keeps one test's map position out of
    // the next.
    GetSharedMapZoom() = MapZoom_S();
    tabs.addTab(v, QStringLiteral("Google Map"));
    tabs.addTab(other, QStringLiteral("Track Editor"));
    v->SetTabContainer(&tabs, v);
    // The first tab added becomes the current one, so the view has to be sent to the back.
    // Clearing the calls afterwards drops whatever it sent on the way.
    tabs.setCurrentWidget(other);
    v->calls.clear();
  }
  void TearDown() override {
    // A test's photo double is a local that is gone by now, so the services must not keep pointing
    // at it.
    GetCmdServices().photos = nullptr;
    // QTabWidget::clear removes the pages without deleting them, hence the two deletes. The view
    // goes before the project closes because it holds pointers to the project's records.
    tabs.clear();
    delete v;
    delete other;
    mgr.CloseActivePrj();
  }
  std::u16string Id(const kdzObj_S* o) { return QString::number(o->fID).toStdU16String(); }
  // Makes the view the current tab, shows the widget and lets the pending events run, so that what
  // the view does on being shown has happened when this returns.
  void Focus() {
    tabs.setCurrentWidget(v);
    tabs.show();
    QCoreApplication::processEvents();
  }
};

TEST_F(PageCalls, HiddenPlaceMarkSelectionReachesThePageAtEveryLaterFocus) {
  // The second field asks for the selection on the page too. With 0 there the view makes no call,
  // as the tests of the raster map's own selections show.
  NtfSelect_S sel{poi, 1};
  NotifyBroadcast(0, NTF_OBJ_SELECTED, &sel);
  EXPECT_TRUE(v->calls.empty());
  Focus();
  const std::u16string call = u"onSelectPOI(9," + Id(poi) + u")";
  EXPECT_EQ(std::count(v->calls.begin(), v->calls.end(), call), 1);
  tabs.setCurrentWidget(other);
  tabs.setCurrentWidget(v);
  QCoreApplication::processEvents();
  // The place mark stays the current one after it is sent, so entering the tab again repeats the
  // call: one after the first focus, two after the second.
  EXPECT_EQ(std::count(v->calls.begin(), v->calls.end(), call), 2);
}

TEST_F(PageCalls, HiddenTrackSelectionReachesThePageOnce) {
  NtfSelect_S sel{line, 1};
  NotifyBroadcast(0, NTF_TRACK_SELECTED, &sel);
  EXPECT_TRUE(v->calls.empty());
  // The track is held as pending only until it is sent, unlike a place mark. That is why the count
  // is still 1 after the second focus.
  EXPECT_EQ(v->PendingLine(), line);
  Focus();
  const std::u16string call = u"onSelectLine(11," + Id(line) + u")";
  EXPECT_EQ(std::count(v->calls.begin(), v->calls.end(), call), 1);
  tabs.setCurrentWidget(other);
  tabs.setCurrentWidget(v);
  QCoreApplication::processEvents();
  EXPECT_EQ(std::count(v->calls.begin(), v->calls.end(), call), 1);
}

TEST_F(PageCalls, EventsAndTheCallsTheyMake) {
  // The tab widget itself is never shown in this test; being its current tab is enough for the
  // view to send calls at once.
  tabs.setCurrentWidget(v);
  QCoreApplication::processEvents();
  v->calls.clear();
  NtfSelect_S own{poi, 0};
  NotifyBroadcast(0, NTF_OBJ_SELECTED, &own);  // the raster map's own selection
  EXPECT_TRUE(v->calls.empty());

  NtfPosition_S pos{};
  pos.latitude = 24.123456789;
  pos.longitude = 121.5;
  NotifyBroadcast(0, NTF_POSITION, &pos);
  ASSERT_EQ(v->calls.size(), 1u);
  // Latitude comes first and both values carry eight decimals: 24.123456789 is rounded to
  // 24.12345679 and 121.5 is padded with zeros.
  EXPECT_EQ(v->calls[0], u"onPosition(24.12345679,121.50000000)");

  NtfObjChange_S moved{};
  moved.subCode = OBJCHG_POINT_MOVED;
  moved.object = line;
  v->calls.clear();
  NotifyBroadcast(0, NTF_OBJS_CHANGED, &moved);
  ASSERT_EQ(v->calls.size(), 1u);
  // rfind with position 0 is a starts-with test. The arguments describe the track itself and are
  // left unchecked.
  EXPECT_EQ(v->calls[0].rfind(u"onEditLine(", 0), 0u);

  NtfObjChange_S gone{};
  gone.subCode = OBJCHG_POI_REMOVED;
  // A removal carries the id in place of a record pointer, and the id goes to the page as it is.
  // No record 17 is needed for the call.
  gone.id = 17;
  v->calls.clear();
  NotifyBroadcast(0, NTF_OBJS_CHANGED, &gone);
  ASSERT_EQ(v->calls.size(), 1u);
  EXPECT_EQ(v->calls[0], u"onDelPOI(17)");
}

// A page written anew shows as a navigation, a reload in place as an appReload() call. The four
// broadcasts bring the navigations to 1, 2, 3 and again 3: only the last one comes after the
// written page has finished loading.
TEST_F(PageCalls, ProjectLoadOverTheStartPageWritesAPageAndOverALoadedMapPageOnlyReloadsIt) {
  tabs.setCurrentWidget(v);
  QCoreApplication::processEvents();
  v->navigations.clear();
  NotifyBroadcast(0, NTF_PRJ_LOADED, nullptr);
  ASSERT_EQ(v->navigations.size(), 1u);
  EXPECT_TRUE(v->IsMapPageShown());
  // While that page still loads its scripts would miss a reload: the next
  // load writes a new page instead.
  v->calls.clear();
  NotifyBroadcast(0, NTF_PRJ_LOADED, nullptr);
  EXPECT_EQ(v->navigations.size(), 2u);
  EXPECT_TRUE(v->calls.empty());
  v->Loaded(u"about:blank");  // an earlier page ending says nothing of this one
  NotifyBroadcast(0, NTF_PRJ_LOADED, nullptr);
  EXPECT_EQ(v->navigations.size(), 3u);
  EXPECT_TRUE(v->calls.empty());
  // The address has to be the one last navigated to; a finished load of any other leaves the view
  // waiting, as about:blank did above.
  v->Loaded(v->navigations.back());
  NotifyBroadcast(0, NTF_PRJ_LOADED, nullptr);
  EXPECT_EQ(v->navigations.size(), 3u);
  ASSERT_EQ(v->calls.size(), 1u);
  EXPECT_EQ(v->calls[0], u"appReload()");
}

// The place mark and track waiting for the page belong to the project
// they were picked in: after another project is opened the page is never
// asked to select a record of the old one.
TEST_F(PageCalls, SelectionsOfAClosedProjectNeverReachTheNextProjectsPage) {
  Focus();
  v->RebuildPage(true);
  ASSERT_TRUE(v->IsMapPageShown());
  v->Loaded(v->navigations.back());
  // With the view shown, this pick is kept as the current place mark. The track below is picked
  // while the view is hidden and stays pending, so both kinds of leftover exist when the project
  // closes.
  NtfSelect_S pick{poi, 1};
  NotifyBroadcast(0, NTF_OBJ_SELECTED, &pick);
  ASSERT_EQ(v->CurrentPOI(), poi);
  tabs.setCurrentWidget(other);
  NtfSelect_S track{line, 1};
  NotifyBroadcast(0, NTF_TRACK_SELECTED, &track);
  ASSERT_EQ(v->PendingLine(), line);

  mgr.CloseActivePrj();
  std::u16string name = u"Next";
  int err = -1;
  ASSERT_NE(mgr.CreatePrj(name, &err), nullptr);
  prjObjLib_S* prj = mgr.GetPrjObjLib();
  // The new project gets a place mark and a track of its own, so that an id left over from the old
  // project could name a record here.
  ASSERT_NE(
      NewPOI(u"Q", prj->lib, 0, 0, GeoPt_S(8, 46, 0), GetPlaceMarkRootType(), prj->globalMap, 0),
      nullptr);
  ASSERT_NE(prj->NewLine(nullptr, GetRouteRootType(), u"U"), nullptr);
  v->calls.clear();
  // The loaded page reloads itself; the next focus finds nothing to select.
  NotifyBroadcast(0, NTF_PRJ_LOADED, nullptr);
  Focus();
  // The whole list is compared, so an extra selection call of either kind would fail the test.
  EXPECT_EQ(v->calls, std::vector<std::u16string>{u"appReload()"});
  EXPECT_EQ(v->CurrentPOI(), nullptr);
  EXPECT_EQ(v->PendingLine(), nullptr);
}

// A place mark deleted after it was picked is not selected at the next
// focus: a deleted record's id field holds its free chain's link.
TEST_F(PageCalls, ADeletedPlaceMarkIsNotSelectedAtTheNextFocus) {
  NtfSelect_S pick{poi, 1};
  NotifyBroadcast(0, NTF_OBJ_SELECTED, &pick);  // hidden: waits for the focus
  ASSERT_TRUE(poi->Delete());
  NtfObjChange_S gone{};
  gone.subCode = OBJCHG_POI_REMOVED;
  gone.id = poi->uOwnID;
  NotifyBroadcast(0, NTF_OBJS_CHANGED, &gone);
  v->calls.clear();
  Focus();
  // Any onSelectPOI call counts as a failure, whatever id it carries, because the id read from a
  // deleted record need not be the one it had before.
  for (const std::u16string& c : v->calls)
    EXPECT_NE(c.rfind(u"onSelectPOI(", 0), 0u) << QString::fromStdU16String(c).toStdString();
  EXPECT_EQ(v->CurrentPOI(), nullptr);
}

TEST_F(PageCalls, HiddenPhotoSelectionReachesThePageAtEveryLaterFocus) {
  PhotoOnPlaceMark photos;
  photos.poi = poi;
  photos.Add(poi, 1);
  GetCmdServices().photos = &photos;
  // The event's data is the address of this pointer, not the pointer itself. The view gets from
  // the photo to the place mark through the photo service set above.
  CPhoto* photo = photos.GetObjPhoto(poi);
  NotifyBroadcast(0, NTF_PHOTO_SELECTED, &photo);
  EXPECT_TRUE(v->calls.empty());
  const std::u16string call = u"onSelectPOI(9," + Id(poi) + u")";
  for (int focus = 1; focus <= 3; ++focus) {
    // Leaving the tab first makes each Focus a real tab change. Without it the second and third
    // rounds would bring no new focus and the count would stay at 1.
    tabs.setCurrentWidget(other);
    Focus();
    EXPECT_EQ(std::count(v->calls.begin(), v->calls.end(), call), focus);
  }
}

// Runs a table of events against one shown view. Each row expects either no call at all or exactly
// one, and the payload variables must outlive the loop because the rows hold their addresses.
TEST_F(PageCalls, EachEventMakesItsCallWhileShown) {
  PhotoOnPlaceMark photos;
  photos.poi = poi;
  photos.Add(poi, 1);
  CPhoto* photo = photos.GetObjPhoto(poi);
  photos.current = photo;
  GetCmdServices().photos = &photos;
  Focus();
  const std::u16string poiId = Id(poi);
  int kind1 = 1, kind2 = 2, kind3 = 3;
  CMediaItem* media = photos.GetCurrentMedia();
  CMediaItem* noMedia = nullptr;
  CPhoto* noPhoto = nullptr;
  NtfPhotoShow_S show{1, photo}, hide{0, photo};
  NtfSelect_S ownTrack{line, 0};
  NtfObjChange_S refreshPoi{}, refreshLine{}, trackGone{}, restored{}, refreshAll{}, added{},
      lost{}, shifted{};
  // A refresh without an object reloads the whole page; with a place mark or a track set, as
  // further down, only that record is sent again.
  refreshAll.subCode = OBJCHG_REFRESH;
  added.subCode = OBJCHG_TRACK_ADDED;
  added.object = line;
  lost.subCode = OBJCHG_TRACK_POINTS_LOST;
  lost.object = line;
  // No object is set here either, and the table expects a full reload for shifted times.
  shifted.subCode = OBJCHG_TIMES_SHIFTED;
  refreshPoi.subCode = OBJCHG_REFRESH;
  refreshPoi.object = poi;
  refreshLine.subCode = OBJCHG_REFRESH;
  refreshLine.object = line;
  trackGone.subCode = OBJCHG_TRACK_REMOVED;
  trackGone.id = 5;
  restored.subCode = OBJCHG_POI_RESTORED;
  restored.object = poi;
  struct Case {
    const char* what;
    int event;
    void* data;
    std::u16string call;  // the function called, empty for none
  } cases[] = {
      {"current photo's place mark selected", NTF_PHOTOS_CHANGED, &kind1,
       u"onSelectPOI(9," + poiId + u")"},
      {"no photo selected", NTF_PHOTO_SELECTED, &noPhoto, u""},
      {"current media item's place mark selected", NTF_MEDIA_CHANGED, &kind1,
       u"onSelectPOI(9," + poiId + u")"},
      {"media item selected", NTF_MEDIA_SELECTED, &media, u"onSelectPOI(9," + poiId + u")"},
      {"no media item selected", NTF_MEDIA_SELECTED, &noMedia, u""},
      {"everything refreshed", NTF_OBJS_CHANGED, &refreshAll, u"appReload()"},
      {"track added", NTF_OBJS_CHANGED, &added, u"onAddLine("},
      {"track lost points", NTF_OBJS_CHANGED, &lost, u"onEditLine("},
      {"times shifted", NTF_OBJS_CHANGED, &shifted, u"appReload()"},
      {"info window of the current photo", NTF_PHOTOS_CHANGED, &kind2,
       u"OnUpdatePoiInfoWindow(9," + poiId + u")"},
      {"other photo kinds", NTF_PHOTOS_CHANGED, &kind3, u""},
      {"photo shown by its file address", NTF_PHOTO_SHOW, &show,
       u"onPhotoShow(file:///x/it%27s%20%22a%22%5Cb.jpg,it's)"},
      {"photo closed", NTF_PHOTO_SHOW, &hide, u"onPhotoClose()"},
      {"the raster map's own track selection", NTF_TRACK_SELECTED, &ownTrack, u""},
      {"place mark refreshed", NTF_OBJS_CHANGED, &refreshPoi, u"onEditPOI("},
      {"track refreshed", NTF_OBJS_CHANGED, &refreshLine, u"onEditLine("},
      {"track removed", NTF_OBJS_CHANGED, &trackGone, u"onDelLine(5)"},
      {"place mark restored", NTF_OBJS_CHANGED, &restored, u"onAddPOI("},
      {"track point selected", NTF_TRACKPT_SELECTED, nullptr, u""},
      {"options changed", NTF_OPTIONS_CHANGED, &kind2, u""},
  };
  for (const Case& c : cases) {
    v->calls.clear();
    NotifyBroadcast(0, c.event, c.data);
    if (c.call.empty()) {
      EXPECT_TRUE(v->calls.empty()) << c.what;
      continue;
    }
    ASSERT_EQ(v->calls.size(), 1u) << c.what;
    // Only the expected text's length is compared. A row such as "onEditLine(" leaves the
    // arguments open, while "onDelLine(5)" covers the full call.
    EXPECT_EQ(v->calls[0].substr(0, c.call.size()), c.call) << c.what;
  }
}

// Coordinates cross the bridge with "." decimals both ways, whatever the C
// library's locale says.
TEST_F(PageCalls, CoordinatesStayPointDecimalsUnderACommaLocale) {
  // With a comma locale, C formatting would write 24,12345679, and C parsing of 46.55 would stop
  // at the point and give 46. The locale is built in a temporary folder so that the test does not
  // depend on those installed.
  auto dir = testenv::MakeTempDir("locale");
  if (!testenv::HaveProgram("localedef") || testenv::Run({"localedef", "-i", "de_DE", "-f", "UTF-8",
                                                          (dir / "de_DE.UTF-8").string()}) != 0)
    GTEST_SKIP() << "cannot build a de_DE locale here";
  const char* old = std::getenv("LOCPATH");
  // Copied because setenv may invalidate the pointer that getenv returned.
  const std::string oldLocPath = old ? old : "";
  // Must be set before setlocale, which looks for the locale's folder there.
  setenv("LOCPATH", dir.c_str(), 1);
  ASSERT_NE(setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);

  Focus();
  v->calls.clear();
  NtfPosition_S pos{};
  pos.latitude = 24.123456789;
  pos.longitude = 121.5;
  NotifyBroadcast(0, NTF_POSITION, &pos);
  double lon = 0, lat = 0;
  int level = -1;
  // The callback gets the longitude first, while the command below names the latitude first:
  // 46.55, 8.3 and level 12 must arrive as y, x and l.
  v->SetRasterZoom([&](double x, double y, int l) { lon = x, lat = y, level = l; });
  bool cancel = false;
  const bool zoomed = v->OnPageCommand(u"cmd:wndZoomTo:46.55000000:8.30000000:12", cancel);

  // Locale and environment are put back before the checks, since a failed ASSERT returns at once
  // and would leave them changed for later tests.
  setlocale(LC_ALL, "C");
  if (old)
    setenv("LOCPATH", oldLocPath.c_str(), 1);
  else
    unsetenv("LOCPATH");
  ASSERT_EQ(v->calls.size(), 1u);
  EXPECT_EQ(v->calls[0], u"onPosition(24.12345679,121.50000000)");
  EXPECT_TRUE(zoomed);
  EXPECT_DOUBLE_EQ(lat, 46.55);
  EXPECT_DOUBLE_EQ(lon, 8.3);
  EXPECT_EQ(level, 12);
}

}  // namespace
