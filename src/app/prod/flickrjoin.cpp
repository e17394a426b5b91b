/*
 * Joins the Flickr upload command to its work and gives it a toolbar button. A trigger of the menu
 * command, direct or through the button, ends in RunUploadFlickr, which insists on an account
 * before it runs the upload wizard. The menu command alone carries the enabling rule; the button
 * copies its state.
 */
#include "app/prod/flickrjoin.h"

#include <QtGui/QAction>
#include <QtWidgets/QStyle>
#include <QtWidgets/QToolBar>

#include "app/prod/mainframe.h"
#include "photo/flickrauthdlg.h"
#include "photo/uploadwizard.h"
#include "settings/langstring.h"
#include "settings/options.h"
#include "store/command/cmdsvc.h"
#include "store/project/prjmgr.h"

namespace {

constexpr int kUploadFlickrToolbar = 33010;
constexpr uint32_t kStrWizardCaption = 181;

}  // namespace

int RunUploadFlickr() {
  QString active;
  FlickrAuthList accounts = GetFlickrAccounts(active);
  // OK in the dialog is not enough: the accounts are read again, and the dialog returns until
  // there is an active one or the user cancels.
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
    return prjMgr_C::g_GetPrjMgr().GetObjLib() != nullptr && cmdHasPhotos();
  });

  // The toolbar twin follows the menu command's enabling.
  auto* bar = frame->findChild<QToolBar*>(QStringLiteral("MainToolBar"));
  if (!bar) return;
  auto* twin = new QAction(bar);
  MakeToolbarTwin(twin, menu);
  twin->setObjectName(QStringLiteral("UploadFlickrToolbar"));
  twin->setData(kUploadFlickrToolbar);
  twin->setIcon(frame->style()->standardIcon(QStyle::SP_ArrowUp));
  twin->setEnabled(menu->isEnabled());
  QObject::connect(twin, &QAction::triggered, menu, &QAction::trigger);
  QObject::connect(menu, &QAction::changed, twin, [menu, twin] {
    twin->setEnabled(menu->isEnabled());
    twin->setText(ToolTipText(menu->text()));
  });
  // Last of the command buttons, before the time-zone box.
  QAction* before = nullptr;
  // Takes the last separator that does not follow another one: in New, Open, Save, separator, Read
  // Log, separator, label, box that is index 5. With none, before stays null and the button goes
  // to the end.
  const auto actions = bar->actions();
  for (int i = 0; i < actions.size(); ++i)
    if (actions[i]->isSeparator() && i > 0 && !actions[i - 1]->isSeparator()) before = actions[i];
  bar->insertAction(before, twin);
}
