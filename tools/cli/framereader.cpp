#include "framereader.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace kelcli {

namespace {

using Clock = std::chrono::steady_clock;

// The library's texts for the two FIFO conditions.
constexpr const char* OverflowMessage = "Buffer overflow.";
constexpr const char* EarlyTriggerMessage =
    "A frame sample trigger has been detected to early, reduce trigger frequency.";
constexpr auto FifoLookInterval = std::chrono::milliseconds(250);
// A FIFO that fills faster than this is read without pauses.
constexpr double SpinBelowFifoSeconds = 0.050;
// The longest pause between reads of a drained FIFO.
constexpr double MaxPauseSeconds = 0.010;
// Reads after a stop that may still find frames.
constexpr int DrainReads = 1000;

ReadEnd failure(const std::exception& e) {
  const std::string message = e.what();
  if (message == OverflowMessage) return {ReadEnd::Kind::Overflow, message};
  if (message == EarlyTriggerMessage) return {ReadEnd::Kind::EarlyTrigger, message};
  return {ReadEnd::Kind::LinkLost, message};
}

} // namespace

FrameReader::FrameReader(TarnKel::Device& device, int wordsPerFrame)
    : device(device), framesPerRead(std::max(1, device.maxReadFrames / std::max(1, wordsPerFrame))),
      wordsPerFrame(std::max(1, wordsPerFrame)) {}

double FrameReader::start(double requested) {
  status.frames = 0;
  status.fifoCapacity = device.readRegister(FifoCapacityRegister);
  const float corrected = device.startContinuousDataAcquisition(float(requested), false);
  rate = corrected > 0.0f ? corrected : requested;
  return rate;
}

ReadEnd FrameReader::run(uint64_t limit, const std::atomic<bool>& stop, const Deliver& deliver) {
  auto nextLook = Clock::now();
  try {
    while (limit == 0 || status.frames < limit) {
      if (stop) {
        device.stopDataAcquisition();
        drain(deliver);
        return {ReadEnd::Kind::Interrupted, {}};
      }
      if (Clock::now() >= nextLook) {
        lookAtFifo();
        nextLook = Clock::now() + FifoLookInterval;
      }
      std::vector<TarnKel::InputFrame> frames = device.readNonBlocking();
      const size_t read = frames.size();
      if (limit != 0 && read > limit - status.frames) frames.resize(limit - status.frames);
      status.frames += frames.size();
      if (!frames.empty()) deliver(std::move(frames));
      pause(read);
    }
    device.stopDataAcquisition();
    return {ReadEnd::Kind::Complete, {}};
  } catch (const std::exception& e) {
    stopQuietly();
    return failure(e);
  }
}

void FrameReader::pause(size_t framesRead) const {
  if (framesRead >= size_t(framesPerRead)) return;
  const double fifoFrames = double(status.fifoCapacity) / (2.0 * wordsPerFrame);
  // When the FIFO fills within a few scheduler time slices, waking up from
  // a sleep on a busy machine can take longer than that: keep reading.
  if (fifoFrames / rate < SpinBelowFifoSeconds) {
    std::this_thread::yield();
    return;
  }
  // Half a transfer's worth of frames, and never more than an eighth of the FIFO.
  const double seconds =
      std::min({framesPerRead / (2.0 * rate), fifoFrames / (8.0 * rate), MaxPauseSeconds});
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

void FrameReader::lookAtFifo() {
  const uint32_t fifo = device.readRegister(FifoStatusRegister);
  status.fifoBytes = fifo & 0x3FFFFFFFu;
}

void FrameReader::drain(const Deliver& deliver) {
  for (int i = 0; i < DrainReads; ++i) {
    std::vector<TarnKel::InputFrame> frames = device.readNonBlocking();
    if (frames.empty()) return;
    status.frames += frames.size();
    deliver(std::move(frames));
  }
}

void FrameReader::stopQuietly() {
  try {
    device.stopDataAcquisition();
  } catch (const std::exception&) {
    // The link is gone or the device refuses: nothing more to stop.
  }
}

} // namespace kelcli
