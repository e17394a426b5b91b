// Whole-process comparisons for the benchmarks: each side is a program run
// under GNU time (/usr/bin/time -f %M) for its peak memory, the harness
// times it from start to exit, the sides take turns (the order flips every
// round, so a change of the machine's load falls on all alike), and the
// report gives the median of the runs with their spread.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace wholeproc {

// One run of one side.
struct Run {
  bool ok = false;
  double seconds = 0;
  double peakMiB = 0;  // maximum resident set size
};

// Runs argv (a shell command when it is {"sh", "-c", ...}) under GNU time;
// its output goes to /dev/null.
inline Run RunMeasured(const std::vector<std::string>& argv) {
  const std::string report =
      (std::filesystem::temp_directory_path() / ("wholeproc." + std::to_string(getpid()))).string();
  std::vector<std::string> all = {"/usr/bin/time", "-f", "%M", "-o", report};
  all.insert(all.end(), argv.begin(), argv.end());
  std::vector<char*> args;
  for (std::string& a : all) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  Run r;
  const auto t0 = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return r;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return r;
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::ifstream in(report);
  long kib = 0;
  // GNU time writes "Command exited with non-zero status N" first on failure.
  std::string line;
  while (std::getline(in, line))
    if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos)
      kib = std::atol(line.c_str());
  std::filesystem::remove(report);
  r.peakMiB = double(kib) / 1024.0;
  r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && kib > 0;
  return r;
}

// Median, least and greatest of a sample.
struct Stats {
  double median = 0, min = 0, max = 0;
};

inline Stats Of(std::vector<double> v) {
  Stats s;
  if (v.empty()) return s;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  s.median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  s.min = v.front();
  s.max = v.back();
  return s;
}

// One side of a comparison: its name, the command, and what it measured.
struct Side {
  std::string name;
  std::vector<std::string> argv;
  std::vector<double> seconds, peakMiB;
  bool failed = false;

  Stats Time() const { return Of(seconds); }
  Stats Memory() const { return Of(peakMiB); }
};

// Runs every side `runs` times, turn about, the order reversed every other
// round; before each run `prepare` (may be empty) sets the stage (removes an
// output, for instance). False when a side failed.
template <class Prepare>
bool Alternate(std::vector<Side>& sides, int runs, Prepare prepare) {
  for (int round = 0; round < runs; ++round) {
    for (size_t k = 0; k < sides.size(); ++k) {
      Side& s = sides[round % 2 ? sides.size() - 1 - k : k];
      prepare(s);
      const Run r = RunMeasured(s.argv);
      if (!r.ok) {
        std::fprintf(stderr, "%s failed:", s.name.c_str());
        for (const std::string& a : s.argv) std::fprintf(stderr, " %s", a.c_str());
        std::fprintf(stderr, "\n");
        s.failed = true;
        return false;
      }
      s.seconds.push_back(r.seconds);
      s.peakMiB.push_back(r.peakMiB);
    }
  }
  return true;
}

inline bool Alternate(std::vector<Side>& sides, int runs) {
  return Alternate(sides, runs, [](Side&) {});
}

inline void Print(const Side& s) {
  const Stats t = s.Time(), m = s.Memory();
  std::printf("  %-34s time %8.1f ms (%.1f..%.1f)   peak %7.1f MiB (%.1f..%.1f)   %zu runs\n",
              s.name.c_str(), t.median * 1e3, t.min * 1e3, t.max * 1e3, m.median, m.min, m.max,
              s.seconds.size());
}

// The number of runs: OMBRIX_BENCH_RUNS, at least 5.
inline int Runs() {
  const char* s = std::getenv("OMBRIX_BENCH_RUNS");
  const int n = s ? std::atoi(s) : 0;
  return n >= 5 ? n : 5;
}

// This program's own path, for running one of its sides as a process.
inline std::string Self() {
  return std::filesystem::read_symlink("/proc/self/exe").string();
}

}  // namespace wholeproc
