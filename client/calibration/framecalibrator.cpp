/*
 * Converts the enable mode to and from the integer the calibration file stores, decides which
 * sensors are active under the current mode, and runs each sensor's reading through that sensor's
 * own curve.
 */
#include "calibration/framecalibrator.h"

#include <stdexcept>

namespace TarnKel {

int FrameCalibrator::fromEnableMode(EnableMode mode) {
  const int value = static_cast<int>(mode);
  // Called only for its range check: it throws for a value outside 0..2, so no unknown mode
  // reaches the file.
  toEnableMode(value);
  return value;
}

FrameCalibrator::EnableMode FrameCalibrator::toEnableMode(int value) {
  switch (value) {
  case 0:
    return EnableMode::DiagonalLine;
  case 1:
    return EnableMode::AllSensors;
  case 2:
    return EnableMode::Custom;
  default:
    throw std::runtime_error("Invalid mode.");
  }
}

bool FrameCalibrator::sensorActive(int column, int row) const {
  // Checked first, so customSelected is never indexed outside the field.
  if (!SensorSelection::contains(column, row)) return false;
  switch (enableMode) {
  case EnableMode::DiagonalLine:
    return column == row;
  case EnableMode::AllSensors:
    return true;
  case EnableMode::Custom:
    return customSelected(column, row);
  }
  return false;
}

FrameData FrameCalibrator::calibrate(const FrameData& frame) const {
  FrameData result = frame;
  for (int c = 0; c < SensorColumns; ++c) {
    for (int r = 0; r < SensorRows; ++r) {
      result.sensors(c, r) = columns[c].rows[r].calibrate(frame.sensors(c, r));
    }
  }
  return result;
}

} // namespace TarnKel
