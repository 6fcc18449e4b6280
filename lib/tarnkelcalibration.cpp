/*
 * Converts a raw 16-bit sample to a value, using separate linear factors below and above the
 * offset.
 */
#include "tarnkelcalibration.h"

float InputCalibrator::convert(uint16_t raw) const {
  const int w = raw;
  if (w >= offset) return static_cast<float>(static_cast<double>(w - offset) * positiveFactor);
  return static_cast<float>(static_cast<double>(offset - w) * negativeFactor);
}
