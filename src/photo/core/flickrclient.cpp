/*
 * Talks to the Flickr web service: signs requests, sends them, reads the replies and turns
 * failures into codes and messages. Sign-in has a fixed order: FlickrGetFrob stores a frob,
 * FlickrBuildAuthUrl puts it into the address to open, and FlickrGetToken exchanges it for a
 * token. With that token FlickrUpload posts a file, then uses the new photo id to look up sizes
 * and set the position. The service settings, the current frob and the cancel flag are shared by
 * the whole process. FlickrRunWithProgress runs such work on a second thread while the window
 * stays live.
 */
#include "photo/core/flickrclient.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QThread>
#include <cstdio>
#include <memory>
#include <thread>

#include "photo/core/flickrhttp.h"
#include "photo/core/md5.h"
#include "plat/regularqfile.h"
#include "settings/langstring.h"
#include "store/command/cmdsvc.h"

#ifndef OMBRIX_FLICKR_API_KEY
// These four macros can come from the build and are defined here only when it gives none. They are
// starting values; SetFlickrService replaces them at run time.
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

constexpr char kBoundary[] = "lfsvnbeEtcoexg";

// Built on the first call and returned by reference, so a change through SetFlickrService applies
// to the requests made after it.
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

QString W(const WStr_C& s) {
  return QString::fromStdU16String(std::u16string(s.c_str()));
}

constexpr uint32_t kStrWaitingForFlickr = 43500;  // "Waiting for Flickr..."

// The reply's bytes, or empty for no reply: no connection, a time-out, a
// cancel, a reply beyond the cap or a redirect to elsewhere.
std::string Exchange(const std::string& url, const std::string& method = "GET",
                     const std::string& contentType = {}, const std::string& body = {}) {
  // Requests in this file pass through here with the same flag, so setting it reaches whichever
  // one is running.
  FlickrHttpReply_S r = FlickrHttpRequest(url, method, contentType, body, &FlickrCancelFlag());
  return r.result == FlickrHttp::kOk ? std::move(r.body) : std::string();
}

std::string Rest(const std::string& query) {
  return RestEndpoint() + "?" + query;
}

// A token is only sent when it has the characters the service gives.
bool GoodToken(const std::string& token) {
  // An empty token passes too; only one that has text is checked.
  return token.empty() || FlickrIsGoodKey(QString::fromStdString(token));
}

// Gives six decimals, so 51.5 becomes "51.500000". The caller must sign and send this same text,
// since the signature covers the characters and not the number.
std::string Coord(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%f", v);  // the program runs in the C numeric locale
  std::string s = buf;
  for (char& c : s)
    if (c == ',') c = '.';
  return s;
}

// The blank line ends the part's headers. The line break after the value belongs to the next
// delimiter, which has to start on a new line.
void AppendPart(std::string& body, const char* name, const std::string& value) {
  body += "--";
  body += kBoundary;
  body += "\r\nContent-Disposition: form-data; name=\"";
  body += name;
  body += "\"\r\n\r\n";
  body += value;
  body += "\r\n";
}

// Goes by the file name alone: whatever is not "tif" or "tiff", a name without extension included,
// is declared as JPEG.
std::string ContentTypeOf(const QString& fileName) {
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

QString& FlickrCurrentFrob() {
  static QString frob;
  return frob;
}

// The text must be the secret followed by each parameter's name and value, joined without
// separators and sorted by name. "perms" with the value "write" goes in as "permswrite".
std::string FlickrSign(const std::string& text) {
  CMD5 md5;
  md5.Update(text);
  md5.Finalize();
  return md5.HexDigest();
}

int FlickrGetFrob() {
  const auto& s = Service();
  const std::string sig = FlickrSign(s.secret + "api_key" + s.apiKey + "methodflickr.auth.getFrob");
  QString frob;
  const int r = FlickrReadFrobReply(
      Exchange(Rest("method=flickr.auth.getFrob&api_key=" + s.apiKey + "&api_sig=" + sig)), &frob);
  // A failed request leaves the earlier frob in place.
  if (r == 0) FlickrCurrentFrob() = frob;
  return r;
}

void FlickrBuildAuthUrl(QString& url) {
  const auto& s = Service();
  const std::string frob = U8(FlickrCurrentFrob());
  // Signed in name order: api_key, frob, perms. The address may list them in another order, but
  // the values must be the same.
  const std::string sig =
      FlickrSign(s.secret + "api_key" + s.apiKey + "frob" + frob + "permswrite");
  url = QString::fromUtf8("http://" + s.webHost + "/services/auth/?api_key=" + s.apiKey +
                          "&perms=write&frob=" + frob + "&api_sig=" + sig);
}

// auth is written only after a good reply, so a failure keeps the old account data. The -2 for a
// malformed frob is returned without any request, and FlickrErrorStringId reports it as a refusal.
int FlickrGetToken(CFlickrAuth_C& auth) {
  const auto& s = Service();
  const std::string frob = U8(FlickrCurrentFrob());
  // A frob of other characters never goes into an address.
  if (!frob.empty() && !FlickrIsGoodKey(FlickrCurrentFrob())) return -2;
  const std::string sig =
      FlickrSign(s.secret + "api_key" + s.apiKey + "frob" + frob + "methodflickr.auth.getToken");
  FlickrTokenReply_S reply;
  const int r =
      FlickrReadTokenReply(Exchange(Rest("method=flickr.auth.getToken&api_key=" + s.apiKey +
                                         "&frob=" + frob + "&api_sig=" + sig)),
                           &reply);
  if (r != 0) return r;
  auth.token.Assign(reply.token.toStdU16String().c_str());
  auth.perms.Assign(reply.perms.toStdU16String().c_str());
  auth.nsid.Assign(reply.nsid.toStdU16String().c_str());
  auth.username.Assign(reply.username.toStdU16String().c_str());
  auth.fullname.Assign(reply.fullname.toStdU16String().c_str());
  return 0;
}

FlickrResult_T FlickrUpload(QString& photoId, QString& source, const CFlickrAuth_C& auth,
                            const QString& path, const FlickrUploadParams_S& params) {
  const auto& s = Service();
  const std::string title = U8(params.title), description = U8(params.description),
                    tags = U8(params.tags), token = U8(W(auth.token));
  const std::string pub = params.is_public ? "1" : "0", fri = params.is_friend ? "1" : "0",
                    fam = params.is_family ? "1" : "0";
  // The parameters follow in name order, from api_key to title. Empty texts are left out here and,
  // by the same tests, from the body below; a field signed but not sent, or sent but not signed,
  // would make the signature wrong. The photo part is not signed.
  std::string signing = s.secret + "api_key" + s.apiKey + "auth_token" + token;
  if (!description.empty()) signing += "description" + description;
  signing += "is_family" + fam + "is_friend" + fri + "is_public" + pub;
  if (!tags.empty()) signing += "tags" + tags;
  if (!title.empty()) signing += "title" + title;
  const std::string sig = FlickrSign(signing);
  if (!GoodToken(token)) return FLICKR_FAIL_REPLY;

  QFile file;
  if (plat::OpenRegularQFile(plat::FsPathOf(path), &file)) return FLICKR_FILE_OPEN;
  const QByteArray bytes = file.readAll();
  // readAll has no way to report a failure, so a read that broke off midway shows only here.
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
  // Built by hand because the photo part needs a file name and a content type, which AppendPart
  // does not write.
  body += std::string("--") + kBoundary +
          "\r\nContent-Disposition: form-data; name=\"photo\"; filename=\"" + U8(name) +
          "\"\r\nContent-Type: " + ContentTypeOf(name) + "\r\n\r\n";
  body.append(bytes.constData(), static_cast<size_t>(bytes.size()));
  // The two dashes after the boundary mark the end of the whole body.
  body += std::string("\r\n--") + kBoundary + "--\r\n";

  // The boundary named here must be the one used in the body, or the service cannot split the
  // parts.
  const std::string ct = std::string("multipart/form-data; boundary=\"") + kBoundary + "\"";
  QString id;
  const int r = FlickrReadUploadReply(Exchange(UploadEndpoint(), "POST", ct, body), &id);
  if (r == -1) return FLICKR_NO_REPLY;
  if (r != 0) return FLICKR_FAIL_REPLY;
  // From here on the photo is on the service. The size and location failures below concern only
  // the follow-up requests, so repeating the whole upload after one of them would post the photo
  // again.
  photoId = id;

  FlickrPhotoSize_S table[kFlickrMaxSizes];
  int count = 0;
  if (FlickrGetSizes(auth, id, table, count) != 0) return FLICKR_SIZE_FAIL;
  for (int i = 0; i < count; ++i) {
    // The whole label must match apart from case, so "Medium 640" is passed over. Without a match,
    // source keeps what the caller had in it.
    if (table[i].label.compare(QLatin1String("Medium"), Qt::CaseInsensitive) == 0) {
      source = table[i].source;
      break;
    }
  }
  // A position is sent only when both coordinates are non-zero; otherwise the upload ends here as
  // a success.
  if (params.latitude != 0 && params.longitude != 0 &&
      FlickrSetLocation(auth, id, params.latitude, params.longitude) != 0)
    return FLICKR_LOCATION_FAIL;
  return FLICKR_OK;
}

int FlickrGetSizes(const CFlickrAuth_C& auth, const QString& photoId,
                   FlickrPhotoSize_S table[kFlickrMaxSizes], int& count) {
  // Reset first, so a caller whose id or token is rejected below does not read old entries.
  count = 0;
  const auto& s = Service();
  const std::string token = U8(W(auth.token)), id = U8(photoId);
  // Both go into the address without escaping, so they are checked before the request is built.
  if (!FlickrIsGoodPhotoId(photoId) || !GoodToken(token)) return FLICKR_SIZE_FAIL;
  // Name order puts auth_token before method and photo_id, unlike the order in the address.
  const std::string sig = FlickrSign(s.secret + "api_key" + s.apiKey + "auth_token" + token +
                                     "methodflickr.photos.getSizes" + "photo_id" + id);
  const int r = FlickrReadSizesReply(
      Exchange(Rest("method=flickr.photos.getSizes&api_key=" + s.apiKey + "&photo_id=" + id +
                    "&auth_token=" + token + "&api_sig=" + sig)),
      table, &count);
  return r == 0 ? 0 : FLICKR_SIZE_FAIL;
}

int FlickrSetLocation(const CFlickrAuth_C& auth, const QString& photoId, double latitude,
                      double longitude) {
  const auto& s = Service();
  const std::string token = U8(W(auth.token)), id = U8(photoId), lat = Coord(latitude),
                    lon = Coord(longitude);
  if (!FlickrIsGoodPhotoId(photoId) || !GoodToken(token)) return FLICKR_LOCATION_FAIL;
  // lat and lon sort between auth_token and method, and are the same strings that go into the
  // address.
  const std::string sig =
      FlickrSign(s.secret + "api_key" + s.apiKey + "auth_token" + token + "lat" + lat + "lon" +
                 lon + "methodflickr.photos.geo.setLocation" + "photo_id" + id);
  const int r = FlickrReadStatusReply(
      Exchange(Rest("method=flickr.photos.geo.setLocation&api_key=" + s.apiKey + "&photo_id=" + id +
                    "&lat=" + lat + "&lon=" + lon + "&auth_token=" + token + "&api_sig=" + sig)));
  return r == 0 ? 0 : FLICKR_LOCATION_FAIL;
}

// Atomic because the thread that watches the dialog sets it while the worker's request may be
// reading it.
std::atomic<bool>& FlickrCancelFlag() {
  static std::atomic<bool> flag{false};
  return flag;
}

// False means cancelled and nothing else; whether the work succeeded must be recorded by the work
// itself. It runs on another thread, so it must not touch widgets, and an exception leaving it
// would end the program.
bool FlickrRunWithProgress(const std::function<void()>& work, cmdProgressRunner_I* progress) {
  std::unique_ptr<cmdProgressRunner_I> own;
  if (!progress) {
    // A runner passed in by the caller is neither set up nor finished here. Without a shell there
    // is no dialog, and the work runs with no way to cancel it.
    if (cmdShell_I* shell = GetCmdServices().shell) own = shell->NewProgressRunner();
    progress = own.get();
    if (progress) {
      progress->SetTitle(Lang(kStrWaitingForFlickr));
      progress->SetText(1, Lang(kStrWaitingForFlickr));
      progress->SetButtonText(Lang(61196));
      progress->StartShow();
    }
  }
  // Cancel pressed before the exchange began: nothing is sent.
  if (progress && progress->CancelRequested()) return false;
  // Cleared before the worker starts, so a cancel left from earlier does not stop this run.
  FlickrCancelFlag() = false;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    work();
    done = true;
  });
  // The window stays live; the dialog's Cancel stops the exchange.
  bool cancelled = false;
  while (!done.load()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // A cancel only sets the flag; the loop goes on until the worker has returned, because the
    // worker uses this function's locals. Work that completes in spite of the cancel still counts
    // as cancelled.
    if (!cancelled && progress && progress->CancelRequested()) {
      cancelled = true;
      FlickrCancelFlag() = true;
    }
    // processEvents returns at once when no events are waiting, so this pause keeps the loop from
    // taking a full processor core.
    if (!done.load()) QThread::msleep(10);
  }
  // A std::thread destroyed while still joinable terminates the program, so the join is needed
  // even though done is set.
  worker.join();
  // Otherwise a cancelled run would also stop later requests made without this function.
  FlickrCancelFlag() = false;
  if (own) own->Finish();
  return !cancelled;
}

uint32_t FlickrErrorStringId(int code) {
  // Frob and token results: -1 is no reply, anything else a refusal.
  if (code == 0) return 0;
  return code == -1 ? 218 : 217;
}

// A result of 0 means there is nothing to show, as for FLICKR_OK. The no-reply id, 218, is the
// same one FlickrErrorStringId uses.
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
  if (Service().apiHost.empty()) {
    cmdMessageBox(Lang(kStrNoAddress), kMbOK | kMbIconError);
    return;
  }
  // The endpoint comes without its query, so the message shows no key, token or signature.
  cmdMessageBox(Lang(kStrNoAnswer).replace(QStringLiteral("%s"), QString::fromStdString(endpoint)),
                kMbOK | kMbIconError);
}

}  // namespace

void ShowFlickrError(int code) {
  // Here 218 serves only as a mark for no reply; ShowNoAnswer picks the text that is shown.
  if (FlickrErrorStringId(code) == 218) return ShowNoAnswer(RestEndpoint());
  if (uint32_t id = FlickrErrorStringId(code)) cmdMessageBox(id, kMbOK | kMbIconError);
}

void ShowUploadError(int code) {
  // Uploads go to an address of their own, so the message must name that one and not the address
  // of the other calls.
  if (UploadErrorStringId(code) == 218) return ShowNoAnswer(UploadEndpoint());
  if (uint32_t id = UploadErrorStringId(code)) cmdMessageBox(id, kMbOK | kMbIconError);
}
