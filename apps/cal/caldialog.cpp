/*
 * Runs the dialog's Add step. onAdd averages the capture's last frame and reads the spin box
 * value, then checks them twice before anything is stored. refusal returns the first reason the
 * value is blocked for any selected sensor; it is shown as an error and nothing is added.
 * noiseWarning returns a question when some selected sensors read near noise, and any answer but
 * Yes also adds nothing. After both checks, addPoints gives every selected sensor its own point
 * and emits pointsChanged so the owner can redraw. Both checks are static and read only their
 * arguments.
 */
#include "caldialog.h"

#include "ui_caldialog.h"

#include "capture/capture.h"
#include "numberutils.h"

#include <boost/numeric/conversion/cast.hpp>

#include <QMessageBox>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <exception>

using TarnKel::CalibrationPoint;
using TarnKel::FrameCalibrator;
using TarnKel::FrameData;
using TarnKel::SensorSelection;

namespace {

// A first point this close to 0 would give the bar graph no full scale.
constexpr float NearZero = 0.0001f;
// Raw readings below this (1 % of full scale) are about noise level.
constexpr float NoiseLevel = 0.01f;
// The raw reading at the top of a bar.
constexpr double RawFullScale = 1.2;

// Visits the selected sensors column by column, rows inner, so the lowest column and then the
// lowest row comes first; refusal reports the first failing sensor in this order.
template <typename Visit> void forEachSelected(const SensorSelection& selected, Visit visit) {
  for (int column = 0; column < SensorSelection::width; ++column) {
    for (int row = 0; row < SensorSelection::height; ++row) {
      if (selected(column, row)) visit(column, row);
    }
  }
}

} // namespace

// The calibrator, selection and capture are held as plain pointers and not owned, so they must
// outlive the dialog; MainWindow::onStartCal runs it modally with exec while they are alive.
CalDialog::CalDialog(QWidget* parent, const QString& unit, FrameCalibrator* calibrator,
                     SensorSelection* selectedSensors, TarnKel::Capture* capture)
    : QDialog(parent), ui(std::make_unique<Ui::CalDialog>()), calibrator(calibrator),
      selectedSensors(selectedSensors), capture(capture), unit(unit) {
  ui->setupUi(this);
  ui->lblUnit->setText(unit);
  connect(ui->btnAdd, &QPushButton::clicked, this, &CalDialog::onAdd);
  // Done accepts without adding anything; only Add stores points, so one session can take several
  // values.
  connect(ui->btnDone, &QPushButton::clicked, this, &QDialog::accept);
}

CalDialog::~CalDialog() = default;

QString CalDialog::refusal(const FrameCalibrator& calibrator, const SensorSelection& selected,
                           const FrameData& raw, float value) {
  QString message;
  // forEachSelected has no early exit, so once a message is set the lambda skips the rest; only
  // the first failing sensor's reason is returned.
  forEachSelected(selected, [&](int column, int row) {
    if (!message.isEmpty()) return;
    const TarnKel::SensorCalibrator& curve = calibrator.columns[column].rows[row];
    const CalibrationPoint point{raw.sensors(column, row), value};
    if (!curve.checkLinearity(point)) {
      message = tr("Adding this point to the sensors calibration list would break the graphs "
                   "linearity, please try again.");
    } else if (curve.points().empty() && value > -NearZero && value < NearZero) {
      message = tr("Adding a value that close to 0 as the first calibration point would break "
                   "visualization, please add larger or smaller value first.");
    }
  });
  return message;
}

QString CalDialog::noiseWarning(const SensorSelection& selected, const FrameData& raw, float value,
                                const QString& unit) {
  // A value near 0 is exempt: pairing a tiny reading with about 0 does not make the curve steep.
  if (std::abs(value) < NearZero) return QString();
  QStringList names;
  // Starts at NoiseLevel so that it ends as the smallest reading among the sensors below it; it
  // stays at 0.01 only if none is below, and then the function returns early.
  float lowest = NoiseLevel;
  forEachSelected(selected, [&](int column, int row) {
    const float reading = std::abs(raw.sensors(column, row));
    if (reading >= NoiseLevel) return;
    // Sensor names are the column letter and 1-based row, e.g. column 2, row 0 gives "C1".
    names << QString(QLatin1Char(char('A' + column))) + QString::number(row + 1);
    lowest = std::min(lowest, reading);
  });
  if (names.isEmpty()) return QString();
  // Extrapolates the curve linearly to the raw full scale: lowest 0.005 and value 10 give 1.2 /
  // 0.005 * 10 = 2400. A reading of exactly 0 would divide by zero, so HUGE_VAL stands in.
  const double top = lowest > 0.0f ? RawFullScale / lowest * std::abs(value) : HUGE_VAL;
  return tr("%1 read only %2 % of full scale, which is about noise level: with this point the "
            "curve would reach %3 at the top of the bar. Load the sensors more before adding "
            "a point.\n\nAdd it anyway?")
      .arg(names.join(QStringLiteral(", ")), QString::number(100.0 * lowest, 'f', 2),
           NumberUtils::significantValue(top) +
               (unit.isEmpty() ? QString() : QLatin1Char(' ') + unit));
}

void CalDialog::onAdd() {
  try {
    const FrameData raw = capture->averageLastFrame();
    // numeric_cast throws when the spin box value does not fit a float, and the catch below shows
    // that as an error.
    const float value = boost::numeric_cast<float>(ui->spnValue->value());
    const QString message = refusal(*calibrator, *selectedSensors, raw, value);
    if (!message.isEmpty()) {
      QMessageBox::critical(this, tr("Error"), message);
      return;
    }
    const QString warning = noiseWarning(*selectedSensors, raw, value, unit);
    // No is the default button, so Enter or closing the box drops the point; only an explicit Yes
    // continues.
    if (!warning.isEmpty() &&
        QMessageBox::warning(this, tr("Warning"), warning, QMessageBox::Yes | QMessageBox::No,
                             QMessageBox::No) != QMessageBox::Yes)
      return;
    addPoints(raw, value);
  } catch (const std::exception& e) {
    QMessageBox::critical(this, tr("Error"), QString::fromStdString(e.what()));
  }
}

void CalDialog::addPoints(const FrameData& raw, float value) {
  forEachSelected(*selectedSensors, [&](int column, int row) {
    // Set inside the loop, so the calibration counts as modified only when at least one sensor is
    // selected.
    calibrator->modified = true;
    // Every sensor is paired with its own raw reading from the same averaged frame, all with the
    // one entered value.
    calibrator->columns[column].rows[row].addPoint({raw.sensors(column, row), value});
  });
  // Emitted after every pass, even when no sensor was selected.
  emit pointsChanged();
}
