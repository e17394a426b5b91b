// Validating XML reader: reads a small UTF-16 XML file into a tree of element,
// attribute and text nodes, checking every element and attribute against a
// static tag table while it reads. Expat does the tokenising.
#pragma once

#include <cstdint>

#include "utDM/memblock.h"
#include "utDM/strpool.h"
#include "utDM/wstr.h"

struct XML_ParserStruct;

// One row of a static tag table; a row whose tag is null ends the table.
struct XmlTagRow_S {
  const char16_t* tag;
  int parentCount;             // 0: the element may only be the root
  const char16_t* parentList;  // parent names separated by ":"
  int attrCount;
  // Entries separated by ";": name ":" type letter, and for the letters F
  // and O further ":"-separated values.
  const char16_t* attrList;
  int textAllowed;  // low byte: the element may hold character data
};

// The project descriptor's table: root "qmPROJECT" with name, language, poi.
extern const XmlTagRow_S g_PrjXmlTagTable[];

// Attribute type codes, from the letters S F O A P T N.
enum : uint16_t {
  XML_ATTR_S = 1,
  XML_ATTR_F = 2,
  XML_ATTR_O = 3,
  XML_ATTR_A = 4,
  XML_ATTR_P = 5,
  XML_ATTR_T = 7,
  XML_ATTR_N = 8,
};

struct XmlTagRec_S;

struct XmlParentLink_S {
  XmlTagRec_S* tag;
  XmlParentLink_S* next;
};

struct XmlValueLink_S {
  const char16_t* value;  // pooled
  XmlValueLink_S* next;
};

struct XmlAttrRec_S {
  const char16_t* name;  // pooled
  XmlAttrRec_S* next;
  uint16_t type;
  uint16_t valueCount;
  XmlValueLink_S* firstValue;
  XmlValueLink_S* lastValue;
};

struct XmlTagRec_S {
  const char16_t* tag;  // pooled
  XmlTagRec_S* next;
  uint8_t textAllowed;
  uint8_t rootAllowed;  // 1 until a parent is added
  uint16_t parentCount;
  uint16_t attrCount;
  XmlParentLink_S* firstParent;
  XmlParentLink_S* lastParent;
  XmlAttrRec_S* firstAttr;
  XmlAttrRec_S* lastAttr;
};

class icXParser_C;

struct XmlTagTable_S {
  uint8_t broken = 0;  // 1 when the table had an error
  icXParser_C* owner = nullptr;
  WStr_C error;
  uint16_t tagCount = 0;
  XmlTagRec_S* first = nullptr;
  XmlTagRec_S* last = nullptr;
};

enum : uint16_t { XML_NODE_ELEMENT = 2, XML_NODE_ATTRIBUTE = 3, XML_NODE_TEXT = 4 };

// Common head of every document node; a text node is just this.
struct XmlNode_S {
  uint16_t kind;
  uint16_t level;  // element: nesting depth (root 0); attribute +1; text +2
  uint16_t reserved[2];
  struct XmlElement_S* owner;  // parent element; an attribute's element
  XmlNode_S* next;             // next sibling in the same list
  const char16_t* name;        // pooled; a text node's text
};

struct XmlAttrNode_S : XmlNode_S {
  const char16_t* value;  // pooled
};

struct XmlElement_S : XmlNode_S {
  uint16_t attrCount;
  uint16_t childCount;
  uint16_t textCount;
  XmlAttrNode_S* firstAttr;
  XmlAttrNode_S* lastAttr;
  XmlElement_S* firstChild;
  XmlElement_S* lastChild;
  XmlNode_S* firstText;
  XmlNode_S* lastText;
};

// Expat glue: owns the parser handle and routes its events to Base's
// virtual operations.
template <class Base>
class icXml_T {
 public:
  icXml_T() = default;
  icXml_T(const icXml_T&) = delete;
  icXml_T& operator=(const icXml_T&) = delete;
  ~icXml_T() { DestroyParser(); }

 protected:
  // Creates the parser for the given encoding name (UTF-16 here) with this
  // reader as user data; false when Expat could not make one.
  bool CreateParser(const char16_t* encoding);
  void DestroyParser();
  // Feeds bytes; false on an Expat error.
  bool Feed(const void* bytes, int length, bool isFinal);
  void EnableElementHandlers();
  void EnableCharacterDataHandler();
  int ErrorCode() const;
  // Expat's text for its current error.
  const char* ErrorString() const;
  long CurrentLine() const;
  long CurrentColumn() const;

  XML_ParserStruct* m_parser = nullptr;
};

// Expat's events; this class ignores all of them.
class icXml_A : public icXml_T<icXml_A> {
 public:
  virtual ~icXml_A() = default;
  // attrs: name, value, name, value, ..., null.
  virtual void StartElement(const char16_t* name, const char16_t** attrs) {}
  virtual void EndElement(const char16_t* name) {}
  virtual void CharacterData(const char16_t* text, int length) {}
  virtual void ProcessingInstruction(const char16_t* target, const char16_t* data) {}
  virtual void Comment(const char16_t* data) {}
  virtual void StartCdataSection() {}
  virtual void EndCdataSection() {}
  virtual void DefaultData(const char16_t* text, int length) {}
  virtual bool ExternalEntityRef(const char16_t* context, const char16_t* base,
                                 const char16_t* systemId, const char16_t* publicId) {
    return false;
  }
  virtual bool UnknownEncoding(const char16_t* name) { return false; }
  virtual void StartNamespaceDecl(const char16_t* prefix, const char16_t* uri) {}
  virtual void EndNamespaceDecl(const char16_t* prefix) {}
  virtual void XmlDecl(const char16_t* version, const char16_t* encoding, int standalone) {}
  virtual void StartDoctypeDecl(const char16_t* name, const char16_t* systemId,
                                const char16_t* publicId, int hasInternalSubset) {}
  virtual void EndDoctypeDecl() {}
  virtual void SetHandlers() {}
};

class icXParser_C : public icXml_A {
 public:
  // Reader whose names and texts are interned in pool (a pool of its own when
  // null), checked against table. Table errors are in the message text.
  explicit icXParser_C(StrPool_S* pool = nullptr, const XmlTagRow_S* table = g_PrjXmlTagTable);
  ~icXParser_C() override;

  // Parses a UTF-16 little-endian file that begins with the byte-order mark
  // FF FE; true when the whole file parsed and no check failed.
  bool ParseFile(const char16_t* path);

  XmlElement_S* GetRootElement() const { return m_root; }
  // The collected messages, each with a line and a column.
  const WStr_C& GetMessageText() const { return m_msg; }
  const XmlTagTable_S& GetTagTable() const { return m_tags; }
  bool TableBroken() const { return m_tableBroken != 0; }

  void StartElement(const char16_t* name, const char16_t** attrs) override;
  void EndElement(const char16_t* name) override;
  void CharacterData(const char16_t* text, int length) override;
  void SetHandlers() override;

 private:
  void BuildTagTable(const XmlTagRow_S* table);
  void TableError(const WStr_C& text);
  XmlTagRec_S* FindTag(const char16_t* pooledName) const;
  void* Alloc(unsigned size);
  const char16_t* Intern(const char16_t* text);
  void Fail(const char16_t* format, ...);

  uint8_t m_ownsPool = 0;
  uint8_t m_abort = 0;
  uint8_t m_checking = 0;
  uint8_t m_tableBroken = 0;
  StrPool_S* m_pool = nullptr;
  MemBlock_S* m_blocks = nullptr;
  WStr_C m_msg;
  XmlElement_S* m_root = nullptr;
  XmlElement_S* m_current = nullptr;
  int m_depth = 0;
  XmlTagTable_S m_tags;
};
