/*
 * Starts the DAQ program. It answers an info request before any QApplication exists; otherwise it
 * opens the main window for the given bus and address and runs the event loop.
 */
#include "mainwindow.h"
#include "startup.h"

#include <QApplication>

int main(int argc, char* argv[]) {
  const int answered = AppStartup::answerInfoRequest(argc, argv, daqstartup::About);
  if (answered >= 0) return answered;
  daqstartup::setApplicationIdentity();
  QApplication app(argc, argv);
  AppStartup::applySavedTheme();

  const AppStartup::Arguments arguments = AppStartup::parseArguments(app.arguments().mid(1));
  MainWindow window(arguments.bus, arguments.address, arguments.calibrationFile);
  // The window sets this when its device could not be selected; the program then ends with 0
  // without showing it.
  if (window.quitAtStart()) return 0;

  AppStartup::showAtSavedPlace(window);
  return app.exec();
}
