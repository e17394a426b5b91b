/*
 * Gives a test program a throw-away home and the helpers its tests share for files, child
 * processes and time limits. InitRoot makes one temporary root and points the environment at it;
 * it has to run before Root or MakeTempDir, which build on the path it stores. Programs started
 * through Run inherit that environment, so they stay inside the same root. The root is removed
 * when the static objects are destroyed at a normal exit.
 */
#include "common/testenv.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>
#include <thread>

namespace fs = std::filesystem;

namespace testenv {

namespace {
fs::path g_root;
int g_counter = 0;

// Declared after g_root, so it is destroyed first and can still read the path. Setting
// OMBRIX_KEEP_TEST_DIR to anything, even an empty value, keeps the folder.
struct RootGuard {
  ~RootGuard() {
    if (!g_root.empty() && !std::getenv("OMBRIX_KEEP_TEST_DIR")) {
      std::error_code ec;
      fs::remove_all(g_root, ec);
    }
  }
} g_guard;
}  // namespace

void InitRoot() {
  std::string tmpl = (fs::temp_directory_path() / "ombrix-test-XXXXXX").string();
  char* made = mkdtemp(tmpl.data());
  if (!made) std::abort();
  g_root = made;
  fs::create_directories(g_root / "home" / "Documents");
  fs::create_directories(g_root / "config");
  fs::create_directories(g_root / "data");
  setenv("HOME", (g_root / "home").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (g_root / "config").c_str(), 1);
  setenv("XDG_DATA_HOME", (g_root / "data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (g_root / "cache").c_str(), 1);
  setenv("XDG_DOCUMENTS_DIR", (g_root / "home" / "Documents").c_str(), 1);
  // mkdtemp makes the root with mode 0700, the access a runtime folder must have.
  setenv("XDG_RUNTIME_DIR", g_root.c_str(), 1);
  setenv("XDG_CACHE_HOME", (g_root / "cache").c_str(), 1);
  // The last argument 0 lets a value already set by the caller win, unlike the paths above, which
  // are forced.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
}

const fs::path& Root() {
  return g_root;
}

// One counter serves all hints, so asking twice for "a" gives a-1 and then a-2.
fs::path MakeTempDir(const std::string& hint) {
  fs::path p = g_root / "tmp" / (hint + "-" + std::to_string(++g_counter));
  fs::create_directories(p);
  return p;
}

void WriteFile(const fs::path& p, const std::string& bytes) {
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  if (!f) return {};
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

std::map<std::string, std::string> FileTree(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string rel = fs::relative(e.path(), root).string();
    out[rel] = e.is_regular_file() ? ReadFile(e.path()) : std::string("<dir>");
  }
  return out;
}

// A program that cannot be executed gives 127, from the child; -1 stands for a failed pipe or
// fork, or a child ended by a signal. Standard error is not captured.
int Run(const std::vector<std::string>& argv, std::string* out) {
  if (argv.empty()) return -1;
  int pipefd[2];
  if (pipe(pipefd) != 0) return -1;
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    dup2(pipefd[1], 1);
    close(pipefd[0]);
    close(pipefd[1]);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // _exit skips the static destructors; with a plain exit the child's copy of g_guard would
    // delete the root the parent is still using.
    _exit(127);
  }
  // While the parent held this end open, read would never report the end. The output is drained
  // before waitpid, since a child blocked on a full pipe would never exit.
  close(pipefd[1]);
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = read(pipefd[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  close(pipefd[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (out) *out = text;
  if (!WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

bool HaveProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::stringstream ss(path);
  std::string dir;
  while (std::getline(ss, dir, ':')) {
    if (!dir.empty() && access((fs::path(dir) / name).c_str(), X_OK) == 0) return true;
  }
  return false;
}

std::string ShotPath(const std::string& name) {
  const std::filesystem::path docs = std::filesystem::path(OMBRIX_BINARY_DIR) / "docs";
  std::error_code ec;
  std::filesystem::create_directories(docs, ec);
  return (docs / name).string();
}

int PlantTempLinks(const std::filesystem::path& target, const std::filesystem::path& victim,
                   const std::vector<std::string>& extraNames) {
  namespace fs = std::filesystem;
  std::vector<std::string> names = extraNames;
  const std::string stem =
      ".~" + target.filename().string() + "." + std::to_string(::getpid()) + ".";
  for (int n = 1; n <= 200; ++n) names.push_back(stem + std::to_string(n) + ".tmp");
  int planted = 0;
  for (const std::string& name : names) {
    std::error_code ec;
    fs::create_symlink(victim, target.parent_path() / name, ec);
    // A name already taken fails and is not counted, so a repeated extra name counts once.
    if (!ec) ++planted;
  }
  return planted;
}

struct HangGuard::State {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  std::thread watch;
};

HangGuard::HangGuard(std::string what, int seconds) : state_(new State) {
  State* st = state_;
  st->watch = std::thread([st, what = std::move(what), seconds] {
    std::unique_lock<std::mutex> lock(st->m);
    // The predicate is checked before waiting, so a scope left before this thread starts is still
    // noticed.
    if (st->cv.wait_for(lock, std::chrono::seconds(seconds), [st] { return st->done; })) return;
    std::fprintf(stderr, "HANG: %s did not end within %d s\n", what.c_str(), seconds);
    std::fflush(stderr);
    // Ends the process at once without destructors, so the stuck thread cannot hold it up; the
    // temporary root stays behind.
    std::_Exit(3);
  });
}

HangGuard::~HangGuard() {
  {
    std::lock_guard<std::mutex> lock(state_->m);
    state_->done = true;
  }
  state_->cv.notify_all();
  // The thread uses the mutex and condition in State, so it must have ended before State is
  // deleted.
  state_->watch.join();
  delete state_;
}

}  // namespace testenv
