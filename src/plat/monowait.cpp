/*
 * Turns a monotonic deadline into poll timeouts, working out the time left anew after each early
 * wake-up, so that interrupted waits do not add up.
 */
#include "plat/monowait.h"

#include <algorithm>
#include <cerrno>
#include <climits>

namespace plat {

int CeilWaitMs(std::chrono::nanoseconds left) {
  if (left <= std::chrono::nanoseconds::zero()) return 0;
  // 1.2 ms left gives 2; the cap keeps a very long wait within int.
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return static_cast<int>(std::min<long long>(ms, INT_MAX));
}

int MsUntil(MonoClock::time_point deadline) {
  return CeilWaitMs(deadline - MonoClock::now());
}

int PollUntil(pollfd* fds, nfds_t count, MonoClock::time_point deadline, int maxMs) {
  const MonoClock::time_point sliceEnd =
      maxMs > 0 ? std::min(deadline, MonoClock::now() + std::chrono::milliseconds(maxMs))
                : deadline;
  for (;;) {
    const int left = MsUntil(sliceEnd);
    // A deadline already past returns 0 without looking at the descriptors.
    if (left == 0) return 0;
    const int r = ::poll(fds, count, left);
    if (r < 0 && errno == EINTR) continue;
    // The kernel may end a wait a hair early; the deadline decides.
    if (r == 0) continue;
    return r;
  }
}

}  // namespace plat
