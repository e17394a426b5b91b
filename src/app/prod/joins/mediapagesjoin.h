#pragma once
// The media side of the frame: the "Media List" page in its lower-tab slot,
// and Shift Photo/Media Time (the menu command and
// its toolbar twin) runs the shift dialog and hands its values to the photo
// command object.
#include <functional>

class CMainFrame;
class CMediaListDlg;
class CShiftPhotoTimeDlg;

enum : int { ID_SHIFT_TIME_TOOLBAR = 33006 };

// Puts the media list page into its slot, then connects Shift Photo/Media
// Time (32979, 33006), enabled with a project open and a photo or media
// item, and adds the twin to the main toolbar.
void ConnectMediaCommands(CMainFrame* frame);

// The page in its slot (null before the join or after it is gone).
CMediaListDlg* GetMediaListPage();
// The page starts empty again (a project closed or deleted).
void ClearMediaListPage();

// The frame's handler: the dialog, modal; on OK the time shift with the
// dialog's sign, days, hours, minutes and seconds, or a message when the
// shift would put a time before 1601 (nothing changes then).
void OnShiftTime();

// Tests run the dialog themselves: called with the dialog before it runs.
// Returning false cancels it, as Cancel does.
using ShiftDlgRunner = std::function<bool(CShiftPhotoTimeDlg&)>;
void SetShiftDlgRunner(ShiftDlgRunner runner);
