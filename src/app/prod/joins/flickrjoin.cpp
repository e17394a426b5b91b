/*
 * Gets an active Flickr account before it lets the upload wizard run. ConnectFlickrCommands ties
 * that run to the menu action and leaves the frame untouched when the action is missing.
 */
#include "app/prod/joins/flickrjoin.h"

#include <QtGui/QAction>
#include <QtWidgets/QStyle>

#include "app/prod/frame/mainframe.h"
#include "photo/flickrauthdlg.h"
#include "photo/uploadwizard.h"
#include "settings/langstring.h"
#include "settings/options.h"
#include "store/command/cmdsvc.h"
#include "store/project/prjmgr.h"

namespace {

constexpr uint32_t kStrWizardCaption = 181;

}  // namespace

int RunUploadFlickr() {
  QString active;
  FlickrAuthList accounts = GetFlickrAccounts(active);
  // Accounts without an active one are not enough. The list is read again after each OK, so an OK
  // that activates nothing brings the dialog back.
  while (accounts.isEmpty() || active.isEmpty()) {
    CFlickrAuthDlg dlg(GetMainFrame());
    if (dlg.DoModal() != kIdOK) return kIdCancel;
    accounts = GetFlickrAccounts(active);
  }
  QString caption;
  LoadLangString(kStrWizardCaption, caption);
  CUploadPhotoWizard wizard(caption, GetMainFrame());
  wizard.InitPages();
  return wizard.DoModal();
}

void ConnectFlickrCommands(CMainFrame* frame) {
  if (!frame) return;
  QAction* menu = frame->Command(ID_UPLOAD_FLICKR);
  if (!menu) return;
  QObject::connect(menu, &QAction::triggered, frame, [] { RunUploadFlickr(); });
  frame->SetCommandRule(ID_UPLOAD_FLICKR, [] {
    // The library test comes first, so photos are asked about only with a library present.
    return prjMgr_C::g_GetPrjMgr().GetObjLib() != nullptr && cmdHasPhotos();
  });

  frame->AddToolbarTwin(ID_UPLOAD_FLICKR, ID_UPLOAD_FLICKR_TOOLBAR, QStyle::SP_ArrowUp);
}
