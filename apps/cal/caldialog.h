#pragma once

#include "calibration/framecalibrator.h"

#include <QDialog>
#include <QString>

#include <memory>

namespace TarnKel {
class Capture;
}

namespace Ui {
class CalDialog;
}

// Takes reference values from the user and adds one calibration point per
// selected sensor for each, pairing the value with the sensor's current
// averaged raw reading. A value that would make any selected sensor's curve
// non-monotonic, or that is too close to 0 for a first point, adds nothing
// at all. Stays open for further values until Done.
class CalDialog : public QDialog {
  Q_OBJECT

public:
  CalDialog(QWidget* parent, const QString& unit, TarnKel::FrameCalibrator* calibrator,
            TarnKel::SensorSelection* selectedSensors, TarnKel::Capture* capture);
  ~CalDialog() override;

  // Why `value` cannot be added for the selected sensors at the raw readings
  // of `raw`; empty when it can.
  static QString refusal(const TarnKel::FrameCalibrator& calibrator,
                         const TarnKel::SensorSelection& selected, const TarnKel::FrameData& raw,
                         float value);

  // A warning when selected sensors read about noise level (below 1 % of
  // full scale) while `value` is not near 0: their curves would climb to
  // thousands of units at full scale. Empty when no sensor does.
  static QString noiseWarning(const TarnKel::SensorSelection& selected,
                              const TarnKel::FrameData& raw, float value, const QString& unit);

signals:
  void pointsChanged();

public slots:
  void onAdd();

private:
  void addPoints(const TarnKel::FrameData& raw, float value);

  std::unique_ptr<Ui::CalDialog> ui;
  TarnKel::FrameCalibrator* calibrator;
  TarnKel::SensorSelection* selectedSensors;
  TarnKel::Capture* capture;
  QString unit;
};
