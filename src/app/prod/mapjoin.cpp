/*
 * Manages the map windows of one upper tab slot: a window for each added map, one of them shown
 * and the others kept aside. MapViews_S is the state they share. ConnectMapCommands must run
 * first, since it creates the window AddMapView needs to find in the slot. AddMapView then finds
 * or creates the window of a map, shows it and fits it, and CloseMapViews deletes the kept windows
 * and empties the shown one.
 */
#include "app/prod/mapjoin.h"

#include <QtGui/QAction>
#include <QtPrintSupport/QPrintDialog>
#include <QtPrintSupport/QPrintPreviewDialog>
#include <map>

#include "app/prod/app.h"
#include "app/prod/mainframe.h"
#include "app/prod/mydoc.h"
#include "map/mapobjhdl.h"
#include "map/mapprint.h"
#include "map/maptiles.h"
#include "map/mapviewwnd.h"
#include "settings/langstring.h"
#include "store/model/kdzmodel.h"
#include "store/project/prjmgr.h"

namespace {

// The views the document made, by map; the slot shows one of them. Views
// taken out of the slot stay here until CloseMapViews.
struct MapViews_S {
  MapSyncTarget_I* webMap = nullptr;
  CMapViewWnd* shown = nullptr;
  std::vector<CMapViewWnd*> kept;
  std::map<kdzMap_S*, CMapViewWnd*> byMap;
};

MapViews_S& Views() {
  static MapViews_S views;
  return views;
}

// Sizes the view to the upper container's page before it fits the map, so
// the first fit uses the size it will show at.
void SizeToPage(CMainFrame* frame, CMapViewWnd* wnd) {
  if (!frame || !frame->m_wndUpperTabs) return;
  QWidget* page = frame->m_wndUpperTabs->currentWidget();
  // When the view is itself the current page, its own size tells nothing new, so the tab widget's
  // size is used.
  const QSize size = page && page != wnd ? page->size() : frame->m_wndUpperTabs->size();
  if (!size.isEmpty() && wnd->size() != size) wnd->resize(size);
}

// A view deleted by its owner (the frame, or CloseMapViews) leaves the table.
void Watch(CMapViewWnd* wnd) {
  wnd->View().SetWebMapSync(Views().webMap);
  // The handler only compares the address, because the window's own members are already destroyed
  // when Qt sends this signal.
  QObject::connect(wnd, &QObject::destroyed, [wnd] {
    MapViews_S& views = Views();
    if (views.shown == wnd) views.shown = nullptr;
    std::erase(views.kept, wnd);
    std::erase_if(views.byMap, [wnd](const auto& kv) { return kv.second == wnd; });
  });
}

void ShowInSlot(CMapViewWnd* wnd) {
  MapViews_S& v = Views();
  if (v.shown == wnd) return;
  CMainFrame* frame = GetMainFrame();
  if (!frame) return;
  // The replaced page comes back from the frame; if it is a map window it goes to the kept list,
  // which CloseMapViews deletes.
  if (QWidget* old = frame->SetUpperPage(kUpperMapView, wnd)) {
    if (auto* oldWnd = qobject_cast<CMapViewWnd*>(old)) v.kept.push_back(oldWnd);
  }
  v.shown = wnd;
  // A window that returns to the slot must leave the kept list, or CloseMapViews would delete the
  // one on show.
  std::erase(v.kept, wnd);
}

}  // namespace

void InstallMapJoin() {
  InstallMapServices();
}

void RemoveMapJoin() {
  RemoveMapServices();
}

CMapViewWnd* GetMainMapWnd() {
  return Views().shown;
}

CMainAreaMapWnd* GetMainMapView() {
  CMapViewWnd* wnd = Views().shown;
  return wnd ? &wnd->View() : nullptr;
}

void ConnectMapCommands(CMainFrame* frame, CmyPOIDoc* doc) {
  if (!frame || !doc) return;
  if (CrevAzudavaApp* app = CrevAzudavaApp::Get()) SetMapIconImageList(&app->IconImageList());
  MapViews_S& v = Views();
  // The table starts afresh, but the web map target is carried over so that a web map joined
  // earlier stays linked.
  MapSyncTarget_I* webMap = v.webMap;
  v = MapViews_S();
  v.webMap = webMap;
  auto* wnd = new CMapViewWnd(frame);
  v.shown = nullptr;
  ShowInSlot(wnd);
  Watch(wnd);
  if (QAction* a = frame->Command(ID_INSERT_MAP))
    QObject::connect(a, &QAction::triggered, frame, [doc] { doc->OnInsertMap(); });
}

CMainAreaMapWnd* AddMapView(kdzMap_S* map, bool show) {
  CMainFrame* frame = GetMainFrame();
  MapViews_S& v = Views();
  if (!frame || !map || !v.shown) return nullptr;
  CMapViewWnd* wnd = nullptr;
  if (auto it = v.byMap.find(map); it != v.byMap.end()) wnd = it->second;
  // The first map takes the frame's empty view; later maps get their own.
  if (!wnd) {
    // Example: map A takes the initial window, then map B gets a new one and A's window moves to
    // the kept list. Adding A again finds its window in byMap. CloseMapViews empties byMap, so the
    // next map reuses the window left in the slot.
    if (v.byMap.empty()) {
      wnd = v.shown;
    } else {
      wnd = new CMapViewWnd(frame);
      Watch(wnd);
    }
  }
  Watch(wnd);
  ShowInSlot(wnd);
  v.byMap[map] = wnd;
  constexpr uint32_t kStrGlobalMap = 76;
  QString globalTitle;
  LoadLangString(kStrGlobalMap, globalTitle);
  wnd->setWindowTitle(map->fMapGlobal == 1
                          ? globalTitle
                          : QString::fromStdU16String(map->fName ? map->fName : u""));
  SizeToPage(frame, wnd);
  CMainAreaMapWnd& view = wnd->View();
  view.ResetView();
  // Qt delays the resize event of a hidden window, so the size is handed over directly for the fit
  // below.
  view.OnSize(wnd->size());
  view.SetCurrentMap(map);
  const bool global = map->fMapGlobal == 1;
  if (global && view.ShowBlankMap()) view.CreateBlankMapImage();
  // Without show the window gets its map and title, but the image of a map that is not global is
  // not loaded.
  if (show) {
    if (global) {
      if (!view.HasPicture() && view.ShowBlankMap()) view.CreateBlankMapImage();
    } else {
      view.LoadMapImage(
          QString::fromStdU16String(GetMapImagePath(prjMgr_C::g_GetPrjMgr(), map).u16string()));
    }
    view.UpdateZoomButtons();
    view.ZoomToFit();
  }
  wnd->update();
  return &view;
}

void SetMapViewWebSync(MapSyncTarget_I* target) {
  MapViews_S& v = Views();
  v.webMap = target;
  // Existing windows are updated here; later ones take the target from the table in Watch.
  if (v.shown) v.shown->View().SetWebMapSync(target);
  for (CMapViewWnd* wnd : v.kept) wnd->View().SetWebMapSync(target);
}

void CloseMapViews() {
  MapViews_S& v = Views();
  // Walks a copy, because each delete runs the destroyed handler, which erases from the kept list
  // itself.
  for (CMapViewWnd* wnd : std::vector<CMapViewWnd*>(v.kept)) delete wnd;
  v.kept.clear();
  v.byMap.clear();
  // The shown window survives, since AddMapView returns null without one.
  if (v.shown) {
    v.shown->View().ResetView();
    v.shown->update();
  }
}

void OnMapPrint() {
  CMainAreaMapWnd* view = GetMainMapView();
  if (!view || !view->HasPicture()) return;
  QPrintDialog dialog(&GetAppPrinter(), GetMainFrame());
  if (dialog.exec() != QDialog::Accepted) return;
  PrintMapView(*view, GetAppPrinter());
}

void OnMapPrintPreview() {
  CMainAreaMapWnd* view = GetMainMapView();
  if (!view || !view->HasPicture()) return;
  // The pointer owns the dialog, which is destroyed as soon as the preview returns.
  std::unique_ptr<QPrintPreviewDialog> dialog(
      MakeMapPrintPreview(*view, GetAppPrinter(), GetMainFrame()));
  dialog->exec();
}
