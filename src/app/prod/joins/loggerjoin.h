#pragma once
// The logger commands joined to the application shell: their progress dialog
// and hint box, and the menu entries File > Read Log, Clear Log and Config
// GPS. (Their message boxes and the lower tab pages are the shell services
// of the command objects, cmdshell.h.)
#include <functional>

class CMainFrame;

// Makes the shell the logger commands' shell (progress dialog, hint box, main
// frame as owner). Called at start-up.
void InstallLoggerShell();

// Connects the frame's Read Log (32995, 32998), Clear Log (32996) and
// Config GPS (32997) commands to the logger commands and enables them.
void ConnectLoggerCommands(CMainFrame* frame);

// Config GPS: the logger configuration dialog, modal over the main frame.
void RunGPSConfigDlg();

// What re-binds photos and media by time after a Read Log took tracks over;
// the photo manager sets it once it exists (an empty function: nothing).
void SetLoggerPhotoBinder(std::function<void()> binder);
