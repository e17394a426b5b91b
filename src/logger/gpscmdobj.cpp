/*
 * Runs the two logger commands from the first prompt to the last message. Both put up a wait
 * cursor and a progress dialog, hand that dialog to a gpsLink_C for the transfer, and store the
 * port after a success. Reading goes further: the user picks which downloaded tracks stay, the
 * rest are deleted, and the broadcast goes out after that choice. Once a link exists, it is
 * released before the progress dialog is finished, on success and failure alike.
 */
#include "logger/gpscmdobj.h"

#include <QtGui/QGuiApplication>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>

#include "logger/core/gpslink.h"
#include "logger/core/loggershell.h"
#include "logger/core/trackbuild.h"
#include "logger/selecttrackdlg.h"
#include "settings/langstring.h"
#include "settings/notify.h"
#include "settings/options.h"
#include "store/command/cmdsvc.h"

namespace {

// The wait cursor for the length of a command.
class WaitCursor {
 public:
  // Without a QGuiApplication there is no cursor to change. The destructor tests the same flag, so
  // that set and restore stay paired.
  WaitCursor() : m_on(qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
    if (m_on) QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  }
  ~WaitCursor() {
    if (m_on) QGuiApplication::restoreOverrideCursor();
  }

 private:
  bool m_on;
};

// The progress dialog as the logger commands start it.
std::unique_ptr<LoggerProgress_I> StartProgress(uint32_t titleId) {
  std::unique_ptr<LoggerProgress_I> p = GetLoggerShell().NewProgress();
  // The callers use the pointer without a test, so a shell that offers no dialog gets the quiet
  // one.
  if (!p) p = NewQuietProgress();
  p->SetTitle(Lang(titleId));
  p->SetButtonText(Lang(61196));
  p->SetText(1, Lang(titleId));
  p->SetProgress(100, 0);
  p->StartShow();
  return p;
}

void StorePort(const gpsLink_C& link) {
  SetGPSPortPath(link.port);
  SetGPSBaudRate(gpsLink_C::kBaud);
}

// The commands send through the hub and ignore what comes back; the subscription is there for the
// sender id it yields.
void NoHubEvent(int, int, void*, void*) {}

}  // namespace

gpsCmdObj_C& gpsCmdObj_C::g_GetGpsCmdObj() {
  static gpsCmdObj_C obj;
  return obj;
}

gpsCmdObj_C::gpsCmdObj_C() : m_hubId(NotifySubscribe(NoHubEvent, this)) {}

gpsCmdObj_C::~gpsCmdObj_C() {
  NotifyUnsubscribe(m_hubId);
}

bool gpsCmdObj_C::ReadLog() {
  LoggerShell_I& shell = GetLoggerShell();
  if (!shell.ShowHint(Lang(125), Lang(168), 10, u".\\gpsCmdObj", 238)) return false;

  WaitCursor wait;
  std::unique_ptr<LoggerProgress_I> progress = StartProgress(125);
  gpsLink_C link(progress.get());
  ptrList_T<kdzLine_C> tracks;
  const int result = link.DownloadLog(GetOpenPrjObjLib(), tracks, GetSeparateTrackMinute());
  if (result != LOGGER_OK) {
    // The builder has removed whatever it made: the project is as before.
    progress->Hide();
    ShowLoggerError(result);
    link.Release();
    tracks.RemoveAll();
    progress->Finish();
    return false;
  }
  progress->End();
  StorePort(link);

  if (!tracks.IsEmpty()) {
    CSelectTrackDlg dlg(tracks, shell.MainWindow());
    dlg.SetPromptId(254);
    const bool ok = dlg.exec() == QDialog::Accepted;
    // A dismissed dialog keeps nothing: the empty list makes the loop below delete the whole
    // download.
    const std::vector<kdzLine_C*> kept = ok ? dlg.CheckedTracks() : std::vector<kdzLine_C*>();
    for (auto* n = tracks.head; n; n = n->next) {
      if (std::find(kept.begin(), kept.end(), n->data) == kept.end()) DeleteLoggedTrack(n->data);
    }
    if (!ok) {
      link.Release();
      tracks.RemoveAll();
      progress->Finish();
      return false;
    }
  }

  shell.BindPhotosByTime();
  cmdSelectLowerTab(kPageTrackList);
  int zero = 0;
  NotifyBroadcast(m_hubId, NTF_LOG_READ, &zero);
  // The tracks hold what was read before the log image broke off.
  if (link.logIncomplete) ShowLoggerError(LOGGER_READ_FAILED);
  link.Release();
  tracks.RemoveAll();
  progress->Finish();
  return true;
}

void gpsCmdObj_C::ClearLog() {
  if (!cmdAskYesNo(Lang(139))) return;

  WaitCursor wait;
  std::unique_ptr<LoggerProgress_I> progress = StartProgress(141);
  gpsLink_C link(progress.get());
  const int result = link.ClearLog();
  progress->End();
  if (result == LOGGER_OK) {
    cmdMessageBox(Lang(269), kMbOK | kMbIconInformation);
    StorePort(link);
  } else {
    ShowLoggerError(result);
  }
  link.Release();
  progress->Finish();
}
