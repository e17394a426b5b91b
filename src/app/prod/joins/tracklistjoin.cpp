/*
 * Creates the track list page for its lower tab and registers the place mark dialog as the shell's
 * editor.
 */
#include "app/prod/joins/tracklistjoin.h"

#include "app/prod/dialogs/placemarkpropdlg.h"
#include "app/prod/frame/cmdshell.h"
#include "app/prod/frame/mainframe.h"
#include "app/prod/pages/tracklistdlg.h"

bool RunPlacemarkDialog(kdzPOI_C* poi, const QString& description) {
  CPlacemarkPropDlg dlg(poi, GetMainFrame());
  // Runs before the dialog opens; an empty description skips it, so it cannot be used to blank the
  // text.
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
