#include "mainwindow.h"
#include "startup.h"

#include <QApplication>

int main(int argc, char* argv[]) {
  daqstartup::setApplicationIdentity();
  QApplication app(argc, argv);
  AppStartup::applySavedTheme();

  const AppStartup::Arguments arguments = AppStartup::parseArguments(app.arguments().mid(1));
  MainWindow window(arguments.bus, arguments.address, arguments.calibrationFile);
  if (window.quitAtStart()) return 0;

  AppStartup::showCentered(window);
  return app.exec();
}
