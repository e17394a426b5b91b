/*
 * Supplies two clocks over one nanosecond helper: one passes steady_clock through, the other
 * multiplies elapsed real time by a changeable rate. An atomic pointer selects the default clock,
 * and while it is null the steady one serves.
 */
#include "logger/loggerclock.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

int64_t SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

class SteadyClock_C : public LoggerClock_I {
 public:
  // Integer division gives 0 during the first millisecond of the epoch; the + 1 lifts it above 0.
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

ScaledLoggerClock_C::ScaledLoggerClock_C(double speedup)
    : m_speedup(speedup > 0 ? speedup : 1), m_baseNs(SteadyNs()), m_lastNs(m_baseNs) {}

int64_t ScaledLoggerClock_C::NowMs() {
  std::lock_guard<std::mutex> g(m_lock);
  const int64_t now = SteadyNs();
  const int64_t maxGapNs = int64_t{kMaxGapMs} * 1000000;
  // Moving the base forward by the excess removes it from the elapsed time: after a 25 ms gap the
  // base moves 15 ms and 10 ms count.
  if (now - m_lastNs > maxGapNs) m_baseNs += now - m_lastNs - maxGapNs;
  m_lastNs = now;
  // Starts well above 0 so that 0 can mean "never".
  return 1000000 + static_cast<int64_t>(m_baseMs + (now - m_baseNs) * m_speedup / 1e6);
}

double ScaledLoggerClock_C::Speedup() const {
  std::lock_guard<std::mutex> g(m_lock);
  return m_speedup;
}

void ScaledLoggerClock_C::SetSpeedup(double speedup) {
  std::lock_guard<std::mutex> g(m_lock);
  int64_t now = SteadyNs();
  const int64_t maxGapNs = int64_t{kMaxGapMs} * 1000000;
  if (now - m_lastNs > maxGapNs) m_baseNs += now - m_lastNs - maxGapNs;
  // Banks the time run at the old rate before the base moves, so the clock value does not jump at
  // the change.
  m_baseMs += (now - m_baseNs) * m_speedup / 1e6;
  m_baseNs = now;
  m_lastNs = now;
  m_speedup = speedup > 0 ? speedup : 1;
}

void ScaledLoggerClock_C::SleepMs(int64_t ms) {
  if (ms <= 0) return;
  // Speedup() releases the lock before the sleep starts, so other threads can still read the
  // clock.
  std::this_thread::sleep_for(
      std::chrono::microseconds(static_cast<int64_t>(ms * 1000 / Speedup())));
}

LoggerClock_I& DefaultLoggerClock() {
  LoggerClock_I* c = g_default.load();
  return c ? *c : g_steady;
}

void SetDefaultLoggerClock(LoggerClock_I* clock) {
  g_default.store(clock);
}
