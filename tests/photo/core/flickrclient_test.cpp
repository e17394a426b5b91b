// The Flickr client against the loopback stand-in: signatures, the exact
// multipart body, replies indented or not, in pieces or missing, and every
// failure mapped to its result.
#include "photo/core/flickrclient.h"

#include <gtest/gtest.h>

#include <QtCore/QUrlQuery>
#include <optional>

#include "flickrstandin.h"
#include "photo/core/flickrhttp.h"
#include "photo/core/md5.h"

namespace fs = std::filesystem;
using flickrfix::StandIn;

namespace {

QString S(const char* s) {
  return QString::fromUtf8(s);
}
QString Str(const QJsonObject& o, const char* key) {
  return o.value(S(key)).toString();
}
// A missing name gives an empty string, just like a part sent empty; Parts tells the two apart.
QString Param(const QJsonObject& o, const char* key) {
  return o.value(S("params")).toObject().value(S(key)).toString();
}
QStringList Parts(const QJsonObject& o) {
  QStringList out;
  for (const auto& v : o.value(S("parts")).toArray()) out << v.toString();
  return out;
}

CFlickrAuth_C Authorize(StandIn& s) {
  CFlickrAuth_C auth;
  FlickrCurrentFrob().clear();
  EXPECT_EQ(FlickrGetFrob(), 0);
  EXPECT_EQ(FlickrGetToken(auth), 0);
  (void)s;
  return auth;
}

fs::path Photo(StandIn& s, const char* name = "photo.jpg") {
  const fs::path p = s.dir / name;
  // The explicit length carries the data past the zero byte, where a plain C string would end. The
  // zero, the line break and the two dashes resemble a multipart boundary, so a body built or
  // parsed as text would be cut short.
  testenv::WriteFile(p, std::string("\xFF\xD8\xFF\xE0 not much of a JPEG \0\r\n--x\xFF\xD9", 30));
  return p;
}

}  // namespace

TEST(FlickrSign, IsTheMd5OfTheUtf8Text) {
  EXPECT_EQ(FlickrSign(""), "d41d8cd98f00b204e9800998ecf8427e");
  // The ü is one UTF-16 unit but two bytes in UTF-8, so "Zürich" is hashed as seven bytes, not
  // six.
  const std::string text =
      "secretapi_keykeytitle" + QStringLiteral("Zürich").toUtf8().toStdString();
  CMD5 md5;
  md5.Update(text);
  md5.Finalize();
  EXPECT_EQ(FlickrSign(text), md5.HexDigest());
}

TEST(FlickrClient, FrobAddressAndTokenAreSignedAndFillTheAccount) {
  StandIn s;
  REQUIRE_STANDIN(s);
  // The names are percent-encoded UTF-8: %C3%BC is ü and %20 a space, so the account below must
  // read "Jürgen" and "Jürgen M".
  s.Control("user=J%C3%BCrgen&nsid=99@N01&fullname=J%C3%BCrgen%20M");
  // The frob is shared by the whole process; cleared here, a non-empty one afterwards can only
  // come from this call.
  FlickrCurrentFrob().clear();
  ASSERT_EQ(FlickrGetFrob(), 0);
  const QString frob = FlickrCurrentFrob();
  EXPECT_FALSE(frob.isEmpty());

  QString url;
  FlickrBuildAuthUrl(url);
  const QUrl u(url);
  EXPECT_EQ(u.host(), S("127.0.0.1"));
  EXPECT_EQ(u.path(), S("/services/auth/"));
  const QUrlQuery q(u);
  EXPECT_EQ(q.queryItemValue(S("perms")), S("write"));
  EXPECT_EQ(q.queryItemValue(S("frob")), frob);
  // The signed text is the secret, then each name directly followed by its value, in alphabetical
  // order of the names: api_key, frob, perms. The signature itself is not part of it.
  EXPECT_EQ(q.queryItemValue(S("api_sig")).toStdString(),
            FlickrSign(std::string(flickrfix::kSecret) + "api_key" + flickrfix::kKey + "frob" +
                       frob.toStdString() + "permswrite"));

  CFlickrAuth_C auth;
  ASSERT_EQ(FlickrGetToken(auth), 0);
  EXPECT_FALSE(auth.token.IsEmpty());
  EXPECT_EQ(QString::fromStdU16String(auth.perms.c_str()), S("write"));
  EXPECT_EQ(QString::fromStdU16String(auth.nsid.c_str()), S("99@N01"));
  EXPECT_EQ(QString::fromStdU16String(auth.username.c_str()), S("Jürgen"));
  EXPECT_EQ(QString::fromStdU16String(auth.fullname.c_str()), S("Jürgen M"));
  // With no method given this goes through both requests made so far, the one for the frob and the
  // one for the token.
  for (const auto& r : s.Requests())
    EXPECT_TRUE(r.value(S("sig_ok")).toBool()) << Str(r, "method").toStdString();

  // The frob was used up: a second exchange is refused and leaves the record.
  CFlickrAuth_C again = auth;
  // A positive result is the error code of the service's reply, handed on unchanged; negative ones
  // are the client's own.
  EXPECT_EQ(FlickrGetToken(again), 108);
  EXPECT_EQ(std::u16string(again.token.c_str()), std::u16string(auth.token.c_str()));
}

// Each fault hits both calls of the exchange. A reply split or without indentation must work like
// a normal one, no reply gives -1, and an error reply gives its own code, here 99.
TEST(FlickrClient, FrobAndTokenUnderEveryReplyFault) {
  StandIn s;
  REQUIRE_STANDIN(s);
  struct Case {
    const char* fault;
    int frob;
  } cases[] = {{"none", 0}, {"compact", 0}, {"pieces", 0}, {"silent", -1}, {"error", 99}};
  for (const auto& c : cases) {
    s.Fault(c.fault);
    FlickrCurrentFrob().clear();
    EXPECT_EQ(FlickrGetFrob(), c.frob) << c.fault;
    CFlickrAuth_C auth;
    // A known old token shows whether a failed call left the record alone or emptied it.
    auth.token.Assign(u"old");
    const int token = FlickrGetToken(auth);
    if (c.frob == 0) {
      EXPECT_EQ(token, 0) << c.fault;
      EXPECT_NE(std::u16string(auth.token.c_str()), u"old") << c.fault;
      EXPECT_FALSE(auth.username.IsEmpty()) << c.fault;
    } else {
      EXPECT_EQ(token, c.frob == -1 ? -1 : 99) << c.fault;
      EXPECT_EQ(std::u16string(auth.token.c_str()), u"old") << c.fault;
    }
  }
}

TEST(FlickrClient, UploadSendsExactlyThePartsInOrderAndSetsTheLocation) {
  StandIn s;
  REQUIRE_STANDIN(s);
  const CFlickrAuth_C auth = Authorize(s);
  const fs::path photo = Photo(s, "Gipfel ö.jpg");
  FlickrUploadParams_S p;
  p.title = S("Säntis – Gipfel");
  p.description = S("Blick nach Süden");
  // The quotes and the space must arrive unchanged, since a multipart value is sent raw, without
  // URL escaping.
  p.tags = S("alpen \"säntis gipfel\"");
  p.is_public = 0;
  p.is_friend = 1;
  p.is_family = 0;
  p.latitude = 24.5;
  p.longitude = -9.25;
  QString id, src;
  // One call makes three requests: the upload gives the id, the sizes asked for that id give the
  // source address, and the coordinates are set last on the same id.
  ASSERT_EQ(FlickrUpload(id, src, auth, QString::fromStdString(photo.string()), p), FLICKR_OK);
  EXPECT_FALSE(id.isEmpty());
  EXPECT_TRUE(src.startsWith(S("http://farm1.static.example/") + id + S("_3")))
      << src.toStdString();

  const auto up = s.Requests(S("upload"));
  ASSERT_EQ(up.size(), 1u);
  EXPECT_TRUE(up[0].value(S("sig_ok")).toBool());
  // The list is compared with its order, so a part added, dropped or moved fails here; the file
  // comes last, after all the signed fields.
  EXPECT_EQ(Parts(up[0]), (QStringList{"api_key", "auth_token", "api_sig", "title", "description",
                                       "tags", "is_public", "is_friend", "is_family", "photo"}));
  EXPECT_EQ(Param(up[0], "title"), p.title);
  EXPECT_EQ(Param(up[0], "tags"), p.tags);
  EXPECT_EQ(Param(up[0], "is_public"), S("0"));
  EXPECT_EQ(Param(up[0], "is_friend"), S("1"));
  EXPECT_EQ(Param(up[0], "is_family"), S("0"));
  EXPECT_EQ(Str(up[0], "filename"), S("Gipfel ö.jpg"));  // the name, never the folders
  EXPECT_EQ(Str(up[0], "photo_type"), S("image/jpeg"));
  EXPECT_EQ(Str(up[0], "content_type"), S("multipart/form-data; boundary=\"lfsvnbeEtcoexg\""));
  // FlickrSign is a plain MD5 of its input, so it also serves as checksum of the file's bytes as
  // they arrived.
  EXPECT_EQ(Str(up[0], "photo_md5").toStdString(), FlickrSign(testenv::ReadFile(photo)));

  const auto loc = s.Requests(S("setLocation"));
  ASSERT_EQ(loc.size(), 1u);
  EXPECT_TRUE(loc[0].value(S("sig_ok")).toBool());
  // Coordinates go out with six decimals and a point, so 24.5 becomes 24.500000, and west keeps
  // its minus sign.
  EXPECT_EQ(Param(loc[0], "lat"), S("24.500000"));
  EXPECT_EQ(Param(loc[0], "lon"), S("-9.250000"));
  EXPECT_EQ(Param(loc[0], "photo_id"), id);
}

TEST(FlickrClient, EmptyTextsAreNeitherSentNorSigned) {
  StandIn s;
  REQUIRE_STANDIN(s);
  const CFlickrAuth_C auth = Authorize(s);
  FlickrUploadParams_S p;
  p.is_public = 1;
  p.latitude = 0;  // no location call with a coordinate of 0
  p.longitude = 8.5;
  QString id, src;
  ASSERT_EQ(FlickrUpload(id, src, auth, QString::fromStdString(Photo(s).string()), p), FLICKR_OK);
  const auto up = s.Requests(S("upload"));
  ASSERT_EQ(up.size(), 1u);
  // An empty title that was signed but not sent would still put its name into the signed text, and
  // the signature would no longer match the parts received.
  EXPECT_TRUE(up[0].value(S("sig_ok")).toBool());
  // The three flags are sent even when 0 or left at their defaults; only empty texts drop out.
  EXPECT_EQ(Parts(up[0]), (QStringList{"api_key", "auth_token", "api_sig", "is_public", "is_friend",
                                       "is_family", "photo"}));
  EXPECT_TRUE(s.Requests(S("setLocation")).empty());
}

// A failure after the upload does not take back what was already won: without sizes the id still
// comes back, and without a location both id and source do. Callers must therefore not read an
// error as "nothing was uploaded".
TEST(FlickrClient, EveryFaultGivesItsResultAndNeverCrashes) {
  StandIn s;
  REQUIRE_STANDIN(s);
  const CFlickrAuth_C auth = Authorize(s);
  const QString photo = QString::fromStdString(Photo(s).string());
  struct Case {
    const char* fault;
    const char* on;
    FlickrResult_T result;
    bool id;      // a photo id comes back
    bool source;  // a "Medium" address comes back
  } cases[] = {
      {"none", "all", FLICKR_OK, true, true},
      {"compact", "all", FLICKR_OK, true, true},
      {"pieces", "all", FLICKR_OK, true, true},
      {"silent", "upload", FLICKR_NO_REPLY, false, false},
      {"error", "upload", FLICKR_FAIL_REPLY, false, false},
      {"silent", "getSizes", FLICKR_SIZE_FAIL, true, false},
      {"error", "getSizes", FLICKR_SIZE_FAIL, true, false},
      {"nomedium", "getSizes", FLICKR_OK, true, false},
      {"many", "getSizes", FLICKR_OK, true, false},  // "Medium" only as the tenth
      {"silent", "setLocation", FLICKR_LOCATION_FAIL, true, true},
      {"error", "setLocation", FLICKR_LOCATION_FAIL, true, true},
  };
  FlickrUploadParams_S p;
  p.title = S("t");
  // Both coordinates must differ from 0, or no location would be sent and the setLocation rows
  // would test nothing.
  p.latitude = 47.25;
  p.longitude = 9.34;
  for (const auto& c : cases) {
    s.Fault(c.fault, c.on);
    // Fresh strings for each row, so an id or address from the row before cannot pass for a result
    // of this one.
    QString id, src;
    EXPECT_EQ(FlickrUpload(id, src, auth, photo, p), c.result) << c.fault << " on " << c.on;
    EXPECT_EQ(!id.isEmpty(), c.id) << c.fault << " on " << c.on;
    EXPECT_EQ(!src.isEmpty(), c.source) << c.fault << " on " << c.on;
  }
  // A fault stays set until the next one replaces it; cleared here, the missing file is the only
  // thing that can fail.
  s.Fault("none");
  QString id, src;
  const size_t before = s.Requests().size();
  EXPECT_EQ(FlickrUpload(id, src, auth, QString::fromStdString((s.dir / "gone.jpg").string()), p),
            FLICKR_FILE_OPEN);
  EXPECT_EQ(s.Requests().size(), before);  // nothing sent
}

TEST(FlickrClient, SizesAreReadUpToTheEighthEntry) {
  StandIn s;
  REQUIRE_STANDIN(s);
  const CFlickrAuth_C auth = Authorize(s);
  QString id, src;
  ASSERT_EQ(FlickrUpload(id, src, auth, QString::fromStdString(Photo(s).string()), {}), FLICKR_OK);
  // Set only after the upload, which asks for the sizes itself and has to succeed first to give an
  // id.
  s.Fault("many", "getSizes");
  FlickrPhotoSize_S table[kFlickrMaxSizes];
  // Starts at a value no call returns, so the checks show that the count was really written.
  int count = -1;
  ASSERT_EQ(FlickrGetSizes(auth, id, table, count), 0);
  // The reply lists more sizes than the table holds, so reading must stop at the table's end
  // instead of writing past it.
  EXPECT_EQ(count, kFlickrMaxSizes);
  EXPECT_EQ(table[7].label, S("Large"));
  EXPECT_EQ(table[7].width, 800);
  EXPECT_EQ(table[7].height, 600);
  s.Fault("silent", "getSizes");
  EXPECT_EQ(FlickrGetSizes(auth, id, table, count), FLICKR_SIZE_FAIL);
  // After a failure the count is 0, whatever rows the table still has from the call before; only
  // the count says how many are valid.
  EXPECT_EQ(count, 0);
}

// The two tables read the same code differently: 2 is 217 for the authorization but 218 for an
// upload. For the authorization every code here but 0 has a message, while uploads give 0 for
// negative codes and for 108.
TEST(FlickrClient, MessagesOfTheResults) {
  struct Case {
    int code;
    uint32_t auth, upload;
  } cases[] = {{0, 0, 0},     {-1, 218, 0},  {-2, 217, 0},  {1, 217, 220}, {2, 217, 218},
               {3, 217, 219}, {4, 217, 220}, {5, 217, 221}, {6, 217, 222}, {108, 217, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(FlickrErrorStringId(c.code), c.auth) << c.code;
    EXPECT_EQ(UploadErrorStringId(c.code), c.upload) << c.code;
  }
}

namespace {

// Short limits of time for one test, the usual ones restored after it.
struct ShortLimits {
  // Initialized before the constructor's body runs, so it holds the limits in force before the
  // change; the destructor puts them back even when an ASSERT leaves the test early.
  FlickrHttpLimits_S old = GetFlickrHttpLimits();
  ShortLimits() {
    FlickrHttpLimits_S l = old;
    l.connectMs = 2000;
    l.idleMs = 1000;
    l.replyMs = 2000;
    SetFlickrHttpLimits(l);
  }
  ~ShortLimits() { SetFlickrHttpLimits(old); }
};

}  // namespace

// A reply beyond the cap, one that never ends, one that trickles, a server
// that says nothing and a redirect to another host all end as "no reply"
// within the limits of time; a redirect within the host is followed.
TEST(FlickrClient, HugeSlowSilentAndRedirectedRepliesEndInTime) {
  StandIn s;
  REQUIRE_STANDIN(s);
  struct Case {
    const char* fault;
    int frob;
    bool held;  // the stand-in holds the reply back
  } cases[] = {{"huge", -1, false}, {"endless", -1, true},   {"trickle", -1, true},
               {"hang", -1, true},  {"redirect", -1, false}, {"sameredirect", 0, false}};
  // Requests of the frob that the stand-in served (redirects not counted).
  auto served = [&] {
    int n = 0;
    // Adds 1 for each request that has "params" and 0 for one without.
    for (const auto& r : s.Requests(S("getFrob"))) n += r.contains(S("params"));
    return n;
  };
  for (const auto& c : cases) {
    // The short limits for the replies that must fail; one that must pass
    // keeps the usual ones, which a loaded machine never runs out.
    std::optional<ShortLimits> limits;
    // The optional ends with each pass of the loop, so the usual limits are back before the next
    // row.
    if (c.frob != 0) limits.emplace();
    s.Fault(c.fault, "getFrob");
    FlickrCurrentFrob().clear();
    const int before = served();
    // Counted before the call, so that the check below looks at the reply held for this row and
    // not at an earlier one.
    const size_t held = s.HeldReplies().size();
    EXPECT_EQ(FlickrGetFrob(), c.frob) << c.fault;
    // Ended by the 2 s limits, not by the service: the client hung up
    // while a silent one held the line (for 30 s), a trickling one sent
    // and an endless one streamed.
    if (c.held) {
      EXPECT_TRUE(s.ClientLeftHeldReply(held)) << c.fault;
    }
    EXPECT_EQ(FlickrCurrentFrob().isEmpty(), c.frob != 0) << c.fault;
    // Redirected elsewhere: never sent there; within the host: sent there.
    if (std::string(c.fault) == "redirect") {
      EXPECT_EQ(served(), before);
    }
    if (std::string(c.fault) == "sameredirect") {
      EXPECT_EQ(served(), before + 1);
    }
  }
  // A redirect of the upload within the host still uploads.
  s.Fault("none");
  const CFlickrAuth_C auth = Authorize(s);
  s.Fault("sameredirect", "upload");
  QString id, src;
  EXPECT_EQ(FlickrUpload(id, src, auth, QString::fromStdString(Photo(s).string()), {}), FLICKR_OK);
  EXPECT_FALSE(id.isEmpty());
}

// Frobs, tokens and photo ids with characters the service never gives are
// refused, and never go into a later request's address.
TEST(FlickrClient, IdsOfOtherCharactersNeverGoIntoAnAddress) {
  StandIn s;
  REQUIRE_STANDIN(s);
  s.Fault("badid", "getFrob");
  FlickrCurrentFrob().clear();
  EXPECT_EQ(FlickrGetFrob(), -2);
  EXPECT_TRUE(FlickrCurrentFrob().isEmpty());

  // Put in directly, as if an earlier reply had given it; unchecked, the & would add a second
  // perms to the address.
  FlickrCurrentFrob() = S("7215&perms=delete");
  CFlickrAuth_C auth;
  auth.token.Assign(u"old");
  size_t before = s.Requests().size();
  EXPECT_EQ(FlickrGetToken(auth), -2);
  // Refused before sending, so the count of requests stays the same.
  EXPECT_EQ(s.Requests().size(), before);
  EXPECT_EQ(std::u16string(auth.token.c_str()), u"old");

  s.Fault("badid", "getToken");
  FlickrCurrentFrob().clear();
  ASSERT_EQ(FlickrGetFrob(), 0);
  // Here the frob is good and the request goes out; it is the token in the reply that is refused,
  // and the old one stays.
  EXPECT_EQ(FlickrGetToken(auth), -2);
  EXPECT_EQ(std::u16string(auth.token.c_str()), u"old");

  s.Fault("none");
  const CFlickrAuth_C good = Authorize(s);
  s.Fault("badid", "upload");
  QString id, src;
  FlickrUploadParams_S p;
  // With coordinates set, a good id would lead to a setLocation request, so its absence below
  // shows that the bad id stopped the upload there.
  p.latitude = 47.25;
  p.longitude = 9.34;
  EXPECT_EQ(FlickrUpload(id, src, good, QString::fromStdString(Photo(s).string()), p),
            FLICKR_FAIL_REPLY);
  EXPECT_TRUE(id.isEmpty());
  EXPECT_TRUE(s.Requests(S("getSizes")).empty());
  EXPECT_TRUE(s.Requests(S("setLocation")).empty());

  before = s.Requests().size();
  FlickrPhotoSize_S table[kFlickrMaxSizes];
  int count = -1;
  // Ids passed in by the caller are checked as well, not just those read from replies.
  EXPECT_EQ(FlickrGetSizes(good, S("12&photo_id=1"), table, count), FLICKR_SIZE_FAIL);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(FlickrSetLocation(good, S("12/../3"), 47.25, 9.34), FLICKR_LOCATION_FAIL);
  CFlickrAuth_C forged = good;
  forged.token.Assign(u"45-1&auth_token=2");
  // The photo id is a valid one here, so the refusal can only come from the token.
  EXPECT_EQ(FlickrSetLocation(forged, S("12"), 47.25, 9.34), FLICKR_LOCATION_FAIL);
  EXPECT_EQ(s.Requests().size(), before);
}
