/*
 * Formats sensor values and time stamps as text, and picks from several forms of a value the one
 * that fits a width. sensorValueForms() builds the candidates from most to least precise.
 * fitText() measures them in order and returns the first that fits or else the narrowest, and
 * firstThatFits() and fittedSensorValue() build on it. formatMSecsToTime() keeps the last
 * formatted second for each thread.
 */
#include "numberutils.h"

#include <QDateTime>
#include <QFontMetricsF>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace NumberUtils {

QString formatSensorValueInvariant(float value, int decimals) {
  // Without %L the number uses "." and no grouping, whatever the locale.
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
  // The window shows a new time at every tick: the local date and time of a
  // second are worked out once, as zone offsets are whole seconds.
  struct Second {
    qint64 number = std::numeric_limits<qint64>::min();
    QString text;
  };
  thread_local Second last;
  const qint64 ms = static_cast<qint64>(milliseconds);
  // Rounds down for negative times as well: -1 ms falls in second -1, and its millisecond part is
  // 999.
  const qint64 second = ms >= 0 ? ms / 1000 : -((999 - ms) / 1000);
  if (second != last.number) {
    last.number = second;
    last.text = QDateTime::fromMSecsSinceEpoch(second * 1000)
                    .toString(QStringLiteral("yyyy-MM-dd hh:mm:ss."));
  }
  // Because of the rounding down above, the remainder is always 0...999, padded with zeros to
  // three digits.
  return last.text + QStringLiteral("%1").arg(ms - second * 1000, 3, 10, QLatin1Char('0'));
}

namespace {

QString withUnit(const QString& number, const QString& unit) {
  return unit.isEmpty() ? number : number + QLatin1Char(' ') + unit;
}

// Digits after the point that leave three significant digits for |v| < 1000.
int decimalsForThreeDigits(double magnitude) {
  if (magnitude < 1.0) return 2;
  // Example: 5 gives 2 decimals, 24 gives 1 and 120 gives 0; anything below 1 gets 2.
  return std::max(0, 2 - static_cast<int>(std::floor(std::log10(magnitude))));
}

} // namespace

QString significantValue(double value) {
  static const std::array<QChar, 7> prefixes = {
      QChar(),          QLatin1Char('k'), QLatin1Char('M'), QLatin1Char('G'),
      QLatin1Char('T'), QLatin1Char('P'), QLatin1Char('E')};
  // Infinity and NaN are written as the locale writes them, with no prefix.
  if (!std::isfinite(value)) return QStringLiteral("%L1").arg(value);
  if (value == 0.0) return QStringLiteral("0");
  double mantissa = value;
  size_t prefix = 0;
  // The limit 999.5 stops values that would round to 1000 from showing as "1000": 999.7 becomes
  // 0.9997 and shows as "1.00k". Past the last prefix the mantissa simply grows.
  while (std::abs(mantissa) >= 999.5 && prefix + 1 < prefixes.size()) {
    mantissa /= 1000.0;
    ++prefix;
  }
  const int decimals = decimalsForThreeDigits(std::abs(mantissa));
  QString text = QStringLiteral("%L1").arg(mantissa, 0, 'f', decimals);
  if (prefix > 0) text += prefixes[prefix];
  return text;
}

QStringList sensorValueForms(double value, const QString& unit, int decimals) {
  QStringList forms;
  for (int d = decimals; d >= 0; --d)
    forms << withUnit(QStringLiteral("%L1").arg(value, 0, 'f', d), unit);
  // The prefix and exponent forms are added only where the fixed-point forms have at least four
  // digits before the point.
  if (std::isfinite(value) && std::abs(value) >= 999.5) {
    forms << withUnit(significantValue(value), unit);
    forms << withUnit(QStringLiteral("%L1").arg(value, 0, 'e', 1), unit);
  }
  // removeDuplicates() keeps each text's first occurrence, so the order from longest to shortest
  // survives.
  forms.removeDuplicates();
  return forms;
}

double textWidth(const QString& text, const QFontMetricsF& metrics) {
  double widest = 0.0;
  for (const QString& line : text.split(QLatin1Char('\n')))
    widest = std::max(widest, metrics.horizontalAdvance(line));
  return widest;
}

QString firstThatFits(const QStringList& texts, const QFontMetricsF& metrics, double width) {
  return fitText(texts, metrics, width).text;
}

FittedText fitText(const QStringList& texts, const QFontMetricsF& metrics, double width) {
  QString narrowest;
  double narrowestWidth = 0.0;
  double narrowestTotal = 0.0;
  for (const QString& text : texts) {
    const double w = textWidth(text, metrics);
    // The first form that fits wins, so the order of the list sets the preference.
    if (w <= width) return {text, w};
    // Of equally wide texts (a unit on a line of its own), the shortest.
    const double total = metrics.horizontalAdvance(text);
    // The null check takes the first text unconditionally; an empty list yields a null text of
    // width 0.
    if (narrowest.isNull() || w < narrowestWidth ||
        (w == narrowestWidth && total < narrowestTotal)) {
      narrowest = text;
      narrowestWidth = w;
      narrowestTotal = total;
    }
  }
  return {narrowest, narrowestWidth};
}

QString fittedSensorValue(double value, const QString& unit, int decimals,
                          const QFontMetricsF& metrics, double width) {
  return firstThatFits(sensorValueForms(value, unit, decimals), metrics, width);
}

} // namespace NumberUtils
