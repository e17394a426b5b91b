/*
 * Keeps time for the logger link, either straight from steady_clock or scaled by a factor. In the
 * scaled clock, readings, rate changes and sleeps bring the time up to date through Count, whose
 * callers must hold m_lock. A sleeper registers its end in m_wakeups, and Count holds the time
 * there until the sleeper removes it.
 */
#include "logger/core/loggerclock.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <utility>

namespace {

int64_t SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

class SteadyClock_C : public LoggerClock_I {
 public:
  int64_t NowMs() override { return SteadyNs() / 1000000 + 1; }
  void SleepMs(int64_t ms) override {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
};

SteadyClock_C g_steady;
std::atomic<LoggerClock_I*> g_default{nullptr};

}  // namespace

LoggerClock_I& SteadyLoggerClock() {
  return g_steady;
}

ScaledLoggerClock_C::ScaledLoggerClock_C(double speedup, std::function<int64_t()> realNs)
    : m_realNs(realNs ? std::move(realNs) : std::function<int64_t()>(SteadyNs)),
      m_speedup(speedup > 0 ? speedup : 1),
      m_lastNs(m_realNs()) {}

void ScaledLoggerClock_C::Count(int64_t nowNs) {
  if (nowNs > m_lastNs) {
    // In real nanoseconds: at speedup 5 the step is min(10, 100 / 5) = 10 ms; at speedup 100 it is
    // 1 ms, counted as 100 ms.
    const int64_t stepNs = std::min<int64_t>(int64_t{kMaxGapMs} * 1000000,
                                             static_cast<int64_t>(kMaxStepMs * 1e6 / m_speedup));
    int64_t until = std::min(nowNs, m_lastNs + stepNs);
    // The max keeps an old keeper look from pulling until below m_lastNs, which would subtract
    // time.
    if (m_keeperNs && nowNs - m_keeperNs < int64_t{kKeeperGoneMs} * 1000000)
      until = std::min(until, std::max(m_lastNs, m_keeperNs + stepNs));
    m_ms += (until - m_lastNs) * m_speedup / 1e6;
    // Takes nowNs, not until, so real time beyond the cap is dropped instead of counted at the
    // next reading.
    m_lastNs = nowNs;
  }
  if (!m_wakeups.empty()) m_ms = std::min(m_ms, static_cast<double>(*m_wakeups.begin() - 1000000));
}

int64_t ScaledLoggerClock_C::NowMs() {
  std::lock_guard<std::mutex> g(m_lock);
  Count(m_realNs());
  return ValueMs();
}

int64_t ScaledLoggerClock_C::KeeperNowMs() {
  std::lock_guard<std::mutex> g(m_lock);
  const int64_t now = m_realNs();
  // Must precede the m_keeperNs update, so the stretch just ended is limited by the previous look.
  Count(now);
  m_keeperNs = now;
  return ValueMs();
}

double ScaledLoggerClock_C::Speedup() const {
  std::lock_guard<std::mutex> g(m_lock);
  return m_speedup;
}

void ScaledLoggerClock_C::SetSpeedup(double speedup) {
  std::lock_guard<std::mutex> g(m_lock);
  // Charges the time so far at the old rate.
  Count(m_realNs());
  m_speedup = speedup > 0 ? speedup : 1;
}

void ScaledLoggerClock_C::SleepMs(int64_t ms) {
  if (ms <= 0) return;
  std::multiset<int64_t>::iterator wakeup;
  int64_t end;
  {
    std::lock_guard<std::mutex> g(m_lock);
    Count(m_realNs());
    end = ValueMs() + ms;
    wakeup = m_wakeups.insert(end);
  }
  for (;;) {
    double realLeftUs;
    {
      std::lock_guard<std::mutex> g(m_lock);
      Count(m_realNs());
      const int64_t left = end - ValueMs();
      if (left <= 0) {
        // Erases by iterator, so another sleep with the same end keeps its entry.
        m_wakeups.erase(wakeup);
        return;
      }
      realLeftUs = left * 1000 / m_speedup;
    }
    // Short naps: the time may stop short of the end while another sleeper
    // has not woken yet.
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::clamp<int64_t>(static_cast<int64_t>(realLeftUs), 20, 1000)));
  }
}

LoggerClock_I& DefaultLoggerClock() {
  LoggerClock_I* c = g_default.load();
  return c ? *c : g_steady;
}

void SetDefaultLoggerClock(LoggerClock_I* clock) {
  g_default.store(clock);
}
