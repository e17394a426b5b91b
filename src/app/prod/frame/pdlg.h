#pragma once
// Progress dialog of long commands. A command runs on the GUI thread and
// drives the dialog through a PDlgRunner_S; the dialog appears only when the
// command is still running 500 ms after it armed the show, offers a cancel
// button (Escape and the close box ask the same) that the command's progress
// callback sees, and stays about one second after the command finished. The
// command's own progress calls show the dialog and let it process its events,
// so no other thread touches it.
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtWidgets/QDialog>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

// Time source of the progress dialog: a monotonic clock and a way to run a
// function later on the GUI thread. Tests plug in a fake one.
class PDlgClock_V {
 public:
  virtual ~PDlgClock_V() = default;
  virtual std::chrono::milliseconds Now() = 0;
  // Runs fn once after delay, unless ctx was destroyed first.
  virtual void RunLater(std::chrono::milliseconds delay, QObject* ctx,
                        std::function<void()> fn) = 0;
};

// Replaces the time source (null: the steady clock and Qt timers); returns
// the previous one.
PDlgClock_V* PDlgSetClock(PDlgClock_V* clock);

class CPDlg : public QDialog {
  Q_OBJECT

 public:
  CPDlg();
  ~CPDlg() override;

  // True while the dialog is on screen (shown and not yet ended).
  bool HasWindow() const { return m_bWindow; }

  QProgressBar* m_wndProgress;
  QPushButton* m_btnCancel;
  QLabel* m_wndLine1;
  QLabel* m_wndLine2;

  QString m_strTitle;
  QString m_strButton;
  QString m_strLine1;
  QString m_strLine2;

  // Cancellation requested by the user (the button, Escape, the close box).
  std::atomic<uint8_t> m_bCancel{0};
  // Held while a window update or the ending of the dialog is under way.
  std::atomic<uint8_t> m_bLock{0};
  // The show phase runs: set when the command arms the show, cleared when
  // the dialog was ended or the show was skipped.
  std::atomic<uint8_t> m_bBusy{0};
  // The dialog is still to be shown; cleared when the command has ended.
  std::atomic<uint8_t> m_bShowPending{0};

 public slots:
  void reject() override;

 private:
  friend struct PDlgRunner_S;
  friend unsigned PDlgShowThreadProc(void* param);
  friend void PDlgCloseLater(CPDlg* dlg);

  // The show phase, run from every progress call of the command: shows the
  // dialog once its moment has come and lets it process its events.
  void Pump();
  void OnInitDialog();
  void OnCancelButton();
  void OnFinished();
  // Ends a shown dialog with the result; nothing when it is not shown.
  void EndWindow(int result);
  void SetLineText(QLabel* label, const QString& text);

  bool m_bArmed = false;
  bool m_bWindow = false;
  std::chrono::milliseconds m_showAt{0};
  std::chrono::milliseconds m_lastPump{0};
};

// The record through which a command drives its progress dialog.
struct PDlgRunner_S {
  PDlgRunner_S();
  ~PDlgRunner_S();
  PDlgRunner_S(const PDlgRunner_S&) = delete;
  PDlgRunner_S& operator=(const PDlgRunner_S&) = delete;

  // The command's title, shown in line 1 while that has no text of its own
  // (the caption is the program's, as on its message boxes).
  void SetTitle(const QString& text);
  // Button caption; shown when the dialog appears or the button is pressed.
  void SetButtonText(const QString& text);
  // Text line 1 or 2; any other line stores and shows nothing.
  void SetText(int line, const QString& text);
  // Stores the range and sets the bar to 0..range at position.
  void SetProgress(int range, int pos);
  // Marks the dialog to be shown and starts its show phase (the command's
  // steps before the work).
  void StartShow();
  // Lets the dialog appear when due and paint during a long step of the
  // command that makes no progress call (a wait for a device).
  void KeepPainting();
  // True once the user asked to cancel; a progress callback then returns false.
  bool CancelRequested() const;
  // Ends the dialog now; it will not appear any more.
  void End();
  // Ends the command's use of the dialog: a shown dialog stays one more
  // second and is then closed and freed; otherwise it is freed now. A second
  // call does nothing.
  void Finish();

  CPDlg* m_pDlg;
  int m_nRange = 100;
};

// Starts the show phase of a dialog whose m_bShowPending the command set:
// 500 ms later, at the command's next progress call, the dialog appears if
// it is still pending. Returns 0.
unsigned PDlgShowThreadProc(void* param);
