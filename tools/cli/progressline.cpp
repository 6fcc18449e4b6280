/*
 * Draws the capture's one-line status on stderr and rewrites it in place, since Rewind returns to
 * the line start and erases it before each redraw. update throttles itself through the `next` time
 * point and draws nothing when the console has progress turned off. clear erases the line only if
 * one was drawn, so a caller calls it before printing its summary. text builds the line from plain
 * numbers and, being static, needs no console.
 */
#include "progressline.h"

#include "timetext.h"

#include <ostream>

namespace kelcli {

namespace {

constexpr auto RedrawInterval = std::chrono::milliseconds(250);
// Carriage return and "erase to the end of the line".
constexpr const char* Rewind = "\r\033[K";

} // namespace

ProgressLine::ProgressLine(Console& console, double rate, uint64_t limit)
    : console(console), rate(rate), limit(limit) {}

void ProgressLine::update(uint64_t written, const ReadProgress& reader, uint64_t fileBytes) {
  // `next` starts at construction time, so the first call draws at once.
  if (!console.progress || Clock::now() < next) return;
  next = Clock::now() + RedrawInterval;
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const uint32_t capacity = reader.fifoCapacity;
  // A capacity of 0 gives 0 % rather than a division by zero.
  const double fill = capacity > 0 ? double(reader.fifoBytes) / capacity : 0.0;
  // Seconds left: limit 1000, written 250, rate 100 gives 7.5, shown as "00:08"; a reached limit
  // gives 0, and no limit (0) gives -1, which text leaves out.
  const double remaining = limit > written ? double(limit - written) / rate : limit > 0 ? 0 : -1;
  console.err << Rewind << text(written, seconds, fill, remaining, fileBytes) << std::flush;
  shown = true;
}

void ProgressLine::clear() {
  if (shown) console.err << Rewind << std::flush;
  shown = false;
}

std::string ProgressLine::text(uint64_t written, double seconds, double fifoFill, double remaining,
                               uint64_t fileBytes) {
  // Frames per second achieved so far, or 0 before any time has passed.
  const double achieved = seconds > 0 ? double(written) / seconds : 0.0;
  return std::to_string(written) + " frames | " + fixedText(achieved, 1) + " frames/s | FIFO " +
         fixedText(fifoFill * 100.0, 0) + " % | elapsed " + clockText(seconds) +
         (remaining >= 0 ? " | remaining " + clockText(remaining) : "") + " | " +
         sizeText(fileBytes);
}

} // namespace kelcli
