// Renders each shared widget and dialog offscreen, once per colour theme,
// into PNG files: kel-widget-shots <output folder>. scripts/screenshots-widgets.sh
// runs it for the pictures in the README.

#include "aboutdialog.h"
#include "calibration/sensorcalibrator.h"
#include "grid8x8widget.h"
#include "seldialog.h"
#include "sensorwidget.h"
#include "themedialog.h"
#include "uitheme.h"

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QTextStream>

#include <cmath>

namespace {

// A plausible frame: raw values rising across the array with a wave on top.
double sampleRaw(int column, int row) {
  // Column 1, row 0 gives about 0.08 + 0.11 + 0.05 * 0.84, roughly 0.232.
  return 0.08 + 0.11 * column + 0.035 * row + 0.05 * std::sin(column + 2.0 * row);
}

// The curve of the calibrated sensors, in mm.
const TarnKel::SensorCalibrator& sampleCurve() {
  // Built once, on the first call, by the lambda.
  static const TarnKel::SensorCalibrator curve = [] {
    TarnKel::SensorCalibrator c;
    // 0.2 maps to 2 mm, 0.45 to 5 mm and 0.8 to 9.5 mm.
    for (const TarnKel::CalibrationPoint& p :
         {TarnKel::CalibrationPoint{0.2f, 2.0f}, TarnKel::CalibrationPoint{0.45f, 5.0f},
          TarnKel::CalibrationPoint{0.8f, 9.5f}})
      c.addPoint(p);
    return c;
  }();
  return curve;
}

void calibrate(SensorWidgetSingleValues& v) {
  v.setPoints(sampleCurve());
  v.unit = QStringLiteral("mm");
}
// Passes a raw value through the same curve the calibrated rows show.
double calibrated(double raw) { return sampleCurve().calibrate(float(raw)); }

void fillSensorWidget(SensorWidget& w, int column) {
  for (int row = 0; row < SensorWidget::RowCount; ++row) {
    const double raw = sampleRaw(column, row);
    // Only rows 2 and 5 are calibrated; the other rows show the raw value as both values.
    const bool calibratedRow = row == 2 || row == 5;
    if (calibratedRow) calibrate(w.values(row));
    w.updateSensor(row, raw, calibratedRow ? calibrated(raw) : raw);
  }
}

bool save(QWidget& w, const QString& folder, const QString& name, const QString& theme) {
  // Files are named "<name>-<theme>.png".
  const QString path = QDir(folder).filePath(QStringLiteral("%1-%2.png").arg(name, theme));
  // grab renders the widget offscreen into a pixmap; a failed save prints the path and returns
  // false.
  if (w.grab().save(path)) return true;
  QTextStream(stderr) << "cannot write " << path << "\n";
  return false;
}

void moveMouse(QWidget& w, QPointF pos) {
  // A synthetic move with no buttons pressed puts the widget into its hover state without a real
  // pointer.
  QMouseEvent move(QEvent::MouseMove, pos, w.mapToGlobal(pos.toPoint()), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  QApplication::sendEvent(&w, &move);
}

// One widget in normal mode: eight bars, calibration ticks, the trigger level
// with two markers on, a hovered bar and the tooltip of a calibration point.
bool shootSensorWidget(const QString& folder, const QString& theme) {
  SensorWidget w;
  w.resize(300, 420);
  fillSensorWidget(w, 3);
  w.updateSensor(7, 1.25, 1.25);
  w.values(0).state = SensorWidgetSingleValues::Inactive;
  w.values(0).unit = QStringLiteral("mm");
  w.setShowCalibrationPoints(true);
  w.setTriggerLevelVisible(true);
  w.values(2).trigger = true;
  // The pointer goes to the centre of row 5's bar at the height of 5.0, the value of the curve's 5
  // mm point on that calibrated row.
  const double full = w.maxValue();
  const QRectF bar = w.sensorRect(5, 1.0);
  moveMouse(w, QPointF(bar.center().x(), w.valueToY(5.0, full)));
  return save(w, folder, QStringLiteral("sensorwidget"), theme);
}

// Eight widgets in single mode side by side, as the DAQ bar graph tab shows them.
bool shootSensorRow(const QString& folder, const QString& theme) {
  QWidget row;
  // Fills the container with the theme's window colour, so the grab has a background between the
  // bars.
  row.setAutoFillBackground(true);
  // The layout and the widgets are children of `row` and are deleted with it.
  auto* layout = new QHBoxLayout(&row);
  for (int column = 0; column < 8; ++column) {
    auto* w = new SensorWidget(&row);
    w->setSingleMode(true, column);
    fillSensorWidget(*w, column);
    layout->addWidget(w);
  }
  row.resize(720, 420);
  return save(row, folder, QStringLiteral("sensorwidgets-single"), theme);
}

bool shootGrid(const QString& folder, const QString& theme) {
  Grid8x8Widget grid;
  grid.resize(480, 480);
  for (int column = 0; column < 8; ++column) {
    for (int row = 0; row < 8; ++row) {
      const double raw = sampleRaw(column, row);
      // Only the diagonal cells are calibrated.
      const bool calibratedCell = column == row;
      grid.cell(column, row).unit = QStringLiteral("mm");
      grid.setCalibration(column, row, calibratedCell);
      grid.updateSensor(column, row, raw, calibratedCell ? calibrated(raw) : raw);
    }
  }
  return save(grid, folder, QStringLiteral("grid8x8"), theme);
}

bool shootDialogs(const QString& folder, const QString& theme) {
  ThemeDialog themeDialog;
  SelDialog selDialog;
  AboutDialog aboutDialog(nullptr, QStringLiteral("Tarn KEL DAQ lite"));
  // The && stops at the first save that fails.
  return save(themeDialog, folder, QStringLiteral("themedialog"), theme) &&
         save(selDialog, folder, QStringLiteral("seldialog"), theme) &&
         save(aboutDialog, folder, QStringLiteral("aboutdialog"), theme);
}

} // namespace

int main(int argc, char* argv[]) {
  QCoreApplication::setOrganizationName(QStringLiteral("Orvan GmbH"));
  QCoreApplication::setApplicationName(QStringLiteral("kel-widget-shots"));
  // Created before any widget, which needs it.
  QApplication app(argc, argv);
  const QStringList args = QApplication::arguments();
  if (args.size() != 2) {
    QTextStream(stderr) << "usage: kel-widget-shots <output folder>\n";
    return 2;
  }
  const QString folder = args.at(1);
  // The result is not checked; a folder that cannot be made shows up as failed saves.
  QDir().mkpath(folder);

  bool ok = true;
  for (const UiTheme& theme : {UiTheme::lightTheme(), UiTheme::darkTheme()}) {
    // Set before each pass, since every shoot function builds its widgets afresh.
    UiTheme::setCurrent(theme);
    // A failure skips the theme's remaining shots, and "&& ok" keeps an earlier failure; the next
    // theme still runs.
    ok = shootSensorWidget(folder, theme.name) && shootSensorRow(folder, theme.name) &&
         shootGrid(folder, theme.name) && shootDialogs(folder, theme.name) && ok;
  }
  return ok ? 0 : 1;
}
