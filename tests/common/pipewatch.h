#pragma once
// Runs a call that is handed a pipe with no writer under a watchdog: a call
// still running after the limit is taken to wait on the pipe, so the pipe
// is opened for writing and closed again (the waiting reader sees its end
// and returns) and the run is reported as a failure instead of a hang.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

namespace testenv {

// True when call returned within limit without being released.
inline bool ReturnsWithoutWaiting(const std::filesystem::path& fifo,
                                  const std::function<void()>& call,
                                  std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  std::mutex m;
  std::condition_variable cv;
  bool done = false, released = false;
  std::thread watchdog([&] {
    std::unique_lock<std::mutex> lock(m);
    if (cv.wait_for(lock, limit, [&] { return done; })) return;
    released = true;
    // A reader may open the name again (another library, a tool): release
    // each one until the call is over.
    while (!done) {
      lock.unlock();
      const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) ::close(fd);
      lock.lock();
      cv.wait_for(lock, std::chrono::milliseconds(20), [&] { return done; });
    }
  });
  call();
  {
    std::lock_guard<std::mutex> lock(m);
    done = true;
  }
  cv.notify_all();
  watchdog.join();
  return !released;
}

}  // namespace testenv
