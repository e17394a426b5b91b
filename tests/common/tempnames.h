// The temporary names the creation path will try next, known ahead so that a
// test can plant traps there (plat::SetTempTokenSource).
#pragma once

#include <deque>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "plat/file.h"

namespace testenv {

namespace tempnames_detail {

inline std::mutex& Mutex() {
  static std::mutex m;
  return m;
}

// Tokens drawn ahead, handed out in order to the next creations of this
// process (any thread); an empty queue leaves the drawing to the system.
inline std::deque<std::string>& Queue() {
  static std::deque<std::string> q;
  return q;
}

inline std::string Next() {
  std::lock_guard<std::mutex> lock(Mutex());
  if (Queue().empty()) return {};
  std::string t = std::move(Queue().front());
  Queue().pop_front();
  return t;
}

inline std::string DrawToken() {
  static std::mt19937_64 gen{std::random_device{}()};
  static constexpr char kChars[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string t(16, '0');
  for (char& c : t) c = kChars[gen() % 36];
  return t;
}

}  // namespace tempnames_detail

// The next count names plat::NewFile::Create will try for target, in order;
// their tokens are drawn now and kept for the next creations of this
// process. Names asked for again before they are used are the same.
inline std::vector<std::filesystem::path> TempNamesAhead(const std::filesystem::path& target,
                                                         int count) {
  using namespace tempnames_detail;
  std::vector<std::filesystem::path> names;
  std::lock_guard<std::mutex> lock(Mutex());
  plat::SetTempTokenSource(&Next);
  while (int(Queue().size()) < count) Queue().push_back(DrawToken());
  for (int i = 0; i < count; ++i)
    names.push_back(plat::TempNameWithToken(target, Queue()[size_t(i)]));
  return names;
}

}  // namespace testenv
