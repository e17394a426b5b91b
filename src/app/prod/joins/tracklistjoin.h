#pragma once
// The track list page joined to the main frame (its lower tab, with the tab
// container it asks whether it is shown), and the place mark properties
// dialog behind the shell's EditPlaceMark.
#include <QtCore/QString>

class CMainFrame;
class CTrackListDlg;
class kdzPOI_C;

// Puts a new page into its slot and registers the place mark dialog.
CTrackListDlg* JoinTrackListPage(CMainFrame* frame);

// The place mark dialog as EditPlaceMark runs it: a given description is
// stored first; true after OK.
bool RunPlacemarkDialog(kdzPOI_C* poi, const QString& description);
