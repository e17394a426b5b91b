#pragma once
// A script's value in a web page, for the tests of pages.

#include <QtCore/QString>
#include <QtCore/QVariant>
#include <QtWebEngineCore/QWebEnginePage>
#include <QtWebEngineCore/QWebEngineScript>

#include "common/qtwait.h"

namespace testenv {

// The value of a script in the page; invalid after a time-out.
// world: QWebEngineScript::ApplicationWorld reaches pages that run no
// scripts of their own.
inline QVariant Js(QWebEnginePage* page, const QString& script, int ms = 20000,
                   quint32 world = QWebEngineScript::MainWorld) {
  bool done = false;
  QVariant result;
  page->runJavaScript(script, world, [&](const QVariant& v) {
    result = v;
    done = true;
  });
  WaitFor([&] { return done; }, ms);
  return result;
}

}  // namespace testenv
