#include "map/webtiles.h"

#include <zlib.h>

#include <QtCore/QBuffer>
#include <QtCore/QCryptographicHash>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QDir>
#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtGui/QImage>
#include <QtGui/QImageReader>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkDiskCache>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>
#include <QtWebEngineCore/QWebEngineProfile>
#include <QtWebEngineCore/QWebEngineUrlRequestJob>
#include <QtWebEngineCore/QWebEngineUrlScheme>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "plat/file.h"
#include "plat/xdgdirs.h"
#include "settings/langstring.h"
#include "settings/options.h"

#ifndef OMBRIX_VERSION
#define OMBRIX_VERSION "0"
#endif

namespace {

constexpr uint32_t kStrNoConnection = 43300;
constexpr uint32_t kStrRefused = 43301;
constexpr uint32_t kStrTooMany = 43302;
constexpr uint32_t kStrTilesFrom = 43303;
constexpr int kMaxTileLevel = 22;
constexpr uint32_t kStrNotWebAddress = 43660;
constexpr uint32_t kStrOtherHost = 43661;
constexpr uint32_t kStrTooLarge = 43662;
constexpr uint32_t kStrNotFollowed = 40900;
constexpr uint32_t kStrNotPicture = 41360;
constexpr uint32_t kStrTooManyRedirects = 41800;
constexpr uint32_t kStrRedirectNowhere = 41801;
constexpr uint32_t kStrTooSlow = 41802;
// Room for a cache entry's address and headers beside its tile.
constexpr qint64 kCacheEntryHeaderBytes = 64 * 1024;
// The network's own buffer of a tile answer.
constexpr qint64 kTileReadChunk = 256 * 1024;
// Its buffer until the headers have named a length within the cap: an
// oversized tile is then hardly read before the fetch ends.
constexpr qint64 kTileHeadRead = 4 * 1024;
// What an encoded tile is inflated by at a time.
constexpr qint64 kInflateStep = 256 * 1024;
// A picture wider or higher than this is no tile (and would take a lot of
// memory to decode).
constexpr int kMaxTileSide = 2048;
// Cached tiles found to be pictures in this start, remembered up to this
// many.
constexpr qsizetype kMaxCheckedTiles = 65536;

CTileSchemeHandler* g_handler = nullptr;

}  // namespace

QString TileUrlTemplate() {
  const QString env = qEnvironmentVariable("OMBRIX_TILE_URL").trimmed();
  if (!env.isEmpty()) return env;
  const QString opt = GetTileUrl();
  return opt.isEmpty() ? QString::fromLatin1(kDefaultTileUrl) : opt;
}

QString TileReferer() {
  const QString opt = GetTileReferer();
  return opt.isEmpty() ? QString::fromLatin1(kDefaultTileReferer) : opt;
}

QByteArray TileUserAgent() {
  return QByteArrayLiteral("Ombrix/" OMBRIX_VERSION " (GPS data logger companion; web map)");
}

QString TileCacheFolder() {
  const std::filesystem::path base = xdg::CacheHome();
  if (base.empty()) return {};
  return QString::fromStdString((base / "Ombrix" / "tiles").string());
}

bool ParseTileAddress(const QUrl& address, int& z, int& x, int& y) {
  if (address.scheme() != QLatin1String(kTileScheme)) return false;
  static const QRegularExpression re(
      QStringLiteral("^/*([0-9]{1,2})/([0-9]{1,7})/([0-9]{1,7})\\.png$"));
  const QRegularExpressionMatch m = re.match(address.path());
  if (!m.hasMatch()) return false;
  z = m.captured(1).toInt();
  x = m.captured(2).toInt();
  y = m.captured(3).toInt();
  if (z > kMaxTileLevel) return false;
  const long long side = 1LL << z;
  return x < side && y < side;
}

QUrl TileAddress(const QString& urlTemplate, int z, int x, int y) {
  static const char* const kSub[] = {"a", "b", "c"};
  QString s = urlTemplate;
  s.replace(QLatin1String("{z}"), QString::number(z));
  s.replace(QLatin1String("{x}"), QString::number(x));
  s.replace(QLatin1String("{y}"), QString::number(y));
  s.replace(QLatin1String("{s}"), QLatin1String(kSub[(x + y) % 3]));
  return QUrl(s);
}

bool IsRedirectStatus(int httpStatus) {
  return httpStatus >= 300 && httpStatus < 400 && httpStatus != 304;
}

TileFailure ClassifyTileAnswer(bool networkError, int httpStatus) {
  if (httpStatus == 429) return TileFailure::TooManyRequests;
  if (httpStatus >= 400) return TileFailure::Refused;
  // A redirect the request ended on was not followed: its body is no tile,
  // and the server refused nothing.
  if (IsRedirectStatus(httpStatus)) return TileFailure::NotFollowed;
  if (!networkError) return TileFailure::None;
  // No answer at all, or one that stopped before the tile was whole.
  return TileFailure::NoConnection;
}

QString TileFailureText(TileFailure failure, int httpStatus, const QString& address) {
  switch (failure) {
    case TileFailure::NotWebAddress:
      return Lang(kStrNotWebAddress).replace(QLatin1String("%s"), address);
    case TileFailure::OtherHost:
      return Lang(kStrOtherHost).replace(QLatin1String("%s"), address);
    case TileFailure::NotFollowed:
      // A redirect that named no address has none to show.
      if (address.isEmpty()) return Lang(kStrRedirectNowhere);
      return Lang(kStrNotFollowed).replace(QLatin1String("%s"), address);
    case TileFailure::TooLarge:
      return Lang(kStrTooLarge)
          .replace(QLatin1String("%d"), QString::number(kMaxTileBytes / (1024 * 1024)));
    case TileFailure::NotPicture:
      return Lang(kStrNotPicture);
    case TileFailure::TooManyRedirects:
      return Lang(kStrTooManyRedirects);
    case TileFailure::TooSlow:
      return Lang(kStrTooSlow);
    case TileFailure::NoConnection:
      return Lang(kStrNoConnection);
    case TileFailure::Refused:
      return Lang(kStrRefused).replace(QLatin1String("%d"), QString::number(httpStatus));
    case TileFailure::TooManyRequests:
      return Lang(kStrTooMany);
    case TileFailure::None:
      break;
  }
  return {};
}

QString TileAttribution(const QString& urlTemplate) {
  const QString host = TileAddress(urlTemplate, 0, 0, 0).host();
  if (host.isEmpty() || host == QLatin1String("openstreetmap.org") ||
      host.endsWith(QLatin1String(".openstreetmap.org")))
    return QStringLiteral("\u00a9 OpenStreetMap contributors");
  return Lang(kStrTilesFrom).replace(QLatin1String("%s"), host);
}

bool IsTilePicture(const QByteArray& bytes) {
  if (bytes.isEmpty() || bytes.size() > kMaxTileBytes) return false;
  QBuffer buffer;
  buffer.setData(bytes);
  if (!buffer.open(QIODevice::ReadOnly)) return false;
  QImageReader reader(&buffer);
  reader.setDecideFormatFromContent(true);
  // The formats a browser draws; a reader that guesses from loose headers
  // (TGA, say) could take a page of text for a picture.
  static const char* const kFormats[] = {"png", "jpeg", "gif", "webp", "bmp"};
  const QByteArray format = reader.format();
  if (std::none_of(std::begin(kFormats), std::end(kFormats),
                   [&](const char* f) { return format == f; }))
    return false;
  const QSize size = reader.size();
  if (!size.isValid() || size.isEmpty() || size.width() > kMaxTileSide ||
      size.height() > kMaxTileSide)
    return false;
  QImage image;
  return reader.read(&image) && !image.isNull();
}

// ---- Tile bodies -----------------------------------------------------------

struct TileBodyReader::Stream {
  z_stream z{};
  bool ended = false;
  // A gzip or zlib header, told apart by the stream itself.
  Stream() { inflateInit2(&z, MAX_WBITS + 32); }
  ~Stream() { inflateEnd(&z); }
};

TileBodyReader::TileBodyReader(const QByteArray& contentEncoding, qint64 cap) : m_cap(cap) {
  const QByteArray encoding = contentEncoding.trimmed().toLower();
  if (encoding == "gzip" || encoding == "x-gzip" || encoding == "deflate")
    m_stream = std::make_unique<Stream>();
}

TileBodyReader::~TileBodyReader() = default;

bool TileBodyReader::Ended() const {
  return m_state == State::Reading && (!m_stream || m_stream->ended);
}

TileBodyReader::State TileBodyReader::Take(const QByteArray& sent) {
  if (m_state != State::Reading || sent.isEmpty()) return m_state;
  if (!m_stream) {
    m_tile += sent.left(m_cap + 1 - m_made);
    m_made = m_tile.size();
  } else if (!m_stream->ended) {
    // Bytes after the end of the stream are no part of the tile.
    z_stream& z = m_stream->z;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(sent.constData()));
    z.avail_in = uInt(sent.size());
    while (z.avail_in > 0 && m_made <= m_cap) {
      // Never more room than the cap leaves (and one byte to tell it was
      // passed): the stream stops where the tile would be too large.
      const qint64 room = std::min<qint64>(m_cap + 1 - m_made, kInflateStep);
      const qsizetype at = m_tile.size();
      m_tile.resize(at + room);
      z.next_out = reinterpret_cast<Bytef*>(m_tile.data() + at);
      z.avail_out = uInt(room);
      const uInt before = z.avail_in;
      const int rc = inflate(&z, Z_NO_FLUSH);
      const qint64 made = room - z.avail_out;
      m_tile.resize(at + made);
      m_made += made;
      if (rc == Z_STREAM_END) {
        m_stream->ended = true;
        break;
      }
      if (rc != Z_OK && rc != Z_BUF_ERROR) {
        m_state = State::Broken;
        m_tile.clear();
        return m_state;
      }
      if (made == 0 && z.avail_in == before) break;
    }
  }
  if (m_made > m_cap) {
    m_state = State::TooLarge;
    m_tile.clear();
  }
  return m_state;
}

QByteArray TileFromBody(const QByteArray& contentEncoding, const QByteArray& body) {
  TileBodyReader reader(contentEncoding, kMaxTileBytes);
  if (reader.Take(body) != TileBodyReader::State::Reading || !reader.Ended()) return {};
  return reader.Tile();
}

// ---- Cache and fetcher -----------------------------------------------------

namespace {

// The Content-Encoding a cached answer was sent with.
QByteArray StoredEncoding(const QNetworkCacheMetaData& meta) {
  for (const auto& [name, value] : meta.rawHeaders())
    if (name.compare("Content-Encoding", Qt::CaseInsensitive) == 0) return value;
  return {};
}

// The disk cache with its reads checked first: a cached tile's file is read
// only when it is a regular file of a tile's size. Anything else at a tile's
// name (a pipe would hold the reading thread in open() for ever) is taken
// away unread, so the tile is fetched anew. It keeps only tiles: an answer
// is held until it is whole and stored only when it is a picture, and a
// stored one that is none (kept by an earlier start, whatever lifetime the
// server gave it) is dropped the first time it is asked for.
class TileDiskCache final : public QNetworkDiskCache {
 public:
  using QNetworkDiskCache::QNetworkDiskCache;

  QNetworkCacheMetaData metaData(const QUrl& url) override {
    if (!Readable(url)) return {};
    const QNetworkCacheMetaData meta = QNetworkDiskCache::metaData(url);
    if (!meta.isValid() || (!IsRedirect(meta) && HoldsPicture(url))) return meta;
    DropStored(url);
    return {};
  }
  // A redirect is asked for anew each time, never kept: the network does
  // not follow one that comes from the cache, and would hand its body on as
  // the tile or never finish.
  QIODevice* prepare(const QNetworkCacheMetaData& meta) override {
    if (IsRedirect(meta)) return nullptr;
    auto buffer = std::make_unique<QBuffer>();
    buffer->open(QIODevice::ReadWrite);
    QIODevice* device = buffer.get();
    m_coming[device] = Coming{meta, std::move(buffer)};
    return device;
  }
  void insert(QIODevice* device) override {
    const auto it = m_coming.find(device);
    if (it == m_coming.end()) return;
    const Coming coming = std::move(it->second);
    m_coming.erase(it);
    const QByteArray& bytes = coming.buffer->data();
    if (!IsTilePicture(TileFromBody(StoredEncoding(coming.meta), bytes))) return;
    QIODevice* stored = QNetworkDiskCache::prepare(coming.meta);
    if (!stored) return;
    if (stored->write(bytes) != bytes.size()) {
      QNetworkDiskCache::remove(coming.meta.url());  // cancels the half-written entry
      return;
    }
    QNetworkDiskCache::insert(stored);
    Remember(coming.meta.url());
  }
  // The network removes an address to cancel its answer's storing, as the
  // disk cache does: the first answer still coming for it is dropped.
  bool remove(const QUrl& url) override {
    for (auto it = m_coming.begin(); it != m_coming.end(); ++it) {
      if (it->second.meta.url() != url) continue;
      // Closed first: the network lets go of a device that closes.
      it->second.buffer->close();
      m_coming.erase(it);
      return true;
    }
    return DropStored(url);
  }
  void clear() override {
    for (auto& [device, coming] : m_coming) coming.buffer->close();
    m_coming.clear();
    m_checked.clear();
    QNetworkDiskCache::clear();
  }
  QIODevice* data(const QUrl& url) override {
    if (!Readable(url)) return nullptr;
    return QNetworkDiskCache::data(url);
  }
  void updateMetaData(const QNetworkCacheMetaData& metaData) override {
    if (Readable(metaData.url())) QNetworkDiskCache::updateMetaData(metaData);
  }

 private:
  struct Coming {
    QNetworkCacheMetaData meta;
    std::unique_ptr<QBuffer> buffer;
  };

  // Whether the stored body decodes as a tile; each address is decoded once
  // a start. (An empty body also fails: the network never finishes a reply
  // from the cache whose body is empty.)
  bool HoldsPicture(const QUrl& url) {
    if (m_checked.contains(url)) return true;
    const std::unique_ptr<QIODevice> body(QNetworkDiskCache::data(url));
    if (!body) return false;
    const QByteArray encoding = StoredEncoding(QNetworkDiskCache::metaData(url));
    if (!IsTilePicture(TileFromBody(encoding, body->read(kMaxTileBytes + 1)))) return false;
    Remember(url);
    return true;
  }
  void Remember(const QUrl& url) {
    if (m_checked.size() >= kMaxCheckedTiles) m_checked.clear();
    m_checked.insert(url);
  }
  bool DropStored(const QUrl& url) {
    m_checked.remove(url);
    return QNetworkDiskCache::remove(url);
  }
  static bool IsRedirect(const QNetworkCacheMetaData& meta) {
    return IsRedirectStatus(
        meta.attributes().value(QNetworkRequest::HttpStatusCodeAttribute).toInt());
  }
  bool Readable(const QUrl& url) {
    const QString name = TileCacheFile(cacheDirectory(), url);
    plat::File file;
    plat::FileKind kind = plat::FileKind::kMissing;
    if (!plat::OpenRegularRead(std::filesystem::path(name.toStdU16String()), &file, &kind)) {
      // The cache reads an entry whole: one far past a tile's size is no tile.
      plat::FileInfo info;
      if (file.Info(&info) && info.size <= uint64_t(kMaxTileBytes + kCacheEntryHeaderBytes))
        return true;
      kind = plat::FileKind::kOther;
    }
    if (kind != plat::FileKind::kMissing) DropStored(url);
    return false;
  }

  std::map<QIODevice*, Coming> m_coming;  // answers being received
  QSet<QUrl> m_checked;                   // stored tiles known to be pictures
};

}  // namespace

QString TileCacheFile(const QString& cacheFolder, const QUrl& address) {
  // The disk cache's own naming: "data8/<h>/<id>.d", id the first 8 base-36
  // digits of the first 8 bytes of the SHA-1 of the address (no password, no
  // fragment), h the last digit's code mod 16 in hex.
  QUrl clean = address;
  clean.setPassword(QString());
  clean.setFragment(QString());
  const QByteArray hash = QCryptographicHash::hash(clean.toEncoded(), QCryptographicHash::Sha1);
  qlonglong first = 0;
  std::memcpy(&first, hash.constData(), sizeof first);
  const QByteArray id = QByteArray::number(first, 36).left(8);
  const uint code = uint(uchar(id.at(id.size() - 1))) % 16;
  QString folder = cacheFolder;
  if (!folder.endsWith(u'/')) folder += u'/';
  return folder + QStringLiteral("data8/") + QString::number(code, 16) + u'/' +
         QString::fromLatin1(id) + QStringLiteral(".d");
}

bool IsSameTileServer(const QUrl& from, const QUrl& to) {
  const QString a = from.scheme().toLower(), b = to.scheme().toLower();
  if (to.host().isEmpty() || from.host().compare(to.host(), Qt::CaseInsensitive) != 0) return false;
  const auto defaultPort = [](const QString& scheme) {
    return scheme == QLatin1String("https") ? 443 : 80;
  };
  if (a == b) return from.port(defaultPort(a)) == to.port(defaultPort(b));
  // An upgrade to https on the server's own host keeps the tiles where the
  // user pointed them, and safer.
  return a == QLatin1String("http") && b == QLatin1String("https") && from.port(80) == 80 &&
         to.port(443) == 443;
}

class CTileFetcher::Worker : public QObject {
 public:
  using Deliver = std::function<void(quint64, const TileAnswer&)>;
  Worker(const QString& cacheFolder, int deadlineMs, Deliver deliver)
      : m_folder(cacheFolder), m_deadlineMs(deadlineMs), m_deliver(std::move(deliver)) {}

  void Start(quint64 id, const QUrl& address, const QByteArray& referer) {
    if (!IsTileUrlAcceptable(address.toString())) {
      TileAnswer refused;
      refused.failure = TileFailure::NotWebAddress;
      refused.address = address.toString();
      m_deliver(id, refused);
      return;
    }
    Request(id, address, address, referer, 0, QDeadlineTimer(m_deadlineMs));
  }

  void Cancel(quint64 id) {
    const auto it = m_running.find(id);
    if (it == m_running.end()) return;
    QNetworkReply* reply = it->second;
    m_running.erase(it);
    reply->abort();
  }

 private:
  // One request of a fetch: of the tile's own address (hop 0) or of the
  // address a redirect of the tile server named (hop n). Redirects are
  // followed here, each looked at: tiles come from the server the user
  // named, and a request sent round for ever ends.
  void Request(quint64 id, const QUrl& tile, const QUrl& address, const QByteArray& referer,
               int hop, QDeadlineTimer deadline) {
    QNetworkRequest req(address);
    req.setHeader(QNetworkRequest::UserAgentHeader, TileUserAgent());
    req.setRawHeader("Referer", referer);
    // Encoded tiles are inflated here, where the cap counts the tile's bytes
    // as they come; the network would inflate a whole answer first.
    req.setRawHeader("Accept-Encoding", "gzip, deflate");
    // Kept as the server's headers allow: a fresh tile comes from the disk.
    req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferNetwork);
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                     QNetworkRequest::ManualRedirectPolicy);
    req.setTransferTimeout(30000);
    QNetworkReply* reply = Network()->get(req);
    m_running[id] = reply;
    auto verdict = std::make_shared<TileAnswer>();
    // Whether the headers were found within the cap.
    auto judged = std::make_shared<bool>(false);
    // The reader of the body, made at its first bytes.
    auto body = std::make_shared<std::unique_ptr<TileBodyReader>>();
    reply->setReadBufferSize(kTileHeadRead);
    // The network's thread takes the size only once the request has started
    // there.
    QMetaObject::invokeMethod(
        reply,
        [reply, judged] {
          if (!*judged) reply->setReadBufferSize(kTileHeadRead);
        },
        Qt::QueuedConnection);
    // The tile is taken in as it comes, inflated when it was sent encoded,
    // never more than the cap: a server that names no length, or sends a
    // little that inflates to a lot, cannot make the program hold more.
    const auto takeIn = [reply, verdict, body] {
      if (verdict->failure != TileFailure::None) return;
      if (!*body)
        *body =
            std::make_unique<TileBodyReader>(reply->rawHeader("Content-Encoding"), kMaxTileBytes);
      TileBodyReader& reader = **body;
      while (reader.state() == TileBodyReader::State::Reading && reply->bytesAvailable() > 0)
        reader.Take(reply->read(kTileReadChunk));
      verdict->made = reader.Made();
      if (reader.state() == TileBodyReader::State::TooLarge ||
          reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > kMaxTileBytes)
        verdict->failure = TileFailure::TooLarge;
      else if (reader.state() == TileBodyReader::State::Broken)
        verdict->failure = TileFailure::NotPicture;
      else
        return;
      reply->abort();
    };
    // A redirect is judged on its headers and its body never read; a named
    // length past the cap ends the fetch as soon as the headers come. The
    // body itself is read only when the reply offers it: a tile read
    // already here drains the cache's copy before the reply's own reading
    // of it, and a tile from the cache then never finishes.
    connect(
        reply, &QNetworkReply::metaDataChanged, reply,
        [this, id, tile, referer, hop, deadline, reply, verdict, judged] {
          if (verdict->failure != TileFailure::None) return;
          const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
          if (IsRedirectStatus(status)) {
            Redirected(id, tile, referer, hop, deadline, reply, *verdict);
            return;
          }
          if (reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() <= kMaxTileBytes) {
            *judged = true;
            reply->setReadBufferSize(kTileReadChunk);
            return;
          }
          verdict->failure = TileFailure::TooLarge;
          reply->abort();
        });
    connect(reply, &QNetworkReply::readyRead, reply, takeIn);
    // The whole fetch has one deadline, whatever comes: the network's
    // time-out ends only a silence.
    auto* late = new QTimer(reply);
    late->setSingleShot(true);
    connect(late, &QTimer::timeout, reply, [reply, verdict] {
      if (verdict->failure != TileFailure::None || reply->isFinished()) return;
      verdict->failure = TileFailure::TooSlow;
      reply->abort();
    });
    late->start(int(std::max<qint64>(0, deadline.remainingTime())));
    connect(reply, &QNetworkReply::finished, this, [this, id, reply, verdict, takeIn, body] {
      reply->deleteLater();
      const auto it = m_running.find(id);
      // Cancelled, or followed on to the address a redirect named.
      if (it == m_running.end() || it->second != reply) return;
      m_running.erase(it);
      if (reply->error() == QNetworkReply::NoError) takeIn();
      // An encoded tile is whole only where its stream ends.
      if (verdict->failure == TileFailure::None && *body && (*body)->Ended())
        verdict->data = (*body)->Tile();
      TileAnswer answer = *verdict;
      answer.httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
      if (answer.failure == TileFailure::None)
        answer.failure =
            ClassifyTileAnswer(reply->error() != QNetworkReply::NoError, answer.httpStatus);
      // An error page sent as a tile draws nothing: the note says why.
      if (answer.failure == TileFailure::None && !IsTilePicture(answer.data))
        answer.failure = TileFailure::NotPicture;
      if (answer.failure == TileFailure::None) {
        answer.type = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
        if (!answer.type.startsWith("image/")) answer.type = QByteArrayLiteral("image/png");
      } else {
        answer.data.clear();
      }
      m_deliver(id, answer);
    });
  }

  // A redirect of the tile server: followed with a request of its own when
  // it stays on the server and the fetch has not been sent on too often;
  // else the fetch ends with the reason in verdict. The redirect's own
  // answer is dropped either way.
  void Redirected(quint64 id, const QUrl& tile, const QByteArray& referer, int hop,
                  QDeadlineTimer deadline, QNetworkReply* reply, TileAnswer& verdict) {
    // Read as sent: the parsed header drops an address relative to the tile.
    const QUrl to = QUrl::fromEncoded(reply->rawHeader("Location").trimmed());
    const QUrl target = reply->url().resolved(to);
    const QString scheme = target.scheme().toLower();
    // One with no address, or to a scheme other than http or https, is not
    // followed.
    if (to.isEmpty()) {
      // Sent on to nowhere: the tile's own address is no place it was sent.
      verdict.failure = TileFailure::NotFollowed;
    } else if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
      verdict.failure = TileFailure::NotFollowed;
      verdict.address =
          target.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment)
              .toString();
    } else if (!IsSameTileServer(tile, target)) {
      verdict.failure = TileFailure::OtherHost;
      verdict.address = target
                            .adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery |
                                      QUrl::RemoveFragment)
                            .toString();
    } else if (hop >= kMaxTileRedirects) {
      verdict.failure = TileFailure::TooManyRedirects;
    } else {
      Request(id, tile, target, referer, hop + 1, deadline);
    }
    reply->abort();
  }

  QNetworkAccessManager* Network() {
    if (m_network) return m_network;
    m_network = new QNetworkAccessManager(this);
    if (!m_folder.isEmpty() && QDir().mkpath(m_folder)) {
      auto* cache = new TileDiskCache(m_network);
      cache->setCacheDirectory(m_folder);
      cache->setMaximumCacheSize(kTileCacheBytes);
      m_network->setCache(cache);
    }
    return m_network;
  }

  QString m_folder;
  int m_deadlineMs;
  Deliver m_deliver;
  QNetworkAccessManager* m_network = nullptr;
  std::map<quint64, QNetworkReply*> m_running;
};

CTileFetcher::CTileFetcher(const QString& cacheFolder, int deadlineMs)
    : m_thread(std::make_unique<QThread>()), m_home(std::make_unique<QObject>()) {
  QObject* home = m_home.get();
  m_worker =
      new Worker(cacheFolder, deadlineMs, [this, home](quint64 id, const TileAnswer& answer) {
        QMetaObject::invokeMethod(
            home, [this, id, answer] { Deliver(id, answer); }, Qt::QueuedConnection);
      });
  m_worker->moveToThread(m_thread.get());
  // The worker, its network and cache end on their own thread.
  QObject::connect(m_thread.get(), &QThread::finished, m_worker, &QObject::deleteLater);
  m_thread->setObjectName(QStringLiteral("tiles"));
  m_thread->start();
}

CTileFetcher::~CTileFetcher() {
  m_thread->quit();
  m_thread->wait();
}

quint64 CTileFetcher::Fetch(const QUrl& address, const QByteArray& referer, Done done) {
  const quint64 id = ++m_next;
  m_pending[id] = std::move(done);
  Worker* worker = m_worker;
  QMetaObject::invokeMethod(
      worker, [worker, id, address, referer] { worker->Start(id, address, referer); },
      Qt::QueuedConnection);
  return id;
}

void CTileFetcher::Cancel(quint64 id) {
  if (!m_pending.erase(id)) return;
  Worker* worker = m_worker;
  QMetaObject::invokeMethod(
      worker, [worker, id] { worker->Cancel(id); }, Qt::QueuedConnection);
}

void CTileFetcher::Deliver(quint64 id, const TileAnswer& answer) {
  const auto it = m_pending.find(id);
  if (it == m_pending.end()) return;
  const Done done = std::move(it->second);
  m_pending.erase(it);
  if (done) done(answer);
}

// ---- CTileSchemeHandler ----------------------------------------------------

CTileSchemeHandler::CTileSchemeHandler(QObject* parent) : QWebEngineUrlSchemeHandler(parent) {}

CTileSchemeHandler::~CTileSchemeHandler() = default;

CTileFetcher* CTileSchemeHandler::Fetcher() {
  if (!m_fetcher) m_fetcher = std::make_unique<CTileFetcher>(TileCacheFolder());
  return m_fetcher.get();
}

void CTileSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  int z = 0, x = 0, y = 0;
  if (!ParseTileAddress(job->requestUrl(), z, x, y)) {
    job->fail(QWebEngineUrlRequestJob::UrlInvalid);
    return;
  }
  const QString urlTemplate = TileUrlTemplate();
  const QString tile = QStringLiteral("%1/%2/%3").arg(z).arg(x).arg(y);
  if (!IsTileUrlAcceptable(urlTemplate)) {
    job->fail(QWebEngineUrlRequestJob::UrlInvalid);
    emit TileFailed(TileFailure::NotWebAddress, 0, urlTemplate, tile);
    return;
  }
  const QUrl address = TileAddress(urlTemplate, z, x, y);
  QPointer<QWebEngineUrlRequestJob> alive(job);
  const quint64 id = Fetcher()->Fetch(
      address, TileReferer().toUtf8(), [this, alive, tile](const TileAnswer& answer) {
        if (answer.failure != TileFailure::None) {
          if (alive) alive->fail(QWebEngineUrlRequestJob::RequestFailed);
          emit TileFailed(answer.failure, answer.httpStatus, answer.address, tile);
          return;
        }
        if (!alive) return;
        auto* buffer = new QBuffer;
        buffer->setData(answer.data);
        buffer->open(QIODevice::ReadOnly);
        connect(alive.data(), &QObject::destroyed, buffer, &QObject::deleteLater);
        alive->reply(answer.type, buffer);
      });
  // A page that goes away drops its tiles.
  connect(job, &QObject::destroyed, this, [this, id] {
    if (m_fetcher) m_fetcher->Cancel(id);
  });
}

CTileSchemeHandler* GetTileSchemeHandler() {
  return g_handler;
}

void RegisterTileScheme() {
  QWebEngineUrlScheme scheme(kTileScheme);
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
  // Local, so the local map page may load from it.
  scheme.setFlags(QWebEngineUrlScheme::LocalScheme);
  QWebEngineUrlScheme::registerScheme(scheme);
}

void InstallTileSchemeHandler(QWebEngineProfile* profile) {
  if (g_handler) return;
  g_handler = new CTileSchemeHandler(profile);
  profile->installUrlSchemeHandler(kTileScheme, g_handler);
}
