#pragma once
// The shell's dialogs joined to the main frame: File > Import Project (the
// project manager in import mode), File > Project Manager, Help > About,
// the icon pool's Icon Manager and Import icons, and the destination
// properties dialog behind the shell's EditDestination.
class CMainFrame;

void ConnectDialogCommands(CMainFrame* frame);

// The commands' own runs, for the frame and for tests.
int RunImportProject();
int RunProjectManager();
int RunIconManager(bool importFirst);
void RunAbout();
