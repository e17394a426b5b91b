#pragma once
// Upload Photos to Flickr joined to the main frame: the menu command, its
// twin on the main toolbar, their enabling (a project open with at least one
// photo), and the run that authorizes an account first when none is active.
class CMainFrame;

void ConnectFlickrCommands(CMainFrame* frame);

// Upload Photos to Flickr: the authorization dialog while no account is
// active (anything but OK ends the command: kIdCancel), then the upload
// wizard (kIdOK after its upload, kIdCancel when cancelled).
int RunUploadFlickr();
