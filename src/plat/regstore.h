#pragma once
// The program's settings store: keys with subkeys and typed values, in place of
// the system registry. The current user's values live in one text file under
// $XDG_CONFIG_HOME (default ~/.config) "ombrix/registry.ini", rewritten
// atomically (temporary file, fsync, rename) with mode 0600. The machine-wide
// values are read from a read-only "ombrix/bundle.ini" found in $XDG_DATA_DIRS
// or in the share folder beside the program; they are never written.
//
// Key paths are names separated by "\"; names and value names compare without
// regard to the case of A to Z and keep the case they were created with. The
// file's location follows the environment at every call. All functions are
// thread-safe; a change made by another process is seen at the next call.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace plat {

enum class RegRoot { CurrentUser, LocalMachine };

// Value types, numbered as the registry numbers them.
enum RegType : int {
  kRegNone = 0,
  kRegText = 1,
  kRegBinary = 3,
  kRegNumber = 4,
  kRegMultiText = 7,
};

// One typed value; only the member of its type is meaningful.
struct RegValue {
  int type = kRegNone;
  std::u16string text;
  uint32_t number = 0;
  std::vector<uint8_t> bytes;
  std::vector<std::u16string> list;

  static RegValue Text(std::u16string t);
  static RegValue Number(uint32_t n);
  static RegValue Binary(std::vector<uint8_t> b);
  static RegValue MultiText(std::vector<std::u16string> l);
  bool operator==(const RegValue& o) const;
};

struct RegNamedValue {
  std::u16string name;
  RegValue value;
};

// True when the key exists.
bool RegKeyExists(RegRoot root, const std::u16string& path);

// Creates the key and its missing parents; true when it exists afterwards.
bool RegCreateKey(RegRoot root, const std::u16string& path, std::string* error = nullptr);

// Every value of the key, in the order they were first written; false when
// the key does not exist.
bool RegReadValues(RegRoot root, const std::u16string& path, std::vector<RegNamedValue>* out);

// Names of the key's direct subkeys; false when the key does not exist.
bool RegSubKeys(RegRoot root, const std::u16string& path, std::vector<std::u16string>* out);

// Writes one value of an existing key (replacing a value of that name, of
// whatever type). Fails when the key does not exist, the root is read-only or
// the file cannot be written.
bool RegSetValue(RegRoot root, const std::u16string& path, const std::u16string& name,
                 const RegValue& value, std::string* error = nullptr);

// Deletes one value of a key (its name compared as above). Fails, saying
// why, when the key or the value does not exist.
bool RegDeleteValue(RegRoot root, const std::u16string& path, const std::u16string& name,
                    std::string* error = nullptr);

// Deletes the key with all its subkeys and values.
bool RegDeleteKeyTree(RegRoot root, const std::u16string& path, std::string* error = nullptr);

// Groups several changes into one write of the file: inside the batch every
// change is kept in memory and reported as done, and Commit (or the
// destructor) writes them together, so a crash never leaves half of them.
// Other threads wait while a batch is open. Batches nest; the outermost
// one writes.
class RegBatch {
 public:
  RegBatch();
  ~RegBatch();
  RegBatch(const RegBatch&) = delete;
  RegBatch& operator=(const RegBatch&) = delete;

  // Writes the changes made since the batch opened; false (with the reason)
  // when they could not be written, in which case none of them is kept.
  bool Commit(std::string* error = nullptr);

 private:
  bool m_done = false;
};

// The current user's store file for the present environment.
std::filesystem::path RegUserStoreFile();

// The machine-wide values file that would be read now (empty when none).
std::filesystem::path RegBundleFile();

}  // namespace plat
