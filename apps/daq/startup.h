#pragma once

#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

// What the command line names; empty strings where it names nothing.
struct StartupArguments {
  // "usb" or "net" (not checked here).
  QString bus;
  // "-" for USB, "host:port" for a network device.
  QString address;
  QString calibrationFile;
};

// Reads "use=bus/address" and "cfg=path" from the arguments after the
// program's own path, in any order; the last of each wins. A "use=" that
// does not split into exactly two parts at "/" is ignored, as is anything
// else. Prefixes are case-sensitive.
StartupArguments parseStartupArguments(const QStringList& arguments);

// Organisation and application names under which the settings are stored.
void setApplicationIdentity();

// Applies the theme stored in the settings (the light one when none is).
void applySavedTheme();

// A window of `frame` size centred on a screen of `screen` size; negative
// coordinates when the window is larger than the screen.
QRect centeredGeometry(const QSize& frame, const QSize& screen);
