// The web map's tiles as the program asks for them: the page's tile
// addresses, the tile service from the options and the environment, what a
// failed answer means for the user and what the note says.
#include "map/webtiles.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

#include "settings/langstring.h"
#include "settings/options.h"
#include "tileserverfixture.h"

namespace {

using testenv::EnvGuard;

TEST(WebTiles, OnlyATileOfTheLevelsGridIsAsked) {
  struct Case {
    const char* address;
    bool ok;
    int z, x, y;
  } cases[] = {
      {"ombrix-tile:/0/0/0.png", true, 0, 0, 0},
      {"ombrix-tile:/12/2138/1447.png", true, 12, 2138, 1447},
      {"ombrix-tile:/22/4194303/4194303.png", true, 22, 4194303, 4194303},
      {"ombrix-tile:/1/2/0.png", false},  // outside the 2 x 2 grid
      {"ombrix-tile:/23/0/0.png", false},
      {"ombrix-tile:/3/-1/0.png", false},
      {"ombrix-tile:/3/1/1.jpg", false},
      {"ombrix-tile:/3/1/1.png?x=1", true, 3, 1, 1},  // the query is not the path
      {"ombrix-tile:/../3/1/1.png", false},
      {"ombrix-tile:/3/1", false},
      {"https://tile.openstreetmap.org/3/1/1.png", false},
      {"file:///3/1/1.png", false},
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
  };
  SetDesiredLanguage(kLangEnglish);
  for (const Case& c : cases) {
    const TileFailure f = ClassifyTileAnswer(c.networkError, c.status);
    EXPECT_EQ(f, c.failure) << c.status;
    EXPECT_EQ(TileFailureText(f, c.status), QString::fromUtf8(c.text)) << c.status;
  }
  SetDesiredLanguage(0x407);
  EXPECT_EQ(TileFailureText(TileFailure::Refused, 403),
            QStringLiteral("Der Kachelserver hat die Kartenkacheln abgelehnt (HTTP 403)."));
  SetDesiredLanguage(0);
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

}  // namespace
