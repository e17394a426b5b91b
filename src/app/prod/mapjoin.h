#pragma once
// The map display joined to the application shell: its services (the shared
// zoom for the command objects, the tile builder for the project manager)
// and the document's map commands.

class CMainFrame;
class CmyPOIDoc;

// Registers the map display's services; called at start-up, before the
// start-up project opens.
void InstallMapJoin();
void RemoveMapJoin();

// Connects Insert Map (32793) to the document.
void ConnectMapCommands(CMainFrame* frame, CmyPOIDoc* doc);
