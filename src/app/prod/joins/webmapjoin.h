#pragma once
// The web map view joined to the main frame: it takes the "Google Map" slot
// of the upper tabs and receives the raster map view's changed zoom.
class CMainFrame;
class CGoogleMapView;

// Puts a new web map view into the slot and points the map views at it.
CGoogleMapView* JoinWebMapPage(CMainFrame* frame);
// Detaches the map views from the web map view before it goes.
void RemoveWebMapJoin();
