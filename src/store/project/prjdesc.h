// The project descriptor "qmuser.qmx" (UTF-16 XML that marks a folder as a
// project and records its language) and the project record prjDB_S, which
// writes the descriptor when a project is created, parses it when one is
// opened, and opens the project's object library from "qmuser.poi".
#pragma once

#include <cstdint>
#include <filesystem>

#include "utDM/wstr.h"

class kdzLib_C;
class icXParser_C;
struct prjObjLib_S;
struct StrPool_S;
struct XmlElement_S;

constexpr int PRJ_LANG_COUNT = 12;
// Language names by index; "EN" (0) for every project the program creates.
extern const char16_t* const PRJ_LANG_NAMES[PRJ_LANG_COUNT];

enum : int {
  PRJDB_ERR_INIT = 8435,    // no folder or no string pool
  PRJDB_ERR_CREATE = 8436,  // the descriptor was not written
  PRJDB_ERR_PARSE = 8950,   // the descriptor does not parse or is not valid
  PRJDB_ERR_LIB = 12531,    // the object library did not open
};

// What the root of a descriptor says.
struct PrjDescAttrs_S {
  uint8_t valid = 0;
  const XmlElement_S* root = nullptr;
  const char16_t* name = nullptr;  // the "name" value (always "qmuser" when written here)
  const char16_t* poi = nullptr;   // the "poi" value; only its presence counts
  int langIndex = 0;               // 0 when absent
};

// Reads the root element of a parsed descriptor: valid when it is
// "qmPROJECT" with "name" and "poi", no other attribute, and a language (when
// given) of the twelve names, all compared exactly.
void ReadPrjDescriptor(const XmlElement_S* root, PrjDescAttrs_S& out);

// True when the folder's "qmuser.qmx" reads as a project descriptor (as an
// open would take it); the database is not touched.
bool PrjDescriptorValid(const std::filesystem::path& folder);

// The project record of the open project: it owns the project's object
// library (prjObjLib_S) and with it the object store.
struct prjDB_S {
  enum : int { kNotOpen = 0, kOpen = 1, kFailed = 2 };

  int state = kNotOpen;
  int langIndex = 0;
  int error = 0;
  prjObjLib_S* objLib = nullptr;       // owned
  StrPool_S* pool = nullptr;           // owned; 1024-byte first block
  const char16_t* descPath = nullptr;  // pooled: folder + "qmuser.qmx"
  const char16_t* dbPath = nullptr;    // pooled: folder + "qmuser.poi"
  WStr_C log;                          // progress lines, shown nowhere

  prjDB_S();
  ~prjDB_S();
  prjDB_S(const prjDB_S&) = delete;
  prjDB_S& operator=(const prjDB_S&) = delete;

  // Sets both paths inside the project folder; false with 8435 for an empty
  // folder or a record without pool.
  bool SetPaths(const std::filesystem::path& folder);
  // Writes the descriptor (UTF-16LE with FF FE, CR LF) at the record's
  // language; true when written.
  bool WriteDescriptor();
  // Writes the descriptor and creates the empty object database; the library,
  // or null (state 2, error kept).
  kdzLib_C* Create(const std::filesystem::path& folder);
  // Parses the descriptor and opens the object database; the library, or
  // null (state 2, error kept).
  kdzLib_C* Open(const std::filesystem::path& folder);
  void Close();
  // Opens the library on the database path: 0, or 12531.
  int OpenLib(const XmlElement_S* root);
  // The object store of the project library, or null.
  kdzLib_C* GetLib() const;

 private:
  void Fail();
  void FreeObjLib();
};

// Parse context of one descriptor read.
struct PrjXmlDoc_S {
  uint8_t ownPool = 0;
  StrPool_S* pool = nullptr;
  WStr_C* log = nullptr;
  icXParser_C* reader = nullptr;  // owned

  PrjXmlDoc_S(StrPool_S* recordPool, WStr_C* log);
  ~PrjXmlDoc_S();
  PrjXmlDoc_S(const PrjXmlDoc_S&) = delete;
  PrjXmlDoc_S& operator=(const PrjXmlDoc_S&) = delete;

  bool Parse(const char16_t* path);
  const XmlElement_S* Root() const;
};
