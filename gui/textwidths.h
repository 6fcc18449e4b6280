#pragma once

#include "numberutils.h"

#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QString>
#include <QStringList>

class QPaintDevice;

// Widths of short lines of text in one font, worked out from the advance of
// each character and the kerning of each pair of neighbours, each measured
// once: a live value gets a new text at every reading, but seldom a character
// or pair not seen before, and laying out a text costs ten times as much.
// For the Latin texts of values and units the sum is the laid-out width; a
// font may shape text in other ways, so a text within Tolerance of its room
// is measured whole.
class TextWidths {
public:
  static constexpr double Tolerance = 0.5;

  TextWidths(const QFont& font, const QPaintDevice* device);

  const QFont& font() const { return fontUsed; }
  // The width of the widest line of `text`; negative for a text that must
  // be measured whole (characters beyond Latin and its diacritics).
  double estimate(const QString& text);
  // What NumberUtils::fitText gives, measuring only texts it cannot tell
  // from the estimate.
  NumberUtils::FittedText fit(const QStringList& texts, double width);

private:
  double advance(QChar c);
  double kerning(QChar left, QChar right);

  QFont fontUsed;
  QFontMetricsF metrics;
  QHash<QChar, double> advances;
  QHash<quint32, double> pairs;
};
