#include "logger/core/loggershell.h"

// The shell the logger's link and commands use until the application installs
// its own, so the link runs without a display.

namespace {

// A progress dialog that shows nothing and is never cancelled.
class QuietProgress : public LoggerProgress_I {
 public:
  void SetTitle(const QString&) override {}
  void SetButtonText(const QString&) override {}
  void SetText(int, const QString&) override {}
  void SetProgress(int range, int) override { m_range = range; }
  int Range() const override { return m_range; }
  void StartShow() override {}
  bool CancelRequested() const override { return false; }
  void Hide() override {}
  void End() override {}
  void Finish() override {}

 private:
  int m_range = 100;
};

// The shell of a program without the application shell: no progress
// dialog, no hint.
class PlainShell : public LoggerShell_I {
 public:
  std::unique_ptr<LoggerProgress_I> NewProgress() override { return NewQuietProgress(); }
  QWidget* MainWindow() override { return nullptr; }
  bool ShowHint(const QString&, const QString&, int, const char16_t*, int) override { return true; }
  void BindPhotosByTime() override {}
};

PlainShell g_plainShell;
LoggerShell_I* g_shell = &g_plainShell;

}  // namespace

std::unique_ptr<LoggerProgress_I> NewQuietProgress() {
  return std::make_unique<QuietProgress>();
}

void SetLoggerShell(LoggerShell_I* shell) {
  g_shell = shell ? shell : &g_plainShell;
}

LoggerShell_I& GetLoggerShell() {
  return *g_shell;
}
