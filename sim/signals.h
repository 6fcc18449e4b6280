#pragma once

#include <cstdint>

// The signals of the simulated instrument outside pattern mode. All are pure
// functions of the time since the device was powered up (nanoseconds) and
// of the front-end settings, so frames can be computed lazily, long after
// the instant they stand for.
namespace kelsim {

// Pressure on the 8 x 8 array at one instant, 0 (none) to about 1 (the
// centre of the main spot): a spot that wanders slowly over the array plus a
// weaker one. Worked out once per frame, so the 64 sensors come cheap.
class PressureField {
public:
  explicit PressureField(int64_t timeNs);
  double at(int column, int row) const;

private:
  // Both spots are round Gaussians, so each is a product of a column and a
  // row profile.
  double mainColumn_[8], mainRow_[8], sideColumn_[8], sideRow_[8];
};

double pressureAt(int column, int row, int64_t timeNs);

// 12-bit sample of the sensor at (column, row): pressure scaled by the
// column's sensitivity (63 - wiper position) and by the drive voltage (DAC
// code), with a little noise, clipped to 0..4095. With the power-up
// settings the peak reads about 3000; sensitivity 63 at full drive saturates.
uint16_t sensorRaw(const PressureField& field, int column, int row, int64_t timeNs, int wiper,
                   uint16_t dacCode);
uint16_t sensorRaw(int column, int row, int64_t timeNs, int wiper, uint16_t dacCode);

// 12-bit sample of analog input 0..3: slow waves within 0..3 V (raw
// 0..4095 by 4095/3 per volt): sine, triangle, sawtooth and a slower sine.
double analogVolts(int input, int64_t timeNs);
uint16_t analogRaw(int input, int64_t timeNs);

// Levels of the four port-1 input lines: a binary count stepping once a
// second, so line 0 toggles every second and line 3 every 8 seconds.
uint8_t port1Inputs(int64_t timeNs);

} // namespace kelsim
