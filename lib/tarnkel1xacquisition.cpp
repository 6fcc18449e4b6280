// TarnKEL1x: the input frame (channel codes and their order), timed
// acquisition and the three ways of reading frames.
#include "tarnkel1x.h"

#include "registers.h"
#include "tarnkel.h"
#include "wirekit/devices.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace {

// Stride of one frame in the caller's value array: each decoded frame advances by this many
// floats, whatever the mask length.
constexpr int FrameValues = TARNKEL_FRAME_VALUES;
constexpr int FrameIoValues = TARNKEL_FRAME_IO_VALUES;

// Codes with bit 15 set form the last group and sort as port 0, port 1, counter high, counter low,
// trigger.
constexpr uint16_t CodePort0 = 0x8000;
constexpr uint16_t CodePort1 = 0x8001;
constexpr uint16_t CodeCounterHigh = 0xC000;
constexpr uint16_t CodeCounterLow = 0xC001;
constexpr uint16_t CodeTrigger = 0xE000;

constexpr double NanosecondsPerSecond = 1000000000.0;
// Read-back of the period register for a period the device cannot run.
constexpr int32_t PeriodInvalid = -2;
// Period read-back meaning external timing; the start then reports -1.
constexpr int32_t PeriodExternal = -1;

// Analog codes 0..3 have high byte 0. Sensor codes have a high byte from 1 to 0x7F.
bool isSensorCode(uint16_t code) { return (code & 0x8000) == 0 && (code & 0x7F00) != 0; }

// Sensors first, then analog inputs, then the codes with bit 15 set: the
// order in which the device sends samples.
int codeGroup(uint16_t code) {
  if (code & 0x8000) return 2;
  return isSensorCode(code) ? 0 : 1;
}

// Sensor n becomes high byte n / 8 + 1 and low byte n % 8: sensor 10 gives 0x0202, sensor 63 gives
// 0x0807.
uint16_t sensorCode(unsigned n) { return static_cast<uint16_t>(((n / 8) + 1) * 256 + n % 8); }

} // namespace

void TarnKEL1x::setupInputFrame(int* ids, int count) {
  if (count <= 0) throw std::invalid_argument("At least one input must be specified.");
  requireIdle();

  std::vector<uint16_t> codes;
  for (int i = 0; i < count; ++i) {
    const int id = ids[i];
    const uint32_t u = static_cast<uint32_t>(id);
    // Unsigned subtraction: ids below the base wrap around and fail the range tests.
    const uint32_t sensor = u - static_cast<uint32_t>(TARNKEL_SENSOR(0));
    const uint32_t analog = u - static_cast<uint32_t>(TARNKEL_ANALOG_INPUT(0));
    if (sensor < 64) {
      codes.push_back(sensorCode(sensor));
    } else if (analog < 4) {
      codes.push_back(static_cast<uint16_t>(analog));
    } else if (id == TARNKEL_DIGITAL_PORT_0) {
      codes.push_back(CodePort0);
    } else if (id == TARNKEL_DIGITAL_PORT_1) {
      // Firmware minor version 0 has no port 1.
      if (minorVersion != 0) codes.push_back(CodePort1);
    } else if (id == TARNKEL_COUNTER) {
      // The counter takes two frame words, high then low.
      codes.push_back(CodeCounterHigh);
      codes.push_back(CodeCounterLow);
    } else if (id == TARNKEL_TRIGGER) {
      codes.push_back(CodeTrigger);
    } else {
      throw std::invalid_argument("Invalid in-port id.");
    }
  }

  // First sort by value, then stable-sort by group so each group stays ascending. Example:
  // {0x8000, 0x0001, 0x0101} becomes 0x0101, 0x0001, 0x8000.
  std::sort(codes.begin(), codes.end());
  std::stable_sort(codes.begin(), codes.end(),
                   [](uint16_t a, uint16_t b) { return codeGroup(a) < codeGroup(b); });
  // After sorting, duplicates are adjacent, so one pass finds the same id given twice.
  if (std::adjacent_find(codes.begin(), codes.end()) != codes.end())
    throw std::invalid_argument("Every channel could only be once in the mask.");

  frames.setMask(std::move(codes));
  // The flag is cleared before the write; if writeBlock throws, the next frame read or start sends
  // the mask again.
  inputMaskWritten = false;
  writeInputMask();
}

void TarnKEL1x::writeInputMask() {
  // High byte first, on every send: the device must hold exactly the codes
  // that frames are decoded with.
  std::vector<uint8_t> bytes;
  bytes.reserve(frames.mask().size() * 2);
  for (uint16_t code : frames.mask()) {
    bytes.push_back(static_cast<uint8_t>(code >> 8));
    bytes.push_back(static_cast<uint8_t>(code & 0xFF));
  }
  connection->writeBlock(registers::InputMask, bytes.data(), static_cast<int>(bytes.size()), 0);
  inputMaskWritten = true;
}

// Called before single-frame reads and starts. An empty mask is left for the caller to reject.
void TarnKEL1x::ensureInputMaskValid() {
  if (inputMaskWritten || frames.mask().empty()) return;
  writeInputMask();
}

// (capacity - 1) / frame bytes, with capacity read from the device on each call: a capacity of
// 8192 and 6-byte frames give 1365.
int TarnKEL1x::calculateMaxBufferedInputFrames() {
  const int bytes = frameBytes();
  if (bytes == 0) throw std::logic_error("Unknown input frame.");
  const int64_t capacity = connection->readRegister(registers::FifoCapacity);
  return static_cast<int>((capacity - 1) / bytes);
}

float TarnKEL1x::startDataAcquisition(bool externalStart, float frameRate, int frameCount) {
  requireIdle();
  if (frames.mask().empty()) throw std::logic_error("No mask defined.");
  // frameCount -1 skips the buffered-frames check.
  if (frameCount != -1 && calculateMaxBufferedInputFrames() < frameCount)
    throw std::invalid_argument("Frame count too high.");
  // Exactly -1.0 selects external timing. The trigger-direction check below runs before any
  // register write.
  const bool externallyTimed = frameRate == -1.0f;
  const int trigger = getTriggerConfig(TARNKEL_TRIGGER);
  const bool triggerIsOutput =
      trigger == TARNKEL_TRIGGER_OUTPUT0 || trigger == TARNKEL_TRIGGER_OUTPUT1;
  if (triggerIsOutput && (externallyTimed || externalStart))
    throw std::logic_error("Trigger is set to output, can't use as source.");
  // Sends the mask again if a single analog read replaced it.
  ensureInputMaskValid();

  const uint32_t run = externalStart ? registers::RunStartOnTrigger : registers::RunStart;
  if (externallyTimed) {
    connection->writeRegister(registers::FramePeriod, registers::ExternalPeriod);
    connection->writeRegister(registers::FrameCount, static_cast<uint32_t>(frameCount));
    connection->writeRegister(registers::RunControl, run);
    acquisitionActive = true;
    return -1.0f;
  }

  // Also refuses NaN, which would make the period conversion undefined.
  if (!(frameRate >= 1.0f)) throw std::invalid_argument("Frame rate must be >= 1.");
  // Period in nanoseconds, truncated: 3 fps gives 333333333.
  const int period = static_cast<int>(NanosecondsPerSecond / static_cast<double>(frameRate));
  connection->writeRegister(registers::FramePeriod, static_cast<uint32_t>(period));
  // The device reports the period it will use. -2 rejects the rate before the frame count and run
  // registers are written.
  const int32_t readBack = static_cast<int32_t>(connection->readRegister(registers::FramePeriod));
  if (readBack == PeriodInvalid) throw std::invalid_argument("Invalid frequency.");

  connection->writeRegister(registers::FrameCount, static_cast<uint32_t>(frameCount));
  connection->writeRegister(registers::RunControl, run);
  acquisitionActive = true;

  if (readBack == PeriodExternal) return -1.0f;
  // The rate is derived from the accepted period: 333333333 ns gives back 3.0.
  if (readBack > 0) return static_cast<float>(NanosecondsPerSecond / readBack);
  throw std::invalid_argument("Period time must be >= 1.");
}

void TarnKEL1x::stopDataAcquisition() {
  // No register write when the host copy says the device is idle.
  if (!acquisitionActive) return;
  connection->writeRegister(registers::RunControl, registers::RunStop);
  acquisitionActive = false;
}

void TarnKEL1x::readFrame(float* values, int* ioValues) {
  requireIdle();
  ensureInputMaskValid();
  if (frames.mask().empty()) throw std::logic_error("No or invalid read mask specified.");
  // One frame through the single-sample register, sized from the current mask.
  std::vector<uint8_t> raw(frameBytes());
  connection->readBlock(registers::SingleSample, raw.data(), frameBytes(), 0);
  frames.decode(raw.data(), values, ioValues);
}

int TarnKEL1x::readNonBlocking(float* values, int* ioValues, int maxFrames) {
  const int bytes = frameBytes();
  if (bytes == 0) throw std::logic_error("No or invalid read mask specified.");
  // Whole frames per transfer: 2048 bytes and 6-byte frames give 341. A maxFrames of -1 adds no
  // further limit.
  int limit = maxTransferBytes / bytes;
  if (maxFrames != -1 && limit > maxFrames) limit = maxFrames;

  const uint32_t status = connection->readRegister(registers::FifoStatus);
  // Both flags are checked before any data is read, so a failing read leaves the FIFO untouched.
  if (status & registers::FifoOverflowBit) throw std::runtime_error("Buffer overflow.");
  if (status & registers::FifoEarlyTriggerBit)
    throw std::runtime_error(
        "A frame sample trigger has been detected to early, reduce trigger frequency.");

  // Whole frames only: a partial frame stays in the FIFO for the next read.
  const int available = static_cast<int>(status / static_cast<uint32_t>(bytes));
  const int n = std::min(limit, available);
  // A negative caller limit other than -1 reads nothing rather than
  // sizing buffers with it.
  if (n <= 0) return 0;

  std::vector<uint8_t> raw(static_cast<size_t>(n) * bytes);
  connection->readBlock(registers::FifoData, raw.data(), n * bytes, 0);
  // Each frame is decoded into fixed strides of FrameValues and FrameIoValues, so the caller's
  // arrays need room for n full strides.
  for (int k = 0; k < n; ++k)
    frames.decode(raw.data() + static_cast<size_t>(k) * bytes,
                  values + static_cast<size_t>(k) * FrameValues,
                  ioValues + static_cast<size_t>(k) * FrameIoValues);
  return n;
}

// Polls readNonBlocking, capped at the frames still missing, until frameCount frames are filled;
// each poll that yields a frame restarts the timeout.
void TarnKEL1x::readBlocking(float* values, int* ioValues, int frameCount) {
  if (frameCount <= 0) throw std::invalid_argument("Frame counter must be > 0.");
  using Clock = std::chrono::steady_clock;
  auto lastProgress = Clock::now();
  int remaining = frameCount;
  while (remaining > 0) {
    const int n = readNonBlocking(values, ioValues, remaining);
    values += static_cast<size_t>(n) * FrameValues;
    ioValues += static_cast<size_t>(n) * FrameIoValues;
    remaining -= n;
    // Pauses 1 ms between polls, also after a poll that yielded frames.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (n > 0) {
      lastProgress = Clock::now();
    } else if (Clock::now() - lastProgress >= readBlockingTimeout) {
      // The caller holds the API lock; without a bound a frame that never
      // comes would keep every other call out, a stop included.
      throw std::runtime_error("No new frame arrived within " +
                               std::to_string(readBlockingTimeout.count()) +
                               " ms; blocking read abandoned.");
    }
  }
}
