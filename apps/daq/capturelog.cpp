/*
 * Builds the text of a capture log: a header with the rate, the pre-trigger count, the reason and
 * the trigger time, then a line of column titles, then one row per calibrated frame. titleLine and
 * rowLine read the same TriggerConfig flags in the same order (time stamp, sensors column by
 * column, analog inputs, digital port, counter), so each value lands under its title. writeFile
 * then puts the joined bytes on disk, replacing the file or appending to it.
 */
#include "capturelog.h"

#include "numberutils.h"

#include <QFile>

namespace CaptureLog {

namespace {

// Digits after the point for the rate in the header and for every sensor and analog value in the
// rows.
constexpr int Decimals = 8;

// Every field ends with ";", the last one included, so a line of three fields also ends with a
// separator.
void addField(QString& line, const QString& value) {
  line += value;
  line += QLatin1Char(';');
}

} // namespace

// With 8 columns, index 10 gives column 10 % 8 = 2 and row 10 / 8 = 1, so the name is "C2".
QString sensorName(int index) {
  const int column = index % TarnKel::SensorColumns;
  const int row = index / TarnKel::SensorColumns;
  return QString(QChar('A' + column)) + QString::number(row + 1);
}

// Only ";" and line breaks are replaced. "\r\n" is handled first, so a Windows line break becomes
// one space and not two.
QString safeUnit(const QString& unit) {
  QString text = unit;
  text.replace(QLatin1Char(';'), QLatin1Char(','));
  text.replace(QLatin1String("\r\n"), QLatin1String(" "));
  text.replace(QLatin1Char('\r'), QLatin1Char(' '));
  text.replace(QLatin1Char('\n'), QLatin1Char(' '));
  return text;
}

// The rate keeps 8 decimals, and the trigger time appears twice: as formatted text and as raw
// milliseconds.
QString headerLine(const TriggerConfig& config, const QString& reason, int64_t triggerTimeMs) {
  return QStringLiteral("# Sample rate: %1 Hz, Pre trigger: %2, Reason: %3, "
                        "Trigger start time: %4 (%5)")
      .arg(QString::number(config.sampleRate, 'f', Decimals))
      .arg(config.preTriggerSamples)
      .arg(reason)
      .arg(NumberUtils::formatMSecsToTime(static_cast<long>(triggerTimeMs)))
      .arg(static_cast<qint64>(triggerTimeMs));
}

// Sensor columns come column by column: A1 ... A8, B1 ... H8.
template <typename Visit>
static void forEachLoggedSensor(const TriggerConfig& config, Visit visit) {
  // The column is the outer loop and the row the inner one. With 8 columns, A1 is index 0, A2 is
  // index 8 and B1 is index 1. Only sensors flagged in loggedSensors are visited.
  for (int column = 0; column < TarnKel::SensorColumns; ++column) {
    for (int row = 0; row < TarnKel::SensorRows; ++row) {
      const int index = column + TarnKel::SensorColumns * row;
      if (config.loggedSensors[index]) visit(index);
    }
  }
}

QString titleLine(const TriggerConfig& config) {
  QString line;
  if (config.logTimeStamp) addField(line, QStringLiteral("TimeStamp (ms)"));
  forEachLoggedSensor(config, [&](int index) {
    addField(
        line,
        QStringLiteral("Sensor %1 (%2)").arg(sensorName(index), safeUnit(config.units[index])));
  });
  for (int i = 0; i < TriggerConfig::AnalogCount; ++i) {
    if (config.logAnalog[i]) addField(line, QStringLiteral("AIn%1 (V)").arg(i));
  }
  if (config.logDigitalPort) addField(line, QStringLiteral("Digital port (bits)"));
  if (config.logCounter) addField(line, QStringLiteral("Counter"));
  return line;
}

// Must check the same flags in the same order as titleLine, or the values shift under the wrong
// titles.
QString rowLine(const TriggerConfig& config, const TarnKel::FrameData& calibrated) {
  QString line;
  if (config.logTimeStamp)
    addField(line, QString::number(static_cast<qint64>(calibrated.timestamp)));
  forEachLoggedSensor(config, [&](int index) {
    addField(line, NumberUtils::formatSensorValueInvariant(calibrated.sensors[index], Decimals));
  });
  for (int i = 0; i < TriggerConfig::AnalogCount; ++i) {
    if (config.logAnalog[i]) {
      addField(line, NumberUtils::formatSensorValueInvariant(calibrated.analog[i], Decimals));
    }
  }
  if (config.logDigitalPort) addField(line, QString::number(calibrated.digitalInputs));
  if (config.logCounter) addField(line, QString::number(static_cast<qint64>(calibrated.counter)));
  return line;
}

// Text mode lets line feeds in `text` be written as the platform's line ends. Truncate empties an
// existing file, while Append keeps its contents.
bool writeFile(const QString& path, const QByteArray& text, bool replace, QString& reason) {
  QFile file(path);
  const QIODevice::OpenMode mode =
      QIODevice::WriteOnly | QIODevice::Text | (replace ? QIODevice::Truncate : QIODevice::Append);
  // `reason` is written only on failure, with QFile's error text for the open, write or flush that
  // failed.
  if (!file.open(mode)) {
    reason = file.errorString();
    return false;
  }
  // A full disk shows only when the buffer goes out, so flush before closing.
  if (file.write(text) != text.size() || !file.flush()) {
    reason = file.errorString();
    return false;
  }
  file.close();
  return true;
}

} // namespace CaptureLog
