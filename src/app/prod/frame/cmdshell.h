#pragma once
// The shell's services to the command objects and to the map and photo
// code: the wait cursor, the progress dialog of long commands, message boxes,
// the desktop's programs, the status panes, the lower tab pages, the map
// pop-ups and the place mark and destination properties dialogs.
#include <QtCore/QString>
#include <functional>

class kdzPOI_C;

// Registers them with the command objects (start-up), or removes them.
void InstallCmdShell();
void RemoveCmdShell();

// What opens the place mark properties dialog (the place mark, a description
// to start with) and the destination properties dialog (the place mark, new
// or existing); each answers whether the user pressed OK. The dialogs
// register these when they join the program; without one the answer is
// false.
using PlaceMarkEditorFn = std::function<bool(kdzPOI_C* poi, const QString& description)>;
using DestinationEditorFn = std::function<bool(kdzPOI_C* poi, bool isNew)>;
void SetPlaceMarkEditor(PlaceMarkEditorFn editor);
void SetDestinationEditor(DestinationEditorFn editor);
