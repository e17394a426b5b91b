#pragma once
// The program's message box for hints the user may silence: a message with an
// icon, a "Don't show again" check box, up to four buttons with captions of
// the caller's choosing, an optional report button and an optional countdown
// on the default button. A ticked check box remembers the answer in the
// settings store under the caller's source module and line; the next call
// with the same module and line returns it at once without showing anything.
#include <QtCore/QString>
#include <cstdint>
#include <string>

class QWidget;

// Result bits added to the number of the button that ended the box.
constexpr uint32_t kXmbDontShowAgain = 0x4000000;  // the check box was ticked
constexpr uint32_t kXmbTimedOut = 0x80000000;      // the countdown pressed it
// Any of these marks a stored value as a remembered answer.
constexpr uint32_t kXmbRememberedBits = 0x1000000 | 0x2000000 | 0x4000000;

// Button numbers.
constexpr uint32_t kXmbOK = 1;
constexpr uint32_t kXmbCancel = 2;
constexpr uint32_t kXmbCustom1 = 23;  // custom buttons 23 to 26
constexpr uint32_t kXmbReport = 301;

// options: the buttons stand at the right instead of centred.
constexpr uint32_t kXmbRightJustifyButtons = 1;

// Indexes of XMessageBoxParams_S::captions.
enum XmbCaption {
  kXmbCapAbort,
  kXmbCapCancel,
  kXmbCapContinue,
  kXmbCapDontAskAgain,
  kXmbCapDontTellAgain,
  kXmbCapDontShowAgain,
  kXmbCapHelp,
  kXmbCapIgnore,
  kXmbCapIgnoreAll,
  kXmbCapNo,
  kXmbCapNoToAll,
  kXmbCapOK,
  kXmbCapReport,
  kXmbCapRetry,
  kXmbCapSkip,
  kXmbCapSkipAll,
  kXmbCapTryAgain,
  kXmbCapYes,
  kXmbCapYesToAll,
  kXmbCaptionCount
};

// A caption holds at most this many characters; longer ones are cut.
constexpr int kXmbMaxCaption = 99;

// Called by the report button with the message text and reportValue.
using XMessageBoxReportFn = void (*)(const QString& message, uint32_t value);

// The caller's settings for one box; everything zero or empty by default.
struct XMessageBoxParams_S {
  // Seconds after which the default button presses itself; 1000 or more
  // counts as 10.
  int countdownSeconds = 0;
  // Seconds during which the buttons and the close box are disabled; 1000
  // or more counts as 10.
  int disabledSeconds = 0;
  // Screen position of the box; both 0 = centred.
  int posX = 0;
  int posY = 0;
  uint32_t options = 0;
  // Modules serving strings and icons given by number; only the program's
  // own (null) exist.
  const void* stringInstance = nullptr;
  const void* iconInstance = nullptr;
  // Icon by number or name; neither = the information icon.
  uint32_t iconId = 0;
  QString iconName;
  // Custom button captions separated by "\n" (at most four), from the string
  // customButtonsId when that gives a text.
  uint32_t customButtonsId = 0;
  QString customButtons;
  // Report button caption, from reportCaptionId when that gives a text.
  uint32_t reportCaptionId = 0;
  QString reportCaption;
  // Optional key level between "Software" and the program's name.
  QString companyKey;
  // Calling module and line: the name of the remembered answer. Null or
  // empty: answers are neither read nor stored.
  const char16_t* callerModule = nullptr;
  int callerLine = 0;
  uint32_t reportValue = 0;
  // When set, the box has a report button that calls it.
  XMessageBoxReportFn reportCallback = nullptr;
  // When non-zero, a Cancel button follows OK, and Escape and the close box
  // cancel; a cancel is never remembered.
  uint32_t cancelButton = 0;
  // When non-zero, non-empty captions replace the default ones.
  uint32_t useCaptions = 0;
  QString captions[kXmbCaptionCount];
};

// Shows the box modally (owner: the given window, else the active one) and
// returns 1 for OK (also Escape and the close box), 2 for Cancel (Escape and
// the close box when there is one), 23 to 26 for a custom
// button, plus kXmbDontShowAgain when the check box was ticked and plus
// kXmbTimedOut when the countdown pressed the button; or, without showing
// anything, an answer remembered earlier. An empty caption becomes "Error".
uint32_t ShowXMessageBox(const QString& caption, const XMessageBoxParams_S* params, QWidget* owner,
                         const QString& message);
// The same with caption and message given as string ids.
uint32_t ShowXMessageBox(uint32_t captionId, const XMessageBoxParams_S* params, QWidget* owner,
                         uint32_t messageId);

// The settings key (below the current user) that holds remembered answers.
std::u16string XMessageBoxKeyPath(const QString& companyKey);
// The value name of the answer remembered for a module and line.
std::u16string XMessageBoxValueName(const char16_t* module, int line);
