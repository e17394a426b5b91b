/*
 * Gives the command objects a wait cursor and progress dialogs by placing the address of one
 * static object in the shared command services. Each request for a progress runner returns a new
 * wrapper, owned by the caller, that forwards to a dialog runner of its own.
 */
#include "app/prod/cmdshell.h"

#include <QtGui/QGuiApplication>

#include "app/prod/pdlg.h"
#include "store/command/cmdsvc.h"

namespace {

class CmdProgress : public cmdProgressRunner_I {
 public:
  void SetTitle(const QString& text) override { m_runner.SetTitle(text); }
  void SetButtonText(const QString& text) override { m_runner.SetButtonText(text); }
  void SetText(int line, const QString& text) override { m_runner.SetText(line, text); }
  void SetProgress(int range, int position) override { m_runner.SetProgress(range, position); }
  int GetRange() override { return m_runner.m_nRange; }
  void StartShow() override { m_runner.StartShow(); }
  bool CancelRequested() override { return m_runner.CancelRequested(); }
  void Finish() override { m_runner.Finish(); }

 private:
  PDlgRunner_S m_runner;
};

class CmdShell : public cmdShell_I {
 public:
  // Qt stacks override cursors, so nested waits work as long as each begin is matched by one end.
  void BeginWaitCursor() override { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
  void EndWaitCursor() override { QGuiApplication::restoreOverrideCursor(); }
  std::unique_ptr<cmdProgressRunner_I> NewProgressRunner() override {
    return std::make_unique<CmdProgress>();
  }
};

CmdShell g_cmdShell;

}  // namespace

void InstallCmdShell() {
  GetCmdServices().shell = &g_cmdShell;
}

void RemoveCmdShell() {
  // Another shell registered since then stays in place.
  if (GetCmdServices().shell == &g_cmdShell) GetCmdServices().shell = nullptr;
}
