#pragma once
// Pages in tests never reach the network: a guard on the browser profile
// turns away every request but local files, the pages' "cmd:" commands and
// blank pages.
#include <QtCore/QString>
#include <QtWebEngineCore/QWebEngineUrlRequestInfo>
#include <QtWebEngineCore/QWebEngineUrlRequestInterceptor>

namespace testenv {

class LocalOnly : public QWebEngineUrlRequestInterceptor {
 public:
  // tiles: also inline data and the program's own tile scheme, which
  // fetches from the tile address the test set (a loopback one); without,
  // a page never asks for a tile at all.
  explicit LocalOnly(bool tiles) : tiles_(tiles) {}
  void interceptRequest(QWebEngineUrlRequestInfo& info) override {
    const QString scheme = info.requestUrl().scheme();
    const bool local = scheme == QLatin1String("file") || scheme == QLatin1String("cmd") ||
                       scheme == QLatin1String("about");
    const bool tile = scheme == QLatin1String("data") || scheme == QLatin1String("ombrix-tile");
    if (!local && !(tiles_ && tile)) info.block(true);
  }

 private:
  const bool tiles_;
};

// The one guard of each kind for the test run, to set on the profile.
inline LocalOnly* LocalOnlyGuard(bool tiles) {
  static LocalOnly* withTiles = new LocalOnly(true);
  static LocalOnly* withoutTiles = new LocalOnly(false);
  return tiles ? withTiles : withoutTiles;
}

}  // namespace testenv
