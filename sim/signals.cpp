#include "sim/signals.h"

#include "sim/deviceconstants.h"

#include <algorithm>
#include <cmath>

namespace kelsim {

namespace {

constexpr double Pi = 3.14159265358979323846;
// Raw counts at pressure 1, sensitivity 63 and full drive.
constexpr double FullScaleGain = 7300.0;

double seconds(int64_t timeNs) { return static_cast<double>(timeNs) * 1e-9; }

double spot(double x, double y, double cx, double cy, double radius) {
  const double d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
  return std::exp(-d2 / (2.0 * radius * radius));
}

// Repeatable noise in -1..1, different per sensor and per microsecond.
double noise(int column, int row, int64_t timeNs) {
  uint64_t h = static_cast<uint64_t>(timeNs / 1000) * 0x9E3779B97F4A7C15ull;
  h ^= static_cast<uint64_t>(column * 8 + row + 1) * 0xC2B2AE3D27D4EB4Full;
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ull;
  h ^= h >> 32;
  return static_cast<double>(h & 0xFFFF) / 32767.5 - 1.0;
}

uint16_t toRaw(double counts) {
  return static_cast<uint16_t>(std::clamp(std::lround(counts), 0L, long(AdcMax)));
}

} // namespace

double pressureAt(int column, int row, int64_t timeNs) {
  const double t = seconds(timeNs);
  // Lissajous paths with periods of tens of seconds keep the spot visible
  // on screen while it moves.
  const double mainX = 3.5 + 3.0 * std::sin(2 * Pi * t / 17.0);
  const double mainY = 3.5 + 3.0 * std::sin(2 * Pi * t / 23.0 + 0.7);
  const double sideX = 3.5 + 3.5 * std::cos(2 * Pi * t / 29.0);
  const double sideY = 3.5 + 3.5 * std::sin(2 * Pi * t / 13.0);
  return spot(column, row, mainX, mainY, 1.3) + 0.35 * spot(column, row, sideX, sideY, 0.9);
}

uint16_t sensorRaw(int column, int row, int64_t timeNs, int wiper, uint16_t dacCode) {
  const double sensitivity = (WiperMax - std::clamp(wiper, 0, WiperMax)) / double(WiperMax);
  const double drive = std::min<int>(dacCode, DacMax) / double(DacMax);
  // Noise rides on the signal path too: an undriven or insensitive column reads 0.
  const double gain = sensitivity * drive;
  return toRaw(gain * (FullScaleGain * pressureAt(column, row, timeNs) +
                       3.0 * noise(column, row, timeNs)));
}

double analogVolts(int input, int64_t timeNs) {
  const double t = seconds(timeNs);
  switch (input) {
  case 0:
    return 1.5 + 1.4 * std::sin(2 * Pi * t / 5.0);
  case 1: {
    const double phase = std::fmod(t / 8.0, 1.0);
    return 3.0 * (phase < 0.5 ? 2 * phase : 2 - 2 * phase);
  }
  case 2:
    return 3.0 * std::fmod(t / 12.0, 1.0);
  default:
    return 1.5 + 1.2 * std::sin(2 * Pi * t / 20.0 + 1.0);
  }
}

uint16_t analogRaw(int input, int64_t timeNs) {
  return toRaw(analogVolts(input, timeNs) * AdcMax / 3.0);
}

uint8_t port1Inputs(int64_t timeNs) {
  return static_cast<uint8_t>((timeNs / 1000000000) & 0x0F);
}

} // namespace kelsim
