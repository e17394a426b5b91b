/*
 * Adapts the shell's progress dialog, message box and main frame to the interfaces the logger code
 * calls. InstallLoggerShell registers one static adapter, which hands out a new progress object
 * per request. The menu side is separate: ConnectLoggerCommands ties actions to the GPS command
 * object and sets when they are enabled. The photo binder can be set or replaced at any time, as
 * it is looked up when called.
 */
#include "app/prod/joins/loggerjoin.h"

#include <QtGui/QAction>

#include "app/prod/frame/mainframe.h"
#include "app/prod/frame/pdlg.h"
#include "app/prod/frame/shellui.h"
#include "app/prod/frame/xmessagebox.h"
#include "logger/core/loggershell.h"
#include "logger/gpscmdobj.h"
#include "logger/gpsconfigdlg.h"
#include "settings/langstring.h"
#include "settings/options.h"

namespace {

// The progress dialog of the shell behind the logger's progress interface.
class ShellProgress : public LoggerProgress_I {
 public:
  void SetTitle(const QString& text) override { m_runner.SetTitle(text); }
  void SetButtonText(const QString& text) override { m_runner.SetButtonText(text); }
  void SetText(int line, const QString& text) override { m_runner.SetText(line, text); }
  void SetProgress(int range, int pos) override { m_runner.SetProgress(range, pos); }
  int Range() const override { return m_runner.m_nRange; }
  void StartShow() override { m_runner.StartShow(); }
  bool CancelRequested() const override { return m_runner.CancelRequested(); }
  void KeepPainting() override { m_runner.KeepPainting(); }
  // Without a dialog there is nothing to hide, and the call returns. Otherwise the runner keeps
  // its dialog, so Finish still has one to close.
  void Hide() override {
    CPDlg* dlg = m_runner.m_pDlg;
    if (!dlg) return;
    // Not to appear any more; a shown one steps aside for the message box
    // and is closed by Finish.
    dlg->m_bShowPending = 0;
    if (dlg->HasWindow()) dlg->hide();
  }
  void End() override { m_runner.End(); }
  void Finish() override { m_runner.Finish(); }

 private:
  PDlgRunner_S m_runner;
};

std::function<void()> g_photoBinder;

class ShellForLogger : public LoggerShell_I {
 public:
  std::unique_ptr<LoggerProgress_I> NewProgress() override {
    return std::make_unique<ShellProgress>();
  }
  QWidget* MainWindow() override { return GetMainFrame(); }
  // True means go on, false means the user cancelled. The box also returns at once with a
  // remembered answer for the same module and line.
  bool ShowHint(const QString& caption, const QString& text, int countdownSeconds,
                const char16_t* module, int line) override {
    XMessageBoxParams_S params;
    params.countdownSeconds = countdownSeconds;
    params.cancelButton = 1;
    // Captions left empty keep their defaults, so only the check box text changes.
    params.useCaptions = 1;
    LoadLangString(328, params.captions[kXmbCapDontShowAgain]);
    params.callerModule = module;
    params.callerLine = line;
    // The mask drops the flag bits above the button number. OK pressed by the countdown with the
    // box ticked gives 0x84000001, which masks to 1 and counts as true; Cancel gives 2 and false.
    return (ShowXMessageBox(caption, &params, MainWindow(), text) & 0xFFFF) != kXmbCancel;
  }
  void BindPhotosByTime() override {
    // Calling an empty std::function throws, so an unset binder is skipped.
    if (g_photoBinder) g_photoBinder();
  }
};

ShellForLogger g_shell;

}  // namespace

void InstallLoggerShell() {
  SetLoggerShell(&g_shell);
}

void RunGPSConfigDlg() {
  CGPSConfigDlg dlg(GetMainFrame());
  dlg.exec();
}

void ConnectLoggerCommands(CMainFrame* frame) {
  if (!frame) return;
  auto hook = [frame](int id, auto fn, CMainFrame::Rule rule = CMainFrame::kAlways) {
    if (QAction* a = frame->Command(id)) QObject::connect(a, &QAction::triggered, frame, fn);
    frame->SetCommandRule(id, rule);
  };
  // Read Log stores into the open project: without one there is nowhere
  // for the tracks to go.
  hook(
      ID_READ_LOG, [] { gpsCmdObj_C::g_GetGpsCmdObj().ReadLog(); }, CMainFrame::kProjectOpen);
  // The toolbar's Read Log runs the same command.
  hook(
      ID_READ_LOG_TOOLBAR, [] { gpsCmdObj_C::g_GetGpsCmdObj().ReadLog(); },
      CMainFrame::kProjectOpen);
  hook(ID_CLEAR_LOG, [] { gpsCmdObj_C::g_GetGpsCmdObj().ClearLog(); });
  hook(ID_CONFIG_GPS, [] { RunGPSConfigDlg(); });
}

void SetLoggerPhotoBinder(std::function<void()> binder) {
  g_photoBinder = std::move(binder);
}
