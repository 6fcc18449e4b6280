#include "textwidths.h"

#include <algorithm>

namespace {

// Characters from here on may combine or be shaped with their neighbours.
constexpr ushort FirstShaped = 0x0300;

} // namespace

TextWidths::TextWidths(const QFont& font, const QPaintDevice* device)
    : fontUsed(font), metrics(font, device) {}

double TextWidths::advance(QChar c) {
  const auto known = advances.constFind(c);
  if (known != advances.constEnd()) return *known;
  return *advances.insert(c, metrics.horizontalAdvance(c));
}

double TextWidths::kerning(QChar left, QChar right) {
  const quint32 key = quint32(left.unicode()) << 16 | right.unicode();
  const auto known = pairs.constFind(key);
  if (known != pairs.constEnd()) return *known;
  const double pair = metrics.horizontalAdvance(QString(left) + right);
  return *pairs.insert(key, pair - advance(left) - advance(right));
}

double TextWidths::estimate(const QString& text) {
  double widest = 0.0;
  double line = 0.0;
  QChar previous;
  for (const QChar c : text) {
    if (c.unicode() >= FirstShaped) return -1.0;
    if (c == QLatin1Char('\n')) {
      widest = std::max(widest, line);
      line = 0.0;
      previous = QChar();
      continue;
    }
    line += advance(c) + (previous.isNull() ? 0.0 : kerning(previous, c));
    previous = c;
  }
  return std::max(widest, line);
}

NumberUtils::FittedText TextWidths::fit(const QStringList& texts, double width) {
  for (const QString& text : texts) {
    const double estimated = estimate(text);
    if (estimated < 0.0) break;
    if (estimated + Tolerance <= width) return {text, estimated};
    // Too close to call.
    if (estimated - Tolerance <= width) break;
  }
  // Close calls, and the choice among texts that all are too wide, follow
  // the measured widths.
  return NumberUtils::fitText(texts, metrics, width);
}
