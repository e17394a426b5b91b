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
#include <filesystem>
#include <functional>

#include "common/localonly.h"
#include "common/pagejs.h"
#include "common/qtwait.h"
#include "map/webbrowser.h"
#include "mapfixture.h"
#include "plat/xdgdirs.h"

namespace browserfixture {

// Tests never depend on tiles or any network; the program's tile scheme
// goes to the loopback tile address the test set.
inline testenv::LocalOnly* LocalOnlyGuard() {
  return testenv::LocalOnlyGuard(true);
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
