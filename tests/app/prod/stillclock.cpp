// The program's tests run with the progress window's clock standing still:
// a command never shows its progress window because the machine happens to
// be slow, so a test meets the same windows on a busy machine as on an idle
// one. A test of what the user sees while the window is up puts in a clock
// of its own (logreadtest::HurriedClock shows it at once) and puts this one
// back afterwards.
#include <gtest/gtest.h>

#include <QtCore/QTimer>

#include "app/prod/frame/pdlg.h"

namespace {

class StandingProgressClock : public PDlgClock_V {
 public:
  std::chrono::milliseconds Now() override { return std::chrono::milliseconds(0); }
  void RunLater(std::chrono::milliseconds delay, QObject* ctx, std::function<void()> fn) override {
    QTimer::singleShot(delay, ctx, std::move(fn));
  }
};

class StandingProgressClockEnv : public ::testing::Environment {
 public:
  void SetUp() override { PDlgSetClock(&m_clock); }
  void TearDown() override { PDlgSetClock(nullptr); }

 private:
  StandingProgressClock m_clock;
};

[[maybe_unused]] ::testing::Environment* const g_standingProgressClock =
    ::testing::AddGlobalTestEnvironment(new StandingProgressClockEnv);

}  // namespace
