#pragma once

#include <cstdint>

// Host-side conversion of a 16-bit raw sample into a value: linear on each
// side of `offset`, with its own factor below and at-or-above it.
struct InputCalibrator {
  // Raw value that maps to 0.
  int offset = 0;
  // Applied to (offset - raw) below the offset.
  double negativeFactor = -0.0;
  // Applied to (raw - offset) at and above the offset; the default maps the
  // 12-bit range 0..4095 onto 0.0..3.0.
  double positiveFactor = 1.0 / 1365.0;

  // Inline: the frame decoder converts every word that its tables miss.
  float convert(uint16_t raw) const {
    const int w = raw;
    if (w >= offset) return static_cast<float>(static_cast<double>(w - offset) * positiveFactor);
    return static_cast<float>(static_cast<double>(offset - w) * negativeFactor);
  }
};
