/*
 * Connects the frame's options action to a handler that builds the dialog on the stack and runs it
 * until the user closes it.
 */
#include "app/prod/joins/optionsjoin.h"

#include <QtGui/QAction>

#include "app/prod/dialogs/optionsdlg.h"
#include "app/prod/frame/mainframe.h"

int RunOptions() {
  COptionsDlg dlg(GetMainFrame());
  return dlg.DoModal();
}

void ConnectOptionsCommand(CMainFrame* frame) {
  if (!frame) return;
  if (QAction* a = frame->Command(ID_OPTIONS))
    QObject::connect(a, &QAction::triggered, frame, [] { RunOptions(); });
  frame->SetCommandRule(ID_OPTIONS, CMainFrame::kAlways);
}
