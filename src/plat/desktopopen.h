// The desktop's opener (xdg-open) run as a process: a file or an address
// handed to the user's preferred program, with the opener's own verdict.
#pragma once

#include <chrono>
#include <string>

namespace plat {

struct DesktopOpenResult {
  enum Outcome {
    kOpened,        // the opener ended with status 0
    kStillRunning,  // still busy at the time-out (it runs the program itself)
    kFailed,        // it ended with another status or on a signal
    kNotStarted,    // it could not be started at all
    kRefused,       // not run: the target is none the opener is handed
  };
  Outcome outcome = kNotStarted;
  int exitStatus = 0;  // kFailed: the status, or the signal when signalled
  bool signalled = false;
  int osError = 0;     // kNotStarted: errno
  std::string output;  // the last line the opener wrote, UTF-8 as it wrote it
  bool Ok() const { return outcome == kOpened || outcome == kStillRunning; }
};

// The opener the desktop standard names; found on PATH.
inline constexpr char kDesktopOpener[] = "xdg-open";

// Whether target may be handed to the opener: an absolute file path, or an
// http or https address with a host. Anything else is refused: "-x" would
// reach the opener as an option, a relative path would name a file of
// whatever folder the program runs in, and other schemes (javascript:,
// ftp:) are nothing the program opens.
bool IsDesktopOpenerTarget(const std::string& target);

// Runs program (the opener) with target as its one argument and waits, on a
// monotonic clock, up to timeout for it to end. An opener still running
// then is left to end on its own and reaped in the background. A target
// IsDesktopOpenerTarget refuses is refused without running anything.
DesktopOpenResult RunDesktopOpener(const std::string& target, std::chrono::milliseconds timeout,
                                   const char* program = kDesktopOpener);

}  // namespace plat
