/*
 * Carries out the frame's export, merge, print, map and bar commands. ConnectFrameCommands ties
 * actions to handlers and sets the rules that enable them; the handlers gather the tracks or the
 * map view and pass the work on through Targets(), a shared table of functions that can be
 * swapped. The map side comes from MapHooks(), read at each call, so hooks may be set after the
 * commands are connected. Connecting needs the frame's actions and bars to exist: a missing one is
 * passed over.
 */
#include "app/prod/frame/framecmds.h"

#include <QtCore/QFileInfo>
#include <QtGui/QAction>
#include <QtPrintSupport/QPageSetupDialog>
#include <QtPrintSupport/QPrinter>
#include <QtWidgets/QDockWidget>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QToolBar>

#include "app/prod/frame/cmdrules.h"
#include "app/prod/frame/mainframe.h"
#include "app/prod/frame/shellui.h"
#include "logger/selecttrackdlg.h"
#include "map/mainmapview.h"
#include "map/mapprint.h"
#include "settings/langstring.h"
#include "store/command/trackcmdobj.h"
#include "store/exchange/csvwriter.h"
#include "store/exchange/gpxwriter.h"
#include "store/exchange/kmlwriter.h"
#include "store/exchange/nmeawriter.h"
#include "store/model/kdzmodel.h"
#include "store/project/prjmgr.h"

namespace {

constexpr uint32_t kStrSelectExport = 255;
constexpr uint32_t kStrExportFailed = 256;
constexpr uint32_t kStrSelectMerge = 343;
constexpr uint32_t kStrGpxFile = 43841;   // "GPX File(%s)"
constexpr uint32_t kStrNmeaFile = 43842;  // "NMEA0183 File(%s)"
constexpr uint32_t kStrKmlFile = 43843;   // "KML File(%s)"
constexpr uint32_t kStrCsvFile = 43844;   // "Excel File(%s)"
constexpr uint32_t kStrMergeFailed = 347;

FrameMapHooks_S& MapHooks() {
  static FrameMapHooks_S hooks;
  return hooks;
}

// Null both before the hook is set and when the hook has no view, so callers test one pointer.
CMainAreaMapWnd* ActiveMapView() {
  return MapHooks().activeView ? MapHooks().activeView() : nullptr;
}

// The functions look up the hooks, the main frame and the command object when called, not when the
// table is built, so the table stays valid when these are set later.
FrameCmdTargets_S RealTargets() {
  FrameCmdTargets_S t;
  t.selectTracks = [](uint32_t promptId,
                      ptrList_T<kdzLine_C>& tracks) -> std::optional<std::vector<kdzLine_C*>> {
    CSelectTrackDlg dlg(tracks, GetMainFrame());
    dlg.SetPromptId(promptId);
    if (dlg.exec() != QDialog::Accepted) return std::nullopt;
    return dlg.CheckedTracks();
  };
  t.exportGpx = [](ptrList_T<kdzLine_C>& l, const char16_t* p) { return ExportGpx(l, p); };
  t.exportNmea = [](ptrList_T<kdzLine_C>& l, const char16_t* p) { return ExportNmea(l, p); };
  t.exportKml = [](prjObjLib_S* lib, const char16_t* p, ptrList_T<kdzLine_C>& l) {
    return ExportKml(lib, p, l);
  };
  t.exportCsv = [](ptrList_T<kdzLine_C>& l, const char16_t* p) { return ExportCsv(l, p); };
  t.mergeTracks = [](ptrList_T<kdzLine_C>& l) {
    return trackCmdObj_C::g_GetTrackCmdObj().MergeTracks(l);
  };
  t.mapCommand = [](CMainAreaMapWnd& view, int id) { view.OnMapCommand(id); };
  t.print = [] {
    if (MapHooks().print) MapHooks().print();
  };
  t.printPreview = [] {
    if (MapHooks().printPreview) MapHooks().printPreview();
  };
  t.pageSetup = [](QPrinter& printer) {
    QPageSetupDialog dlg(&printer, GetMainFrame());
    dlg.exec();
  };
  return t;
}

FrameCmdTargets_S& Targets() {
  static FrameCmdTargets_S targets = RealTargets();
  return targets;
}

// The open project's library and its tracks; null when none is open.
prjObjLib_S* ProjectTracks(ptrList_T<kdzLine_C>& tracks) {
  prjObjLib_S* prj = prjMgr_C::g_GetPrjMgr().GetPrjObjLib();
  if (!prj || !prj->IsOpen()) return nullptr;
  prj->GetLines(tracks);
  return prj;
}

// The tracks the user ticks, in list order; nothing for Cancel.
std::optional<std::vector<kdzLine_C*>> AskTracks(uint32_t promptId, size_t atLeast,
                                                 prjObjLib_S*& prj) {
  // Nothing comes back in three cases: no open project, fewer than atLeast tracks, or Cancel.
  // atLeast counts the project's tracks, not the ticked ones: with 5 tracks and atLeast 2, a list
  // of one ticked track still passes.
  ptrList_T<kdzLine_C> all;
  prj = ProjectTracks(all);
  std::optional<std::vector<kdzLine_C*>> chosen;
  if (prj && static_cast<size_t>(all.GetCount()) >= atLeast)
    chosen = Targets().selectTracks(promptId, all);
  all.RemoveAll();
  return chosen;
}

void ShowError(uint32_t id) {
  ShellMessageBox(Lang(id), kMbOK | kMbIconError, GetMainFrame());
}

// The writer for a file's extension, whatever its case ("trip.GPX" is GPX).
bool WriteTracks(prjObjLib_S* prj, const QString& path, ptrList_T<kdzLine_C>& tracks) {
  // suffix() takes what follows the last dot, so trip.gpx.txt counts as txt, matches no writer and
  // ends in false, which the caller reports as a failed export.
  const QString ext = QFileInfo(path).suffix().toLower();
  // Kept in a local because the writers get a bare pointer into it, which must last until they
  // return.
  const std::u16string p = path.toStdU16String();
  FrameCmdTargets_S& t = Targets();
  if (ext == u"gpx") return t.exportGpx(tracks, p.c_str());
  if (ext == u"nmea") return t.exportNmea(tracks, p.c_str());
  if (ext == u"kml") return t.exportKml(prj, p.c_str(), tracks);
  if (ext == u"csv") return t.exportCsv(tracks, p.c_str());
  return false;
}

// A map command routed to the active map view, enabled by the view's own
// rule for its command; without a view it is off and does nothing.
void RouteToMapView(CMainFrame* frame, int id, int viewCommand) {
  // Captures the command id, not the view: the active view is looked up at each call, as it may
  // change or go away between calls.
  auto enabled = [viewCommand] {
    CMainAreaMapWnd* view = ActiveMapView();
    return view && view->MapCommandState(viewCommand).enabled;
  };
  if (QAction* a = frame->Command(id))
    QObject::connect(a, &QAction::triggered, frame, [viewCommand, enabled] {
      // The rule is asked again: what it answered when the menu showed may
      // have changed since.
      if (enabled()) Targets().mapCommand(*ActiveMapView(), viewCommand);
    });
  frame->SetCommandRule(id, enabled);
}

bool MapPicture() {
  CMainAreaMapWnd* view = ActiveMapView();
  return view && view->HasPicture();
}

void ConnectBars(CMainFrame* frame) {
  const struct {
    int id;
    QWidget* bar;
  } bars[] = {
      {ID_VIEW_MENU_BAR, frame->menuBar()},
      {ID_VIEW_TOOL_BAR, frame->MainToolBar()},
      {ID_VIEW_STATUS_BAR, frame->MainStatusBar()},
      {ID_VIEW_WND_TABS, frame->TabBar()},
  };
  for (const auto& b : bars) {
    QWidget* bar = b.bar;
    if (!bar) continue;
    if (QAction* a = frame->Command(b.id))
      QObject::connect(a, &QAction::triggered, frame, [frame, bar] {
        // isHidden() tells whether the bar itself was hidden; isVisible() would also be false
        // while the window is not shown, and the bar would then toggle the wrong way.
        bar->setVisible(bar->isHidden());
        frame->UpdateCommands();
      });
    // The item stays enabled while its bar is hidden, else the bar could not be brought back from
    // it.
    frame->SetCommandRule(b.id, CMainFrame::kAlways);
    frame->SetCommandChecked(b.id, [bar] { return !bar->isHidden(); });
  }
  // The other bar ids name bars the frame does not have: they stay off and
  // unticked, as the kit leaves a missing bar's item.
}

}  // namespace

void SetFrameMapHooks(FrameMapHooks_S hooks) {
  MapHooks() = std::move(hooks);
}

// Null restores the whole real table. Otherwise the empty members of a copy are filled from a
// fresh real table, so the handlers can call a member without testing it, and nothing of an
// earlier replacement stays behind.
void SetFrameCmdTargets(const FrameCmdTargets_S* targets) {
  FrameCmdTargets_S real = RealTargets();
  if (!targets) {
    Targets() = real;
    return;
  }
  FrameCmdTargets_S t = *targets;
  if (!t.selectTracks) t.selectTracks = real.selectTracks;
  if (!t.exportGpx) t.exportGpx = real.exportGpx;
  if (!t.exportNmea) t.exportNmea = real.exportNmea;
  if (!t.exportKml) t.exportKml = real.exportKml;
  if (!t.exportCsv) t.exportCsv = real.exportCsv;
  if (!t.mergeTracks) t.mergeTracks = real.mergeTracks;
  if (!t.mapCommand) t.mapCommand = real.mapCommand;
  if (!t.print) t.print = real.print;
  if (!t.printPreview) t.printPreview = real.printPreview;
  if (!t.pageSetup) t.pageSetup = real.pageSetup;
  Targets() = std::move(t);
}

// Asks for tracks, then for a path, then writes. Cancel at either question ends without a message;
// a failed write shows one.
void OnExportTracks() {
  prjObjLib_S* prj = nullptr;
  const auto chosen = AskTracks(kStrSelectExport, 1, prj);
  if (!chosen) return;
  ShellFileDlg_S request;
  request.save = true;
  request.filter = FileFilterText({{kStrGpxFile, "*.gpx", "*.gpx"},
                                   {kStrNmeaFile, "*.nmea", "*.nmea"},
                                   {kStrKmlFile, "*.kml", "*.kml"},
                                   {kStrCsvFile, "*.csv", "*.csv"}});
  request.defaultExt = QStringLiteral("gpx");
  // One track is proposed by its own name, several by the project's.
  const char16_t* name =
      chosen->size() == 1 && chosen->front()->fName ? chosen->front()->fName : nullptr;
  // Ticking one track named Lake proposes Lake; ticking three, or one whose fName is null,
  // proposes the active project's name.
  request.fileName =
      ProposedFileName(name ? QString::fromUtf16(name)
                            : QString::fromStdU16String(prjMgr_C::g_GetPrjMgr().GetActivePrjName()),
                       request.defaultExt);
  const QStringList paths = ShellFileDialog(request, GetMainFrame());
  if (paths.isEmpty() || paths.first().isEmpty()) return;
  ptrList_T<kdzLine_C> tracks;
  for (kdzLine_C* t : *chosen) tracks.AddTail(t);
  const bool ok = WriteTracks(prj, paths.first(), tracks);
  tracks.RemoveAll();
  if (!ok) ShowError(kStrExportFailed);
}

void OnMergeTracks() {
  prjObjLib_S* prj = nullptr;
  const auto chosen = AskTracks(kStrSelectMerge, 2, prj);
  if (!chosen) return;
  // AskTracks only made sure that the project has two tracks; fewer ticked ones fall through to
  // the same message as a failed merge.
  if (chosen->size() >= 2) {
    ptrList_T<kdzLine_C> tracks;
    for (kdzLine_C* t : *chosen) tracks.AddTail(t);
    const bool ok = Targets().mergeTracks(tracks);
    tracks.RemoveAll();
    if (ok) return;
  }
  ShowError(kStrMergeFailed);
}

void OnPrintSetup() {
  Targets().pageSetup(GetAppPrinter());
}

// Meant to run once per frame: a second run would connect the handlers again, so one click would
// run them twice and a bar would be hidden and shown at once.
void ConnectFrameCommands(CMainFrame* frame) {
  if (!frame) return;
  auto hook = [frame](int id, std::function<void()> fn) {
    if (QAction* a = frame->Command(id)) QObject::connect(a, &QAction::triggered, frame, fn);
  };
  hook(ID_EXPORT_TRACKS, [] { OnExportTracks(); });
  // The same minimum as in the handler, so the item is off when AskTracks would return nothing for
  // want of tracks; Merge does likewise with 2.
  frame->SetCommandRule(ID_EXPORT_TRACKS, RuleTracksAtLeast(1));
  hook(ID_MERGE_TRACKS, [] { OnMergeTracks(); });
  frame->SetCommandRule(ID_MERGE_TRACKS, RuleTracksAtLeast(2));

  // Undo and Redo are the map view's buttons, enabled as they are.
  RouteToMapView(frame, ID_EDIT_UNDO, ID_MAPBTN_UNDO);
  RouteToMapView(frame, ID_EDIT_REDO, ID_MAPBTN_REDO);
  RouteToMapView(frame, ID_SPLIT_TRACK, ID_MAP_SPLIT_TRACK);
  RouteToMapView(frame, ID_REMOVE_SELECTED, ID_MAP_DELETE_SELECTED);
  RouteToMapView(frame, ID_PROPERTIES, ID_MAP_PROPERTIES);

  // Printing shows the map view's picture: nothing to print without one.
  hook(ID_FILE_PRINT, [] {
    if (MapPicture()) Targets().print();
  });
  hook(ID_FILE_PRINT_PREVIEW, [] {
    if (MapPicture()) Targets().printPreview();
  });
  frame->SetCommandRule(ID_FILE_PRINT, RuleProjectOpenAnd(&MapPicture));
  frame->SetCommandRule(ID_FILE_PRINT_PREVIEW, RuleProjectOpenAnd(&MapPicture));
  hook(ID_FILE_PRINT_SETUP, [] { OnPrintSetup(); });
  // Needs neither a project nor a picture: the page set-up works on the program's printer.
  frame->SetCommandRule(ID_FILE_PRINT_SETUP, CMainFrame::kAlways);

  ConnectBars(frame);

  // Commands that do nothing but have their rule.
  frame->SetCommandRule(ID_ALWAYS_HOT_START, CMainFrame::kAlways);
  frame->SetCommandRule(ID_IMPORT_DEST_FILE, CMainFrame::kAlways);
  frame->SetCommandRule(ID_EXPORT_DEST_FILE, CMainFrame::kAlways);
  frame->SetCommandRule(ID_SAVE_AS_TEMPLATE, CMainFrame::kProjectOpen);

  // The folder command's button; the folder dialog's join connects the menu
  // command, which the button triggers.
  frame->AddToolbarTwin(ID_ADD_MEDIA_FOLDER, ID_ADD_MEDIA_FOLDER_TOOLBAR, QStyle::SP_DirOpenIcon);
  frame->UpdateCommands();
}
