#pragma once

#include "calibration/framecalibrator.h"

#include <QDialog>

#include <array>
#include <memory>

class QCheckBox;

namespace Ui {
class ModeDialog;
}

// Chooses which sensors take part in calibration: the diagonal line, all 64
// sensors, or a custom set picked on an 8 x 8 grid. Works on a copy of the
// calibrator's mode and custom flags and writes them back on OK only.
class ModeDialog : public QDialog {
  Q_OBJECT

public:
  ModeDialog(QWidget* parent, TarnKel::FrameCalibrator* calibrator);
  ~ModeDialog() override;

  // Shows the working mode: its radio button, and the check boxes enabled
  // in custom mode only, checked as the mode selects them.
  void updateUi();

  // The working copy, as the dialog would write it back.
  int mode() const { return workingMode; }
  const TarnKel::SensorSelection& customFlags() const { return workingCustom; }
  QCheckBox* sensorBox(int column, int row) const { return boxes.at(column + 8 * row); }

private:
  void buildGrid();
  void setMode(int mode);
  void writeBack();

  std::unique_ptr<Ui::ModeDialog> ui;
  TarnKel::FrameCalibrator* calibrator;
  // 0 diagonal line, 1 all sensors, 2 custom: the EnableMode values.
  int workingMode = 0;
  TarnKel::SensorSelection workingCustom;
  // Element column + 8 * row.
  std::array<QCheckBox*, 64> boxes{};
  // Set while updateUi() checks boxes, so that showing a mode does not
  // overwrite the custom choice.
  bool showing = false;
};
