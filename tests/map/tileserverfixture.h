#pragma once
// The loopback tile server of tools/tileserver, run for one test: started on
// a free port, asked for its request count, switched to a status, stopped.
#include <QtCore/QProcess>
#include <QtCore/QString>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "common/qtwait.h"
#include "common/testenv.h"

namespace tileserverfixture {

class TileServer {
 public:
  // rate: tiles per second before the server answers 429.
  explicit TileServer(int rate = 400) {
    const std::filesystem::path dir = testenv::MakeTempDir("tileserver");
    const QString portFile = QString::fromStdString((dir / "port").string());
    m_process.setProgram(QStringLiteral("python3"));
    m_process.setArguments({QStringLiteral(OMBRIX_TILE_SERVER), QStringLiteral("--portfile"),
                            portFile, QStringLiteral("--rate"), QString::number(rate)});
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start();
    testenv::WaitFor(
        [&] {
          std::ifstream f(portFile.toStdString());
          return bool(f >> m_port);
        },
        120000);  // ample for a Python start on a machine loaded many times over
  }
  ~TileServer() {
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) m_process.kill();
    m_process.waitForFinished(5000);
  }
  bool Running() const { return m_port > 0; }
  // The tile address template that points at this server.
  QString Template() const {
    return QStringLiteral("http://127.0.0.1:%1/{z}/{x}/{y}.png").arg(m_port);
  }
  QString Base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
  // The tile requests the server has seen; -1 when it did not answer.
  int Count() {
    bool ok = false;
    const int n = Get(QStringLiteral("/count")).trimmed().toInt(&ok);
    return ok ? n : -1;
  }
  // The tile requests for a tile the server had already sent whole, which a
  // cache should have kept; -1 when it did not answer.
  int Repeats() {
    bool ok = false;
    const int n = Get(QStringLiteral("/repeats")).trimmed().toInt(&ok);
    return ok ? n : -1;
  }
  // Every tile request answered with this status from now on; 0: the rules.
  void AnswerWith(int status) { Get(QStringLiteral("/control?status=%1").arg(status)); }
  // Every tile request sent on (302) to the same tile under base + "/moved";
  // empty: served again. permanent: a 301 that may be cached for a week.
  void RedirectTo(const QString& base, bool permanent = false) {
    Get(QStringLiteral("/control?redirect=") + QString::fromLatin1(QUrl::toPercentEncoding(base)) +
        (permanent ? QStringLiteral("&permanent=1") : QString()));
  }
  // Whether tiles carry an ETag, which the server then confirms with 304.
  void SendETags(bool on) { Get(QStringLiteral("/control?etag=%1").arg(on ? 1 : 0)); }
  // Every tile this many bytes from now on (0: the real tiles); unsized: the
  // answer names no length and ends when the server closes the connection;
  // held: the body waits after the headers until the client hangs up.
  void SendTilesOf(qint64 bytes, bool unsized = false, bool held = false) {
    Get(QStringLiteral("/control?size=%1&unsized=%2&hold=%3")
            .arg(bytes)
            .arg(unsized ? 1 : 0)
            .arg(held ? 1 : 0));
  }
  // Every tile gzip-encoded from now on, inflating to this many bytes (the
  // body sent about a thousandth of that); 0: plain tiles again.
  void SendGzippedTilesOf(qint64 inflated) {
    Get(QStringLiteral("/control?gzip=%1").arg(inflated));
  }
  // Every tile request but of /moved/... answered with a 302 whose Location
  // is this value as it stands, "{path}" standing for the tile's path;
  // empty: no more.
  void RedirectWithLocation(const QString& value) {
    Get(QStringLiteral("/control?location=") + QString::fromLatin1(QUrl::toPercentEncoding(value)));
  }
  // Every tile request answered with a 302 that names no Location.
  void RedirectWithoutLocation() { Get(QStringLiteral("/control?location=&bare=1")); }
  // SendGzippedTilesOf's tiles zlib-wrapped as Content-Encoding: deflate.
  void SendDeflated(bool on) { Get(QStringLiteral("/control?deflate=%1").arg(on ? 1 : 0)); }
  // Sized and encoded tiles sent in chunks, naming no length; false: with it.
  void SendChunked(bool on) { Get(QStringLiteral("/control?chunked=%1").arg(on ? 1 : 0)); }
  // Every tile's body sent one byte every ms milliseconds; 0: at once.
  void Trickle(int ms) { Get(QStringLiteral("/control?trickle=%1").arg(ms)); }
  // Every tile request sent on (302) to itself, for ever; false: no more.
  void RedirectInALoop(bool on) { Get(QStringLiteral("/control?loop=%1").arg(on ? 1 : 0)); }
  // The bytes of sized or gzip-encoded tiles' bodies the server has sent; -1 when it did not
  // answer.
  qint64 BodyBytes() {
    bool ok = false;
    const qint64 n = Get(QStringLiteral("/body")).trimmed().toLongLong(&ok);
    return ok ? n : -1;
  }
  // Every tile answered with an HTML page labelled with this content type
  // and cacheable for a year; empty: tiles again.
  void AnswerWithPage(const QByteArray& contentType) {
    Get(QStringLiteral("/control?html=") +
        QString::fromLatin1(QUrl::toPercentEncoding(QString::fromLatin1(contentType))));
  }
  // The status of one tile request with these headers (none when empty); a
  // redirect is not followed.
  int TileStatus(const QString& path, const QByteArray& referer, const QByteArray& agent) {
    QNetworkRequest req(QUrl(Base() + path));
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                     QNetworkRequest::ManualRedirectPolicy);
    if (!referer.isEmpty()) req.setRawHeader("Referer", referer);
    req.setRawHeader("User-Agent", agent);
    std::unique_ptr<QNetworkReply> reply(m_net.get(req));
    testenv::WaitFor([&] { return reply->isFinished(); });
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  }

 private:
  QByteArray Get(const QString& path) {
    QNetworkRequest req(QUrl(Base() + path));
    std::unique_ptr<QNetworkReply> reply(m_net.get(req));
    testenv::WaitFor([&] { return reply->isFinished(); });
    return reply->readAll();
  }

  QProcess m_process;
  QNetworkAccessManager m_net;
  int m_port = 0;
};

}  // namespace tileserverfixture
