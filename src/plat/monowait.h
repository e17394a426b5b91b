// Waits on the monotonic clock. Waits are given whole milliseconds (poll,
// QProcess); a time left cut down to them would end a wait up to 1 ms before
// its deadline, so every conversion here rounds up.
#pragma once

#include <poll.h>

#include <chrono>

namespace plat {

using MonoClock = std::chrono::steady_clock;

// left in whole milliseconds, rounded up: 0 when nothing is left, at most
// INT_MAX.
int CeilWaitMs(std::chrono::nanoseconds left);

// The time from now to deadline in whole milliseconds, rounded up: 0 only
// once the deadline has come.
int MsUntil(MonoClock::time_point deadline);

// poll() that returns 0 only once the deadline has come (a signal does not
// end it early), or poll's result when a descriptor is ready or it failed.
// maxMs > 0 ends it after that many milliseconds at most, with 0, so that a
// caller can look at something else meanwhile.
int PollUntil(pollfd* fds, nfds_t count, MonoClock::time_point deadline, int maxMs = 0);

}  // namespace plat
