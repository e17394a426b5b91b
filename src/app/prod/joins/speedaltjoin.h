#pragma once
// The speed/altitude page joined to the main frame: it takes the page's slot
// of the lower tabs. The charts subscribe to the hub themselves.
class CMainFrame;
class CSpeedAltitudeViewDlg;

// Puts a new page, with the distance unit of the options, into the slot.
CSpeedAltitudeViewDlg* JoinSpeedAltitudePage(CMainFrame* frame);
