#pragma once

#include "console.h"
#include "framereader.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace kelcli {

// The live line on a terminal's stderr: frames, rate achieved, FIFO fill,
// elapsed and remaining time, file size. Silent when the console asks for
// no progress.
class ProgressLine {
public:
  // `limit` frames at `rate` frames/s; 0 for a capture without end.
  ProgressLine(Console& console, double rate, uint64_t limit);
  // Redraws at most four times a second.
  void update(uint64_t written, const ReadProgress& reader, uint64_t fileBytes);
  // Removes the line, so that the summary starts on a clean line.
  void clear();

  static std::string text(uint64_t written, double seconds, double fifoFill, double remaining,
                          uint64_t fileBytes);

private:
  using Clock = std::chrono::steady_clock;

  Console& console;
  double rate;
  uint64_t limit;
  Clock::time_point start = Clock::now();
  Clock::time_point next = Clock::now();
  bool shown = false;
};

} // namespace kelcli
