// Map tiles of the web map page. The page never reaches the network itself:
// it asks the program for "ombrix-tile:/z/x/y.png", and the program fetches
// the tile from the tile service (its address template and Referer are
// options, the template overridable by OMBRIX_TILE_URL), naming itself in
// the User-Agent and keeping tiles (pictures only) in a disk cache under the
// user's XDG cache folder, as the tile servers' usage policies ask. Only http and
// https tile addresses are fetched, a redirect stays on the tile server's
// host, and the network and the cache are used off the window's thread.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtWebEngineCore/QWebEngineUrlSchemeHandler>
#include <functional>
#include <map>
#include <memory>

class QThread;
class QWebEngineUrlRequestJob;

inline constexpr char kTileScheme[] = "ombrix-tile";
// OpenStreetMap's standard tiles, the default service.
inline constexpr char kDefaultTileUrl[] = "https://tile.openstreetmap.org/{z}/{x}/{y}.png";
inline constexpr char kDefaultTileReferer[] = "https://ombrix.invalid/web-map";
// At most this much of the disk is kept for tiles.
inline constexpr qint64 kTileCacheBytes = 256LL * 1024 * 1024;
// A tile bigger than this is no tile.
inline constexpr qint64 kMaxTileBytes = 4 * 1024 * 1024;

// Why tiles did not come.
enum class TileFailure {
  None,
  NoConnection,
  Refused,
  TooManyRequests,
  NotWebAddress,     // the tile address is not an http or https one
  OtherHost,         // the server sent the request on to another host
  TooLarge,          // a tile went past kMaxTileBytes
  NotFollowed,       // a redirect not followed (to another scheme, or naming no address)
  NotPicture,        // the answer's bytes are no picture (an error page, say)
  TooManyRedirects,  // sent on more than kMaxTileRedirects times (round, say)
  TooSlow,           // not whole within kTileFetchDeadlineMs (a server that trickles)
};

// A tile request is sent on at most this many times.
inline constexpr int kMaxTileRedirects = 20;
// A tile fetch, its redirects included, ends after this long: a server that
// keeps sending a byte now and then would hold it for ever, and the network's
// own time-out waits only for silence.
inline constexpr int kTileFetchDeadlineMs = 60000;

// The tile address template in use: OMBRIX_TILE_URL, else the option, else
// OpenStreetMap's.
QString TileUrlTemplate();
// The Referer of tile requests: the option, else the program's own.
QString TileReferer();
// The User-Agent of tile requests: the program's name and version.
QByteArray TileUserAgent();
// The folder of the tile cache: <XDG cache>/Ombrix/tiles.
QString TileCacheFolder();

// The tile a page address asks for ("ombrix-tile:/z/x/y.png"); false for
// anything else, a level above 22 or a tile outside the level's grid.
bool ParseTileAddress(const QUrl& address, int& z, int& x, int& y);
// The template with the tile filled in; "{s}" becomes a, b or c.
QUrl TileAddress(const QString& urlTemplate, int z, int x, int y);
// Whether an HTTP status sends the request on (3xx but 304).
bool IsRedirectStatus(int httpStatus);
// What a finished request means for the user: no HTTP answer, or one cut
// short, is no connection, a request that ended on a redirect one not
// followed, 429 too many requests, any other answer from 400 up a refusal.
TileFailure ClassifyTileAnswer(bool networkError, int httpStatus);
// The note the page shows for a failure, in the interface language; address
// is the refused tile address, the other host a redirect pointed at or the
// address of a redirect not followed (empty: one that named none).
QString TileFailureText(TileFailure failure, int httpStatus, const QString& address = {});
// Whether a tile server may send a request from one address on to another:
// only to the same scheme, host and port, or from http to https on the host.
bool IsSameTileServer(const QUrl& from, const QUrl& to);
// Whether bytes are a tile the map can draw: a PNG, JPEG, GIF, WebP or BMP
// picture that decodes whole.
bool IsTilePicture(const QByteArray& bytes);

// A tile's body as it comes, turned into the tile: sent with a
// Content-Encoding of gzip or deflate it is inflated as it comes, any other
// as it is. The cap counts the tile's bytes, not the bytes sent, so a small
// answer that inflates without end is stopped at the cap.
class TileBodyReader {
 public:
  enum class State { Reading, TooLarge, Broken };
  TileBodyReader(const QByteArray& contentEncoding, qint64 cap);
  ~TileBodyReader();
  TileBodyReader(const TileBodyReader&) = delete;
  TileBodyReader& operator=(const TileBodyReader&) = delete;

  // Takes the next bytes sent; past the cap the reader holds no tile and
  // takes nothing more (TooLarge), and neither does it after bytes that are
  // no stream of the encoding (Broken).
  State Take(const QByteArray& sent);
  // Whether the tile is whole: nothing was refused, and an encoded stream
  // has ended (an unencoded body ends where the answer does).
  bool Ended() const;
  State state() const { return m_state; }
  const QByteArray& Tile() const { return m_tile; }
  // The tile's bytes made so far; at most the cap plus one.
  qint64 Made() const { return m_made; }

 private:
  struct Stream;
  std::unique_ptr<Stream> m_stream;  // null: unencoded
  qint64 m_cap;
  qint64 m_made = 0;
  QByteArray m_tile;
  State m_state = State::Reading;
};
// A whole body as the tile it carries (empty past kMaxTileBytes, or when it
// is no stream of its encoding).
QByteArray TileFromBody(const QByteArray& contentEncoding, const QByteArray& body);
// The file of the tile cache that keeps an address's tile.
QString TileCacheFile(const QString& cacheFolder, const QUrl& address);

// What one tile fetch came to.
struct TileAnswer {
  TileFailure failure = TileFailure::None;
  int httpStatus = 0;
  QString address;  // what the note names (see TileFailureText)
  QByteArray type;  // the tile's content type
  QByteArray data;  // the tile
  qint64 made = 0;  // the tile's bytes taken in (inflated), at most the cap plus one
};

// Fetches tiles on a thread of its own: the network, the disk cache and its
// files are never used on the caller's (the window's) thread, so a slow
// disk or a pipe where a cached tile should be cannot hold the window.
class CTileFetcher {
 public:
  using Done = std::function<void(const TileAnswer&)>;
  // cacheFolder: where tiles are kept; empty: no cache. deadlineMs: how long
  // one fetch may take (tests shorten it).
  explicit CTileFetcher(const QString& cacheFolder, int deadlineMs = kTileFetchDeadlineMs);
  ~CTileFetcher();
  CTileFetcher(const CTileFetcher&) = delete;
  CTileFetcher& operator=(const CTileFetcher&) = delete;

  // Starts fetching one tile; done runs later on the caller's thread (which
  // runs an event loop), unless the fetch is cancelled first.
  quint64 Fetch(const QUrl& address, const QByteArray& referer, Done done);
  // Drops a fetch: its done never runs.
  void Cancel(quint64 id);

 private:
  class Worker;
  void Deliver(quint64 id, const TileAnswer& answer);

  std::unique_ptr<QThread> m_thread;
  std::unique_ptr<QObject> m_home;  // lives on the caller's thread
  Worker* m_worker = nullptr;       // lives on m_thread
  std::map<quint64, Done> m_pending;
  quint64 m_next = 0;
};
// The attribution the map shows for a tile address template.
QString TileAttribution(const QString& urlTemplate);

// Serves the "ombrix-tile" scheme of the browser profile.
class CTileSchemeHandler : public QWebEngineUrlSchemeHandler {
  Q_OBJECT
 public:
  explicit CTileSchemeHandler(QObject* parent = nullptr);
  ~CTileSchemeHandler() override;
  void requestStarted(QWebEngineUrlRequestJob* job) override;

 signals:
  // A tile did not come; every web map view listens. tile: the tile the
  // page asked for, "z/x/y".
  void TileFailed(TileFailure failure, int httpStatus, const QString& address, const QString& tile);

 private:
  CTileFetcher* Fetcher();
  std::unique_ptr<CTileFetcher> m_fetcher;
};

// The handler of the program's browser profile (made with the profile).
CTileSchemeHandler* GetTileSchemeHandler();
// Registers the scheme; call before the application object exists.
void RegisterTileScheme();
// Serves the scheme in a profile (once).
void InstallTileSchemeHandler(class QWebEngineProfile* profile);
