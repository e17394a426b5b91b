/*
 * Talks to the Flickr web service through libxml2's small HTTP client: it obtains a frob, trades
 * it for a token, uploads photos, lists their sizes and sets their position. Each request carries
 * an MD5 signature over the secret and the parameters; the reply is read whole, parsed as XML and
 * checked for its status before any value is taken from it. The key, secret and hosts live in one
 * shared record and the frob in one shared string, so FlickrGetFrob has to succeed before the
 * authorization address is built or the token is requested. Result codes are turned into messages
 * at the end.
 */
#include "photo/flickrclient.h"

#include <libxml/nanohttp.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "photo/md5.h"
#include "settings/langstring.h"
#include "store/command/cmdsvc.h"

#ifndef OMBRIX_FLICKR_API_KEY
// The build can define these four values; they only seed the service record on its first use, and
// SetFlickrService can replace them at run time.
#define OMBRIX_FLICKR_API_KEY ""
#endif
#ifndef OMBRIX_FLICKR_SECRET
#define OMBRIX_FLICKR_SECRET ""
#endif
#ifndef OMBRIX_FLICKR_API_HOST
#define OMBRIX_FLICKR_API_HOST ""
#endif
#ifndef OMBRIX_FLICKR_WEB_HOST
#define OMBRIX_FLICKR_WEB_HOST ""
#endif

namespace {

// The same text must stand in the request's content type, before each part and in the closing
// line, or the service cannot split the body.
constexpr char kBoundary[] = "lfsvnbeEtcoexg";
constexpr int kReadPiece = 1023;

// Hands out the one record by reference. The endpoints are put together anew for each request, so
// a change made by SetFlickrService applies from the next request on.
FlickrService_S& Service() {
  static FlickrService_S s{OMBRIX_FLICKR_API_KEY, OMBRIX_FLICKR_SECRET, OMBRIX_FLICKR_API_HOST,
                           OMBRIX_FLICKR_WEB_HOST};
  return s;
}

std::string RestEndpoint() {
  return "http://" + Service().apiHost + "/services/rest/";
}
std::string UploadEndpoint() {
  return "http://" + Service().apiHost + "/services/upload/";
}

std::string U8(const QString& s) {
  return s.toUtf8().toStdString();
}

QString FromU8(const xmlChar* s) {
  if (!s) return {};
  const char* c = reinterpret_cast<const char*>(s);
  const QString out = QString::fromUtf8(c);
  // Invalid UTF-8 comes back with replacement characters.
  if (out.contains(QChar::ReplacementCharacter)) return QStringLiteral("UTF Conversion Failure");
  return out;
}

QString W(const WStr_C& s) {
  return QString::fromStdU16String(std::u16string(s.c_str()));
}

// nanohttp initializes once and reads the proxy settings then; the parser's
// global state is cleaned once, when the program ends.
void EnsureLibxml() {
  // The initializer of a local static runs exactly once, even when two threads arrive together;
  // the second waits until the library is ready.
  static const bool once = [] {
    xmlInitParser();
    xmlNanoHTTPInit();
    std::atexit([] {
      xmlNanoHTTPCleanup();
      xmlCleanupParser();
    });
    return true;
  }();
  (void)once;
}

struct DocFree {
  void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
using DocPtr = std::unique_ptr<xmlDoc, DocFree>;

// Reads the whole reply (to the end of the stream, whatever the pieces) and
// parses it without network access; null for no connection or no XML.
DocPtr ReadReply(void* ctx) {
  // Takes over the context and closes it after reading, so a caller must not use it again. A null
  // context is a connection that could not be made.
  if (!ctx) return nullptr;
  std::string text;
  char buf[kReadPiece + 1];
  for (;;) {
    const int n = xmlNanoHTTPRead(ctx, buf, kReadPiece);
    if (n <= 0) break;
    // Appends by length, so the piece needs no terminator and may contain zero bytes.
    text.append(buf, static_cast<size_t>(n));
  }
  xmlNanoHTTPClose(ctx);
  if (text.empty()) return nullptr;
  const std::string base = RestEndpoint();
  // The document does not point into the text after parsing, so the local string may go away. The
  // endpoint serves only as the document's base address.
  return DocPtr(xmlReadMemory(text.data(), static_cast<int>(text.size()), base.c_str(), nullptr,
                              XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
}

DocPtr FlickrRestGet(const std::string& url) {
  EnsureLibxml();
  void* ctx = xmlNanoHTTPMethod(url.c_str(), "GET", nullptr, nullptr, nullptr, 0);
  return ReadReply(ctx);
}

std::string Rest(const std::string& query) {
  return RestEndpoint() + "?" + query;
}

// The first child element of that name, or null.
xmlNode* Child(xmlNode* parent, const char* name) {
  if (!parent) return nullptr;
  // Looks at direct children only, not deeper ones. The type test skips the text nodes that white
  // space between elements produces.
  for (xmlNode* n = parent->children; n; n = n->next)
    if (n->type == XML_ELEMENT_NODE && xmlStrcmp(n->name, BAD_CAST name) == 0) return n;
  return nullptr;
}

QString Attr(xmlNode* node, const char* name) {
  if (!node) return {};
  xmlChar* v = xmlGetProp(node, BAD_CAST name);
  // The value is copied into the QString before the library's buffer is freed. A missing attribute
  // gives an empty string, and so does a null node, which lets callers chain Child and Attr
  // without checks.
  QString out = FromU8(v);
  xmlFree(v);
  return out;
}

QString Text(xmlNode* node) {
  if (!node) return {};
  xmlChar* v = xmlNodeGetContent(node);
  QString out = FromU8(v);
  xmlFree(v);
  // Trimmed because a reply may put line breaks around a value, and a frob or token with stray
  // white space would spoil later signatures.
  return out.trimmed();
}

// 0 for stat "ok"; the error's code, or -2 when it has none (no "rsp" root
// at all counts as a failure without code).
int FlickrCheckStatus(xmlDoc* doc) {
  xmlNode* root = xmlDocGetRootElement(doc);
  if (!root || xmlStrcmp(root->name, BAD_CAST "rsp") != 0) return -2;
  if (Attr(root, "stat") == QLatin1String("ok")) return 0;
  // A code of "98" returns 98. A missing "err" element or a code that is no number reads as 0,
  // which would mean success, and therefore becomes -2.
  const int code = Attr(Child(root, "err"), "code").toInt();
  return code != 0 ? code : -2;
}

std::string Coord(double v) {
  char buf[64];
  // Six decimals are written, so 47.5 becomes "47.500000". Callers use this one string for both
  // the signature and the query, which must agree to the last digit.
  std::snprintf(buf, sizeof buf, "%f", v);  // the program runs in the C numeric locale
  std::string s = buf;
  for (char& c : s)
    if (c == ',') c = '.';
  return s;
}

// Writes one text field: boundary line, header, empty line, value. The line break at the end
// belongs to the next boundary, so parts can simply follow one another.
void AppendPart(std::string& body, const char* name, const std::string& value) {
  body += "--";
  body += kBoundary;
  body += "\r\nContent-Disposition: form-data; name=\"";
  body += name;
  body += "\"\r\n\r\n";
  body += value;
  body += "\r\n";
}

std::string ContentTypeOf(const QString& fileName) {
  // Takes what follows the last dot, in lower case: "A.TIF" is sent as image/tiff, and any other
  // name, even one without an extension, as image/jpeg.
  const QString ext = QFileInfo(fileName).suffix().toLower();
  return ext == QLatin1String("tif") || ext == QLatin1String("tiff") ? "image/tiff" : "image/jpeg";
}

}  // namespace

const FlickrService_S& GetFlickrService() {
  return Service();
}
void SetFlickrService(const FlickrService_S& service) {
  Service() = service;
}

// The one frob of the program, handed out for reading and writing. FlickrGetFrob fills it, and
// both the authorization address and the token request read it, so it must not change between
// those two.
QString& FlickrCurrentFrob() {
  static QString frob;
  return frob;
}

// Hashes the text as given. Callers put the secret first and then each parameter's name directly
// followed by its value, sorted by name; the service computes the same text and refuses a request
// whose signature differs.
std::string FlickrSign(const std::string& text) {
  CMD5 md5;
  md5.Update(text);
  md5.Finalize();
  return md5.HexDigest();
}

// Returns 0 and stores the frob, -1 when no readable reply came, or the code of the refusal. On
// failure the stored frob is left unchanged.
int FlickrGetFrob() {
  const auto& s = Service();
  const std::string sig = FlickrSign(s.secret + "api_key" + s.apiKey + "methodflickr.auth.getFrob");
  DocPtr doc =
      FlickrRestGet(Rest("method=flickr.auth.getFrob&api_key=" + s.apiKey + "&api_sig=" + sig));
  if (!doc) return -1;
  // Status 0 is false and falls through; any other code goes straight back to the caller.
  if (int st = FlickrCheckStatus(doc.get())) return st;
  xmlNode* frob = Child(xmlDocGetRootElement(doc.get()), "frob");
  if (!frob) return -2;
  FlickrCurrentFrob() = Text(frob);
  return 0;
}

void FlickrBuildAuthUrl(QString& url) {
  const auto& s = Service();
  // Read once, so that the signature and the address carry the same frob. No request is made here.
  const std::string frob = U8(FlickrCurrentFrob());
  const std::string sig =
      FlickrSign(s.secret + "api_key" + s.apiKey + "frob" + frob + "permswrite");
  url = QString::fromUtf8("http://" + s.webHost + "/services/auth/?api_key=" + s.apiKey +
                          "&perms=write&frob=" + frob + "&api_sig=" + sig);
}

// Returns the same kinds of codes as FlickrGetFrob. The account is written only after both the
// token and the user were found, so a failure leaves the caller's values alone.
int FlickrGetToken(CFlickrAuth_C& auth) {
  const auto& s = Service();
  const std::string frob = U8(FlickrCurrentFrob());
  const std::string sig =
      FlickrSign(s.secret + "api_key" + s.apiKey + "frob" + frob + "methodflickr.auth.getToken");
  DocPtr doc = FlickrRestGet(Rest("method=flickr.auth.getToken&api_key=" + s.apiKey +
                                  "&frob=" + frob + "&api_sig=" + sig));
  if (!doc) return -1;
  if (int st = FlickrCheckStatus(doc.get())) return st;
  xmlNode* a = Child(xmlDocGetRootElement(doc.get()), "auth");
  xmlNode* token = Child(a, "token");
  xmlNode* user = Child(a, "user");
  if (!token || !user) return -2;  // an answer without a token grants nothing
  auth.token.Assign(Text(token).toStdU16String().c_str());
  // Perms may be missing: a null node gives an empty text, and the call still succeeds.
  auth.perms.Assign(Text(Child(a, "perms")).toStdU16String().c_str());
  auth.nsid.Assign(Attr(user, "nsid").toStdU16String().c_str());
  auth.username.Assign(Attr(user, "username").toStdU16String().c_str());
  auth.fullname.Assign(Attr(user, "fullname").toStdU16String().c_str());
  return 0;
}

// Signs the fields, posts them with the file, then asks for the sizes and sets the position. A
// size or location failure comes after the photo has reached the service; photoId is already set
// then, so a caller can tell it from an upload that never took place.
FlickrResult_T FlickrUpload(QString& photoId, QString& source, const CFlickrAuth_C& auth,
                            const QString& path, const FlickrUploadParams_S& params) {
  const auto& s = Service();
  const std::string title = U8(params.title), description = U8(params.description),
                    tags = U8(params.tags), token = U8(W(auth.token));
  const std::string pub = params.is_public ? "1" : "0", fri = params.is_friend ? "1" : "0",
                    fam = params.is_family ? "1" : "0";
  std::string signing = s.secret + "api_key" + s.apiKey + "auth_token" + token;
  // Empty texts are left out here and again in the body below. The two conditions must stay alike,
  // because a field that is signed but not sent, or sent but not signed, makes the signature
  // wrong. The order is by name: description, the is_ fields, tags, title.
  if (!description.empty()) signing += "description" + description;
  signing += "is_family" + fam + "is_friend" + fri + "is_public" + pub;
  if (!tags.empty()) signing += "tags" + tags;
  if (!title.empty()) signing += "title" + title;
  const std::string sig = FlickrSign(signing);

  QFile file(path);
  // The file is read completely before any connection is made, so an unreadable file costs no
  // request and leaves nothing on the service.
  if (!file.open(QIODevice::ReadOnly)) return FLICKR_FILE_OPEN;
  const QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) return FLICKR_FILE_OPEN;

  std::string body;
  AppendPart(body, "api_key", s.apiKey);
  AppendPart(body, "auth_token", token);
  AppendPart(body, "api_sig", sig);
  if (!title.empty()) AppendPart(body, "title", title);
  if (!description.empty()) AppendPart(body, "description", description);
  if (!tags.empty()) AppendPart(body, "tags", tags);
  AppendPart(body, "is_public", pub);
  AppendPart(body, "is_friend", fri);
  AppendPart(body, "is_family", fam);
  // The service wants the file's own name, never the local folders.
  const QString name = QFileInfo(path).fileName();
  // The photo comes last and is not part of the signature. Its bytes follow the empty line
  // unchanged, and the closing boundary differs from the others by its two trailing dashes.
  body += std::string("--") + kBoundary +
          "\r\nContent-Disposition: form-data; name=\"photo\"; filename=\"" + U8(name) +
          "\"\r\nContent-Type: " + ContentTypeOf(name) + "\r\n\r\n";
  body.append(bytes.constData(), static_cast<size_t>(bytes.size()));
  body += std::string("\r\n--") + kBoundary + "--\r\n";

  // The upload does not go through FlickrRestGet, so it has to prepare the library itself before
  // its first call.
  EnsureLibxml();
  const std::string url = UploadEndpoint();
  const std::string ct = std::string("multipart/form-data; boundary=\"") + kBoundary + "\"";
  // nanohttp sends *contentType and hands back the reply's own, ours to free.
  std::string ctBuf = ct;
  char* contentType = ctBuf.data();
  // The length is passed explicitly because photo data contains zero bytes, at which a length
  // taken from the string would stop.
  void* ctx = xmlNanoHTTPMethod(url.c_str(), "POST", body.data(), &contentType, nullptr,
                                static_cast<int>(body.size()));
  // When the call leaves the pointer as it was, it still points into ctBuf, which the string owns
  // and which must not be freed here.
  if (contentType != ctBuf.data()) xmlFree(contentType);
  DocPtr doc = ReadReply(ctx);
  if (!doc) return FLICKR_NO_REPLY;
  if (FlickrCheckStatus(doc.get()) != 0) return FLICKR_FAIL_REPLY;
  const QString id = Text(Child(xmlDocGetRootElement(doc.get()), "photoid"));
  // Frees the reply before the follow-up requests; the id has already been copied out.
  doc.reset();
  if (id.isEmpty()) return FLICKR_FAIL_REPLY;  // "ok" without a photo is no upload
  photoId = id;

  FlickrPhotoSize_S table[kFlickrMaxSizes];
  int count = 0;
  if (FlickrGetSizes(auth, id, table, count) != 0) return FLICKR_SIZE_FAIL;
  for (int i = 0; i < count; ++i) {
    // Takes the address of the first size labelled "Medium", in any case. Without one, source
    // keeps the value the caller passed in and the upload still counts as done.
    if (table[i].label.compare(QLatin1String("Medium"), Qt::CaseInsensitive) == 0) {
      source = table[i].source;
      break;
    }
  }
  // The position is sent last and only when both coordinates are non-zero; otherwise the request
  // is skipped and the result is FLICKR_OK.
  if (params.latitude != 0 && params.longitude != 0 &&
      FlickrSetLocation(auth, id, params.latitude, params.longitude) != 0)
    return FLICKR_LOCATION_FAIL;
  return FLICKR_OK;
}

int FlickrGetSizes(const CFlickrAuth_C& auth, const QString& photoId,
                   FlickrPhotoSize_S table[kFlickrMaxSizes], int& count) {
  // Reset first, so that a caller sees no entries after a failure.
  count = 0;
  const auto& s = Service();
  const std::string token = U8(W(auth.token)), id = U8(photoId);
  const std::string sig = FlickrSign(s.secret + "api_key" + s.apiKey + "auth_token" + token +
                                     "methodflickr.photos.getSizes" + "photo_id" + id);
  DocPtr doc = FlickrRestGet(Rest("method=flickr.photos.getSizes&api_key=" + s.apiKey +
                                  "&photo_id=" + id + "&auth_token=" + token + "&api_sig=" + sig));
  if (!doc || FlickrCheckStatus(doc.get()) != 0) return FLICKR_SIZE_FAIL;
  xmlNode* sizes = Child(xmlDocGetRootElement(doc.get()), "sizes");
  if (!sizes) return FLICKR_SIZE_FAIL;
  // Stops when the table is full, so further sizes are dropped. Nodes other than "size" are
  // skipped without using up a slot, which leaves the first count entries filled without gaps.
  for (xmlNode* n = sizes->children; n && count < kFlickrMaxSizes; n = n->next) {
    if (n->type != XML_ELEMENT_NODE || xmlStrcmp(n->name, BAD_CAST "size") != 0) continue;
    FlickrPhotoSize_S& e = table[count++];
    e.label = Attr(n, "label");
    e.width = Attr(n, "width").toInt();
    e.height = Attr(n, "height").toInt();
    e.source = Attr(n, "source");
    e.url = Attr(n, "url");
  }
  return 0;
}

int FlickrSetLocation(const CFlickrAuth_C& auth, const QString& photoId, double latitude,
                      double longitude) {
  const auto& s = Service();
  const std::string token = U8(W(auth.token)), id = U8(photoId), lat = Coord(latitude),
                    lon = Coord(longitude);
  // The signature needs the names in sorted order (lat, lon, method, photo_id), while the query
  // below may list them in another order.
  const std::string sig =
      FlickrSign(s.secret + "api_key" + s.apiKey + "auth_token" + token + "lat" + lat + "lon" +
                 lon + "methodflickr.photos.geo.setLocation" + "photo_id" + id);
  DocPtr doc = FlickrRestGet(Rest("method=flickr.photos.geo.setLocation&api_key=" + s.apiKey +
                                  "&photo_id=" + id + "&lat=" + lat + "&lon=" + lon +
                                  "&auth_token=" + token + "&api_sig=" + sig));
  if (!doc || FlickrCheckStatus(doc.get()) != 0) return FLICKR_LOCATION_FAIL;
  return 0;
}

// Gives 0 for success, which the caller takes as nothing to show. Code -1 gives 218, and both -2
// and a service code such as 98 give 217.
uint32_t FlickrErrorStringId(int code) {
  // Frob and token results: -1 is no reply, anything else a refusal.
  if (code == 0) return 0;
  return code == -1 ? 218 : 217;
}

uint32_t UploadErrorStringId(int code) {
  switch (code) {
    case FLICKR_FAIL_REPLY:
    case FLICKR_UPLOAD_FAIL:
      return 220;
    case FLICKR_NO_REPLY:
      return 218;
    case FLICKR_FILE_OPEN:
      return 219;
    case FLICKR_SIZE_FAIL:
      return 221;
    case FLICKR_LOCATION_FAIL:
      return 222;
    // Success and unknown codes map to 0, for which ShowUploadError shows no message.
    default:
      return 0;
  }
}

namespace {

// No answer: the message names the address asked, or says that this build
// names none (the product has no service address).
void ShowNoAnswer(const std::string& endpoint) {
  constexpr uint32_t kStrNoAnswer = 43205;
  constexpr uint32_t kStrNoAddress = 43206;
  // Tested first, because without a host the endpoint is no address worth showing to the user.
  if (Service().apiHost.empty()) {
    cmdMessageBox(Lang(kStrNoAddress), kMbOK | kMbIconError);
    return;
  }
  cmdMessageBox(Lang(kStrNoAnswer).replace(QStringLiteral("%s"), QString::fromStdString(endpoint)),
                kMbOK | kMbIconError);
}

}  // namespace

void ShowFlickrError(int code) {
  // The text of 218 is not shown itself: the id only marks the no-reply case, which gets a message
  // with the address that was asked.
  if (FlickrErrorStringId(code) == 218) return ShowNoAnswer(RestEndpoint());
  if (uint32_t id = FlickrErrorStringId(code)) cmdMessageBox(id, kMbOK | kMbIconError);
}

void ShowUploadError(int code) {
  // Works like ShowFlickrError but names the upload address, since uploads go to a different path
  // than the other requests.
  if (UploadErrorStringId(code) == 218) return ShowNoAnswer(UploadEndpoint());
  if (uint32_t id = UploadErrorStringId(code)) cmdMessageBox(id, kMbOK | kMbIconError);
}
