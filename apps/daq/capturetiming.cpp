/*
 * Converts between milliseconds and sample counts at a given rate, clamping each into its
 * control's limits. fromTime and fromSamples also report whether that clamp cut the value the user
 * set, so that both controls get rewritten.
 */
#include "capturetiming.h"

#include <cmath>

namespace CaptureTiming {

namespace {

// Truncates towards zero into 0 ... max; not a number gives 0.
int64_t clampTruncated(double value, int64_t max) {
  // Written as !(value > 0) so that NaN and negative values both give 0.
  if (!(value > 0.0)) return 0;
  if (value >= static_cast<double>(max)) return max;
  return static_cast<int64_t>(std::trunc(value));
}

} // namespace

double effectiveRate(const TarnKel::CaptureFrequency& frequency) {
  if (frequency.softwareInterval != 0) return 1.0 / frequency.softwareInterval;
  return frequency.hardwareRate;
}

int samplesForMs(double rate, int64_t ms, int maxSamples) {
  return static_cast<int>(clampTruncated(rate * static_cast<double>(ms) / 1000.0, maxSamples));
}

int64_t msForSamples(double rate, int64_t samples, int64_t maxMs) {
  if (samples <= 0) return 0;
  return clampTruncated(static_cast<double>(samples) / rate * 1000.0, maxMs);
}

TimeAndSamples fromTime(double rate, int64_t ms, int maxSamples) {
  const int samples = samplesForMs(rate, ms, maxSamples);
  // Below maxSamples + 1 the truncated count already fits. At 1000 samples/s, 5000 ms with a limit
  // of 1000 samples fails this test and gives 1000 samples, 1000 ms and limited.
  if (rate * static_cast<double>(ms) / 1000.0 < static_cast<double>(maxSamples) + 1.0)
    return {ms, samples, false};
  return {msForSamples(rate, samples, ms), samples, true};
}

TimeAndSamples fromSamples(double rate, int samples, int64_t maxMs) {
  const int64_t ms = msForSamples(rate, samples, maxMs);
  // A rate of 0 fails this test: it ends with 0 samples and 0 ms, marked limited.
  if (rate > 0.0 && static_cast<double>(samples) / rate * 1000.0 < static_cast<double>(maxMs) + 1.0)
    return {ms, samples, false};
  const int fitting = samplesForMs(rate, ms, samples);
  return {msForSamples(rate, fitting, maxMs), fitting, true};
}

} // namespace CaptureTiming
