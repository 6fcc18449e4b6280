#pragma once

#include "calibration/sensorcalibrator.h"
#include "fieldnxn.h"
#include "framedata.h"

#include <array>
#include <string>

namespace TarnKel {

// Which sensors take part in calibration, element (column, row).
using SensorSelection = FieldNxN<bool, int, SensorColumns, SensorRows>;

// The calibration of the whole array: one curve per sensor, the column
// sensitivities in force while calibrating, the unit and the sensor selection.
class FrameCalibrator {
public:
  // The numeric values are what the calibration file stores.
  enum class EnableMode : int {
    DiagonalLine = 0, // sensors whose column equals their row
    AllSensors = 1,
    Custom = 2, // the sensors flagged in customSelected
  };

  static constexpr int DefaultSensitivity = 31;

  struct Column {
    std::array<SensorCalibrator, SensorRows> rows;
    int sensitivity = DefaultSensitivity;
  };

  // Throw std::runtime_error "Invalid mode." for anything but 0, 1, 2.
  static int fromEnableMode(EnableMode mode);
  static EnableMode toEnableMode(int value);

  // False for coordinates outside the array.
  bool sensorActive(int column, int row) const;

  // Every sensor through its own curve, whatever the mode; the other fields unchanged.
  FrameData calibrate(const FrameData& frame) const;

  // The calibration file. save clears modified once the file is written;
  // load replaces everything and clears modified only on success.
  void save(const std::string& path) const;
  void load(const std::string& path);

  std::array<Column, SensorColumns> columns;
  std::string unit;
  EnableMode enableMode = EnableMode::DiagonalLine;
  SensorSelection customSelected;
  // Differs from what was last loaded or saved; whoever edits the fields sets it.
  mutable bool modified = false;
};

} // namespace TarnKel
