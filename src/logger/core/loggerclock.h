#pragma once
// Time source of the logger link. Every time-out and pacing rule reads this
// monotonic clock, so tests can run the link faster than real time while the
// product keeps its real time constants.
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>

class LoggerClock_I {
 public:
  virtual ~LoggerClock_I() = default;
  // Milliseconds of a monotonic clock; always above 0.
  virtual int64_t NowMs() = 0;
  virtual void SleepMs(int64_t ms) = 0;
};

// steady_clock and real sleeps.
LoggerClock_I& SteadyLoggerClock();

// A clock that runs `speedup` times faster than real time: a 5000 ms time-out
// passes after 5000 / speedup real milliseconds. For tests.
//
// On a loaded machine the threads that use it may not run for a while; a
// compressed time-out must not pass meanwhile unseen. So the time counts
// only what its threads could take part in:
// - a stretch in which nobody read it counts as one step at most (kMaxGapMs
//   of real time, or kMaxStepMs of its own time if that is less);
// - it stops at the end of a sleep (SleepMs) until the sleeper has woken;
// - a simulated logger reads it through KeeperNowMs: the time then runs at
//   most one step past the logger's last look (a keeper silent for
//   kKeeperGoneMs counts as stopped).
class ScaledLoggerClock_C : public LoggerClock_I {
 public:
  static constexpr int kMaxGapMs = 10;        // real milliseconds
  static constexpr int kMaxStepMs = 100;      // milliseconds of this clock
  static constexpr int kKeeperGoneMs = 1000;  // real milliseconds

  // realNs: nanoseconds of the real monotonic clock; null: steady_clock (a
  // test of the clock itself passes its own).
  explicit ScaledLoggerClock_C(double speedup, std::function<int64_t()> realNs = nullptr);
  int64_t NowMs() override;
  // The reading of a thread whose running the time waits for.
  int64_t KeeperNowMs();
  // Returns once this clock has advanced by ms.
  void SleepMs(int64_t ms) override;
  double Speedup() const;
  // Changes the rate from now on; the time never runs backwards.
  void SetSpeedup(double speedup);

 private:
  // Counts the real time since the last reading that the rules let pass.
  void Count(int64_t nowNs);
  int64_t ValueMs() const { return 1000000 + static_cast<int64_t>(m_ms); }

  const std::function<int64_t()> m_realNs;
  mutable std::mutex m_lock;
  double m_speedup;
  double m_ms = 0;                   // time counted, in milliseconds of this clock
  int64_t m_lastNs;                  // real time of the last reading
  int64_t m_keeperNs = 0;            // real time of a keeper's last look; 0: none yet
  std::multiset<int64_t> m_wakeups;  // ends of the sleeps under way
};

// The clock new logger devices take; the steady clock unless a test set another.
LoggerClock_I& DefaultLoggerClock();
// Sets the default clock (not owned); null restores the steady clock.
void SetDefaultLoggerClock(LoggerClock_I* clock);
