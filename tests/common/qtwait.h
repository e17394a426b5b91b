#pragma once
// Waiting in tests that drive Qt: the event loop runs until a condition holds.
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>
#include <functional>

namespace testenv {

// For WaitFor: no time of its own; a wait that never ends is ended by
// CTest's time-out. For a wait on something sure to come, however slow the
// machine (a page's own end of load).
constexpr int kNoTimeLimit = -1;

// Runs the event loop until pred holds or ms pass; pred's last answer.
inline bool WaitFor(const std::function<bool()>& pred, int ms = 20000) {
  QElapsedTimer clock;
  clock.start();
  while (!pred()) {
    if (ms >= 0 && clock.elapsed() > ms) return false;
    QEventLoop loop;
    QTimer::singleShot(10, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return true;
}

}  // namespace testenv
