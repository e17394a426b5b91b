#include "plat/file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace fs = std::filesystem;

namespace plat {

namespace {

std::error_code Errno(int e) {
  return std::error_code(e, std::generic_category());
}

}  // namespace

File& File::operator=(File&& o) noexcept {
  if (this != &o) {
    Close();
    fd_ = o.fd_;
    o.fd_ = -1;
  }
  return *this;
}

std::error_code File::OpenWrite(const fs::path& p, Create how, unsigned mode, bool followLinks) {
  Close();
  const int flags = (how == Create::kNew ? O_EXCL : O_TRUNC) | (followLinks ? 0 : O_NOFOLLOW);
  fd_ = ::open(p.c_str(), O_WRONLY | O_CREAT | flags | O_CLOEXEC, mode);
  return fd_ < 0 ? Errno(errno) : std::error_code();
}

std::error_code File::OpenRead(const fs::path& p, bool noFollow) {
  Close();
  fd_ = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | (noFollow ? O_NOFOLLOW : 0));
  return fd_ < 0 ? Errno(errno) : std::error_code();
}

int File::Release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

std::error_code OpenRegularRead(const fs::path& p, File* file, FileKind* kind) {
  FileKind found = FileKind::kMissing;
  std::error_code ec;
  file->Close();
  // O_NONBLOCK: opening a pipe with no writer, or a device, must not wait.
  const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  struct stat st {};
  if (fd < 0) {
    ec = Errno(errno);
    found = errno == ENOENT ? FileKind::kMissing : FileKind::kOther;
    // A pipe opened for reading never fails; a socket does (ENXIO).
    if (errno == ENXIO && ::stat(p.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
      found = FileKind::kPipe;
      ec = Errno(ESPIPE);
    }
  } else if (::fstat(fd, &st) != 0) {
    ec = Errno(errno);
    found = FileKind::kOther;
  } else if (S_ISREG(st.st_mode)) {
    found = FileKind::kRegular;
  } else if (S_ISDIR(st.st_mode)) {
    found = FileKind::kFolder;
    ec = Errno(EISDIR);
  } else if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) {
    found = FileKind::kPipe;
    ec = Errno(ESPIPE);
  } else if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
    found = FileKind::kDevice;
    ec = Errno(ENODEV);
  } else {
    found = FileKind::kOther;
    ec = Errno(EINVAL);
  }
  if (!ec) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) ec = Errno(errno);
  }
  if (ec) {
    if (fd >= 0) ::close(fd);
  } else {
    file->fd_ = fd;
  }
  if (kind) *kind = found;
  return ec;
}

std::FILE* OpenRegularStdio(const fs::path& p, std::error_code* ec, FileKind* kind) {
  File f;
  std::error_code err = OpenRegularRead(p, &f, kind);
  std::FILE* stream = err ? nullptr : ::fdopen(f.Descriptor(), "rb");
  if (stream)
    f.Release();  // the stream owns it now
  else if (!err)
    err = Errno(errno);
  if (ec) *ec = err;
  return stream;
}

std::error_code ReadRegularFile(const fs::path& p, uint64_t maxBytes, std::string* out,
                                FileKind* kind) {
  out->clear();
  File f;
  if (std::error_code ec = OpenRegularRead(p, &f, kind)) return ec;
  FileInfo info;
  if (!f.Info(&info)) return Errno(errno);
  if (info.size > maxBytes) return Errno(EFBIG);
  // The size is a hint: the file may grow or shrink while it is read.
  out->reserve(size_t(info.size));
  char buf[65536];
  for (;;) {
    const long long n = f.Read(buf, sizeof buf);
    if (n == 0) return {};
    if (n < 0 || out->size() + uint64_t(n) > maxBytes) {
      const std::error_code ec = Errno(n < 0 ? errno : EFBIG);
      out->clear();
      return ec;
    }
    out->append(buf, size_t(n));
  }
}

bool File::WriteAll(const void* data, size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    const ssize_t w = ::write(fd_, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

long long File::Read(void* data, size_t n) {
  for (;;) {
    const ssize_t r = ::read(fd_, data, n);
    if (r < 0 && errno == EINTR) continue;
    return r;
  }
}

bool File::Sync() {
  return fd_ >= 0 && ::fsync(fd_) == 0;
}

bool File::Seek(uint64_t offset) {
  return fd_ >= 0 && ::lseek(fd_, off_t(offset), SEEK_SET) >= 0;
}

bool File::Truncate(uint64_t size) {
  return fd_ >= 0 && ::ftruncate(fd_, off_t(size)) == 0;
}

bool File::Info(FileInfo* out) const {
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return false;
  out->size = uint64_t(st.st_size);
  out->regular = S_ISREG(st.st_mode);
  out->ownerWritable = (st.st_mode & S_IWUSR) != 0;
  out->modified = st.st_mtime;
  out->accessed = st.st_atime;
  struct statx sx {};
  if (::statx(fd_, "", AT_EMPTY_PATH, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME))
    out->created = sx.stx_btime.tv_sec;
  else
    out->created = st.st_ctime;
  return true;
}

bool File::TryLock() {
  return fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
}

bool File::ModifiedTime(int64_t* seconds, int64_t* nanoseconds) const {
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return false;
  *seconds = st.st_mtim.tv_sec;
  *nanoseconds = st.st_mtim.tv_nsec;
  return true;
}

bool File::Close() {
  if (fd_ < 0) return true;
  const bool ok = ::close(fd_) == 0;
  fd_ = -1;
  return ok;
}

std::error_code CreateTempBeside(const fs::path& target, File* file, fs::path* made,
                                 unsigned mode) {
  static std::atomic<unsigned> counter{0};
  const std::string stem = ".~" + target.filename().string() + "." + std::to_string(ProcessId());
  std::error_code ec = Errno(EEXIST);
  // A name taken by somebody else (a file, a link) is skipped for the next.
  for (int tries = 0; tries < 1000 && ec == std::errc::file_exists; ++tries) {
    fs::path p = target.parent_path() / (stem + "." + std::to_string(++counter) + ".tmp");
    ec = file->OpenWrite(p, File::Create::kNew, mode);
    if (!ec) *made = std::move(p);
  }
  return ec;
}

bool DeleteUnlockedFile(const fs::path& p) {
  File f;
  if (f.OpenRead(p, true) || !f.TryLock()) return false;  // a writer holds it
  return ::unlink(p.c_str()) == 0;
}

fs::path MakePrivateFolder(const fs::path& parent, const std::string& prefix) {
  std::string tmpl = (parent / (prefix + "XXXXXX")).string();
  if (!::mkdtemp(tmpl.data())) return {};
  return fs::path(tmpl);
}

std::error_code MakeOwnFolder(const fs::path& p) {
  return ::mkdir(p.c_str(), 0700) == 0 ? std::error_code() : Errno(errno);
}

long ProcessId() {
  return static_cast<long>(::getpid());
}

}  // namespace plat
