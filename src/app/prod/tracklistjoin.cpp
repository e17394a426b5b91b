#include "app/prod/tracklistjoin.h"

#include "app/prod/mainframe.h"
#include "app/prod/tracklistdlg.h"

CTrackListDlg* JoinTrackListPage(CMainFrame* frame) {
  if (!frame) return nullptr;
  auto* page = new CTrackListDlg();
  page->SetTabContainer(frame->m_wndLowerTabs);
  frame->SetLowerPage(kPageTrackList, page);
  return page;
}
