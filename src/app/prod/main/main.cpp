// The Ombrix program: the application object's start-up, the message loop
// and the exit.
#include <QtWidgets/QApplication>

#include "app/prod/app.h"
#include "map/webbrowser.h"

int main(int argc, char** argv) {
  PrepareBrowserApp();  // before the application, as the browser engine needs
  QApplication qapp(argc, argv);
  QApplication::setApplicationName(QStringLiteral("ombrix"));
  QApplication::setOrganizationName(QStringLiteral("Ombrix"));
  CrevAzudavaApp app;
  if (!app.InitInstance(QApplication::arguments())) {
    app.ExitInstance();
    return 1;
  }
  const int code = app.QuitPosted() ? app.ExitCode() : QApplication::exec();
  app.ExitInstance();
  return code;
}
