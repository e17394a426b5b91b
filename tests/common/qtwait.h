#pragma once
// Waiting in tests that drive Qt: the event loop runs until a condition holds.
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>
#include <functional>

namespace testenv {

// Runs the event loop until pred holds or ms pass; pred's last answer.
inline bool WaitFor(const std::function<bool()>& pred, int ms = 20000) {
  QElapsedTimer clock;
  clock.start();
  while (!pred()) {
    if (clock.elapsed() > ms) return false;
    QEventLoop loop;
    QTimer::singleShot(10, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return true;
}

}  // namespace testenv
