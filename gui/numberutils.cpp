#include "numberutils.h"

#include <QDateTime>

namespace NumberUtils {

QString formatSensorValueInvariant(float value, int decimals) {
  return QStringLiteral("%1").arg(static_cast<double>(value), 0, 'f', decimals);
}

QString formatSensorValueLocalized(float value, int decimals) {
  return QStringLiteral("%L1").arg(static_cast<double>(value), 0, 'f', decimals);
}

QString formatSensorValueLocalized(float value, const QString& unit, int decimals) {
  const QString number = formatSensorValueLocalized(value, decimals);
  if (unit.isEmpty()) return number;
  return number + QLatin1Char(' ') + unit;
}

QString formatMSecsToTime(long milliseconds) {
  return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(milliseconds))
      .toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
}

} // namespace NumberUtils
