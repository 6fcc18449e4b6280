#pragma once

#include "binding/device.h"
#include "binding/inputframe.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kelcli {

// How a run of the reader ended.
struct ReadEnd {
  enum class Kind {
    Complete,     // the frame limit was reached
    Interrupted,  // the stop flag was raised
    Overflow,     // the device's FIFO overflowed: frames were lost
    EarlyTrigger, // the device saw a frame trigger too early
    LinkLost,     // any other device or transport failure
  };
  Kind kind = Kind::Complete;
  // The library's message for the failures.
  std::string message;
};

// What the reader shows while it runs; safe to read from any thread.
struct ReadProgress {
  std::atomic<uint64_t> frames{0};
  // Bytes waiting in the device's FIFO at the last look, and its capacity.
  std::atomic<uint32_t> fifoBytes{0};
  std::atomic<uint32_t> fifoCapacity{0};
};

// Streams frames of a continuous acquisition from an opened device whose
// input frame is set up, and hands them on in batches as they arrive. The
// device is read back to back while the FIFO delivers whole transfers, and
// with short pauses once it is drained, unless the FIFO would fill within
// 50 ms, so that it never fills.
class FrameReader {
public:
  using Deliver = std::function<void(std::vector<TarnKel::InputFrame>&&)>;

  // `wordsPerFrame` 16-bit words make one frame on the wire.
  FrameReader(TarnKel::Device& device, int wordsPerFrame);

  // Starts the acquisition and returns the rate the device runs.
  double start(double rate);
  // Reads until `limit` frames (0: no limit) have been delivered, `stop` is
  // raised or the device fails; stops the acquisition in every case. After
  // a stop request the frames still in the FIFO are delivered too.
  ReadEnd run(uint64_t limit, const std::atomic<bool>& stop, const Deliver& deliver);

  const ReadProgress& progress() const { return status; }

private:
  void pause(size_t framesRead) const;
  void lookAtFifo();
  void drain(const Deliver& deliver);
  void stopQuietly();

  TarnKel::Device& device;
  int framesPerRead;
  int wordsPerFrame;
  double rate = 1.0;
  ReadProgress status;
};

// The library's FIFO status register: bit 31 overflow, bit 30 early trigger,
// else the bytes waiting.
constexpr uint32_t FifoStatusRegister = 0x08;
// FIFO capacity in bytes.
constexpr uint32_t FifoCapacityRegister = 0x09;
// Firmware version: bits 16-23 major, 8-15 minor.
constexpr uint32_t FirmwareVersionRegister = 0xF0000004;

} // namespace kelcli
