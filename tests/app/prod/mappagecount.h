#pragma once
// Counts what the web map does with its generated pages while it lives:
// each page written (through the creation path's observer) and each load of
// one begun in the browser (through a guard on the browser profile that lets
// only local addresses through, and tiles where asked, as
// testenv::LocalOnlyGuard does).
#include <QtCore/QUrl>
#include <QtWebEngineCore/QWebEngineProfile>
#include <QtWebEngineCore/QWebEngineUrlRequestInfo>
#include <atomic>
#include <filesystem>

#include "common/localonly.h"
#include "map/webbrowser.h"
#include "plat/file.h"

namespace apptest {

class MapPageCount {
 public:
  explicit MapPageCount(bool tiles = false) : m_loads(tiles) {
    Written() = 0;
    m_loads.begun = 0;
    plat::SetWriterObserver([](plat::Writer made, const std::filesystem::path&) {
      if (made == plat::Writer::kMapPage) ++Written();
    });
    GetBrowserProfile()->setUrlRequestInterceptor(&m_loads);
  }
  ~MapPageCount() {
    plat::SetWriterObserver(nullptr);
    GetBrowserProfile()->setUrlRequestInterceptor(nullptr);
  }
  MapPageCount(const MapPageCount&) = delete;
  MapPageCount& operator=(const MapPageCount&) = delete;

  int Writes() const { return Written(); }
  int Loads() const { return m_loads.begun; }

 private:
  static std::atomic<int>& Written() {
    static std::atomic<int> n{0};
    return n;
  }
  struct Loads : testenv::LocalOnly {
    explicit Loads(bool tiles) : testenv::LocalOnly(tiles) {}
    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
      if (info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMainFrame &&
          info.requestUrl().fileName().startsWith(QLatin1String("GoogleMapTempFile")))
        ++begun;
      testenv::LocalOnly::interceptRequest(info);
    }
    std::atomic<int> begun{0};
  } m_loads;
};

}  // namespace apptest
