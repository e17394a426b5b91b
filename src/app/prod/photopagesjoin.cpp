/*
 * Creates the photo list page, puts it into the main window's lower tabs and remembers it for the
 * functions that clear or refresh it.
 */
#include "app/prod/photopagesjoin.h"

#include <QtCore/QPointer>

#include "app/prod/mainframe.h"
#include "photo/photolistdlg.h"
#include "store/command/cmdsvc.h"

namespace {

// The list page as a lower tab that follows the interface language.
class CPhotoListPage : public CPhotoListDlg, public CLangTextPage_I {
 public:
  void UpdateLangTexts() override { CPhotoListDlg::UpdateLangTexts(); }
};

// The QPointer becomes null when the page is destroyed, so later calls find no page and do
// nothing.
QPointer<CPhotoListDlg>& ListPage() {
  static QPointer<CPhotoListDlg> page;
  return page;
}

}  // namespace

void JoinPhotoPages(CMainFrame* frame) {
  if (!frame) return;
  auto* list = new CPhotoListPage();
  list->SetTabContainer(frame->m_wndLowerTabs);
  frame->SetLowerPage(kPagePhotoList, list);
  ListPage() = list;
}

CPhotoListDlg* GetPhotoListPage() {
  return ListPage().data();
}

void ClearPhotoPages() {
  if (CPhotoListDlg* list = GetPhotoListPage()) list->ClearList();
}

void ShowPhotoPagesAfterLoad() {
  if (CPhotoListDlg* list = GetPhotoListPage()) list->RefreshList(false);
}
