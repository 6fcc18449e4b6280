#pragma once

#include "binding/device.h"

#include <array>
#include <string>
#include <vector>

namespace kelcli {

constexpr int SensorCount = 64;
constexpr int AnalogCount = 4;

// The inputs of a streamed frame: sensors by index (column + 8 * row),
// analog inputs, digital port 1 and counter 0.
struct InputSelection {
  std::array<bool, SensorCount> sensors{};
  std::array<bool, AnalogCount> analog{};
  bool port = false;
  bool counter = false;
};

// A comma-separated list, case-insensitive: "all" (every input, the default),
// "sensors", "analog", a sensor "A1" ... "H8", a column "A" ... "H", an
// analog input "AIn0" ... "AIn3", "port" (digital port 1), "counter".
// Throws std::invalid_argument naming the item it does not know.
InputSelection parseInputList(const std::string& list);

// "A1" ... "H8" for sensor index column + 8 * row.
std::string sensorName(int index);

// The selected sensors column by column (A1 ... A8, B1 ...), the order of
// the capture log's columns.
std::vector<int> sensorsByColumn(const InputSelection& selection);

// The canonical list, e.g. "A1,B2,AIn0,port,counter".
std::string inputListText(const InputSelection& selection);

// 16-bit words of one frame on the wire (the counter takes two).
int wordsPerFrame(const InputSelection& selection);

// The device's inputs for setupInputFrame.
std::vector<TarnKel::Input> deviceInputs(const TarnKel::Device& device,
                                         const InputSelection& selection);

} // namespace kelcli
