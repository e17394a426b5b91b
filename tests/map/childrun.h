#pragma once
// Runs one named case of this test program in a fresh process, as a second
// start of the program would run: nothing of this process's state carries
// over but the files and the environment it is given.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/testenv.h"

extern char** environ;

namespace childrun {

struct Result {
  int exitCode = -1;   // -1: did not start, was killed or ran past the time
  std::string output;  // what it wrote to its standard output
};

// Runs the case ("Suite.Name") with these variables added to the
// environment; killed after ms.
inline Result RunCase(const std::string& testName,
                      const std::vector<std::pair<std::string, std::string>>& vars,
                      int ms = 120000) {
  Result result;
  const std::filesystem::path out = testenv::MakeTempDir("childrun") / "stdout.txt";
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    bool replaced = false;
    for (const auto& v : vars)
      if (std::strncmp(*e, (v.first + "=").c_str(), v.first.size() + 1) == 0) replaced = true;
    if (!replaced) env.emplace_back(*e);
  }
  for (const auto& v : vars) env.push_back(v.first + "=" + v.second);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string filter = "--gtest_filter=" + testName;
  char* argv[] = {self.data(), filter.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return result;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      result.output = testenv::ReadFile(out);
      return result;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  result.output = testenv::ReadFile(out);
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  return result;
}

}  // namespace childrun
