// Acquisition timing, FIFO accounting and peripherals, driven by a manual clock.
#include "simtestutil.h"

#include "sim/deviceconstants.h"
#include "sim/pattern.h"
#include "sim/signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

using namespace simtest;
using kelsim::Link;
using kelsim::RunState;

namespace {

// Nanoseconds per millisecond, since advanceNs counts in nanoseconds.
constexpr int64_t Ms = 1000000;
// These tests read this register as the FIFO byte count with Overflow and Early as flag bits above
// it.
constexpr uint32_t Status = 0x08;
constexpr uint32_t Overflow = 0x80000000u;
constexpr uint32_t Early = 0x40000000u;

// Each code is stored high byte first, the opposite of the little-endian register values and FIFO
// words.
Bytes maskBytes(const std::vector<uint16_t>& codes) {
  Bytes b;
  for (uint16_t c : codes) {
    b.push_back(static_cast<uint8_t>(c >> 8));
    b.push_back(static_cast<uint8_t>(c));
  }
  return b;
}

// Five codes, 10-byte frames: sensor 9, analog 0, port 0, counter.
const std::vector<uint16_t> FiveCodes = {0x0201, 0x0000, 0x8000, 0xC000, 0xC001};

struct Acquisition : Harness {
  // quietConfig sets every pulse rate to 0, so no simulated pulses start frames or move counters
  // unless a test injects them.
  explicit Acquisition(kelsim::DeviceConfig config = quietConfig()) : Harness(Link::Usb, config) {}

  static kelsim::DeviceConfig quietConfig() {
    kelsim::DeviceConfig config;
    config.pulseRates = {0, 0, 0};
    return config;
  }

  // The mask goes in before the run register because a mask write during a run closes a strict
  // session; count -1 is stored as 0xFFFFFFFF, run 1 starts at once and run 2 waits for a trigger
  // pulse.
  void start(const std::vector<uint16_t>& codes, uint32_t periodNs, int32_t count = -1,
             uint32_t run = 1) {
    write(0x18, maskBytes(codes));
    writeReg(0x50, periodNs);
    writeReg(0x54, uint32_t(count));
    writeReg(0x58, run);
  }
  uint32_t status() { return readReg(Status); }
};

} // namespace

TEST(Acquisition, frames_become_due_at_the_period) {
  Acquisition a;
  a.start(FiveCodes, 1000000);
  EXPECT_EQ(a.status(), 0u);
  // One nanosecond before the first period ends nothing is due; at exactly 1 ms the first 10-byte
  // frame appears.
  a.advanceNs(Ms - 1);
  EXPECT_EQ(a.status(), 0u);
  a.advanceNs(1);
  EXPECT_EQ(a.status(), 10u);
  // Another 9.5 ms makes 10.5 ms in total: 10 complete frames, 100 bytes, and the half period adds
  // none.
  a.advanceNs(9 * Ms + Ms / 2);
  EXPECT_EQ(a.status(), 100u);
  EXPECT_EQ(a.read(0x00, 30).size(), 30u);
  EXPECT_EQ(a.status(), 70u);
  // A partial frame read leaves the rest in the FIFO.
  a.read(0x00, 25);
  EXPECT_EQ(a.status(), 45u);
  EXPECT_EQ(a.model->state().framesSampled, 10u);
}

TEST(Acquisition, period_rounding_and_read_back) {
  struct Case {
    uint32_t written;
    uint32_t readBack;
  };
  // Readback is the written period rounded to the 100 ns sample clock, with -2 for anything
  // outside the fastest to slowest range and -1 kept for external timing.
  const Case cases[] = {
      {1000000, 1000000},       // 1000 frames/s
      {333333333, 333333300},   // 3 frames/s, on the 100 ns sample clock
      {10049, 10000},           // rounds down to the fastest period
      {9949, 0xFFFFFFFE},       // faster than 100000 frames/s: -2
      {0, 0xFFFFFFFE},          //
      {2000000049, 2000000000}, // the slowest period
      {2000000050, 0xFFFFFFFE}, // rounds above it: -2
      {0xFFFFFFFF, 0xFFFFFFFF}, // externally timed: -1
  };
  Acquisition a;
  // One fixture serves all cases, so each write simply overwrites the previous period.
  for (const Case& c : cases) {
    a.writeReg(0x50, c.written);
    EXPECT_EQ(a.readReg(0x50), c.readBack) << c.written;
  }
}

TEST(Acquisition, a_period_that_reads_back_minus_2_cannot_start) {
  Acquisition a;
  a.write(0x18, maskBytes({0x0100}));
  a.writeReg(0x50, 5);
  // Fed directly rather than through write(), because the strict session closes instead of staying
  // silent and the run must stay Stopped.
  a.session->feed(writeRequest(64, 0x58, le32Bytes(1)));
  EXPECT_TRUE(a.session->closed());
  EXPECT_EQ(a.model->state().run, RunState::Stopped);
}

TEST(Acquisition, capacity_overflow_is_sticky_until_stop_and_stop_keeps_the_data) {
  Acquisition a;
  EXPECT_EQ(a.readReg(0x09), 65536u);
  a.start(FiveCodes, 10000);
  // (65536 - 1) / 10 = 6553 frames fit.
  a.advanceNs(6553 * 10000);
  EXPECT_EQ(a.status(), 65530u);
  // The 6554th frame no longer fits, so the overflow flag rises while the count stays at 65530
  // bytes.
  a.advanceNs(10000);
  EXPECT_EQ(a.status(), Overflow | 65530u);
  // Days later the model still answers at once and loses every frame.
  a.advanceNs(int64_t(3) * 24 * 3600 * 1000 * Ms);
  EXPECT_EQ(a.status(), Overflow | 65530u);
  // Reading out does not clear the flag.
  a.read(0x00, 8000);
  EXPECT_EQ(a.status() & Overflow, Overflow);
  // Stop clears the flag but keeps the 57530 bytes left after the 8000-byte read.
  a.writeReg(0x58, 0);
  EXPECT_EQ(a.status(), 65530u - 8000u);
  EXPECT_EQ(a.model->state().run, RunState::Stopped);
  // A new start empties the FIFO.
  a.writeReg(0x58, 1);
  EXPECT_EQ(a.status(), 0u);
}

TEST(Acquisition, peripheral_reset_clears_fifo_and_overflow) {
  Acquisition a;
  a.start(FiveCodes, 10000);
  // 7000 frames is more than the 6553 that fit, so overflow is set before the reset.
  a.advanceNs(7000 * 10000);
  EXPECT_EQ(a.status() & Overflow, Overflow);
  // All reset bits set: the run stops, the mask empties and the period returns to 1000000.
  a.writeReg(0xF0000020, 0xFFFFFFFF);
  EXPECT_EQ(a.status(), 0u);
  const kelsim::DeviceState s = a.model->state();
  EXPECT_EQ(s.run, RunState::Stopped);
  EXPECT_TRUE(s.inputMask.empty());
  EXPECT_EQ(s.periodRegister, 1000000u);
}

TEST(Acquisition, frame_count_ends_a_finite_run) {
  Acquisition a;
  a.start(FiveCodes, 1000000, 5);
  // After 3 ms three of the five frames are in and the run continues; the long advance delivers
  // the other two and ends the run as Finished.
  a.advanceNs(3 * Ms);
  EXPECT_EQ(a.status(), 30u);
  EXPECT_EQ(a.model->state().run, RunState::Running);
  a.advanceNs(1000 * Ms);
  EXPECT_EQ(a.status(), 50u);
  EXPECT_EQ(a.model->state().run, RunState::Finished);
  EXPECT_EQ(a.model->state().framesSampled, 5u);
}

TEST(Acquisition, externally_timed_frames_follow_trigger_pulses) {
  Acquisition a;
  a.start(FiveCodes, 0xFFFFFFFF);
  EXPECT_EQ(a.readReg(0x50), 0xFFFFFFFFu);
  // With external timing, time alone produces no frames; each injected pulse on input 0 adds one
  // 10-byte frame, so one pulse and then two more give 30 bytes.
  a.advanceNs(1000 * Ms);
  EXPECT_EQ(a.status(), 0u);
  a.model->injectPulses(0);
  EXPECT_EQ(a.status(), 10u);
  a.advanceNs(Ms);
  a.model->injectPulses(0, 2);
  EXPECT_EQ(a.status(), 30u);
  // Pulses on an input the trigger does not listen to change nothing.
  a.model->injectPulses(1);
  EXPECT_EQ(a.status(), 30u);
}

TEST(Acquisition, trigger_configuration_selects_the_pulse_input) {
  Acquisition a;
  // With input 1 selected, a pulse on input 0 adds nothing and a pulse on input 1 adds one frame.
  a.writeReg(0x4C, 5); // Input1, enabled
  a.start(FiveCodes, 0xFFFFFFFF);
  a.model->injectPulses(0);
  EXPECT_EQ(a.status(), 0u);
  a.model->injectPulses(1);
  EXPECT_EQ(a.status(), 10u);
  // An output configuration drives the line: no external frame clock.
  a.writeReg(0x4C, 25);
  a.model->injectPulses(1);
  a.model->injectPulses(0);
  EXPECT_EQ(a.status(), 10u);
}

TEST(Acquisition, simulated_pulse_train_times_external_frames) {
  kelsim::DeviceConfig config = Acquisition::quietConfig();
  // 100 pulses per second on input 0 for one second give 100 frames of 10 bytes.
  config.pulseRates = {100, 0, 0};
  Acquisition a(config);
  a.start(FiveCodes, 0xFFFFFFFF);
  a.advanceNs(1000 * Ms);
  EXPECT_EQ(a.status(), 1000u);
}

TEST(Acquisition, start_on_trigger_waits_for_the_first_pulse) {
  Acquisition a;
  // Run 2 stays Armed through 50 ms without a pulse; after the pulse, frames come at the period,
  // three in 3 ms.
  a.start(FiveCodes, 1000000, -1, 2);
  a.advanceNs(50 * Ms);
  EXPECT_EQ(a.status(), 0u);
  EXPECT_EQ(a.model->state().run, RunState::Armed);
  a.model->injectPulses(0);
  EXPECT_EQ(a.model->state().run, RunState::Running);
  a.advanceNs(3 * Ms);
  EXPECT_EQ(a.status(), 30u);
}

TEST(Acquisition, start_on_trigger_from_the_pulse_train_starts_at_the_pulse) {
  kelsim::DeviceConfig config = Acquisition::quietConfig();
  config.pulseRates = {10, 0, 0}; // pulses at 100 ms, 200 ms, ...
  Acquisition a(config);
  a.advanceNs(50 * Ms);
  a.start(FiveCodes, 1000000, -1, 2);
  // Clock at 99 ms: the first simulated pulse at 100 ms has not come, so the run is still armed.
  a.advanceNs(49 * Ms);
  EXPECT_EQ(a.status(), 0u);
  // 5 ms after the pulse at 100 ms.
  a.advanceNs(6 * Ms);
  EXPECT_EQ(a.status(), 50u);
}

TEST(Acquisition, externally_timed_start_on_trigger_samples_on_the_start_pulse) {
  Acquisition a;
  // The starting pulse itself samples frame 1; of the next five pulses only two more count before
  // the limit of 3 ends the run.
  a.start(FiveCodes, 0xFFFFFFFF, 3, 2);
  a.model->injectPulses(0);
  EXPECT_EQ(a.status(), 10u);
  a.model->injectPulses(0, 5);
  EXPECT_EQ(a.status(), 30u);
  EXPECT_EQ(a.model->state().run, RunState::Finished);
}

TEST(Acquisition, mask_cannot_change_while_running) {
  Acquisition a;
  a.start(FiveCodes, 1000000);
  // Written directly so the session close can be checked; the mask stays as it was.
  a.session->feed(writeRequest(64, 0x18, maskBytes({0x0100})));
  EXPECT_TRUE(a.session->closed());
  EXPECT_EQ(a.model->state().inputMask, FiveCodes);
}

TEST(Acquisition, fault_flags_are_set_from_every_start_until_stop) {
  kelsim::DeviceConfig config = Acquisition::quietConfig();
  config.faults.overflow = true;
  config.faults.earlyTrigger = true;
  Acquisition a(config);
  EXPECT_EQ(a.status(), 0u);
  a.start(FiveCodes, 1000000);
  // Both fault flags appear at start before any frame exists and stay as data accrues; stop clears
  // them and keeps the 20 bytes.
  EXPECT_EQ(a.status(), Overflow | Early);
  a.advanceNs(2 * Ms);
  EXPECT_EQ(a.status(), Overflow | Early | 20u);
  a.writeReg(0x58, 0);
  EXPECT_EQ(a.status(), 20u);
}

TEST(Acquisition, faults_switched_on_during_a_run_show_at_once) {
  Acquisition a;
  a.start(FiveCodes, 1000000);
  kelsim::Faults faults;
  faults.earlyTrigger = true;
  // Faults changed through the model during a run show on the very next status read.
  a.model->setFaults(faults);
  EXPECT_EQ(a.status(), Early);
}

// --- pattern mode ---

TEST(Pattern, words_differ_within_a_frame_and_from_frame_to_frame) {
  // 64 sensor codes of an 8 by 8 grid plus nine other codes, 73 words per frame.
  std::vector<uint16_t> codes;
  for (int row = 0; row < 8; ++row)
    for (int column = 0; column < 8; ++column)
      codes.push_back(kelsim::sensorCode(column, row));
  for (uint16_t c : {0x0000, 0x0001, 0x0002, 0x0003, 0x8000, 0x8001, 0xC000, 0xC001, 0xE000})
    codes.push_back(c);
  // Start indices sit near 65536, near 2^32 and far beyond, so the words must keep changing across
  // those boundaries.
  const uint64_t starts[] = {0, 65530, (uint64_t(1) << 32) - 3, 123456789012ull};
  for (uint64_t first : starts) {
    for (uint64_t k = first; k < first + 8; ++k) {
      std::vector<uint16_t> words;
      for (uint16_t c : codes) {
        const uint16_t w = kelsim::patternWord(k, c);
        // Each word must differ from the same code's word in the next frame.
        EXPECT_NE(w, kelsim::patternWord(k + 1, c)) << "frame " << k << " code " << c;
        words.push_back(w);
      }
      // Sorting and finding no equal neighbours shows all 73 words of a frame are distinct.
      std::sort(words.begin(), words.end());
      EXPECT_EQ(std::adjacent_find(words.begin(), words.end()), words.end()) << "frame " << k;
    }
  }
}

TEST(Pattern, fifo_frames_are_pattern_words_of_their_index) {
  kelsim::DeviceConfig config = Acquisition::quietConfig();
  config.patternMode = true;
  Acquisition a(config);
  const std::vector<uint16_t> codes = {0x0100, 0x0807, 0x0003, 0x8000,
                                       0x8001, 0xC000, 0xC001, 0xE000};
  // Eight codes make 16-byte frames; 40 frames are 640 bytes, with frame k's word i at byte 16k +
  // 2i, little-endian.
  a.start(codes, 10000);
  a.advanceNs(40 * 10000);
  const Bytes data = a.read(0x00, 40 * 16);
  ASSERT_EQ(data.size(), 640u);
  for (uint64_t k = 0; k < 40; ++k)
    for (size_t i = 0; i < codes.size(); ++i)
      ASSERT_EQ(le16(data, 16 * k + 2 * i), kelsim::patternWord(k, codes[i]))
          << "frame " << k << " code " << codes[i];
}

TEST(Pattern, lost_frames_keep_their_numbers) {
  kelsim::DeviceConfig config = Acquisition::quietConfig();
  config.patternMode = true;
  config.fifoCapacity = 256;
  Acquisition a(config);
  // (256 - 1) / 4 = 63 frames fit, 252 bytes; of the 100 frames sampled, 37 are lost.
  a.start({0x0100, 0x0101}, 10000); // 4-byte frames, 63 fit
  a.advanceNs(100 * 10000);
  ASSERT_EQ(a.status(), Overflow | 252u);
  a.read(0x00, 252);
  a.advanceNs(10000);
  const Bytes next = a.read(0x00, 4);
  // The next frame after reading out is number 100, so the frame counter kept counting through the
  // lost frames.
  EXPECT_EQ(le16(next, 0), kelsim::patternWord(100, 0x0100));
  EXPECT_EQ(a.model->state().framesLost, 37u);
}

TEST(Pattern, on_demand_frames_count_from_zero_after_reset) {
  kelsim::DeviceConfig config = Acquisition::quietConfig();
  config.patternMode = true;
  Acquisition a(config);
  a.write(0x18, maskBytes({0x0100, 0xE000}));
  // Each on-demand read takes the next frame number, and the reset below starts counting again
  // from 0.
  EXPECT_EQ(le16(a.read(0x20, 4), 2), kelsim::patternWord(0, 0xE000));
  EXPECT_EQ(le16(a.read(0x20, 4), 0), kelsim::patternWord(1, 0x0100));
  a.writeReg(0xF0000020, 0xFFFFFFFF);
  // A one-byte mask selects a single analog channel, stored as code 2 in the mask.
  a.write(0x18, Bytes{2});
  EXPECT_EQ(le16(a.read(0x20, 2), 0), kelsim::patternWord(0, 0x0002));
}

// --- peripherals ---

TEST(Peripherals, on_demand_frame_length_must_match_the_mask) {
  Acquisition a;
  a.write(0x18, maskBytes({0x0100, 0x0101}));
  // A two-code mask makes 4-byte frames, so a 2-byte read closes the strict session.
  a.session->feed(readRequest(64, 0x20, 2));
  EXPECT_TRUE(a.session->closed());
}

TEST(Peripherals, single_analog_select_reads_that_channel) {
  Acquisition a;
  a.advanceNs(1250 * Ms);
  a.write(0x18, Bytes{2});
  const Bytes sample = a.read(0x20, 2);
  EXPECT_EQ(le16(sample, 0), kelsim::analogRaw(2, 1250 * Ms));
  EXPECT_EQ(a.model->state().inputMask, (std::vector<uint16_t>{2}));
}

TEST(Peripherals, counter_counts_pulses_on_its_input_and_resets_with_8) {
  kelsim::DeviceConfig config;
  config.pulseRates = {10, 100, 1000};
  Acquisition a(config);
  // Config 5 counts input 1 at 100 pulses per second: 200 in 2 s, then 3 injected on input 1 count
  // while 3 on input 0 do not.
  a.writeReg(0xC0, 0);
  a.writeReg(0xC0, 5); // input 1, 100 pulses/s
  a.advanceNs(2000 * Ms);
  EXPECT_EQ(a.readReg(0xC0), 200u);
  a.model->injectPulses(1, 3);
  a.model->injectPulses(0, 3);
  EXPECT_EQ(a.readReg(0xC0), 203u);
  // Writing 8 zeroes the count but keeps config 5, so counting resumes, 10 in the next 100 ms;
  // writing 0 then holds the count at 10.
  a.writeReg(0xC0, 8);
  EXPECT_EQ(a.readReg(0xC0), 0u);
  EXPECT_EQ(a.model->state().counterConfig, 5u);
  a.advanceNs(100 * Ms);
  EXPECT_EQ(a.readReg(0xC0), 10u);
  a.writeReg(0xC0, 0);
  a.advanceNs(1000 * Ms);
  EXPECT_EQ(a.readReg(0xC0), 10u);
}

TEST(Peripherals, counter_words_in_frames_match_the_count_at_sampling) {
  kelsim::DeviceConfig config;
  config.pulseRates = {1000, 0, 0};
  Acquisition a(config);
  a.writeReg(0xC0, 3);
  // Three codes make 6-byte frames; 0xC000 holds the count's high half and 0xC001 its low half.
  a.start({0xC000, 0xC001, 0xE000}, 2500000); // 2.5 ms
  a.advanceNs(4 * 2500000);
  const Bytes data = a.read(0x00, 4 * 6);
  for (int k = 0; k < 4; ++k) {
    const uint32_t count = uint32_t(le16(data, 6 * k)) << 16 | le16(data, 6 * k + 2);
    // At 1 pulse per ms, frame k is taken at 2.5(k+1) ms: counts 2, 5, 7 and 10.
    EXPECT_EQ(count, uint32_t(5 * (k + 1) / 2)) << k; // 1 pulse per ms
    EXPECT_EQ(le16(data, 6 * k + 4), count) << "trigger pulses since start";
  }
}

TEST(Peripherals, potentiometers_step_and_stop_at_their_ends) {
  Acquisition a;
  EXPECT_EQ(a.model->state().wipers[0], 32);
  // The three bytes are a wiper mask, a direction and a step count: every wiper rises from 32 and
  // stops at 63.
  a.write(0xD0, Bytes{0xFF, 1, 64}); // all up, against the end stop
  EXPECT_EQ(a.model->state().wipers, (std::array<int, 8>{63, 63, 63, 63, 63, 63, 63, 63}));
  // All wipers fall 31 to 32, wiper 2 falls 9 to 23, and wipers 0 and 7 fall 200 but stop at 0.
  a.write(0xD0, Bytes{0xFF, 0, 31});
  a.write(0xD0, Bytes{0x04, 0, 9});
  a.write(0xD0, Bytes{0x81, 0, 200});
  EXPECT_EQ(a.model->state().wipers, (std::array<int, 8>{0, 32, 23, 32, 32, 32, 32, 0}));
  // A peripheral reset leaves the wipers where they are.
  a.writeReg(0xF0000020, 0xFFFFFFFF);
  EXPECT_EQ(a.model->state().wipers[2], 23);
}

TEST(Peripherals, drive_dac_takes_12_bit_codes_and_resets_to_its_power_up_code) {
  Acquisition a;
  EXPECT_EQ(a.model->state().dacCode, 3412);
  // Two bytes, low byte first: 0x07FF is 2047.
  a.write(0x40, Bytes{0xFF, 0x07});
  EXPECT_EQ(a.model->state().dacCode, 2047);
  a.writeReg(0xF0000020, 0xFFFFFFFF);
  EXPECT_EQ(a.model->state().dacCode, 3412);
}

TEST(Peripherals, ports_read_back_driven_outputs_and_inputs_elsewhere) {
  Acquisition a;
  a.advanceNs(5000 * Ms); // port-1 inputs count seconds: 5 = 0101
  // Port 1 at 0x15 reads its inputs from the seconds count, 5 s giving 0x05.
  EXPECT_EQ(a.read(0x15, 1), Bytes{0x05});
  a.write(0x11, Bytes{0x03}); // lines 0 and 1 driven
  a.write(0x15, Bytes{0xFE});
  EXPECT_EQ(a.read(0x15, 1), Bytes{0x06}); // driven 10, inputs 01.. on lines 2, 3
  a.write(0x10, Bytes{0x01});
  a.write(0x14, Bytes{0xFF});
  EXPECT_EQ(a.read(0x14, 1), Bytes{0x01}); // one line only
  a.advanceNs(3000 * Ms);                  // 8 = 1000
  EXPECT_EQ(a.read(0x15, 1), Bytes{0x0A});
  // Reset bit 2 clears the port 0 output, and the model records the mask it was given.
  a.writeReg(0xF0000020, 1u << 2);
  EXPECT_EQ(a.read(0x14, 1), Bytes{0x00});
  EXPECT_EQ(a.model->state().lastResetMask, 4u);
  // Tests can hold the inputs still.
  a.model->setPortInputs(1, 0x0C);
  a.advanceNs(3000 * Ms);
  EXPECT_EQ(a.read(0x15, 1), Bytes{0x0C});
  a.model->setPortInputs(0, 0xFF);
  EXPECT_EQ(a.read(0x14, 1), Bytes{0x01});
  a.model->setPortInputs(1, -1);
  EXPECT_EQ(a.read(0x15, 1), Bytes{0x0B}); // 11 s
}

TEST(Peripherals, writes_are_recorded_in_order) {
  Acquisition a;
  a.writeReg(0x4C, 3);
  a.write(0xD0, Bytes{0x04, 0, 9});
  // Every write is logged with its address and data in arrival order.
  const auto writes = a.model->writes();
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].address, 0x4Cu);
  EXPECT_EQ(writes[0].data, le32Bytes(3));
  EXPECT_EQ(writes[1].data, (Bytes{0x04, 0, 9}));
  EXPECT_EQ(a.model->state().triggerConfig, 3u);
}

// --- signals ---

TEST(Signals, column_sensitivity_and_drive_voltage_scale_the_sensors) {
  // At t = 4 s the spot's strongest sensor is picked, so the checks below work on a nonzero
  // pressure.
  const int64_t t = 4 * 1000 * Ms;
  // The spot's brightest sensor at this instant.
  int bestColumn = 0;
  int bestRow = 0;
  for (int c = 0; c < 8; ++c)
    for (int r = 0; r < 8; ++r)
      if (kelsim::pressureAt(c, r, t) > kelsim::pressureAt(bestColumn, bestRow, t)) {
        bestColumn = c;
        bestRow = r;
      }
  auto raw = [&](int wiper, uint16_t dac) {
    return kelsim::sensorRaw(bestColumn, bestRow, t, wiper, dac);
  };
  const int atPowerUp = raw(32, 3412);
  EXPECT_GT(atPowerUp, 2000);
  EXPECT_LT(atPowerUp, 4000);
  // Wiper 63 or DAC code 0 zeroes the reading, wiper 0 with full drive clips at 4095, a lower
  // wiper raises it, and half the power-up DAC code roughly halves it.
  EXPECT_EQ(raw(63, 3412), 0);   // sensitivity 0
  EXPECT_EQ(raw(32, 0), 0);      // no drive
  EXPECT_EQ(raw(0, 4095), 4095); // saturates at 12 bits
  EXPECT_GT(raw(20, 3412), atPowerUp);
  EXPECT_NEAR(raw(32, 1706), atPowerUp / 2.0, 10);
}

TEST(Signals, analog_inputs_are_slow_waves_within_0_to_3_volts) {
  for (int input = 0; input < 4; ++input) {
    int lowest = 4095;
    int highest = 0;
    int biggestStep = 0;
    int previous = kelsim::analogRaw(input, 0);
    // Samples every 10 ms for 40 s: the wave must span more than 2500 codes in range, with every
    // step under 40 except jumps of 3000 or more.
    for (int64_t t = 0; t < 40000 * Ms; t += 10 * Ms) {
      const int raw = kelsim::analogRaw(input, t);
      lowest = std::min(lowest, raw);
      highest = std::max(highest, raw);
      // The sawtooth's fall back to 0 V is the one allowed jump.
      const int step = std::abs(raw - previous);
      if (step < 3000) biggestStep = std::max(biggestStep, step);
      previous = raw;
    }
    EXPECT_GE(lowest, 0) << input;
    EXPECT_LE(highest, 4095) << input;
    EXPECT_GT(highest - lowest, 2500) << input;
    EXPECT_LT(biggestStep, 40) << input;
  }
}

TEST(Signals, sensors_in_frames_follow_the_wipers) {
  Acquisition a;
  a.write(0x18, maskBytes({0x0100, 0x0101}));
  // Wiper mask 0x02 moves only column 1, up 64 steps to 63, so its sensor reads 0 in every frame
  // while column 0 stays within 12 bits.
  a.write(0xD0, Bytes{0x02, 1, 64}); // column 1: wiper 63, sensitivity 0
  for (int i = 0; i < 20; ++i) {
    a.advanceNs(700 * Ms);
    const Bytes frame = a.read(0x20, 4);
    EXPECT_EQ(le16(frame, 2), 0);
    EXPECT_LE(le16(frame, 0), 4095);
  }
}
