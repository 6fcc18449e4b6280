#include "grid8x8widget.h"

#include "numberutils.h"
#include "uitheme.h"

#include <boost/numeric/conversion/cast.hpp>

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <stdexcept>

Grid8x8Widget::Grid8x8Widget(QWidget* parent) : QWidget(parent) {
  const UiTheme& theme = UiTheme::current();
  fontNormal = QFont(theme.fontFamily, theme.fontSize);
  fontSmall = QFont(theme.fontFamily, std::max(1, theme.fontSize - 3));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

int Grid8x8Widget::index(int column, int row) {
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

void Grid8x8Widget::animate() { repaint(); }

QRectF Grid8x8Widget::cellRect(int column, int row) const {
  const double side = std::min(width(), height()) - 8.0;
  const double edge = side / Size;
  const double x0 = (width() - side) / 2.0;
  const double y0 = (height() - side) / 2.0;
  return {x0 + column * edge + 2.0, y0 + row * edge + 2.0, edge - 4.0, edge - 4.0};
}

QString Grid8x8Widget::name(int column, int row) const {
  return QString(QLatin1Char(char('A' + column))) + QString::number(row + 1);
}

QStringList Grid8x8Widget::valueForms(int column, int row) const {
  const Grid8x8Cell& c = cell(column, row);
  if (c.isCalibrated) return NumberUtils::sensorValueForms(float(c.calibrated), c.unit, 2);
  return NumberUtils::sensorValueForms(float(100.0 * c.raw), QStringLiteral("%"), 2);
}

QString Grid8x8Widget::cellText(int column, int row) const {
  return name(column, row) + QLatin1Char('\n') + valueForms(column, row).first();
}

Grid8x8Widget::Label Grid8x8Widget::cellLabel(int column, int row) const {
  const double room = cellRect(column, row).width();
  const QStringList forms = valueForms(column, row);
  const QFontMetricsF normal(fontNormal, this);
  const QString inNormal = NumberUtils::firstThatFits(forms, normal, room);
  if (normal.horizontalAdvance(inNormal) < room)
    return {name(column, row) + QLatin1Char('\n') + inNormal, false};
  const QString inSmall = NumberUtils::firstThatFits(forms, QFontMetricsF(fontSmall, this), room);
  return {name(column, row) + QLatin1Char('\n') + inSmall, true};
}

bool Grid8x8Widget::usesSmallFont(int column, int row) const {
  return cellLabel(column, row).smallFont;
}

int Grid8x8Widget::greyLevel(double raw) {
  // Clamp first: a raw value whose 255-fold leaves the int range (or is not a
  // number) would otherwise make the checked conversion throw while painting.
  const double scaled = 255.0 * raw;
  if (std::isnan(scaled)) return 0;
  return boost::numeric_cast<int>(std::clamp(scaled, 0.0, 255.0));
}

QColor Grid8x8Widget::textColor(int grey) { return grey < 128 ? Qt::white : Qt::black; }

void Grid8x8Widget::paintEvent(QPaintEvent*) {
  const UiTheme& theme = UiTheme::current();
  const int w = width();
  const int h = height();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);

  painter.fillRect(QRect(QPoint(0, 0), QPoint(w - 1, h - 1)), theme.backgroundBottomColor);

  const int spacing = std::max(1, theme.gridSpacing);
  painter.setPen(QPen(theme.gridColor, theme.gridMinorWidth));
  for (int x = 0; x <= w - 1; x += spacing)
    painter.drawLine(QPointF(x, 0), QPointF(x, h));
  for (int y = h - 1; y >= 0; y -= spacing)
    painter.drawLine(QPointF(0, y), QPointF(w, y));

  for (int row = 0; row < Size; ++row) {
    for (int column = 0; column < Size; ++column) {
      const QRectF square = cellRect(column, row);
      const int grey = greyLevel(cell(column, row).raw);
      painter.fillRect(square, QColor(grey, grey, grey));
      const Label label = cellLabel(column, row);
      painter.setPen(textColor(grey));
      painter.setFont(label.smallFont ? fontSmall : fontNormal);
      painter.drawText(square, Qt::AlignCenter, label.text);
      painter.setPen(QPen(Qt::white, 1));
      painter.setBrush(Qt::NoBrush);
      painter.drawRoundedRect(square, 8, 8);
    }
  }

  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setPen(QPen(theme.highlightedTextColor, 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(0, 0, w - 1, h - 1);
}
