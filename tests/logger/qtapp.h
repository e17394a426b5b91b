#pragma once
// The one QApplication of the logger's dialog tests, made on first use (the
// tests run offscreen).
#include <QtWidgets/QApplication>

namespace gpslinktest {

inline QApplication* EnsureQtApp() {
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) return app;
  static int argc = 1;
  static char name[] = "test_logger";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return app;
}

}  // namespace gpslinktest
