#pragma once

#include "sim/clock.h"

#include <atomic>
#include <cstdint>

namespace fuzzsupport {

// Time that moves a fixed step at every reading: the same requests in the
// same order always see the same times, and timed acquisitions still
// produce frames.
class StepClock final : public kelsim::Clock {
public:
  explicit StepClock(int64_t stepNs) : step_(stepNs) {}
  int64_t nowNs() const override { return now_.fetch_add(step_) + step_; }

private:
  const int64_t step_;
  mutable std::atomic<int64_t> now_{0};
};

} // namespace fuzzsupport
