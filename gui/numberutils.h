#pragma once

#include <QString>

// The one place where sensor values and time stamps become text: localized
// for display, invariant for files.
namespace NumberUtils {

// Fixed-point with `decimals` digits, "." as separator, no grouping.
QString formatSensorValueInvariant(float value, int decimals);
// Fixed-point in the user's locale (separator and digit grouping).
QString formatSensorValueLocalized(float value, int decimals);
// As above followed by a space and the unit; without a unit just the number.
QString formatSensorValueLocalized(float value, const QString& unit, int decimals);
// Local date and time of `milliseconds` since the epoch, "yyyy-MM-dd hh:mm:ss.zzz".
QString formatMSecsToTime(long milliseconds);

} // namespace NumberUtils
