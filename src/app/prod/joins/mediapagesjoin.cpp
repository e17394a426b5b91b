/*
 * Creates the media list page, puts it into the frame's lower tabs and wires the time shift
 * command. ListPage holds the one pointer to the page, which ConnectMediaCommands sets and the
 * getter and the clearer read. A time shift goes from the menu action through the dialog and a
 * check of the result to the photo command object.
 */
#include "app/prod/joins/mediapagesjoin.h"

#include <QtCore/QPointer>
#include <QtGui/QAction>
#include <QtWidgets/QStyle>
#include <QtWidgets/QToolBar>

#include "app/prod/frame/cmdrules.h"
#include "app/prod/frame/mainframe.h"
#include "photo/core/photocmdobj.h"
#include "photo/core/photomgr.h"
#include "photo/medialistdlg.h"
#include "photo/shifttimedlg.h"
#include "store/command/cmdsvc.h"

namespace {

constexpr uint32_t kStrShiftRefused = 41401;  // "The shift would move a time before ..."

ShiftDlgRunner g_runner;

// The list page as a lower tab that follows the interface language.
class CMediaListPage : public CMediaListDlg, public CLangTextPage_I {
 public:
  void UpdateLangTexts() override { CMediaListDlg::UpdateLangTexts(); }
};

QPointer<CMediaListDlg>& ListPage() {
  // A QPointer turns null when its page is deleted, so callers get null and not a dangling
  // pointer.
  static QPointer<CMediaListDlg> page;
  return page;
}

bool HasPhotosOrMedia() {
  cmdPhotoMgr_I* photos = GetCmdServices().photos;
  return cmdHasPhotos() || (photos && photos->GetMediaItemCount() > 0);
}

}  // namespace

CMediaListDlg* GetMediaListPage() {
  return ListPage().data();
}

void ClearMediaListPage() {
  if (CMediaListDlg* page = GetMediaListPage()) page->ClearList();
}

void SetShiftDlgRunner(ShiftDlgRunner runner) {
  g_runner = std::move(runner);
}

void OnShiftTime() {
  CShiftPhotoTimeDlg dlg(GetMainFrame());
  // With an empty runner, which is the initial state, the dialog runs itself.
  const bool ok = g_runner ? g_runner(dlg) : dlg.Exec();
  if (!ok) return;
  // A refused shift would otherwise go by without a word.
  if (!CPhotoManager::g_GetPhotoMgr().CanShiftTimesBy(
          dlg.m_bSign ? 1 : 0, dlg.m_nDays, dlg.m_nHours, dlg.m_nMinutes, dlg.m_nSeconds)) {
    cmdMessageBox(kStrShiftRefused, kMbOK | kMbIconError);
    return;
  }
  // These are the same five values the check above was given, so what passed is what is applied.
  photoCmdObj_C::g_GetPhotoCmdObj().ShiftPhotoMediaTime(
      dlg.m_bSign ? 1 : 0, dlg.m_nDays, dlg.m_nHours, dlg.m_nMinutes, dlg.m_nSeconds);
}

void ConnectMediaCommands(CMainFrame* frame) {
  if (!frame) return;
  frame->AddPageClearer(ClearMediaListPage);
  auto* page = new CMediaListPage();
  page->SetTabContainer(frame->m_wndLowerTabs);
  frame->SetLowerPage(kPageMediaList, page);
  ListPage() = page;

  // The page is in place by now, so a frame without this action still gets its media list.
  QAction* menu = frame->Command(ID_SHIFT_TIME);
  if (!menu) return;
  QObject::connect(menu, &QAction::triggered, frame, [] { OnShiftTime(); });
  frame->SetCommandRule(ID_SHIFT_TIME, RuleProjectOpenAnd(&HasPhotosOrMedia));
  frame->AddToolbarTwin(ID_SHIFT_TIME, ID_SHIFT_TIME_TOOLBAR, QStyle::SP_BrowserReload);
  frame->UpdateCommands();
}
