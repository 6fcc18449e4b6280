#pragma once

// Times one of our operations and its anchor alternately in the same run,
// so that load from elsewhere on the machine falls on both alike, and
// reports the medians of the samples (a stall of this process moves a
// median far less than a mean).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace benchpair {

class PairTiming {
public:
  template <class F> void ours(F&& f) { ours_.push_back(seconds(f)); }
  template <class F> void anchor(F&& f) { anchor_.push_back(seconds(f)); }

  double oursSeconds() const { return median(ours_); }
  double anchorSeconds() const { return median(anchor_); }
  // How many times our operation costs its anchor.
  double ratio() const { return oursSeconds() / anchorSeconds(); }

  // Counters "ours_<unit>", "anchor_<unit>" and "ratio"; `perSecond` turns a
  // sample's seconds into the unit (1e6 for microseconds per sample, say).
  void report(benchmark::State& state, const std::string& unit, double perSecond) const {
    state.counters["ours_" + unit] = oursSeconds() * perSecond;
    state.counters["anchor_" + unit] = anchorSeconds() * perSecond;
    state.counters["ratio"] = ratio();
  }

private:
  using Clock = std::chrono::steady_clock;

  template <class F> static double seconds(F& f) {
    const auto start = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - start).count();
  }

  static double median(std::vector<double> samples) {
    if (samples.empty()) return 0.0;
    auto middle = samples.begin() + static_cast<std::ptrdiff_t>(samples.size() / 2);
    std::nth_element(samples.begin(), middle, samples.end());
    return *middle;
  }

  std::vector<double> ours_;
  std::vector<double> anchor_;
};

} // namespace benchpair
