// What the command objects, the undo records, the destination set and the
// map and photo layers need of the layers above them: the document's project
// operations, the photo manager, the shared zoom model of the maps, and the
// shell's services (wait cursor, progress dialog, message boxes, desktop
// hand-over, status panes, lower tab pages, map pop-ups, place mark and
// destination dialogs). The shell, the photo layer and the map layer
// implement these and register them at start-up; until they do, the store
// runs without them (no photos, no zoom, no cursor, no dialog, no message).
#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <cstdint>
#include <memory>
#include <vector>

#include "store/project/shellsvc.h"

class CPhoto;      // a photo item of the photo manager; opaque here
class CMediaItem;  // a media item of the photo manager; opaque here
class kdzPOI_C;
struct kdzTagFile_S;

// The document's project operations, texts as the framework's strings. Each
// does its work through the project manager, shows the message of a failure
// itself and answers success.
class cmdDocument_I : public prjDocument_I {
 public:
  virtual bool NewPrj(const QString& name, const QString& templateName) = 0;
  virtual bool OpenPrj(const QString& name) = 0;
  virtual bool SaveAsPrj(const QString& name) = 0;
  virtual bool SavePrjAsTemplate(const QString& name) = 0;
  virtual bool DeletePrj(const QString& name) = 0;
  // The name the import produced (empty when it stopped before a project
  // was made).
  virtual QString ImportPrj(const QString& file) = 0;
  virtual bool ExportPrj(const QString& file, const QString& name) = 0;

 protected:
  ~cmdDocument_I() = default;
};

// Progress callback of long photo-manager work: position 0 to 100, the step
// text and the caller's data; false stops the work.
typedef bool (*cmdProgressFn)(int position, QString text, void* user);

// A photo's position as a move of its place mark sets it.
struct cmdPhotoPos_S {
  double longitude = 0;
  double latitude = 0;
  double altitude = 0;
  uint8_t hasPosition = 0;
  uint8_t positionChanged = 0;  // not yet written into the file

  bool operator==(const cmdPhotoPos_S&) const = default;
};

// The photo and media manager of the open project.
class cmdPhotoMgr_I {
 public:
  // Appends every photo attached to the place mark, in list order; the count
  // appended (0 for null).
  virtual int GetPhotosOfObj(std::vector<CPhoto*>& out, kdzPOI_C* poi) = 0;
  // Takes the photo out of the project (its file record and links too); when
  // it was the last attached file of an automatic place mark, that place
  // mark is deleted. True when it was (the user's place marks stay).
  virtual bool RemovePhoto(CPhoto* photo) = 0;
  // The photo of a path, loaded when not in the project yet; null when the
  // file is no readable picture.
  virtual CPhoto* AddPhoto(const QString& path) = 0;
  // The photo of the first photo file attached to the place mark, or null.
  virtual CPhoto* GetObjPhoto(kdzPOI_C* poi) = 0;

  virtual QString GetPhotoPath(CPhoto* photo) = 0;
  // Clockwise degrees (0, 90 or 270) the photo's picture is shown turned by
  // from how its file stores it: a view drawing the file turns it as much.
  virtual int GetPhotoShownTurn(CPhoto* photo) { return 0; }
  virtual kdzTagFile_S* GetPhotoFile(CPhoto* photo) = 0;
  // Sets the photo's place mark and its manually-attached flag.
  virtual void SetPhotoPlaceMark(CPhoto* photo, kdzPOI_C* poi, bool manual) = 0;
  virtual cmdPhotoPos_S GetPhotoPosition(CPhoto* photo) = 0;
  virtual void SetPhotoPosition(CPhoto* photo, const cmdPhotoPos_S& pos) = 0;

  // The photo the photo pages show, or null.
  virtual CPhoto* GetCurrentPhoto() = 0;
  // The place mark the photo is bound to, or null.
  virtual kdzPOI_C* GetPhotoPlaceMark(CPhoto* photo) = 0;
  // The media item the media page plays, or null.
  virtual CMediaItem* GetCurrentMedia() = 0;
  virtual kdzPOI_C* GetMediaPlaceMark(CMediaItem* media) = 0;
  virtual bool HasPhotos() = 0;
  // Media items of the open project (the Shift Time rule wants photos or
  // media).
  virtual int GetMediaItemCount() { return 0; }
  // The private folder of the thumbnails.
  virtual QString GetThumbFolder() = 0;
  // The photo's file name without its folder.
  virtual QString GetPhotoName(CPhoto* photo) = 0;
  // Appends every photo, oldest first; the count appended.
  virtual int GetPhotosInTimeOrder(std::vector<CPhoto*>& out) = 0;
  // Capture time as UTC, FILETIME units (100 ns since 1601).
  virtual int64_t GetPhotoUtcTime(CPhoto* photo) = 0;

  virtual bool ViewInGoogleEarth(int maxPhotoSide) = 0;
  // Writes the KMZ (open 0) or hands the KML to the viewer (open 1); false
  // after a failure (shown) or a cancel (silent).
  virtual bool ExportKmz(const QString& kmzPath, int maxPhotoSide, cmdProgressFn progress,
                         void* user, int open) = 0;

 protected:
  ~cmdPhotoMgr_I() = default;
};

// The zoom model shared by the map views.
class cmdZoom_I {
 public:
  virtual int GetLevel() = 0;
  // Column and row of a position at the current level, truncated toward zero.
  virtual void GeoToPixel(double longitude, double latitude, int32_t* x, int32_t* y) = 0;

 protected:
  ~cmdZoom_I() = default;
};

// The progress dialog of one long command.
class cmdProgressRunner_I {
 public:
  virtual ~cmdProgressRunner_I() = default;
  virtual void SetTitle(const QString& text) = 0;
  virtual void SetButtonText(const QString& text) = 0;
  virtual void SetText(int line, const QString& text) = 0;
  virtual void SetProgress(int range, int position) = 0;
  virtual int GetRange() = 0;
  // Arms the dialog: it appears when the command still runs 500 ms later.
  virtual void StartShow() = 0;
  virtual bool CancelRequested() = 0;
  // Ends the command's use of the dialog; a shown one lingers a moment.
  virtual void Finish() = 0;
};

// Button sets and icons of a message box, numbered as the Windows API does.
enum : int {
  kMbOK = 0x0,
  kMbOKCancel = 0x1,
  kMbYesNoCancel = 0x3,
  kMbYesNo = 0x4,
  kMbIconError = 0x10,
  kMbIconQuestion = 0x20,
  kMbIconWarning = 0x30,
  kMbIconInformation = 0x40,
};

// Answers of a message box.
enum : int { kIdOK = 1, kIdCancel = 2, kIdYes = 6, kIdNo = 7 };

// Panes of the main frame's status bar.
enum : int { kPaneMessage = 0, kPaneLocation = 32810 };

// Pages of the lower tab container, by index.
enum : int {
  kPageTrackList = 0,
  kPageSpeedAltitude = 1,
  kPagePhotoView = 2,
  kPagePhotoList = 3,
  kPageMediaList = 4,
};

// The shell's user-interface services.
class cmdShell_I {
 public:
  virtual void BeginWaitCursor() = 0;
  virtual void EndWaitCursor() = 0;
  virtual std::unique_ptr<cmdProgressRunner_I> NewProgressRunner() = 0;

  // A modal message box titled with the program's name; type is a button
  // set or'ed with an icon (kMb...). The button pressed (kId...).
  virtual int MessageBox(const QString& text, int type) = 0;
  // A message over a list of lines (files) that scrolls, in a box that fits
  // on the screen; a shell without one shows the lines in the message.
  virtual void ListMessageBox(const QString& text, const QStringList& lines, int type);
  // Opens an address, or a file (a file: address), with the desktop's
  // program for it; false when none took it.
  virtual bool OpenUrl(const QUrl& url) = 0;
  // Text of a status-bar pane: kPaneMessage or kPaneLocation.
  virtual void SetStatusText(int pane, const QString& text) = 0;
  // Brings a page of the lower tab container to the front (kPage...).
  virtual void SelectLowerTab(int index) = 0;
  // Hides the map views' information pop-up and tip window.
  virtual void HideMapPopups() = 0;
  // The place mark properties dialog; true when the user pressed OK.
  virtual bool EditPlaceMark(kdzPOI_C* poi, const QString& description = {}) = 0;
  // The destination properties dialog for a new or an existing destination;
  // true when the user pressed OK.
  virtual bool EditDestination(kdzPOI_C* poi, bool isNew) = 0;

 protected:
  ~cmdShell_I() = default;
};

// The registered services; each may stay null.
struct cmdServices_S {
  cmdDocument_I* document = nullptr;
  cmdPhotoMgr_I* photos = nullptr;
  cmdZoom_I* zoom = nullptr;
  cmdShell_I* shell = nullptr;
};

cmdServices_S& GetCmdServices();

// The registered photo manager's answers; without one there are no photos.
bool cmdHasPhotos();
CPhoto* cmdGetCurrentPhoto();

// The registered shell's message box, for a text or a string id (loaded in
// the interface language). Without a shell nothing shows and the answer is
// kIdOK for a box with only OK, else kIdCancel.
int cmdMessageBox(const QString& text, int type);
int cmdMessageBox(uint32_t stringId, int type);
// The registered shell's list message; nothing without a shell.
void cmdListMessageBox(const QString& text, const QStringList& lines, int type);

// A file that was not read or written and why, in the interface language.
struct cmdFileRefusal_S {
  QString name, reason;
};
// Tells the user about files that were not read or written: the headline,
// how many for each reason (the most frequent first), and the files with
// their reasons in the list below. Nothing for an empty list.
void cmdFileListMessage(const QString& headline, const std::vector<cmdFileRefusal_S>& files,
                        int type);
// The summary cmdFileListMessage shows above the list: the headline and one
// line per reason with its count.
QString cmdFileListSummary(const QString& headline, const std::vector<cmdFileRefusal_S>& files);
// A Yes/No question with the question icon: true when the user answered
// Yes; never without a shell.
bool cmdAskYesNo(const QString& text);
bool cmdAskYesNo(uint32_t stringId);
// The registered shell's HideMapPopups and SelectLowerTab; nothing without
// a shell.
void cmdHideMapPopups();
void cmdSelectLowerTab(int index);

// Shows the wait cursor for its lifetime (nothing without a shell).
class cmdWaitCursor_S {
 public:
  cmdWaitCursor_S();
  ~cmdWaitCursor_S();
  cmdWaitCursor_S(const cmdWaitCursor_S&) = delete;
  cmdWaitCursor_S& operator=(const cmdWaitCursor_S&) = delete;

 private:
  cmdShell_I* m_shell;
};
