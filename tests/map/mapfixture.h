#pragma once
// The map tests' application, ready for browsers, and the web files a map
// page needs; the picture and calibration builders are in mapfiles.h.
#include <QtWidgets/QApplication>
#include <filesystem>
#include <fstream>

#include "common/testenv.h"
#include "core/mapfiles.h"
#include "map/webbrowser.h"

namespace mapfixture {

// The one application of the map tests, shared by the browser tests: made
// ready for browsers before it exists.
inline void EnsureGuiApp() {
  if (QCoreApplication::instance()) return;
  static int argc = 1;
  static char name[] = "test_map";
  static char* argv[] = {name, nullptr};
  PrepareBrowserApp();
  new QApplication(argc, argv);
}

// The web files a map page cannot do without, as stand-ins, in a program
// folder: the page's script, Leaflet and the loaders of both map hosts.
inline void WriteWebFiles(const std::filesystem::path& program) {
  for (const char* rel : {"web/js/gmap/qmgmapview.js", "web/js/leaflet/leaflet.js",
                          "web/hosts/maps/maps", "web/hosts/maps-china/maps"}) {
    const std::filesystem::path f = program / rel;
    std::filesystem::create_directories(f.parent_path());
    std::ofstream(f) << "//\n";
  }
}

}  // namespace mapfixture
