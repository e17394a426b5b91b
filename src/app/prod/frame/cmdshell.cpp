/*
 * Lets the command objects reach the user interface through one static shell object.
 * InstallCmdShell puts its address into the command services, RemoveCmdShell takes it out, and
 * calls in between are forwarded to Qt, the shell's dialogs or the main frame. The two properties
 * dialogs come in as functions set from outside, so they can be replaced without touching the
 * object.
 */
#include "app/prod/frame/cmdshell.h"

#include <QtGui/QGuiApplication>

#include "app/prod/frame/mainframe.h"
#include "app/prod/frame/pdlg.h"
#include "app/prod/frame/shellui.h"
#include "store/command/cmdsvc.h"

namespace {

// Adapts PDlgRunner_S to the commands' interface; each object holds a runner of its own.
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

PlaceMarkEditorFn g_placeMarkEditor;
DestinationEditorFn g_destinationEditor;

class CmdShell : public cmdShell_I {
 public:
  // Qt stacks override cursors, so every call needs its own EndWaitCursor: two begins and one end
  // leave the wait cursor on.
  void BeginWaitCursor() override { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
  void EndWaitCursor() override { QGuiApplication::restoreOverrideCursor(); }
  std::unique_ptr<cmdProgressRunner_I> NewProgressRunner() override {
    return std::make_unique<CmdProgress>();
  }
  int MessageBox(const QString& text, int type) override {
    return ShellMessageBox(text, type, GetMainFrame());
  }
  void ListMessageBox(const QString& text, const QStringList& lines, int type) override {
    ShellListMessageBox(text, lines, type, GetMainFrame());
  }
  bool OpenUrl(const QUrl& url) override { return ShellOpenUrl(url); }
  void SetStatusText(int pane, const QString& text) override {
    // Without a main frame the text is dropped.
    if (CMainFrame* frame = GetMainFrame()) frame->SetStatusText(pane, text);
  }
  void SelectLowerTab(int index) override {
    if (CMainFrame* frame = GetMainFrame()) frame->SelectLowerPage(index);
  }
  // The leading :: picks the global function; without it the method would call itself.
  void HideMapPopups() override { ::HideMapPopups(); }
  // The dialogs join at start (the track list's and the dialogs' joins), so
  // an editor is always there while the program runs.
  bool EditPlaceMark(kdzPOI_C* poi, const QString& description) override {
    return g_placeMarkEditor && g_placeMarkEditor(poi, description);
  }
  bool EditDestination(kdzPOI_C* poi, bool isNew) override {
    return g_destinationEditor && g_destinationEditor(poi, isNew);
  }
};

CmdShell g_cmdShell;

}  // namespace

void InstallCmdShell() {
  GetCmdServices().shell = &g_cmdShell;
}

void RemoveCmdShell() {
  // Clears the pointer only if it is still this shell, so another one installed since stays.
  if (GetCmdServices().shell == &g_cmdShell) GetCmdServices().shell = nullptr;
}

void SetPlaceMarkEditor(PlaceMarkEditorFn editor) {
  g_placeMarkEditor = std::move(editor);
}

void SetDestinationEditor(DestinationEditorFn editor) {
  g_destinationEditor = std::move(editor);
}
