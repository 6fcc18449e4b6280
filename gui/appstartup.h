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

// A window of `frame` size centred on a screen of `screen` size; negative
// coordinates when the window is larger than the screen.
QRect centeredGeometry(const QSize& frame, const QSize& screen);

// Centres the window on the primary screen and shows it.
void showCentered(QWidget& window);

} // namespace AppStartup
