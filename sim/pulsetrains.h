#pragma once

#include "sim/deviceconstants.h"

#include <array>
#include <cstdint>

namespace kelsim {

// The simulated pulse trains on the three inputs that the trigger and the
// counter can select. Pulse k (k >= 1) of an input with period P comes at
// epoch + k * P; a rate of 0 means no pulses. Pulses a test injects by hand
// are handled by the device model, not here.
class PulseTrains {
public:
  explicit PulseTrains(int64_t epochNs = 0) : epoch_(epochNs) {}

  // Rates in pulses per second, 0 to 100000 (the fastest frame rate, so a
  // train never outruns the sampling).
  void setRate(int input, double hz);
  double rate(int input) const;

  // Pulses of `input` in (epoch, t].
  uint64_t countUntil(int input, int64_t t) const;
  // Time of pulse k (k >= 1).
  int64_t pulseTime(int input, uint64_t k) const;

private:
  int64_t epoch_;
  std::array<int64_t, PulseInputCount> periodNs_{};
};

} // namespace kelsim
