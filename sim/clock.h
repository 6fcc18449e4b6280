#pragma once

#include <atomic>
#include <cstdint>

namespace kelsim {

// Monotonic time in nanoseconds. The device model reads it at every access
// and derives frames, pulses and signals from it, so a test can drive the
// timing by hand.
class Clock {
public:
  virtual ~Clock() = default;
  virtual int64_t nowNs() const = 0;
};

// std::chrono::steady_clock.
class SteadyClock final : public Clock {
public:
  int64_t nowNs() const override;
};

// Time moves only when told to; safe to move from one thread while the
// server reads it from another.
class ManualClock final : public Clock {
public:
  explicit ManualClock(int64_t startNs = 0) : now_(startNs) {}
  int64_t nowNs() const override { return now_.load(); }
  void set(int64_t ns) { now_.store(ns); }
  void advance(int64_t ns) { now_.fetch_add(ns); }

private:
  std::atomic<int64_t> now_;
};

} // namespace kelsim
