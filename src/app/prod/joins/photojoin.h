#pragma once
// The photo manager and the photo command object joined to the application
// shell: the manager becomes the command services' photo manager and the
// Read Log binder, and the frame's photo, KMZ and Google Earth commands (menu
// entries and their toolbar twins) run the command objects.
class CMainFrame;

// Registers the photo manager; called at start-up, before the start-up
// project opens.
void InstallPhotoJoin();
// Unregisters it and waits for a running photo writer (exit).
void RemovePhotoJoin();

// Toolbar twins of the menu commands.
enum : int {
  ID_ADD_MEDIA_FILES_TOOLBAR = 33000,
  ID_WRITE_GPS_INFO_TOOLBAR = 33001,
  ID_VIEW_GOOGLE_EARTH_TOOLBAR = 33003,
  ID_EXPORT_KMZ_TOOLBAR = 33004,
};

// Connects View in Google Earth (32969, 33003), Export as KMZ (32971,
// 33004), Add Media From Files (32992, 33000), Remove Photo (32975) and
// Write GPS Info (32977, 33001), with their enabling rules.
void ConnectPhotoCommands(CMainFrame* frame);

// The frame's handlers: a file dialog, then the command object.
void OnExportKmz();
void OnAddMediaFiles();

// The document's part after a project load: the photo manager rebuilds its
// lists.
void LoadPrjPhotos();
