#include "calstartup.h"
#include "handoverreport.h"
#include "mainwindow.h"
#include "terminationrequest.h"

#include <QApplication>

int main(int argc, char* argv[]) {
  const int answered = AppStartup::answerInfoRequest(argc, argv, calstartup::About);
  if (answered >= 0) return answered;
  calstartup::setApplicationIdentity();
  QApplication app(argc, argv);
  AppStartup::applySavedTheme();

  const AppStartup::Arguments arguments = AppStartup::parseArguments(app.arguments().mid(1));
  // Before the window, so that a request during start-up is not lost.
  TerminationRequest termination;
  MainWindow window(arguments.bus, arguments.address, arguments.calibrationFile);
  // A cancelled device selection ends the program without an event loop.
  if (window.startAborted()) return 0;
  connectHandover(window, termination);

  AppStartup::showAtSavedPlace(window);
  return app.exec();
}
