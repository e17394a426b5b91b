// Open files and private folders of the desktop shell: a descriptor that
// closes itself, exclusive creation that never follows a link, advisory
// locks, and folders made and claimed in one step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

struct TextBuf_S;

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
  // writes to a path the user chose (followLinks). A pipe is refused
  // (ESPIPE) without waiting for its reader.
  std::error_code OpenWrite(const std::filesystem::path& p, Create how, unsigned mode = 0644,
                            bool followLinks = false);
  // Opens (making it when missing) a lock file, which holds no content, for
  // reading and writing; a link (ELOOP) or anything but a regular file is
  // refused without waiting on it.
  std::error_code OpenLock(const std::filesystem::path& p, unsigned mode = 0600);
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
  // Opens *out as a second descriptor of this open file; the file's lock
  // holds until both are closed.
  std::error_code Duplicate(File* out) const;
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
// target, named ".~<target name>.<process id>.<token>.tmp": the token is
// drawn at random, and the target's name is cut (at a character) so that the
// name fits the folder whatever the target's name. The name is created
// exclusively and a link there is never followed, so a file or link planted
// under that name is passed over for another name, never written through,
// until a free one is found. The file is readable by this user only (mode
// 0600) until it takes the target's place. It comes locked (File::TryLock)
// where it can be: the lock holds while a descriptor of it is open and tells
// the sweep of another instance, which may not see this process, that the
// file is alive. A lock somebody else took on the new file first (a reader
// watching the folder) is no reason to give it up: the file is this
// writer's, made by it. *made gets the name; an error (the system's) when no
// new file could be made.
std::error_code CreateTempBeside(const std::filesystem::path& target, File* file,
                                 std::filesystem::path* made);

// Every part of the program that makes a file names itself here when it
// does; the creation path below is the only way a file is made, so a test
// can walk this table and plant traps at every name a writer may use.
enum class Writer : int {
  kGpxExport,
  kKmlExport,
  kNmeaExport,
  kCsvExport,
  kKmzExport,
  kPackageExport,
  kPackageUnpack,  // the items of an imported package, each at its own name
  kProjectSave,    // a project's files copied between the folder and its working copy
  kProjectDescriptor,
  kSettings,
  kPhotoTurn,
  kPhotoTags,
  kPhotoTagsBatch,  // the positions written into many photos at once
  kPhotoResize,
  kThumbnail,
  kMapTile,  // the tiles, thumbnail and full picture of a raster map
  kTileIndex,
  kMapPage,
  kOfflinePage,
  kInfoPage,
  kMediaPage,
  kAssetManifest,
  kFolderProbe,  // proves a folder writable, at a name of this process
  kFileCopy,     // a file copied by the shell's file operations
  kAssetCopy,    // the program's pages and scripts copied to the user's data folder
  kCount
};

// The writer's name, for messages and tests.
const char* WriterName(Writer w);

// Called with the writer and the name of every file the creation path makes
// (null for none); a test watches which writer made what.
using WriterObserver = void (*)(Writer, const std::filesystem::path&);
void SetWriterObserver(WriterObserver fn);

// The one way a file is made. Create opens a new file beside the target
// (CreateTempBeside) that Commit renames over it, so a reader never sees a
// torn file and a failed write leaves the target as it was; CreateAt opens
// the name itself, exclusively, for a file that must not replace anything.
// Neither follows a link or opens a name that is there already (a file, a
// link, a pipe), so nothing planted under a name can take the write or hold
// the writer. What is not committed is removed when the object goes. A file
// made by Create stays locked until it is renamed or removed, even when the
// caller closes Out() or hands it on, and is private until then; when it
// takes the target's place it takes the mode the target had, or, for a new
// target, mode as the umask leaves it (SetExactMode: that mode whatever was
// there).
class NewFile {
 public:
  NewFile() = default;
  ~NewFile() { Abandon(); }
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  std::error_code Create(Writer who, const std::filesystem::path& target, unsigned mode = 0666);
  std::error_code CreateAt(Writer who, const std::filesystem::path& name, unsigned mode = 0666);
  // The file made by Create ends with exactly this mode (a copy keeps its
  // source's), not the target's nor the umask's.
  void SetExactMode(unsigned mode);

  // The open file; a caller that hands the descriptor on (Release) closes
  // it and checks that close itself before Commit.
  File& Out() { return file_; }
  // The name being written.
  const std::filesystem::path& Path() const { return made_; }

  // Closes the file (flushed to the disk first with sync) and, for Create,
  // renames it over the target. On any failure the new file is removed.
  std::error_code Commit(bool sync = false);
  // Closes and removes what was written; nothing when committed.
  void Abandon();
  // Forgets the file and its name, which the caller has renamed over the
  // target itself; *file gets a descriptor of it that holds its lock.
  std::filesystem::path Detach(File* file);

 private:
  friend class NewFileBatch;
  File file_;
  File lock_;  // a second descriptor of a file made by Create: its lock
  std::filesystem::path made_, target_;
  bool beside_ = false;
  unsigned mode_ = 0666;  // the mode a new target gets, before the umask
  bool exact_ = false;    // mode_ is the end mode whatever was there
};

class NewFileBatch;

// Files that replace their targets together, so that the cost of making
// them durable is paid once rather than once per file: each is made beside
// its target through NewFile::Create and written by the caller (any thread),
// then Sync makes every one durable at once (one syncfs per file system),
// Rename puts each over its target, and SyncFolders makes the renames
// durable, each folder once. A target keeps its old content until its own
// rename; whatever is not renamed is removed when the batch goes.
class NewFileBatch {
 public:
  // A step that may fail; tests make one fail with SetFault.
  enum class Step { kSync, kRename };

  NewFileBatch() = default;
  ~NewFileBatch();
  NewFileBatch(const NewFileBatch&) = delete;
  NewFileBatch& operator=(const NewFileBatch&) = delete;

  // Opens *file beside target (NewFile::Create) and makes sure the batch can
  // see a write error of its folder's file system from now on.
  std::error_code Create(NewFile* file, Writer who, const std::filesystem::path& target,
                         unsigned mode = 0666);
  // Takes over a file Create opened and the caller wrote: closes it (a failed
  // close removes it and is returned) and keeps it for the rename. *index,
  // when given, is its number for Rename. Safe from several threads.
  std::error_code Adopt(NewFile* file, size_t* index = nullptr);

  // Makes every file adopted so far durable; on a failure nothing of it may
  // be renamed (Abandon). A write the system lost since Create shows here.
  std::error_code Sync();
  // Renames file index over its target (after Sync); a failure removes the
  // file and leaves the target as it was.
  std::error_code Rename(size_t index);
  // Removes file index; its target stays as it was.
  void Drop(size_t index);
  // Syncs once each folder a rename changed.
  std::error_code SyncFolders();
  // Removes every file not renamed; the batch is empty again.
  void Abandon();

  size_t Size() const;
  // The bytes adopted and not yet renamed or removed (the disk space the
  // batch holds beside its targets).
  uint64_t PendingBytes() const;
  // The files adopted and not yet renamed or removed; each holds a
  // descriptor (its lock) until then.
  size_t PendingFiles() const;

  // Test hook: called before each step with its file (the folder for kSync);
  // a non-zero errno makes the step fail with it. Null: no fault.
  using FaultFn = int (*)(Step step, const std::filesystem::path& file);
  static void SetFault(FaultFn fn);

 private:
  struct Entry {
    std::filesystem::path made, target;
    File lock;  // held until renamed or removed
    uint64_t bytes = 0;
    unsigned mode = 0666;  // as NewFile's
    bool exact = false;
    bool done = false;    // renamed or removed
    bool synced = false;  // on the disk
  };
  struct Folder {
    std::filesystem::path path;
    int fd = -1;
    unsigned long long dev = 0;
    bool renamedInto = false;
  };
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
  std::vector<Folder> folders_;
};

// Writes data whole to a new file that then replaces target (NewFile::Create).
std::error_code WriteNewFile(Writer who, const std::filesystem::path& target, const void* data,
                             size_t size, unsigned mode = 0666, bool sync = false);

// Copies the regular file from to a new file that then replaces target,
// with from's permissions.
std::error_code CopyNewFile(Writer who, const std::filesystem::path& from,
                            const std::filesystem::path& target);

// Writes a text whole in uniFile encoding 1, 2 or 3 to a new file that
// replaces target; false when nothing was written or any write failed.
bool WriteTextFile(Writer who, const std::filesystem::path& target, const TextBuf_S& text,
                   int encoding);

// Writes a page's UTF-16 text, marked as Unicode (CStdioFileEx's
// modeWriteUnicode), to a new file that replaces target; *osError, when
// given, gets the system's error number (0 when written).
bool WriteUnicodeTextFile(Writer who, const std::filesystem::path& target,
                          const std::u16string& text, int* osError = nullptr);

// The mode a new file made for target ends with when it takes the target's
// place: the target's own when a file is there (links are not followed),
// else mode as the umask leaves it.
unsigned ModeForTarget(const std::filesystem::path& target, unsigned mode);

// The process's file mode creation mask.
unsigned CurrentUmask();

// Test hook: called with the name of each temporary file CreateTempBeside
// has just made, before its writer takes the lock, as a reader watching the
// folder would first meet it. Null: none.
using TempMadeFn = void (*)(const std::filesystem::path& made);
void SetTempMadeHook(TempMadeFn fn);

// Test hook: CreateTempBeside takes the tokens of its names from fn while
// it gives one (an empty string: none), so a test knows the names ahead and
// plants traps there. Null: every token is drawn at random.
using TempTokenFn = std::string (*)();
void SetTempTokenSource(TempTokenFn fn);

// The temporary name CreateTempBeside makes for target with token.
std::filesystem::path TempNameWithToken(const std::filesystem::path& target,
                                        const std::string& token);

// True for the name of a temporary file CreateTempBeside makes, or made in
// earlier versions (".~<name>.<pid>.<n>.tmp"); *pid, when given, gets the
// process that made it.
bool IsTempFileName(const std::string& name, long* pid = nullptr);

// Removes from folder the temporary files (IsTempFileName) that a process
// left when it ended during a write. Files of a process that still runs
// (this one, another instance) are kept: it may be writing them now; so are
// files a writer holds locked (a writer this process cannot see: another
// pid namespace, another host on a shared disk) and files of another user.
// Returns how many were removed.
int SweepDeadTemps(const std::filesystem::path& folder);

// Deletes a regular file that no open lock holds (links are not followed, a
// pipe is not waited on); false when it is held, gone, no regular file or
// cannot be deleted.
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
