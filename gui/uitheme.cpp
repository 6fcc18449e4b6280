/*
 * Builds the three themes as plain values and keeps the current one in a function-local static,
 * next to a revision counter. setCurrent() copies a theme, increments the revision, and then
 * pushes palette, style and tooltip style sheet into the application. Caches drawn in theme
 * colours compare the revision to see whether they are out of date. The first apply stores the
 * platform's palette, so a later switch to the system theme can give it back.
 */
#include "uitheme.h"

#include "colorutils.h"

#include <QApplication>
#include <QPalette>

#include <optional>

namespace {

// The colours that all three themes share once their own ones are set.
void fillCommon(UiTheme& t) {
  t.gridMajorWidth = 1.5;
  t.gridMinorWidth = 0.5;
  t.gridSpacing = 10;
  // fillCommon() must run after the theme sets activeSensorColor, because the inactive colour is
  // taken from it.
  t.inactiveSensorColor = ColorUtils::replaceAlpha(t.activeSensorColor, 24);
  t.activeOutlineColor = QColor(255, 255, 255, 24);
  t.inactiveOutlineColor = QColor(255, 255, 255, 8);
  t.outlineWidth = 0.5;
  t.fontFamily = QStringLiteral("Serif");
  t.fontSize = 8;
  t.calibrationPointWidth = 1.0;
}

// Starts as the system theme; a function-local static so that it exists
// whenever it is first asked for, even from another static initialiser.
UiTheme& currentTheme() {
  // Only the value is set here; nothing is applied to the application until setCurrent() or
  // applyGuiTheme() runs.
  static UiTheme theme = UiTheme::systemTheme();
  return theme;
}

int& themeRevision() {
  static int revision = 0;
  return revision;
}

// Captured at the first application of a theme, so that the system theme can
// bring back what the platform gave the application.
std::optional<QPalette>& defaultPalette() {
  static std::optional<QPalette> palette;
  return palette;
}

QPalette buildPalette(const UiTheme& t) {
  QPalette p;
  // Every colour group first gets the same colours, so active and inactive widgets look alike.
  for (int g = 0; g < QPalette::NColorGroups; ++g) {
    const auto group = static_cast<QPalette::ColorGroup>(g);
    p.setColor(group, QPalette::Window, t.windowColor);
    p.setColor(group, QPalette::AlternateBase, t.windowColor);
    p.setColor(group, QPalette::Button, t.windowColor);
    p.setColor(group, QPalette::Base, t.baseColor);
    p.setColor(group, QPalette::Text, t.textColor);
    p.setColor(group, QPalette::WindowText, t.textColor);
    p.setColor(group, QPalette::ToolTipText, t.textColor);
    p.setColor(group, QPalette::ButtonText, t.textColor);
  }
  // These come after the loop because the loop would otherwise overwrite the disabled entries.
  p.setColor(QPalette::Disabled, QPalette::Text, t.disabledTextColor);
  p.setColor(QPalette::Disabled, QPalette::ButtonText, t.disabledTextColor);
  p.setColor(QPalette::Disabled, QPalette::WindowText, t.disabledTextColor);
  p.setColor(QPalette::Disabled, QPalette::Base, t.disabledColor);
  p.setColor(QPalette::Disabled, QPalette::Button, t.disabledColor);
  p.setColor(QPalette::Disabled, QPalette::Mid, t.disabledColor);
  for (int g = 0; g < QPalette::NColorGroups; ++g) {
    const auto group = static_cast<QPalette::ColorGroup>(g);
    p.setColor(group, QPalette::Highlight, t.highlightColor);
    p.setColor(group, QPalette::ToolTipBase, t.highlightColor);
    p.setColor(group, QPalette::HighlightedText, t.highlightedTextColor);
    p.setColor(group, QPalette::BrightText, Qt::red);
  }
  return p;
}

} // namespace

UiTheme UiTheme::lightTheme() {
  UiTheme t;
  t.name = QStringLiteral("light");
  t.customPalette = true;
  t.windowColor = QColor(240, 240, 240);
  t.baseColor = QColor(255, 255, 255);
  t.textColor = QColor(0, 0, 0);
  t.disabledColor = QColor(120, 120, 120);
  t.disabledTextColor = QColor();
  t.highlightColor = QColor(51, 153, 255);
  t.highlightedTextColor = QColor(255, 255, 255);
  t.backgroundTopColor = QColor(240, 240, 240);
  t.backgroundBottomColor = QColor(255, 255, 255);
  t.gridColor = QColor(184, 184, 184, 128);
  // darker(125) divides the HSV value by 1.25: for this blue, 255 becomes 204.
  t.activeSensorColor = QColor(51, 153, 255).darker(125);
  t.hoverSensorColor = QColor(51, 153, 255);
  t.calibrationPointColor = QColor(255, 0, 0);
  t.triggerLevelColor = QColor(255, 0, 0);
  t.triggerMarkerColor = QColor(255, 0, 0);
  fillCommon(t);
  return t;
}

UiTheme UiTheme::systemTheme() {
  // Same colours as the light theme, so the custom widgets look alike in both;
  // only the standard widgets keep the platform's palette.
  UiTheme t = lightTheme();
  t.name = QStringLiteral("system");
  // With customPalette false, applyGuiTheme() puts back the stored platform palette instead of
  // building one.
  t.customPalette = false;
  return t;
}

UiTheme UiTheme::darkTheme() {
  UiTheme t;
  t.name = QStringLiteral("dark");
  t.customPalette = true;
  t.windowColor = QColor(53, 53, 53);
  t.baseColor = QColor(15, 15, 15);
  t.textColor = QColor(255, 255, 255);
  t.disabledColor = QColor(128, 128, 128);
  t.disabledTextColor = QColor(48, 48, 48);
  t.highlightColor = QColor(85, 170, 70);
  t.highlightedTextColor = QColor(0, 0, 0);
  t.backgroundTopColor = t.windowColor.darker(125);
  t.backgroundBottomColor = QColor(16, 16, 16);
  t.gridColor = QColor(72, 72, 72, 128);
  t.activeSensorColor = t.highlightColor;
  t.hoverSensorColor = QColor(178, 255, 0);
  t.calibrationPointColor = QColor(90, 126, 143);
  t.triggerLevelColor = QColor(90, 126, 143);
  t.triggerMarkerColor = QColor(90, 126, 143);
  fillCommon(t);
  return t;
}

UiTheme UiTheme::byName(const QString& name) {
  if (name == QLatin1String("dark")) return darkTheme();
  if (name == QLatin1String("system")) return systemTheme();
  return lightTheme();
}

const UiTheme& UiTheme::current() { return currentTheme(); }

int UiTheme::revision() { return themeRevision(); }

void UiTheme::setCurrent(const UiTheme& theme) {
  // The copy and the revision both change before the theme is applied, so any repaint the new
  // palette causes reads the new theme and revision.
  currentTheme() = theme;
  ++themeRevision();
  applyGuiTheme(currentTheme());
}

QString UiTheme::toolTipStyleSheet(const UiTheme& theme) {
  // QColor::name() gives #rrggbb without alpha; the dark theme yields color #ffffff, background
  // #0f0f0f and border #353535.
  return QStringLiteral("QToolTip { color: %1; background-color: %2; border: 1px solid %3; }")
      .arg(theme.textColor.name(), theme.baseColor.name(), theme.windowColor.name());
}

void UiTheme::applyGuiTheme(const UiTheme& theme) {
  // Taken before this function sets any palette, so it holds what the platform gave, even when the
  // first theme applied is a custom one.
  if (!defaultPalette()) defaultPalette() = QApplication::palette();

  if (theme.customPalette) {
    QApplication::setPalette(buildPalette(theme));
    QApplication::setStyle(QStringLiteral("fusion"));
    qApp->setStyleSheet(toolTipStyleSheet(theme));
  } else {
    QApplication::setPalette(*defaultPalette());
    QApplication::setStyle(QStringLiteral("windows"));
    // An empty style sheet removes the tooltip rule a custom theme installed.
    qApp->setStyleSheet(QString());
  }
}
