#pragma once

#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

class QWidget;

// Start-up steps that kel-daq-voru and kel-cal-voru take alike; the programs
// and the programs that test them start their windows through these.
namespace AppStartup {

// What the command line names; empty strings where it names nothing.
struct Arguments {
  // "usb" or "net" (checked by the capture engine, not here).
  QString bus;
  // "-" for USB, "host:port" for a network device.
  QString address;
  QString calibrationFile;
};

// Reads "use=bus/address" and "cfg=path" from the arguments after the
// program's own path, in any order; the last of each wins. A "use=" that
// does not split into exactly two parts at "/" is ignored, as is any other
// argument. The prefixes are case-sensitive.
Arguments parseArguments(const QStringList& arguments);

// Organisation and application names under which the settings are stored,
// and the version; only the application name differs between the programs.
void setApplicationIdentity(const QString& applicationName);

// Makes the theme stored in the settings current (the light one when none is).
void applySavedTheme();
// The theme both programs share: the last one chosen in either of them, or
// else the one this program stored on its own.
QString savedThemeName();
// Stores the chosen theme for both programs (and in this program's settings).
void saveThemeName(const QString& name);

// The texts of --help and --version. `program` is the command name
// ("kel-daq-voru"), `title` the window title, `summary` one line about it.
struct About {
  const char* program;
  const char* title;
  const char* summary;
};
QString usage(const About& about);
QString versionText(const About& about);
// --help or -h prints the usage, --version or -V the version, on standard
// output; the return value is then the exit status (0), else -1 and the
// program goes on. Looked at before the application object exists, so that
// neither needs a display.
int answerInfoRequest(int argc, char* argv[], const About& about);

// Shows the window where it was when it was last closed, fitted to the
// screen; the first time, centred.
void showAtSavedPlace(QWidget& window);
// Keeps the window's place and size for the next start.
void savePlace(const QWidget& window);

// A window of `frame` size centred on a screen of `screen` size; negative
// coordinates when the window is larger than the screen.
QRect centeredGeometry(const QSize& frame, const QSize& screen);

// A window of `wanted` size made to fit a screen whose free area (without
// panels) is `available`, leaving room for the window's title bar; never
// below `minimum`.
QSize fittedSize(const QSize& wanted, const QSize& available, const QSize& minimum);

// Shrinks the window to the primary screen's free area when it is larger,
// centres it on the screen and shows it.
void showCentered(QWidget& window);

} // namespace AppStartup
