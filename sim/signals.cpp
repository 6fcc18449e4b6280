/*
 * Computes the instrument's signals straight from time: two wandering Gaussian pressure spots read
 * per sensor and scaled by the front-end settings, four analog waveforms and a counting pattern on
 * port 1. A PressureField holds one instant's profiles, so a frame builds it once and reads all 64
 * sensors from it; the overloads without a field build a new one on each call.
 */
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

// Gaussian over indices 0..7 that is 1 at the centre; a centre of 3.5 with radius 1.3 gives about
// 0.93 at indices 3 and 4.
void profile(double centre, double radius, double* out) {
  for (int i = 0; i < 8; ++i)
    out[i] = std::exp(-(i - centre) * (i - centre) / (2 * radius * radius));
}

// Repeatable noise in -1..1, different per sensor and per microsecond.
double noise(int column, int row, int64_t timeNs) {
  // Dividing by 1000 keeps the noise fixed within a microsecond; column * 8 + row + 1 gives each
  // sensor its own seed.
  uint64_t h = static_cast<uint64_t>(timeNs / 1000) * 0x9E3779B97F4A7C15ull;
  h ^= static_cast<uint64_t>(column * 8 + row + 1) * 0xC2B2AE3D27D4EB4Full;
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ull;
  h ^= h >> 32;
  // The low 16 bits map 0 to -1 and 65535 to +1.
  return static_cast<double>(h & 0xFFFF) / 32767.5 - 1.0;
}

uint16_t toRaw(double counts) {
  // Rounds, then clips to 0..AdcMax.
  return static_cast<uint16_t>(std::clamp(std::lround(counts), 0L, long(AdcMax)));
}

} // namespace

PressureField::PressureField(int64_t timeNs) {
  const double t = seconds(timeNs);
  // Lissajous paths with periods of tens of seconds keep the spots visible
  // on screen while they move.
  profile(3.5 + 3.0 * std::sin(2 * Pi * t / 17.0), 1.3, mainColumn_);
  // The side spot uses a wider swing of 3.5 and a narrower radius of 0.9.
  profile(3.5 + 3.0 * std::sin(2 * Pi * t / 23.0 + 0.7), 1.3, mainRow_);
  profile(3.5 + 3.5 * std::cos(2 * Pi * t / 29.0), 0.9, sideColumn_);
  profile(3.5 + 3.5 * std::sin(2 * Pi * t / 13.0), 0.9, sideRow_);
}

double PressureField::at(int column, int row) const {
  return mainColumn_[column] * mainRow_[row] + 0.35 * sideColumn_[column] * sideRow_[row];
}

double pressureAt(int column, int row, int64_t timeNs) {
  return PressureField(timeNs).at(column, row);
}

uint16_t sensorRaw(const PressureField& field, int column, int row, int64_t timeNs, int wiper,
                   uint16_t dacCode) {
  // Wiper 0 gives full sensitivity and WiperMax gives none; positions outside that range are
  // clamped.
  const double sensitivity = (WiperMax - std::clamp(wiper, 0, WiperMax)) / double(WiperMax);
  // DAC codes above DacMax count as full drive.
  const double drive = std::min<int>(dacCode, DacMax) / double(DacMax);
  // Noise rides on the signal path too: an undriven or insensitive column reads 0.
  const double gain = sensitivity * drive;
  // The noise is at most 3 raw counts before the gain.
  return toRaw(gain * (FullScaleGain * field.at(column, row) + 3.0 * noise(column, row, timeNs)));
}

uint16_t sensorRaw(int column, int row, int64_t timeNs, int wiper, uint16_t dacCode) {
  return sensorRaw(PressureField(timeNs), column, row, timeNs, wiper, dacCode);
}

double analogVolts(int input, int64_t timeNs) {
  const double t = seconds(timeNs);
  switch (input) {
  case 0:
    return 1.5 + 1.4 * std::sin(2 * Pi * t / 5.0);
  case 1: {
    const double phase = std::fmod(t / 8.0, 1.0);
    // Triangle wave with an 8 s period: it rises from 0 to 3 V over 4 s and falls back, so t = 2 s
    // gives 1.5 V.
    return 3.0 * (phase < 0.5 ? 2 * phase : 2 - 2 * phase);
  }
  case 2:
    // Sawtooth wave that ramps from 0 to 3 V every 12 s.
    return 3.0 * std::fmod(t / 12.0, 1.0);
  default:
    return 1.5 + 1.2 * std::sin(2 * Pi * t / 20.0 + 1.0);
  }
}

uint16_t analogRaw(int input, int64_t timeNs) {
  return toRaw(analogVolts(input, timeNs) * AdcMax / 3.0);
}

// The low 4 bits of the whole seconds elapsed, so t = 5.3 s reads 5.
uint8_t port1Inputs(int64_t timeNs) { return static_cast<uint8_t>((timeNs / 1000000000) & 0x0F); }

} // namespace kelsim
