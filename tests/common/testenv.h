#pragma once
// Test environment: every test executable runs with HOME, XDG_CONFIG_HOME,
// XDG_DATA_HOME, XDG_CACHE_HOME and XDG_DOCUMENTS_DIR inside one fresh temporary folder, so no
// test touches a real user's settings, workspace or program folder.
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testenv {

// Whether this build runs under AddressSanitizer, which reserves terabytes
// of address space for its shadow, so no cap on the address space can hold
// under it. GCC and clang say so in different ways.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
#else
inline constexpr bool kAddressSanitizer = false;
#endif

// The temporary root made for this test run (removed at exit).
const std::filesystem::path& Root();

// A fresh, empty folder under the root for one test.
std::filesystem::path MakeTempDir(const std::string& hint = "t");

// Writes bytes to a file, creating parent folders.
void WriteFile(const std::filesystem::path& p, const std::string& bytes);

// Reads a whole file as bytes; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& p);

// Every file below a folder with its bytes (folders as "<dir>"), by
// relative path: two equal trees are identical.
std::map<std::string, std::string> FileTree(const std::filesystem::path& root);

// Runs a command without a shell; returns its exit status (-1 when it cannot
// start) and fills out with its standard output.
int Run(const std::vector<std::string>& argv, std::string* out = nullptr);

// True when a program is found on PATH.
bool HaveProgram(const std::string& name);

// Where a test saves a screenshot for docs/: <build>/docs/<name>, the folder
// made. The pictures under docs/ are copied from there.
std::string ShotPath(const std::string& name);

// Plants links to victim where a writer of target might put its temporary
// file: at each of the extra names (beside target) and at the first 200
// names of the form ".~<target name>.<this process>.<n>.tmp". Returns how
// many were planted.
int PlantTempLinks(const std::filesystem::path& target, const std::filesystem::path& victim,
                   const std::vector<std::string>& extraNames = {});

// Sets an environment variable (or unsets it, for null) for one scope and
// restores it afterwards.
class EnvGuard {
 public:
  EnvGuard(const char* name, const char* value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~EnvGuard() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }
  EnvGuard(const EnvGuard&) = delete;
  EnvGuard& operator=(const EnvGuard&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Ends the test program with a message when the scope is not left within
// seconds: a step that would wait for ever (opening a pipe nobody reads)
// fails the run instead of hanging it.
class HangGuard {
 public:
  HangGuard(std::string what, int seconds);
  ~HangGuard();
  HangGuard(const HangGuard&) = delete;
  HangGuard& operator=(const HangGuard&) = delete;

 private:
  struct State;
  State* state_;
};

}  // namespace testenv
