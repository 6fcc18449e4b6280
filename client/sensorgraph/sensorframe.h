#pragma once

#include <cstdint>
#include <vector>

namespace TarnKelApi {

// One frame of a source. A default-constructed frame is the empty marker that
// ends a source's queue.
struct SensorFrame {
  // Units of 100 ns since the source started.
  int64_t time = -1;
  // Running number from 0 per source start; -1 for the marker.
  int64_t frameNumber = -1;
  // Counter 0 of the device.
  int64_t counter = 0;
  // Dimension of the square sensor matrix.
  int size = 0;
  // Row-major matrix of size x size values; 0 for sensors that are not read.
  std::vector<double> sensors;
  std::vector<double> analog;
  // One per sensor, -1 while unused.
  std::vector<int> tags;

  bool isMarker() const { return frameNumber == -1; }
};

} // namespace TarnKelApi
