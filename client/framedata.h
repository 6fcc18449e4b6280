#pragma once

#include "fieldnxn.h"

#include <array>
#include <cstdint>

namespace TarnKel {

constexpr int SensorColumns = 8;
constexpr int SensorRows = 8;

// Sensor readings of the array, element (column, row).
using SensorField = FieldNxN<float, int, SensorColumns, SensorRows>;

// One measurement as the applications see it; a plain value, all zero by default.
struct FrameData {
  // Running number since the capture was last started, from 0.
  uint32_t frameNumber = 0;
  // Milliseconds since 1970-01-01 UTC.
  int64_t timestamp = 0;
  SensorField sensors;
  // The four single-ended analog inputs, unscaled.
  std::array<float, 4> analog{};
  // Digital port 1.
  uint16_t digitalInputs = 0;
  // Counter 0, a 32-bit device value zero-extended.
  uint64_t counter = 0;
};

inline bool operator==(const FrameData& a, const FrameData& b) {
  return a.frameNumber == b.frameNumber && a.timestamp == b.timestamp && a.sensors == b.sensors &&
         a.analog == b.analog && a.digitalInputs == b.digitalInputs && a.counter == b.counter;
}
inline bool operator!=(const FrameData& a, const FrameData& b) { return !(a == b); }

} // namespace TarnKel
