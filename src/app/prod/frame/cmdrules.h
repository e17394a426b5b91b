#pragma once
// The terms the main frame's enabling rules are made of: a project is open,
// the open project's track count, the photo manager's photos and current
// photo. A map picture and a pressed view option are the map view's and the
// view options' own answers, which their join functions hand to the frame
// as functions.
#include "app/prod/frame/mainframe.h"

// Tracks of the open project; 0 when none is open.
int OpenPrjTrackCount();

// Rule functions for CMainFrame::SetCommandRule.
// The open project holds at least n tracks.
CMainFrame::RuleFn RuleTracksAtLeast(int n);
// A project is open and the photo manager holds photos.
CMainFrame::RuleFn RulePhotos();
// A project is open and the photo manager has a current photo.
CMainFrame::RuleFn RuleCurrentPhoto();
// A project is open and more answers true (a map picture, say).
CMainFrame::RuleFn RuleProjectOpenAnd(CMainFrame::RuleFn more);
