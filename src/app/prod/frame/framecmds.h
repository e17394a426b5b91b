#pragma once
// The main frame's own commands joined to their work: Export Track(s) and
// Merge Tracks, the map view's split, delete, properties, printing and print
// preview reached from the menus, Print Setup, the bars' show/hide commands,
// and the enabling of the commands that only need a rule.
#include <QtCore/QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "utDM/ptrlist.h"

class CMainAreaMapWnd;
class CMainFrame;
class QPrinter;
class kdzLine_C;
struct prjObjLib_S;

// What the commands hand their work to. Tests put recording fakes in place;
// a member left empty is the real one.
struct FrameCmdTargets_S {
  // The track selection dialog over tracks with the prompt's string id: the
  // ticked tracks in list order, nothing for anything but OK.
  std::function<std::optional<std::vector<kdzLine_C*>>(uint32_t promptId,
                                                       ptrList_T<kdzLine_C>& tracks)>
      selectTracks;
  std::function<bool(ptrList_T<kdzLine_C>& tracks, const char16_t* path)> exportGpx;
  std::function<bool(ptrList_T<kdzLine_C>& tracks, const char16_t* path)> exportNmea;
  std::function<bool(prjObjLib_S* lib, const char16_t* path, ptrList_T<kdzLine_C>& tracks)>
      exportKml;
  std::function<bool(ptrList_T<kdzLine_C>& tracks, const char16_t* path)> exportCsv;
  std::function<bool(ptrList_T<kdzLine_C>& tracks)> mergeTracks;
  // One of the view's own commands (ID_MAP_...) on the active map view.
  std::function<void(CMainAreaMapWnd& view, int viewCommand)> mapCommand;
  std::function<void()> print;
  std::function<void()> printPreview;
  // The page set-up dialog on the program's printer.
  std::function<void(QPrinter& printer)> pageSetup;
};

// The map's side of the commands; the map's join sets it.
struct FrameMapHooks_S {
  // The active map view, which the map commands act on; null without one.
  std::function<CMainAreaMapWnd*()> activeView;
  std::function<void()> print;
  std::function<void()> printPreview;
};
void SetFrameMapHooks(FrameMapHooks_S hooks);

// Replaces the targets (null: the real ones again). The targets are copied.
void SetFrameCmdTargets(const FrameCmdTargets_S* targets);

// Connects Export Track(s) (33014), Merge Tracks (33018), Split Track
// (33019), Remove Selected Object (32981), Properties (32982), Print
// (57607), Print Preview (57609), Print Setup (57606), the bar commands and
// the rules of the commands that do nothing.
void ConnectFrameCommands(CMainFrame* frame);

// The handlers.
void OnExportTracks();
void OnMergeTracks();
void OnPrintSetup();
