#include "appstartup.h"

#include "uitheme.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QWidget>

namespace AppStartup {

Arguments parseArguments(const QStringList& arguments) {
  static const QString usePrefix = QStringLiteral("use=");
  static const QString cfgPrefix = QStringLiteral("cfg=");
  Arguments result;
  for (const QString& argument : arguments) {
    if (argument.startsWith(usePrefix)) {
      // Empty parts are kept: "use=net/" followed by nothing is two parts.
      const QStringList parts = argument.mid(usePrefix.size()).split(QLatin1Char('/'));
      if (parts.size() == 2) {
        result.bus = parts[0];
        result.address = parts[1];
      }
    } else if (argument.startsWith(cfgPrefix)) {
      result.calibrationFile = argument.mid(cfgPrefix.size());
    }
  }
  return result;
}

void setApplicationIdentity(const QString& applicationName) {
  QCoreApplication::setOrganizationName(QStringLiteral("Orvan GmbH"));
  QCoreApplication::setOrganizationDomain(QStringLiteral("orvan.example"));
  QCoreApplication::setApplicationName(applicationName);
  QCoreApplication::setApplicationVersion(QStringLiteral("1.3.0."));
}

void applySavedTheme() {
  QSettings settings;
  UiTheme::setCurrent(UiTheme::byName(settings.value(QStringLiteral("theme")).toString()));
}

QRect centeredGeometry(const QSize& frame, const QSize& screen) {
  const int x = (screen.width() - frame.width()) / 2;
  const int y = (screen.height() - frame.height()) / 2;
  return QRect(QPoint(x, y), frame);
}

void showCentered(QWidget& window) {
  const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
  window.setGeometry(centeredGeometry(window.frameGeometry().size(), screen));
  window.show();
}

} // namespace AppStartup
