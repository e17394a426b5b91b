#pragma once
// CRegistry: one open settings key whose values are all read into memory
// when it is opened; CRegEntry: one named value of it with text, number, flag
// and text-list views. Built on the stack, used for a few values and
// destroyed; nothing keeps a key open between operations.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "plat/regstore.h"

using RegRoot = plat::RegRoot;

// CRegistry flags.
enum : int { kRegCreateKey = 1 };

// Access rights every caller passes (query value, set value).
enum : int { kRegAccessReadWrite = 3 };

class CRegistry;

class CRegEntry {
 public:
  explicit CRegEntry(CRegistry* key);
  virtual ~CRegEntry();
  CRegEntry(const CRegEntry&) = delete;
  CRegEntry& operator=(const CRegEntry&) = delete;

  // Each setter stores the value in the entry and, outside the key's
  // loading state, writes it to the open key. They return false when the
  // write failed or the key is not open (the reason: CRegistry::LastError).
  bool SetText(const char16_t* text);
  bool SetNumber(uint32_t number);
  // A size of 0 does nothing.
  bool SetBinary(const uint8_t* bytes, size_t size);
  // units: count UTF-16 units holding NUL-separated texts. Without keepList
  // the list is rebuilt from them (a final NUL is not counted when count is
  // above 2; count 2 or less gives an empty list); with it the list stays.
  bool SetMultiText(const char16_t* units, int count, bool keepList = false);
  int MultiTextCount() const { return static_cast<int>(m_list.size()); }
  // The i-th text of the list, or null when i is out of range.
  const char16_t* MultiTextAt(int i) const;
  // i equal to the count appends, a lower i replaces; the whole list is
  // then written back. An i above the count changes nothing.
  bool SetMultiTextAt(int i, const char16_t* text);

  // The value as text: a text value itself; a number in unsigned decimal; a
  // text list as its texts one after another, each followed by a NUL; a
  // binary value as the UTF-16 text its bytes hold; no value as "". Valid
  // while the entry lives and is not set again.
  const char16_t* GetText();
  // True when RegEntryToInt gives a value other than 0.
  bool GetBool() const;

  const std::u16string& Name() const { return m_name; }
  // 0 no value, 1 text, 3 binary, 4 number, 7 text list (plat::RegType).
  int Type() const { return m_type; }
  // Set once a value was loaded or written.
  bool Exists() const { return m_exists; }
  uint32_t Number() const { return m_number; }
  const std::vector<uint8_t>& Bytes() const { return m_bytes; }
  const std::vector<std::u16string>& MultiText() const { return m_list; }

 private:
  friend class CRegistry;
  friend int RegEntryToInt(const CRegEntry& entry);

  bool Write(const plat::RegValue& value);
  void Load(const plat::RegValue& value);
  std::u16string TextView() const;

  std::u16string m_name;
  int m_type = plat::kRegNone;
  CRegistry* m_key;
  bool m_exists = false;
  uint32_t m_number = 0;
  std::u16string m_text;
  std::vector<uint8_t> m_bytes;
  std::vector<std::u16string> m_list;
};

// Text and binary values: the decimal value of the text view as the C
// library reads it (blanks, sign, leading digits; 0 when none); numbers: the
// number; anything else 0.
int RegEntryToInt(const CRegEntry& entry);

class CRegistry {
 public:
  // flags: kRegCreateKey to create the key when it does not exist.
  explicit CRegistry(int flags = 0);
  virtual ~CRegistry();
  CRegistry(const CRegistry&) = delete;
  CRegistry& operator=(const CRegistry&) = delete;

  // Opens (or with kRegCreateKey creates) the key and loads all its values;
  // false when it cannot be opened, in which case every entry reads as
  // absent. Reopening the same path (the case of A to Z ignored) keeps the
  // entries and reloads them.
  bool OpenKey(const char16_t* path, RegRoot root = RegRoot::CurrentUser,
               int access = kRegAccessReadWrite);
  // The entry of that value name (the case of A to Z ignored); a new entry
  // of type 0 when the key has no such value. Lives as long as the object.
  CRegEntry& Entry(const char16_t* name);
  CRegEntry& Entry(const std::u16string& name);
  // Re-reads every value of the open key into its entries.
  bool LoadValues();
  // Deletes the key with all its subkeys, then closes it.
  bool DeleteKey();
  void CloseKey() { m_open = false; }

  bool IsOpen() const { return m_open; }
  // While values are being loaded, setting an entry writes nothing.
  bool IsLoading() const { return m_loading; }
  int Flags() const { return m_flags; }
  RegRoot Root() const { return m_root; }
  const std::u16string& Path() const { return m_path; }
  // Why the last open or write failed.
  const std::string& LastError() const { return m_lastError; }

 private:
  friend class CRegEntry;

  bool m_open = false;
  int m_flags;
  RegRoot m_root = RegRoot::CurrentUser;
  std::u16string m_path;
  std::vector<std::unique_ptr<CRegEntry>> m_entries;
  bool m_loading = false;
  std::string m_lastError;
};
