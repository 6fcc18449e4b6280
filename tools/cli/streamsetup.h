#pragma once

#include "calibration/framecalibrator.h"
#include "capturelog.h"
#include "deviceidentity.h"
#include "inputselection.h"

#include <cstdint>
#include <string>

namespace kelcli {

// What a capture file records about its capture.
struct StreamSetup {
  DeviceIdentity identity;
  InputSelection inputs;
  // Frames per second asked for, and what the device runs after rounding
  // the period to its clock.
  double rate = 0.0;
  double deviceRate = 0.0;
  // Empty without a calibration file.
  std::string calibrationFile;
  TarnKel::FrameCalibrator calibrator;
  // Time of the first frame's period start, ms since 1970.
  int64_t startMs = 0;
};

// How a capture ended, recorded when its file is completed.
struct StreamEnd {
  uint64_t frames = 0;
  // "complete", "interrupted", "FIFO overflow", "early trigger", "link lost", "write error".
  std::string reason;
};

// Unit of each sensor: the calibration's unit for a sensor with points, else empty.
std::array<std::string, 64> sensorUnits(const TarnKel::FrameCalibrator& calibrator);

// The capture log's columns for a setup: time stamp, then the selected inputs.
CaptureLog::Columns logColumns(const StreamSetup& setup);

} // namespace kelcli
