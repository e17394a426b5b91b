/*
 * Creates the speed and altitude page for its lower tab and returns it, or null without a frame.
 */
#include "app/prod/joins/speedaltjoin.h"

#include "app/prod/frame/mainframe.h"
#include "map/speedaltpage.h"

CSpeedAltitudeViewDlg* JoinSpeedAltitudePage(CMainFrame* frame) {
  if (!frame) return nullptr;
  auto* page = new CSpeedAltitudeViewDlg();
  frame->SetLowerPage(kPageSpeedAltitude, page);
  return page;
}
