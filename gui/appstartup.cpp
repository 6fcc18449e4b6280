/*
 * Turns the command line into a device choice and a calibration file, and answers --help and
 * --version before any window exists. It stores the theme in two settings stores and places the
 * main window. The theme is written to the application's own QSettings and to a store under the
 * organisation and a fixed name, and read from the shared store first. Window geometry is kept per
 * application. showAtSavedPlace falls back to showCentered, which sizes the window with fittedSize
 * and positions it with centeredGeometry. setApplicationIdentity has to run before the settings
 * calls, because QSettings() and sharedSettings take their names from QCoreApplication.
 */
#include "appstartup.h"

#include "uitheme.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QWidget>

#include <cstdio>

namespace AppStartup {

// For example, "use=net/[::1]:10001" gives bus "net" and address "[::1]:10001". "use=a/b/c" has
// three parts and leaves earlier results in place.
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

namespace {

const QString ThemeKey = QStringLiteral("theme");
const QString GeometryKey = QStringLiteral("window/geometry");

// The settings both programs read: the organisation's, under this name.
QSettings sharedSettings() {
  // A fixed application name, so both programs open the same store whatever their own names are.
  return QSettings(QCoreApplication::organizationName(), QStringLiteral("Tarn KEL"));
}

} // namespace

QString savedThemeName() {
  const QVariant shared = sharedSettings().value(ThemeKey);
  // An invalid variant means the shared key was never written, so this program's own store is
  // used. If neither store has the key, the result is an empty string.
  return shared.isValid() ? shared.toString() : QSettings().value(ThemeKey).toString();
}

void saveThemeName(const QString& name) {
  QSettings().setValue(ThemeKey, name);
  sharedSettings().setValue(ThemeKey, name);
}

void applySavedTheme() { UiTheme::setCurrent(UiTheme::byName(savedThemeName())); }

QString usage(const About& about) {
  return QStringLiteral("Usage: %1 [use=BUS/ADDRESS] [cfg=FILE]\n"
                        "%2\n\n"
                        "  use=usb/-            the one TarnKEL device attached over USB\n"
                        "  use=net/HOST:PORT    a network device; IPv6 in brackets: "
                        "use=net/[::1]:10001\n"
                        "  cfg=FILE             calibration file (.kelcal3) to load at start\n"
                        "  --help, -h           show this help and exit\n"
                        "  --version, -V        show the version and exit\n\n"
                        "Without use= the program asks for the device.\n")
      .arg(QLatin1String(about.program), QLatin1String(about.summary));
}

QString versionText(const About& about) {
  return QStringLiteral("%1 %2 (%3)\n")
      .arg(QLatin1String(about.program), QStringLiteral(TARNKEL_VERSION),
           QLatin1String(about.title));
}

// Starts at 1 to skip the program path, and the first matching argument decides. For example, "-V
// --help" prints only the version.
int answerInfoRequest(int argc, char* argv[], const About& about) {
  for (int i = 1; i < argc; ++i) {
    const QByteArray argument(argv[i]);
    QString text;
    if (argument == "--help" || argument == "-h") text = usage(about);
    if (argument == "--version" || argument == "-V") text = versionText(about);
    if (text.isEmpty()) continue;
    std::fputs(text.toLocal8Bit().constData(), stdout);
    return 0;
  }
  return -1;
}

QRect centeredGeometry(const QSize& frame, const QSize& screen) {
  // Integer halves. A 1000-wide frame on a 1920-wide screen gives x = 460; a frame wider than the
  // screen gives a negative x.
  const int x = (screen.width() - frame.width()) / 2;
  const int y = (screen.height() - frame.height()) / 2;
  return QRect(QPoint(x, y), frame);
}

QSize fittedSize(const QSize& wanted, const QSize& available, const QSize& minimum) {
  // The window manager adds a title bar of about this height.
  constexpr int TitleBarAllowance = 32;
  // Bounded first, then expanded, so the minimum wins over the screen. For example, wanted
  // 1600x1200 with available 1280x1000 gives 1280x968, which is kept against a minimum of 800x600.
  return wanted.boundedTo(available - QSize(0, TitleBarAllowance)).expandedTo(minimum);
}

void showAtSavedPlace(QWidget& window) {
  const QByteArray saved = QSettings().value(GeometryKey).toByteArray();
  // restoreGeometry returns false for data it cannot use, and that also leads to centring.
  if (saved.isEmpty() || !window.restoreGeometry(saved)) {
    showCentered(window);
    return;
  }
  window.show();
}

void savePlace(const QWidget& window) { QSettings().setValue(GeometryKey, window.saveGeometry()); }

void showCentered(QWidget& window) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  window.resize(
      fittedSize(window.size(), screen->availableGeometry().size(), window.minimumSize()));
  // Centres the frame, title bar included, on the whole screen rather than its free area.
  window.setGeometry(centeredGeometry(window.frameGeometry().size(), screen->geometry().size()));
  window.show();
}

} // namespace AppStartup
