/*
 * Tests the 8 x 8 sensor grid widget: how a raw value becomes a grey level painted with a
 * contrasting label, how labels name the sensor and format its value, where the square board sits,
 * when the small font is used, how long values are shortened, what a theme change alters, and that
 * partial repaints match a fresh paint. Each case gets a new 520 x 520 widget under the light
 * theme, and the C locale keeps the decimal point fixed.
 */
#include "guitestsupport.h"

#include "grid8x8widget.h"
#include "uitheme.h"

#include <QFontMetricsF>
#include <QLocale>
#include <QtTest>

#include <functional>
#include <limits>
#include <memory>

namespace {

// Darkest and lightest pixel inside a square, away from its outline.
std::pair<int, int> lightnessRange(const QImage& image, const QRectF& square) {
  // The bounds start inverted, so the first pixel sets both of them.
  int darkest = 255;
  int lightest = 0;
  // Moving in 4 pixels on each side keeps the square's outline out of the range.
  const QRect inner = square.toAlignedRect().adjusted(4, 4, -4, -4);
  for (int y = inner.top(); y <= inner.bottom(); ++y) {
    for (int x = inner.left(); x <= inner.right(); ++x) {
      const int l = image.pixelColor(x, y).lightness();
      darkest = std::min(darkest, l);
      lightest = std::max(lightest, l);
    }
  }
  return {darkest, lightest};
}

} // namespace

class Grid8x8WidgetTest : public QObject {
  Q_OBJECT

  std::unique_ptr<Grid8x8Widget> grid;
  // A change of state to show, applied to a widget.
  using Step = std::function<void(Grid8x8Widget&)>;

private slots:
  void initTestCase() {
    // Otherwise label numbers would follow the machine's locale, for instance with a decimal
    // comma.
    QLocale::setDefault(QLocale::c());
    UiTheme::setCurrent(UiTheme::lightTheme());
  }
  void init() {
    // Set again before each case, because the theme and repaint cases leave another theme current.
    UiTheme::setCurrent(UiTheme::lightTheme());
    grid = std::make_unique<Grid8x8Widget>();
    grid->resize(520, 520);
  }
  // Destroys the widget so that the next init starts fresh.
  void cleanup() { grid.reset(); }

  void greyLevelIsClampedBeforeConversion_data() {
    QTest::addColumn<double>("raw");
    QTest::addColumn<int>("grey");
    const double inf = std::numeric_limits<double>::infinity();
    QTest::newRow("zero") << 0.0 << 0;
    QTest::newRow("one") << 1.0 << 255;
    // The value is scaled by 255 and truncated: 0.5 * 255 = 127.5 gives 127, and 0.51 * 255 =
    // 130.05 gives 130.
    QTest::newRow("half truncates") << 0.5 << 127;
    QTest::newRow("0.51") << 0.51 << 130;
    QTest::newRow("above one") << 2.0 << 255;
    QTest::newRow("negative") << -0.3 << 0;
    // Clamping to 0..1 before the int conversion keeps huge values and infinities at 255.
    QTest::newRow("beyond int range") << 1e300 << 255;
    QTest::newRow("far negative") << -1e300 << 0;
    QTest::newRow("infinity") << inf << 255;
    QTest::newRow("minus infinity") << -inf << 0;
    // NaN ends as black.
    QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << 0;
  }
  void greyLevelIsClampedBeforeConversion() {
    QFETCH(double, raw);
    QFETCH(int, grey);
    QCOMPARE(Grid8x8Widget::greyLevel(raw), grey);
  }

  // Squares filled with their grey, labels white below 128 and black from it;
  // raw values no conversion could hold paint as well.
  void renderedSquaresAndLabels_data() {
    QTest::addColumn<double>("raw");
    QTest::addColumn<int>("grey");
    QTest::addColumn<bool>("whiteText");
    // The label turns white below grey 128: 127 gets white text and 130 gets black.
    QTest::newRow("black") << 0.0 << 0 << true;
    QTest::newRow("white") << 1.0 << 255 << false;
    QTest::newRow("0.5") << 0.5 << 127 << true;
    QTest::newRow("0.51") << 0.51 << 130 << false;
    QTest::newRow("above one") << 3.0 << 255 << false;
    QTest::newRow("negative") << -1.0 << 0 << true;
    QTest::newRow("huge") << 1e300 << 255 << false;
    QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << 0 << true;
  }
  void renderedSquaresAndLabels() {
    QFETCH(double, raw);
    QFETCH(int, grey);
    QFETCH(bool, whiteText);
    // Column 3, row 5 is the sensor D6; the raw value sets the fill.
    grid->updateSensor(3, 5, raw, 0.0);
    const QImage image = guitest::render(grid.get());
    const QRectF square = grid->cellRect(3, 5);

    // Between the top edge and the two label lines.
    const QColor fill = image.pixelColor(int(square.center().x()), int(square.top()) + 6);
    QCOMPARE(fill, QColor(grey, grey, grey));
    const auto [darkest, lightest] = lightnessRange(image, square);
    if (whiteText) {
      // For white text the brightest inner pixel is near white and the darkest is the fill, and
      // black text is the reverse. The thresholds leave room for antialiasing.
      QVERIFY2(lightest > 220, qPrintable(QString::number(lightest)));
      QCOMPARE(darkest, grey);
    } else {
      QVERIFY2(darkest < 35, qPrintable(QString::number(darkest)));
      QCOMPARE(lightest, grey);
    }
  }

  void labelsNameSensorAndValue() {
    grid->updateSensor(0, 0, 0.5, 0.0);
    // Uncalibrated, the raw value shows as a percentage with two decimals: 0.5 becomes 50.00 %.
    QCOMPARE(grid->cellText(0, 0), QStringLiteral("A1\n50.00 %"));
    grid->cell(7, 7).unit = QStringLiteral("kPa");
    grid->updateSensor(7, 7, 0.2, 12.5);
    // Once the square is calibrated, the calibrated value with the cell's unit replaces the
    // percentage.
    grid->setCalibration(7, 7, true);
    QCOMPARE(grid->cellText(7, 7), QStringLiteral("H8\n12.50 kPa"));
    // cell() checks its coordinates and throws for column 8.
    QVERIFY_EXCEPTION_THROWN(grid->cell(8, 0), std::out_of_range);
  }

  void boardIsCentredAlongTheLongerSide() {
    grid->resize(600, 400);
    // side 392, cells of 49: x0 = 104, y0 = 4.
    QCOMPARE(grid->cellRect(0, 0), QRectF(106, 6, 45, 45));
    QCOMPARE(grid->cellRect(7, 7), QRectF(449, 349, 45, 45));
    grid->resize(400, 600);
    // In portrait the roles swap, and the board is centred vertically.
    QCOMPARE(grid->cellRect(0, 0), QRectF(6, 106, 45, 45));
  }

  void narrowWidgetUsesTheSmallFont() {
    QVERIFY(!grid->usesSmallFont(0, 0));
    // At 150 pixels wide the squares are too small for the normal font.
    grid->resize(150, 150);
    QVERIFY(grid->usesSmallFont(0, 0));
    // The small font is three points below the normal one.
    QCOMPARE(grid->smallFont().pointSize(), grid->normalFont().pointSize() - 3);
  }

  // A value too long for its square in the normal font is shortened (fewer
  // decimals, an SI prefix) rather than set in a smaller font or cut.
  void longValuesKeepSignAndUnitInTheNormalFont_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("unit");
    QTest::newRow("negative kPa") << -1015.09 << "kPa";
    QTest::newRow("huge") << 3.4e12 << "kPa";
    QTest::newRow("negative percent") << -16.2507 << "";
  }
  void longValuesKeepSignAndUnitInTheNormalFont() {
    QFETCH(double, value);
    QFETCH(QString, unit);
    // Squares of 65 pixels, too narrow for "-1015.09 kPa" in the normal font.
    grid->resize(560, 560);
    if (unit.isEmpty()) {
      grid->updateSensor(2, 3, value, 0.0);
    } else {
      grid->cell(2, 3).unit = unit;
      grid->setCalibration(2, 3, true);
      // A calibrated square shows the fourth argument; 0.3 only sets its grey.
      grid->updateSensor(2, 3, 0.3, value);
    }
    const Grid8x8Widget::Label label = grid->cellLabel(2, 3);
    QVERIFY(!label.smallFont);
    QVERIFY(!grid->usesSmallFont(2, 3));
    const QString line = label.text.section(QLatin1Char('\n'), 1);
    QCOMPARE(label.text.section(QLatin1Char('\n'), 0, 0), QStringLiteral("C4"));
    // The minus sign must survive the shortening.
    QCOMPARE(line.startsWith(QLatin1Char('-')), value < 0);
    QVERIFY2(line.endsWith(unit.isEmpty() ? QStringLiteral(" %") : QLatin1Char(' ') + unit),
             qPrintable(line));
    // The shortened line must really fit the square's width in the normal font.
    QVERIFY2(QFontMetricsF(grid->normalFont(), grid.get()).horizontalAdvance(line) <
                 grid->cellRect(2, 3).width(),
             qPrintable(line));
  }

  void laterThemeChangesColoursButNotFonts() {
    grid->resize(600, 400);
    // This point lies in the margin left of the board, which starts at x 104, so it shows only the
    // background.
    const QPoint background(55, 205);
    QCOMPARE(guitest::render(grid.get()).pixelColor(background), QColor(255, 255, 255));

    UiTheme bigDark = UiTheme::darkTheme();
    bigDark.fontSize = 14;
    UiTheme::setCurrent(bigDark);
    QCOMPARE(guitest::render(grid.get()).pixelColor(background), QColor(16, 16, 16));
    // The fonts keep 8 points although the new theme asks for 14.
    QCOMPARE(grid->normalFont().pointSize(), 8);
  }

  // The shown widget repaints only the squares animate() finds changed and
  // copies background and grid lines from a cached layer; after every step
  // its window holds exactly what a new widget in the same state draws.
  void partialRepaintsMatchAFreshWidget() {
    // Every square gets its own raw value, 0.015 apart by index, and a calibrated value that
    // depends on its column.
    const auto fill = [](Grid8x8Widget& g, double offset) {
      for (int column = 0; column < Grid8x8Widget::Size; ++column) {
        for (int row = 0; row < Grid8x8Widget::Size; ++row)
          g.updateSensor(column, row, offset + 0.015 * (column + 8 * row), 10.0 * column);
      }
    };
    // The steps add up: the fresh widget replays every step up to the current one, so each step
    // states only its own change.
    const std::vector<std::pair<const char*, Step>> steps = {
        {"first frame", [&](Grid8x8Widget& g) { fill(g, 0.0); }},
        {"every square changes", [&](Grid8x8Widget& g) { fill(g, 0.02); }},
        {"one square, calibrated",
         [](Grid8x8Widget& g) {
           g.cell(4, 4).unit = QStringLiteral("kPa");
           g.setCalibration(4, 4, true);
         }},
        {"small board", [](Grid8x8Widget& g) { g.resize(180, 180); }},
        {"a value that fits nowhere",
         [](Grid8x8Widget& g) {
           g.cell(1, 6).unit = QStringLiteral("mN/mm2");
           g.setCalibration(1, 6, true);
           g.updateSensor(1, 6, 0.9, -1.5e12);
         }},
        {"short again",
         [](Grid8x8Widget& g) {
           g.setCalibration(1, 6, false);
           g.updateSensor(1, 6, 0.0, 0.0);
         }},
        {"dark theme", [](Grid8x8Widget&) { UiTheme::setCurrent(UiTheme::darkTheme()); }},
        {"new size", [](Grid8x8Widget& g) { g.resize(300, 260); }},
        {"light theme, one change",
         [](Grid8x8Widget& g) {
           UiTheme::setCurrent(UiTheme::lightTheme());
           g.updateSensor(7, 0, 0.9, 0.0);
         }},
    };
    // The shown window starts at 520 x 520, and the resize steps then change it.
    const QString stale = guitest::firstStaleStep(steps, QSize(520, 520));
    QVERIFY2(stale.isEmpty(), qPrintable(stale));
  }
};

QTEST_MAIN(Grid8x8WidgetTest)
#include "test_grid8x8widget.moc"
