/*
 * Makes the photo manager reachable to the command services and the logger, and wires the photo
 * and KMZ commands of the frame. InstallPhotoJoin and RemovePhotoJoin are the two ends of that
 * registration. ConnectPhotoCommands ties each action to a command object, directly or through a
 * handler that first asks for files.
 */
#include "app/prod/joins/photojoin.h"

#include <QtGui/QAction>
#include <QtWidgets/QStyle>

#include "app/prod/frame/cmdrules.h"
#include "app/prod/frame/mainframe.h"
#include "app/prod/frame/shellui.h"
#include "app/prod/joins/loggerjoin.h"
#include "photo/core/photocmdobj.h"
#include "photo/core/photomgr.h"
#include "store/command/cmdsvc.h"
#include "store/command/prjcmdobj.h"
#include "store/project/prjmgr.h"

namespace {

constexpr uint32_t kStrKmzFile = 43848;  // "Google Earth KMZ File (%s)"

}  // namespace

void InstallPhotoJoin() {
  CPhotoManager& mgr = CPhotoManager::g_GetPhotoMgr();
  GetCmdServices().photos = &mgr;
  SetLoggerPhotoBinder([] { CPhotoManager::g_GetPhotoMgr().BindByTime(); });
  photoCmdObj_C::g_GetPhotoCmdObj();
}

void RemovePhotoJoin() {
  CPhotoManager& mgr = CPhotoManager::g_GetPhotoMgr();
  // Clears the slot only while it still holds this manager, so another one registered meanwhile
  // stays.
  if (GetCmdServices().photos == &mgr) GetCmdServices().photos = nullptr;
  // Taken away before the wait on the writer, so the logger can no longer reach the manager
  // through it.
  SetLoggerPhotoBinder(nullptr);
  mgr.JoinKmzWriter();
}

void LoadPrjPhotos() {
  CPhotoManager::g_GetPhotoMgr().LoadPrjPhotos();
}

void OnExportKmz() {
  ShellFileDlg_S request;
  request.save = true;
  request.filter = FileFilterText({{kStrKmzFile, "*.kmz", "*.kmz"}});
  request.defaultExt = QStringLiteral("kmz");
  request.fileName = ProposedFileName(
      QString::fromStdU16String(prjMgr_C::g_GetPrjMgr().GetActivePrjName()), request.defaultExt);
  const QStringList chosen = ShellFileDialog(request, GetMainFrame());
  // An empty list or an empty first name ends the command before anything is exported.
  if (chosen.isEmpty() || chosen.first().isEmpty()) return;
  prjCmdObj_C::g_GetPrjCmdObj().ExportKmz(chosen.first());
}

void OnAddMediaFiles() {
  ShellFileDlg_S request;
  request.multiple = true;
  request.filter = MediaFileFilter();
  const QStringList chosen = ShellFileDialog(request, GetMainFrame());
  if (chosen.isEmpty()) return;
  photoCmdObj_C::g_GetPhotoCmdObj().AddMediaFromFiles(chosen);
}

void ConnectPhotoCommands(CMainFrame* frame) {
  if (!frame) return;
  // Sets the rule even when the frame lacks the action. A null rule stands for kProjectOpen:
  // viewing, exporting and adding need just an open project, while removing a photo and writing
  // GPS info bring rules of their own.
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

  frame->AddToolbarTwin(ID_ADD_MEDIA_FILES, ID_ADD_MEDIA_FILES_TOOLBAR,
                        QStyle::SP_FileDialogNewFolder);
  frame->AddToolbarTwin(ID_WRITE_GPS_INFO, ID_WRITE_GPS_INFO_TOOLBAR, QStyle::SP_DialogApplyButton);
  frame->AddToolbarTwin(ID_VIEW_GOOGLE_EARTH, ID_VIEW_GOOGLE_EARTH_TOOLBAR,
                        QStyle::SP_ComputerIcon);
  frame->AddToolbarTwin(ID_EXPORT_KMZ, ID_EXPORT_KMZ_TOOLBAR, QStyle::SP_DriveFDIcon);
  // Runs last, so that the rules and twins set above are taken into account.
  frame->UpdateCommands();
}
