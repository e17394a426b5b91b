// The web map's tiles as the program asks for them: the page's tile
// addresses, the tile service from the options and the environment, what a
// failed answer means for the user and what the note says.
#include "map/webtiles.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <QtCore/QBuffer>
#include <QtCore/QDateTime>
#include <QtGui/QImage>
#include <QtNetwork/QNetworkDiskCache>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "childrun.h"
#include "settings/langstring.h"
#include "settings/options.h"
#include "tileserverfixture.h"

namespace {

namespace fs = std::filesystem;
using testenv::EnvGuard;
using tileserverfixture::TileServer;

QString Q(const fs::path& p) {
  return QString::fromStdString(p.string());
}

// A picture of the size and format asked for, as a tile server sends it.
QByteArray Picture(int width, int height, const char* format) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(qRgb(196, 228, 186));
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return buffer.data();
}

const QByteArray kErrorPage =
    "<!DOCTYPE html>\n<html><head><title>Maintenance</title></head><body>Down</body></html>\n";

// Writes an entry into a tile cache as a server's answer would leave it:
// a tile of the given bytes, fresh for a year.
void CacheAnswer(const fs::path& cache, const QUrl& address, const QByteArray& body) {
  QNetworkDiskCache disk;
  disk.setCacheDirectory(Q(cache));
  QNetworkCacheMetaData meta;
  meta.setUrl(address);
  meta.setRawHeaders({{"Content-Type", "image/png"}, {"Cache-Control", "max-age=31536000"}});
  meta.setAttributes({{QNetworkRequest::HttpStatusCodeAttribute, 200}});
  meta.setExpirationDate(QDateTime::currentDateTimeUtc().addDays(365));
  QIODevice* device = disk.prepare(meta);
  ASSERT_NE(device, nullptr);
  device->write(body);
  disk.insert(device);
  ASSERT_TRUE(disk.metaData(address).isValid());
}

// Runs one fetch to its end on the event loop; nothing when no answer came
// within ms. Every fetch ends (with a tile, a failure, or the network's own
// time-out), so the wait has no limit of its own unless one is asked for:
// a loaded machine slows a fetch many times over.
std::optional<TileAnswer> FetchOne(CTileFetcher& fetcher, const QUrl& address,
                                   int ms = testenv::kNoTimeLimit) {
  auto got = std::make_shared<std::optional<TileAnswer>>();
  const quint64 id =
      fetcher.Fetch(address, TileReferer().toUtf8(), [got](const TileAnswer& a) { *got = a; });
  if (!testenv::WaitFor([&] { return got->has_value(); }, ms)) fetcher.Cancel(id);
  return *got;
}

// Bytes deflated with a gzip (wbits 31) or zlib (wbits 15) wrapping.
QByteArray Deflated(const QByteArray& bytes, int wbits) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, wbits, 9, Z_DEFAULT_STRATEGY);
  QByteArray out(int(deflateBound(&z, uLong(bytes.size()))), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()));
  z.avail_in = uInt(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(out.size());
  deflate(&z, Z_FINISH);
  out.resize(qsizetype(z.total_out));
  deflateEnd(&z);
  return out;
}

// Opens a pipe's writing end, again and again after a grace period, so a
// reader stuck in open() on it comes free and the test fails instead of
// hanging; Rescued() tells whether it freed one.
class PipeWatchdog {
 public:
  PipeWatchdog(const fs::path& pipe, int ms)
      : m_thread([this, pipe, ms] {
          std::unique_lock<std::mutex> lock(m_mutex);
          if (m_cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_done; })) return;
          while (!m_done) {
            // A pipe opens for writing without waiting only while somebody
            // has it open for reading: only a reader held there counts, not
            // a slow machine.
            const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
              m_rescued = true;
              ::close(fd);
            }
            m_cv.wait_for(lock, std::chrono::milliseconds(200), [&] { return m_done; });
          }
        }) {}
  ~PipeWatchdog() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_done = true;
    }
    m_cv.notify_all();
    m_thread.join();
  }
  bool Rescued() const { return m_rescued; }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_done = false;
  std::atomic<bool> m_rescued{false};
  std::thread m_thread;
};

TEST(WebTiles, OnlyATileOfTheLevelsGridIsAsked) {
  struct Case {
    const char* address;
    bool ok;
    int z, x, y;
  } cases[] = {
      {"ombrix-tile:/0/0/0.png", true, 0, 0, 0},
      {"ombrix-tile:/12/2138/1447.png", true, 12, 2138, 1447},
      {"ombrix-tile:/22/4194303/4194303.png", true, 22, 4194303, 4194303},
      {"ombrix-tile:/1/2/0.png", false, 0, 0, 0},  // outside the 2 x 2 grid
      {"ombrix-tile:/23/0/0.png", false, 0, 0, 0},
      {"ombrix-tile:/3/-1/0.png", false, 0, 0, 0},
      {"ombrix-tile:/3/1/1.jpg", false, 0, 0, 0},
      {"ombrix-tile:/3/1/1.png?x=1", true, 3, 1, 1},  // the query is not the path
      {"ombrix-tile:/../3/1/1.png", false, 0, 0, 0},
      {"ombrix-tile:/3/1", false, 0, 0, 0},
      {"https://tile.openstreetmap.org/3/1/1.png", false, 0, 0, 0},
      {"file:///3/1/1.png", false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    int z = -1, x = -1, y = -1;
    EXPECT_EQ(ParseTileAddress(QUrl(QString::fromLatin1(c.address)), z, x, y), c.ok) << c.address;
    if (c.ok) {
      EXPECT_EQ(z, c.z) << c.address;
      EXPECT_EQ(x, c.x) << c.address;
      EXPECT_EQ(y, c.y) << c.address;
    }
  }
}

TEST(WebTiles, TheTemplateIsFilledIn) {
  EXPECT_EQ(TileAddress(QString::fromLatin1(kDefaultTileUrl), 12, 2138, 1447).toString(),
            QStringLiteral("https://tile.openstreetmap.org/12/2138/1447.png"));
  // Servers spread over sub-domains: a, b and c in turn.
  const QString spread = QStringLiteral("https://{s}.tiles.example.org/{z}/{x}/{y}.png?key=k1");
  EXPECT_EQ(TileAddress(spread, 5, 3, 0).toString(),
            QStringLiteral("https://a.tiles.example.org/5/3/0.png?key=k1"));
  EXPECT_EQ(TileAddress(spread, 5, 3, 1).toString(),
            QStringLiteral("https://b.tiles.example.org/5/3/1.png?key=k1"));
  EXPECT_EQ(TileAddress(spread, 5, 3, 2).toString(),
            QStringLiteral("https://c.tiles.example.org/5/3/2.png?key=k1"));
}

TEST(WebTiles, TheServiceComesFromTheEnvironmentElseTheOptionsElseOpenStreetMap) {
  EnvGuard none("OMBRIX_TILE_URL", nullptr);
  ASSERT_TRUE(SetTileUrl(QString()));
  ASSERT_TRUE(SetTileReferer(QString()));
  EXPECT_EQ(TileUrlTemplate(), QString::fromLatin1(kDefaultTileUrl));
  EXPECT_EQ(TileReferer(), QString::fromLatin1(kDefaultTileReferer));

  ASSERT_TRUE(SetTileUrl(QStringLiteral(" https://maps.example.org/{z}/{x}/{y}.png ")));
  ASSERT_TRUE(SetTileReferer(QStringLiteral("https://my.example.org/")));
  EXPECT_EQ(TileUrlTemplate(), QStringLiteral("https://maps.example.org/{z}/{x}/{y}.png"));
  EXPECT_EQ(TileReferer(), QStringLiteral("https://my.example.org/"));

  EnvGuard env("OMBRIX_TILE_URL", "http://127.0.0.1:8123/{z}/{x}/{y}.png");
  EXPECT_EQ(TileUrlTemplate(), QStringLiteral("http://127.0.0.1:8123/{z}/{x}/{y}.png"));
  SetTileUrl(QString());
  SetTileReferer(QString());
  // The User-Agent names the program, not a browser or a library.
  EXPECT_TRUE(TileUserAgent().startsWith("Ombrix/"));
}

TEST(WebTiles, AFailedAnswerSaysWhyInTheInterfaceLanguage) {
  struct Case {
    bool networkError;
    int status;
    TileFailure failure;
    const char* text;  // English
  } cases[] = {
      {false, 200, TileFailure::None, ""},
      {false, 304, TileFailure::None, ""},
      {true, 0, TileFailure::NoConnection,
       "No connection to the tile server: the map shows no background."},
      {true, 403, TileFailure::Refused, "The tile server refused the map tiles (HTTP 403)."},
      {true, 404, TileFailure::Refused, "The tile server refused the map tiles (HTTP 404)."},
      {true, 503, TileFailure::Refused, "The tile server refused the map tiles (HTTP 503)."},
      {true, 429, TileFailure::TooManyRequests,
       "Too many requests to the tile server: tiles will come back after a while."},
      // A tile cut short (a transfer that timed out) was refused by no one.
      {true, 200, TileFailure::NoConnection,
       "No connection to the tile server: the map shows no background."},
      // A redirect the network would not follow: its note names the address.
      {true, 302, TileFailure::NotFollowed, nullptr},
      {true, 301, TileFailure::NotFollowed, nullptr},
      {true, 308, TileFailure::NotFollowed, nullptr},
      // An answer that ended on a redirect, error or not: its body is no tile.
      {false, 301, TileFailure::NotFollowed, nullptr},
      {false, 307, TileFailure::NotFollowed, nullptr},
  };
  SetDesiredLanguage(kLangEnglish);
  for (const Case& c : cases) {
    const TileFailure f = ClassifyTileAnswer(c.networkError, c.status);
    EXPECT_EQ(f, c.failure) << c.status;
    if (c.text) {
      EXPECT_EQ(TileFailureText(f, c.status), QString::fromUtf8(c.text)) << c.status;
    }
  }
  SetDesiredLanguage(0x407);
  EXPECT_EQ(TileFailureText(TileFailure::Refused, 403),
            QStringLiteral("Der Kachelserver hat die Kartenkacheln abgelehnt (HTTP 403)."));
  SetDesiredLanguage(0);
}

// The notes for a tile address the program does not fetch from, a redirect
// elsewhere or not followed and an oversized tile name what went wrong, not
// an HTTP status.
TEST(WebTiles, RefusedAddressesRedirectsAndOversizedTilesHaveNotesOfTheirOwn) {
  struct Case {
    TileFailure failure;
    int status;
    const char* address;
    const char* english;
    const char* german;
  } cases[] = {
      {TileFailure::NotWebAddress, 0, "file:///home/u/{z}/{x}/{y}.png",
       "The tile address file:///home/u/{z}/{x}/{y}.png is not an http or https address: the map "
       "shows no background.",
       "Die Kacheladresse file:///home/u/{z}/{x}/{y}.png ist keine http- oder https-Adresse: Die "
       "Karte wird ohne Hintergrund angezeigt."},
      {TileFailure::OtherHost, 302, "http://127.0.0.1:8124",
       "The tile server sent the map tiles on to another host (http://127.0.0.1:8124): they are "
       "not shown.",
       "Der Kachelserver hat die Kartenkacheln an einen anderen Host weitergeleitet "
       "(http://127.0.0.1:8124): Sie werden nicht angezeigt."},
      {TileFailure::TooLarge, 200, "", "A map tile was larger than 4 MB: it is not shown.",
       "Eine Kartenkachel war größer als 4 MB: Sie wird nicht angezeigt."},
      {TileFailure::NotFollowed, 302, "file:///srv/tiles/moved/3/1/2.png",
       "The tile server redirected the map tiles to an address that is not followed "
       "(file:///srv/tiles/moved/3/1/2.png): they are not shown.",
       "Der Kachelserver hat die Kartenkacheln an eine Adresse weitergeleitet, der nicht gefolgt "
       "wird (file:///srv/tiles/moved/3/1/2.png): Sie werden nicht angezeigt."},
  };
  for (const Case& c : cases) {
    SetDesiredLanguage(kLangEnglish);
    EXPECT_EQ(TileFailureText(c.failure, c.status, QString::fromLatin1(c.address)),
              QString::fromUtf8(c.english));
    SetDesiredLanguage(0x407);
    EXPECT_EQ(TileFailureText(c.failure, c.status, QString::fromLatin1(c.address)),
              QString::fromUtf8(c.german));
  }
  SetDesiredLanguage(0);
}

TEST(WebTiles, ARedirectKeepsToTheTileServer) {
  struct Case {
    const char *from, *to;
    bool same;
  } cases[] = {
      {"http://tiles.example.org/3/1/2.png", "http://tiles.example.org/moved/3/1/2.png", true},
      {"http://tiles.example.org/3/1/2.png", "http://TILES.example.org:80/3/1/2.png", true},
      {"https://tiles.example.org/3/1/2.png", "https://tiles.example.org:443/x.png", true},
      {"http://tiles.example.org/3/1/2.png", "https://tiles.example.org/3/1/2.png", true},
      {"https://tiles.example.org/3/1/2.png", "http://tiles.example.org/3/1/2.png", false},
      {"http://tiles.example.org:8080/3/1/2.png", "https://tiles.example.org/3/1/2.png", false},
      {"http://tiles.example.org/3/1/2.png", "http://tiles.example.org:81/3/1/2.png", false},
      {"http://tiles.example.org/3/1/2.png", "http://a.tiles.example.org/3/1/2.png", false},
      {"http://tiles.example.org/3/1/2.png", "http://example.org/3/1/2.png", false},
      {"http://127.0.0.1:8123/3/1/2.png", "http://localhost:8123/3/1/2.png", false},
      {"http://tiles.example.org/3/1/2.png", "file:///etc/passwd", false},
      {"http://tiles.example.org/3/1/2.png", "ftp://tiles.example.org/3/1/2.png", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsSameTileServer(QUrl(QString::fromLatin1(c.from)), QUrl(QString::fromLatin1(c.to))),
              c.same)
        << c.from << " -> " << c.to;
}

// Tiles come from a web server only: a local file (a pipe among them, which
// would hold the reader in open() for ever) or another scheme is never read.
TEST(WebTilesFetch, OnlyWebAddressesAreFetched) {
  const fs::path dir = testenv::MakeTempDir("localtiles");
  ASSERT_EQ(::mkfifo((dir / "pipe.png").c_str(), 0600), 0);
  testenv::WriteFile(dir / "tile.png", std::string("\x89PNG\r\n\x1a\n", 8));
  PipeWatchdog watchdog(dir / "pipe.png", 5000);
  CTileFetcher fetcher{QString()};
  const QString cases[] = {
      QStringLiteral("file://") + Q(dir / "pipe.png"),
      QStringLiteral("file://") + Q(dir / "tile.png"),
      QStringLiteral("FILE://") + Q(dir / "tile.png"),
      QStringLiteral("ftp://127.0.0.1:9/3/1/2.png"),
      QStringLiteral("data:image/png;base64,iVBORw0KGgo="),
  };
  for (const QString& address : cases) {
    const std::optional<TileAnswer> answer = FetchOne(fetcher, QUrl(address));
    ASSERT_TRUE(answer) << address.toStdString();
    EXPECT_EQ(answer->failure, TileFailure::NotWebAddress) << address.toStdString();
    EXPECT_TRUE(answer->data.isEmpty()) << address.toStdString();
    EXPECT_EQ(answer->address, QUrl(address).toString());
  }
  EXPECT_FALSE(watchdog.Rescued()) << "a local pipe was opened as a tile";
}

// A tile server may send a request on within its own host and port; a
// redirect anywhere else is not followed, and the other host sees nothing.
// One to a local file is named as a redirect not followed, never read.
TEST(WebTilesFetch, ARedirectToAnotherHostIsRefusedAndReported) {
  TileServer named, other;
  ASSERT_TRUE(named.Running());
  ASSERT_TRUE(other.Running());
  const QString port = named.Base().section(u':', -1);
  const fs::path local = testenv::MakeTempDir("redirected");
  testenv::WriteFile(local / "moved" / "3" / "1" / "2.png", std::string("\x89PNG\r\n\x1a\n", 8));
  const QString file = QStringLiteral("file://") + Q(local);
  struct Case {
    QString target;
    TileFailure failure;
    QString address;  // what the note names
  } cases[] = {
      {named.Base(), TileFailure::None, {}},
      {other.Base(), TileFailure::OtherHost, other.Base()},
      {QStringLiteral("http://localhost:") + port, TileFailure::OtherHost,
       QStringLiteral("http://localhost:") + port},  // another host name
      {file, TileFailure::NotFollowed, file + QStringLiteral("/moved/3/1/2.png")},
      {QStringLiteral("ftp://127.0.0.1:") + port, TileFailure::NotFollowed,
       QStringLiteral("ftp://127.0.0.1:") + port + QStringLiteral("/moved/3/1/2.png")},
  };
  CTileFetcher fetcher{QString()};
  for (const Case& c : cases) {
    named.RedirectTo(c.target);
    const int before = other.Count();
    const std::optional<TileAnswer> answer =
        FetchOne(fetcher, TileAddress(named.Template(), 3, 1, 2));
    ASSERT_TRUE(answer) << c.target.toStdString();
    EXPECT_EQ(answer->failure, c.failure) << c.target.toStdString();
    if (c.failure == TileFailure::None) {
      EXPECT_TRUE(answer->data.startsWith("\x89PNG")) << c.target.toStdString();
    } else {
      EXPECT_EQ(answer->address, c.address) << c.target.toStdString();
      EXPECT_TRUE(answer->data.isEmpty()) << c.target.toStdString();
    }
    EXPECT_EQ(other.Count(), before) << c.target.toStdString();
  }
}

// A redirect's Location is read as sent: an address relative to the tile
// is followed on the tile server, one that leads elsewhere is refused, and
// a redirect that names no address says so instead of naming the tile's.
TEST(WebTilesFetch, ARedirectIsReadAsItsServerSentIt) {
  TileServer server;
  ASSERT_TRUE(server.Running());
  const QString port = server.Base().section(u':', -1);
  struct Case {
    const char* what;
    QString location;  // empty: none at all
    TileFailure failure;
    QString address;  // what the note names
    const char* english;
  } cases[] = {
      {"from the root", QStringLiteral("/moved{path}"), TileFailure::None, {}, nullptr},
      {"from the tile's folder",
       QStringLiteral("../../moved{path}"),
       TileFailure::None,
       {},
       nullptr},
      {"without a scheme",
       QStringLiteral("//127.0.0.1:") + port + QStringLiteral("/moved{path}"),
       TileFailure::None,
       {},
       nullptr},
      {"without a scheme to another host",
       QStringLiteral("//localhost:") + port + QStringLiteral("/moved{path}"),
       TileFailure::OtherHost, QStringLiteral("http://localhost:") + port, nullptr},
      {"to no address",
       {},
       TileFailure::NotFollowed,
       {},
       "The tile server redirected the map tiles without naming an address: they are not "
       "shown."},
  };
  CTileFetcher fetcher{QString()};
  SetDesiredLanguage(kLangEnglish);
  for (const Case& c : cases) {
    if (c.location.isEmpty())
      server.RedirectWithoutLocation();
    else
      server.RedirectWithLocation(c.location);
    const std::optional<TileAnswer> answer =
        FetchOne(fetcher, TileAddress(server.Template(), 3, 1, 2));
    ASSERT_TRUE(answer) << c.what;
    EXPECT_EQ(answer->failure, c.failure) << c.what;
    EXPECT_EQ(answer->address, c.address) << c.what;
    if (c.failure == TileFailure::None) {
      EXPECT_TRUE(IsTilePicture(answer->data)) << c.what;
    }
    if (c.english) {
      EXPECT_EQ(TileFailureText(answer->failure, answer->httpStatus, answer->address),
                QString::fromUtf8(c.english))
          << c.what;
    }
  }
  SetDesiredLanguage(0);
  server.RedirectWithLocation(QString());
}

// A tile cut at the size cap is reported as too large, not as a refusal
// with the server's 200; a tile of just the cap still comes.
TEST(WebTilesFetch, ATileBeyondTheCapIsReportedTooLarge) {
  TileServer server;
  ASSERT_TRUE(server.Running());
  // How the answer tells where the tile ends.
  enum Ending { kSized, kUnsized, kChunked };
  static const char* const kEndingName[] = {"sized", "unsized", "chunked"};
  struct Case {
    qint64 bytes;
    Ending ending;  // unsized: no Content-Length, only the bytes that come tell
    TileFailure failure;
  } cases[] = {
      {kMaxTileBytes, kSized, TileFailure::None},
      {kMaxTileBytes, kUnsized, TileFailure::None},
      {kMaxTileBytes, kChunked, TileFailure::None},
      {kMaxTileBytes + 1, kSized, TileFailure::TooLarge},
      {kMaxTileBytes + 1, kUnsized, TileFailure::TooLarge},
      {kMaxTileBytes + 1, kChunked, TileFailure::TooLarge},
      {3 * kMaxTileBytes, kUnsized, TileFailure::TooLarge},
      {3 * kMaxTileBytes, kChunked, TileFailure::TooLarge},
  };
  CTileFetcher fetcher{QString()};
  SetDesiredLanguage(kLangEnglish);
  for (const Case& c : cases) {
    const std::string what = std::to_string(c.bytes) + " " + kEndingName[c.ending];
    server.SendTilesOf(c.bytes, c.ending == kUnsized);
    server.SendChunked(c.ending == kChunked);
    const std::optional<TileAnswer> answer =
        FetchOne(fetcher, TileAddress(server.Template(), 3, 1, 2));
    ASSERT_TRUE(answer) << what;
    EXPECT_EQ(answer->failure, c.failure) << what;
    if (c.failure == TileFailure::None) {
      EXPECT_EQ(answer->data.size(), c.bytes) << what;
    } else {
      EXPECT_EQ(TileFailureText(answer->failure, answer->httpStatus, answer->address),
                QStringLiteral("A map tile was larger than 4 MB: it is not shown."));
    }
  }
  server.SendChunked(false);
  SetDesiredLanguage(0);
}

// A pipe where the cache keeps a tile is neither waited on nor read: the
// tile is fetched anew and takes its place.
TEST(WebTilesFetch, APipeInTheTileCacheIsPassedOver) {
  TileServer server;
  ASSERT_TRUE(server.Running());
  const fs::path cache = testenv::MakeTempDir("tilecache");
  CTileFetcher fetcher(Q(cache));
  const auto fileOf = [&](const QUrl& address) {
    return fs::path(TileCacheFile(Q(cache), address).toStdString());
  };
  // The file the check looks at is the one the cache writes.
  const QUrl first = TileAddress(server.Template(), 3, 1, 2);
  std::optional<TileAnswer> answer = FetchOne(fetcher, first);
  ASSERT_TRUE(answer);
  ASSERT_EQ(answer->failure, TileFailure::None);
  EXPECT_TRUE(testenv::WaitFor([&] { return fs::is_regular_file(fileOf(first)); }))
      << fileOf(first);

  const QUrl second = TileAddress(server.Template(), 3, 2, 1);
  const fs::path pipe = fileOf(second);
  fs::create_directories(pipe.parent_path());
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const int before = server.Count();
  {
    PipeWatchdog watchdog(pipe, 5000);
    answer = FetchOne(fetcher, second);
    EXPECT_FALSE(watchdog.Rescued()) << "a pipe in the tile cache was opened";
  }
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->failure, TileFailure::None);
  EXPECT_TRUE(answer->data.startsWith("\x89PNG"));
  EXPECT_EQ(server.Count(), before + 1);
  EXPECT_TRUE(testenv::WaitFor([&] { return fs::is_regular_file(pipe); }));
}

// Run only as the second start of the test below: one fetch of the tile
// address it is given, with the cache folder it is given, the tile written
// to the report.
TEST(WebTilesFetch, InstanceFetchesOneTile) {
  const char* cache = std::getenv("OMBRIX_TEST_TILE_CACHE");
  const char* address = std::getenv("OMBRIX_TEST_TILE_ADDRESS");
  const char* report = std::getenv("OMBRIX_TEST_REPORT");
  if (!cache || !address || !report)
    GTEST_SKIP() << "started by ACachedTileIsAnsweredInThisStartAndTheNext";
  CTileFetcher fetcher{QString::fromUtf8(cache)};
  const std::optional<TileAnswer> answer = FetchOne(fetcher, QUrl(QString::fromUtf8(address)));
  ASSERT_TRUE(answer) << "no answer";
  ASSERT_EQ(answer->failure, TileFailure::None);
  testenv::WriteFile(report, answer->data.toStdString());
}

// A tile the disk cache holds is answered from it every time it is asked
// for: by the fetcher that stored it, by a new one, and in a new process,
// with no request to the server.
TEST(WebTilesFetch, ACachedTileIsAnsweredInThisStartAndTheNext) {
  TileServer server;
  ASSERT_TRUE(server.Running());
  const fs::path cache = testenv::MakeTempDir("tilecache");
  const QUrl address = TileAddress(server.Template(), 3, 1, 2);
  const auto expectTheTile = [&](const std::optional<TileAnswer>& answer, const char* what) {
    ASSERT_TRUE(answer) << what << ": no answer";
    EXPECT_EQ(answer->failure, TileFailure::None) << what;
    EXPECT_TRUE(answer->data.startsWith("\x89PNG")) << what;
  };
  QByteArray tile;
  {
    CTileFetcher fetcher(Q(cache));
    const std::optional<TileAnswer> first = FetchOne(fetcher, address);
    expectTheTile(first, "first fetch");
    ASSERT_TRUE(first && !first->data.isEmpty());
    tile = first->data;
    ASSERT_EQ(server.Count(), 1);
    const fs::path stored(TileCacheFile(Q(cache), address).toStdString());
    ASSERT_TRUE(testenv::WaitFor([&] { return fs::is_regular_file(stored); })) << stored;

    const std::optional<TileAnswer> again = FetchOne(fetcher, address);
    expectTheTile(again, "the same fetcher");
    if (again) {
      EXPECT_EQ(again->data, tile);
    }
  }
  {
    CTileFetcher fetcher(Q(cache));
    const std::optional<TileAnswer> again = FetchOne(fetcher, address);
    expectTheTile(again, "a new fetcher");
    if (again) {
      EXPECT_EQ(again->data, tile);
    }
  }
  const fs::path report = testenv::MakeTempDir("report") / "tile.png";
  const childrun::Result child =
      childrun::RunCase("WebTilesFetch.InstanceFetchesOneTile",
                        {{"OMBRIX_TEST_TILE_CACHE", cache.string()},
                         {"OMBRIX_TEST_TILE_ADDRESS", address.toString().toStdString()},
                         {"OMBRIX_TEST_REPORT", report.string()}});
  EXPECT_EQ(child.exitCode, 0) << child.output;
  ASSERT_TRUE(fs::exists(report)) << child.output;
  EXPECT_EQ(QByteArray::fromStdString(testenv::ReadFile(report)), tile);
  EXPECT_EQ(server.Count(), 1);
}

// A permanent redirect within the tile server leads to the tile every time
// it is asked for, by the fetcher that met it and by a new one; one that an
// earlier start left in the cache is asked for anew, not taken for a tile.
TEST(WebTilesFetch, ACachedRedirectLeadsToTheTileAgain) {
  TileServer server;
  ASSERT_TRUE(server.Running());
  server.RedirectTo(server.Base(), /*permanent=*/true);
  const fs::path cache = testenv::MakeTempDir("tilecache");
  const QUrl address = TileAddress(server.Template(), 5, 9, 11);
  {
    QNetworkDiskCache disk;
    disk.setCacheDirectory(Q(cache));
    QNetworkCacheMetaData meta;
    meta.setUrl(address);
    meta.setRawHeaders(
        {{"Location", (server.Base() + QStringLiteral("/moved/5/9/11.png")).toUtf8()},
         {"Cache-Control", "max-age=604800"}});
    meta.setAttributes({{QNetworkRequest::HttpStatusCodeAttribute, 301}});
    meta.setExpirationDate(QDateTime::currentDateTimeUtc().addDays(7));
    QIODevice* body = disk.prepare(meta);
    ASSERT_NE(body, nullptr);
    body->write("moved\n");
    disk.insert(body);
    ASSERT_TRUE(disk.metaData(address).isValid());
  }
  for (int start = 0; start < 2; ++start) {
    CTileFetcher fetcher(Q(cache));
    for (int ask = 0; ask < 2; ++ask) {
      const std::optional<TileAnswer> answer = FetchOne(fetcher, address);
      ASSERT_TRUE(answer) << start << "/" << ask << ": no answer";
      EXPECT_EQ(answer->failure, TileFailure::None) << start << "/" << ask;
      EXPECT_TRUE(answer->data.startsWith("\x89PNG")) << start << "/" << ask;
    }
  }
  server.RedirectTo(QString());
}

// A tile the cache holds with no bytes (an empty answer kept) is fetched
// anew rather than left waiting.
TEST(WebTilesFetch, AnEmptyCachedTileIsFetchedAnew) {
  TileServer server;
  ASSERT_TRUE(server.Running());
  const fs::path cache = testenv::MakeTempDir("tilecache");
  const QUrl address = TileAddress(server.Template(), 5, 9, 11);
  {
    QNetworkDiskCache disk;
    disk.setCacheDirectory(Q(cache));
    QNetworkCacheMetaData meta;
    meta.setUrl(address);
    meta.setRawHeaders({{"Content-Type", "image/png"}, {"Cache-Control", "max-age=604800"}});
    meta.setAttributes({{QNetworkRequest::HttpStatusCodeAttribute, 200}});
    meta.setExpirationDate(QDateTime::currentDateTimeUtc().addDays(7));
    disk.insert(disk.prepare(meta));
    ASSERT_TRUE(disk.metaData(address).isValid());
  }
  CTileFetcher fetcher(Q(cache));
  const std::optional<TileAnswer> answer = FetchOne(fetcher, address);
  ASSERT_TRUE(answer) << "no answer";
  EXPECT_EQ(answer->failure, TileFailure::None);
  EXPECT_TRUE(answer->data.startsWith("\x89PNG"));
  EXPECT_EQ(server.Count(), 1);
}

// A cached tile past its freshness goes back to the server: one that names
// a validator is confirmed (304) and comes from the cache, one without is
// fetched whole.
TEST(WebTilesFetch, AnExpiredCachedTileIsFetchedAgain) {
  TileServer server;
  ASSERT_TRUE(server.Running());
  struct Case {
    bool etag;
    const char* what;
  } cases[] = {
      {true, "confirmed by the server"},
      {false, "fetched whole"},
  };
  for (const Case& c : cases) {
    server.SendETags(c.etag);
    const fs::path cache = testenv::MakeTempDir("tilecache");
    const QUrl address = TileAddress(server.Template(), 4, 3, 5);
    std::optional<TileAnswer> first;
    {
      CTileFetcher fetcher(Q(cache));
      first = FetchOne(fetcher, address);
    }
    ASSERT_TRUE(first) << c.what;
    ASSERT_EQ(first->failure, TileFailure::None) << c.what;
    {
      // The week the server grants has passed.
      QNetworkDiskCache disk;
      disk.setCacheDirectory(Q(cache));
      QNetworkCacheMetaData meta = disk.metaData(address);
      ASSERT_TRUE(meta.isValid()) << c.what;
      meta.setExpirationDate(QDateTime::currentDateTimeUtc().addDays(-1));
      disk.updateMetaData(meta);
    }
    const int before = server.Count();
    CTileFetcher fetcher(Q(cache));
    const std::optional<TileAnswer> again = FetchOne(fetcher, address);
    ASSERT_TRUE(again) << c.what << ": no answer";
    EXPECT_EQ(again->failure, TileFailure::None) << c.what;
    EXPECT_EQ(again->data, first->data) << c.what;
    EXPECT_EQ(server.Count(), before + 1) << c.what;
  }
  server.SendETags(true);
}

// A tile is a picture a browser draws that decodes whole; an error page, a
// picture cut short or a header with nothing behind it is none.
TEST(WebTiles, OnlyAPictureThatDecodesIsATile) {
  const QByteArray png = Picture(256, 256, "PNG");
  struct Case {
    const char* what;
    QByteArray bytes;
    bool tile;
  } cases[] = {
      {"a PNG tile", png, true},
      {"a JPEG tile", Picture(256, 256, "JPEG"), true},
      {"a BMP tile", Picture(256, 256, "BMP"), true},
      {"a tile of double size", Picture(512, 512, "PNG"), true},
      {"an HTML page", kErrorPage, false},
      {"plain text", "not found\n", false},
      {"nothing", QByteArray(), false},
      {"a PNG signature and zeros", png.left(8) + QByteArray(4096, '\0'), false},
      {"a PNG cut short", png.left(png.size() / 2), false},
      {"a PNG without its image data", png.left(33), false},
      {"a picture far past a tile's size", Picture(4096, 8, "PNG"), false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsTilePicture(c.bytes), c.tile) << c.what;
}

TEST(WebTiles, OpenStreetMapIsCreditedAndAnotherServiceByItsHost) {
  EXPECT_EQ(TileAttribution(QString::fromLatin1(kDefaultTileUrl)),
            QStringLiteral("\u00a9 OpenStreetMap contributors"));
  EXPECT_EQ(TileAttribution(QStringLiteral("https://{s}.tile.openstreetmap.org/{z}/{x}/{y}.png")),
            QStringLiteral("\u00a9 OpenStreetMap contributors"));
  EXPECT_EQ(TileAttribution(QStringLiteral("https://tiles.example.org/{z}/{x}/{y}.png")),
            QStringLiteral("Map tiles: tiles.example.org"));
  EXPECT_EQ(TileAttribution(QStringLiteral("https://{s}.maps.example.org/{z}/{x}/{y}.png")),
            QStringLiteral("Map tiles: a.maps.example.org"));
}

// The loopback tile server's switches go back as its help says: an empty
// redirect target serves tiles again, an empty page type too.
TEST(WebTiles, TheLoopbackTileServersSwitchesGoBack) {
  TileServer server;
  ASSERT_TRUE(server.Running());
  const QByteArray referer = TileReferer().toUtf8(), ours = TileUserAgent();
  const QString path = QStringLiteral("/3/1/2.png");
  server.RedirectTo(server.Base());
  EXPECT_EQ(server.TileStatus(path, referer, ours), 302);
  server.RedirectTo(QString());
  EXPECT_EQ(server.TileStatus(path, referer, ours), 200);
  server.RedirectTo(server.Base(), /*permanent=*/true);
  EXPECT_EQ(server.TileStatus(path, referer, ours), 301);
  server.RedirectTo(QString());
  EXPECT_EQ(server.TileStatus(path, referer, ours), 200);
  server.AnswerWith(503);
  EXPECT_EQ(server.TileStatus(path, referer, ours), 503);
  server.AnswerWith(0);
  EXPECT_EQ(server.TileStatus(path, referer, ours), 200);
}

// The loopback tile server keeps OpenStreetMap's rules, so the live tests
// that pass it show that the program's requests would pass them too.
TEST(WebTiles, TheLoopbackTileServerKeepsTheTileServersRules) {
  tileserverfixture::TileServer server(/*rate=*/6);
  ASSERT_TRUE(server.Running());
  const QByteArray ours = TileUserAgent();
  const QByteArray referer = TileReferer().toUtf8();
  struct Case {
    const char* what;
    QByteArray referer, agent;
    int status;
  } cases[] = {
      {"no Referer", "", ours, 403},
      {"a browser's own User-Agent", referer, "Mozilla/5.0 (X11; Linux x86_64)", 403},
      {"a library's User-Agent", referer, "python-requests/2.31", 403},
      {"no User-Agent", referer, "", 403},
      {"the program's request", referer, ours, 200},
  };
  for (const Case& c : cases)
    EXPECT_EQ(server.TileStatus(QStringLiteral("/3/1/2.png"), c.referer, c.agent), c.status)
        << c.what;
  // Asked too fast: 6 tiles a second, then 429.
  int tooMany = 0;
  for (int i = 0; i < 12; ++i)
    if (server.TileStatus(QStringLiteral("/3/2/2.png"), referer, ours) == 429) ++tooMany;
  EXPECT_GT(tooMany, 0);
  EXPECT_EQ(server.Count(), 17);
}

// An answer whose bytes are no picture (an error page, whatever type and
// lifetime it names) is no tile: it gets its note, is never kept, and once
// the server is mended the next start asks for the tile and draws it.
TEST(WebTilesFetch, APageInPlaceOfATileIsNeverKept) {
  TileServer server;
  ASSERT_TRUE(server.Running());
  SetDesiredLanguage(kLangEnglish);
  const QByteArray types[] = {"text/html", "image/png"};
  int n = 0;
  for (const QByteArray& type : types) {
    const fs::path cache = testenv::MakeTempDir("tilecache");
    const QUrl address = TileAddress(server.Template(), 6, 33, 22 + n++);
    server.AnswerWithPage(type);
    for (int start = 0; start < 2; ++start) {
      CTileFetcher fetcher(Q(cache));
      const int before = server.Count();
      const std::optional<TileAnswer> answer = FetchOne(fetcher, address);
      ASSERT_TRUE(answer) << type.constData() << " " << start;
      EXPECT_EQ(server.Count(), before + 1) << type.constData() << " " << start;
      EXPECT_EQ(answer->failure, TileFailure::NotPicture) << type.constData() << " " << start;
      EXPECT_TRUE(answer->data.isEmpty()) << type.constData();
      EXPECT_EQ(TileFailureText(answer->failure, answer->httpStatus, answer->address),
                QStringLiteral("The tile server sent map tiles that are not pictures: they are "
                               "not shown."));
      EXPECT_FALSE(fs::exists(TileCacheFile(Q(cache), address).toStdString())) << type.constData();
    }
    server.AnswerWithPage(QByteArray());
    CTileFetcher fetcher(Q(cache));
    const int before = server.Count();
    const std::optional<TileAnswer> mended = FetchOne(fetcher, address);
    ASSERT_TRUE(mended) << type.constData();
    EXPECT_EQ(mended->failure, TileFailure::None) << type.constData();
    EXPECT_TRUE(IsTilePicture(mended->data)) << type.constData();
    EXPECT_EQ(server.Count(), before + 1) << type.constData();
  }
  SetDesiredLanguage(0);
}

// A cached tile that does not decode (left by an earlier start, fresh for a
// year) is dropped and fetched again; the tile then comes from the cache.
TEST(WebTilesFetch, ACachedTileThatDoesNotDecodeIsFetchedAgain) {
  TileServer server;
  ASSERT_TRUE(server.Running());
  const QByteArray png = Picture(256, 256, "PNG");
  struct Case {
    const char* what;
    QByteArray body;
  } cases[] = {
      {"an error page", kErrorPage},
      {"a PNG signature and zeros", png.left(8) + QByteArray(2048, '\0')},
      {"a tile cut short", png.left(png.size() / 2)},
  };
  int n = 0;
  for (const Case& c : cases) {
    const fs::path cache = testenv::MakeTempDir("tilecache");
    const QUrl address = TileAddress(server.Template(), 7, 66, 40 + n++);
    CacheAnswer(cache, address, c.body);
    QByteArray tile;
    {
      CTileFetcher fetcher(Q(cache));
      const int before = server.Count();
      const std::optional<TileAnswer> answer = FetchOne(fetcher, address);
      ASSERT_TRUE(answer) << c.what;
      EXPECT_EQ(answer->failure, TileFailure::None) << c.what;
      EXPECT_TRUE(IsTilePicture(answer->data)) << c.what;
      EXPECT_EQ(server.Count(), before + 1) << c.what;
      tile = answer->data;
    }
    CTileFetcher fetcher(Q(cache));
    const int before = server.Count();
    const std::optional<TileAnswer> again = FetchOne(fetcher, address);
    ASSERT_TRUE(again) << c.what;
    EXPECT_EQ(again->failure, TileFailure::None) << c.what;
    EXPECT_EQ(again->data, tile) << c.what;
    EXPECT_EQ(server.Count(), before) << c.what;
  }
}

// A tile whose headers name a length past the cap ends there: the server,
// which holds the body back until the client hangs up, sends none of it.
TEST(WebTilesFetch, AnOversizedTileEndsAtItsHeaders) {
  TileServer server;
  ASSERT_TRUE(server.Running());
  const qint64 sizes[] = {kMaxTileBytes + 1, 3 * kMaxTileBytes};
  const fs::path cache = testenv::MakeTempDir("tilecache");
  CTileFetcher fetcher(Q(cache));
  int n = 0;
  for (const qint64 size : sizes) {
    server.SendTilesOf(size, /*unsized=*/false, /*held=*/true);
    const qint64 before = server.BodyBytes();
    const std::optional<TileAnswer> answer =
        FetchOne(fetcher, TileAddress(server.Template(), 3, 1, n++));
    ASSERT_TRUE(answer) << size;
    EXPECT_EQ(answer->failure, TileFailure::TooLarge) << size;
    EXPECT_EQ(server.BodyBytes(), before) << size;
  }
  server.SendTilesOf(0);
}

// A tile's body is turned into the tile as it comes: inflated when it was
// sent encoded, cut at the cap by the tile's bytes, whatever was sent, and
// whole only where its stream ends.
TEST(WebTiles, ATileBodyIsInflatedAsItComesAndStopsAtTheCap) {
  const QByteArray tile = Picture(64, 64, "png");
  const QByteArray zeros(200000, '\0');
  const QByteArray gzip = Deflated(tile, 31);
  struct Case {
    const char* what;
    QByteArray encoding, sent;
    qint64 cap;
    TileBodyReader::State state;
    bool ended;       // the tile is whole
    QByteArray tile;  // what it comes to
  } cases[] = {
      {"plain", "", tile, kMaxTileBytes, TileBodyReader::State::Reading, true, tile},
      {"plain at the cap", "", zeros, 200000, TileBodyReader::State::Reading, true, zeros},
      {"plain past the cap", "", zeros, 199999, TileBodyReader::State::TooLarge, false, {}},
      {"gzip", "gzip", gzip, kMaxTileBytes, TileBodyReader::State::Reading, true, tile},
      {"named in capitals", " GZip ", gzip, kMaxTileBytes, TileBodyReader::State::Reading, true,
       tile},
      {"x-gzip", "x-gzip", gzip, kMaxTileBytes, TileBodyReader::State::Reading, true, tile},
      {"deflate", "deflate", Deflated(tile, 15), kMaxTileBytes, TileBodyReader::State::Reading,
       true, tile},
      {"bytes after the stream", "gzip", gzip + "trailing", kMaxTileBytes,
       TileBodyReader::State::Reading, true, tile},
      {"cut short",
       "gzip",
       gzip.left(gzip.size() / 2),
       kMaxTileBytes,
       TileBodyReader::State::Reading,
       false,
       {}},
      {"no gzip stream", "gzip", tile, kMaxTileBytes, TileBodyReader::State::Broken, false, {}},
      {"inflating to the cap", "gzip", Deflated(zeros, 31), 200000, TileBodyReader::State::Reading,
       true, zeros},
      {"inflating past the cap",
       "gzip",
       Deflated(zeros, 31),
       199999,
       TileBodyReader::State::TooLarge,
       false,
       {}},
      // An encoding never asked for is taken as it comes: it is no picture.
      {"unknown encoding", "br", gzip, kMaxTileBytes, TileBodyReader::State::Reading, true, gzip},
  };
  for (const Case& c : cases) {
    // In pieces, as the network hands them on.
    TileBodyReader reader(c.encoding, c.cap);
    for (qsizetype at = 0; at < c.sent.size(); at += 1000) reader.Take(c.sent.mid(at, 1000));
    EXPECT_EQ(reader.state(), c.state) << c.what;
    EXPECT_EQ(reader.Ended(), c.ended) << c.what;
    if (c.ended) {
      EXPECT_EQ(reader.Tile(), c.tile) << c.what;
    }
    if (c.state == TileBodyReader::State::TooLarge) {
      EXPECT_EQ(reader.Made(), c.cap + 1) << c.what;
      EXPECT_TRUE(reader.Tile().isEmpty()) << c.what;
    }
    EXPECT_LE(reader.Made(), c.cap + 1) << c.what;
  }
  EXPECT_EQ(TileFromBody("gzip", gzip), tile);
  EXPECT_TRUE(TileFromBody("gzip", gzip.left(gzip.size() - 8)).isEmpty());  // no trailer
}

// A tile server that sends a tile on round and round ends the fetch after
// kMaxTileRedirects redirects, and the note says it redirected too often;
// the tile comes again once the server serves it.
TEST(WebTilesFetch, ATileSentRoundForEverEndsWithItsOwnNote) {
  TileServer server;
  ASSERT_TRUE(server.Running());
  CTileFetcher fetcher{QString()};
  server.RedirectInALoop(true);
  const int before = server.Count();
  const std::optional<TileAnswer> answer =
      FetchOne(fetcher, TileAddress(server.Template(), 3, 1, 2));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->failure, TileFailure::TooManyRedirects);
  EXPECT_TRUE(answer->data.isEmpty());
  EXPECT_EQ(server.Count() - before, kMaxTileRedirects + 1);  // the tile's and each redirect's
  SetDesiredLanguage(kLangEnglish);
  EXPECT_EQ(TileFailureText(answer->failure, answer->httpStatus, answer->address),
            QStringLiteral("The tile server redirected the map tiles too often: they are not "
                           "shown."));
  SetDesiredLanguage(0x407);
  EXPECT_EQ(TileFailureText(answer->failure, answer->httpStatus, answer->address),
            QStringLiteral("Der Kachelserver hat die Kartenkacheln zu oft weitergeleitet: Sie "
                           "werden nicht angezeigt."));
  SetDesiredLanguage(0);

  server.RedirectInALoop(false);
  const std::optional<TileAnswer> again =
      FetchOne(fetcher, TileAddress(server.Template(), 3, 1, 2));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->failure, TileFailure::None);
}

// A server that keeps sending a byte now and then never falls silent for
// the network's time-out: the fetch ends at its own deadline and the note
// says the server was too slow.
TEST(WebTilesFetch, ATileTrickledPastTheDeadlineEndsWithItsOwnNote) {
  TileServer server;
  ASSERT_TRUE(server.Running());
  CTileFetcher fetcher(QString(), /*deadlineMs=*/1500);
  server.Trickle(200);  // a tile's few hundred bytes would take minutes
  const std::optional<TileAnswer> answer =
      FetchOne(fetcher, TileAddress(server.Template(), 3, 1, 2));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->failure, TileFailure::TooSlow);
  EXPECT_TRUE(answer->data.isEmpty());
  SetDesiredLanguage(kLangEnglish);
  EXPECT_EQ(TileFailureText(answer->failure, answer->httpStatus, answer->address),
            QStringLiteral("The tile server sent the map tiles too slowly: they are not shown."));
  SetDesiredLanguage(0x419);
  EXPECT_EQ(TileFailureText(answer->failure, answer->httpStatus, answer->address),
            QStringLiteral("Сервер тайлов присылал тайлы карты слишком медленно: они не "
                           "показываются."));
  SetDesiredLanguage(0);
}

// A gzip- or deflate-encoded tile is inflated; one that inflates past the
// cap (a small answer that would fill the memory) is stopped at the cap as
// it inflates and reported too large, whatever the few bytes sent said,
// sent in one piece or in chunks.
TEST(WebTilesFetch, AGzipEncodedTileIsInflatedAndStoppedAtTheCap) {
  TileServer server;
  ASSERT_TRUE(server.Running());
  struct Case {
    qint64 inflated;
    bool deflate, chunked;
    TileFailure failure;
  } cases[] = {
      {100000, false, false, TileFailure::None},
      {kMaxTileBytes, false, false, TileFailure::None},
      {kMaxTileBytes + 1, false, false, TileFailure::TooLarge},
      {512LL * 1024 * 1024, false, false, TileFailure::TooLarge},
      {512LL * 1024 * 1024, false, true, TileFailure::TooLarge},
      {100000, false, true, TileFailure::None},
      {100000, true, false, TileFailure::None},
      {kMaxTileBytes, true, true, TileFailure::None},
      {kMaxTileBytes + 1, true, false, TileFailure::TooLarge},
      {kMaxTileBytes + 1, true, true, TileFailure::TooLarge},
  };
  CTileFetcher fetcher{QString()};
  SetDesiredLanguage(kLangEnglish);
  int n = 0;
  for (const Case& c : cases) {
    const std::string what = std::to_string(c.inflated) + (c.deflate ? " deflate" : " gzip") +
                             (c.chunked ? " chunked" : "");
    server.SendGzippedTilesOf(c.inflated);
    server.SendDeflated(c.deflate);
    server.SendChunked(c.chunked);
    const std::optional<TileAnswer> answer =
        FetchOne(fetcher, TileAddress(server.Template(), 5, 1, n++));
    ASSERT_TRUE(answer) << what;
    EXPECT_EQ(answer->failure, c.failure) << what;
    if (c.failure == TileFailure::None) {
      EXPECT_EQ(answer->data.size(), c.inflated) << what;
      EXPECT_TRUE(IsTilePicture(answer->data)) << what;
    } else {
      // Not a byte inflated past the one that passed the cap.
      EXPECT_EQ(answer->made, kMaxTileBytes + 1) << what;
      EXPECT_TRUE(answer->data.isEmpty()) << what;
      EXPECT_EQ(TileFailureText(answer->failure, answer->httpStatus, answer->address),
                QStringLiteral("A map tile was larger than 4 MB: it is not shown."));
    }
  }
  SetDesiredLanguage(0);
  server.SendGzippedTilesOf(0);
  server.SendDeflated(false);
  server.SendChunked(false);
}

// A gzip-encoded tile is kept in the cache as it came and answered from
// there, in this start and the next.
TEST(WebTilesFetch, AGzipEncodedTileIsKeptInTheCache) {
  TileServer server;
  ASSERT_TRUE(server.Running());
  server.SendGzippedTilesOf(100000);
  const fs::path cache = testenv::MakeTempDir("tilecache");
  const QUrl address = TileAddress(server.Template(), 3, 1, 2);
  QByteArray first;
  {
    CTileFetcher fetcher(Q(cache));
    const std::optional<TileAnswer> answer = FetchOne(fetcher, address);
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->failure, TileFailure::None);
    first = answer->data;
  }
  const int fetched = server.Count();
  for (int start = 0; start < 2; ++start) {
    CTileFetcher fetcher(Q(cache));
    const std::optional<TileAnswer> answer = FetchOne(fetcher, address);
    ASSERT_TRUE(answer) << start;
    EXPECT_EQ(answer->failure, TileFailure::None) << start;
    EXPECT_EQ(answer->data, first) << start;
  }
  EXPECT_EQ(server.Count(), fetched);
  server.SendGzippedTilesOf(0);
}

}  // namespace
