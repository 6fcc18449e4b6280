/*
 * Qt Test cases for SensorWidget, an eight-bar display of sensor readings. They check its geometry
 * mapping, full scale, value and scale texts, colours, mouse handling of the trigger level and
 * markers, hover states and partial repaints. Each test gets a new 350 x 370 widget from init()
 * and drops it in cleanup(). initTestCase sets the C locale and the light theme and fills the
 * two-point curve. calibrateRows25 copies that curve into rows 2 and 5 with the unit "mm". The
 * guitest helpers render widgets, send mouse events and compare images.
 */
#include "guitestsupport.h"

#include "calibration/sensorcalibrator.h"
#include "numberutils.h"
#include "sensorwidget.h"
#include "uitheme.h"

#include <QFontMetricsF>
#include <QLocale>
#include <QPaintEvent>
#include <QtTest>

#include <functional>
#include <limits>
#include <memory>

namespace {

// Collects the regions a widget paints.
class PaintSpy : public QObject {
public:
  // The filter is installed when the spy is created, so every later paint event of the widget adds
  // its region to painted.
  explicit PaintSpy(QWidget* widget) { widget->installEventFilter(this); }
  QRegion painted;

protected:
  bool eventFilter(QObject*, QEvent* event) override {
    // Returning false lets the widget still handle the paint; the spy only records it.
    if (event->type() == QEvent::Paint) painted += static_cast<QPaintEvent*>(event)->region();
    return false;
  }
};

} // namespace

// A 350 x 370 widget: the bar area is 320 wide (40 per bar) and 240 high,
// from y = 130 down to y = 370.
class SensorWidgetTest : public QObject {
  Q_OBJECT

  std::unique_ptr<SensorWidget> w;
  // Last point (0.5, 10): full scale 1.2 / 0.5 * 10 = 24.
  TarnKel::SensorCalibrator curve;

  // Rows 2 and 5 calibrated with `curve`.
  void calibrateRows25() {
    for (int row : {2, 5}) {
      w->values(row).setPoints(curve);
      w->values(row).unit = QStringLiteral("mm");
    }
    // Row 0 gets the unit but no calibration points.
    w->values(0).unit = QStringLiteral("mm");
  }
  // Left margin 20 plus 40 per bar plus half a bar; row 2 gives 120.
  static double barCentre(int row) { return 20 + 40 * row + 20; }
  // A change of state to show, applied to a widget.
  using Step = std::function<void(SensorWidget&)>;

private slots:
  void initTestCase() {
    // The C locale gives '.' decimals and ',' grouping, as in "150.00 %" and "12.00 mm" below.
    QLocale::setDefault(QLocale::c());
    UiTheme::setCurrent(UiTheme::lightTheme());
    // The last point (0.5, 10) sets full scale; the first is only used by calibrate() and by the
    // copied point lists.
    curve.addPoint({0.25f, 5.0f});
    curve.addPoint({0.5f, 10.0f});
  }

  void init() {
    // A new widget per test keeps the level, markers and hover state from leaking between tests.
    w = std::make_unique<SensorWidget>();
    w->resize(350, 370);
  }
  void cleanup() { w.reset(); }

  void levelAndValueMapping() {
    // y = 370 - level * 240, so level 0 is the bottom at 370, level 1 the top at 130, and 0.5
    // gives 250. The inverse gives (370 - 190) / 240 = 0.75.
    QCOMPARE(w->levelToY(0.0), 370.0);
    QCOMPARE(w->levelToY(1.0), 130.0);
    QCOMPARE(w->levelToY(0.5), 250.0);
    QCOMPARE(w->yToLevel(190.0), 0.75);
    // 12 of 24 is level 0.5, so y is 250.
    QCOMPARE(w->valueToY(12.0, 24.0), 250.0);
    // Values above full scale stick to the top; below zero they are not clamped.
    QCOMPARE(w->valueToY(48.0, 24.0), 130.0);
    // -6 / 24 = -0.25, so y is 370 + 0.25 * 240 = 430, below the bar area.
    QCOMPARE(w->valueToY(-6.0, 24.0), 430.0);
    // 190 is level 0.75, and 0.75 * 24 = 18.
    QCOMPARE(w->yToValue(190.0, 24.0), 18.0);
  }

  void barAndTextRectangles() {
    // The bar's x is 20 + 40 * row, its top is at levelToY(level) and its height is 240 * level.
    // Row 2 at 0.5 gives (100, 250, 40, 120), and level 0 gives an empty rectangle on the
    // baseline.
    QCOMPARE(w->sensorRect(2, 0.5), QRectF(100, 250, 40, 120));
    QCOMPARE(w->sensorRect(7, 1.0), QRectF(300, 130, 40, 240));
    QCOMPARE(w->sensorRect(0, 0.0), QRectF(20, 370, 40, 0));
    // Value text lines are 14 high, starting at y = 5, one per row: row 3 starts at 5 + 3 * 14 =
    // 47.
    QCOMPARE(w->sensorValueRect(3), QRectF(20, 47, 320, 14));
  }

  void singleModeSpansTheWholeArea() {
    w->setSingleMode(true, 3);
    QCOMPARE(w->shownRows(), std::vector<int>{3});
    QCOMPARE(w->sensorRect(3, 1.0), QRectF(20, 130, 320, 240));
    // In single mode the one shown row uses the first text line, at y = 5.
    QCOMPARE(w->sensorValueRect(3), QRectF(20, 5, 320, 14));
    w->setSingleMode(false, 3);
    QCOMPARE(w->shownRows().size(), size_t(8));
  }

  void fullScaleFromLastCalibrationPoint() {
    // numeric_limits<double>::min(), the smallest positive normal double, is what the widget and
    // its rows return when there is no full scale.
    const double none = std::numeric_limits<double>::min();
    QCOMPARE(w->values(0).maxValue(), none);
    QCOMPARE(w->maxValue(), none);
    // Full scale is 1.2 / x * y of the last point: (0.5, 10) gives 24 and (1.0, 10) gives 12. A
    // last x of 0.000005 gives no full scale at all.
    w->values(1).points = {{0.5, 10.0}};
    w->values(4).points = {{1.0, 10.0}};
    w->values(6).points = {{0.000005, 10.0}};
    QCOMPARE(w->values(1).maxValue(), 24.0);
    QCOMPARE(w->values(6).maxValue(), none);
    // The widget's full scale is the largest among the shown rows: 24 from row 1.
    QCOMPARE(w->maxValue(), 24.0);
    // Only the shown rows count.
    w->setSingleMode(true, 4);
    // With row 4 the only row shown, its 12 is the full scale.
    QCOMPARE(w->maxValue(), 12.0);
  }

  void uncalibratedOverloadFillsBarWithRedGradient() {
    // Uncalibrated rows scale raw readings against 1.2. 0.6 is level 0.5; 1.5 would be 1.25, but
    // the bar stops at 1.0. Its text shows raw * 100 as percent.
    w->updateSensor(1, 1.5, 1.5);
    w->updateSensor(3, 0.6, 0.6);
    QCOMPARE(w->barLevel(1, w->maxValue()), 1.0);
    QCOMPARE(w->barLevel(3, w->maxValue()), 0.5);
    QCOMPARE(w->valueText(1), QStringLiteral("150.00 %"));

    const QImage image = guitest::render(w.get());
    // Three pixels below the top of the overloaded bar the fill must be strongly red. The normal
    // bar at y = 300 is plain active colour.
    const QColor top = image.pixelColor(int(barCentre(1)), 133);
    QVERIFY2(top.red() > 200 && top.blue() < 60, qPrintable(top.name()));
    const QColor plain = image.pixelColor(int(barCentre(3)), 300);
    QCOMPARE(plain.rgba(), UiTheme::current().activeSensorColor.rgba());
  }

  void calibratedValueUsesFullScaleAndUnit() {
    calibrateRows25();
    // setPoints copies the curve's points into the row as double pairs.
    QCOMPARE(w->values(2).points, (std::vector<std::pair<double, double>>{{0.25, 5}, {0.5, 10}}));
    QCOMPARE(w->maxValue(), 24.0);
    // The curve extrapolates 0.6 to 12: half of full scale, half the bar area.
    const float raw = 0.6f;
    w->updateSensor(2, raw, curve.calibrate(raw));
    QCOMPARE(w->barLevel(2, w->maxValue()), 0.5);
    QCOMPARE(w->valueText(2), QStringLiteral("12.00 mm"));
    const QImage image = guitest::render(w.get());
    // y = 256 lies just inside the bar, whose top is at 250; y = 244 lies just above it.
    QCOMPARE(image.pixelColor(int(barCentre(2)), 256).rgba(),
             UiTheme::current().activeSensorColor.rgba());
    QVERIFY(image.pixelColor(int(barCentre(2)), 244).rgba() !=
            UiTheme::current().activeSensorColor.rgba());

    // A negative level is not clamped from below.
    w->updateSensor(5, 0.1, -6.0);
    // -6 / 24 = -0.25.
    QCOMPARE(w->barLevel(5, w->maxValue()), -0.25);
  }

  // A column too narrow for "-1,015.09 kPa": the text drawn is a shorter
  // form that keeps the minus sign and the whole unit, and no part of it
  // runs off either edge.
  void narrowColumnKeepsSignAndUnitOfLongValues_data() {
    // An empty unit leaves the row uncalibrated, so its text ends in "%".
    QTest::addColumn<bool>("single");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("unit");
    QTest::newRow("negative kPa") << true << -1015.09 << "kPa";
    QTest::newRow("percent") << true << 16.2507 << "";
    QTest::newRow("huge") << true << 3.4e12 << "kPa";
    QTest::newRow("long unit") << true << -12.5 << "mN/mm2";
    QTest::newRow("normal mode") << false << -1015.09 << "kPa";
  }
  void narrowColumnKeepsSignAndUnitOfLongValues() {
    QFETCH(bool, single);
    QFETCH(double, value);
    QFETCH(QString, unit);
    // At 64 pixels wide, the value text has far less room than "-1,015.09 kPa" needs.
    w->resize(64, 370);
    w->setColumn(0);
    w->setSingleMode(single, 0);
    if (!unit.isEmpty()) {
      w->values(0).setPoints(curve);
      w->values(0).unit = unit;
    }
    w->updateSensor(0, 0.1, value);
    const QString shown = w->shownValueText(0);
    // The text may start with the sensor name followed by two spaces; the last section is the
    // number and its unit.
    const QString number = shown.section(QStringLiteral("  "), -1);
    const QString ending = unit.isEmpty() ? QStringLiteral("%") : unit;
    // The unit follows either a space, or a line break when the text takes two lines.
    QVERIFY2(number.endsWith(QLatin1Char(' ') + ending) || number.endsWith('\n' + ending),
             qPrintable(shown));
    QCOMPARE(number.startsWith(QLatin1Char('-')), value < 0);
    const QFontMetricsF metrics(QFont(UiTheme::current().fontFamily, UiTheme::current().fontSize),
                                w.get());
    // The width is measured with the theme font that the widget draws with, and must leave 4
    // pixels of the widget's width free.
    const double textWidth = NumberUtils::textWidth(shown, metrics);
    QVERIFY2(textWidth <= w->width() - 4, qPrintable(shown));

    // Drawn whole: the text's blue spans its full width, inside the widget.
    const QImage image = guitest::render(w.get());
    // Pixels whose blue exceeds red by 60 or more count as text. The scan covers the two text
    // lines from the row's value rectangle to find the leftmost and rightmost ones.
    int left = w->width();
    int right = -1;
    const int top = int(w->sensorValueRect(0).top());
    for (int y = top; y < top + 2 * SensorWidget::TextLineHeight; ++y) {
      for (int x = 0; x < w->width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        if (c.blue() - c.red() < 60) continue;
        left = std::min(left, x);
        right = std::max(right, x);
      }
    }
    // The drawn span must come within 3 pixels of the measured width, so the text was not clipped
    // at either edge.
    QVERIFY2(right - left + 1 >= textWidth - 3,
             qPrintable(QStringLiteral("%1: %2 ... %3").arg(shown).arg(left).arg(right)));
  }

  void namesAndScale() {
    w->setColumn(2);
    QCOMPARE(w->sensorName(4), QStringLiteral("C5"));
    // Bars of 40 pixels carry the whole name, above the bar.
    QCOMPARE(w->shownName(4), QStringLiteral("C5"));
    // The name box matches its bar: x = 20 + 4 * 40 = 180, 40 wide, 14 high, ending 2 pixels above
    // the bar area at 130.
    QCOMPARE(w->nameRect(4), QRectF(180, 114, 40, 14));
    w->resize(120, 370);
    // In a 120-wide widget the bar keeps only "5", and the full name moves to the front of the
    // value line, before two spaces.
    QCOMPARE(w->shownName(4), QStringLiteral("5"));
    QVERIFY(w->shownValueText(4).startsWith(QStringLiteral("C5  ")));

    // Uncalibrated: raw percent up to 120 % at the top.
    std::vector<QString> texts;
    for (const SensorWidget::ScaleMark& mark : w->scaleMarks(w->maxValue()))
      texts.push_back(mark.text);
    // Uncalibrated marks go from 120 % down in steps of 30. Each has three significant digits, so
    // 120 has no decimals and 90.0 has one.
    QCOMPARE(texts, (std::vector<QString>{"120 %", "90.0 %", "60.0 %", "30.0 %"}));
    calibrateRows25();
    texts.clear();
    for (const SensorWidget::ScaleMark& mark : w->scaleMarks(w->maxValue()))
      texts.push_back(mark.text);
    // With full scale 24 the marks are 24, 18, 12 and 6, printed with three significant digits.
    QCOMPARE(texts, (std::vector<QString>{"24.0 mm", "18.0 mm", "12.0 mm", "6.00 mm"}));
    // Each text sits above its line, the top one below it.
    const auto marks = w->scaleMarks(w->maxValue());
    // The top mark's line is at 130, and its text starts one pixel below it. The 12.0 mark's line
    // is at 250, and its text ends one pixel above it.
    QCOMPARE(w->scaleTextRect(marks[0]).top(), 131.0);
    QCOMPARE(w->scaleTextRect(marks[2]).bottom(), 249.0);
    // A narrow bar keeps the numbers without the unit, a very narrow one none.
    w->resize(62, 370);
    // At 62 wide the numbers lose their unit; at 30 wide mark texts are empty.
    QCOMPARE(w->scaleMarks(w->maxValue())[1].text, QStringLiteral("18.0"));
    w->resize(30, 370);
    QCOMPARE(w->scaleMarks(w->maxValue())[1].text, QString());
  }

  void typedLevelFixesTheLine() {
    calibrateRows25();
    w->setTriggerLevelVisible(true);
    w->setTriggerLevel(6.0f);
    QVERIFY(w->levelSet());
    // 6 of 24 is a quarter of scale: y = 370 - 0.25 * 240 = 310.
    QCOMPARE(w->triggerLevelY(w->maxValue()), 310.0);
  }

  void oddValuesPaintWithoutFailing() {
    calibrateRows25();
    w->setShowCalibrationPoints(true);
    w->setTriggerLevelVisible(true);
    // An infinite calibration point, NaN raw input and ±1e300 values must still paint to a
    // non-null image.
    w->values(5).points.push_back({0.6, std::numeric_limits<double>::infinity()});
    w->updateSensor(0, std::numeric_limits<double>::quiet_NaN(), 0.0);
    w->updateSensor(2, 0.5, -1e300);
    w->updateSensor(5, 1e300, std::numeric_limits<double>::quiet_NaN());
    QVERIFY(!guitest::render(w.get()).isNull());
  }

  void triggerLevelNeedsACalibratedSensor() {
    w->setTriggerLevelVisible(true);
    // Without a calibrated row the line is not shown, and a click in the marker band changes
    // nothing.
    QVERIFY(!w->isTriggerLevelVisible());
    guitest::press(w.get(), QPointF(barCentre(2), 246));
    QVERIFY(!w->levelSet());
    QVERIFY(!w->values(2).trigger);
    calibrateRows25();
    // The earlier request takes effect once rows have points.
    QVERIFY(w->isTriggerLevelVisible());
    w->setTriggerLevelVisible(false);
    QVERIFY(!w->isTriggerLevelVisible());
  }

  // The level line starts at half scale, y = 250; a click in the 8 pixels
  // above it toggles the marker of the bar under the mouse.
  void markerClicks_data() {
    QTest::addColumn<QPointF>("pos");
    QTest::addColumn<bool>("row2");
    QTest::addColumn<bool>("row5");
    // The band runs from y = 242 to the line at 250, both ends included. 241.5 still falls inside,
    // while 241 and 251 fall outside.
    QTest::newRow("centre of row 2") << QPointF(barCentre(2), 246) << true << false;
    QTest::newRow("on the line") << QPointF(barCentre(2), 250) << true << false;
    QTest::newRow("top of the band") << QPointF(barCentre(2), 242) << true << false;
    QTest::newRow("half pixel rounds up into band")
        << QPointF(barCentre(2), 241.5) << true << false;
    QTest::newRow("above the band") << QPointF(barCentre(2), 241) << false << false;
    QTest::newRow("below the line") << QPointF(barCentre(2), 251) << false << false;
    // x = 220 is the first pixel of row 5: 20 + 5 * 40.
    QTest::newRow("left edge of row 5") << QPointF(220, 246) << false << true;
    QTest::newRow("uncalibrated row 3") << QPointF(barCentre(3), 246) << false << false;
  }
  void markerClicks() {
    QFETCH(QPointF, pos);
    QFETCH(bool, row2);
    QFETCH(bool, row5);
    calibrateRows25();
    w->setTriggerLevelVisible(true);
    // Before any level is set, the line stands at half of 24, which is y = 250.
    QCOMPARE(w->triggerLevelY(w->maxValue()), 250.0);

    guitest::press(w.get(), pos);
    QCOMPARE(w->values(2).trigger, row2);
    QCOMPARE(w->values(5).trigger, row5);
    if (row2 || row5) {
      // The first click fixes the half-scale position as the level.
      QVERIFY(w->levelSet());
      // The half-scale value is 12.
      QCOMPARE(w->triggerLevel(), 12.0f);
    } else {
      QVERIFY(!w->levelSet());
    }
    guitest::release(w.get(), pos);
    // A second press on the same spot toggles the marker off again.
    guitest::press(w.get(), pos);
    QVERIFY(!w->values(2).trigger);
    QVERIFY(!w->values(5).trigger);
  }

  void rightButtonDoesNothing() {
    calibrateRows25();
    w->setTriggerLevelVisible(true);
    guitest::press(w.get(), QPointF(barCentre(2), 246), Qt::RightButton);
    QVERIFY(!w->values(2).trigger);
  }

  void levelDragFollowsTheMouseWithinTheBarArea() {
    calibrateRows25();
    w->setTriggerLevelVisible(true);
    // x = 7 is left of the bar area, which starts at 20, on the line's y of 250.
    const QPointF handle(7, 250);
    QVERIFY(w->triggerLevelHandleRect(w->maxValue()).contains(handle));

    QSignalSpy moved(w.get(), &SensorWidget::triggerLevelChanged);
    guitest::press(w.get(), handle);
    QVERIFY(w->dragging());
    guitest::move(w.get(), QPointF(7, 190), Qt::LeftButton);
    QVERIFY(w->levelSet());
    // y = 190 maps to 18, as yToValue showed.
    QCOMPARE(w->triggerLevel(), 18.0f);
    // One move emits exactly one triggerLevelChanged, carrying the new value.
    QCOMPARE(moved.size(), 1);
    QCOMPARE(moved[0][0].toFloat(), 18.0f);
    QVERIFY(w->toolTipVisible());
    QCOMPARE(w->toolTipText(), QStringLiteral("18.00 mm"));
    // The tooltip sits above the mouse, at 180 for a mouse y of 190.
    QCOMPARE(w->toolTipY(), 180);

    guitest::move(w.get(), QPointF(7, 40), Qt::LeftButton);
    // Above the bar area the level stops at full scale, 24.
    QCOMPARE(w->triggerLevel(), 24.0f);
    guitest::move(w.get(), QPointF(7, 500), Qt::LeftButton);
    // Below the bar area it stops at 0.2, not 0; its line is at 370 - 0.2 / 24 * 240 = 368.
    QCOMPARE(w->triggerLevel(), 0.2f);
    QVERIFY(qAbs(w->triggerLevelY(w->maxValue()) - 368.0) < 1e-3);

    guitest::release(w.get(), QPointF(7, 500));
    QVERIFY(!w->dragging());
    QVERIFY(!w->toolTipVisible());
    guitest::move(w.get(), QPointF(200, 200));
    // After the release, mouse moves leave the level alone.
    QCOMPARE(w->triggerLevel(), 0.2f);

    w->values(2).trigger = true;
    // The reset clears the fixed level back to 0 and drops every marker.
    w->resetTriggerState();
    QVERIFY(!w->levelSet());
    QCOMPARE(w->triggerLevel(), 0.0f);
    QVERIFY(!w->values(2).trigger);
  }

  // Before any level is fixed the line stands at half scale, and hovering the
  // handle names that value, not the unset level 0.
  void hoveringTheHandleShowsTheLineValue() {
    calibrateRows25();
    w->setTriggerLevelVisible(true);
    // y = 252 is near enough to the handle to show its tooltip; y = 260 is not.
    guitest::move(w.get(), QPointF(7, 252));
    QVERIFY(w->toolTipVisible());
    QCOMPARE(w->toolTipText(), QStringLiteral("12.00 mm"));
    QVERIFY(!w->levelSet());
    guitest::move(w.get(), QPointF(7, 260));
    QVERIFY(!w->toolTipVisible());
  }

  void armedBlocksTriggerEditing() {
    calibrateRows25();
    w->setTriggerLevelVisible(true);
    w->setArmed(true);
    // While armed, neither marker clicks nor handle drags have any effect.
    guitest::press(w.get(), QPointF(barCentre(2), 246));
    QVERIFY(!w->values(2).trigger);
    guitest::press(w.get(), QPointF(7, 250));
    QVERIFY(!w->dragging());
    guitest::move(w.get(), QPointF(7, 190), Qt::LeftButton);
    QVERIFY(!w->levelSet());
  }

  void hoverFollowsBarsAndValueLines() {
    // An inactive row stays inactive under the mouse, while others go from active to hovered.
    w->values(6).state = SensorWidgetSingleValues::Inactive;
    guitest::move(w.get(), QPointF(barCentre(2), 300));
    QCOMPARE(w->values(2).state, SensorWidgetSingleValues::Hovered);
    QCOMPARE(w->values(4).state, SensorWidgetSingleValues::Active);

    // The value text line of row 4 lies above the bars.
    guitest::move(w.get(), QPointF(barCentre(2), 5 + 14 * 4 + 7));
    QCOMPARE(w->values(2).state, SensorWidgetSingleValues::Active);
    QCOMPARE(w->values(4).state, SensorWidgetSingleValues::Hovered);

    guitest::move(w.get(), QPointF(barCentre(6), 300));
    QCOMPARE(w->values(6).state, SensorWidgetSingleValues::Inactive);
    QCOMPARE(w->values(4).state, SensorWidgetSingleValues::Active);

    guitest::move(w.get(), QPointF(barCentre(1), 300));
    // Leaving the widget must clear the hover from every row.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(w.get(), &leave);
    for (int row = 0; row < SensorWidget::RowCount; ++row)
      QVERIFY(w->values(row).state != SensorWidgetSingleValues::Hovered);
  }

  void sensorColoursFollowStateAndTheme() {
    w->values(0).state = SensorWidgetSingleValues::Inactive;
    w->values(1).state = SensorWidgetSingleValues::Hovered;
    UiTheme::setCurrent(UiTheme::darkTheme());
    const UiTheme& t = UiTheme::current();
    // Each state maps to its theme colour. The hovered row's outline uses the active outline
    // colour.
    QCOMPARE(w->sensorColor(0), t.inactiveSensorColor);
    QCOMPARE(w->sensorColor(1), t.hoverSensorColor);
    QCOMPARE(w->sensorColor(2), t.activeSensorColor);
    QCOMPARE(w->sensorOutlineColor(0), t.inactiveOutlineColor);
    QCOMPARE(w->sensorOutlineColor(1), t.activeOutlineColor);
    // Sets back the light theme, since the theme is global.
    UiTheme::setCurrent(UiTheme::lightTheme());
  }

  // The point (0.5, 10) sits at y = 370 - 10 / 24 * 240 = 270.
  void calibrationPointToolTip_data() {
    QTest::addColumn<double>("mouseY");
    QTest::addColumn<bool>("shown");
    QTest::newRow("on the point") << 270.0 << true;
    // The tooltip shows within 3 pixels of the point: 273 does, 274 does not.
    QTest::newRow("3 pixels below") << 273.0 << true;
    QTest::newRow("4 pixels below") << 274.0 << false;
    QTest::newRow("3 pixels above") << 267.0 << true;
  }
  void calibrationPointToolTip() {
    QFETCH(double, mouseY);
    QFETCH(bool, shown);
    calibrateRows25();
    w->setShowCalibrationPoints(true);
    guitest::move(w.get(), QPointF(barCentre(2), mouseY));
    QCOMPARE(w->toolTipVisible(), shown);
    if (!shown) return;
    // The raw x of 0.5 is shown as 50%.
    QCOMPARE(w->toolTipText(), QStringLiteral("50% = 10.00 mm"));
    QCOMPARE(w->toolTipY(), int(mouseY) - 3);
  }

  // A bar is repainted once an edge has moved by a pixel: the strips between
  // the old and the new edges, with room for the antialiased outline.
  void barChangeCoversTheMovedEdges_data() {
    QTest::addColumn<QRectF>("before");
    QTest::addColumn<QRectF>("after");
    QTest::addColumn<QRegion>("changed");
    const QRectF bar(20, 250, 40, 120);
    QTest::newRow("unchanged") << bar << bar << QRegion();
    QTest::newRow("top up by half a pixel") << bar << bar.adjusted(0, -0.5, 0, 0) << QRegion();
    QTest::newRow("top up by a pixel")
        << bar << bar.adjusted(0, -1, 0, 0) << QRegion(18, 247, 44, 5);
    QTest::newRow("top down by 10.5")
        << bar << bar.adjusted(0, 10.5, 0, 0) << QRegion(18, 248, 44, 15);
    QTest::newRow("bottom of a negative bar")
        << QRectF(20, 370, 40, 60) << QRectF(20, 370, 40, 30) << QRegion(18, 398, 44, 34);
    QTest::newRow("sideways") << bar << bar.translated(40, 0)
                              << (QRegion(18, 248, 44, 124) + QRegion(58, 248, 44, 124));
  }
  void barChangeCoversTheMovedEdges() {
    QFETCH(QRectF, before);
    QFETCH(QRectF, after);
    QFETCH(QRegion, changed);
    QCOMPARE(SensorWidget::barChange(before, after), changed);
  }

  // The shown widget repaints only what animate() finds changed and copies
  // background and grid from a cached layer; after every step its window
  // holds exactly what a new widget in the same state draws, so neither a
  // missed repaint nor a stale layer goes unseen.
  void partialRepaintsMatchAFreshWidget() {
    // firstStaleStep applies each step in order to a shown widget and to a new one. It returns the
    // name of the first step where they differ, or an empty string.
    const std::vector<std::pair<const char*, Step>> steps = {
        {"first frame",
         [this](SensorWidget& s) {
           s.setColumn(2);
           for (int row : {2, 5}) {
             s.values(row).setPoints(curve);
             s.values(row).unit = QStringLiteral("mm");
           }
           for (int row = 0; row < SensorWidget::RowCount; ++row)
             s.updateSensor(row, 0.1 * row, curve.calibrate(float(0.1 * row)));
         }},
        {"every bar and text moves",
         [this](SensorWidget& s) {
           for (int row = 0; row < SensorWidget::RowCount; ++row)
             s.updateSensor(row, 0.07 + 0.1 * row, curve.calibrate(float(0.07 + 0.1 * row)));
         }},
        {"overload", [](SensorWidget& s) { s.updateSensor(6, 1.3, 1.3); }},
        {"hovered and inactive rows",
         [](SensorWidget& s) {
           s.values(1).state = SensorWidgetSingleValues::Hovered;
           s.values(4).state = SensorWidgetSingleValues::Inactive;
         }},
        {"trigger level and a marker",
         [](SensorWidget& s) {
           s.setTriggerLevelVisible(true);
           s.setTriggerLevel(6.0f);
           s.values(2).trigger = true;
         }},
        {"calibration points", [](SensorWidget& s) { s.setShowCalibrationPoints(true); }},
        {"armed", [](SensorWidget& s) { s.setArmed(true); }},
        {"dark theme", [](SensorWidget&) { UiTheme::setCurrent(UiTheme::darkTheme()); }},
        {"new size", [](SensorWidget& s) { s.resize(300, 420); }},
        {"single bar", [](SensorWidget& s) { s.setSingleMode(true, 2); }},
        {"light theme and a new value",
         [this](SensorWidget& s) {
           UiTheme::setCurrent(UiTheme::lightTheme());
           s.updateSensor(2, 0.9, curve.calibrate(0.9f));
         }},
        {"below zero", [](SensorWidget& s) { s.updateSensor(2, 0.0, -3.0); }},
    };
    const QString stale = guitest::firstStaleStep(steps, QSize(350, 370));
    QVERIFY2(stale.isEmpty(), qPrintable(stale));
  }

  // 0.001 of the raw range is a fifth of a pixel: the value text changes at
  // once, the bar when the moves add up to a pixel.
  void barWaitsForAWholePixel() {
    SensorWidget shown;
    shown.resize(350, 370);
    shown.setSingleMode(true, 0);
    // Uncalibrated, the bar height is raw / 1.2 * 240, so a step of 0.001 moves it by 0.2 pixel
    // and five steps make one pixel.
    shown.updateSensor(0, 0.5, 0.5);
    shown.show();
    QVERIFY(QTest::qWaitForWindowExposed(&shown));
    shown.animate();
    // Flushes pending paints so the spy starts from a settled window.
    guitest::onScreen(&shown);
    PaintSpy spy(&shown);
    // The bar area is everything from BarTop down, across the whole width.
    const QRect bars(0, SensorWidget::BarTop, shown.width(), shown.height() - SensorWidget::BarTop);
    for (int step = 1; step <= 5; ++step) {
      spy.painted = QRegion();
      shown.updateSensor(0, 0.5 + 0.001 * step, 0.5 + 0.001 * step);
      shown.animate();
      guitest::onScreen(&shown);
      QVERIFY(spy.painted.intersects(shown.sensorValueRect(0).toRect()));
      // The bar area is repainted only at step 5, when the edge has moved a whole pixel.
      QCOMPARE(spy.painted.intersects(bars), step == 5);
    }
    SensorWidget fresh;
    fresh.resize(350, 370);
    fresh.setSingleMode(true, 0);
    fresh.updateSensor(0, 0.505, 0.505);
    // A new widget at the final 0.505 must match the window exactly, so the skipped bar repaints
    // left nothing stale.
    QVERIFY(guitest::difference(guitest::onScreen(&shown), guitest::render(&fresh)).isEmpty());
  }
};

// Runs the slots with init() and cleanup() around each test.
QTEST_MAIN(SensorWidgetTest)
#include "test_sensorwidget.moc"
