/*
 * Ties the photo manager and the photo commands to the main window and the command services.
 * InstallPhotoJoin registers the manager and the logger's binding callback, and RemovePhotoJoin
 * takes both back and joins the KMZ writer. ConnectPhotoCommands hooks the menu commands to their
 * handlers and enabling rules, then adds toolbar twins that trigger the menu actions, so a button
 * and its menu entry run the same handler.
 */
#include "app/prod/photojoin.h"

#include <QtGui/QAction>
#include <QtWidgets/QStyle>
#include <QtWidgets/QToolBar>

#include "app/prod/cmdrules.h"
#include "app/prod/loggerjoin.h"
#include "app/prod/mainframe.h"
#include "app/prod/shellui.h"
#include "photo/photocmdobj.h"
#include "photo/photomgr.h"
#include "store/command/cmdsvc.h"
#include "store/command/prjcmdobj.h"

namespace {

// Labels and pattern lists alternate, separated by bars; a double bar ends the string.
constexpr char kKmzFilter[] = "Google Earth KMZ File (*.kmz)|*.kmz||";
constexpr char kMediaFilter[] =
    "Media File (all media "
    "type)|*.BMP;*.DIB;*.RLE;*.JPG;*.JPEG;*.JPE;*.JFIF;*.GIF;*.TIF;*.TIFF;*.PNG;*dvr-ms;*.mid;*."
    "rmi;*.midi;*.asf;*.wm;*.wma;*.wmv;*.wmd;*.avi;*.wav;*.snd;*.au;*aif;*.aifc;*.aiff;*.mp3;*."
    "wax;*.m3u;*.wpl;*.wvx;*.wmx;*.mpeg;*.mpg;*.mlv;*.mp2;*.mpa;*.mpe;*.ifo;*.vob;*.mov;*.mp4|BMP "
    "(*.BMP;*.DIB;*.RLE)|*.BMP;*.DIB;*.RLE|JPEG (*.JPG;*.JPEG;*.JPE;*.JFIF)|*.JPG;*.JPEG;*.JPE;*."
    "JFIF|GIF (*.GIF)|*.GIF|TIFF (*.TIF;*.TIFF)|*.TIF;*.TIFF|PNG (*.PNG)|*.PNG|All files|*.*||";

// A toolbar button running the menu command, enabled as it is.
void AddToolbarTwin(CMainFrame* frame, QToolBar* bar, QAction* before, int menuId, int twinId,
                    QStyle::StandardPixmap icon) {
  QAction* menu = frame->Command(menuId);
  if (!bar || !menu) return;
  auto* twin = new QAction(
      menu->icon().isNull() ? frame->style()->standardIcon(icon) : menu->icon(), QString(), bar);
  MakeToolbarTwin(twin, menu);
  twin->setObjectName(QStringLiteral("cmd%1").arg(twinId));
  twin->setData(twinId);
  // Copied once here, because the changed signal below reports only later changes.
  twin->setEnabled(menu->isEnabled());
  QObject::connect(twin, &QAction::triggered, menu, &QAction::trigger);
  // The twin is the context object, so the connection ends when the twin is destroyed and the
  // lambda never touches a dead button.
  QObject::connect(menu, &QAction::changed, twin,
                   [menu, twin] { twin->setEnabled(menu->isEnabled()); });
  // A null before appends the twin at the end of the bar.
  bar->insertAction(before, twin);
}

}  // namespace

void InstallPhotoJoin() {
  CPhotoManager& mgr = CPhotoManager::g_GetPhotoMgr();
  GetCmdServices().photos = &mgr;
  SetLoggerPhotoBinder([] { CPhotoManager::g_GetPhotoMgr().BindByTime(); });
  photoCmdObj_C::g_GetPhotoCmdObj();
}

void RemovePhotoJoin() {
  CPhotoManager& mgr = CPhotoManager::g_GetPhotoMgr();
  // Cleared only while it still points to this manager; an object registered by someone else
  // stays.
  if (GetCmdServices().photos == &mgr) GetCmdServices().photos = nullptr;
  SetLoggerPhotoBinder(nullptr);
  mgr.JoinKmzWriter();
}

void LoadPrjPhotos() {
  CPhotoManager::g_GetPhotoMgr().LoadPrjPhotos();
}

void OnExportKmz() {
  ShellFileDlg_S request;
  request.save = true;
  request.filter = QString::fromLatin1(kKmzFilter);
  request.defaultExt = QStringLiteral("kmz");
  const QStringList chosen = ShellFileDialog(request, GetMainFrame());
  // An empty list or an empty first name ends the command without an export.
  if (chosen.isEmpty() || chosen.first().isEmpty()) return;
  prjCmdObj_C::g_GetPrjCmdObj().ExportKmz(chosen.first());
}

void OnAddMediaFiles() {
  ShellFileDlg_S request;
  request.multiple = true;
  request.filter = QString::fromLatin1(kMediaFilter);
  const QStringList chosen = ShellFileDialog(request, GetMainFrame());
  if (chosen.isEmpty()) return;
  photoCmdObj_C::g_GetPhotoCmdObj().AddMediaFromFiles(chosen);
}

void ConnectPhotoCommands(CMainFrame* frame) {
  if (!frame) return;
  // Connects the handler if the command has an action, and sets the rule in either case. A null
  // rule falls back to kProjectOpen, as for the Google Earth view, KMZ export and media commands
  // below.
  auto hook = [frame](int id, auto fn, CMainFrame::RuleFn rule) {
    if (QAction* a = frame->Command(id)) QObject::connect(a, &QAction::triggered, frame, fn);
    if (rule)
      frame->SetCommandRule(id, rule);
    else
      frame->SetCommandRule(id, CMainFrame::kProjectOpen);
  };
  hook(
      ID_VIEW_GOOGLE_EARTH, [] { prjCmdObj_C::g_GetPrjCmdObj().ViewInGoogleEarth(); }, nullptr);
  hook(
      ID_EXPORT_KMZ, [] { OnExportKmz(); }, nullptr);
  hook(
      ID_ADD_MEDIA_FILES, [] { OnAddMediaFiles(); }, nullptr);
  hook(
      ID_REMOVE_PHOTO, [] { photoCmdObj_C::g_GetPhotoCmdObj().RemovePhoto(); }, RuleCurrentPhoto());
  hook(
      ID_WRITE_GPS_INFO, [] { photoCmdObj_C::g_GetPhotoCmdObj().WriteGpsInfoIntoPhotos(); },
      RulePhotos());

  // Looked up after the hooks, so the menu commands are connected even when there is no toolbar.
  QToolBar* bar = frame->findChild<QToolBar*>(QStringLiteral("MainToolBar"));
  if (!bar) return;
  // Before the display time zone, which closes the bar.
  QAction* before = nullptr;
  // If no action carries the label, before stays null and the twins go to the end of the bar.
  for (QAction* a : bar->actions())
    if (bar->widgetForAction(a) == frame->TimeZoneLabel()) before = a;
  // Each twin is inserted before the same action, so the order of these calls is the order of the
  // buttons.
  AddToolbarTwin(frame, bar, before, ID_ADD_MEDIA_FILES, ID_ADD_MEDIA_FILES_TOOLBAR,
                 QStyle::SP_FileDialogNewFolder);
  AddToolbarTwin(frame, bar, before, ID_WRITE_GPS_INFO, ID_WRITE_GPS_INFO_TOOLBAR,
                 QStyle::SP_DialogApplyButton);
  AddToolbarTwin(frame, bar, before, ID_VIEW_GOOGLE_EARTH, ID_VIEW_GOOGLE_EARTH_TOOLBAR,
                 QStyle::SP_ComputerIcon);
  AddToolbarTwin(frame, bar, before, ID_EXPORT_KMZ, ID_EXPORT_KMZ_TOOLBAR, QStyle::SP_DriveFDIcon);
  bar->insertSeparator(before);
  // Comes last, when the rules and twins are in place; a menu action that changes its enabled
  // state here passes it on to its twin.
  frame->UpdateCommands();
}
