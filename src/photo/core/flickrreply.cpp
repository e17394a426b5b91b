/*
 * Turns the bytes of a service reply into checked values by way of a libxml2 tree. Each reader
 * parses the text, looks at the status of the root element, and only then picks its elements by
 * name and copies their text or attributes into Qt strings. The tree lives in a local owner and is
 * freed on every return, so no node pointer may outlive the reader. Frobs, tokens and photo ids
 * must pass a character check before they are stored, and a failing reader leaves those outputs as
 * they were.
 */
#include "photo/core/flickrreply.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <climits>
#include <memory>

namespace {

constexpr int kMaxKey = 128;

struct DocFree {
  void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
using DocPtr = std::unique_ptr<xmlDoc, DocFree>;

// Parsed without network access, entities or DTD loading; null for no XML.
DocPtr Parse(const std::string& text) {
  // xmlReadMemory takes the length as an int, so a longer text must not reach the cast.
  if (text.empty() || text.size() > size_t(INT_MAX)) return nullptr;
  return DocPtr(xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr,
                              XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
}

// The substitute text contains spaces, so a frob, token or photo id with broken encoding also
// fails its character check.
QString FromU8(const xmlChar* s) {
  if (!s) return {};
  const QString out = QString::fromUtf8(reinterpret_cast<const char*>(s));
  // Invalid UTF-8 comes back with replacement characters.
  if (out.contains(QChar::ReplacementCharacter)) return QStringLiteral("UTF Conversion Failure");
  return out;
}

// The first child element of that name, or null.
xmlNode* Child(xmlNode* parent, const char* name) {
  if (!parent) return nullptr;
  for (xmlNode* n = parent->children; n; n = n->next)
    if (n->type == XML_ELEMENT_NODE && xmlStrcmp(n->name, BAD_CAST name) == 0) return n;
  return nullptr;
}

QString Attr(xmlNode* node, const char* name) {
  if (!node) return {};
  // libxml2 returns an allocated copy, which must go back through xmlFree.
  xmlChar* v = xmlGetProp(node, BAD_CAST name);
  QString out = FromU8(v);
  xmlFree(v);
  return out;
}

QString Text(xmlNode* node) {
  if (!node) return {};
  xmlChar* v = xmlNodeGetContent(node);
  QString out = FromU8(v);
  xmlFree(v);
  // Line breaks and indentation around the value would otherwise fail the character checks.
  return out.trimmed();
}

// 0 for stat "ok"; the error's code, or -2 when it has none (no "rsp" root
// at all counts as a failure without code).
int Status(xmlDoc* doc) {
  xmlNode* root = xmlDocGetRootElement(doc);
  if (!root || xmlStrcmp(root->name, BAD_CAST "rsp") != 0) return -2;
  if (Attr(root, "stat") == QLatin1String("ok")) return 0;
  // A missing "err" element or a code that is no number becomes 0 here, and the next line makes
  // that -2. A code of 108 is returned as it is; zero and negative codes are not, as they would
  // read as success or as no reply.
  const int code = Attr(Child(root, "err"), "code").toInt();
  return code > 0 ? code : -2;
}

}  // namespace

// Compares code units, so letters and digits outside ASCII are refused, which QChar's own letter
// and digit tests would accept.
bool FlickrIsGoodKey(const QString& text) {
  if (text.isEmpty() || text.size() > kMaxKey) return false;
  for (QChar c : text) {
    const char16_t u = c.unicode();
    if (!((u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') ||
          u == u'-'))
      return false;
  }
  return true;
}

bool FlickrIsGoodPhotoId(const QString& text) {
  if (text.isEmpty() || text.size() > kMaxKey) return false;
  for (QChar c : text)
    if (c.unicode() < u'0' || c.unicode() > u'9') return false;
  return true;
}

int FlickrReadStatusReply(const std::string& reply) {
  DocPtr doc = Parse(reply);
  return doc ? Status(doc.get()) : -1;
}

int FlickrReadFrobReply(const std::string& reply, QString* frob) {
  DocPtr doc = Parse(reply);
  if (!doc) return -1;
  if (int st = Status(doc.get())) return st;
  const QString text = Text(Child(xmlDocGetRootElement(doc.get()), "frob"));
  if (!FlickrIsGoodKey(text)) return -2;
  *frob = text;
  return 0;
}

int FlickrReadTokenReply(const std::string& reply, FlickrTokenReply_S* out) {
  DocPtr doc = Parse(reply);
  if (!doc) return -1;
  if (int st = Status(doc.get())) return st;
  xmlNode* a = Child(xmlDocGetRootElement(doc.get()), "auth");
  xmlNode* user = Child(a, "user");
  const QString token = Text(Child(a, "token"));
  // An answer without a usable token grants nothing.
  if (!user || !FlickrIsGoodKey(token)) return -2;
  out->token = token;
  out->perms = Text(Child(a, "perms"));
  out->nsid = Attr(user, "nsid");
  out->username = Attr(user, "username");
  out->fullname = Attr(user, "fullname");
  return 0;
}

int FlickrReadUploadReply(const std::string& reply, QString* photoId) {
  DocPtr doc = Parse(reply);
  if (!doc) return -1;
  if (int st = Status(doc.get())) return st;
  const QString id = Text(Child(xmlDocGetRootElement(doc.get()), "photoid"));
  // "ok" without a photo, or with an id of other characters, is no upload.
  if (!FlickrIsGoodPhotoId(id)) return -2;
  *photoId = id;
  return 0;
}

int FlickrReadSizesReply(const std::string& reply, FlickrPhotoSize_S table[kFlickrMaxSizes],
                         int* count) {
  *count = 0;
  DocPtr doc = Parse(reply);
  if (!doc) return -1;
  if (int st = Status(doc.get())) return st;
  xmlNode* sizes = Child(xmlDocGetRootElement(doc.get()), "sizes");
  if (!sizes) return -2;
  // Entries after the eighth are ignored without an error. An empty "sizes" element is a good
  // reply with a count of 0.
  for (xmlNode* n = sizes->children; n && *count < kFlickrMaxSizes; n = n->next) {
    if (n->type != XML_ELEMENT_NODE || xmlStrcmp(n->name, BAD_CAST "size") != 0) continue;
    FlickrPhotoSize_S& e = table[(*count)++];
    e.label = Attr(n, "label");
    // A missing or unreadable number gives 0, and the entry is kept.
    e.width = Attr(n, "width").toInt();
    e.height = Attr(n, "height").toInt();
    e.source = Attr(n, "source");
    e.url = Attr(n, "url");
  }
  return 0;
}
