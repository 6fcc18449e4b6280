#pragma once

#include <QColor>
#include <QString>

// Every colour and drawing constant of the custom widgets, plus the palette
// colours for the standard widgets. The widgets read UiTheme::current() at
// every paint, so a theme change shows at their next repaint.
struct UiTheme {
  QString name;
  // Install this theme's palette, the "fusion" style and the tooltip style sheet.
  bool customPalette = false;
  QColor windowColor;
  QColor baseColor;
  QColor textColor;
  QColor disabledColor;
  QColor disabledTextColor;
  QColor highlightColor;
  QColor highlightedTextColor;
  // Of the bar graph and grid views; opaque, as those paint nothing behind them.
  QColor backgroundTopColor;
  QColor backgroundBottomColor;
  QColor gridColor;
  // Width of every tenth horizontal grid line.
  double gridMajorWidth = 1.5;
  double gridMinorWidth = 0.5;
  // Grid spacing in pixels.
  int gridSpacing = 10;
  QColor activeSensorColor;
  QColor inactiveSensorColor;
  QColor hoverSensorColor;
  QColor activeOutlineColor;
  QColor inactiveOutlineColor;
  double outlineWidth = 0.5;
  // Font of value texts, tooltips and grid labels.
  QString fontFamily;
  int fontSize = 8;
  QColor calibrationPointColor;
  double calibrationPointWidth = 1.0;
  QColor triggerLevelColor;
  QColor triggerMarkerColor;

  static UiTheme systemTheme();
  static UiTheme lightTheme();
  static UiTheme darkTheme();
  // "dark" and "system" name their themes; every other name, empty included,
  // gives the light theme. Case-sensitive.
  static UiTheme byName(const QString& name);

  static const UiTheme& current();
  // Makes a copy of `theme` current and applies it to the application.
  static void setCurrent(const UiTheme& theme);
  // Counts setCurrent() calls, so that pictures cached in a theme's colours
  // can tell they are out of date.
  static int revision();
  // Applies palette, style and tooltip style sheet to the running application.
  static void applyGuiTheme(const UiTheme& theme);
  // The style sheet that gives tooltips this theme's colours.
  static QString toolTipStyleSheet(const UiTheme& theme);
};
