/*
 * Feeds small files to an icXParser_C and compares the outcome, the exact message text and the
 * element tree. A test writes its bytes into the fixture's temporary directory, parses the file
 * and reads the messages back from the parser. Without a tag table of its own a parser expects a
 * qmPROJECT root; some tests pass other tables to the constructor. A failed parse leaves its cause
 * followed by a closing line, except when the file cannot be opened.
 */
#include "base/icxml/icxml.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/testenv.h"
#include "utDM/utf.h"

namespace fs = std::filesystem;

namespace {

// UTF-16LE bytes of a text, with the byte-order mark unless told otherwise.
std::string Utf16le(const std::u16string& text, bool bom = true) {
  std::string out = bom ? std::string("\xFF\xFE", 2) : std::string();
  for (char16_t u : text) {
    // Low byte first: 'A' becomes 41 00. A character beyond U+FFFF is already two units in the
    // text, so it comes out as four bytes.
    out.push_back(char(u & 0xFF));
    out.push_back(char(u >> 8));
  }
  return out;
}

std::u16string Descriptor(const std::u16string& language = u"EN") {
  return u"<qmPROJECT\r\n    name=\"qmuser\"\r\n    language=\"" + language +
         u"\"\r\n    poi=\"qmuser.poi\"\r\n    >\r\n\r\n</qmPROJECT>\r\n";
}

class IcXmlTest : public testing::Test {
 protected:
  void SetUp() override { dir_ = testenv::MakeTempDir("xml"); }

  std::u16string Write(const std::string& name, const std::string& bytes) {
    testenv::WriteFile(dir_ / name, bytes);
    return FromUtf8((dir_ / name).string());
  }
  // Parses and returns the message text.
  std::u16string Parse(icXParser_C& r, const std::u16string& path, bool expect) {
    EXPECT_EQ(r.ParseFile(path.c_str()), expect);
    return r.GetMessageText().c_str();
  }

  fs::path dir_;
};

TEST_F(IcXmlTest, ProjectDescriptorParses) {
  const std::string bytes = Utf16le(Descriptor());
  // 95 characters of two bytes each and the two-byte mark make 192.
  EXPECT_EQ(bytes.size(), 192u);
  const std::u16string path = Write("qmuser.qmx", bytes);
  StrPool_S* pool = StrPoolInit(1024);
  {
    icXParser_C r(pool);
    EXPECT_EQ(Parse(r, path, true), u"--- Parsing " + path + u" successed. \n");
    const XmlElement_S* root = r.GetRootElement();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->kind, XML_NODE_ELEMENT);
    EXPECT_EQ(root->level, 0);
    EXPECT_EQ(root->owner, nullptr);
    EXPECT_EQ(std::u16string(root->name), u"qmPROJECT");
    EXPECT_EQ(root->name, StrPoolIntern(pool, u"qmPROJECT"));  // interned in the caller's pool
    EXPECT_EQ(root->textCount, 0);
    EXPECT_EQ(root->childCount, 0);
    ASSERT_EQ(root->attrCount, 3);
    const char16_t* names[] = {u"name", u"language", u"poi"};
    const char16_t* values[] = {u"qmuser", u"EN", u"qmuser.poi"};
    int i = 0;
    for (const XmlNode_S* a = root->firstAttr; a; a = a->next, ++i) {
      const auto* at = static_cast<const XmlAttrNode_S*>(a);
      EXPECT_EQ(at->kind, XML_NODE_ATTRIBUTE);
      EXPECT_EQ(at->level, 1);
      EXPECT_EQ(at->owner, root);
      EXPECT_EQ(std::u16string(at->name), names[i]);
      EXPECT_EQ(std::u16string(at->value), values[i]);
    }
    EXPECT_EQ(i, 3);
  }
  // The parser's names live in this pool, so the block above ends the parser before the pool is
  // destroyed.
  StrPoolDestroy(pool);
}

// Each fixture is the descriptor with one change; the message must be
// exactly the check's own, with the line and column Expat reports.
TEST_F(IcXmlTest, CheckErrorsGiveExactMessages) {
  const struct {
    const char* what;
    std::u16string text;
    std::u16string message;
  } cases[] = {
      {"other root", u"\r\n  <qmPROJECTS name=\"x\"/>\r\n",
       u"Error: Invalid tag name qmPROJECTS (ln:2, col:2).\n"},
      {"attribute not declared",
       u"<qmPROJECT\r\n    name=\"qmuser\"\r\n    color=\"red\"\r\n    >\r\n</qmPROJECT>\r\n",
       u"Error: Invalid tag (qmPROJECT) attribute color=red (ln:1, col:0).\n"},
      {"attribute names compare exactly", u"<qmPROJECT Name=\"a\"/>",
       u"Error: Invalid tag (qmPROJECT) attribute Name=a (ln:1, col:0).\n"},
      {"text in the root", u"<qmPROJECT name=\"qmuser\">\r\n    hello\r\n</qmPROJECT>\r\n",
       u"Error: invalid characters     hello in tag (qmPROJECT) (ln:2, col:0).\n"},
      {"child element", u"<qmPROJECT>\r\n  <poi/>\r\n</qmPROJECT>\r\n",
       u"Error: Invalid tag name poi (ln:2, col:2).\n"},
      {"first error stays", u"<qmPROJECT>\r\n <a>text</a> <b/>\r\n</qmPROJECT>\r\n",
       u"Error: Invalid tag name a (ln:2, col:1).\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::u16string path = Write("case.qmx", Utf16le(c.text));
    icXParser_C r;
    EXPECT_EQ(Parse(r, path, false), c.message + u"--- Parsing " + path + u" failed. \n");
  }
}

TEST_F(IcXmlTest, ExpatErrorsCarryExpatsTextLineAndColumn) {
  const struct {
    const char* what;
    // Bytes rather than text, as one case adds a lone byte that is not a whole UTF-16 unit. It
    // follows the 12 characters of the tag and so is reported at col:12. In the broken attribute
    // case, col:16 is the a after name=.
    std::string bytes;
    std::u16string message;
  } cases[] = {
      {"unclosed root", Utf16le(u"<qmPROJECT name=\"a\">\r\n"),
       u"Error: no element found (ln:2, col:0).\n"},
      {"mismatched tag", Utf16le(u"<qmPROJECT>\r\n</qmPROJEC>\r\n"),
       u"Error: mismatched tag (ln:2, col:2).\n"},
      {"broken attribute", Utf16le(u"<qmPROJECT name=a/>"),
       u"Error: not well-formed (invalid token) (ln:1, col:16).\n"},
      {"NUL character", Utf16le(std::u16string(u"<qmPROJECT>\r\n  ") + u'\0' + u"</qmPROJECT>"),
       u"Error: not well-formed (invalid token) (ln:2, col:2).\n"},
      {"empty after the mark", Utf16le(u""), u"Error: no element found (ln:1, col:0).\n"},
      {"odd last byte", Utf16le(u"<qmPROJECT/>") + "<", u"Error: unclosed token (ln:1, col:12).\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::u16string path = Write("case.qmx", c.bytes);
    icXParser_C r;
    EXPECT_EQ(Parse(r, path, false), c.message + u"--- Parsing " + path + u" failed. \n");
  }
}

TEST_F(IcXmlTest, FilesThatAreNotUtf16WithByteOrderMarkFailToOpen) {
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"UTF-8 with mark", "\xEF\xBB\xBF<qmPROJECT name=\"qmuser\"/>"},
      {"UTF-8 without mark", "<qmPROJECT name=\"qmuser\"/>"},
      {"UTF-16LE without mark", Utf16le(Descriptor(), false)},
      {"UTF-16BE", "\xFE\xFF" + std::string("\0<", 2)},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::u16string path = Write("case.qmx", c.bytes);
    icXParser_C r;
    // No closing "--- Parsing" line follows this error. A wrong encoding, an empty file and a
    // missing file give the same message.
    EXPECT_EQ(Parse(r, path, false), u"Error: open " + path + u" file failed.\n");
    EXPECT_EQ(r.GetRootElement(), nullptr);
  }
  icXParser_C r;
  const std::u16string missing = FromUtf8((dir_ / "none.qmx").string());
  EXPECT_EQ(Parse(r, missing, false), u"Error: open " + missing + u" file failed.\n");
}

TEST_F(IcXmlTest, BrokenTagTableRefusesEveryParse) {
  const struct {
    const char* what;
    // An empty row ends the table, so three rows hold at most two tags. The columns start with
    // tag, parent count, parent list, attribute count and attribute list. A count has to match its
    // list, and blanks around a parent name are dropped, as " root " shows.
    XmlTagRow_S rows[3];
    std::u16string message;
  } cases[] = {
      {"parent count",
       {{u"root", 0, nullptr, 0, nullptr, 0}, {u"kid", 2, u" root ", 0, nullptr, 0}, {}},
       u"Error: (DTD table) parent no (2), and list (root) are not consistent in tag (kid)\n"},
      {"unknown parent",
       {{u"root", 0, nullptr, 0, nullptr, 0}, {u"kid", 1, u"rot", 0, nullptr, 0}, {}},
       u"Error: (DTD table) can not find the parent tag (rot) of tag (kid)\n"},
      {"attribute count",
       {{u"root", 0, nullptr, 3, u"a:S;b:S", 0}, {}, {}},
       u"Error: (DTD table) attribute no (3), and list (a:S;b:S) are not consistent in tag "
       u"(root)\n"},
      {"attribute type",
       {{u"root", 0, nullptr, 2, u"a:S;b:Q", 0}, {}, {}},
       u"Error: (DTD table), wrong attribute data (b:Q).\n"},
      {"attribute without type",
       {{u"root", 0, nullptr, 1, u"a", 0}, {}, {}},
       u"Error: (DTD table), wrong attribute data (a).\n"},
  };
  const std::u16string path = Write("ok.qmx", Utf16le(u"<root/>"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    icXParser_C r(nullptr, c.rows);
    EXPECT_TRUE(r.TableBroken());
    EXPECT_EQ(std::u16string(r.GetMessageText().c_str()), c.message);
    // The file is well-formed and its tag is in the table, so the refusal comes from the table
    // check, whose error stays in front of the closing line.
    EXPECT_EQ(Parse(r, path, false), c.message + u"--- Parsing failed on init DTD table. \n");
  }
}

// A table with nesting, text and value lists drives the reader as well.
TEST_F(IcXmlTest, NestedTableBuildsTheTree) {
  // Parents are separated by colons, attributes by semicolons. In the second row,
  // kind:O:paper:ebook is one attribute with a type and two values. The last column is 1 just for
  // note, the one tag that holds text here.
  const XmlTagRow_S rows[] = {
      {u"lib", 0, nullptr, 0, nullptr, 0},
      {u"book", 1, u"lib", 2, u"id:N;kind:O:paper:ebook", 0},
      {u"note", 2, u"book:lib", 0, nullptr, 1},
      {},
  };
  icXParser_C r(nullptr, rows);
  ASSERT_FALSE(r.TableBroken());
  // Records follow the order of the rows, so the second is book. It has a parent, so it may not be
  // the root.
  const XmlTagRec_S* book = r.GetTagTable().first->next;
  EXPECT_EQ(book->rootAllowed, 0);
  EXPECT_EQ(book->firstAttr->next->type, XML_ATTR_O);
  EXPECT_EQ(book->firstAttr->next->valueCount, 2);
  EXPECT_EQ(std::u16string(book->firstAttr->next->lastValue->value), u"ebook");

  std::u16string big;
  for (int i = 0; i < 400; ++i) big += u"  <book id=\"" + FromUtf8(std::to_string(i)) + u"\"/>\r\n";
  const std::u16string text = u"\r\n<lib>\r\n" + big +
                              u"  <book id=\"x\" kind=\"ebook\"><note>caf\u00e9 \U0001F30D &amp; "
                              u"more</note></book>\r\n  <note>top</note>\r\n</lib>\r\n";
  const std::u16string path = Write("lib.xml", Utf16le(text));
  ASSERT_TRUE(r.ParseFile(path.c_str())) << ToUtf8(r.GetMessageText().c_str());
  const XmlElement_S* root = r.GetRootElement();
  ASSERT_NE(root, nullptr);
  // 400 numbered books, the ebook and the last note make 402; the line breaks between them do not
  // count as children.
  EXPECT_EQ(root->childCount, 402);
  const XmlElement_S* last = root->lastChild;
  EXPECT_EQ(std::u16string(last->name), u"note");
  EXPECT_EQ(last->level, 1);
  ASSERT_NE(last->firstText, nullptr);
  // Text sits two levels below its element, so a note at level 1 has its text at 3.
  EXPECT_EQ(last->firstText->level, 3);
  const XmlElement_S* ebook = root->firstChild;
  for (int i = 0; i < 400; ++i) ebook = static_cast<const XmlElement_S*>(ebook->next);
  EXPECT_EQ(std::u16string(ebook->lastAttr->value), u"ebook");
  ASSERT_EQ(ebook->childCount, 1);
  std::u16string noteText;
  // Expat may hand over one run of text in several calls, for instance around an entity, so the
  // pieces are joined before comparing.
  for (const XmlNode_S* t = ebook->firstChild->firstText; t; t = t->next) noteText += t->name;
  EXPECT_EQ(noteText, u"caf\u00e9 \U0001F30D & more");
  EXPECT_EQ(ebook->firstChild->owner, ebook);
}

}  // namespace
