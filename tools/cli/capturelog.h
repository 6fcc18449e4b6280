#pragma once

#include "framedata.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The lines of the DAQ's capture log file, written without Qt: one header
// line, one line of column titles, one line per frame. Every field of the
// title and frame lines is followed by ";"; numbers are locale-independent.
// The lines come without their line feed.
namespace kelcli::CaptureLog {

// Which columns a log has, in the log's order.
struct Columns {
  bool timeStamp = true;
  // Sensor indexes (column + 8 * row), column by column.
  std::vector<int> sensors;
  // Unit of each sensor index; empty for a sensor without calibration points.
  std::array<std::string, 64> units;
  std::array<bool, 4> analog{};
  bool digitalPort = false;
  bool counter = false;
};

// A unit text that cannot break a line into more fields: ";" becomes ","
// and line breaks become spaces.
std::string safeUnit(const std::string& unit);

std::string headerLine(double sampleRate, int preTriggerSamples, const std::string& reason,
                       int64_t triggerTimeMs);
std::string titleLine(const Columns& columns);
// The values of a frame that has already been calibrated.
std::string rowLine(const Columns& columns, const TarnKel::FrameData& calibrated);

} // namespace kelcli::CaptureLog
