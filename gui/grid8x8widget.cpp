/*
 * Draws 64 sensor cells as grey squares over a cached grid backdrop and repaints only what
 * changed. Callers store values with updateSensor() and setCalibration(). animate() then compares
 * each cell's grey, label and font with what it last requested, and asks Qt to repaint just those
 * squares, or everything after a resize or theme change. paintEvent() blits the backdrop and draws
 * the squares that the update region touches. Fitted labels are cached per cell, keyed on value,
 * calibration, unit and square width.
 */
#include "grid8x8widget.h"

#include "numberutils.h"
#include "uitheme.h"

#include <boost/numeric/conversion/cast.hpp>

#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <stdexcept>

// The small font is three below the theme's size but at least 1, so a theme size of 3 gives 1.
Grid8x8Widget::Grid8x8Widget(QWidget* parent)
    : QWidget(parent), fontNormal(UiTheme::current().fontFamily, UiTheme::current().fontSize),
      fontSmall(UiTheme::current().fontFamily, std::max(1, UiTheme::current().fontSize - 3)),
      normalWidths(fontNormal, this), smallWidths(fontSmall, this) {
  // The background covers every pixel, so nothing behind needs painting first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Takes all the room the layout offers; cellRect() then centres the square board in it.
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

int Grid8x8Widget::index(int column, int row) {
  // Every cell access goes through here, so a bad position throws instead of reaching past the
  // arrays. Example: column 2, row 3 gives 2 + 8 × 3 = 26.
  if (column < 0 || column >= Size || row < 0 || row >= Size)
    throw std::out_of_range("Sensor position out of range.");
  return column + Size * row;
}

Grid8x8Cell& Grid8x8Widget::cell(int column, int row) { return cells[index(column, row)]; }

const Grid8x8Cell& Grid8x8Widget::cell(int column, int row) const {
  return cells[index(column, row)];
}

void Grid8x8Widget::updateSensor(int column, int row, double raw, double calibrated) {
  Grid8x8Cell& c = cell(column, row);
  c.raw = raw;
  c.calibrated = calibrated;
}

void Grid8x8Widget::setCalibration(int column, int row, bool calibrated) {
  cell(column, row).isCalibrated = calibrated;
}

void Grid8x8Widget::animate() {
  if (!isVisible()) {
    // Showing paints the whole widget; the next call starts from there.
    drawnSize = QSize();
    return;
  }
  // The first call after construction or after hiding finds drawnSize empty, and so it repaints
  // the whole widget.
  const bool whole = drawnSize != size() || drawnTheme != UiTheme::revision();
  drawnSize = size();
  drawnTheme = UiTheme::revision();
  QRegion changed;
  for (int row = 0; row < Size; ++row) {
    for (int column = 0; column < Size; ++column) {
      CellLook look = cellLook(column, row);
      CellLook& drawn = drawnCells[size_t(index(column, row))];
      // A cell whose look is unchanged costs no repaint.
      if (look.grey == drawn.grey && look.text == drawn.text && look.smallFont == drawn.smallFont)
        continue;
      // drawnCells is updated during a whole repaint too, so the next call compares against what
      // was actually asked for.
      if (!whole) changed += cellArea(column, row);
      drawn = std::move(look);
    }
  }
  if (whole)
    update();
  else if (!changed.isEmpty())
    update(changed);
}

Grid8x8Widget::CellLook Grid8x8Widget::cellLook(int column, int row) const {
  const Label label = cellLabel(column, row);
  return {greyLevel(cell(column, row).raw), label.text, label.smallFont};
}

QRectF Grid8x8Widget::cellRect(int column, int row) const {
  // This leaves a 4 px margin on each side, and each square is inset 2 px within its share.
  // Example: a 300 × 200 widget gives side 192, edge 24, x0 54 and y0 4, so A1 is the 20 × 20
  // square at (56, 6).
  const double side = std::min(width(), height()) - 8.0;
  const double edge = side / Size;
  const double x0 = (width() - side) / 2.0;
  const double y0 = (height() - side) / 2.0;
  return {x0 + column * edge + 2.0, y0 + row * edge + 2.0, edge - 4.0, edge - 4.0};
}

QString Grid8x8Widget::name(int column, int row) const {
  // Column 0 gives "A" and row 0 gives "1", so cell (2, 3) is "C4".
  return QString(QLatin1Char(char('A' + column))) + QString::number(row + 1);
}

QStringList Grid8x8Widget::valueForms(int column, int row) const {
  const Grid8x8Cell& c = cell(column, row);
  // An uncalibrated cell shows its raw value as a percentage with the unit "%"; both kinds of
  // value start from two decimals.
  if (c.isCalibrated) return NumberUtils::sensorValueForms(float(c.calibrated), c.unit, 2);
  return NumberUtils::sensorValueForms(float(100.0 * c.raw), QStringLiteral("%"), 2);
}

QString Grid8x8Widget::cellText(int column, int row) const {
  return name(column, row) + QLatin1Char('\n') + valueForms(column, row).first();
}

Grid8x8Widget::Label Grid8x8Widget::cellLabel(int column, int row) const {
  const Grid8x8Cell& c = cell(column, row);
  FittedLabel key;
  // The key holds the shown number as a float, as valueForms() passes it, so a change too small
  // for a float does not refit. The unit is kept only for calibrated cells, because the raw form
  // always uses "%".
  key.value = float(c.isCalibrated ? c.calibrated : 100.0 * c.raw);
  key.calibrated = c.isCalibrated;
  key.unit = c.isCalibrated ? c.unit : QString();
  // The square's width follows the widget size, so a resize refits every label.
  key.room = cellRect(column, row).width();
  FittedLabel& fitted = fittedLabels[size_t(index(column, row))];
  const auto inputs = [](const FittedLabel& f) {
    return std::tie(f.value, f.calibrated, f.unit, f.room);
  };
  // NaN never equals itself: such a value is fitted every time.
  if (inputs(key) == inputs(fitted)) return fitted.label;
  fitted = key;
  fitted.label = fitLabel(column, row);
  return fitted.label;
}

Grid8x8Widget::Label Grid8x8Widget::fitLabel(int column, int row) const {
  const double room = cellRect(column, row).width();
  const QStringList forms = valueForms(column, row);
  const QString first = name(column, row) + QLatin1Char('\n');
  const NumberUtils::FittedText inNormal = normalWidths.fit(forms, room);
  // The normal font is kept only when its pick is strictly narrower than the square. Otherwise the
  // small font makes its own pick from the same forms, which may still be the narrowest form that
  // does not fit.
  if (inNormal.width < room) return {first + inNormal.text, false};
  return {first + smallWidths.fit(forms, room).text, true};
}

QRect Grid8x8Widget::cellArea(int column, int row) const {
  // The label is cut at the square; the outline's antialiased edge reaches past it.
  return cellRect(column, row).toAlignedRect().adjusted(-2, -2, 2, 2);
}

bool Grid8x8Widget::usesSmallFont(int column, int row) const {
  return cellLabel(column, row).smallFont;
}

int Grid8x8Widget::greyLevel(double raw) {
  // Clamp first: a raw value whose 255-fold leaves the int range (or is not a
  // number) would otherwise make the checked conversion throw while painting.
  const double scaled = 255.0 * raw;
  // NaN survives std::clamp, so it is caught here and shown as black. Example: raw 0.5 gives 127,
  // since the conversion truncates 127.5; raw -2 or 7 are clamped to 0 and 255.
  if (std::isnan(scaled)) return 0;
  return boost::numeric_cast<int>(std::clamp(scaled, 0.0, 255.0));
}

// Grey up to 127 gets white text and grey from 128 gets black, so the label stands out against its
// square.
QColor Grid8x8Widget::textColor(int grey) { return grey < 128 ? Qt::white : Qt::black; }

void Grid8x8Widget::paintEvent(QPaintEvent* event) {
  const UiTheme& theme = UiTheme::current();
  const int w = width();
  const int h = height();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);

  // backdrop.get() receives paintBackdrop() as the function that draws the layer; each paint then
  // draws the returned pixmap.
  painter.drawPixmap(0, 0, backdrop.get(*this, painter.renderHints(), [this](QPainter& layer) {
    paintBackdrop(layer);
  }));
  for (int row = 0; row < Size; ++row) {
    for (int column = 0; column < Size; ++column) {
      // Qt clips painting to the update region anyway, so skipping the squares outside it only
      // saves work.
      if (event->region().intersects(cellArea(column, row))) paintCell(painter, column, row);
    }
  }

  // With antialiasing off, the 1 px frame stays on whole pixels at the widget's edge.
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setPen(QPen(theme.highlightedTextColor, 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(0, 0, w - 1, h - 1);
}

void Grid8x8Widget::paintBackdrop(QPainter& painter) const {
  const UiTheme& theme = UiTheme::current();
  const int w = width();
  const int h = height();
  painter.fillRect(QRect(QPoint(0, 0), QPoint(w - 1, h - 1)), theme.backgroundBottomColor);
  // A spacing below 1 would never advance the loops, so it is raised to 1.
  const int spacing = std::max(1, theme.gridSpacing);
  painter.setPen(QPen(theme.gridColor, theme.gridMinorWidth));
  for (int x = 0; x <= w - 1; x += spacing)
    painter.drawLine(QPointF(x, 0), QPointF(x, h));
  // Horizontal lines are counted up from the bottom edge, so the bottom line stays in place when
  // the height changes.
  for (int y = h - 1; y >= 0; y -= spacing)
    painter.drawLine(QPointF(0, y), QPointF(w, y));
}

void Grid8x8Widget::paintCell(QPainter& painter, int column, int row) const {
  const QRectF square = cellRect(column, row);
  const int grey = greyLevel(cell(column, row).raw);
  painter.fillRect(square, QColor(grey, grey, grey));
  const Label label = cellLabel(column, row);
  painter.setPen(textColor(grey));
  painter.setFont(label.smallFont ? fontSmall : fontNormal);
  painter.drawText(square, Qt::AlignCenter, label.text);
  painter.setPen(QPen(Qt::white, 1));
  painter.setBrush(Qt::NoBrush);
  // The outline is drawn after the fill so that the fill does not cover it.
  painter.drawRoundedRect(square, 8, 8);
}
