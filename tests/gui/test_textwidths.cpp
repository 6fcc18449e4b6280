/*
 * Checks TextWidths, an estimator built from a font, against measuring with QFontMetricsF through
 * NumberUtils. Each estimate must lie within TextWidths::Tolerance of the measured width, and
 * texts that need combining or shaping must get a negative estimate. fit must also pick the same
 * form as NumberUtils::fitText.
 */
#include "numberutils.h"
#include "textwidths.h"

#include <QFont>
#include <QFontMetricsF>
#include <QtTest>

namespace {

// Live values and units as the bar graphs and the board show them.
const QStringList Texts = {
    "-1,015.09 kPa", "1,625.1 %",   "-2.50M",  "99.99 %",       "0.00 %",  "A7 -12.5 mN/mm2",
    "WAVE 1.0e+06",  "7\nkPa",      "Tq 1 fl", "AVAYA Wo Te 1", "µm 3.5",  "1.234,50 °C",
    "-1.02k kPa",    "fi ff ffl W", "",        "1 1 1 1 1 1 1", "-0.001 V"};

} // namespace

class TextWidthsTest : public QObject {
  Q_OBJECT

private slots:
  // One row per font and text: 3 fonts times 17 texts gives 51 rows.
  void estimateIsTheMeasuredWidth_data() {
    QTest::addColumn<QFont>("font");
    QTest::addColumn<QString>("text");
    const QList<QFont> fonts = {QFont(QStringLiteral("DejaVu Sans"), 10),
                                QFont(QStringLiteral("DejaVu Sans"), 7),
                                QFont(QStringLiteral("DejaVu Serif"), 13, QFont::Bold)};
    for (const QFont& font : fonts) {
      for (const QString& text : Texts) {
        // Row names join family, point size and text with newlines shown as '/', so "7\nkPa" at 10
        // points becomes "DejaVu Sans10 7/kPa" and stays on one line.
        const QString name = font.family() + QString::number(font.pointSize()) + " " +
                             QString(text).replace(QLatin1Char('\n'), QLatin1Char('/'));
        QTest::newRow(qPrintable(name)) << font << text;
      }
    }
  }
  void estimateIsTheMeasuredWidth() {
    QFETCH(QFont, font);
    QFETCH(QString, text);
    TextWidths widths(font, nullptr);
    const double measured = NumberUtils::textWidth(text, QFontMetricsF(font));
    QVERIFY2(
        std::abs(widths.estimate(text) - measured) < TextWidths::Tolerance,
        qPrintable(
            QStringLiteral("estimated %1, measured %2").arg(widths.estimate(text)).arg(measured)));
  }

  // Combining and shaped characters are not summed: the text is measured whole.
  void shapedTextsAreNotEstimated() {
    TextWidths widths(QFont(QStringLiteral("DejaVu Sans"), 10), nullptr);
    // A negative estimate means the text is not summed from per-character widths; each sample
    // holds a character that combines with or is shaped by its neighbour.
    for (const QString text : {"e\u0301", "\u0645\u0631\u062D\u0628\u0627", "\u0915\u093F"})
      QVERIFY(widths.estimate(text) < 0.0);
  }

  // The choice is the one measuring each text gives, also for a room a hair
  // wider or narrower than a text, where the estimate cannot tell.
  void fitChoosesAsMeasuringDoes() {
    const QFont font(QStringLiteral("DejaVu Sans"), 9);
    const QFontMetricsF metrics(font);
    TextWidths widths(font, nullptr);
    const QStringList forms = NumberUtils::sensorValueForms(-1015.09, QStringLiteral("kPa"), 2);
    const QStringList shapedFirst = QStringList{QStringLiteral("\u0645\u0631 kPa")} + forms;
    for (const QStringList& texts : {forms, shapedFirst}) {
      for (const QString& text : texts) {
        const double w = NumberUtils::textWidth(text, metrics);
        // Rooms around each form's measured width w: one pixel and a quarter pixel either side,
        // exactly w, and a tiny room of 1.0.
        for (const double room : {w - 1.0, w - 0.25, w, w + 0.25, w + 1.0, 1.0}) {
          const NumberUtils::FittedText measured = NumberUtils::fitText(texts, metrics, room);
          const NumberUtils::FittedText fitted = widths.fit(texts, room);
          QCOMPARE(fitted.text, measured.text);
          // The chosen text must match exactly, the width only within the tolerance, since one
          // side may be an estimate.
          QVERIFY(std::abs(fitted.width - measured.width) < TextWidths::Tolerance);
        }
      }
    }
  }
};

QTEST_MAIN(TextWidthsTest)
#include "test_textwidths.moc"
