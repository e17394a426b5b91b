/*
 * Asks for a folder and passes it on to be searched for media. OnAddMediaFolder consults two
 * replaceable functions, one for running the dialog and one for receiving the folder; both are
 * read at each run, so a replacement takes effect at the next command.
 */
#include "app/prod/joins/folderjoin.h"

#include <QtGui/QAction>

#include "app/prod/dialogs/xfolderdlg.h"
#include "app/prod/frame/mainframe.h"
#include "app/prod/frame/recentlist.h"
#include "photo/core/photocmdobj.h"

namespace {

std::function<int(CXFolderDialog&)> g_runner;
std::function<bool(const QString&)> g_target;

}  // namespace

void SetFolderDialogRunner(std::function<int(CXFolderDialog& dlg)> runner) {
  g_runner = std::move(runner);
}

void SetAddMediaFolderTarget(std::function<bool(const QString& folder)> target) {
  g_target = std::move(target);
}

void OnAddMediaFolder() {
  CXFolderDialog dlg(AppProfileKeyPath(), GetMainFrame());
  const int answer = g_runner ? g_runner(dlg) : dlg.DoModal();
  if (answer != 1) return;
  const QString folder = dlg.GetSelectedFolder();
  // An OK with no folder selected ends the command like a cancel, so no receiver sees an empty
  // path.
  if (folder.isEmpty()) return;
  if (g_target)
    g_target(folder);
  else
    photoCmdObj_C::g_GetPhotoCmdObj().AddMediaFromFolder(folder);
}

void ConnectFolderCommands(CMainFrame* frame) {
  if (!frame) return;
  if (QAction* a = frame->Command(ID_ADD_MEDIA_FOLDER))
    QObject::connect(a, &QAction::triggered, frame, [] { OnAddMediaFolder(); });
  frame->SetCommandRule(ID_ADD_MEDIA_FOLDER, CMainFrame::kProjectOpen);
  frame->UpdateCommands();
}
