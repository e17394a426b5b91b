#include "app/prod/joins/mapjoin.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtPrintSupport/QPrintDialog>
#include <QtPrintSupport/QPrintPreviewDialog>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <functional>
#include <map>

#include "app/prod/document/mydoc.h"
#include "app/prod/frame/framecmds.h"
#include "app/prod/frame/mainframe.h"
#include "map/core/maptiles.h"
#include "map/core/rastermap.h"
#include "map/mapobjhdl.h"
#include "map/mapprint.h"
#include "map/mapviewwnd.h"
#include "settings/langstring.h"
#include "store/db/kdzlib.h"
#include "store/model/kdzmodel.h"
#include "store/project/prjmgr.h"

namespace {

// The view exists only once the document has made it.
void HideMainMapPopups() {
  if (CMainAreaMapWnd* view = GetMainAreaMapWnd()) view->HidePopups();
}

// The frame's popup hider and map commands reach the views through here.
void JoinMapToFrame() {
  SetMapPopupHider(HideMainMapPopups);
  SetFrameMapHooks({GetMainAreaMapWnd, OnMapPrint, OnMapPrintPreview});
  DocViewHooks_S& doc = DocViewHooks();
  doc.addMapView = [](kdzMap_S* map, bool show) { AddMapView(map, show); };
  doc.closeMapViews = CloseMapViews;
  doc.mainMapView = GetMainMapView;
}

// The views the document made, by map; the slot shows one of them. Views
// taken out of the slot stay here until CloseMapViews.
struct MapViews_S {
  MapSyncTarget_I* webMap = nullptr;
  CmyPOIDoc* doc = nullptr;
  // Owned by the frame; gone with it.
  std::map<int, QPointer<QAction>> viewCommands;
  // The project's maps at the end of the Map menu, made anew each time it
  // opens.
  std::vector<QPointer<QAction>> mapItems;
  CMapViewWnd* shown = nullptr;
  std::vector<CMapViewWnd*> kept;
  std::map<kdzMap_S*, CMapViewWnd*> byMap;
};

MapViews_S& Views() {
  static MapViews_S views;
  return views;
}

// "Global Map" for a global map, else the map's name.
QString MapTitle(const kdzMap_S* map) {
  constexpr uint32_t kStrGlobalMap = 76;
  if (map->fMapGlobal == 1) return Lang(kStrGlobalMap);
  return QString::fromStdU16String(map->fName ? map->fName : u"");
}

// Enabling and check marks of the view's own commands, from the shown view.
void RefreshViewCommands() {
  CMainAreaMapWnd* view = GetMainAreaMapWnd();
  for (const auto& [id, action] : Views().viewCommands) {
    if (!action) continue;
    const MapCmdUi_S ui = view ? view->MapCommandState(id) : MapCmdUi_S();
    action->setEnabled(ui.enabled);
    action->setChecked(ui.checked);
  }
}

// Sizes the view to the upper container's page before it fits the map, so
// the first fit uses the size it will show at.
void SizeToPage(CMainFrame* frame, CMapViewWnd* wnd) {
  if (!frame || !frame->m_wndUpperTabs) return;
  QWidget* page = frame->m_wndUpperTabs->currentWidget();
  const QSize size = page && page != wnd ? page->size() : frame->m_wndUpperTabs->size();
  if (!size.isEmpty() && wnd->size() != size) wnd->resize(size);
}

// A view deleted by its owner (the frame, or CloseMapViews) leaves the table.
void JoinView(CMapViewWnd* wnd);

void Watch(CMapViewWnd* wnd) {
  wnd->View().SetWebMapSync(Views().webMap);
  wnd->View().SetShownViewCheck([wnd] { return Views().shown == wnd; });
  JoinView(wnd);
  QObject::connect(wnd, &QObject::destroyed, [wnd] {
    MapViews_S& views = Views();
    if (views.shown == wnd) views.shown = nullptr;
    std::erase(views.kept, wnd);
    std::erase_if(views.byMap, [wnd](const auto& kv) { return kv.second == wnd; });
  });
}

// The document is modified by the view's edits; Zoom To hands on to the
// document's zoom to 100% (which does nothing).
void JoinView(CMapViewWnd* wnd) {
  if (wnd->property("joined").toBool()) return;
  wnd->setProperty("joined", true);
  CMainAreaMapWnd& view = wnd->View();
  view.m_onModified = [] {
    if (CmyPOIDoc* doc = Views().doc) doc->SetModifiedFlag(true);
  };
  for (const auto& [id, action] : Views().viewCommands)
    if (action) wnd->addAction(action);
  QObject::connect(&wnd->ButtonTimer(), &QTimer::timeout, wnd, [] { RefreshViewCommands(); });
}

// The files of the raster map folder that were refused, once a run and
// once the folder is read: the map is simply missing otherwise, and the
// user would not know why.
void ShowRasterMapRefusals() {
  static bool shown = false;
  if (shown) return;
  shown = true;
  CRMapView& layer = CRMapView::g_GetRMapView();
  layer.WhenReady(nullptr, [&layer] { ShowMapRefusals(layer.Refusals()); });
}

void ShowInSlot(CMapViewWnd* wnd) {
  MapViews_S& v = Views();
  if (v.shown == wnd) return;
  CMainFrame* frame = GetMainFrame();
  if (!frame) return;
  if (QWidget* old = frame->SetUpperPage(kUpperMapView, wnd)) {
    if (auto* oldWnd = qobject_cast<CMapViewWnd*>(old)) v.kept.push_back(oldWnd);
  }
  v.shown = wnd;
  std::erase(v.kept, wnd);
}

// The document's map commands act on the active map view and do nothing
// without one.
void ConnectDocMapCommands(CMainFrame* frame) {
  auto withPicture = [] {
    CMainAreaMapWnd* view = GetMainAreaMapWnd();
    return view && view->HasPicture();
  };
  auto on = [frame](int id, std::function<void(CMainAreaMapWnd&)> act) {
    if (QAction* a = frame->Command(id))
      QObject::connect(a, &QAction::triggered, frame, [act] {
        if (CMainAreaMapWnd* view = GetMainAreaMapWnd()) act(*view);
      });
  };
  on(ID_ADD_POI, [](CMainAreaMapWnd& v) { v.ToggleAddPOIMode(); });
  frame->SetCommandRule(ID_ADD_POI, withPicture);
  frame->SetCommandChecked(ID_ADD_POI, [] {
    CMainAreaMapWnd* view = GetMainAreaMapWnd();
    return view && view->m_bAddPoint && view->m_nSubMode == 1;
  });
  on(ID_ZOOM_IN, [](CMainAreaMapWnd& v) {
    if (prjMgr_C::g_GetPrjMgr().IsPrjOpen() && v.HasPicture()) v.ZoomInStep();
  });
  frame->SetCommandRule(ID_ZOOM_IN, CMainFrame::kAlways);
  frame->SetCommandRule(ID_ZOOM_100, withPicture);
  on(ID_ZOOM_FIT, [](CMainAreaMapWnd& v) { v.ZoomToFit(); });
  frame->SetCommandRule(ID_ZOOM_FIT, withPicture);
  on(ID_AREA_ZOOM, [](CMainAreaMapWnd& v) { v.ToggleAreaZoom(); });
  frame->SetCommandRule(ID_AREA_ZOOM, withPicture);
  frame->SetCommandChecked(ID_AREA_ZOOM, [] {
    CMainAreaMapWnd* view = GetMainAreaMapWnd();
    return view && view->m_bAreaZoom;
  });
}

void MakeViewCommands(CMainFrame* frame) {
  // Add Calibration Point is not among them: a calibration point made here
  // would calibrate nothing.
  struct Def {
    int id;
    uint32_t textId;
  } defs[] = {
      {ID_MAP_NEW_ROUTE, 42104},
      {ID_MAP_SHOW_CALIB, 42101},
      {ID_MAP_SHOW_EXTPOI, 42102},
      {ID_MAP_SHOW_INFOTIP, 42103},
  };
  for (const Def& d : defs) {
    auto* a = new QAction(frame);
    SetLangText(a, d.textId);
    a->setObjectName(QStringLiteral("MapCommand%1").arg(d.id));
    a->setCheckable(true);
    const int id = d.id;
    QObject::connect(a, &QAction::triggered, frame, [id] {
      if (CMapViewWnd* wnd = GetMainMapWnd()) {
        wnd->View().OnMapCommand(id);
        wnd->RefreshButtons();
        wnd->update();
      }
      RefreshViewCommands();
    });
    Views().viewCommands[d.id] = a;
  }
  RefreshViewCommands();
}

// The frame's Map menu (its title is string 42003).
QMenu* MapMenu(CMainFrame* frame) {
  for (QAction* a : frame->menuBar()->actions())
    if (QMenu* m = a->menu(); m && m->property(kTextIdProperty).toUInt() == 42003) return m;
  return nullptr;
}

// The project's maps, the global map first, each by its title; the shown
// one checked. Choosing one shows it in the Track Editor.
void FillMapList(QMenu* menu) {
  MapViews_S& v = Views();
  for (const QPointer<QAction>& a : v.mapItems) delete a.data();
  v.mapItems.clear();
  prjObjLib_S* prj = prjMgr_C::g_GetPrjMgr().GetPrjObjLib();
  if (!prj || !prj->IsOpen()) return;
  std::vector<kdzMap_S*> maps;
  if (prj->globalMap && !prj->globalMap->IsDeleted()) maps.push_back(prj->globalMap);
  for (kdzObj_S* o = kdzLib_C::FirstObj(prj->lib, OBJ_MAP); o; o = kdzLib_C::NextObj(o, prj->lib))
    if (auto* map = static_cast<kdzMap_S*>(o); !map->IsDeleted() && map != prj->globalMap)
      maps.push_back(map);
  CMainAreaMapWnd* view = GetMainAreaMapWnd();
  kdzMap_S* shown = view ? view->CurrentMap() : nullptr;
  v.mapItems.push_back(menu->addSeparator());
  for (kdzMap_S* map : maps) {
    QAction* a = menu->addAction(MapTitle(map));
    a->setObjectName(QStringLiteral("MapItem%1").arg(ObjId(map)));
    a->setCheckable(true);
    a->setChecked(map == shown);
    const uint32_t id = ObjId(map);
    // Looked up again when chosen: the project may have changed since.
    QObject::connect(a, &QAction::triggered, menu, [id] {
      prjObjLib_S* p = prjMgr_C::g_GetPrjMgr().GetPrjObjLib();
      auto* m = p && p->IsOpen() ? static_cast<kdzMap_S*>(p->FindObj(id, OBJ_MAP)) : nullptr;
      if (m && !m->IsDeleted()) AddMapView(m, true);
    });
    v.mapItems.push_back(a);
  }
}

void AddViewCommandsToMapMenu(CMainFrame* frame) {
  QMenu* menu = MapMenu(frame);
  if (!menu) return;
  menu->addSeparator();
  for (int id : {ID_MAP_NEW_ROUTE, ID_MAP_SHOW_CALIB, ID_MAP_SHOW_EXTPOI, ID_MAP_SHOW_INFOTIP})
    if (QAction* a = MapViewCommand(id)) menu->addAction(a);
  QObject::connect(menu, &QMenu::aboutToShow, frame, [menu] {
    RefreshViewCommands();
    FillMapList(menu);
  });
}

}  // namespace

QAction* MapViewCommand(int id) {
  auto it = Views().viewCommands.find(id);
  return it == Views().viewCommands.end() ? nullptr : it->second;
}

CMainAreaMapWnd* GetMainAreaMapWnd() {
  return GetMainMapView();
}

void UpdateMapButtonTips() {
  MapViews_S& v = Views();
  if (v.shown) v.shown->View().UpdateButtonTips();
  for (CMapViewWnd* wnd : v.kept) wnd->View().UpdateButtonTips();
}

void InstallMapJoin() {
  InstallMapServices();
  JoinMapToFrame();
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
  JoinMapToFrame();
  frame->AddLangTextHook(UpdateMapButtonTips);
  MapViews_S& v = Views();
  MapSyncTarget_I* webMap = v.webMap;
  v = MapViews_S();
  v.webMap = webMap;
  v.doc = doc;
  MakeViewCommands(frame);
  AddViewCommandsToMapMenu(frame);
  auto* wnd = new CMapViewWnd(frame);
  v.shown = nullptr;
  ShowInSlot(wnd);
  Watch(wnd);
  if (QAction* a = frame->Command(ID_INSERT_MAP))
    QObject::connect(a, &QAction::triggered, frame, [doc] { doc->OnInsertMap(); });
  ConnectDocMapCommands(frame);
  RefreshViewCommands();
}

CMainAreaMapWnd* AddMapView(kdzMap_S* map, bool show) {
  CMainFrame* frame = GetMainFrame();
  MapViews_S& v = Views();
  if (!frame || !map || !v.shown) return nullptr;
  CMapViewWnd* wnd = nullptr;
  if (auto it = v.byMap.find(map); it != v.byMap.end()) wnd = it->second;
  // The first map takes the frame's empty view; later maps get their own.
  if (!wnd) {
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
  wnd->setWindowTitle(MapTitle(map));
  SizeToPage(frame, wnd);
  CMainAreaMapWnd& view = wnd->View();
  view.ResetView();
  view.OnSize(wnd->size());
  view.SetCurrentMap(map);
  const bool global = map->fMapGlobal == 1;
  if (global && view.ShowBlankMap()) view.CreateBlankMapImage();
  if (show) {
    if (global) {
      if (!view.HasPicture() && view.ShowBlankMap()) view.CreateBlankMapImage();
    } else {
      view.LoadMapImage(
          QString::fromStdU16String(GetMapImagePath(prjMgr_C::g_GetPrjMgr(), map).u16string()));
    }
    view.UpdateZoomButtons();
    view.ShowMapInPage();
    view.ZoomToFit();
  }
  wnd->update();
  RefreshViewCommands();
  ShowRasterMapRefusals();
  return &view;
}

void SetMapViewWebSync(MapSyncTarget_I* target) {
  MapViews_S& v = Views();
  v.webMap = target;
  if (v.shown) v.shown->View().SetWebMapSync(target);
  for (CMapViewWnd* wnd : v.kept) wnd->View().SetWebMapSync(target);
}

void CloseMapViews() {
  MapViews_S& v = Views();
  for (CMapViewWnd* wnd : std::vector<CMapViewWnd*>(v.kept)) delete wnd;
  v.kept.clear();
  v.byMap.clear();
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
  std::unique_ptr<QPrintPreviewDialog> dialog(
      MakeMapPrintPreview(*view, GetAppPrinter(), GetMainFrame()));
  dialog->exec();
}
