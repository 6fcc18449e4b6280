/*
 * Keeps one period in nanoseconds per input, 0 meaning off; counts and pulse times are plain
 * arithmetic against the fixed epoch, so nothing has to advance with time.
 */
#include "sim/pulsetrains.h"

#include <algorithm>
#include <cmath>

namespace kelsim {

void PulseTrains::setRate(int input, double hz) {
  if (input < 0 || input >= PulseInputCount) return;
  // Zero, negative and NaN rates all fail this test and switch the input off.
  if (!(hz > 0)) {
    periodNs_[input] = 0;
    return;
  }
  // Rates above 1e9 / MinPeriodNs are capped there; 1000 Hz, below the cap, becomes a period of
  // 1000000 ns.
  const double period = std::round(1e9 / std::min(hz, 1e9 / MinPeriodNs));
  periodNs_[input] = static_cast<int64_t>(period);
}

double PulseTrains::rate(int input) const {
  if (input < 0 || input >= PulseInputCount || periodNs_[input] == 0) return 0.0;
  return 1e9 / static_cast<double>(periodNs_[input]);
}

uint64_t PulseTrains::countUntil(int input, int64_t t) const {
  if (input < 0 || input >= PulseInputCount || periodNs_[input] == 0 || t <= epoch_) return 0;
  // Integer division floors: with a 1000 ns period and t = epoch + 2500, pulses 1 and 2 count, and
  // a pulse exactly at t counts too.
  return static_cast<uint64_t>((t - epoch_) / periodNs_[input]);
}

int64_t PulseTrains::pulseTime(int input, uint64_t k) const {
  return epoch_ + static_cast<int64_t>(k) * periodNs_[input];
}

} // namespace kelsim
