#pragma once
// The track list page joined to the main frame (its lower tab, with the tab
// container it asks whether it is shown), and the place mark properties
// dialog behind the shell's EditPlaceMark.
class CMainFrame;
class CTrackListDlg;

CTrackListDlg* JoinTrackListPage(CMainFrame* frame);
