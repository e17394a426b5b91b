#pragma once
// What the logger commands need of the application shell above them that is
// theirs alone: the progress dialog of a long command, the main window, the
// hint box and the photo re-binding. The shell installs its implementation at
// start-up (SetLoggerShell); without one the commands run with no progress
// dialog. Message boxes, the map pop-ups and the lower tab pages are the
// shell services every layer shares (store/command/cmdsvc.h).
#include <QtCore/QString>
#include <memory>

class QWidget;

// The progress dialog of one command.
class LoggerProgress_I {
 public:
  virtual ~LoggerProgress_I() = default;
  virtual void SetTitle(const QString& text) = 0;
  virtual void SetButtonText(const QString& text) = 0;
  // Text line 1 or 2.
  virtual void SetText(int line, const QString& text) = 0;
  virtual void SetProgress(int range, int pos) = 0;
  virtual int Range() const = 0;
  // Marks the dialog to be shown and starts its delayed show.
  virtual void StartShow() = 0;
  virtual bool CancelRequested() const = 0;
  // Lets a shown dialog paint and take its button while the command waits
  // for the logger; called many times a second during such waits.
  virtual void KeepPainting() {}
  // Keeps the dialog from appearing, and moves a shown one out of the way,
  // before a message box takes its place.
  virtual void Hide() = 0;
  // Ends the dialog now.
  virtual void End() = 0;
  // Ends the command's use of it: a shown dialog lingers, then goes.
  virtual void Finish() = 0;
};

class LoggerShell_I {
 public:
  virtual ~LoggerShell_I() = default;
  // A new progress dialog, not shown yet.
  virtual std::unique_ptr<LoggerProgress_I> NewProgress() = 0;
  // Owner of the logger's dialogs and message boxes; may be null.
  virtual QWidget* MainWindow() = 0;
  // The hint box that the user may silence: caption and text, a countdown, a
  // "Don't show again" box remembered under module and line. False when the
  // user cancelled: the command does not go on.
  virtual bool ShowHint(const QString& caption, const QString& text, int countdownSeconds,
                        const char16_t* module, int line) = 0;
  // Binds the open project's photos and media to track points by time.
  virtual void BindPhotosByTime() = 0;
};

// A progress dialog that shows nothing and is never cancelled.
std::unique_ptr<LoggerProgress_I> NewQuietProgress();

// The installed shell (not owned); null restores the plain one.
void SetLoggerShell(LoggerShell_I* shell);
LoggerShell_I& GetLoggerShell();
