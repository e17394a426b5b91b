/*
 * Drives Expat over a UTF-16 file and builds a tree of elements, attributes and texts, refusing
 * what a tag table does not declare. The constructor turns the static table into linked records;
 * ParseFile then creates the parser and feeds it the file in pieces, and the events come back
 * through OnStart, OnEnd and OnCharacterData to the virtual handlers of icXParser_C. Names and
 * texts are interned in one pool, so equal ones share a pointer; records and nodes live in blocks
 * that the destructor frees. The first failed check sets m_abort, which ends the read loop.
 */
#include "base/icxml/icxml.h"

#include <expat.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "utDM/debugreport.h"
#include "utDM/unifile.h"

// With Expat's 8-bit build, Text would widen single UTF-8 bytes into wrong UTF-16 units.
static_assert(sizeof(XML_Char) == sizeof(char16_t), "Expat must be the UTF-16 build");

const XmlTagRow_S g_PrjXmlTagTable[] = {
    {u"qmPROJECT", 0, nullptr, 3, u"name:S;language:S;poi:S", 0},
    {nullptr, 0, nullptr, 0, nullptr, 0},
};

namespace {

constexpr unsigned kBlockBytes = 4096;
constexpr size_t kReadBytes = 8190;  // 4095 UTF-16 units

// Expat's texts are arrays of unsigned short: copy them rather than alias.
std::u16string Text(const XML_Char* s, int length = -1) {
  std::u16string out;
  if (!s) return out;
  if (length < 0)
    for (const XML_Char* p = s; *p; ++p) out.push_back(static_cast<char16_t>(*p));
  else
    for (int i = 0; i < length; ++i) out.push_back(static_cast<char16_t>(s[i]));
  return out;
}

void ReportMissingParser(int line) {
  DebugReport(DEBUG_ASSERT_FORMAT, "base/icxml/icxml.h", line);
}

template <class Base>
Base* Reader(void* userData) {
  return static_cast<Base*>(userData);
}

// The strings are all copied before the first pointer is taken: growing texts moves its strings,
// and a pointer into a short one would dangle. The pointers end with this call, so StartElement
// must intern whatever it keeps.
template <class Base>
void XMLCALL OnStart(void* data, const XML_Char* name, const XML_Char** atts) {
  std::vector<std::u16string> texts;
  for (const XML_Char** a = atts; a && *a; ++a) texts.push_back(Text(*a));
  std::vector<const char16_t*> ptrs;
  for (const auto& t : texts) ptrs.push_back(t.c_str());
  ptrs.push_back(nullptr);
  Reader<Base>(data)->StartElement(Text(name).c_str(), ptrs.data());
}

template <class Base>
void XMLCALL OnEnd(void* data, const XML_Char* name) {
  Reader<Base>(data)->EndElement(Text(name).c_str());
}

// Expat's text is not null-terminated, so it is copied by its length to give the handler a
// terminated string.
template <class Base>
void XMLCALL OnCharacterData(void* data, const XML_Char* s, int len) {
  const std::u16string t = Text(s, len);
  Reader<Base>(data)->CharacterData(t.c_str(), len);
}

std::u16string Trim(const char16_t* s) {
  std::u16string t = s ? s : u"";
  const size_t a = t.find_first_not_of(u' ');
  if (a == std::u16string::npos) return std::u16string();
  const size_t b = t.find_last_not_of(u' ');
  return t.substr(a, b - a + 1);
}

// Splits at any of the separators (runs count as one, no empty parts).
std::vector<std::u16string> Split(const std::u16string& text, const char16_t* separators) {
  std::vector<std::u16string> parts;
  WStr_C s = WStr_C::FromW(text.c_str());
  char16_t** arr = nullptr;
  const int n = s.Split(separators, &arr);
  for (int i = 0; i < n; ++i) parts.emplace_back(arr[i]);
  if (arr) FreeStrArray(&arr);
  return parts;
}

// Turns a one-letter type into its code; 0 means unknown, and BuildTagTable rejects it. "S" gives
// 1, "N" gives 8, "SF" gives 0.
uint16_t TypeCode(const std::u16string& letter) {
  if (letter.size() != 1) return 0;
  switch (letter[0]) {
    case u'S':
      return XML_ATTR_S;
    case u'F':
      return XML_ATTR_F;
    case u'O':
      return XML_ATTR_O;
    case u'A':
      return XML_ATTR_A;
    case u'P':
      return XML_ATTR_P;
    case u'T':
      return XML_ATTR_T;
    case u'N':
      return XML_ATTR_N;
  }
  return 0;
}

}  // namespace

// ---- Expat glue ------------------------------------------------------------

template <class Base>
bool icXml_T<Base>::CreateParser(const char16_t* encoding) {
  DestroyParser();
  std::vector<XML_Char> enc;
  for (const char16_t* p = encoding; p && *p; ++p) enc.push_back(static_cast<XML_Char>(*p));
  enc.push_back(0);
  m_parser = XML_ParserCreate(encoding ? enc.data() : nullptr);
  if (!m_parser) return false;
  XML_SetUserData(m_parser, static_cast<Base*>(this));
  // The virtual call lets the derived reader enable the events it wants. It must come after the
  // parser exists, as without one the Enable calls only report an error.
  static_cast<Base*>(this)->SetHandlers();
  return true;
}

// Clearing the handle makes a second call harmless: ~icXParser_C calls this, and ~icXml_T calls it
// again.
template <class Base>
void icXml_T<Base>::DestroyParser() {
  if (m_parser) XML_ParserFree(m_parser);
  m_parser = nullptr;
}

// The handlers run inside XML_Parse, so m_abort may be set even when this returns true.
template <class Base>
bool icXml_T<Base>::Feed(const void* bytes, int length, bool isFinal) {
  if (!m_parser) {
    ReportMissingParser(__LINE__);
    return false;
  }
  return XML_Parse(m_parser, static_cast<const char*>(bytes), length, isFinal ? 1 : 0) !=
         XML_STATUS_ERROR;
}

template <class Base>
void icXml_T<Base>::EnableElementHandlers() {
  if (!m_parser) return ReportMissingParser(__LINE__);
  XML_SetElementHandler(m_parser, &OnStart<Base>, &OnEnd<Base>);
}

template <class Base>
void icXml_T<Base>::EnableCharacterDataHandler() {
  if (!m_parser) return ReportMissingParser(__LINE__);
  XML_SetCharacterDataHandler(m_parser, &OnCharacterData<Base>);
}

template <class Base>
int icXml_T<Base>::ErrorCode() const {
  if (!m_parser) {
    ReportMissingParser(__LINE__);
    return 0;
  }
  return XML_GetErrorCode(m_parser);
}

template <class Base>
const char* icXml_T<Base>::ErrorString() const {
  const XML_LChar* s = XML_ErrorString(static_cast<XML_Error>(ErrorCode()));
  return s ? s : "";
}

template <class Base>
long icXml_T<Base>::CurrentLine() const {
  if (!m_parser) {
    ReportMissingParser(__LINE__);
    return 0;
  }
  return static_cast<long>(XML_GetCurrentLineNumber(m_parser));
}

template <class Base>
long icXml_T<Base>::CurrentColumn() const {
  if (!m_parser) {
    ReportMissingParser(__LINE__);
    return 0;
  }
  return static_cast<long>(XML_GetCurrentColumnNumber(m_parser));
}

template class icXml_T<icXml_A>;

// ---- The validating reader -------------------------------------------------

icXParser_C::icXParser_C(StrPool_S* pool, const XmlTagRow_S* table) {
  // The pool is settled first because BuildTagTable interns its names through it. A pool passed in
  // belongs to the caller, and the destructor leaves it alone.
  if (pool) {
    m_pool = pool;
  } else {
    m_pool = StrPoolInit(4096);
    m_ownsPool = 1;
  }
  m_blocks = new MemBlock_S;
  m_blocks->Init(kBlockBytes);
  m_checking = 1;
  m_tags.owner = this;
  BuildTagTable(table);
  m_tableBroken = m_tags.broken;
}

icXParser_C::~icXParser_C() {
  DestroyParser();
  // Frees the table records and tree nodes together, so pointers from GetRootElement die with the
  // reader. The next pointer is read before the block holding it is deleted.
  while (m_blocks) {
    MemBlock_S* next = m_blocks->next;
    m_blocks->Release();
    delete m_blocks;
    m_blocks = next;
  }
  if (m_ownsPool) StrPoolDestroy(m_pool);
  m_pool = nullptr;
}

// Takes the piece from the first block with room, newest first, or starts a new block; with 8-byte
// pointers a request for 13 bytes takes 16. The list code sets neither next nor the counts to
// zero, so it relies on the piece coming back zeroed.
void* icXParser_C::Alloc(unsigned size) {
  // Pointer-aligned pieces; nodes are never freed singly.
  size = (size + alignof(void*) - 1) & ~unsigned(alignof(void*) - 1);
  for (MemBlock_S* b = m_blocks; b; b = b->next)
    if (void* p = b->Carve(size)) return p;
  auto* b = new MemBlock_S;
  b->Init(size > kBlockBytes ? size : kBlockBytes);
  b->next = m_blocks;
  m_blocks = b;
  return b->Carve(size);
}

const char16_t* icXParser_C::Intern(const char16_t* text) {
  return StrPoolIntern(m_pool, text);
}

// Compares pointers, not characters, so the name must come from this reader's Intern; an equal
// string from elsewhere is not found.
XmlTagRec_S* icXParser_C::FindTag(const char16_t* pooledName) const {
  for (XmlTagRec_S* r = m_tags.first; r; r = r->next)
    if (r->tag == pooledName) return r;
  return nullptr;
}

void icXParser_C::TableError(const WStr_C& text) {
  m_tags.error.AssignStr(text);
  m_msg.AppendStr(text);
  m_tags.broken = 1;
}

// Works in two passes: the first records each tag, the second links parents and attributes, so a
// row may name a parent that stands later in the table. An error marks the table broken but the
// walk goes on, so one run can report several.
void icXParser_C::BuildTagTable(const XmlTagRow_S* table) {
  if (!table) return;
  for (const XmlTagRow_S* row = table; row->tag; ++row) {
    auto* rec = static_cast<XmlTagRec_S*>(Alloc(sizeof(XmlTagRec_S)));
    rec->tag = Intern(row->tag);
    rec->textAllowed = static_cast<uint8_t>(row->textAllowed & 0xFF);
    rec->rootAllowed = 1;
    if (m_tags.last)
      m_tags.last->next = rec;
    else
      m_tags.first = rec;
    m_tags.last = rec;
    ++m_tags.tagCount;
  }

  // Rows and records run in step, as the first pass made one record for each row in the same
  // order.
  XmlTagRec_S* rec = m_tags.first;
  for (const XmlTagRow_S* row = table; row->tag; ++row, rec = rec->next) {
    WStr_C err;
    if (row->parentCount) {
      const std::u16string list = Trim(row->parentList);
      const auto parts = Split(list, u":");
      if (static_cast<int>(parts.size()) != row->parentCount) {
        err.Format(
            u"Error: (DTD table) parent no (%d), and list (%s) are not consistent in tag (%s)\n",
            row->parentCount, list.c_str(), row->tag);
        TableError(err);
      } else {
        for (const auto& p : parts) {
          XmlTagRec_S* parent = FindTag(Intern(p.c_str()));
          if (!parent) {
            err.Format(u"Error: (DTD table) can not find the parent tag (%s) of tag (%s)\n",
                       p.c_str(), row->tag);
            TableError(err);
            continue;
          }
          auto* link = static_cast<XmlParentLink_S*>(Alloc(sizeof(XmlParentLink_S)));
          link->tag = parent;
          if (rec->lastParent)
            rec->lastParent->next = link;
          else
            rec->firstParent = link;
          rec->lastParent = link;
          ++rec->parentCount;
          rec->rootAllowed = 0;
        }
      }
    }
    if (row->attrCount) {
      const std::u16string list = Trim(row->attrList);
      const auto parts = Split(list, u";");
      if (static_cast<int>(parts.size()) != row->attrCount) {
        err.Format(
            u"Error: (DTD table) attribute no (%d), and list (%s) are not consistent in tag (%s)\n",
            row->attrCount, list.c_str(), row->tag);
        TableError(err);
        continue;
      }
      for (const auto& part : parts) {
        // An entry such as "mode:F:on:off" splits into four pieces: the name, the type letter, and
        // the values "on" and "off".
        const auto pieces = Split(part, u":");
        const uint16_t type = pieces.size() >= 2 ? TypeCode(pieces[1]) : 0;
        if (!type) {
          err.Assign(u"Error: (DTD table), wrong attribute data (");
          err.Append(part.c_str());
          err.Append(u").\n");
          TableError(err);
          continue;
        }
        auto* attr = static_cast<XmlAttrRec_S*>(Alloc(sizeof(XmlAttrRec_S)));
        attr->name = Intern(pieces[0].c_str());
        attr->type = type;
        if (type == XML_ATTR_F || type == XML_ATTR_O) {
          for (size_t i = 2; i < pieces.size(); ++i) {
            auto* v = static_cast<XmlValueLink_S*>(Alloc(sizeof(XmlValueLink_S)));
            v->value = Intern(pieces[i].c_str());
            if (attr->lastValue)
              attr->lastValue->next = v;
            else
              attr->firstValue = v;
            attr->lastValue = v;
            ++attr->valueCount;
          }
        }
        if (rec->lastAttr)
          rec->lastAttr->next = attr;
        else
          rec->firstAttr = attr;
        rec->lastAttr = attr;
        ++rec->attrCount;
      }
    }
  }
}

void icXParser_C::SetHandlers() {
  EnableElementHandlers();
  EnableCharacterDataHandler();
}

// Replaces the message text with a check error and stops taking elements.
void icXParser_C::Fail(const char16_t* format, ...) {
  va_list ap;
  va_start(ap, format);
  m_msg.FormatV(format, ap);
  va_end(ap);
  m_abort = 1;
}

bool icXParser_C::ParseFile(const char16_t* path) {
  if (m_tableBroken) {
    m_msg.Append(u"--- Parsing failed on init DTD table. \n");
    return false;
  }
  m_abort = 0;
  m_depth = 0;
  uniFile_S file;
  file.encoding = UNIFILE_UTF16LE;
  if (!path || !uniFileOpenRead(path, &file)) {
    m_msg.Format(u"Error: open %s file failed.\n", path ? path : u"");
    return false;
  }
  // Opening the file consumed the byte-order mark: name the byte order.
  if (!CreateParser(u"UTF-16LE")) {
    m_msg.Format(u"Error: internal error for creating xml parser. (for %s file)\n", path);
    uniFileClose(&file);
    return false;
  }

  // Expat reads the file's bytes as they stand after the mark, so its
  // errors, lines and columns are its own and count from the first character.
  std::vector<char> buf(kReadBytes);
  bool ok = true;
  // A check that fails inside Feed still lets Expat finish the current piece; the loop then stops
  // before the next read.
  while (ok && !m_abort) {
    const size_t n = std::fread(buf.data(), 1, buf.size(), file.stream);
    if (n == 0) break;
    ok = Feed(buf.data(), static_cast<int>(n), false);
  }
  // A read error must set m_abort here, or the final feed would treat the part already read as the
  // whole document.
  if (ok && !m_abort && std::ferror(file.stream)) {
    m_msg.Format(u"Error: open %s file failed.\n", path);
    m_abort = 1;
  }
  // After a check error the document was not read to its end: a final feed
  // would only add Expat's complaint about the missing rest.
  if (ok && !m_abort) ok = Feed(nullptr, 0, true);
  // Only an Expat error is formatted here. When a check failed, its message must stay, even if
  // Expat met an error later in the same piece.
  if (!ok && !m_abort) {
    m_msg.Format(u"Error: %hs (ln:%d, col:%d).\n", ErrorString(), static_cast<int>(CurrentLine()),
                 static_cast<int>(CurrentColumn()));
  }
  uniFileClose(&file);

  const bool success = ok && !m_abort;
  m_msg.Append(u"--- Parsing ");
  m_msg.Append(path);
  m_msg.Append(success ? u" successed. \n" : u" failed. \n");
  return success;
}

// Checks the element, appends it to its parent, makes it current and then adds its attributes. The
// tag and attribute name checks come before the first Alloc, so an element they reject leaves no
// node in the tree.
void icXParser_C::StartElement(const char16_t* name, const char16_t** attrs) {
  if (m_abort) return;
  const int line = static_cast<int>(CurrentLine());
  const int col = static_cast<int>(CurrentColumn());
  const char16_t* tag = Intern(name);
  XmlTagRec_S* rec = FindTag(tag);
  if (m_checking) {
    bool allowed = false;
    // The first element needs rootAllowed; a deeper one needs a parent link whose tag is the open
    // element. Both names are pooled, so comparing pointers is enough.
    if (rec && m_depth == 0) {
      allowed = rec->rootAllowed != 0;
    } else if (rec && m_current) {
      for (XmlParentLink_S* p = rec->firstParent; p && !allowed; p = p->next)
        allowed = p->tag->tag == m_current->name;
    }
    if (!allowed) return Fail(u"Error: Invalid tag name %s (ln:%d, col:%d).\n", name, line, col);
    for (const char16_t** a = attrs; a && a[0]; a += 2) {
      const char16_t* an = Intern(a[0]);
      bool declared = false;
      // The accepted codes are 1 to 5, 7 and 8, the ones TypeCode can yield.
      for (XmlAttrRec_S* r = rec->firstAttr; r && !declared; r = r->next)
        declared = r->name == an && r->type >= 1 && r->type <= 8 && r->type != 6;
      if (!declared)
        return Fail(u"Error: Invalid tag (%s) attribute %s=%s (ln:%d, col:%d).\n", name, a[0],
                    a[1] ? a[1] : u"", line, col);
    }
  }

  auto* el = static_cast<XmlElement_S*>(Alloc(sizeof(XmlElement_S)));
  el->kind = XML_NODE_ELEMENT;
  el->level = static_cast<uint16_t>(m_depth);
  el->owner = m_current;
  el->name = tag;
  if (m_depth == 0) {
    m_root = el;
  } else if (m_current) {
    if (m_current->lastChild)
      m_current->lastChild->next = el;
    else
      m_current->firstChild = el;
    m_current->lastChild = el;
    ++m_current->childCount;
  }
  // Raised before the attributes are made, so they get the element's level plus one: the root is 0
  // and its attributes are 1.
  ++m_depth;
  m_current = el;

  for (const char16_t** a = attrs; a && a[0]; a += 2) {
    if (!a[1]) {
      Fail(u"Error: no value in attribute (%s) of tag (%s) (ln:%d, col:%d).\n", a[0], name, line,
           col);
      continue;
    }
    auto* at = static_cast<XmlAttrNode_S*>(Alloc(sizeof(XmlAttrNode_S)));
    at->kind = XML_NODE_ATTRIBUTE;
    at->level = static_cast<uint16_t>(m_depth);
    at->owner = el;
    at->name = Intern(a[0]);
    at->value = Intern(a[1]);
    if (el->lastAttr)
      el->lastAttr->next = at;
    else
      el->firstAttr = at;
    el->lastAttr = at;
    ++el->attrCount;
  }
}

// Goes back to the enclosing element; closing the root leaves m_current null.
void icXParser_C::EndElement(const char16_t*) {
  if (!m_current) return;
  m_current = m_current->owner;
  --m_depth;
}

// Expat may hand over one run of text in several pieces, and each piece that is not blank becomes
// its own text node, so whoever wants the whole text must walk the list from firstText.
void icXParser_C::CharacterData(const char16_t* text, int length) {
  // After the first error nothing more is taken, and the first message stays.
  if (length <= 0 || m_abort) return;
  // Blank pieces, such as the indentation between elements, are dropped before the table check, or
  // an indented file would fail wherever text is not allowed.
  bool blank = true;
  for (int i = 0; i < length && blank; ++i)
    blank = text[i] == u'\t' || text[i] == u'\n' || text[i] == u' ';
  if (blank) return;
  const std::u16string piece(text, static_cast<size_t>(length));
  const int line = static_cast<int>(CurrentLine());
  const int col = static_cast<int>(CurrentColumn());
  if (!m_current)
    return Fail(u"Error: invalid characters %s (ln:%d, col:%d).\n", piece.c_str(), line, col);
  if (m_checking) {
    XmlTagRec_S* rec = FindTag(m_current->name);
    if (!rec || !rec->textAllowed)
      return Fail(u"Error: invalid characters %s in tag (%s) (ln:%d, col:%d).\n", piece.c_str(),
                  m_current->name, line, col);
  }
  auto* t = static_cast<XmlNode_S*>(Alloc(sizeof(XmlNode_S)));
  t->kind = XML_NODE_TEXT;
  // While an element is open, m_depth is already one above its level, so this gives level plus
  // two: text in the root gets 2.
  t->level = static_cast<uint16_t>(m_depth + 1);
  t->owner = m_current;
  t->name = Intern(piece.c_str());
  if (m_current->lastText)
    m_current->lastText->next = t;
  else
    m_current->firstText = t;
  m_current->lastText = t;
  ++m_current->textCount;
}
