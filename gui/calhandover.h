#pragma once

#include <QByteArray>
#include <QString>

// What kel-cal-voru tells the program that started it: one line on its
// standard output for each event, which kel-daq-voru reads back.
namespace CalHandover {

// A calibration file was saved: "cfg=" and the path, percent-encoded so that
// any file name fits one line.
QByteArray savedLine(const QString& path);
// The user was asked to close (the starter is closing) and kept the window.
QByteArray closeRefusedLine();

struct Report {
  enum Kind { None, Saved, CloseRefused };
  Kind kind = None;
  // The saved file, for Saved.
  QString path;
};

// One line, with or without its line feed; anything else is None.
Report parse(const QByteArray& line);

} // namespace CalHandover
