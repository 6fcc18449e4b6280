/*
 * Emulates the device's register space for a simulator server. Each read or write first passes the
 * register map's access check, then lazily brings the model up to the current clock time: a
 * pending trigger start, frames due into the FIFO, and the counter and trigger tallies. Only after
 * that does it dispatch to the register's behaviour. No thread drives time; everything happens
 * inside calls, all under one mutex. The remaining public methods are test hooks that inspect or
 * perturb the same state, and most of them advance the model first.
 */
#include "sim/devicemodel.h"

#include "sim/bytefifo.h"
#include "sim/pattern.h"
#include "sim/pulsetrains.h"
#include "sim/registermap.h"
#include "sim/signals.h"
#include "sim/wireformat.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>

namespace kelsim {

namespace {

// The writes log drops its oldest entry beyond this cap, while addViolation drops new texts once
// the cap is reached.
constexpr size_t MaxWriteRecords = 100000;
constexpr size_t MaxViolations = 10000;
// This is the serial length reported while the identity is unconfigured; all serial bytes then
// read 0xFF.
constexpr uint16_t ErasedLength = 0xFFFF;

std::string hex16(uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", value);
  return text;
}

// The high byte is row + 1 (1..8) and the low byte is the column (0..7); for example 0x0307 is
// column 7, row 2.
bool isSensorCode(uint16_t code) {
  const int row = code >> 8;
  const int column = code & 0xFF;
  return row >= 1 && row <= Rows && column < Columns;
}

// Input 0..2 selected by a trigger or counter code (2, 4, 6), or -1.
int inputOfCode(uint32_t code) {
  switch (code) {
  case 2:
    return 0;
  case 4:
    return 1;
  case 6:
    return 2;
  default:
    return -1;
  }
}

// Rounds to the nearest 100 ns tick, using 64 bits so values near 0xFFFFFFFE cannot wrap. For
// example 10049 gives (10049+50)/100 = 100 ticks, i.e. 10000, while 9949 gives 99 ticks, i.e.
// 9900, which is below the minimum and so invalid. An out-of-range period is accepted by the write
// and only refused at run start.
uint32_t roundPeriod(uint32_t written) {
  if (written == PeriodExternal) return PeriodExternal;
  const uint64_t ticks = (uint64_t(written) + PeriodTickNs / 2) / PeriodTickNs;
  const uint64_t period = ticks * PeriodTickNs;
  if (period < MinPeriodNs || period > MaxPeriodNs) return PeriodInvalid;
  return static_cast<uint32_t>(period);
}

} // namespace

// Holds all device state. DeviceModel touches it only while holding the mutex.
struct DeviceModel::Impl {
  // A null clock falls back to a SteadyClock. The first clock reading becomes the epoch, and
  // signals are evaluated relative to it.
  explicit Impl(const DeviceConfig& c, std::shared_ptr<const Clock> clk)
      : clock(clk ? std::move(clk) : std::make_shared<SteadyClock>()), epoch(clock->nowNs()),
        config(c), trains(epoch), fifo(c.fifoCapacity), lastUpdate(epoch) {
    for (int i = 0; i < PulseInputCount; ++i)
      trains.setRate(i, c.pulseRates[i]);
    wipers.fill(WiperPowerUp);
  }

  // Mutable so that the const accessors can lock it.
  mutable std::mutex mutex;
  std::shared_ptr<const Clock> clock;
  const int64_t epoch;
  DeviceConfig config;
  PulseTrains trains;
  ByteFifo fifo;

  // Acquisition.
  RunState run = RunState::Stopped;
  uint32_t periodRegister = DefaultPeriodNs;
  // As an int32 this is -1, which prepareRun treats as a continuous run.
  uint32_t frameCountRegister = 0xFFFFFFFF;
  std::vector<uint16_t> mask;
  // A snapshot of the mask and period taken at run start, so the running frames keep the layout
  // they started with.
  std::vector<uint16_t> runMask;
  uint32_t runPeriod = DefaultPeriodNs;
  bool runExternal = false;
  int64_t runLimit = -1; // frames of a finite run, -1 for continuous
  int64_t startTime = 0;
  uint64_t sampled = 0;
  uint64_t lost = 0;
  bool overflow = false;
  bool early = false;
  // A frame index for on-demand reads, separate from sampled; it only feeds pattern words.
  uint64_t onDemandIndex = 0;
  // Counter and trigger word are brought up to this time by every access.
  int64_t lastUpdate;

  // Peripherals.
  std::array<uint8_t, 2> outputEnable{};
  std::array<uint8_t, 2> driven{};
  // -1 means the port's inputs come from the simulation; otherwise the stored value replaces them.
  std::array<int, 2> inputOverride{{-1, -1}};
  std::array<int, Columns> wipers{};
  uint16_t dac = DacPowerUp;
  uint32_t triggerRegister = 0;
  uint32_t counterRegister = 0;
  uint32_t counterValue = 0;
  // Trigger pulses since the start, the frames' trigger word.
  uint32_t triggerPulses = 0;

  std::deque<WriteRecord> writes;
  std::vector<std::string> violations;
  uint32_t lastResetMask = 0;
  unsigned resetCount = 0;

  // A nonzero minor firmware version enables the Port 1 channel code and is passed to the access
  // checks.
  bool hasMinorFeatures() const { return config.identity.firmwareMinor != 0; }

  // The input whose pulses start and time acquisitions: the TRG line (input
  // 0) unless the trigger configuration selects another input; none while
  // the line is configured as an output.
  int triggerSource() const {
    // With bit 0 clear the TRG line is the source. Otherwise the remaining bits pick the input: 5
    // gives code 4, i.e. input 1, while 9 and 25 give codes 8 and 24, which select no input (-1).
    if (!(triggerRegister & 1)) return 0;
    const uint32_t code = triggerRegister & ~1u;
    if (code == 0) return 0;
    return inputOfCode(code);
  }

  // Counter value 3 gives input 0, 5 gives 1 and 7 gives 2; 0 gives -1, meaning nothing is
  // counted.
  int counterInput() const { return inputOfCode(counterRegister & ~1u); }

  uint64_t trainPulses(int input, int64_t t) const {
    return input < 0 ? 0 : trains.countUntil(input, t);
  }

  // Extrapolates the stored value by the train pulses between lastUpdate and t. The result wraps
  // modulo 2^32.
  uint32_t counterAt(int64_t t) const {
    const int input = counterInput();
    return counterValue +
           static_cast<uint32_t>(trainPulses(input, t) - trainPulses(input, lastUpdate));
  }

  uint32_t triggerWordAt(int64_t t) const {
    const int input = triggerSource();
    return triggerPulses +
           static_cast<uint32_t>(trainPulses(input, t) - trainPulses(input, lastUpdate));
  }

  // Folds the extrapolated tallies into the stored ones. Because access advances before writing, a
  // new counter or trigger configuration only applies to pulses after that moment.
  void moveTalliesTo(int64_t t) {
    counterValue = counterAt(t);
    triggerPulses = triggerWordAt(t);
    lastUpdate = t;
  }

  // Enabled bits show the driven value and the rest show the inputs. For example, with Port 1 oe =
  // 0x3, driven = 0x2 and inputs = 0xC, the level is 0x2 | 0xC = 0xE, masked to four lines.
  uint8_t levelAt(int port, int64_t t) const {
    const uint8_t lines = port == 0 ? (1u << Port0Lines) - 1 : (1u << Port1Lines) - 1;
    // The TRG line idles low between the (instantaneous) pulses.
    const uint8_t simulated = port == 0 ? 0 : port1Inputs(t - epoch);
    const uint8_t inputs = inputOverride[port] >= 0 ? uint8_t(inputOverride[port]) : simulated;
    const uint8_t oe = outputEnable[port];
    return static_cast<uint8_t>(((driven[port] & oe) | (inputs & ~oe)) & lines);
  }

  uint16_t signalWord(uint16_t code, int64_t t, const PressureField& field) const {
    if (isSensorCode(code)) {
      const int column = code & 0xFF;
      // The sensor row is the high byte minus one.
      return sensorRaw(field, column, (code >> 8) - 1, t - epoch, wipers[column], dac);
    }
    if (code < AnalogInputs) return analogRaw(code, t - epoch);
    switch (code) {
    case CodePort0:
      return levelAt(0, t);
    case CodePort1:
      return levelAt(1, t);
    case CodeCounterHigh:
      return static_cast<uint16_t>(counterAt(t) >> 16);
    case CodeCounterLow:
      return static_cast<uint16_t>(counterAt(t));
    case CodeTrigger:
      return static_cast<uint16_t>(triggerWordAt(t));
    default:
      return 0;
    }
  }

  // Writes two little-endian bytes per code. Pattern mode depends only on the frame index, not on
  // time.
  std::vector<uint8_t> frameBytes(const std::vector<uint16_t>& codes, uint64_t index,
                                  int64_t t) const {
    std::vector<uint8_t> bytes(2 * codes.size());
    if (config.patternMode) {
      for (size_t i = 0; i < codes.size(); ++i)
        writeLe16(&bytes[2 * i], patternWord(index, codes[i]));
      return bytes;
    }
    // One PressureField per frame, so all sensors of a frame see the same instant.
    const PressureField field(t - epoch);
    for (size_t i = 0; i < codes.size(); ++i)
      writeLe16(&bytes[2 * i], signalWord(codes[i], t, field));
    return bytes;
  }

  // Samples up to n frames, the i-th of the batch at timeOf(i). Once one
  // does not fit, the rest of the batch cannot either: no read happens
  // in between.
  void sampleSeries(uint64_t n, const std::function<int64_t(uint64_t)>& timeOf) {
    // A finite run never samples past its limit.
    if (runLimit >= 0) n = std::min<uint64_t>(n, uint64_t(runLimit) - sampled);
    for (uint64_t i = 0; i < n; ++i) {
      const std::vector<uint8_t> frame = frameBytes(runMask, sampled, timeOf(i));
      if (!fifo.push(frame.data(), frame.size())) {
        overflow = true;
        // Frames that do not fit are still counted as sampled, so a finite run reaches its limit
        // and the due-frame arithmetic in advance stays aligned with time.
        lost += n - i;
        sampled += n - i;
        break;
      }
      ++sampled;
    }
    if (runLimit >= 0 && sampled >= uint64_t(runLimit)) run = RunState::Finished;
  }

  // A pulse start counts the starting pulse in the trigger word, so the word begins at 1. A
  // zero-frame run finishes immediately.
  void startRun(int64_t t, bool byPulse) {
    run = RunState::Running;
    startTime = t;
    triggerPulses = byPulse ? 1 : 0;
    if (runLimit == 0) run = RunState::Finished;
  }

  void prepareRun() {
    fifo.clear();
    sampled = 0;
    lost = 0;
    // Configured faults preset the status flags for every new run.
    overflow = config.faults.overflow;
    early = config.faults.earlyTrigger;
    runMask = mask;
    runPeriod = periodRegister;
    runExternal = periodRegister == PeriodExternal;
    const int32_t count = static_cast<int32_t>(frameCountRegister);
    // Counts of 0x80000000 and above read as negative and mean continuous; 100 means 100 frames.
    runLimit = count < 0 ? -1 : count;
  }

  // Brings the device up to `now`: a pending trigger start, due frames,
  // counter and trigger word.
  void advance(int64_t now) {
    // Time never moves backwards, because the tallies are only valid from lastUpdate on.
    now = std::max(now, lastUpdate);
    const int source = triggerSource();
    if (run == RunState::Armed && source >= 0) {
      const uint64_t before = trainPulses(source, lastUpdate);
      if (trainPulses(source, now) > before) {
        // Starts at the first pulse after lastUpdate, with the tallies moved to that pulse time
        // rather than to now. In external mode that pulse also samples one frame.
        const int64_t t = trains.pulseTime(source, before + 1);
        moveTalliesTo(t);
        startRun(t, true);
        if (runExternal && run == RunState::Running) sampleSeries(1, [t](uint64_t) { return t; });
      }
    }
    if (run == RunState::Running) {
      if (runExternal) {
        const uint64_t from = trainPulses(source, lastUpdate);
        const uint64_t to = trainPulses(source, now);
        sampleSeries(to - from, [this, source, from](uint64_t i) {
          return trains.pulseTime(source, from + 1 + i);
        });
      } else {
        // Frame k (counted from 1) is due at startTime + k·period. For example, with a period of
        // 1000000 ns and 3.5 ms elapsed, due is 3 and the frames fall at 1, 2 and 3 ms, so the
        // first frame comes one period after the start.
        const uint64_t due = static_cast<uint64_t>((now - startTime) / runPeriod);
        if (due > sampled) {
          const uint64_t base = sampled;
          sampleSeries(due - sampled, [this, base](uint64_t i) {
            return startTime + static_cast<int64_t>(base + i + 1) * runPeriod;
          });
        }
      }
    }
    // Must come last: the frame times above were computed against the tallies still at lastUpdate.
    moveTalliesTo(now);
  }

  // Injected pulses are not part of the trains; they act directly on the stored tallies at `now`.
  // They are ignored for triggering unless the run is armed or running.
  void injectPulse(int input, int64_t now) {
    if (counterInput() == input) ++counterValue;
    if (triggerSource() != input) return;
    if (run == RunState::Armed) {
      startRun(now, true);
    } else if (run == RunState::Running) {
      ++triggerPulses;
    } else {
      return;
    }
    if (run == RunState::Running && runExternal) sampleSeries(1, [now](uint64_t) { return now; });
  }

  // The layout is a 2-byte little-endian length, the serial bytes, the four hex nibbles of
  // deviceId (most significant first), then zeros. For example, serial "AB" with id 0x12F4 gives
  // 02 00 'A' 'B' 01 02 0F 04.
  uint8_t identificationByte(uint32_t offset) const {
    const Identity& id = config.identity;
    const uint32_t length = id.configured ? uint32_t(id.serial.size()) : ErasedLength;
    if (offset < 2) return static_cast<uint8_t>(length >> (8 * offset));
    if (offset < 2 + length) return id.configured ? uint8_t(id.serial[offset - 2]) : 0xFF;
    const uint32_t digit = offset - 2 - length;
    if (digit < 4) return static_cast<uint8_t>((id.deviceId >> (4 * (3 - digit))) & 0xF);
    return 0;
  }

  // --- reads ---

  std::string readFifo(uint8_t* data, uint32_t length) {
    // Pops whatever is there. Bytes that are not available stay zero, because DeviceModel::read
    // zero-fills the buffer, and the short read is reported.
    const size_t taken = fifo.pop(data, length);
    if (taken < length)
      return "FIFO read of " + std::to_string(length) + " bytes with only " +
             std::to_string(taken) + " available";
    return {};
  }

  std::string readFrameOnDemand(uint8_t* data, uint32_t length, int64_t now) {
    if (mask.empty()) return "frame read without an input mask";
    // Every attempt consumes a pattern index, even one with the wrong length.
    const std::vector<uint8_t> frame = frameBytes(mask, onDemandIndex++, now);
    std::copy_n(frame.begin(), std::min<size_t>(frame.size(), length), data);
    if (length != frame.size())
      return "frame on demand is " + std::to_string(frame.size()) + " bytes, not " +
             std::to_string(length);
    return {};
  }

  uint32_t statusRegister() const {
    // The byte count saturates at 30 bits, below the two flag bits.
    uint32_t status = std::min<uint32_t>(uint32_t(fifo.size()), StatusBytesMask);
    if (overflow) status |= StatusOverflow;
    if (early) status |= StatusEarlyTrigger;
    return status;
  }

  // info.address is the register's base, while address is the one actually requested; the
  // Identification offset is their difference.
  std::string read(const RegisterInfo& info, uint32_t address, uint8_t* data, uint32_t length,
                   int64_t now) {
    switch (info.address) {
    case addr::FifoData:
      return readFifo(data, length);
    case addr::FifoStatus:
      writeLe32(data, statusRegister());
      return {};
    case addr::FifoCapacity:
      writeLe32(data, uint32_t(fifo.capacity()));
      return {};
    case addr::Port0Level:
    case addr::Port1Level:
      data[0] = levelAt(info.address - addr::Port0Level, now);
      return {};
    case addr::FrameOnDemand:
      return readFrameOnDemand(data, length, now);
    case addr::FramePeriod:
      writeLe32(data, periodRegister);
      return {};
    case addr::Counter:
      // advance has already folded pulses up to now into counterValue.
      writeLe32(data, counterValue);
      return {};
    case addr::FirmwareVersion:
      writeLe32(data, uint32_t(config.identity.firmwareMajor & 0xFF) << 16 |
                          uint32_t(config.identity.firmwareMinor & 0xFF) << 8);
      return {};
    case addr::Identification:
      for (uint32_t i = 0; i < length; ++i)
        data[i] = identificationByte(address - addr::Identification + i);
      return {};
    default:
      return "no read behaviour for " + std::string(info.name);
    }
  }

  // --- writes ---

  std::string writeInputMask(const uint8_t* data, uint32_t length) {
    std::vector<uint16_t> codes;
    if (length == 1) {
      if (data[0] >= AnalogInputs)
        return "channel select " + std::to_string(data[0]) + " is not an analog input (0..3)";
      codes.push_back(data[0]);
    } else if (length % 2) {
      return "input mask of odd length " + std::to_string(length);
    } else {
      for (uint32_t i = 0; i < length; i += 2) {
        const uint16_t code = static_cast<uint16_t>(data[i] << 8 | data[i + 1]);
        const bool known = isSensorCode(code) || code < AnalogInputs || code == CodePort0 ||
                           (code == CodePort1 && hasMinorFeatures()) || code == CodeCounterHigh ||
                           code == CodeCounterLow || code == CodeTrigger;
        if (!known)
          return "unknown channel code " + hex16(code) + " at mask position " +
                 std::to_string(i / 2) + " (codes go high byte first)";
        if (std::find(codes.begin(), codes.end(), code) != codes.end())
          return "channel code " + hex16(code) + " appears twice in the input mask";
        codes.push_back(code);
      }
    }
    if (run == RunState::Running || run == RunState::Armed)
      return "input mask written during an acquisition";
    mask = std::move(codes);
    return {};
  }

  // Stop clears the flags but keeps the FIFO contents for reading. Start requires a mask and a
  // valid period, and prepareRun empties the FIFO. Start on trigger only arms the run; advance or
  // injectPulse starts it.
  std::string runControl(uint32_t value, int64_t now) {
    switch (value) {
    case RunStop:
      run = RunState::Stopped;
      overflow = false;
      early = false;
      return {};
    case RunStart:
    case RunStartOnTrigger:
      if (mask.empty()) return "acquisition started without an input mask";
      if (periodRegister == PeriodInvalid)
        return "acquisition started with a frame period the device cannot run";
      prepareRun();
      if (value == RunStart)
        startRun(now, false);
      else
        run = RunState::Armed;
      return {};
    default:
      return "run control value " + std::to_string(value) + " (0 stop, 1 start, 2 on trigger)";
    }
  }

  // Bit 0 is the enable and the rest is the input code; 9 and 25 are accepted but select no pulse
  // input.
  std::string writeTrigger(uint32_t value) {
    switch (value) {
    case 0:
    case 1:
    case 3:
    case 5:
    case 7:
    case 9:
    case 25:
      triggerRegister = value;
      return {};
    default:
      return "trigger configuration " + std::to_string(value) +
             " (0 off, or 2/4/6/8/24 with enable bit 1)";
    }
  }

  // Value 8 zeroes the count without changing which input is counted.
  std::string writeCounter(uint32_t value) {
    switch (value) {
    case 0:
    case 3:
    case 5:
    case 7:
      counterRegister = value;
      return {};
    case CounterReset:
      counterValue = 0;
      return {};
    default:
      return "counter value " + std::to_string(value) + " (0 off, 3/5/7 count, 8 reset)";
    }
  }

  // Expects three bytes: a column bitmask, a direction and a step count. Wipers clamp to 0..63, so
  // a wiper at 60 stepped up by 10 stops at 63.
  std::string stepPots(const uint8_t* data) {
    const uint8_t select = data[0];
    const uint8_t direction = data[1];
    const int steps = data[2];
    if (direction > 1)
      return "potentiometer direction " + std::to_string(direction) + " (0 down, 1 up)";
    for (int column = 0; column < Columns; ++column) {
      if (!(select & (1u << column))) continue;
      const int moved = wipers[column] + (direction ? steps : -steps);
      wipers[column] = std::clamp(moved, 0, WiperMax);
    }
    return {};
  }

  // The potentiometer wipers, identity and faults are untouched. The mask and reset count are
  // recorded even when bits is 0.
  void resetPeripherals(uint32_t bits) {
    if (bits & ResetAcquisition) {
      run = RunState::Stopped;
      fifo.clear();
      overflow = false;
      early = false;
      sampled = 0;
      lost = 0;
      periodRegister = DefaultPeriodNs;
      frameCountRegister = 0xFFFFFFFF;
      onDemandIndex = 0;
    }
    if (bits & ResetInputMask) mask.clear();
    if (bits & ResetPorts) {
      outputEnable.fill(0);
      driven.fill(0);
    }
    if (bits & ResetCounter) {
      counterRegister = 0;
      counterValue = 0;
    }
    if (bits & ResetTrigger) triggerRegister = 0;
    if (bits & ResetDriveDac) dac = DacPowerUp;
    lastResetMask = bits;
    ++resetCount;
  }

  std::string write(const RegisterInfo& info, const uint8_t* data, uint32_t length, int64_t now) {
    // A value is only decoded for 4-byte payloads; for other lengths the 32-bit registers see 0.
    const uint32_t value = length == 4 ? readLe32(data) : 0;
    switch (info.address) {
    case addr::Port0OutputEnable:
    case addr::Port1OutputEnable:
      outputEnable[info.address - addr::Port0OutputEnable] = data[0];
      return {};
    case addr::Port0Level:
    case addr::Port1Level:
      driven[info.address - addr::Port0Level] = data[0];
      return {};
    case addr::InputMask:
      return writeInputMask(data, length);
    case addr::DriveDac: {
      const uint16_t code = readLe16(data);
      if (code > DacMax) return "drive DAC code " + std::to_string(code) + " above 4095";
      dac = code;
      return {};
    }
    case addr::TriggerConfig:
      return writeTrigger(value);
    case addr::FramePeriod:
      periodRegister = roundPeriod(value);
      return {};
    case addr::FrameCount:
      frameCountRegister = value;
      return {};
    case addr::RunControl:
      return runControl(value, now);
    case addr::Counter:
      return writeCounter(value);
    case addr::PotStep:
      return stepPots(data);
    case addr::PeripheralReset:
      resetPeripherals(value);
      return {};
    default:
      return "no write behaviour for " + std::string(info.name);
    }
  }

  // One request's data phase: `payload` for a write, `reply` for a read.
  std::string access(bool isWrite, uint32_t address, bool increments, const uint8_t* payload,
                     uint8_t* reply, uint32_t length) {
    const RegisterInfo* info = findRegister(address);
    if (!info) return "unknown address " + hex32(address);
    const RequestHeader header = makeHeader(isWrite, address, length, increments);
    std::string problem = checkAccess(*info, header, hasMinorFeatures());
    if (!problem.empty()) return problem;
    const int64_t now = std::max(clock->nowNs(), lastUpdate);
    advance(now);
    if (!isWrite) return read(*info, address, reply, length, now);
    problem = write(*info, payload, length, now);
    if (problem.empty()) record(address, payload, length);
    return problem;
  }

  // The log is bounded: past MaxWriteRecords the oldest entry is discarded.
  void record(uint32_t address, const uint8_t* data, uint32_t length) {
    writes.push_back({address, std::vector<uint8_t>(data, data + length)});
    if (writes.size() > MaxWriteRecords) writes.pop_front();
  }
};

DeviceModel::DeviceModel(DeviceConfig config, std::shared_ptr<const Clock> clock)
    : impl_(std::make_unique<Impl>(config, std::move(clock))) {}

DeviceModel::~DeviceModel() = default;

// Zero-fills before locking, so any bytes a failed or short read does not set come back as 0.
std::string DeviceModel::read(uint32_t address, bool increments, uint8_t* data, uint32_t length) {
  std::fill(data, data + length, 0);
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->access(false, address, increments, nullptr, data, length);
}

std::string DeviceModel::write(uint32_t address, bool increments, const uint8_t* data,
                               uint32_t length) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->access(true, address, increments, data, nullptr, length);
}

// Answers challenge + key, wrapping modulo 2^32. The fault adds 1 so that the host's check fails.
uint32_t DeviceModel::handshakeAnswer(uint32_t challenge) const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return challenge + HandshakeKey + (impl_->config.faults.wrongHandshake ? 1 : 0);
}

Identity DeviceModel::identity() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->config.identity;
}

// Takes effect on the next Identification read. A changed minor version also changes which channel
// codes and accesses are accepted.
void DeviceModel::setIdentity(const Identity& identity) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->config.identity = identity;
  // 0xFFFF is the marker of an unprogrammed serial number.
  if (impl_->config.identity.serial.size() >= ErasedLength)
    impl_->config.identity.serial.resize(ErasedLength - 1);
}

Faults DeviceModel::faults() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->config.faults;
}

// During a run the new faults can only set the flags, never clear them. When stopped, the faults
// apply at the next prepareRun.
void DeviceModel::setFaults(const Faults& faults) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->config.faults = faults;
  if (impl_->run != RunState::Stopped) {
    impl_->overflow = impl_->overflow || faults.overflow;
    impl_->early = impl_->early || faults.earlyTrigger;
  }
}

bool DeviceModel::patternMode() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->config.patternMode;
}

// Advances first, so frames due before the switch are sampled in the old mode.
void DeviceModel::setPatternMode(bool on) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->advance(impl_->clock->nowNs());
  impl_->config.patternMode = on;
}

// Has side effects: frames due by now are sampled into the FIFO before the snapshot is taken.
DeviceState DeviceModel::state() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  Impl& d = *impl_;
  const int64_t now = std::max(d.clock->nowNs(), d.lastUpdate);
  d.advance(now);
  DeviceState s;
  s.run = d.run;
  s.periodRegister = d.periodRegister;
  s.frameCountRegister = d.frameCountRegister;
  s.inputMask = d.mask;
  s.fifoBytes = uint32_t(d.fifo.size());
  s.fifoCapacity = uint32_t(d.fifo.capacity());
  s.overflow = d.overflow;
  s.earlyTrigger = d.early;
  s.framesSampled = d.sampled;
  s.framesLost = d.lost;
  s.outputEnable = d.outputEnable;
  s.driven = d.driven;
  s.levels = {d.levelAt(0, now), d.levelAt(1, now)};
  s.wipers = d.wipers;
  s.dacCode = d.dac;
  s.triggerConfig = d.triggerRegister;
  s.counterConfig = d.counterRegister;
  s.counterValue = d.counterValue;
  s.lastResetMask = d.lastResetMask;
  s.resetCount = d.resetCount;
  return s;
}

std::vector<WriteRecord> DeviceModel::writes() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return {impl_->writes.begin(), impl_->writes.end()};
}

void DeviceModel::clearWrites() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->writes.clear();
}

// Adds a log entry without performing any register effect.
void DeviceModel::recordWrite(uint32_t address, const uint8_t* data, uint32_t length) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->record(address, data, length);
}

// Advances first, so frames and tallies before the change use the old levels. A negative value
// restores the simulated inputs, and levelAt masks the kept byte to the port's lines.
void DeviceModel::setPortInputs(int port, int levels) {
  if (port < 0 || port > 1) return;
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->advance(std::max(impl_->clock->nowNs(), impl_->lastUpdate));
  impl_->inputOverride[port] = levels < 0 ? -1 : (levels & 0xFF);
}

// A count of zero or less only advances the model. All pulses land at the same instant.
void DeviceModel::injectPulses(int input, int count) {
  if (input < 0 || input >= PulseInputCount) return;
  std::lock_guard<std::mutex> lock(impl_->mutex);
  const int64_t now = std::max(impl_->clock->nowNs(), impl_->lastUpdate);
  impl_->advance(now);
  for (int i = 0; i < count; ++i)
    impl_->injectPulse(input, now);
}

// Once the cap is reached, further texts are silently dropped.
void DeviceModel::addViolation(const std::string& text) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  if (impl_->violations.size() < MaxViolations) impl_->violations.push_back(text);
}

std::vector<std::string> DeviceModel::violations() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->violations;
}

void DeviceModel::clearViolations() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->violations.clear();
}

// Read without the lock; the pointer is set once in the constructor.
std::shared_ptr<const Clock> DeviceModel::clock() const { return impl_->clock; }

} // namespace kelsim
