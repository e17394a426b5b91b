#pragma once
// Add Media From Folder joined to the main frame: the folder dialog with
// history, then the photo command object with the folder the user confirmed.
#include <QtCore/QString>
#include <functional>

class CMainFrame;
class CXFolderDialog;

// Connects Add Media From Folder (32991; its toolbar twin triggers it),
// enabled while a project is open.
void ConnectFolderCommands(CMainFrame* frame);

// The command: asks for a folder and adds its photos and media. A cancelled
// dialog ends it silently.
void OnAddMediaFolder();

// Test seams. runner: runs the dialog in place of DoModal and answers 1 (OK)
// or 2 (Cancel); target: receives the chosen folder in place of the photo
// command object. Empty functions restore the real ones.
void SetFolderDialogRunner(std::function<int(CXFolderDialog& dlg)> runner);
void SetAddMediaFolderTarget(std::function<bool(const QString& folder)> target);
