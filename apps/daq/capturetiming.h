#pragma once

#include "capture/capturefrequency.h"

#include <cstdint>

// Conversions between capture times and sample counts for the timing
// controls. Results are clamped to what the controls can hold, so no
// setting can overflow them.
namespace CaptureTiming {

constexpr int64_t MsPerDay = 86400000;

// Samples per second: 1 / interval in software-interval mode, else the hardware rate.
double effectiveRate(const TarnKel::CaptureFrequency& frequency);

// rate * ms / 1000, truncated towards zero, within 0 ... maxSamples.
int samplesForMs(double rate, int64_t ms, int maxSamples);

// samples / rate * 1000, truncated towards zero, within 0 ... maxMs; a rate
// of 0 gives maxMs (0 for no samples).
int64_t msForSamples(double rate, int64_t samples, int64_t maxMs);

// A time and a sample count that say the same; `limited` when a control's
// limit cut what the user set, so that both controls must show the result.
struct TimeAndSamples {
  int64_t ms = 0;
  int samples = 0;
  bool limited = false;
};
// From a time the user set: its samples, at most maxSamples; when that cuts,
// the time those samples take.
TimeAndSamples fromTime(double rate, int64_t ms, int maxSamples);
// From a sample count the user set: its time, at most maxMs; when that cuts,
// the samples that fit that time.
TimeAndSamples fromSamples(double rate, int samples, int64_t maxMs);

} // namespace CaptureTiming
