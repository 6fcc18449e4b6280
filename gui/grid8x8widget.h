#pragma once

#include "cachedlayer.h"
#include "textwidths.h"

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QRegion>
#include <QString>
#include <QWidget>

#include <array>

// One sensor of the 8 x 8 grid view.
struct Grid8x8Cell {
  double raw = 0.0;
  double calibrated = 0.0;
  QString unit;
  // The sensor has calibration points, so its calibrated value is shown.
  bool isCalibrated = false;
};

// The 64 sensors as an 8 x 8 board of grey squares whose brightness follows
// the raw value, each labelled with the sensor's name and value. Columns
// "A"..."H" run left to right, rows 1...8 top to bottom. animate() repaints
// only the squares that changed; background and grid come from a cached layer.
class Grid8x8Widget : public QWidget {
  Q_OBJECT

public:
  static constexpr int Size = 8;

  explicit Grid8x8Widget(QWidget* parent = nullptr);

  // Stores the values of one cell; the picture follows at animate().
  void updateSensor(int column, int row, double raw, double calibrated);
  void setCalibration(int column, int row, bool calibrated);
  // Asks for a repaint of the squares whose grey or text changed since the
  // last call; of the whole widget after a change of size or theme. Nothing
  // while hidden: showing the widget paints it whole.
  void animate();

  Grid8x8Cell& cell(int column, int row);
  const Grid8x8Cell& cell(int column, int row) const;

  // Fonts of the theme current at construction.
  const QFont& normalFont() const { return fontNormal; }
  const QFont& smallFont() const { return fontSmall; }

  // The square of a cell for the current size, centred along the longer side.
  QRectF cellRect(int column, int row) const;
  // Sensor name on the first line, value and unit on the second.
  QString cellText(int column, int row) const;
  // What a square shows: the sensor name and a form of its value that fits
  // the square (fewer decimals, an SI prefix; never cut), in the normal font
  // if any form fits there, else in the small one.
  struct Label {
    QString text;
    bool smallFont = false;
  };
  Label cellLabel(int column, int row) const;
  // The pixels a square and its label may cover.
  QRect cellArea(int column, int row) const;
  // The small font when no form of the label fits the square in the normal one.
  bool usesSmallFont(int column, int row) const;
  // 0 (black) ... 255 (white) for a raw value of 0 ... 1; any other raw value,
  // not a number included, ends up inside that range.
  static int greyLevel(double raw);
  // White on dark squares, black on light ones.
  static QColor textColor(int grey);

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  // What a square shows, to tell what new values change.
  struct CellLook {
    int grey = -1;
    QString text;
    bool smallFont = false;
  };
  // A label kept while what it depends on stays: fitting measures texts.
  struct FittedLabel {
    float value = 0.0f;
    bool calibrated = false;
    QString unit;
    double room = -1.0;
    Label label;
  };

  static int index(int column, int row);
  QString name(int column, int row) const;
  QStringList valueForms(int column, int row) const;
  Label fitLabel(int column, int row) const;
  CellLook cellLook(int column, int row) const;
  void paintBackdrop(QPainter& painter) const;
  void paintCell(QPainter& painter, int column, int row) const;

  std::array<Grid8x8Cell, Size * Size> cells;
  QFont fontNormal;
  QFont fontSmall;
  mutable TextWidths normalWidths;
  mutable TextWidths smallWidths;
  CachedLayer backdrop;
  // What the last animate() had painted; an empty size when it painted nothing.
  QSize drawnSize;
  int drawnTheme = -1;
  std::array<CellLook, Size * Size> drawnCells;
  mutable std::array<FittedLabel, Size * Size> fittedLabels;
};
