/*
 * Keeps the life cycle of a project record and the descriptor that goes with it. Create and Open
 * both set the two pooled paths, then either write the descriptor or parse and check it, and end
 * in OpenLib, which opens the object library. A failure on either path goes through Fail, which
 * frees the library and the string pool. The pool is shared by the paths and the parsed document,
 * so everything that uses it must end before the pool is destroyed or replaced.
 */
#include "store/project/prjdesc.h"

#include <string_view>

#include "base/icxml/icxml.h"
#include "plat/file.h"
#include "store/db/kdzlib.h"
#include "store/model/kdzmodel.h"
#include "utDM/strpool.h"
#include "utDM/textbuf.h"
#include "utDM/unifile.h"

namespace fs = std::filesystem;

const char16_t* const PRJ_LANG_NAMES[PRJ_LANG_COUNT] = {
    u"EN",      u"SimplifiedChinese", u"TraditionalChinese", u"Dutch",   u"French",  u"German",
    u"Italian", u"Japanese",          u"Portuguese",         u"Russian", u"Spanish", u"Korean",
};

namespace {

constexpr int kPoolBytes = 1024;

// A null string equals nothing, not even an empty one.
bool Same(const char16_t* a, std::u16string_view b) {
  return a && std::u16string_view(a) == b;
}

}  // namespace

void ReadPrjDescriptor(const XmlElement_S* root, PrjDescAttrs_S& out) {
  out = PrjDescAttrs_S{};
  out.root = root;
  if (!root || !Same(root->name, u"qmPROJECT")) return;
  for (const XmlNode_S* n = root->firstAttr; n; n = n->next) {
    auto* a = static_cast<const XmlAttrNode_S*>(n);
    if (!a->name || !a->value) continue;
    if (Same(a->name, u"name")) {
      out.name = a->value;
    } else if (Same(a->name, u"poi")) {
      out.poi = a->value;
    } else if (Same(a->name, u"language")) {
      int found = -1;
      for (int i = 0; i < PRJ_LANG_COUNT && found < 0; ++i)
        if (Same(a->value, PRJ_LANG_NAMES[i])) found = i;
      // An early return leaves valid at 0, because it is set only after the whole attribute list
      // has passed. The fields read so far stay filled, so callers must test valid first.
      if (found < 0) return;
      out.langIndex = found;
    } else {
      return;
    }
  }
  out.valid = out.name && out.poi;
}

prjDB_S::prjDB_S() : pool(StrPoolInit(kPoolBytes)) {}

prjDB_S::~prjDB_S() {
  // The library was opened with a path that lives in the pool, so it goes first.
  FreeObjLib();
  StrPoolDestroy(pool);
}

bool prjDB_S::SetPaths(const fs::path& folder) {
  if (folder.empty() || !pool) {
    error = PRJDB_ERR_INIT;
    return false;
  }
  descPath = StrPoolIntern(pool, (folder / "qmuser.qmx").u16string().c_str());
  dbPath = StrPoolIntern(pool, (folder / "qmuser.poi").u16string().c_str());
  return true;
}

bool prjDB_S::WriteDescriptor() {
  if (!descPath || !*descPath) return false;
  // An index outside 0 to 11 falls back to "EN": both -1 and 12 write language="EN".
  int lang = langIndex >= 0 && langIndex < PRJ_LANG_COUNT ? langIndex : 0;
  TextBuf_S buf;
  if (!buf.Grow(8192)) return false;
  buf.Append(u"<qmPROJECT\n");
  buf.Append(u"    name=\"qmuser\"\n");
  buf.AppendFormat(u"    language=\"%s\"\n", PRJ_LANG_NAMES[lang]);
  buf.Append(u"    poi=\"qmuser.poi\"\n");
  buf.Append(u"    >\n");
  buf.Append(u"\n");
  buf.Append(u"</qmPROJECT>\n");
  return plat::WriteTextFile(plat::Writer::kProjectDescriptor, fs::path(std::u16string(descPath)),
                             buf, UNIFILE_UTF16LE);
}

void prjDB_S::FreeObjLib() {
  if (objLib) prjObjLib_S::Free(objLib);
  objLib = nullptr;
}

kdzLib_C* prjDB_S::GetLib() const {
  return objLib ? objLib->GetLib() : nullptr;
}

// A failed record has no pool, and Close makes a new one only where a pool exists. Further calls
// of Create or Open on it therefore fail as well; a new try needs a new prjDB_S.
void prjDB_S::Fail() {
  FreeObjLib();
  StrPoolDestroy(pool);
  pool = nullptr;
  descPath = dbPath = nullptr;
  state = kFailed;
}

kdzLib_C* prjDB_S::Create(const fs::path& folder) {
  if (state == kOpen) Close();
  // Set in advance for a failed write; SetPaths replaces it with PRJDB_ERR_INIT when the folder is
  // empty.
  error = PRJDB_ERR_CREATE;
  if (pool && SetPaths(folder) && WriteDescriptor()) error = 0;
  // Reset only now, since WriteDescriptor has just used the index.
  langIndex = 0;
  if (error == 0) {
    log.Append(u" Create DB ... \n");
    if (OpenLib(nullptr) == 0) {
      log.Append(u"Create successfully. \n");
      state = kOpen;
      return GetLib();
    }
    log.Append(u"Error: failed to create DB. \n");
    error = PRJDB_ERR_LIB;
  }
  Fail();
  return nullptr;
}

bool PrjDescriptorValid(const fs::path& folder) {
  prjDB_S probe;
  if (!probe.pool || !probe.SetPaths(folder)) return false;
  // Declared after the probe, so it is destroyed before the probe whose pool and log it borrows.
  PrjXmlDoc_S doc(probe.pool, &probe.log);
  PrjDescAttrs_S attrs;
  if (doc.Parse(probe.descPath) && doc.Root()) ReadPrjDescriptor(doc.Root(), attrs);
  return attrs.valid != 0;
}

kdzLib_C* prjDB_S::Open(const fs::path& folder) {
  if (state == kOpen) Close();
  if (pool && SetPaths(folder)) {
    {
      // The inner block ends the document before Fail can destroy the pool it was parsed into. The
      // pointers in attrs must not be used after it.
      PrjXmlDoc_S doc(pool, &log);
      PrjDescAttrs_S attrs;
      if (doc.Parse(descPath) && doc.Root()) ReadPrjDescriptor(doc.Root(), attrs);
      if (attrs.valid) {
        langIndex = attrs.langIndex;
        log.Append(u" Generate DB ... \n");
        error = OpenLib(attrs.root);
        if (error) log.Append(u"Error: failed to generate DB. \n");
      } else {
        log.Append(u"Error: failed to parse. \n");
        error = PRJDB_ERR_PARSE;
      }
    }
    if (error == 0) {
      log.Append(u"Open successfully. \n");
      state = kOpen;
      return GetLib();
    }
  } else {
    log.Assign(u"Error: init project failed. \n");
    error = PRJDB_ERR_INIT;
  }
  Fail();
  return nullptr;
}

// The new library object stays in objLib even when opening it fails; Create and Open then call
// Fail, which frees it.
int prjDB_S::OpenLib(const XmlElement_S*) {
  FreeObjLib();
  objLib = new prjObjLib_S(0);
  // The database is always "qmuser.poi" of the folder, whatever "poi" says.
  if (dbPath && *dbPath && OpenPrjObjLib(objLib, dbPath)) return 0;
  return PRJDB_ERR_LIB;
}

void prjDB_S::Close() {
  log.Free();
  state = kNotOpen;
  langIndex = 0;
  error = 0;
  // The paths point into the pool that is replaced below, so they are cleared with it.
  descPath = dbPath = nullptr;
  FreeObjLib();
  if (pool) {
    StrPoolDestroy(pool);
    pool = StrPoolInit(kPoolBytes);
  }
}

PrjXmlDoc_S::PrjXmlDoc_S(StrPool_S* recordPool, WStr_C* logText) : log(logText) {
  pool = recordPool;
  if (!pool) {
    pool = StrPoolInit(kPoolBytes);
    ownPool = 1;
  }
}

PrjXmlDoc_S::~PrjXmlDoc_S() {
  delete reader;
  // A borrowed pool stays with its record. The reader was built on the pool and is deleted before
  // it.
  if (ownPool) StrPoolDestroy(pool);
}

// Each call replaces the reader, so an element obtained from Root before it must no longer be
// used.
bool PrjXmlDoc_S::Parse(const char16_t* path) {
  delete reader;
  reader = new icXParser_C(pool, g_PrjXmlTagTable);
  if (log) log->AppendStr(reader->GetMessageText());
  return reader->ParseFile(path);
}

const XmlElement_S* PrjXmlDoc_S::Root() const {
  return reader ? reader->GetRootElement() : nullptr;
}
