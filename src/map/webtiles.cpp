#include "map/webtiles.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkDiskCache>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>
#include <QtWebEngineCore/QWebEngineProfile>
#include <QtWebEngineCore/QWebEngineUrlRequestJob>
#include <QtWebEngineCore/QWebEngineUrlScheme>
#include <cstdlib>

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
// A tile bigger than this is no tile.
constexpr qint64 kMaxTileBytes = 4 * 1024 * 1024;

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

TileFailure ClassifyTileAnswer(bool networkError, int httpStatus) {
  if (httpStatus == 429) return TileFailure::TooManyRequests;
  if (httpStatus >= 400) return TileFailure::Refused;
  if (httpStatus == 0 && networkError) return TileFailure::NoConnection;
  if (networkError) return TileFailure::Refused;
  return TileFailure::None;
}

QString TileFailureText(TileFailure failure, int httpStatus) {
  switch (failure) {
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

// ---- CTileSchemeHandler ----------------------------------------------------

CTileSchemeHandler::CTileSchemeHandler(QObject* parent) : QWebEngineUrlSchemeHandler(parent) {}

QNetworkAccessManager* CTileSchemeHandler::Network() {
  if (m_network) return m_network;
  m_network = new QNetworkAccessManager(this);
  const QString folder = TileCacheFolder();
  if (!folder.isEmpty() && QDir().mkpath(folder)) {
    auto* cache = new QNetworkDiskCache(m_network);
    cache->setCacheDirectory(folder);
    cache->setMaximumCacheSize(kTileCacheBytes);
    m_network->setCache(cache);
  }
  return m_network;
}

void CTileSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  int z = 0, x = 0, y = 0;
  if (!ParseTileAddress(job->requestUrl(), z, x, y)) {
    job->fail(QWebEngineUrlRequestJob::UrlInvalid);
    return;
  }
  const QUrl address = TileAddress(TileUrlTemplate(), z, x, y);
  if (!address.isValid() || address.scheme().isEmpty()) {
    job->fail(QWebEngineUrlRequestJob::UrlInvalid);
    emit TileFailed(TileFailure::NoConnection, 0);
    return;
  }
  QNetworkRequest req(address);
  req.setHeader(QNetworkRequest::UserAgentHeader, TileUserAgent());
  req.setRawHeader("Referer", TileReferer().toUtf8());
  // Kept as the server's headers allow: a fresh tile comes from the disk.
  req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferNetwork);
  req.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                   QNetworkRequest::NoLessSafeRedirectPolicy);
  req.setTransferTimeout(30000);
  QNetworkReply* reply = Network()->get(req);
  QPointer<QWebEngineUrlRequestJob> alive(job);
  // A page that goes away drops its tiles.
  connect(job, &QObject::destroyed, reply, [reply] {
    if (reply->isRunning()) reply->abort();
  });
  connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 got, qint64) {
    if (got > kMaxTileBytes) reply->abort();
  });
  connect(reply, &QNetworkReply::finished, this, [this, reply, alive] {
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool error = reply->error() != QNetworkReply::NoError;
    if (reply->error() == QNetworkReply::OperationCanceledError && !alive) return;
    const TileFailure failure = ClassifyTileAnswer(error, status);
    if (failure != TileFailure::None) {
      if (alive) alive->fail(QWebEngineUrlRequestJob::RequestFailed);
      emit TileFailed(failure, status);
      return;
    }
    if (!alive) return;
    QByteArray type = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    if (!type.startsWith("image/")) type = QByteArrayLiteral("image/png");
    auto* buffer = new QBuffer;
    buffer->setData(reply->readAll());
    buffer->open(QIODevice::ReadOnly);
    connect(alive.data(), &QObject::destroyed, buffer, &QObject::deleteLater);
    alive->reply(type, buffer);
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
