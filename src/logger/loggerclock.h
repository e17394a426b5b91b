#pragma once
// Time source of the logger link. Every time-out and pacing rule reads this
// monotonic clock, so tests can run the link faster than real time while the
// product keeps its real time constants.
#include <cstdint>
#include <mutex>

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
// Real time in which nobody read the clock for more than kMaxGapMs (on a
// loaded machine the threads that use it were not scheduled) counts as
// kMaxGapMs only: a compressed time-out must not pass while the threads it
// times could not run. Unloaded, the reader thread reads it far more often.
class ScaledLoggerClock_C : public LoggerClock_I {
 public:
  static constexpr int kMaxGapMs = 10;  // real milliseconds

  explicit ScaledLoggerClock_C(double speedup);
  int64_t NowMs() override;
  void SleepMs(int64_t ms) override;
  double Speedup() const;
  // Changes the rate from now on; the time never runs backwards.
  void SetSpeedup(double speedup);

 private:
  mutable std::mutex m_lock;
  double m_speedup;
  int64_t m_baseNs;     // real time of the last rate change, less the gaps not counted
  double m_baseMs = 0;  // clock value then
  int64_t m_lastNs;     // real time of the last reading
};

// The clock new logger devices take; the steady clock unless a test set another.
LoggerClock_I& DefaultLoggerClock();
// Sets the default clock (not owned); null restores the steady clock.
void SetDefaultLoggerClock(LoggerClock_I* clock);
