#pragma once

#include "binding/inputframe.h"
#include "calibration/framecalibrator.h"
#include "framedata.h"

#include <array>
#include <cstdint>

namespace kelcli {

// One streamed frame, ready for the files.
struct StreamFrame {
  // Frames of the acquisition from 0.
  uint64_t index = 0;
  // Seconds since the start of the acquisition: frame k is sampled k + 1 periods after it.
  double seconds = 0.0;
  // Time stamp (ms since 1970), calibrated sensors, analog volts, port 1, counter.
  TarnKel::FrameData calibrated;
  // The device's 16-bit sensor words, index column + 8 * row.
  std::array<uint16_t, 64> raw{};
};

// The device word behind a value the library converted with its fixed
// calibration (word 4095 = 3.0): exact for every 16-bit word.
uint16_t rawWord(float value);

// Turns the library's frames into StreamFrames: numbered, time-stamped from
// the start and the device's frame rate, sensors scaled as the applications
// show them and then calibrated.
class FrameConverter {
public:
  FrameConverter(TarnKel::FrameCalibrator calibrator, int64_t startMs, double frameRate);
  StreamFrame convert(const TarnKel::InputFrame& input, uint64_t index) const;

private:
  TarnKel::FrameCalibrator calibrator;
  int64_t startMs;
  double frameRate;
};

} // namespace kelcli
