#include "mainwindow.h"
#include "startup.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

int main(int argc, char* argv[]) {
  setApplicationIdentity();
  QApplication app(argc, argv);
  applySavedTheme();

  const StartupArguments arguments = parseStartupArguments(app.arguments().mid(1));
  MainWindow window(arguments.bus, arguments.address, arguments.calibrationFile);
  if (window.quitAtStart()) return 0;

  const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
  window.setGeometry(centeredGeometry(window.frameGeometry().size(), screen));
  window.show();
  return app.exec();
}
