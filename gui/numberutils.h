#pragma once

#include <QString>
#include <QStringList>

class QFontMetricsF;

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

// Ways to show `value` with its unit on a display, longest first: the given
// decimals, then fewer, then three significant digits with an SI prefix
// ("-1.02k kPa"), then scientific notation. Every form keeps the sign, the
// magnitude and the whole unit; a display that is too narrow for one takes
// a later one instead of cutting it.
QStringList sensorValueForms(double value, const QString& unit, int decimals);
// Three significant digits, with an SI prefix from 1000 on ("24.0", "1.20k").
QString significantValue(double value);
// The first form that is at most `width` wide in `metrics`; the narrowest
// one when none is.
QString fittedSensorValue(double value, const QString& unit, int decimals,
                          const QFontMetricsF& metrics, double width);
// Width of the widest line of `text`.
double textWidth(const QString& text, const QFontMetricsF& metrics);
// The first of `texts` that fits `width` (every line of it); the narrowest
// when none does.
QString firstThatFits(const QStringList& texts, const QFontMetricsF& metrics, double width);
// The same with the width of its widest line, so that it need not be measured again.
struct FittedText {
  QString text;
  double width = 0.0;
};
FittedText fitText(const QStringList& texts, const QFontMetricsF& metrics, double width);

} // namespace NumberUtils
