/*
 * Runs the shell's dialogs modally over the main frame and ties menu actions to those runs.
 * ConnectDialogCommands goes through the command ids, then hands the shell a function that edits a
 * destination. Each run builds its dialog on the stack, so no state carries over between runs.
 */
#include "app/prod/joins/dialogsjoin.h"

#include <QtGui/QAction>

#include "app/prod/dialogs/aboutdlg.h"
#include "app/prod/dialogs/destpropdlg.h"
#include "app/prod/dialogs/iconmgrdlg.h"
#include "app/prod/dialogs/prjmgrdlg.h"
#include "app/prod/frame/cmdshell.h"
#include "app/prod/frame/mainframe.h"

int RunImportProject() {
  CPrjMgrDlg dlg(GetMainFrame());
  dlg.SetImportFlag(true);
  return dlg.DoModal();
}

int RunProjectManager() {
  CPrjMgrDlg dlg(GetMainFrame());
  return dlg.DoModal();
}

int RunIconManager(bool importFirst) {
  CIconMgrDlg dlg(GetMainFrame());
  dlg.SetImportFlag(importFirst);
  return dlg.DoModal();
}

void RunAbout() {
  CAboutDlg dlg(GetMainFrame());
  dlg.exec();
}

void ConnectDialogCommands(CMainFrame* frame) {
  if (!frame) return;
  auto hook = [frame](int id, auto fn) {
    // The frame is the context object, so the connection ends with it. An id without an action
    // still gets its rule.
    if (QAction* a = frame->Command(id)) QObject::connect(a, &QAction::triggered, frame, fn);
    frame->SetCommandRule(id, CMainFrame::kAlways);
  };
  hook(ID_IMPORT_PROJECT, [] { RunImportProject(); });
  hook(ID_PROJECT_MANAGER, [] { RunProjectManager(); });
  hook(ID_APP_ABOUT, [] { RunAbout(); });
  hook(ID_ICON_MANAGER, [] { RunIconManager(false); });
  hook(ID_IMPORT_ICONS, [] { RunIconManager(true); });
  SetDestinationEditor([](kdzPOI_C* poi, bool isNew) {
    CDestinationProgDlg dlg(poi, isNew, GetMainFrame());
    return dlg.Exec();
  });
}
