#include "plat/file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <random>
#include <string_view>

#include "utDM/stdiofileex.h"
#include "utDM/textbuf.h"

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
  // O_NONBLOCK: opening a pipe to write waits for a reader; without one it
  // fails at once (ENXIO), with one it is refused below.
  const int fd =
      ::open(p.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | flags | O_CLOEXEC, mode);
  if (fd < 0) return Errno(errno == ENXIO ? ESPIPE : errno);
  struct stat st {};
  std::error_code ec;
  if (::fstat(fd, &st) != 0) {
    ec = Errno(errno);
  } else if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) {
    ec = Errno(ESPIPE);
  } else {
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl < 0 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) < 0) ec = Errno(errno);
  }
  if (ec) {
    ::close(fd);
    return ec;
  }
  fd_ = fd;
  return {};
}

std::error_code File::OpenLock(const fs::path& p, unsigned mode) {
  Close();
  const int fd =
      ::open(p.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
  if (fd < 0) return Errno(errno);
  struct stat st {};
  std::error_code ec;
  if (::fstat(fd, &st) != 0)
    ec = Errno(errno);
  else if (!S_ISREG(st.st_mode))
    ec = Errno(S_ISDIR(st.st_mode) ? EISDIR : ESPIPE);
  if (ec) {
    ::close(fd);
    return ec;
  }
  fd_ = fd;
  return {};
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

std::error_code File::Duplicate(File* out) const {
  out->Close();
  if (fd_ < 0) return Errno(EBADF);
  const int fd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return Errno(errno);
  out->fd_ = fd;
  return {};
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

namespace {

std::atomic<WriterObserver> g_observer{nullptr};

// A temporary name is ".~" <target name> "." <process id> "." <token> ".tmp".
// The token is drawn at random, so nobody can plant a trap at the names a
// writer will take; versions before took a counter ("1", "2", ...), and the
// names they left are still recognised.
constexpr size_t kTokenLength = 16;
constexpr char kTokenChars[] = "0123456789abcdefghijklmnopqrstuvwxyz";
// The longest name a folder takes on the systems the program runs on.
constexpr size_t kNameMax = 255;
// Random names that are all taken one after the other mean a folder that
// calls every name taken: the writer gives up with that answer.
constexpr int kMostRandomTries = 64;

std::atomic<TempTokenFn> g_tokenSource{nullptr};

std::string RandomToken() {
  unsigned char bytes[kTokenLength];
  size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n > 0) {
      got += size_t(n);
    } else if (n < 0 && errno != EINTR) {
      // No kernel source: the library's, which still draws from the system.
      std::random_device rd;
      for (; got < sizeof bytes; ++got) bytes[got] = static_cast<unsigned char>(rd());
    }
  }
  std::string token(kTokenLength, '0');
  // 36 does not divide 256: the first letters come up a little more often,
  // which leaves about 82 bits to guess.
  for (size_t i = 0; i < kTokenLength; ++i) token[i] = kTokenChars[bytes[i] % 36];
  return token;
}

// The next token: the test's source's while it gives one, else a new one.
// *ahead tells which.
std::string NextToken(bool* ahead) {
  if (TempTokenFn fn = g_tokenSource.load()) {
    std::string t = fn();
    *ahead = !t.empty();
    if (*ahead) return t;
  }
  *ahead = false;
  return RandomToken();
}

void Announce(Writer who, const fs::path& made) {
  if (WriterObserver fn = g_observer.load()) fn(who, made);
}

bool ProcessRuns(long pid) {
  // EPERM: it runs under another user.
  return ::kill(pid_t(pid), 0) == 0 || errno != ESRCH;
}

// Takes the lock of a file just made. A sweep that opened the file first
// holds it a moment and then removes the name; a file whose name is gone is
// no good (EEXIST: the caller takes another name). Anybody else who locked
// it first (a reader of the folder) does not make it any less this
// writer's: it is written, unlocked, and renamed as any other. A file
// system without locks leaves the file unlocked too, guarded by the process
// id in its name.
std::error_code LockNewTemp(File* file) {
  int r;
  do {
    r = ::flock(file->Descriptor(), LOCK_EX | LOCK_NB);
  } while (r != 0 && errno == EINTR);
  struct stat st {};
  if (::fstat(file->Descriptor(), &st) == 0 && st.st_nlink > 0) return {};
  file->Close();
  return Errno(EEXIST);
}

std::atomic<TempMadeFn> g_tempMade{nullptr};

// Gives the file at name its end mode, through a descriptor of that name (a
// caller may have had the file rewritten by name) that refuses a link and
// anything but a regular file of this user's.
std::error_code SetModeByName(const fs::path& name, unsigned mode) {
  const int fd = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return Errno(errno);
  struct stat st {};
  std::error_code ec;
  if (::fstat(fd, &st) != 0)
    ec = Errno(errno);
  else if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
    ec = Errno(EEXIST);
  else if (::fchmod(fd, mode & 07777) != 0)
    ec = Errno(errno);
  ::close(fd);
  return ec;
}

}  // namespace

fs::path TempNameWithToken(const fs::path& target, const std::string& token) {
  const std::string tail = "." + std::to_string(ProcessId()) + "." + token + ".tmp";
  std::string stem = target.filename().string();
  // The target's name is cut to leave room for the rest, never inside a
  // UTF-8 character, so any name the folder takes has a temporary name too.
  const size_t room = kNameMax - 2 - tail.size();
  if (stem.size() > room) {
    size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) --cut;
    stem.resize(cut > 0 ? cut : room);  // a name that is no UTF-8 is cut anywhere
  }
  return target.parent_path() / (".~" + stem + tail);
}

void SetTempTokenSource(TempTokenFn fn) {
  g_tokenSource = fn;
}

bool IsTempFileName(const std::string& name, long* pid) {
  if (pid) *pid = 0;
  if (name.size() < 9 || name.compare(0, 2, ".~") != 0 ||
      name.compare(name.size() - 4, 4, ".tmp") != 0)
    return false;
  const std::string_view core(name.data(), name.size() - 4);
  const size_t dotToken = core.rfind('.');
  if (dotToken == std::string_view::npos || dotToken + 1 == core.size()) return false;
  const std::string_view token = core.substr(dotToken + 1);
  bool digits = true, drawn = token.size() == kTokenLength;
  for (char c : token) {
    digits = digits && c >= '0' && c <= '9';
    drawn = drawn && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'));
  }
  if (!digits && !drawn) return false;
  const size_t dotPid = core.rfind('.', dotToken - 1);
  // The target's name (at least one byte of it) comes before the process id.
  if (dotPid == std::string_view::npos || dotPid < 3 || dotPid + 1 == dotToken) return false;
  long owner = 0;
  for (size_t i = dotPid + 1; i < dotToken; ++i) {
    if (core[i] < '0' || core[i] > '9' || owner > 100000000) return false;
    owner = owner * 10 + (core[i] - '0');
  }
  if (owner <= 0) return false;
  if (pid) *pid = owner;
  return true;
}

unsigned CurrentUmask() {
  // The status file tells the mask without changing it (umask() would, for
  // a moment, under every other thread).
  if (std::FILE* f = std::fopen("/proc/self/status", "re")) {
    char line[256];
    unsigned mask = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, f))
      found = std::sscanf(line, "Umask: %o", &mask) == 1;
    std::fclose(f);
    if (found) return mask & 0777;
  }
  return 022;
}

unsigned ModeForTarget(const fs::path& target, unsigned mode) {
  struct stat st {};
  if (::lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 07777;
  return mode & ~CurrentUmask() & 07777;
}

void SetTempMadeHook(TempMadeFn fn) {
  g_tempMade = fn;
}

std::error_code CreateTempBeside(const fs::path& target, File* file, fs::path* made) {
  // A name taken by somebody else (a file, a link, a pipe) is passed over for
  // the next, for as long as it takes.
  for (int randomTries = 0;;) {
    bool ahead = false;
    fs::path p = TempNameWithToken(target, NextToken(&ahead));
    // Private until it is renamed: nobody else can read the half-written
    // file, or open it to lock it.
    std::error_code ec = file->OpenWrite(p, File::Create::kNew, 0600);
    if (!ec)
      if (TempMadeFn fn = g_tempMade.load()) fn(p);
    if (!ec) ec = LockNewTemp(file);
    if (!ec) {
      *made = std::move(p);
      return {};
    }
    if (ec != std::errc::file_exists) return ec;
    if (!ahead && ++randomTries >= kMostRandomTries) return ec;
  }
}

const char* WriterName(Writer w) {
  switch (w) {
    case Writer::kGpxExport:
      return "GPX export";
    case Writer::kKmlExport:
      return "KML export";
    case Writer::kNmeaExport:
      return "NMEA export";
    case Writer::kCsvExport:
      return "CSV export";
    case Writer::kKmzExport:
      return "KMZ export";
    case Writer::kPackageExport:
      return "package export";
    case Writer::kPackageUnpack:
      return "package import";
    case Writer::kProjectSave:
      return "project save";
    case Writer::kProjectDescriptor:
      return "project descriptor";
    case Writer::kSettings:
      return "settings";
    case Writer::kPhotoTurn:
      return "photo turn";
    case Writer::kPhotoTags:
      return "photo tags";
    case Writer::kPhotoTagsBatch:
      return "photo tags, batch";
    case Writer::kPhotoResize:
      return "photo resize";
    case Writer::kThumbnail:
      return "thumbnail";
    case Writer::kMapTile:
      return "map tile";
    case Writer::kTileIndex:
      return "tile index";
    case Writer::kMapPage:
      return "map page";
    case Writer::kOfflinePage:
      return "offline page";
    case Writer::kInfoPage:
      return "object info page";
    case Writer::kMediaPage:
      return "media page";
    case Writer::kAssetManifest:
      return "asset manifest";
    case Writer::kFolderProbe:
      return "folder probe";
    case Writer::kFileCopy:
      return "file copy";
    case Writer::kAssetCopy:
      return "asset copy";
    case Writer::kCount:
      break;
  }
  return "?";
}

void SetWriterObserver(WriterObserver fn) {
  g_observer = fn;
}

std::error_code NewFile::Create(Writer who, const fs::path& target, unsigned mode) {
  Abandon();
  mode_ = mode;
  exact_ = false;
  std::error_code ec = CreateTempBeside(target, &file_, &made_);
  if (!ec) ec = file_.Duplicate(&lock_);
  if (ec) {
    Abandon();
    return ec;
  }
  target_ = target;
  beside_ = true;
  Announce(who, made_);
  return {};
}

std::error_code NewFile::CreateAt(Writer who, const fs::path& name, unsigned mode) {
  Abandon();
  std::error_code ec = file_.OpenWrite(name, File::Create::kNew, mode);
  if (ec) return ec;
  made_ = name;
  target_.clear();
  beside_ = false;
  Announce(who, made_);
  return {};
}

std::error_code NewFile::Commit(bool sync) {
  if (made_.empty()) return Errno(EBADF);
  std::error_code ec;
  if (file_.IsOpen()) {
    if (sync && !file_.Sync()) ec = Errno(errno ? errno : EIO);
    if (!file_.Close() && !ec) ec = Errno(errno ? errno : EIO);
  }
  if (!ec && beside_) ec = SetModeByName(made_, exact_ ? mode_ : ModeForTarget(target_, mode_));
  if (!ec && beside_ && ::rename(made_.c_str(), target_.c_str()) != 0) ec = Errno(errno);
  if (ec) {
    Abandon();
    return ec;
  }
  lock_.Close();  // only once the name is the target's
  made_.clear();
  target_.clear();
  return {};
}

void NewFile::SetExactMode(unsigned mode) {
  mode_ = mode;
  exact_ = true;
}

fs::path NewFile::Detach(File* file) {
  // An open file_ shares the lock with lock_.
  *file = std::move(file_.IsOpen() ? file_ : lock_);
  file_.Close();
  lock_.Close();
  fs::path made = std::move(made_);
  made_.clear();
  target_.clear();
  return made;
}

void NewFile::Abandon() {
  file_.Close();
  if (!made_.empty()) ::unlink(made_.c_str());
  lock_.Close();  // after the name is gone, so no sweep meets it unlocked
  made_.clear();
  target_.clear();
}

namespace {

std::atomic<NewFileBatch::FaultFn> g_batchFault{nullptr};

std::error_code BatchFault(NewFileBatch::Step step, const fs::path& file) {
  NewFileBatch::FaultFn fn = g_batchFault.load();
  const int e = fn ? fn(step, file) : 0;
  return e ? Errno(e) : std::error_code();
}

}  // namespace

void NewFileBatch::SetFault(FaultFn fn) {
  g_batchFault = fn;
}

NewFileBatch::~NewFileBatch() {
  Abandon();
}

std::error_code NewFileBatch::Create(NewFile* file, Writer who, const fs::path& target,
                                     unsigned mode) {
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  {
    std::lock_guard<std::mutex> lock(mutex_);
    bool known = false;
    for (const Folder& f : folders_) known = known || f.path == folder;
    if (!known) {
      // Opened before anything is written there: syncfs on it reports every
      // write error of its file system from this moment on.
      const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      struct stat st {};
      if (fd < 0) return Errno(errno);
      if (::fstat(fd, &st) != 0) {
        const int e = errno;
        ::close(fd);
        return Errno(e);
      }
      folders_.push_back({folder, fd, static_cast<unsigned long long>(st.st_dev), false});
    }
  }
  return file->Create(who, target, mode);
}

std::error_code NewFileBatch::Adopt(NewFile* file, size_t* index) {
  if (file->made_.empty() || !file->beside_) return Errno(EINVAL);
  FileInfo info;
  std::error_code ec;
  if (file->file_.IsOpen()) {
    if (!file->file_.Info(&info)) ec = Errno(errno ? errno : EIO);
    if (!file->file_.Close() && !ec) ec = Errno(errno ? errno : EIO);
  }
  if (ec) {
    file->Abandon();
    return ec;
  }
  Entry e{std::move(file->made_),
          std::move(file->target_),
          std::move(file->lock_),
          info.size,
          file->mode_,
          file->exact_};
  file->made_.clear();
  file->target_.clear();
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.push_back(std::move(e));
  if (index) *index = entries_.size() - 1;
  return {};
}

std::error_code NewFileBatch::Sync() {
  std::vector<size_t> pending;
  std::vector<Folder> devices;  // one folder per file system
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t i = 0; i < entries_.size(); ++i)
      if (!entries_[i].done && !entries_[i].synced) pending.push_back(i);
    for (const Folder& f : folders_) {
      bool seen = false;
      for (const Folder& d : devices) seen = seen || d.dev == f.dev;
      if (!seen) devices.push_back(f);
    }
  }
  if (pending.empty()) return {};
  std::error_code ec;
  // A folder's descriptor stays open until Abandon, which the caller does
  // not run during Sync.
  for (const Folder& d : devices) {
    if ((ec = BatchFault(Step::kSync, d.path))) return ec;
    if (::syncfs(d.fd) != 0) {
      ec = Errno(errno);
      break;
    }
  }
  if (ec == std::errc::function_not_supported) {
    // No syncfs: each file on its own, as a single write would.
    ec.clear();
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t i : pending) {
      File f;
      if ((ec = f.OpenRead(entries_[i].made, true))) break;
      if (!f.Sync()) {
        ec = Errno(errno ? errno : EIO);
        break;
      }
    }
  }
  if (ec) return ec;
  std::lock_guard<std::mutex> lock(mutex_);
  for (size_t i : pending) entries_[i].synced = true;
  return {};
}

std::error_code NewFileBatch::Rename(size_t index) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (index >= entries_.size() || entries_[index].done) return Errno(EINVAL);
  Entry& e = entries_[index];
  if (!e.synced) return Errno(EINVAL);  // only what is on the disk replaces a target
  std::error_code ec = BatchFault(Step::kRename, e.made);
  if (!ec) ec = SetModeByName(e.made, e.exact ? e.mode : ModeForTarget(e.target, e.mode));
  if (!ec && ::rename(e.made.c_str(), e.target.c_str()) != 0) ec = Errno(errno);
  e.done = true;
  if (ec) ::unlink(e.made.c_str());
  e.lock.Close();
  if (ec) return ec;
  const fs::path folder = e.target.has_parent_path() ? e.target.parent_path() : fs::path(".");
  for (Folder& f : folders_)
    if (f.path == folder) f.renamedInto = true;
  return {};
}

void NewFileBatch::Drop(size_t index) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (index >= entries_.size() || entries_[index].done) return;
  ::unlink(entries_[index].made.c_str());
  entries_[index].lock.Close();
  entries_[index].done = true;
}

std::error_code NewFileBatch::SyncFolders() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::error_code ec;
  for (Folder& f : folders_) {
    if (!f.renamedInto) continue;
    f.renamedInto = false;
    if (::fsync(f.fd) != 0 && !ec) ec = Errno(errno);
  }
  return ec;
}

void NewFileBatch::Abandon() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (Entry& e : entries_)
    if (!e.done) ::unlink(e.made.c_str());
  entries_.clear();  // the locks go after the names
  for (Folder& f : folders_) ::close(f.fd);
  folders_.clear();
}

size_t NewFileBatch::Size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_.size();
}

size_t NewFileBatch::PendingFiles() const {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t n = 0;
  for (const Entry& e : entries_) n += e.done ? 0 : 1;
  return n;
}

uint64_t NewFileBatch::PendingBytes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  uint64_t n = 0;
  for (const Entry& e : entries_)
    if (!e.done) n += e.bytes;
  return n;
}

std::error_code WriteNewFile(Writer who, const fs::path& target, const void* data, size_t size,
                             unsigned mode, bool sync) {
  NewFile out;
  if (std::error_code ec = out.Create(who, target, mode)) return ec;
  if (!out.Out().WriteAll(data, size)) {
    const std::error_code ec = Errno(errno ? errno : EIO);
    out.Abandon();
    return ec;
  }
  return out.Commit(sync);
}

std::error_code CopyNewFile(Writer who, const fs::path& from, const fs::path& target) {
  File in;
  FileKind kind = FileKind::kMissing;
  if (std::error_code ec = OpenRegularRead(from, &in, &kind)) return ec;
  struct stat st {};
  if (::fstat(in.Descriptor(), &st) != 0) return Errno(errno);
  NewFile out;
  if (std::error_code ec = out.Create(who, target)) return ec;
  char buf[65536];
  for (;;) {
    const long long n = in.Read(buf, sizeof buf);
    if (n == 0) break;
    if (n < 0 || !out.Out().WriteAll(buf, size_t(n))) {
      const std::error_code ec = Errno(errno ? errno : EIO);
      out.Abandon();
      return ec;
    }
  }
  // The copy keeps the source's mode, not the umask's nor the target's.
  out.SetExactMode(st.st_mode & 0777);
  return out.Commit();
}

bool WriteTextFile(Writer who, const fs::path& target, const TextBuf_S& text, int encoding) {
  NewFile out;
  if (out.Create(who, target)) return false;
  if (!text.WriteToFile(out.Out().Release(), encoding)) {
    out.Abandon();
    return false;
  }
  return !out.Commit();
}

bool WriteUnicodeTextFile(Writer who, const fs::path& target, const std::u16string& text,
                          int* osError) {
  CStdioFileEx file;
  NewFile out;
  int error = 0;
  bool ok = false;
  if (std::error_code ec = out.Create(who, target)) {
    error = ec.value();
  } else if (file.Attach(out.Out().Release(),
                         CStdioFileEx::modeCreate | CStdioFileEx::modeWrite |
                             CStdioFileEx::modeWriteUnicode,
                         &error)) {
    errno = 0;
    ok = file.WriteString(text.c_str());
    ok = file.Close() && ok;
    if (!ok) error = errno ? errno : EIO;
    if (std::error_code ec; ok && (ec = out.Commit())) {
      ok = false;
      error = ec.value();
    }
  }
  if (osError) *osError = ok ? 0 : error;
  return ok;
}

namespace {

// Deletes the regular file at p unless a lock holds it; with owner, only a
// file of that user. The file is judged through an open descriptor, and the
// name is removed only while it still names that file.
bool DeleteIfUnlocked(const fs::path& p, const uid_t* owner) {
  // O_NONBLOCK: a pipe swapped in under the name must not hold the caller.
  const int fd = ::open(p.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {
  }, now{};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (!owner || st.st_uid == *owner);
  // A shared lock is enough to know that no writer holds the file, and it
  // can be taken through a descriptor open for reading on every file
  // system, a shared one too.
  int r = -1;
  if (ok) {
    do {
      r = ::flock(fd, LOCK_SH | LOCK_NB);
    } while (r != 0 && errno == EINTR);
  }
  ok = ok && r == 0 && ::lstat(p.c_str(), &now) == 0 && now.st_dev == st.st_dev &&
       now.st_ino == st.st_ino && ::unlink(p.c_str()) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

int SweepDeadTemps(const fs::path& folder) {
  int removed = 0;
  const uid_t self = ::geteuid();
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    long pid = 0;
    if (!IsTempFileName(it->path().filename().string(), &pid) || pid == ProcessId() ||
        ProcessRuns(pid))
      continue;
    // Only files and links of this user: a folder or anything else of that
    // name is not ours, nor is another user's file in a folder we share,
    // even where the folder would let us remove it. A file a writer holds
    // locked (one this process cannot see) stays too.
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0 || st.st_uid != self) continue;
    if (S_ISLNK(st.st_mode) ? ::unlink(it->path().c_str()) == 0
                            : S_ISREG(st.st_mode) && DeleteIfUnlocked(it->path(), &self))
      ++removed;
  }
  return removed;
}

bool DeleteUnlockedFile(const fs::path& p) {
  return DeleteIfUnlocked(p, nullptr);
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
