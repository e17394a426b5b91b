#pragma once
// What the browser tests share: the one application, a network that is never
// reached (every request but local files and "cmd:" is blocked), waiting on
// the event loop with a monotonic clock, and running a script synchronously.
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtCore/QVariant>
#include <QtWebEngineCore/QWebEngineLoadingInfo>
#include <QtWebEngineCore/QWebEngineProfile>
#include <QtWebEngineCore/QWebEngineScript>
#include <QtWebEngineCore/QWebEngineUrlRequestInterceptor>
#include <filesystem>
#include <functional>

#include "common/pagejs.h"
#include "common/qtwait.h"
#include "map/webbrowser.h"
#include "mapfixture.h"
#include "plat/xdgdirs.h"

namespace browserfixture {

// Tests never depend on tiles or any network.
class LocalOnly : public QWebEngineUrlRequestInterceptor {
 public:
  using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
  void interceptRequest(QWebEngineUrlRequestInfo& info) override {
    const QString scheme = info.requestUrl().scheme();
    // Tiles come through the program's own scheme, which fetches them from
    // the tile address the test set (a loopback one).
    if (scheme != QLatin1String("file") && scheme != QLatin1String("cmd") &&
        scheme != QLatin1String("data") && scheme != QLatin1String("about") &&
        scheme != QLatin1String("ombrix-tile"))
      info.block(true);
  }
};

// The one guard of the test run; set on the profile by EnsureBrowserApp.
inline LocalOnly* LocalOnlyGuard() {
  static LocalOnly* guard = new LocalOnly;
  return guard;
}

inline void EnsureBrowserApp() {
  mapfixture::EnsureGuiApp();
  static bool set = [] {
    GetBrowserProfile()->setUrlRequestInterceptor(LocalOnlyGuard());
    return true;
  }();
  (void)set;
}

// A program folder seeded from the installed files of the build tree, as a
// start of the program seeds the user's; made once per test run.
inline std::filesystem::path SeededProgramFolder() {
  static std::filesystem::path folder = [] {
    std::filesystem::path p = testenv::MakeTempDir("prog") / "ombrix";
    xdg::SeedProgramFolder(p, std::filesystem::path(OMBRIX_BINARY_DIR) / "share" / "ombrix");
    return p;
  }();
  return folder;
}

using testenv::WaitFor;

using testenv::Js;

// Loads a file and waits until that load has ended. Each command the page
// sends starts and stops a navigation of its own, reported by the same
// signals, sometimes in the middle of this load: only the end of a load of
// this file counts.
inline bool Load(CWebBrowser2& b, const std::u16string& path, int ms = 30000) {
  const QUrl target = QUrl::fromLocalFile(QString::fromStdU16String(path));
  bool done = false, ok = false;
  auto c = QObject::connect(b.page(), &QWebEnginePage::loadingChanged,
                            [&](const QWebEngineLoadingInfo& info) {
                              if (info.url() != target) return;
                              if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus ||
                                  info.status() == QWebEngineLoadingInfo::LoadFailedStatus) {
                                done = true;
                                ok = info.status() == QWebEngineLoadingInfo::LoadSucceededStatus;
                              }
                            });
  b.Navigate(path);
  WaitFor([&] { return done; }, ms);
  QObject::disconnect(c);
  return ok;
}

}  // namespace browserfixture
