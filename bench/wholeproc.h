// Whole-process comparisons for the benchmarks: each side is a program the
// harness starts and times from start to exit (or to the moment it names,
// see Side::untilMark), the sides take turns (the order flips every round,
// so a change of the machine's load falls on all alike), and the report
// gives the median of the runs with their spread.
//
// Memory, two figures: the peak resident set of the program from GNU time
// (/usr/bin/time -f %M, package `time`: the process itself or, if larger,
// its largest descendant that it waited for), and the peak
// of its whole process tree: every 20 ms the harness walks the
// tree (/proc/<pid>/task/*/children) and adds up the peak resident set
// (VmHWM) of every process alive in it; the tree's figure is the largest
// such sum. Helpers a program starts (a browser engine's processes, the
// commands of a shell line) thus count as long as they run beside it.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace wholeproc {

// One run of one side.
struct Run {
  bool ok = false;
  double seconds = 0;       // start to exit
  double markSeconds = -1;  // start to the mark the program printed; -1 for none
  double peakMiB = 0;       // maximum resident set size (GNU time)
  double treeMiB = 0;       // peak of the process tree's summed peaks
  double cpuSeconds = 0;    // user + system time of the program and what it waited for
};

// The line a program prints on its standard output to name the moment its
// measured work ended; the harness takes the last one.
constexpr const char* kMarkWord = "wholeproc-mark";

// Prints the mark: the monotonic clock, which the harness reads too.
inline void PrintMark() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  std::printf("%s %lld %ld\n", kMarkWord, static_cast<long long>(ts.tv_sec), ts.tv_nsec);
  std::fflush(stdout);
}

namespace detail {

inline double Now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// VmHWM of a process in KiB; 0 when it is gone (or a zombie).
inline long PeakKiB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.compare(0, 6, "VmHWM:") == 0) return std::atol(line.c_str() + 6);
  return 0;
}

// pid and all its live descendants.
inline void Tree(pid_t pid, std::vector<pid_t>& out) {
  out.push_back(pid);
  std::error_code ec;
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& t : std::filesystem::directory_iterator(tasks, ec)) {
    std::ifstream in(t.path() / "children");
    pid_t child = 0;
    while (in >> child) Tree(child, out);
  }
}

// The sum of the peaks of the tree's live processes, in KiB.
inline long TreeKiB(pid_t root) {
  std::vector<pid_t> pids;
  Tree(root, pids);
  long sum = 0;
  for (pid_t p : pids) sum += PeakKiB(p);
  return sum;
}

}  // namespace detail

// The last lines of a text file, for saying why a run failed.
inline std::string Tail(const std::string& path, size_t lines) {
  std::ifstream in(path);
  std::vector<std::string> last;
  std::string line;
  while (std::getline(in, line)) {
    last.push_back(line);
    if (last.size() > lines) last.erase(last.begin());
  }
  std::string text;
  for (const std::string& l : last) text += "    " + l + "\n";
  return text;
}

// Runs argv (a shell command when it is {"sh", "-c", ...}) under GNU time
// (a small process of its own between the harness and the program: a
// program started straight from the harness would inherit the harness's
// peak in the kernel's figure). The program's standard output is read for
// a mark; the end of its error output goes to errorText, when given.
inline Run RunMeasured(const std::vector<std::string>& argv, std::string* errorText = nullptr) {
  const std::string stem =
      (std::filesystem::temp_directory_path() / ("wholeproc." + std::to_string(getpid()))).string();
  const std::string report = stem, out = stem + ".out", err = stem + ".err";
  std::vector<std::string> all = {"/usr/bin/time", "-f", "%M", "-o", report};
  all.insert(all.end(), argv.begin(), argv.end());
  std::vector<char*> args;
  for (std::string& a : all) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  Run r;
  const double t0 = detail::Now();
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return r;
  // The tree below GNU time is walked every 20 ms until it ends; its end
  // wakes the wait at once (a pidfd), so the walks do not blur the time.
  const int pidfd = int(syscall(SYS_pidfd_open, pid, 0));
  long treeKiB = 0;
  if (pidfd >= 0) {
    pollfd p{pidfd, POLLIN, 0};
    for (;;) {
      treeKiB = std::max(treeKiB, detail::TreeKiB(pid) - detail::PeakKiB(pid));
      if (poll(&p, 1, 20) != 0) break;
    }
    close(pidfd);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return r;
  r.seconds = detail::Now() - t0;
  // GNU time's own share is a millisecond or two; the rest is the program's.
  r.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                 double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
  std::ifstream in(report);
  long kib = 0;
  // GNU time writes "Command exited with non-zero status N" first on failure.
  std::string line;
  while (std::getline(in, line))
    if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos)
      kib = std::atol(line.c_str());
  in.close();
  r.peakMiB = double(kib) / 1024.0;
  // The last walk may come a few milliseconds before the program's last
  // growth, which the kernel's figure holds.
  r.treeMiB = std::max(double(treeKiB) / 1024.0, r.peakMiB);
  std::ifstream marks(out);
  while (std::getline(marks, line)) {
    std::istringstream words(line);
    std::string word;
    long long sec = 0;
    long nsec = 0;
    if (words >> word >> sec >> nsec && word == kMarkWord)
      r.markSeconds = double(sec) + double(nsec) * 1e-9 - t0;
  }
  marks.close();
  r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && kib > 0;
  if (errorText) *errorText = Tail(err, 20);
  std::error_code ec;
  for (const std::string& f : {report, out, err}) std::filesystem::remove(f, ec);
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
// With untilMark its time ends at the mark the program prints (PrintMark),
// and a run without a mark fails; the time to exit is kept beside it.
struct Side {
  std::string name;
  std::vector<std::string> argv;
  std::vector<double> seconds{}, peakMiB{};
  bool failed = false;
  bool untilMark = false;
  std::vector<double> exitSeconds{}, treeMiB{};
  std::vector<double> cpuSeconds{};  // user + system time of each run
  std::string lastErrorOutput{};     // the end of the last run's error output

  Stats Time() const { return Of(seconds); }
  Stats Memory() const { return Of(peakMiB); }
  Stats TreeMemory() const { return Of(treeMiB); }
  Stats ExitTime() const { return Of(exitSeconds); }
  Stats Cpu() const { return Of(cpuSeconds); }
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
      std::string why;
      const Run r = RunMeasured(s.argv, &why);
      if (!r.ok || (s.untilMark && r.markSeconds < 0)) {
        std::fprintf(stderr, "%s failed%s:", s.name.c_str(), r.ok ? " (no mark)" : "");
        for (const std::string& a : s.argv) std::fprintf(stderr, " %s", a.c_str());
        std::fprintf(stderr, "\n%s", why.c_str());
        s.failed = true;
        return false;
      }
      s.lastErrorOutput = why;
      s.seconds.push_back(s.untilMark ? r.markSeconds : r.seconds);
      s.exitSeconds.push_back(r.seconds);
      s.peakMiB.push_back(r.peakMiB);
      s.treeMiB.push_back(r.treeMiB);
      s.cpuSeconds.push_back(r.cpuSeconds);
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

// Print with the time to exit (for a side timed to its mark) and the
// process tree's memory.
inline void PrintWithTree(const Side& s) {
  Print(s);
  const Stats m = s.TreeMemory();
  if (s.untilMark) {
    const Stats e = s.ExitTime();
    std::printf("  %-34s to exit %8.1f ms (%.1f..%.1f)", "", e.median * 1e3, e.min * 1e3,
                e.max * 1e3);
  } else {
    std::printf("  %-34s", "");
  }
  std::printf("   tree %7.1f MiB (%.1f..%.1f)\n", m.median, m.min, m.max);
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
