/*
 * Derives the capture log's metadata from a StreamSetup: which sensors carry a unit and which
 * columns are recorded.
 */
#include "streamsetup.h"

namespace kelcli {

std::array<std::string, 64> sensorUnits(const TarnKel::FrameCalibrator& calibrator) {
  std::array<std::string, 64> units;
  for (int index = 0; index < SensorCount; ++index) {
    // With 8 columns, index 19 is column 3, row 2.
    const int column = index % TarnKel::SensorColumns;
    const int row = index / TarnKel::SensorColumns;
    // Only sensors whose curve has points get the unit.
    if (!calibrator.columns[size_t(column)].rows[size_t(row)].points().empty())
      units[size_t(index)] = calibrator.unit;
  }
  return units;
}

CaptureLog::Columns logColumns(const StreamSetup& setup) {
  CaptureLog::Columns columns;
  columns.sensors = sensorsByColumn(setup.inputs);
  columns.units = sensorUnits(setup.calibrator);
  columns.analog = setup.inputs.analog;
  columns.digitalPort = setup.inputs.port;
  columns.counter = setup.inputs.counter;
  return columns;
}

} // namespace kelcli
