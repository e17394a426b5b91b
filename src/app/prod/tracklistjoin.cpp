/*
 * Puts a new track list page into the main frame's lower tabs and registers the function that runs
 * the place mark dialog; a null frame gets neither and returns null.
 */
#include "app/prod/tracklistjoin.h"

#include "app/prod/cmdshell.h"
#include "app/prod/mainframe.h"
#include "app/prod/placemarkpropdlg.h"
#include "app/prod/tracklistdlg.h"

bool RunPlacemarkDialog(kdzPOI_C* poi, const QString& description) {
  CPlacemarkPropDlg dlg(poi, GetMainFrame());
  if (!description.isEmpty()) dlg.SaveDescription(description);
  return dlg.Exec();
}

CTrackListDlg* JoinTrackListPage(CMainFrame* frame) {
  if (!frame) return nullptr;
  auto* page = new CTrackListDlg();
  page->SetTabContainer(frame->m_wndLowerTabs);
  frame->SetLowerPage(kPageTrackList, page);
  SetPlaceMarkEditor(&RunPlacemarkDialog);
  return page;
}
