#include "plat/monowait.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <climits>

using namespace std::chrono_literals;

namespace {

TEST(MonoWaitTest, TimeLeftRoundsUpToWholeMilliseconds) {
  const struct {
    std::chrono::nanoseconds left;
    int ms;
  } cases[] = {
      {-5ms, 0}, {0ns, 0},       {1ns, 1},        {300us, 1},   {999999ns, 1},
      {1ms, 1},  {1000001ns, 2}, {299500us, 300}, {300ms, 300}, {24h * 30, INT_MAX},
  };
  for (const auto& c : cases) EXPECT_EQ(plat::CeilWaitMs(c.left), c.ms) << c.left.count() << " ns";
}

TEST(MonoWaitTest, AWaitBelowAMillisecondDoesNotEndBeforeItsDeadline) {
  // A pipe nobody writes to: only the deadline ends the wait.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  for (int i = 0; i < 200; ++i) {
    const auto deadline = plat::MonoClock::now() + 500us;
    // Before the deadline a wait is at least a millisecond. A loaded
    // machine may stop this thread past it first: then there is nothing to
    // tell.
    const int ms = plat::MsUntil(deadline);
    if (plat::MonoClock::now() < deadline) {
      EXPECT_GT(ms, 0);
    }
    pollfd p{fds[0], POLLIN, 0};
    EXPECT_EQ(plat::PollUntil(&p, 1, deadline), 0);
    EXPECT_GE(plat::MonoClock::now(), deadline) << "run " << i;
    EXPECT_EQ(plat::MsUntil(deadline), 0);
  }
  close(fds[0]);
  close(fds[1]);
}

TEST(MonoWaitTest, ASliceEndsTheWaitEarlyAndAReadyDescriptorAtOnce) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const auto deadline = plat::MonoClock::now() + 1h;
  pollfd p{fds[0], POLLIN, 0};
  const auto before = plat::MonoClock::now();
  EXPECT_EQ(plat::PollUntil(&p, 1, deadline, 2), 0);
  EXPECT_GE(plat::MonoClock::now() - before, 2ms);
  ASSERT_EQ(write(fds[1], "x", 1), 1);
  EXPECT_EQ(plat::PollUntil(&p, 1, deadline), 1);
  EXPECT_TRUE(p.revents & POLLIN);
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
