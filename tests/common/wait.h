#pragma once
// Waiting in tests that drive no event loop: a condition is polled until it
// holds. The ceiling lies far beyond what a working program needs on a loaded
// machine, so only a real fault runs it out.
#include <chrono>
#include <functional>
#include <thread>

namespace testenv {

// Polls pred until it holds or ms pass; pred's last answer.
inline bool WaitUntil(const std::function<bool()>& pred, int ms = 20000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

}  // namespace testenv
