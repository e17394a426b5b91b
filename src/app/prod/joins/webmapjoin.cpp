/*
 * Creates the web map view in the upper tabs and links it both ways with the raster map. Zoom
 * changes reach it through SetMapViewWebSync, and its own callbacks zoom the raster map or read
 * its selection. The link is cut when the view is destroyed or the join removed.
 */
#include "app/prod/joins/webmapjoin.h"

#include <QtCore/QPointer>
#include <QtWidgets/QTabWidget>

#include "app/prod/frame/mainframe.h"
#include "app/prod/joins/mapjoin.h"
#include "map/googlemapview.h"
#include "map/mainmapview.h"
#include "store/project/prjmgr.h"
#include "widgets/thinframe.h"

CGoogleMapView* JoinWebMapPage(CMainFrame* frame) {
  if (!frame) return nullptr;
  auto* view = new CGoogleMapView();
  frame->SetUpperPage(kUpperWebMap, view);
  QWidget* page = CThinFrame::FrameOf(view);
  if (!page) page = view;
  QTabWidget* tabs = nullptr;
  // Climbs from the page to the nearest tab widget. The view is created without a parent, so this
  // must follow SetUpperPage.
  for (QWidget* w = page->parentWidget(); w && !tabs; w = w->parentWidget())
    tabs = qobject_cast<QTabWidget*>(w);
  view->SetTabContainer(tabs, page);
  SetMapViewWebSync(view);
  view->SetRasterZoom([](double lon, double lat, int level) {
    // Looked up on each call, as the shown map window can change or be absent.
    if (CMainAreaMapWnd* map = GetMainAreaMapWnd()) map->ZoomTo(lon, lat, level);
  });
  view->SetRasterSelection([]() -> kdzObj_S* {
    CMainAreaMapWnd* map = GetMainAreaMapWnd();
    return map ? map->GetFirstSelected() : nullptr;
  });
  QObject::connect(view, &QObject::destroyed, [] { SetMapViewWebSync(nullptr); });
  // A project that closes with none loaded after it (the open one deleted)
  // takes its page along: the view shows the page of no project.
  frame->AddPageClearer([view = QPointer<CGoogleMapView>(view)] {
    if (view && !prjMgr_C::g_GetPrjMgr().IsPrjOpen() &&
        (view->IsMapPageShown() || view->IsMapPageLoading()))
      view->RebuildPage(false);
  });
  return view;
}

void RemoveWebMapJoin() {
  SetMapViewWebSync(nullptr);
}
