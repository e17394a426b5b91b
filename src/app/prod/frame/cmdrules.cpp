/*
 * Builds the frame's enabling rules as functions that ask the project manager and the photo
 * services anew at each call, so an answer follows the current project.
 */
#include "app/prod/frame/cmdrules.h"

#include "store/command/cmdsvc.h"
#include "store/model/kdzmodel.h"
#include "store/project/prjmgr.h"

namespace {

bool PrjOpen() {
  return prjMgr_C::g_GetPrjMgr().IsPrjOpen();
}

}  // namespace

int OpenPrjTrackCount() {
  const prjObjLib_S* prj = prjMgr_C::g_GetPrjMgr().GetPrjObjLib();
  if (!prj || !prj->IsOpen()) return 0;
  ptrList_T<kdzLine_C> lines;
  const int n = prj->GetLines(lines);
  lines.RemoveAll();
  return n;
}

CMainFrame::RuleFn RuleTracksAtLeast(int n) {
  return [n] { return OpenPrjTrackCount() >= n; };
}

CMainFrame::RuleFn RulePhotos() {
  return [] { return PrjOpen() && cmdHasPhotos(); };
}

CMainFrame::RuleFn RuleCurrentPhoto() {
  return [] { return PrjOpen() && cmdGetCurrentPhoto() != nullptr; };
}

// An empty more makes the rule false, and more is not asked while no project is open.
CMainFrame::RuleFn RuleProjectOpenAnd(CMainFrame::RuleFn more) {
  return [more = std::move(more)] { return PrjOpen() && more && more(); };
}
