#pragma once

#include <cstdint>
#include <vector>

namespace TarnKel {

// One acquired frame. Every list has one entry per peripheral of its kind;
// entries outside the configured input frame stay 0.
struct InputFrame {
  std::vector<float> analogValues;
  // Index = row * 8 + column on the 8 x 8 array.
  std::vector<float> sensorValues;
  // Bit n = I/O line n.
  std::vector<int32_t> digitalPortValues;
  std::vector<int32_t> counterValues;
  std::vector<int32_t> triggerValues;
};

} // namespace TarnKel
