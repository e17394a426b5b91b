#pragma once
// The two photo pages joined to the main frame: "Photo View" and
// "Photo List" in their lower-tab slots, each told the tab container it asks
// whether it is shown, and the document's clearing and reloading of them.

class CMainFrame;
class CPhotoListDlg;
class CPhotoMgrDlg;

// Puts the new pages into their slots.
void JoinPhotoPages(CMainFrame* frame);
// The pages in their slots (null before the join or after they are gone).
CPhotoListDlg* GetPhotoListPage();
CPhotoMgrDlg* GetPhotoViewPage();
// Both pages start empty again (a project closed or deleted).
void ClearPhotoPages();
// The viewer alone (the document's emptying).
void ClearPhotoViewPage();
// After a project load: the viewer shows the current photo and the list
// refreshes (each only marks the work while its tab is hidden).
void ShowPhotoPagesAfterLoad();
