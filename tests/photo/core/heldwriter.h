#pragma once
// A Write GPS Info into Photos of another instance of the program, held
// once every new file lies beside its photo and killed there: the test
// starts this test program again running one case, which writes and is
// held; the test then looks at what the killed writer left.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "common/testenv.h"
#include "common/wait.h"
#include "photo/core/mediaitem.h"
#include "photo/core/photo.h"
#include "photo/core/photomgr.h"
#include "plat/file.h"
#include "store/db/kdzlib.h"
#include "store/model/kdzmodel.h"

extern char** environ;

namespace heldwriter {

namespace fs = std::filesystem;

// The environment variable that names the file the held writer makes.
constexpr char kReadyVar[] = "OMBRIX_TEST_READY";

inline std::string& ReadyFile() {
  static std::string file;
  return file;
}

// Tells the test that every new file lies beside its photo (naming this
// instance's own test folder, which the test removes), then waits to be
// killed.
inline int HoldHere(plat::NewFileBatch::Step step, const fs::path&) {
  if (step != plat::NewFileBatch::Step::kSync) return 0;
  testenv::WriteFile(ReadyFile() + ".part", testenv::Root().string());
  fs::rename(ReadyFile() + ".part", ReadyFile());
  for (;;) ::pause();
}

// In the writer instance: the next write is held before its new files
// replace the photos. False when the test did not start this instance.
inline bool HoldTheNextWrite() {
  const char* ready = std::getenv(kReadyVar);
  if (!ready) return false;
  ReadyFile() = ready;
  plat::NewFileBatch::SetFault(&HoldHere);
  return true;
}

// The program's temporary files in a folder.
inline std::vector<fs::path> TempFiles(const fs::path& dir) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(dir))
    if (plat::IsTempFileName(e.path().filename().string())) out.push_back(e.path());
  return out;
}

// No photo, media item or place mark of the program's own temporary files.
inline void ExpectNoTempItems(CPhotoManager& photos, kdzLib_C* lib) {
  for (CPhoto* p = photos.GetFirstPhoto(); p; p = p->m_pNext)
    EXPECT_FALSE(plat::IsTempFileName(fs::path(p->m_strPath.toStdString()).filename().string()))
        << p->m_strPath.toStdString();
  for (CMediaItem* m = photos.GetFirstMedia(); m; m = m->m_pNext)
    ADD_FAILURE() << "a media item: " << m->m_strPath.toStdString();
  ASSERT_NE(lib, nullptr);
  for (kdzObj_S* o = kdzLib_C::FirstObj(lib, OBJ_POI); o; o = kdzLib_C::NextObj(o, lib)) {
    auto* poi = static_cast<kdzPOI_S*>(o);
    if (poi->IsDeleted() || !poi->fName) continue;
    EXPECT_NE(std::u16string(poi->fName).rfind(u".~", 0), 0u)
        << QString::fromStdU16String(poi->fName).toStdString();
  }
}

// The other instance, seen from the test.
class Writer {
 public:
  Writer() = default;
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  ~Writer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  // Starts this test program again running only testCase, with vars in its
  // environment, and waits until it is held.
  void Start(const std::string& testCase,
             const std::vector<std::pair<std::string, std::string>>& vars) {
    ready_ = testenv::MakeTempDir("ready") / "held";
    std::string self = fs::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=" + testCase;
    char* argv[] = {self.data(), filter.data(), nullptr};
    // It runs its one case whatever part of the cases this run takes.
    std::vector<std::string> own{std::string(kReadyVar) + "=" + ready_.string()};
    for (const auto& [name, value] : vars) own.push_back(name + "=" + value);
    std::vector<char*> env;
    for (char** e = environ; *e; ++e)
      if (std::string(*e).rfind("GTEST_", 0) != 0) env.push_back(*e);
    for (std::string& v : own) env.push_back(v.data());
    env.push_back(nullptr);
    const int spawned = posix_spawn(&pid_, self.c_str(), nullptr, nullptr, argv, env.data());
    if (spawned != 0) pid_ = 0;
    ASSERT_EQ(spawned, 0);
    int status = 0;
    bool ended = false;
    testenv::WaitUntil(
        [&] {
          if (fs::exists(ready_)) return true;
          ended = ::waitpid(pid_, &status, WNOHANG) == pid_;
          return ended;
        },
        180000);
    if (ended) pid_ = 0;
    ASSERT_TRUE(fs::exists(ready_)) << "the writer ended or was not held: " << status;
  }

  bool Running() const { return pid_ > 0; }

  // Kills it where it is held, and removes its test folder.
  void Kill() {
    ASSERT_GT(pid_, 0);
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = 0;
    const fs::path writerRoot = testenv::ReadFile(ready_);
    if (writerRoot.filename().string().rfind("ombrix-test-", 0) == 0) fs::remove_all(writerRoot);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  }

 private:
  pid_t pid_ = 0;
  fs::path ready_;
};

}  // namespace heldwriter
