/*
 * Converts the device library's frames into StreamFrames. rawWord recovers the device's 16-bit
 * word from the library's volt value. FrameConverter::convert numbers each frame, derives its time
 * from the index and frame rate, and fills a FrameData with scaled sensors, analog values, port 1
 * and the counter. It then passes that data through the calibrator the converter holds.
 */
#include "streamframe.h"

#include "capture/acquisition.h"

#include <cmath>

namespace kelcli {

uint16_t rawWord(float value) {
  // 3.0 gives 4095 and 1.5 gives 2047.5, rounded to 2048; the result is clamped to 0..65535.
  const long word = std::lround(double(value) * 4095.0 / 3.0);
  return static_cast<uint16_t>(word < 0 ? 0 : word > 0xFFFF ? 0xFFFF : word);
}

FrameConverter::FrameConverter(TarnKel::FrameCalibrator calibrator, int64_t startMs,
                               double frameRate)
    : calibrator(std::move(calibrator)), startMs(startMs), frameRate(frameRate) {}

StreamFrame FrameConverter::convert(const TarnKel::InputFrame& input, uint64_t index) const {
  StreamFrame frame;
  frame.index = index;
  // The device samples its first frame one period after the start.
  frame.seconds = double(index + 1) / frameRate;
  TarnKel::FrameData data;
  data.frameNumber = static_cast<uint32_t>(index);
  data.timestamp = startMs + std::llround(frame.seconds * 1000.0);
  for (int k = 0; k < 64; ++k) {
    const float value = input.sensorValues.at(size_t(k));
    frame.raw[size_t(k)] = rawWord(value);
    data.sensors[k] = TarnKel::Acquisition::scaleSensor(value);
  }
  for (size_t i = 0; i < data.analog.size(); ++i)
    data.analog[i] = input.analogValues.at(i);
  // Port 1 has four lines and the counter counts in 32 bits: neither turns negative.
  data.digitalInputs = static_cast<uint16_t>(input.digitalPortValues.at(1));
  data.counter = static_cast<uint32_t>(input.counterValues.at(0));
  frame.calibrated = calibrator.calibrate(data);
  return frame;
}

} // namespace kelcli
