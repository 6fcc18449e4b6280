/*
 * Compares a kel-cli capture of every input, as CSV text or an HDF5 file, value by value against
 * the words the simulator's pattern mode produces for each frame. The scaled values in the log are
 * turned back into 12-bit words by rounding and compared exactly with patternWord. Both checks
 * return an empty string on success, otherwise a message naming the first failing frame and
 * column, so a test can print it directly.
 */
#pragma once

// Checks every value of a capture of all 70 inputs (`--inputs all`) against
// the simulator's pattern: frame k holds patternWord(k, code) for each
// channel code, so a lost, repeated or corrupted frame shows.
#include "clitest.h"
#include "h5reader.h"

#include <cmath>
#include <cstdlib>
#include <sstream>

namespace clitest {

// A sensor value in the log is the library's volts (word * 3 / 4095) / 2.5.
inline long sensorWordOf(double value) { return std::lround(value * 2.5 * 4095.0 / 3.0); }
// Analog values are plain volts, word * 3 / 4095, so 3.0 maps back to word 4095; lround absorbs
// the float error of the log.
inline long analogWordOf(double value) { return std::lround(value * 4095.0 / 3.0); }

inline std::string mismatch(uint64_t frame, const std::string& what, long got, long expected) {
  return "frame " + std::to_string(frame) + " " + what + ": " + std::to_string(got) +
         " instead of " + std::to_string(expected);
}

// "" when the rows after the two header lines are frames 0, 1, ... of the
// pattern, `frames` of them.
inline std::string checkCsvPattern(const std::string& text, uint64_t frames) {
  std::istringstream lines(text);
  std::string line;
  // The two header lines are read and dropped without being checked.
  std::getline(lines, line);
  std::getline(lines, line);
  const std::vector<int> sensors = kelcli::sensorsByColumn(kelcli::parseInputList("all"));
  uint64_t k = 0;
  for (; std::getline(lines, line); ++k) {
    const char* p = line.c_str();
    char* end = nullptr;
    std::strtoll(p, &end, 10); // time stamp
    for (int index : sensors) {
      // Each field is parsed from one character past the previous end, so each field must be
      // followed by exactly one separator character; columns come in sensorsByColumn order, then
      // AIn0 to AIn3, port and counter.
      const long word = sensorWordOf(std::strtod(end + 1, &end));
      const long expected = kelsim::patternWord(k, sensorCode(index));
      if (word != expected) return mismatch(k, kelcli::sensorName(index), word, expected);
    }
    for (int i = 0; i < 4; ++i) {
      const long word = analogWordOf(std::strtod(end + 1, &end));
      if (word != kelsim::patternWord(k, analogCode(i)))
        return mismatch(k, "AIn" + std::to_string(i), word, kelsim::patternWord(k, analogCode(i)));
    }
    const long port = std::strtol(end + 1, &end, 10);
    if (port != kelsim::patternWord(k, PortCode))
      return mismatch(k, "port", port, kelsim::patternWord(k, PortCode));
    const long long counter = std::strtoll(end + 1, &end, 10);
    if (counter != patternCounter(k))
      return mismatch(k, "counter", long(counter), long(patternCounter(k)));
    // A row must end in a trailing ';' after the counter, with nothing else.
    if (std::string(end) != ";")
      return "frame " + std::to_string(k) + ": line ends in '" + end + "'";
  }
  // Success needs every row to match and exactly `frames` rows; an empty capture gives k = 0.
  return k == frames ? "" : std::to_string(k) + " frames instead of " + std::to_string(frames);
}

inline std::string checkH5Pattern(const std::string& path, uint64_t frames, double rate) {
  H5Reader file(path);
  const std::vector<int> sensors = kelcli::sensorsByColumn(kelcli::parseInputList("all"));
  // Every dataset must have exactly `frames` rows before any is read, so the loop below cannot
  // index past the end of a shorter one.
  for (const char* name : {"time", "sensors_raw", "sensors", "analog", "port", "counter"})
    if (file.shape(name).first != frames)
      return std::string(name) + " has " + std::to_string(file.shape(name).first) + " rows";
  const auto time = file.read<double>("time", H5T_NATIVE_DOUBLE);
  const auto raw = file.read<uint16_t>("sensors_raw", H5T_NATIVE_UINT16);
  const auto values = file.read<float>("sensors", H5T_NATIVE_FLOAT);
  const auto analog = file.read<float>("analog", H5T_NATIVE_FLOAT);
  const auto port = file.read<uint16_t>("port", H5T_NATIVE_UINT16);
  const auto counter = file.read<uint32_t>("counter", H5T_NATIVE_UINT32);
  for (uint64_t k = 0; k < frames; ++k) {
    // The first frame is stamped one period in, not at zero: at rate 1000, frame 0 must read 0.001
    // s.
    if (std::abs(time[k] - double(k + 1) / rate) > 1e-9)
      return "frame " + std::to_string(k) + " time";
    for (size_t j = 0; j < sensors.size(); ++j) {
      const long expected = kelsim::patternWord(k, sensorCode(sensors[j]));
      // Sensor datasets are row-major with one row per frame, so frame 2, column 5 of 64 sits at 2
      // * 64 + 5; both the raw word and the scaled float must give the pattern word.
      const long word = raw[k * sensors.size() + j];
      if (word != expected) return mismatch(k, kelcli::sensorName(sensors[j]), word, expected);
      if (sensorWordOf(values[k * sensors.size() + j]) != expected)
        return mismatch(k, "value of " + kelcli::sensorName(sensors[j]),
                        sensorWordOf(values[k * sensors.size() + j]), expected);
    }
    for (int i = 0; i < 4; ++i)
      if (analogWordOf(analog[k * 4 + size_t(i)]) != kelsim::patternWord(k, analogCode(i)))
        return mismatch(k, "AIn" + std::to_string(i), analogWordOf(analog[k * 4 + size_t(i)]),
                        kelsim::patternWord(k, analogCode(i)));
    if (port[k] != kelsim::patternWord(k, PortCode))
      return mismatch(k, "port", port[k], kelsim::patternWord(k, PortCode));
    if (counter[k] != patternCounter(k))
      return mismatch(k, "counter", long(counter[k]), long(patternCounter(k)));
  }
  return "";
}

} // namespace clitest
