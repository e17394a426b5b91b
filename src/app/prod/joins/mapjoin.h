#pragma once
// The map display joined to the application shell: its services (the shared
// zoom for the command objects, the tile builder for the project manager),
// the map editor's views in the "Track Editor" slot, and the document's map
// commands.

class CMainFrame;
class QAction;
class CmyPOIDoc;
class CMainAreaMapWnd;
class CMapViewWnd;
struct kdzMap_S;

// Registers the map display's services; called at start-up, before the
// start-up project opens.
void InstallMapJoin();
void RemoveMapJoin();

// Puts the first map view into the frame's map slot and connects Insert Map
// (32793) to the document.
void ConnectMapCommands(CMainFrame* frame, CmyPOIDoc* doc);

// The view the "Track Editor" tab shows, or null before the frame has one.
CMainAreaMapWnd* GetMainMapView();
CMapViewWnd* GetMainMapWnd();
// The active map view, which the map commands act on; null without one.
CMainAreaMapWnd* GetMainAreaMapWnd();

// Each map view's button tips again in the interface language.
void UpdateMapButtonTips();

// The map commands of the view that no menu carries (add calibration point,
// calibration points, external place marks, information tip, new route),
// as actions of the view's window with their enabling and check marks; the
// view's button timer keeps them current. Null for another id.
QAction* MapViewCommand(int id);

// A view for a map in the map slot (the map's earlier view when it has
// one): its state reset, the map made current, a global map shown blank at
// once. With show the picture is loaded (or the blank map shown) and the
// view fitted to the window.
CMainAreaMapWnd* AddMapView(kdzMap_S* map, bool show);
// Drops every view but the one the slot shows and resets that one.
void CloseMapViews();

// The web map page every map view hands its changed centre and level to
// after painting (null: none); the web map's join sets it.
class MapSyncTarget_I;
void SetMapViewWebSync(MapSyncTarget_I* target);

// Print (57607): the print dialog on the program's printer, then the Track
// Editor's map area on one page. Print Preview (57609): the page in the
// preview window. Both do nothing without a map picture. The frame routes
// the commands and enables them.
void OnMapPrint();
void OnMapPrintPreview();
