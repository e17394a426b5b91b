// Advisory lock of a working folder (flock on a lock file inside it), so that
// the start-up clean-up of one instance never deletes the working copy that
// another running instance has open.
#pragma once

#include <filesystem>

class FolderLock_C {
 public:
  // Name of the lock file inside a locked folder.
  static constexpr const char* kLockName = ".ombrix-lock";

  FolderLock_C() = default;
  ~FolderLock_C() { Release(); }
  FolderLock_C(const FolderLock_C&) = delete;
  FolderLock_C& operator=(const FolderLock_C&) = delete;
  FolderLock_C(FolderLock_C&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  FolderLock_C& operator=(FolderLock_C&& o) noexcept;

  // Takes the exclusive lock of the folder without waiting (creating the lock
  // file); false when the folder does not exist or another holder has it.
  // A lock already held by this object is released first.
  bool Acquire(const std::filesystem::path& folder);

  // Gives the lock up; the lock file stays (it goes with its folder).
  void Release();

  bool IsHeld() const { return fd_ >= 0; }

  // True when some open lock (of this or another process) holds the folder.
  // A folder without a lock file is not held.
  static bool IsFolderLocked(const std::filesystem::path& folder);

 private:
  int fd_ = -1;
};
