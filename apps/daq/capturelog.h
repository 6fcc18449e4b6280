#pragma once

#include "triggerconfig.h"

#include "framedata.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

// The lines of the capture log file: one header line, one line of column
// titles, one line per frame. Every field of the title and frame lines is
// followed by ";"; numbers are locale-independent. The lines come without
// their line feed.
namespace CaptureLog {

// "A1" ... "H8" for sensor index column + 8 * row.
QString sensorName(int index);

// A unit text that cannot break a line into more fields: ";" becomes ","
// and line breaks become spaces.
QString safeUnit(const QString& unit);

QString headerLine(const TriggerConfig& config, const QString& reason, int64_t triggerTimeMs);
QString titleLine(const TriggerConfig& config);
// The values of a frame that has already been calibrated.
QString rowLine(const TriggerConfig& config, const TarnKel::FrameData& calibrated);

// Writes `text` to the file, replacing its contents or appending to them.
// On failure returns false and puts the system's reason into `reason`.
bool writeFile(const QString& path, const QByteArray& text, bool replace, QString& reason);

} // namespace CaptureLog
