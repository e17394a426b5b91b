#pragma once
// The one QApplication of the test_prod executable, made on first use (the
// tests run offscreen), ready for browsers.
#include <QtWidgets/QApplication>

#include "map/webbrowser.h"

inline QApplication* EnsureQtApp() {
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) return app;
  static int argc = 1;
  static char name[] = "test_prod";
  static char* argv[] = {name, nullptr};
  PrepareBrowserApp();
  static QApplication* app = new QApplication(argc, argv);
  return app;
}
