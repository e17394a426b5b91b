// Map tiles of the web map page. The page never reaches the network itself:
// it asks the program for "ombrix-tile:/z/x/y.png", and the program fetches
// the tile from the tile service (its address template and Referer are
// options, the template overridable by OMBRIX_TILE_URL), naming itself in
// the User-Agent and keeping tiles in a disk cache under the user's XDG
// cache folder, as the tile servers' usage policies ask.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtWebEngineCore/QWebEngineUrlSchemeHandler>

class QNetworkAccessManager;
class QWebEngineUrlRequestJob;

inline constexpr char kTileScheme[] = "ombrix-tile";
// OpenStreetMap's standard tiles, the default service.
inline constexpr char kDefaultTileUrl[] = "https://tile.openstreetmap.org/{z}/{x}/{y}.png";
inline constexpr char kDefaultTileReferer[] = "https://ombrix.invalid/web-map";
// At most this much of the disk is kept for tiles.
inline constexpr qint64 kTileCacheBytes = 256LL * 1024 * 1024;

// Why tiles did not come.
enum class TileFailure { None, NoConnection, Refused, TooManyRequests };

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
// What a finished request means for the user: no HTTP answer is no
// connection, 429 too many requests, any other answer from 400 up a refusal.
TileFailure ClassifyTileAnswer(bool networkError, int httpStatus);
// The note the page shows for a failure, in the interface language.
QString TileFailureText(TileFailure failure, int httpStatus);
// The attribution the map shows for a tile address template.
QString TileAttribution(const QString& urlTemplate);

// Serves the "ombrix-tile" scheme of the browser profile.
class CTileSchemeHandler : public QWebEngineUrlSchemeHandler {
  Q_OBJECT
 public:
  explicit CTileSchemeHandler(QObject* parent = nullptr);
  void requestStarted(QWebEngineUrlRequestJob* job) override;

 signals:
  // A tile did not come; every web map view listens.
  void TileFailed(TileFailure failure, int httpStatus);

 private:
  QNetworkAccessManager* Network();
  QNetworkAccessManager* m_network = nullptr;
};

// The handler of the program's browser profile (made with the profile).
CTileSchemeHandler* GetTileSchemeHandler();
// Registers the scheme; call before the application object exists.
void RegisterTileScheme();
// Serves the scheme in a profile (once).
void InstallTileSchemeHandler(class QWebEngineProfile* profile);
