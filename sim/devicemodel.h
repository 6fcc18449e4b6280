#pragma once

#include "sim/clock.h"
#include "sim/deviceconstants.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kelsim {

// What the device says about itself.
struct Identity {
  std::string serial = "KS000001";
  // false: the serial number was never programmed; the identification block
  // then reads length 0xFFFF, erased (0xFF) text and the id digits after it.
  bool configured = true;
  uint16_t deviceId = 0x3203;
  int firmwareMajor = 1;
  // Minor version 0 is the variant without digital port 1 and drive DAC.
  int firmwareMinor = 4;
};

// Misbehaviour on demand.
struct Faults {
  // The handshake answer is c + K + 1 instead of c + K.
  bool wrongHandshake = false;
  // Per connection: close it after this many requests (-1: never).
  int dropAfterRequests = -1;
  // Per connection: after this many requests, swallow everything silently.
  int muteAfterRequests = -1;
  // Every acquisition reports a FIFO overflow from its start.
  bool overflow = false;
  // Every acquisition reports an early frame trigger from its start.
  bool earlyTrigger = false;
};

struct DeviceConfig {
  Identity identity;
  Faults faults;
  // Frame words from patternWord() instead of the instrument's signals.
  bool patternMode = false;
  uint32_t fifoCapacity = 65536;
  // Pulses per second on the inputs selected by trigger/counter codes 2, 4, 6.
  std::array<double, PulseInputCount> pulseRates{{10.0, 100.0, 1000.0}};
};

enum class RunState {
  Stopped,
  Armed, // started on trigger, waiting for the first pulse
  Running,
  Finished, // a finite run delivered its frame count and stopped by itself
};

// A snapshot for assertions.
struct DeviceState {
  RunState run = RunState::Stopped;
  uint32_t periodRegister = 0; // as read back: period, 0xFFFFFFFF or 0xFFFFFFFE
  uint32_t frameCountRegister = 0;
  // As written to the input mask; a 1-byte channel select shows as one code.
  std::vector<uint16_t> inputMask;
  uint32_t fifoBytes = 0;
  uint32_t fifoCapacity = 0;
  bool overflow = false;
  bool earlyTrigger = false;
  // Frames sampled since the last start, including those lost to overflow.
  uint64_t framesSampled = 0;
  uint64_t framesLost = 0;
  std::array<uint8_t, 2> outputEnable{};
  std::array<uint8_t, 2> driven{}; // levels last written
  std::array<uint8_t, 2> levels{}; // what a level read returns now
  std::array<int, Columns> wipers{};
  uint16_t dacCode = 0;
  uint32_t triggerConfig = 0; // value of register 0x4C
  uint32_t counterConfig = 0; // 0 (off), 3, 5 or 7
  uint32_t counterValue = 0;
  uint32_t lastResetMask = 0;
  unsigned resetCount = 0;
};

struct WriteRecord {
  uint32_t address;
  std::vector<uint8_t> data;
};

// One simulated device: its register space, FIFO, acquisition timing and
// peripherals. Shared by every connection to the device; all operations are
// thread-safe. Time comes from the clock and frames are worked out lazily at
// each access, so no thread runs per frame.
class DeviceModel {
public:
  explicit DeviceModel(DeviceConfig config = {}, std::shared_ptr<const Clock> clock = nullptr);
  ~DeviceModel();
  DeviceModel(const DeviceModel&) = delete;
  DeviceModel& operator=(const DeviceModel&) = delete;

  // The data phase of one request. A read fills `length` bytes (zeros where
  // the device has nothing); a write takes them. Returns an empty string, or
  // what the request did wrong; a faulty write changes nothing.
  std::string read(uint32_t address, bool increments, uint8_t* data, uint32_t length);
  std::string write(uint32_t address, bool increments, const uint8_t* data, uint32_t length);

  // c + K, or the wrong answer when that fault is set.
  uint32_t handshakeAnswer(uint32_t challenge) const;

  Identity identity() const;
  void setIdentity(const Identity& identity);
  Faults faults() const;
  void setFaults(const Faults& faults);
  bool patternMode() const;
  void setPatternMode(bool on);

  // Test side.
  DeviceState state() const;
  // Accepted writes, handshake writes to register 0 included, oldest first
  // (the last 100000).
  std::vector<WriteRecord> writes() const;
  void clearWrites();
  // Sessions record the handshake writes they handle themselves.
  void recordWrite(uint32_t address, const uint8_t* data, uint32_t length);
  // Holds the input lines of port 0 or 1 at `levels` instead of the
  // simulated ones; -1 lets the simulation drive them again.
  void setPortInputs(int port, int levels);
  // Pulses on input 0..2 now, in addition to the simulated trains.
  void injectPulses(int input, int count = 1);
  // Protocol violations seen by any connection.
  void addViolation(const std::string& text);
  std::vector<std::string> violations() const;
  void clearViolations();
  std::shared_ptr<const Clock> clock() const;

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

} // namespace kelsim
