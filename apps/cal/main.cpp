#include "calstartup.h"
#include "mainwindow.h"

#include <QApplication>

int main(int argc, char* argv[]) {
  calstartup::setApplicationIdentity();
  QApplication app(argc, argv);
  AppStartup::applySavedTheme();

  const AppStartup::Arguments arguments = AppStartup::parseArguments(app.arguments().mid(1));
  MainWindow window(arguments.bus, arguments.address, arguments.calibrationFile);
  // A cancelled device selection ends the program without an event loop.
  if (window.startAborted()) return 0;

  AppStartup::showCentered(window);
  return app.exec();
}
