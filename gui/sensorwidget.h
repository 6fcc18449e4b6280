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
#include <memory>
#include <utility>
#include <vector>

namespace TarnKel {
class SensorCalibrator;
}

// One sensor's display data in a SensorWidget.
struct SensorWidgetSingleValues {
  static constexpr int Inactive = 0;
  static constexpr int Active = 1;
  // Active and under the mouse.
  static constexpr int Hovered = 2;

  int state = Active;
  // Last raw value, nominally 0...1.
  double raw = 0.0;
  double calibrated = 0.0;
  QString unit;
  // Level trigger switched on for this sensor.
  bool trigger = false;
  // Calibration points as (raw, calibrated), in calibration order.
  std::vector<std::pair<double, double>> points;

  // The calibrated value that a raw value of 1.2 maps to on the line through
  // the origin and the last point; the smallest positive double without one.
  double maxValue() const;
  // Takes over a sensor's calibration points (raw reading x, reference value y).
  void setPoints(const TarnKel::SensorCalibrator& curve);
};

// One column of the sensor array as a bar graph, with optional calibration
// point ticks and a trigger level the user drags with the mouse. It keeps the
// last values it was given; the owner feeds it and calls animate(), which
// repaints only what changed. Background and grid come from a cached layer.
class SensorWidget : public QWidget {
  Q_OBJECT

public:
  static constexpr int RowCount = 8;

  // Layout in pixels.
  static constexpr int LeftMargin = 20;
  static constexpr int RightMargin = 10;
  static constexpr int BarTop = 130;
  static constexpr int TextTop = 5;
  static constexpr int TextLineHeight = 14;
  // Vertical distance within which the mouse shows a calibration point's value.
  static constexpr int PointHoverTolerance = 4;
  static constexpr int HandleWidth = 6;
  static constexpr int HandleHeight = 8;
  static constexpr int HandleX = 4;
  static constexpr int MarkerHalfWidth = 3;
  // Height of a trigger marker, and of the band in which a click toggles it.
  static constexpr int MarkerHeight = 8;

  explicit SensorWidget(QWidget* parent = nullptr);

  // Stores the values of one row; the picture follows at animate().
  void updateSensor(int row, double raw, double calibrated);
  // Asks for a repaint of what changed since the last call: a value text, a
  // colour, a bar that moved by a pixel or more (a smaller move waits until
  // it adds up to one); the whole widget after a change of size, theme,
  // scale, names, calibration ticks, trigger level or tooltip. Nothing while
  // hidden: showing the widget paints it whole.
  void animate();
  // Single mode shows only `row`; otherwise all eight rows.
  void setSingleMode(bool single, int row);
  // The array column this widget shows (0 = "A"), so that bars and value
  // lines carry sensor names; -1 (the default) shows no names.
  void setColumn(int column) { sensorColumn = column; }
  int column() const { return sensorColumn; }
  // Switches every sensor's trigger off and forgets the level.
  void resetTriggerState();

  SensorWidgetSingleValues& values(int row) { return records.at(row); }
  const SensorWidgetSingleValues& values(int row) const { return records.at(row); }
  const std::vector<int>& shownRows() const { return rows; }

  void setTriggerLevelVisible(bool visible) { levelVisible = visible; }
  bool triggerLevelVisible() const { return levelVisible; }
  // While armed the trigger cannot be edited with the mouse.
  void setArmed(bool armed) { isArmed = armed; }
  bool armed() const { return isArmed; }
  void setShowCalibrationPoints(bool show) { showPoints = show; }
  bool showCalibrationPoints() const { return showPoints; }

  // Fixes the level (in calibrated units), as dragging the line there would.
  void setTriggerLevel(float value);
  // Whether the user has fixed the level; the level is in calibrated units.
  bool levelSet() const { return hasLevel; }
  float triggerLevel() const { return level; }
  bool dragging() const { return isDragging; }

  bool toolTipVisible() const { return tipVisible; }
  QString toolTipText() const { return tipText; }
  int toolTipY() const { return tipY; }

  // Geometry for the current size; 0 is the bottom of the bar area, 1 its top.
  double levelToY(double level) const;
  double yToLevel(double y) const;
  double valueToY(double value, double fullScale) const;
  double yToValue(double y, double fullScale) const;
  // Full scale: the largest maxValue() of the shown rows.
  double maxValue() const;
  QRectF sensorRect(int row, double level) const;
  // A row's bar as it is drawn: sensorRect at the bar level, kept finite.
  QRectF barRect(int row, double fullScale) const;
  // The pixels to repaint when a bar drawn as `before` is now `after`: none
  // while no edge moved by a pixel or more; else the strips between their
  // top edges and between their bottom edges, with room for the
  // antialiased outline; both whole bars when it moved sideways.
  static QRegion barChange(const QRectF& before, const QRectF& after);
  QRectF sensorValueRect(int row) const;
  // Where a value text of a row is laid out (as many lines as it has), and
  // the pixels it may cover: it is cut at that box.
  QRectF valueTextRect(int row, const QString& text) const;
  QRect valueTextArea(int row, const QString& text) const;
  // Everything but the one-pixel frame around the widget.
  QRect frameInside() const;
  // The pixels the trigger level's line, markers and handle cover.
  QRect triggerLevelArea(double fullScale) const;
  double triggerLevelY(double fullScale) const;
  QRectF triggerLevelHandleRect(double fullScale) const;
  // The level line shows only when asked for and some sensor is calibrated.
  bool isTriggerLevelVisible() const;
  QColor sensorColor(int row) const;
  QColor sensorOutlineColor(int row) const;
  // Height of a row's bar as a level, capped at 1 but not below.
  double barLevel(int row, double fullScale) const;
  // Text above the bars for a row.
  QString valueText(int row) const;
  // The value text as it is drawn: shortened until it fits the value line
  // (fewer decimals, an SI prefix) but never cut; in normal mode preceded by
  // the sensor name when there is room, in single mode with the unit on a
  // second line when nothing else fits.
  QString shownValueText(int row) const;
  // The font of that text: the theme's, smaller only when not even the
  // shortest form fits.
  QFont shownValueFont(int row) const;
  // "A1" for row 0 of column A; empty without a column.
  QString sensorName(int row) const;
  // Where a bar's name is drawn: right above its bar, as wide as the bar.
  QRectF nameRect(int row) const;
  // The name, or just the row number when the bar is too narrow for it.
  QString shownName(int row) const;
  // The pixels that name may cover.
  QRect nameArea(int row) const;
  // The value scale at the left of the bar area: a level (0 ... 1) and its
  // text, in calibrated units when a shown row is calibrated, else in %;
  // without the unit in a narrow widget, empty where not even the number fits.
  struct ScaleMark {
    double level;
    QString text;
  };
  std::vector<ScaleMark> scaleMarks(double fullScale) const;
  // Where a scale text is drawn: just above its line, the top one below it.
  QRectF scaleTextRect(const ScaleMark& mark) const;

signals:
  // The user moved the level with the mouse (or fixed it with a marker click).
  void triggerLevelChanged(float level);

protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

private:
  // What one row looks like, to tell what new values change.
  struct RowLook {
    QRectF bar;
    QRgb fill = 0;
    QRgb outline = 0;
    bool overload = false;
    QString text;
    QFont font;
    QRect textArea;
    bool sameStyle(const RowLook& other) const;
  };
  // Everything else that is drawn; a change of it repaints the whole widget.
  struct FrameLook {
    QSize size;
    int theme = -1;
    std::vector<int> rows;
    int column = -1;
    double fullScale = 0.0;
    int scaleRow = -1;
    QString scaleUnit;
    // Calibration point ticks and trigger markers of the shown rows.
    std::vector<int> marks;
    bool level = false;
    double levelY = 0.0;
    bool armed = false;
    bool tip = false;
    QString tipText;
    int tipY = 0;
    bool operator==(const FrameLook& other) const;
  };
  // A value text fitted to the widget, kept while what it depends on stays:
  // fitting measures texts.
  struct FittedValue {
    float value = 0.0f;
    QString unit;
    QString name;
    bool single = false;
    int width = -1;
    int theme = -1;
    QString text;
    QFont font;
    QRect area;
  };
  // The names above the bars, fitted for a width, theme, column and mode.
  struct FittedNames {
    int width = -1;
    int theme = -1;
    int column = -1;
    bool single = false;
    std::array<QString, RowCount> texts;
    std::array<QRect, RowCount> areas;
  };
  struct FittedScale {
    double fullScale = 0.0;
    int scaleRow = -1;
    QString unit;
    int width = -1;
    int height = -1;
    int theme = -1;
    std::vector<ScaleMark> marks;
    // The pixels each mark's tick and text cover.
    std::vector<QRect> areas;
  };

  RowLook rowLook(int row, double fullScale) const;
  FrameLook frameLook() const;
  // What changed in a row since it was last asked for; takes the change in.
  QRegion rowChange(int row, const RowLook& now);
  // The shown row the scale follows: the first calibrated one, or -1.
  int scaleRow() const;
  const FittedValue& fittedValue(int row) const;
  // The texts a row's value may take, longest first.
  QStringList valueTexts(int row) const;
  // Widths of texts in the theme font.
  TextWidths& valueWidths() const;
  const FittedScale& fittedScale(double fullScale) const;
  const FittedNames& fittedNames() const;
  std::vector<ScaleMark> computeScaleMarks(double fullScale) const;

  void paintBackground(QPainter& painter) const;
  void paintGrid(QPainter& painter) const;
  void paintBar(QPainter& painter, int row, double fullScale) const;
  void paintValueText(QPainter& painter, int row) const;
  void paintPoints(QPainter& painter, int row, double fullScale) const;
  void paintTriggerLevel(QPainter& painter, double fullScale) const;
  void paintToolTip(QPainter& painter) const;
  void paintNames(QPainter& painter, const QRegion& dirty) const;
  void paintScale(QPainter& painter, double fullScale, const QRegion& dirty) const;
  QFont themeFont() const;
  // The theme font, made smaller when a text `needed` wide in it would not
  // fit the widget else.
  QFont valueFont(double needed) const;
  // Width of `text` in the theme font.
  double textWidth(const QString& text) const;
  void updateHover(int row, const QPointF& pos);
  void showPointToolTip(int row, const QPointF& pos, double fullScale);
  void showTipAt(const QString& text, int y);

  std::vector<int> rows;
  int sensorColumn = -1;
  std::array<SensorWidgetSingleValues, RowCount> records;
  bool levelVisible = false;
  bool isArmed = false;
  bool showPoints = false;
  bool tipVisible = false;
  QString tipText;
  int tipY = 0;
  bool hasLevel = false;
  float level = 0.0f;
  bool isDragging = false;

  CachedLayer backdrop;
  // What the last animate() had painted.
  FrameLook drawnFrame;
  std::array<RowLook, RowCount> drawnRows;
  mutable std::array<FittedValue, RowCount> fittedValues;
  mutable std::unique_ptr<TextWidths> textWidths;
  mutable FittedScale scaleCache;
  mutable FittedNames namesCache;
};
