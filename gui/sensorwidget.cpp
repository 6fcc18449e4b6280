/*
 * Draws one column of up to eight sensor bars with value texts, names, a value scale, calibration
 * ticks and a mouse-driven trigger level. updateSensor and the setters only store state, and so do
 * the mouse handlers. animate() then compares a FrameLook of whole-widget state with the last one
 * drawn: a difference repaints everything, otherwise each row's RowLook is compared with drawnRows
 * and only the changed pixels are queued. paintEvent draws the backdrop layer and then only the
 * parts whose areas meet the dirty region. Fitted value texts, names and scale marks are cached in
 * mutable members keyed on the inputs they depend on, so painting and animate() share one layout.
 */
#include "sensorwidget.h"

#include "calibration/sensorcalibrator.h"
#include "colorutils.h"
#include "numberutils.h"
#include "uitheme.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Lower bound for every full scale, so that value / fullScale in valueToY and barLevel never
// divides by zero.
constexpr double smallestPositive = std::numeric_limits<double>::min();

// Raw value that maps to the top of the bar area.
constexpr double rawFullScale = 1.2;
// Above this raw value a bar is drawn with the red overload gradient.
constexpr double rawOverload = 1.1;

// Truncates towards zero. Huge or not finite inputs (from odd calibration
// data) are pinned to +-limit first, so that the conversion stays defined.
int truncated(double v, double limit) {
  // std::clamp passes NaN through unchanged, and casting NaN to int is undefined, so NaN is
  // handled before clamping.
  if (std::isnan(v)) return 0;
  // The cast truncates towards zero, for example 3.7 gives 3 and -2.9 gives -2, while 1e12 with
  // limit 1e6 gives 1000000.
  return static_cast<int>(std::clamp(v, -limit, limit));
}

// A computed coordinate as a whole pixel; far off the widget stays far off.
int toPixel(double v) { return truncated(v, 1.0e6); }

// Mouse positions count in whole pixels, halves rounded upwards.
QPointF roundedPos(const QMouseEvent* event) {
  // localPos is fractional on high-DPI screens; hover and hit tests compare against whole-pixel
  // positions.
  const QPointF p = event->localPos();
  // floor(v + 0.5) rounds halves up in both signs, for example 2.5 gives 3 and -2.5 gives -2.
  return {std::floor(p.x() + 0.5), std::floor(p.y() + 0.5)};
}

// Both edges count, so a point exactly on a bar's left or right border is inside.
bool withinXRange(const QRectF& r, double x) { return x >= r.x() && x <= r.x() + r.width(); }

// Levels of the value scale, top first; the bottom is 0 and needs no text.
constexpr double ScaleLevels[] = {1.0, 0.75, 0.5, 0.25};
// A bar area lower than this many text lines gets no scale.
constexpr int ScaleMinLines = 5;
// Value texts keep this far from the widget's edges.
constexpr double TextPadding = 2.0;
// Pixels around a changed shape that its antialiased edges may reach.
constexpr int EdgeRoom = 2;

// Shapes at huge or not finite values (a trigger level far off the scale)
// are pinned near the widget first, so that their whole-pixel rectangle
// stays defined.
QRect withRoom(const QRectF& r) {
  // clamp would pass NaN through, so NaN goes to 0 first.
  const auto near = [](double v) { return std::isnan(v) ? 0.0 : std::clamp(v, -1.0e6, 1.0e6); };
  const QRectF pinned(QPointF(near(r.left()), near(r.top())),
                      QPointF(near(r.right()), near(r.bottom())));
  // toAlignedRect takes the smallest whole-pixel rectangle that covers r, and it then grows by
  // EdgeRoom on every side. For example, (10.3, 5.0, 4.4 x 2.0) becomes x 10..15, y 5..7, and then
  // (8, 3, 9 x 6).
  return pinned.toAlignedRect().adjusted(-EdgeRoom, -EdgeRoom, EdgeRoom, EdgeRoom);
}

// Rows from y0 to y1 (either order) across left ... right, with room.
QRect strip(double y0, double y1, double left, double right) {
  // min/max order the rows, so a bar edge that moved up and one that moved down give the same
  // strip.
  return withRoom(QRectF(QPointF(left, std::min(y0, y1)), QPointF(right, std::max(y0, y1))));
}

} // namespace

// Full scale of a calibrated row is the line through the origin and the last point, taken at raw
// 1.2. For example, a last point (1.0, 50) gives 1.2 / 1.0 * 50 = 60.
double SensorWidgetSingleValues::maxValue() const {
  if (points.empty()) return smallestPositive;
  const auto& [lastRaw, lastCalibrated] = points.back();
  // A last raw value at or near zero would make the slope blow up, so such a row counts as having
  // no scale.
  if (std::abs(lastRaw) <= 0.00001) return smallestPositive;
  return rawFullScale / lastRaw * lastCalibrated;
}

void SensorWidgetSingleValues::setPoints(const TarnKel::SensorCalibrator& curve) {
  // Cleared first, so calling again replaces the points rather than appending to them.
  points.clear();
  for (const TarnKel::CalibrationPoint& p : curve.points())
    points.emplace_back(double(p.x), double(p.y));
}

SensorWidget::SensorWidget(QWidget* parent) : QWidget(parent) {
  // The background covers every pixel, so nothing behind needs painting first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Without tracking, mouseMoveEvent arrives only while a button is held, and there would be no
  // hover colours or point tooltips.
  setMouseTracking(true);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  // Starts in normal mode with rows 0..7 shown, so rows is never empty after construction.
  setSingleMode(false, 0);
}

void SensorWidget::updateSensor(int row, double raw, double calibrated) {
  // at() throws std::out_of_range for a row outside 0..7, and nothing is repainted here.
  auto& r = records.at(row);
  r.raw = raw;
  r.calibrated = calibrated;
}

bool SensorWidget::RowLook::sameStyle(const RowLook& other) const {
  // Only colours and the overload flag count as style. Bar geometry and text are compared
  // separately in rowChange.
  return fill == other.fill && outline == other.outline && overload == other.overload;
}

bool SensorWidget::FrameLook::operator==(const FrameLook& o) const {
  // std::tie compares member by member. A field added to FrameLook must appear in both lists, or a
  // change of it never triggers the full repaint.
  return std::tie(size, theme, rows, column, fullScale, scaleRow, scaleUnit, marks, level, levelY,
                  armed, tip, tipText, tipY) ==
         std::tie(o.size, o.theme, o.rows, o.column, o.fullScale, o.scaleRow, o.scaleUnit, o.marks,
                  o.level, o.levelY, o.armed, o.tip, o.tipText, o.tipY);
}

void SensorWidget::animate() {
  // The hidden path resets drawnFrame to defaults (size invalid, theme -1), so the first call
  // after showing always takes the full-repaint branch below and refills drawnRows.
  if (!isVisible()) {
    // Showing paints the whole widget; the next call starts from there.
    drawnFrame = FrameLook();
    return;
  }
  const FrameLook frame = frameLook();
  // On any frame change every row's look is recorded as drawn and the whole widget is repainted,
  // so no per-row diff is needed.
  if (!(frame == drawnFrame)) {
    drawnFrame = frame;
    for (int row : rows)
      drawnRows[size_t(row)] = rowLook(row, frame.fullScale);
    update();
    return;
  }
  // Otherwise the changed pixels of all shown rows are collected. rowChange also stores each new
  // look as drawn.
  QRegion changed;
  for (int row : rows)
    changed += rowChange(row, rowLook(row, frame.fullScale));
  // withRoom may reach past the widget's edges, so the region is clipped to rect().
  if (!changed.isEmpty()) update(changed & rect());
}

SensorWidget::RowLook SensorWidget::rowLook(int row, double fullScale) const {
  RowLook look;
  look.bar = barRect(row, fullScale);
  // Colours are compared as RGBA values, so an alpha change in the theme also counts as a restyle.
  look.fill = sensorColor(row).rgba();
  look.outline = sensorOutlineColor(row).rgba();
  look.overload = records.at(row).raw > rawOverload;
  // Uses the cached fit, so repeated calls with an unchanged value do not measure text again.
  const FittedValue& value = fittedValue(row);
  look.text = value.text;
  look.font = value.font;
  look.textArea = value.area;
  return look;
}

SensorWidget::FrameLook SensorWidget::frameLook() const {
  FrameLook look;
  look.size = size();
  look.theme = UiTheme::revision();
  look.rows = rows;
  look.column = sensorColumn;
  look.fullScale = maxValue();
  look.scaleRow = scaleRow();
  // The unit is part of the frame only when a calibrated row drives the scale, because the scale
  // texts carry it.
  if (look.scaleRow >= 0) look.scaleUnit = records.at(look.scaleRow).unit;
  for (int row : rows) {
    const auto& r = records.at(row);
    // -1 ends a row's ticks; then its marker: none, open or filled.
    if (showPoints) {
      // Ticks are stored as the same whole pixels paintPoints draws, so only a visible move of a
      // tick forces a repaint.
      for (const auto& point : r.points)
        look.marks.push_back(toPixel(valueToY(point.second, look.fullScale)));
    }
    const bool marker = !r.points.empty() && r.state != SensorWidgetSingleValues::Inactive;
    // For example, a row with ticks at y 300 and 200 and a triggered marker adds {300, 200, -1,
    // 2}, and an uncalibrated or inactive row ends in {-1, 0}. The separator keeps rows apart even
    // when showPoints is off and no ticks are added.
    look.marks.insert(look.marks.end(), {-1, marker ? 1 + int(r.trigger) : 0});
  }
  look.level = isTriggerLevelVisible();
  look.levelY = triggerLevelY(look.fullScale);
  look.armed = isArmed;
  look.tip = tipVisible;
  look.tipText = tipText;
  look.tipY = tipY;
  return look;
}

QRegion SensorWidget::rowChange(int row, const RowLook& now) {
  // A reference into drawnRows: the assignment below records the new look as drawn.
  RowLook& shown = drawnRows[size_t(row)];
  const bool restyled = !now.sameStyle(shown);
  QRegion changed;
  // The old text's pixels go as the new one's come.
  if (restyled || now.text != shown.text || now.font != shown.font)
    changed = QRegion(shown.textArea) + now.textArea;
  // The name above the bar has the bar's colour.
  const QRegion bar = restyled ? QRegion(withRoom(now.bar.united(shown.bar))) + nameArea(row)
                               : barChange(shown.bar, now.bar);
  // A bar that moved less than a pixel stays as drawn until the moves add up.
  const QRectF drawn = bar.isEmpty() ? shown.bar : now.bar;
  // Everything but the bar is taken over as drawn.
  shown = now;
  // The bar keeps its old rectangle while barChange found nothing. For example, a top at 200.0
  // moving to 200.4 and then 200.8 queues nothing, and 201.1 differs from the drawn 200.0 by 1.1,
  // so it is repainted and recorded. A restyle always yields a non-empty region, so there the new
  // bar is recorded.
  shown.bar = drawn;
  return changed + bar;
}

// No repaint here: the change of rows reaches the screen through FrameLook at the next animate().
// The row is not range checked until records.at uses it.
void SensorWidget::setSingleMode(bool single, int row) {
  if (single) {
    rows = {row};
  } else {
    rows.clear();
    for (int r = 0; r < RowCount; ++r)
      rows.push_back(r);
  }
}

void SensorWidget::setTriggerLevel(float value) {
  // Marks the level as fixed, so triggerLevelY stops using half scale.
  hasLevel = true;
  level = value;
}

void SensorWidget::resetTriggerState() {
  for (auto& r : records)
    r.trigger = false;
  // With no level set, the line falls back to half of full scale.
  hasLevel = false;
  level = 0.0f;
}

double SensorWidget::levelToY(double l) const {
  // b is the bar area's height. For example, height 330 gives b = 200, so level 1 maps to y 130,
  // level 0 to y 330 and level 0.25 to y 280.
  const double b = height() - BarTop;
  return (1.0 - l) * b + BarTop;
}

double SensorWidget::yToLevel(double y) const {
  const double b = height() - BarTop;
  // Inverse of levelToY: with the same numbers, y 280 gives 1 - 150 / 200 = 0.25.
  return 1.0 - (y - BarTop) / b;
}

double SensorWidget::valueToY(double value, double fullScale) const {
  // Only the top is capped. Negative values give levels below 0, which lie under the widget's
  // bottom edge. For example, fullScale 60 and value 30 give level 0.5, which is y 230 at height
  // 330.
  return levelToY(std::min(value / fullScale, 1.0));
}

double SensorWidget::yToValue(double y, double fullScale) const { return yToLevel(y) * fullScale; }

double SensorWidget::maxValue() const {
  double result = smallestPositive;
  // Only shown rows count. An uncalibrated row contributes smallestPositive, so a widget with no
  // calibrated row keeps that as full scale.
  for (int row : rows)
    result = std::max(result, records.at(row).maxValue());
  return result;
}

QRectF SensorWidget::sensorRect(int row, double l) const {
  // a is the width between the margins. For example, width 350 gives a = 320.
  const double a = width() - LeftMargin - RightMargin;
  const double b = height() - BarTop;
  const double top = BarTop + (1.0 - l) * b;
  // In single mode the one bar takes the whole width between the margins.
  if (rows.size() == 1) return {double(LeftMargin), top, a, l * b};
  // In normal mode the width is split into eight equal columns, whether or not all are shown. With
  // a = 320, row 2 starts at x 20 + 80 = 100 and is 40 wide. The bottom always lands at height().
  return {LeftMargin + row * a / RowCount, top, a / RowCount, l * b};
}

QRectF SensorWidget::barRect(int row, double fullScale) const {
  // A bar below the bottom (negative level) lies outside the widget; keep its
  // rectangle finite so that painting stays defined.
  double l = barLevel(row, fullScale);
  // NaN becomes 0, and a negative level is limited to one bar area below the widget.
  l = std::isnan(l) ? 0.0 : std::max(l, -1.0);
  // A negative level gives a negative height, and normalized() turns it into a proper rectangle
  // hanging below the bottom.
  return sensorRect(row, l).normalized();
}

QRegion SensorWidget::barChange(const QRectF& before, const QRectF& after) {
  // A sideways change, such as a resize or mode switch, repaints both whole bars, because strips
  // would miss the side edges.
  if (before.left() != after.left() || before.width() != after.width())
    return QRegion(withRoom(before)) + withRoom(after);
  // The 1-pixel threshold is what lets rowChange hold back sub-pixel moves. For example, a top
  // from 200.0 to 200.6 queues nothing, and to 201.0 queues rows 200..201 plus EdgeRoom, that is
  // 198..203.
  const bool topMoved = std::abs(after.top() - before.top()) >= 1.0;
  const bool bottomMoved = std::abs(after.bottom() - before.bottom()) >= 1.0;
  QRegion changed;
  if (topMoved) changed += strip(before.top(), after.top(), after.left(), after.right());
  if (bottomMoved) changed += strip(before.bottom(), after.bottom(), after.left(), after.right());
  return changed;
}

QRectF SensorWidget::sensorValueRect(int row) const {
  const double a = width() - LeftMargin - RightMargin;
  // In normal mode each row has its own value line, and in single mode the one row uses the first
  // line.
  const int line = rows.size() == 1 ? 0 : row;
  // For example, row 3 in normal mode has its line at y 5 + 14 * 3 = 47.
  return {double(LeftMargin), double(TextTop + TextLineHeight * line), a, double(TextLineHeight)};
}

double SensorWidget::triggerLevelY(double fullScale) const {
  // A fixed level is in calibrated units, so it moves on screen whenever full scale changes.
  if (hasLevel) return valueToY(level, fullScale);
  // Without a fixed level the line sits at level 0.5 of whatever the full scale is.
  return valueToY(0.5 * fullScale, fullScale);
}

QRectF SensorWidget::valueTextRect(int row, const QString& text) const {
  // Centred on the widget rather than on the bar area, so that a long text
  // has the whole width.
  const QRectF line = sensorValueRect(row);
  // Each '\n' adds a line, so a text with one newline gets a box 28 pixels high.
  const double lines = text.count(QLatin1Char('\n')) + 1;
  return {TextPadding, line.y(), width() - 2 * TextPadding, lines * line.height()};
}

QRect SensorWidget::valueTextArea(int row, const QString& text) const {
  // A text is cut at its box; the frame is drawn over it last.
  if (text.isEmpty()) return {};
  // Cutting the area to frameInside keeps a text change from marking the frame dirty, so
  // paintEvent can skip redrawing the frame.
  return withRoom(valueTextRect(row, text)) & frameInside();
}

QRect SensorWidget::triggerLevelArea(double fullScale) const {
  // The area spans the full width, from the marker tops and handle down to the handle's lower
  // reach. For example, y 230 covers rows 214..238 before room is added.
  const double y = triggerLevelY(fullScale);
  return withRoom(
      QRectF(QPointF(0, y - MarkerHeight - HandleHeight), QPointF(width(), y + HandleHeight)));
}

// paintEvent redraws the frame only when the dirty region reaches outside this rectangle.
QRect SensorWidget::frameInside() const { return rect().adjusted(1, 1, -1, -1); }

QRectF SensorWidget::triggerLevelHandleRect(double fullScale) const {
  // The handle is centred on the line. It covers x 4..10 and runs HandleHeight / 2 above and below
  // the line.
  return {double(HandleX), triggerLevelY(fullScale) - HandleHeight / 2.0, double(HandleWidth),
          double(HandleHeight)};
}

bool SensorWidget::isTriggerLevelVisible() const {
  if (!levelVisible) return false;
  // All eight records are checked, not only the shown rows.
  return std::any_of(records.begin(), records.end(),
                     [](const SensorWidgetSingleValues& r) { return !r.points.empty(); });
}

QColor SensorWidget::sensorColor(int row) const {
  const UiTheme& theme = UiTheme::current();
  switch (records.at(row).state) {
  case SensorWidgetSingleValues::Inactive:
    return theme.inactiveSensorColor;
  case SensorWidgetSingleValues::Hovered:
    return theme.hoverSensorColor;
  // Active and any state other than Inactive or Hovered get the active colour.
  default:
    return theme.activeSensorColor;
  }
}

QColor SensorWidget::sensorOutlineColor(int row) const {
  const UiTheme& theme = UiTheme::current();
  // Hovering changes the fill colour but not the outline.
  return records.at(row).state == SensorWidgetSingleValues::Inactive ? theme.inactiveOutlineColor
                                                                     : theme.activeOutlineColor;
}

double SensorWidget::barLevel(int row, double fullScale) const {
  const auto& r = records.at(row);
  // An uncalibrated row shows raw against 1.2, so raw 0.6 gives level 0.5 and raw 1.2 fills the
  // bar. A calibrated row shows its calibrated value against the common full scale.
  const double l = r.points.empty() ? r.raw / rawFullScale : r.calibrated / fullScale;
  // Only the top is capped, and barRect bounds the low side.
  return l > 1.0 ? 1.0 : l;
}

QString SensorWidget::valueText(int row) const {
  const auto& r = records.at(row);
  // An uncalibrated row shows its calibrated field times 100 with "%".
  if (r.points.empty())
    return NumberUtils::formatSensorValueLocalized(float(100.0 * r.calibrated), QStringLiteral("%"),
                                                   2);
  return NumberUtils::formatSensorValueLocalized(float(r.calibrated), r.unit, 2);
}

QFont SensorWidget::themeFont() const {
  const UiTheme& theme = UiTheme::current();
  return QFont(theme.fontFamily, theme.fontSize);
}

QFont SensorWidget::valueFont(double needed) const {
  // Smaller than the theme's only when not even the shortest form fits,
  // so that sign, digits and unit are all seen.
  constexpr double SmallestPoints = 5.0;
  QFont font = themeFont();
  const double room = width() - 2 * TextPadding;
  // The size shrinks in proportion to the overflow. For example, room 200, needed 300 and a 12 pt
  // theme font give 8 pt, while needed 1000 would give 2.4 pt, which is raised to 5 pt.
  if (needed > room && needed > 0.0)
    font.setPointSizeF(std::max(SmallestPoints, font.pointSizeF() * room / needed));
  return font;
}

double SensorWidget::textWidth(const QString& text) const {
  // Builds fresh metrics on every call, so this is not meant for tight loops.
  return QFontMetricsF(themeFont(), this).horizontalAdvance(text);
}

QString SensorWidget::sensorName(int row) const {
  if (sensorColumn < 0) return QString();
  // Column 0, row 0 gives "A1", and column 2, row 7 gives "C8".
  return QString(QLatin1Char(char('A' + sensorColumn))) + QString::number(row + 1);
}

QString SensorWidget::shownValueText(int row) const { return fittedValue(row).text; }

QFont SensorWidget::shownValueFont(int row) const { return fittedValue(row).font; }

const SensorWidget::FittedValue& SensorWidget::fittedValue(int row) const {
  FittedValue next;
  const auto& r = records.at(row);
  // Uncalibrated rows show percent, which matches valueText.
  const bool percent = r.points.empty();
  // Compared as float, so changes below float precision keep the cached fit.
  next.value = float(percent ? 100.0 * r.calibrated : r.calibrated);
  next.unit = percent ? QStringLiteral("%") : r.unit;
  next.single = rows.size() == 1;
  next.name = next.single ? QString() : sensorName(row);
  next.width = width();
  next.theme = UiTheme::revision();
  // The returned reference points into fittedValues. A later call for the same row may overwrite
  // it.
  FittedValue& fitted = fittedValues[size_t(row)];
  const auto place = [](const FittedValue& f) {
    return std::tie(f.unit, f.name, f.single, f.width, f.theme);
  };
  // NaN never equals itself: such a value is fitted every time.
  if (next.value == fitted.value && place(next) == place(fitted)) return fitted;
  // The whole widget width is free for the line; the bars start lower down.
  const NumberUtils::FittedText text =
      valueWidths().fit(valueTexts(row), width() - 2 * TextPadding);
  next.text = text.text;
  // The font shrinks only when even the chosen text is wider than the room.
  next.font = valueFont(text.width);
  // The area follows the new text's line count, so rowChange can clear exactly what was drawn.
  next.area = valueTextArea(row, next.text);
  fitted = std::move(next);
  return fitted;
}

TextWidths& SensorWidget::valueWidths() const {
  const QFont font = themeFont();
  // Rebuilt only when the theme font changes, so measured widths are kept between fits.
  if (!textWidths || textWidths->font() != font)
    textWidths = std::make_unique<TextWidths>(font, this);
  return *textWidths;
}

QStringList SensorWidget::valueTexts(int row) const {
  const auto& r = records.at(row);
  const bool percent = r.points.empty();
  // Rounded through float, as in fittedValue, so both see the same number.
  const double value = float(percent ? 100.0 * r.calibrated : r.calibrated);
  const QString unit = percent ? QStringLiteral("%") : r.unit;
  const QStringList forms = NumberUtils::sensorValueForms(value, unit, 2);
  // In normal mode the name says which bar a line belongs to, as long as
  // there is room for it.
  const QString name = rows.size() == 1 ? QString() : sensorName(row);
  QStringList texts;
  // Named forms come first, so the name is kept whenever any form still fits with it.
  if (!name.isEmpty()) {
    for (const QString& form : forms)
      texts << name + QStringLiteral("  ") + form;
  }
  texts << forms;
  // A single bar has room above it for the unit on a line of its own.
  if (rows.size() == 1 && !unit.isEmpty()) {
    for (const QString& form : forms)
      texts << form.left(form.size() - unit.size() - 1) + QLatin1Char('\n') + unit;
  }
  return texts;
}

QRectF SensorWidget::nameRect(int row) const {
  const QRectF bar = sensorRect(row, 1.0);
  // The name sits 2 pixels above the bar area: y 130 - 14 - 2 = 114 to 128.
  return {bar.x(), BarTop - TextLineHeight - 2.0, bar.width(), double(TextLineHeight)};
}

QString SensorWidget::shownName(int row) const { return fittedNames().texts[size_t(row)]; }

QRect SensorWidget::nameArea(int row) const { return fittedNames().areas[size_t(row)]; }

const SensorWidget::FittedNames& SensorWidget::fittedNames() const {
  const auto inputs = [](const FittedNames& f) {
    return std::tie(f.width, f.theme, f.column, f.single);
  };
  FittedNames key;
  key.width = width();
  key.theme = UiTheme::revision();
  key.column = sensorColumn;
  key.single = rows.size() == 1;
  // The cache is keyed on what the names depend on, and row values do not matter.
  if (inputs(key) == inputs(namesCache)) return namesCache;
  namesCache = key;
  // The area is at least as tall as the font, so a font taller than the line still has its pixels
  // covered.
  const double height = std::max(double(TextLineHeight), QFontMetricsF(themeFont(), this).height());
  // All eight rows are fitted even in single mode, so nameArea and shownName work for any row.
  for (int row = 0; row < RowCount; ++row) {
    const QString name = sensorName(row);
    const QRectF rect = nameRect(row);
    const NumberUtils::FittedText fitted =
        name.isEmpty() ? NumberUtils::FittedText()
                       : valueWidths().fit({name, QString::number(row + 1)}, rect.width());
    // A name that fits nowhere stands out of its rectangle on both sides.
    const double w = std::max(rect.width(), fitted.width);
    namesCache.texts[size_t(row)] = fitted.text;
    namesCache.areas[size_t(row)] =
        withRoom(QRectF(rect.center().x() - w / 2, rect.center().y() - height / 2, w, height));
  }
  return namesCache;
}

int SensorWidget::scaleRow() const {
  const auto calibrated = std::find_if(rows.begin(), rows.end(),
                                       [this](int row) { return !records.at(row).points.empty(); });
  // Follows the order of rows, so it picks the first calibrated shown row. -1 means the scale is
  // in percent.
  return calibrated == rows.end() ? -1 : *calibrated;
}

std::vector<SensorWidget::ScaleMark> SensorWidget::scaleMarks(double fullScale) const {
  return fittedScale(fullScale).marks;
}

const SensorWidget::FittedScale& SensorWidget::fittedScale(double fullScale) const {
  FittedScale key;
  key.fullScale = fullScale;
  key.scaleRow = scaleRow();
  key.unit = key.scaleRow < 0 ? QStringLiteral("%") : records.at(key.scaleRow).unit;
  key.width = width();
  key.height = height();
  key.theme = UiTheme::revision();
  const auto inputs = [](const FittedScale& f) {
    return std::tie(f.fullScale, f.scaleRow, f.unit, f.width, f.height, f.theme);
  };
  // Recomputed only when full scale, the driving row, its unit, size or theme change.
  if (inputs(key) == inputs(scaleCache)) return scaleCache;
  scaleCache = key;
  scaleCache.marks = computeScaleMarks(fullScale);
  for (const ScaleMark& mark : scaleCache.marks) {
    // The tick spans LeftMargin - 6 to LeftMargin at a whole-pixel y with zero height, and
    // withRoom gives it real pixels.
    const int y = toPixel(levelToY(mark.level));
    QRect area = withRoom(QRectF(LeftMargin - 6, y, 6, 0));
    if (!mark.text.isEmpty()) area |= withRoom(scaleTextRect(mark));
    scaleCache.areas.push_back(area);
  }
  return scaleCache;
}

std::vector<SensorWidget::ScaleMark> SensorWidget::computeScaleMarks(double fullScale) const {
  const int calibrated = scaleRow();
  const bool raw = calibrated < 0;
  const QString unit = raw ? QStringLiteral("%") : records.at(calibrated).unit;
  // Uncalibrated scales run to 120 %, so the levels give 120, 90, 60 and 30. Calibrated ones use
  // the full scale, so 60 mV gives 60, 45, 30 and 15.
  const double scale = raw ? 100.0 * rawFullScale : fullScale;
  // A curve that falls gives no full scale to divide; the ticks stay alone.
  const bool noScale = !(scale > 1e-300);
  // A narrow bar drops the unit, then the text; the tick stays.
  const QFontMetricsF metrics(themeFont(), this);
  // room is the width right of the left margin, less three paddings.
  const double room = width() - LeftMargin - 3 * TextPadding;
  std::vector<ScaleMark> marks;
  for (double level : ScaleLevels) {
    const QString number = NumberUtils::significantValue(level * scale);
    QString text = NumberUtils::firstThatFits(
        {unit.isEmpty() ? number : number + QLatin1Char(' ') + unit, number}, metrics, room);
    // Even the bare number may not fit, so the text is cleared and only the tick remains.
    if (noScale || metrics.horizontalAdvance(text) > room) text.clear();
    marks.push_back({level, text});
  }
  return marks;
}

QRectF SensorWidget::scaleTextRect(const ScaleMark& mark) const {
  const double y = levelToY(mark.level);
  const double w = textWidth(mark.text) + 2 * TextPadding;
  // The top mark's line is at the top of the bar area, so its text goes below the line, and the
  // others go just above theirs.
  const double top = mark.level >= 1.0 ? y + 1.0 : y - TextLineHeight - 1.0;
  return {LeftMargin + TextPadding, top, w, double(TextLineHeight)};
}

void SensorWidget::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const double fullScale = maxValue();
  // The painter is clipped to this region, so the intersect tests below only save work and never
  // change pixels.
  const QRegion& dirty = event->region();

  // backdrop.get receives the widget, the render hints and a lambda that paints background and
  // grid. The pixmap it returns covers the whole widget.
  painter.drawPixmap(0, 0, backdrop.get(*this, painter.renderHints(), [this](QPainter& layer) {
    paintBackground(layer);
    paintGrid(layer);
  }));
  // Row by row, in the order the pixels they share were always drawn in.
  for (int row : rows) {
    // The bar is tested with room for its antialiased outline.
    if (dirty.intersects(withRoom(barRect(row, fullScale)))) paintBar(painter, row, fullScale);
    if (dirty.intersects(fittedValue(row).area)) paintValueText(painter, row);
    // Ticks may lie anywhere in the column, so the full-height rectangle is tested.
    if (showPoints && dirty.intersects(withRoom(sensorRect(row, 1.0))))
      paintPoints(painter, row, fullScale);
  }
  paintNames(painter, dirty);
  paintScale(painter, fullScale, dirty);
  if (isTriggerLevelVisible() && dirty.intersects(triggerLevelArea(fullScale)))
    paintTriggerLevel(painter, fullScale);
  // The tooltip is painted last so it stays on top, and clipping limits it to the dirty part.
  if (tipVisible) paintToolTip(painter);

  // Drawing the frame is skipped only when every dirty pixel lies inside it.
  if (frameInside().contains(dirty.boundingRect())) return;
  // Without antialiasing the 1-pixel frame at 0..w-1 and 0..h-1 stays crisp.
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setPen(QPen(Qt::black, 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(0, 0, width() - 1, height() - 1);
}

void SensorWidget::paintBackground(QPainter& painter) const {
  const UiTheme& theme = UiTheme::current();
  // The gradient covers y 0..250. Taller widgets continue in the bottom colour, because the
  // default pad spread extends it.
  QLinearGradient gradient(0, 0, 0, 250);
  gradient.setColorAt(0, theme.backgroundTopColor);
  gradient.setColorAt(1, theme.backgroundBottomColor);
  painter.fillRect(rect(), gradient);
}

void SensorWidget::paintGrid(QPainter& painter) const {
  const UiTheme& theme = UiTheme::current();
  const int w = width();
  const int h = height();
  // A spacing of at least 1 keeps the loops from never ending when the theme gives 0 or less.
  const int spacing = std::max(1, theme.gridSpacing);
  int index = 0;
  // Counted from the bottom, so the first line, at h - 1, and every tenth above it use the major
  // width.
  for (int y = h - 1; y >= 1; y -= spacing, ++index) {
    const double lineWidth = index % 10 == 0 ? theme.gridMajorWidth : theme.gridMinorWidth;
    painter.setPen(QPen(theme.gridColor, lineWidth));
    painter.drawLine(QPointF(0, y), QPointF(w, y));
  }
  painter.setPen(QPen(theme.gridColor, theme.gridMinorWidth));
  for (int x = 1; x <= w - 1; x += spacing)
    painter.drawLine(QPointF(x, 0), QPointF(x, h));
}

void SensorWidget::paintBar(QPainter& painter, int row, double fullScale) const {
  const UiTheme& theme = UiTheme::current();
  const QColor color = sensorColor(row);
  const QRectF bar = barRect(row, fullScale);
  if (records.at(row).raw > rawOverload) {
    // The gradient is fixed in widget coordinates, red at BarTop fading to the bar colour 250
    // pixels lower, not scaled to the bar.
    QLinearGradient overload(0, BarTop, 0, BarTop + 250);
    // Red takes the sensor colour's alpha, so an inactive or translucent bar stays equally
    // translucent.
    overload.setColorAt(0, ColorUtils::replaceAlpha(Qt::red, color.alpha()));
    overload.setColorAt(1, color);
    painter.fillRect(bar, overload);
  } else {
    painter.fillRect(bar, color);
  }
  painter.setPen(QPen(sensorOutlineColor(row), theme.outlineWidth));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(bar);
}

void SensorWidget::paintValueText(QPainter& painter, int row) const {
  const FittedValue& value = fittedValue(row);
  // The text takes the sensor colour, so hover recolours it too, which rowLook detects through
  // fill.
  painter.setPen(sensorColor(row));
  painter.setFont(value.font);
  painter.drawText(valueTextRect(row, value.text), Qt::AlignHCenter | Qt::AlignTop, value.text);
}

void SensorWidget::paintPoints(QPainter& painter, int row, double fullScale) const {
  const UiTheme& theme = UiTheme::current();
  const QRectF full = sensorRect(row, 1.0);
  painter.setPen(QPen(theme.calibrationPointColor, theme.calibrationPointWidth));
  for (const auto& point : records.at(row).points) {
    const int y = toPixel(valueToY(point.second, fullScale));
    // Ticks are inset one pixel from each side and snapped to the same pixels frameLook records.
    painter.drawLine(toPixel(full.x() + 1), y, toPixel(full.x() + full.width() - 1), y);
  }
}

void SensorWidget::paintTriggerLevel(QPainter& painter, double fullScale) const {
  const UiTheme& theme = UiTheme::current();
  const double levelY = triggerLevelY(fullScale);
  const int y = toPixel(levelY);
  // While armed, line and markers use the disabled colour, which matches mousePressEvent refusing
  // edits then.
  const QColor lineColor = isArmed ? theme.disabledColor : theme.triggerLevelColor;
  const QColor markerColor = isArmed ? theme.disabledColor : theme.triggerMarkerColor;
  const QPen linePen(lineColor, 1);

  painter.setPen(linePen);
  painter.drawLine(10, y, width() - 8, y);

  painter.setPen(QPen(markerColor, 1));
  for (int row : rows) {
    const auto& r = records.at(row);
    if (r.points.empty() || r.state == SensorWidgetSingleValues::Inactive) continue;
    const double cx = sensorRect(row, 1.0).center().x();
    // A downward triangle whose tip is one pixel above the line and whose base is MarkerHeight
    // higher. This is the band mousePressEvent tests for clicks.
    const QPolygonF marker({QPointF(cx - MarkerHalfWidth, y - MarkerHeight),
                            QPointF(cx + MarkerHalfWidth, y - MarkerHeight), QPointF(cx, y - 1)});
    // Filled when the row's trigger is on, and outline only when it is off.
    painter.setBrush(r.trigger ? QBrush(markerColor) : QBrush(Qt::NoBrush));
    painter.drawPolygon(marker);
  }

  const QRectF handle = triggerLevelHandleRect(fullScale);
  // The handle is filled with a dotted pattern and then outlined with the line's pen.
  painter.fillRect(handle, QBrush(markerColor, Qt::Dense4Pattern));
  painter.setPen(linePen);
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(handle);
}

void SensorWidget::paintNames(QPainter& painter, const QRegion& dirty) const {
  // Without a column there are no names to draw.
  if (sensorColumn < 0) return;
  painter.setFont(themeFont());
  for (int row : rows) {
    if (!dirty.intersects(nameArea(row))) continue;
    painter.setPen(sensorColor(row));
    // Draws the fitted form. The area test uses nameArea, which may be wider than nameRect.
    painter.drawText(nameRect(row), Qt::AlignCenter, shownName(row));
  }
}

void SensorWidget::paintScale(QPainter& painter, double fullScale, const QRegion& dirty) const {
  // A bar area lower than 70 pixels, five lines of 14, shows no scale.
  if (height() - BarTop < ScaleMinLines * TextLineHeight) return;
  const UiTheme& theme = UiTheme::current();
  QColor box = theme.baseColor;
  // The box behind a scale text is partly transparent, so bars and grid stay faintly visible under
  // it.
  box.setAlpha(190);
  painter.setFont(themeFont());
  const FittedScale& scale = fittedScale(fullScale);
  for (size_t k = 0; k < scale.marks.size(); ++k) {
    if (!dirty.intersects(scale.areas[k])) continue;
    const ScaleMark& mark = scale.marks[k];
    const int y = toPixel(levelToY(mark.level));
    painter.setPen(QPen(theme.textColor, 1));
    painter.drawLine(LeftMargin - 6, y, LeftMargin, y);
    if (mark.text.isEmpty()) continue;
    const QRectF text = scaleTextRect(mark);
    painter.fillRect(text, box);
    painter.drawText(text, Qt::AlignCenter, mark.text);
  }
}

void SensorWidget::paintToolTip(QPainter& painter) const {
  const UiTheme& theme = UiTheme::current();
  // A band two font sizes tall that ends one pixel above tipY.
  const QRectF band(QPointF(0, tipY - 2 * theme.fontSize), QPointF(width() - 1, tipY - 1));
  painter.fillRect(band, theme.baseColor);
  painter.setPen(theme.textColor);
  painter.setFont(QFont(theme.fontFamily, theme.fontSize));
  painter.drawText(band, Qt::AlignCenter, tipText);
  painter.setPen(QPen(theme.windowColor, 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(band);
}

void SensorWidget::mouseMoveEvent(QMouseEvent* event) {
  const QPointF pos = roundedPos(event);
  const double fullScale = maxValue();
  // Cleared on every move. It is set again below only when the pointer is on a point, on the
  // handle or dragging, and animate() repaints the change through FrameLook.
  tipVisible = false;

  for (int row : rows) {
    updateHover(row, pos);
    // Every row is checked, so a later row's tooltip replaces an earlier one.
    if (showPoints && sensorRect(row, 1.0).contains(pos)) showPointToolTip(row, pos, fullScale);
  }

  if (!isTriggerLevelVisible()) return;
  // The level follows the pointer only within the bar area. For example, height 330, fullScale 60
  // and y 230 give level 30.
  const double y = std::clamp(pos.y(), double(BarTop), double(height() - 2));
  if (isDragging) {
    hasLevel = true;
    level = float(yToValue(y, fullScale));
    emit triggerLevelChanged(level);
  }
  if (isDragging || triggerLevelHandleRect(fullScale).contains(pos)) {
    // Before the user fixes a level the line stands at half scale; show that
    // value rather than the unset level 0.
    const double shown = hasLevel ? level : yToValue(triggerLevelY(fullScale), fullScale);
    showTipAt(NumberUtils::fittedSensorValue(float(shown), records[0].unit, 2,
                                             QFontMetricsF(themeFont(), this),
                                             width() - 2 * TextPadding),
              int(y) - 10);
  }
}

// Inactive rows never change state here.
void SensorWidget::updateHover(int row, const QPointF& pos) {
  auto& r = records.at(row);
  if (sensorRect(row, 1.0).contains(pos)) {
    if (r.state == SensorWidgetSingleValues::Active) r.state = SensorWidgetSingleValues::Hovered;
    return;
  }
  // Away from the bar, hover falls back to Active, and then becomes Hovered again when the pointer
  // is on the row's value line.
  if (r.state == SensorWidgetSingleValues::Hovered) r.state = SensorWidgetSingleValues::Active;
  if (r.state == SensorWidgetSingleValues::Active && sensorValueRect(row).contains(pos))
    r.state = SensorWidgetSingleValues::Hovered;
}

void SensorWidget::showPointToolTip(int row, const QPointF& pos, double fullScale) {
  const auto& r = records.at(row);
  // When several points are near, the last one wins.
  for (const auto& [raw, calibrated] : r.points) {
    // Only points within 4 pixels vertically count.
    if (std::abs(valueToY(calibrated, fullScale) - pos.y()) >= PointHoverTolerance) continue;
    // The raw value is shown as a whole percentage, so raw 0.456 gives "45% = ".
    const QString prefix = QStringLiteral("%1% = ").arg(truncated(raw * 100.0, 1.0e9));
    const QString value =
        NumberUtils::fittedSensorValue(calibrated, r.unit, 2, QFontMetricsF(themeFont(), this),
                                       width() - 2 * TextPadding - textWidth(prefix));
    showTipAt(prefix + value, int(pos.y()) - 3);
  }
}

void SensorWidget::showTipAt(const QString& text, int y) {
  tipVisible = true;
  tipText = text;
  tipY = y;
}

void SensorWidget::mousePressEvent(QMouseEvent* event) {
  // Ignored while armed or while no level line is visible, so neither drag nor marker clicks can
  // start.
  if (event->button() != Qt::LeftButton || !isTriggerLevelVisible() || isArmed) return;
  const QPointF pos = roundedPos(event);
  const double fullScale = maxValue();

  // A press on the handle starts a drag, which mouseMoveEvent follows and mouseReleaseEvent ends.
  if (triggerLevelHandleRect(fullScale).contains(pos)) isDragging = true;

  const double levelY = triggerLevelY(fullScale);
  // A marker click must fall in the band from MarkerHeight above the line down to the line itself.
  if (pos.y() < levelY - MarkerHeight || pos.y() > levelY) return;
  for (int row : rows) {
    auto& r = records.at(row);
    if (r.points.empty() || !withinXRange(sensorRect(row, 1.0), pos.x())) continue;
    // Toggling also fixes the level where the line stands now, so a half-scale default becomes an
    // explicit level and is emitted.
    r.trigger = !r.trigger;
    hasLevel = true;
    level = float(yToValue(levelY, fullScale));
    emit triggerLevelChanged(level);
  }
}

void SensorWidget::mouseReleaseEvent(QMouseEvent* event) {
  // Only a left-button release that ends a drag is handled.
  if (event->button() != Qt::LeftButton || !levelVisible || !isDragging) return;
  isDragging = false;
  // The tooltip goes with the drag and disappears at the next animate().
  tipVisible = false;
}

void SensorWidget::leaveEvent(QEvent*) {
  // Leaving the widget clears hover on all eight records, and the colours update at the next
  // animate().
  for (auto& r : records)
    if (r.state == SensorWidgetSingleValues::Hovered) r.state = SensorWidgetSingleValues::Active;
}
