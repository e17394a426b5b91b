/*
 * Creates the photo view and photo list pages, places them in the lower tabs and lets the document
 * clear or refresh them. Each page is remembered in a function-local QPointer that JoinPhotoPages
 * sets and the other functions read through the getters. Those functions do nothing for a page
 * that is not there.
 */
#include "app/prod/joins/photopagesjoin.h"

#include <QtCore/QPointer>

#include "app/prod/document/mydoc.h"
#include "app/prod/frame/mainframe.h"
#include "photo/photolistdlg.h"
#include "photo/photomgrdlg.h"
#include "store/command/cmdsvc.h"

namespace {

// The list page as a lower tab that follows the interface language.
class CPhotoListPage : public CPhotoListDlg, public CLangTextPage_I {
 public:
  void UpdateLangTexts() override { CPhotoListDlg::UpdateLangTexts(); }
};

class CPhotoViewPage : public CPhotoMgrDlg, public CLangTextPage_I {
 public:
  void UpdateLangTexts() override { CPhotoMgrDlg::UpdateLangTexts(); }
};

QPointer<CPhotoMgrDlg>& ViewPage() {
  // Turns null by itself when the page is deleted, so the hooks below may outlive the page.
  static QPointer<CPhotoMgrDlg> page;
  return page;
}

QPointer<CPhotoListDlg>& ListPage() {
  static QPointer<CPhotoListDlg> page;
  return page;
}

}  // namespace

void JoinPhotoPages(CMainFrame* frame) {
  if (!frame) return;
  frame->AddPageClearer(ClearPhotoPages);
  // The document reaches the pages through these two hooks only as plain functions, so they can be
  // set before the pages exist.
  DocViewHooks().clearPhotoView = ClearPhotoViewPage;
  DocViewHooks().showPhotoPages = ShowPhotoPagesAfterLoad;
  auto* view = new CPhotoViewPage();
  view->SetTabContainer(frame->m_wndLowerTabs);
  frame->SetLowerPage(kPagePhotoView, view);
  ViewPage() = view;
  auto* list = new CPhotoListPage();
  list->SetTabContainer(frame->m_wndLowerTabs);
  frame->SetLowerPage(kPagePhotoList, list);
  ListPage() = list;
}

CPhotoListDlg* GetPhotoListPage() {
  return ListPage().data();
}

CPhotoMgrDlg* GetPhotoViewPage() {
  return ViewPage().data();
}

void ClearPhotoViewPage() {
  if (CPhotoMgrDlg* view = GetPhotoViewPage()) view->ClearPhoto();
}

void ClearPhotoPages() {
  ClearPhotoViewPage();
  if (CPhotoListDlg* list = GetPhotoListPage()) list->ClearList();
}

void ShowPhotoPagesAfterLoad() {
  if (CPhotoMgrDlg* view = GetPhotoViewPage()) view->ShowCurrentPhoto(false);
  if (CPhotoListDlg* list = GetPhotoListPage()) list->RefreshList(false);
}
