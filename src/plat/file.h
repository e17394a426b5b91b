// Open files and private folders of the desktop shell: a descriptor that
// closes itself, exclusive creation that never follows a link, advisory
// locks, and folders made and claimed in one step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

namespace plat {

// What the system keeps about an open file.
struct FileInfo {
  uint64_t size = 0;
  bool regular = false;        // a plain file (not a folder, device or pipe)
  bool ownerWritable = false;  // the owner's write permission
  int64_t modified = 0;        // seconds since 1970
  int64_t accessed = 0;
  int64_t created = 0;  // birth time where the file system keeps one, else the status change
};

// What a name turned out to be.
enum class FileKind { kMissing, kRegular, kFolder, kPipe, kDevice, kOther };

class File {
 public:
  enum class Create {
    kNew,      // fails with EEXIST when the name is taken
    kReplace,  // truncates a file that is there
  };

  File() = default;
  ~File() { Close(); }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  File(File&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  File& operator=(File&& o) noexcept;

  // Opens for writing. A symbolic link in the last name is never followed
  // (ELOOP), so a planted link cannot redirect the write, unless the caller
  // writes to a path the user chose (followLinks).
  std::error_code OpenWrite(const std::filesystem::path& p, Create how, unsigned mode = 0644,
                            bool followLinks = false);
  // Opens for reading; with noFollow a link in the last name fails (ELOOP).
  std::error_code OpenRead(const std::filesystem::path& p, bool noFollow = false);

  bool IsOpen() const { return fd_ >= 0; }
  // The open descriptor (-1 when closed), still owned by this object.
  int Descriptor() const { return fd_; }
  // Hands the descriptor over to the caller, who closes it; -1 when closed.
  int Release();

  // Writes everything or reports failure (disk full, I/O error).
  bool WriteAll(const void* data, size_t n);
  // Bytes read, 0 at the end, -1 on an error.
  long long Read(void* data, size_t n);
  // Flushes the contents to the disk.
  bool Sync();
  // Moves the write and read position to offset bytes from the start.
  bool Seek(uint64_t offset);
  // Cuts (or extends) the file to size bytes; the position stays.
  bool Truncate(uint64_t size);
  bool Info(FileInfo* out) const;
  // Takes the exclusive advisory lock without waiting; false when another
  // holder has it.
  bool TryLock();
  // Modification time (nanoseconds since 1970); false when it cannot be told.
  bool ModifiedTime(int64_t* seconds, int64_t* nanoseconds) const;
  // Closes; false when the system reports a failed close (a lost write).
  bool Close();

 private:
  friend std::error_code OpenRegularRead(const std::filesystem::path&, File*, FileKind*);
  int fd_ = -1;
};

// Opens a file a user or a project names (a photo, a video, a map, a picture,
// a package, a tile) for reading. Anything but a regular file is refused
// without waiting on it: a pipe is opened non-blocking and looked at through
// the open descriptor, so neither a missing writer nor a swap after the check
// can hold the caller. The descriptor is blocking again when it is handed back.
// Errors: ENOENT (kMissing), EISDIR (kFolder), ESPIPE (kPipe or socket),
// ENODEV (kDevice), or what open() said; *kind, when given, tells which.
std::error_code OpenRegularRead(const std::filesystem::path& p, File* file,
                                FileKind* kind = nullptr);

// The same check, handing back a stdio stream for reading that owns the
// descriptor (fclose closes it); null on a refusal, *ec and *kind tell why.
std::FILE* OpenRegularStdio(const std::filesystem::path& p, std::error_code* ec = nullptr,
                            FileKind* kind = nullptr);

// Reads a whole file a user or a project names into out, refused as
// OpenRegularRead refuses; EFBIG when it holds more than maxBytes, so a
// stray huge file cannot take the memory. out is empty on an error.
std::error_code ReadRegularFile(const std::filesystem::path& p, uint64_t maxBytes, std::string* out,
                                FileKind* kind = nullptr);

// Opens a new file beside target for writing it whole before it replaces the
// target, named ".~<target name>.<process id>.<n>.tmp". The name is created
// exclusively and a link there is never followed, so a file or link planted
// under a name this program would use is passed over, never written through.
// *made gets the name; an error when no new name could be made.
std::error_code CreateTempBeside(const std::filesystem::path& target, File* file,
                                 std::filesystem::path* made, unsigned mode = 0666);

// Deletes a file that no open lock holds (links are not followed); false when
// it is held, gone or cannot be deleted.
bool DeleteUnlockedFile(const std::filesystem::path& p);

// Makes a new folder readable by this user only, named prefix plus six
// characters, under parent; empty when it could not be made.
std::filesystem::path MakePrivateFolder(const std::filesystem::path& parent,
                                        const std::string& prefix);

// Makes one folder (mode 0700); EEXIST when the name is taken, so making it
// is the test and the claim at once.
std::error_code MakeOwnFolder(const std::filesystem::path& p);

// The running process's id, for names no other instance uses.
long ProcessId();

}  // namespace plat
