// TarnKEL1x against the simulated device in-process: the simulator is an
// implementation of the device written apart from the library, so both
// sides agreeing on every exchange is what these tests prove. Time stands
// still unless a test moves the simulator's clock.
#include "devicefixture.h"
#include "simrawdevice.h"
#include "tarnkelenumerator.h"

#include "sim/clock.h"
#include "sim/devicemodel.h"
#include "sim/pattern.h"

#include <cstring>
#include <thread>

using namespace testsupport;
using kelsim::Link;

namespace {

// Per-frame strides of the value and IO arrays: frame k of a multi-frame read starts at values[k *
// V] and io[k * IO].
constexpr int V = TARNKEL_FRAME_VALUES;
constexpr int IO = TARNKEL_FRAME_IO_VALUES;
// Nanoseconds per millisecond for ManualClock::advance, so 300 * Ms + Ms / 2 advances 300.5 ms.
constexpr int64_t Ms = 1000000;

// The application frame is counter, digital port 1, all 64 sensors and 4 analog inputs. These 70
// ids occupy 71 mask words (142 bytes per frame) because the counter takes two words, 0xC000 and
// 0xC001.
std::vector<int> appFrame() {
  std::vector<int> ids = {TARNKEL_COUNTER, TARNKEL_DIGITAL_PORT_1};
  for (int n = 0; n < 64; ++n)
    ids.push_back(TARNKEL_SENSOR(n));
  for (int n = 0; n < 4; ++n)
    ids.push_back(TARNKEL_ANALOG_INPUT(n));
  return ids;
}

// In pattern mode every sampled word is kelsim::patternWord(frame index, mask code), so
// expectPatternFrame can check a decoded frame exactly.
kelsim::DeviceConfig patternConfig() {
  kelsim::DeviceConfig config;
  config.patternMode = true;
  // No pulses unless a test injects them.
  config.pulseRates = {{0.0, 0.0, 0.0}};
  return config;
}

// Gives the expected float for a raw sensor or analog word, using the default InputCalibrator
// conversion that the library output is compared against.
float sensorValue(uint16_t raw) { return InputCalibrator().convert(raw); }

// Checks that frame `k` of the buffers is pattern frame `index` of `mask`.
void expectPatternFrame(const std::vector<uint16_t>& mask, uint64_t index, const float* values,
                        const int* io) {
  // Each mask code is checked against its slot: sensors (0x0100..0x7FFF) at values[4 + n], analog
  // inputs (below 0x0100) at values[code], ports 0x8000/0x8001 at io[0]/io[1], the counter at
  // io[2] and the trigger 0xE000 at io[3]. 0xC001 matches no branch because it is consumed
  // together with 0xC000.
  for (size_t i = 0; i < mask.size(); ++i) {
    const uint16_t code = mask[i];
    const uint16_t w = kelsim::patternWord(index, code);
    if (code < 0x8000 && code >= 0x0100) {
      // The high byte counts groups of 8 starting from 1, and the low byte is the offset in the
      // group. So 0x0201 gives (2 - 1) * 8 + 1 = 9, and 0x0807 gives 63.
      const int n = ((code >> 8) - 1) * 8 + (code & 0xFF);
      ASSERT_EQ(values[4 + n], sensorValue(w)) << "frame " << index << " sensor " << n;
    } else if (code < 0x8000) {
      ASSERT_EQ(values[code], sensorValue(w)) << "frame " << index << " analog " << code;
    } else if (code == 0x8000 || code == 0x8001) {
      ASSERT_EQ(io[code & 1], w) << "frame " << index;
    } else if (code == 0xC000) {
      // The counter is 32 bits sent as two words, the high half under 0xC000 and the low half
      // under 0xC001.
      const uint32_t count = uint32_t(w) << 16 | kelsim::patternWord(index, 0xC001);
      ASSERT_EQ(uint32_t(io[2]), count) << "frame " << index;
    } else if (code == 0xE000) {
      ASSERT_EQ(io[3], w) << "frame " << index;
    }
  }
}

struct Sim {
  // Each Sim builds its own chain of manual clock, model, raw simulated link, protocol device and
  // TarnKEL1x, so tests share no device state. The clock starts at 0 and moves only through
  // advance.
  explicit Sim(Link link, kelsim::DeviceConfig config = patternConfig())
      : clock(std::make_shared<kelsim::ManualClock>(0)),
        model(std::make_shared<kelsim::DeviceModel>(config, clock)),
        raw(std::make_shared<SimRawDevice>(model, link)),
        device(std::make_shared<TarnKEL1x>(
            wirekit::createProtocolDevice(raw, link == Link::Tcp ? 8 : 64, 64, 8192),
            config.identity.firmwareMinor)) {
    // Anything the raw link logs counts as a failure in the destructor, so an unexpected exchange
    // fails the test even when its own assertions pass.
    raw->log = [this](const std::string& line) { log.push_back(line); };
  }
  ~Sim() {
    // The streamed front() is evaluated only when the expectation fails, which is only when the
    // container is non-empty.
    EXPECT_TRUE(model->violations().empty()) << model->violations().front();
    EXPECT_TRUE(log.empty()) << log.front();
  }

  // The device derives the input mask from these ids, so getInputMask can hold more words than
  // there are ids.
  void setup(std::vector<int> ids) { device->setupInputFrame(ids.data(), int(ids.size())); }

  std::shared_ptr<kelsim::ManualClock> clock;
  std::shared_ptr<kelsim::DeviceModel> model;
  std::shared_ptr<SimRawDevice> raw;
  std::shared_ptr<TarnKEL1x> device;
  std::vector<std::string> log;
};

// Each TEST_P below runs once over TCP and once over USB.
struct OverLink : testing::TestWithParam<Link> {};

std::string linkName(const testing::TestParamInfo<Link>& info) {
  return info.param == Link::Tcp ? "tcp" : "usb";
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Sim, OverLink, testing::Values(Link::Tcp, Link::Usb), linkName);

TEST_P(OverLink, open_resets_and_centres_the_wipers) {
  Sim s(GetParam());
  s.device->open();
  const kelsim::DeviceState state = s.model->state();
  EXPECT_EQ(state.lastResetMask, 0xFFFFFFFFu);
  for (int c = 0; c < 8; ++c)
    EXPECT_EQ(state.wipers[c], 32) << c;
  // Parameter 6 is 2048 over TCP and 1024 over USB. It bounds how many frames one non-blocking
  // read returns.
  EXPECT_EQ(s.device->getDeviceParameter(6), GetParam() == Link::Tcp ? 2048 : 1024);
  if (GetParam() == Link::Tcp) {
    EXPECT_TRUE(s.raw->session()->handshakeDone());
  }
}

TEST_P(OverLink, serial_numbers) {
  {
    Sim s(GetParam());
    s.device->open();
    // getSerialNumber writes into a caller buffer. The tests use 1024 bytes, and the 60000-byte
    // test shows the result is capped at 1023 characters plus terminator.
    char buffer[1024];
    s.device->getSerialNumber(buffer);
    EXPECT_STREQ(buffer, "TarnKEL@KS000001");
  }
  kelsim::DeviceConfig config;
  // An unconfigured identity yields a placeholder where the serial would be.
  config.identity.configured = false;
  Sim s(GetParam(), config);
  s.device->open();
  char buffer[1024];
  s.device->getSerialNumber(buffer);
  EXPECT_STREQ(buffer, "TarnKEL@<UNCONFIGURED>");
}

TEST_P(OverLink, a_60000_byte_serial_stays_within_the_buffer) {
  kelsim::DeviceConfig config;
  config.identity.serial = std::string(60000, 'S');
  Sim s(GetParam(), config);
  s.device->open();
  // The buffer is pre-filled with 'g'. A 1023-character string and untouched bytes from index 1024
  // on show the copy stops at 1024 bytes even for a 60000-byte serial.
  std::vector<char> memory(2048, 'g');
  s.device->getSerialNumber(memory.data());
  EXPECT_EQ(std::strlen(memory.data()), 1023u);
  EXPECT_TRUE(std::all_of(memory.begin() + 1024, memory.end(), [](char c) { return c == 'g'; }));
}

TEST_P(OverLink, front_end_settings_reach_the_device) {
  Sim s(GetParam());
  s.device->open();
  // Sensitivities map to wipers as 63 - clamp(s, 0, 63). For example, 31 gives 32 and 40 gives 23;
  // 100 clamps to 63 and gives 0, and -5 clamps to 0 and gives 63.
  const int sensitivities[8] = {0, 63, 31, 40, 1, 62, 100, -5};
  for (int c = 0; c < 8; ++c)
    s.device->setColumnSensitivity(c, sensitivities[c]);
  const kelsim::DeviceState state = s.model->state();
  const int expected[8] = {63, 0, 32, 23, 62, 1, 0, 63};
  for (int c = 0; c < 8; ++c)
    EXPECT_EQ(state.wipers[c], expected[c]) << c;
  s.device->setDriveVoltage(0.5f);
  EXPECT_EQ(s.model->state().dacCode, 2047);
}

TEST_P(OverLink, the_device_holds_the_hosts_mask_also_after_an_analog_read) {
  Sim s(GetParam());
  s.device->open();
  s.setup(appFrame());
  EXPECT_EQ(s.model->state().inputMask, s.device->getInputMask());

  // A single analog read replaces the device's mask with that input's code alone, 3 for
  // TARNKEL_ANALOG_INPUT(3).
  s.device->readAnalogInput(TARNKEL_ANALOG_INPUT(3));
  EXPECT_EQ(s.model->state().inputMask, (std::vector<uint16_t>{3}));
  std::vector<float> values(V);
  std::vector<int> io(IO);
  // The frame read puts the host's full mask back on the device, as the check after it shows.
  s.device->readFrame(values.data(), io.data());
  EXPECT_EQ(s.model->state().inputMask, s.device->getInputMask());
}

TEST_P(OverLink, frames_on_demand_decode_exactly) {
  Sim s(GetParam());
  s.device->open();
  s.setup(appFrame());
  std::vector<float> values(V);
  std::vector<int> io(IO);
  // Each on-demand read samples one frame, and the pattern index advances by one per read starting
  // from 0.
  for (uint64_t index = 0; index < 3; ++index) {
    s.device->readFrame(values.data(), io.data());
    expectPatternFrame(s.device->getInputMask(), index, values.data(), io.data());
  }
}

TEST_P(OverLink, timed_acquisition_delivers_every_frame_in_order) {
  Sim s(GetParam());
  s.device->open();
  s.setup(appFrame());
  EXPECT_EQ(s.device->startDataAcquisition(false, 1000.0f, -1), 1000.0f);
  // At 1000 frames/s the requested rate is returned unchanged, and advancing 300.5 ms leaves
  // exactly the 300 frames the loop expects.
  s.clock->advance(300 * Ms + Ms / 2);

  // 300 frames of 71 words: 14 per read over USB, 28 over TCP.
  const int perRead = GetParam() == Link::Tcp ? 28 : 14;
  std::vector<float> values(perRead * V);
  std::vector<int> io(perRead * IO);
  uint64_t next = 0;
  while (next < 300) {
    const int n = s.device->readNonBlocking(values.data(), io.data(), -1);
    // Every read returns a full batch until the tail: over USB that is 21 reads of 14 and then one
    // of 6.
    ASSERT_EQ(n, std::min<int>(perRead, int(300 - next)));
    for (int k = 0; k < n; ++k)
      expectPatternFrame(s.device->getInputMask(), next + k, &values[k * V], &io[k * IO]);
    next += n;
  }
  // After all 300 frames are read, a further read returns 0 rather than repeating frames.
  EXPECT_EQ(s.device->readNonBlocking(values.data(), io.data(), -1), 0);
  s.device->stopDataAcquisition();
  EXPECT_EQ(s.model->state().run, kelsim::RunState::Stopped);
}

TEST_P(OverLink, period_limits_of_the_device) {
  struct Case {
    float rate;
    float result;
  };
  // Rates of 1e5 and 1 frames/s come back exactly. A request of 3 comes back as 1e9 / 333333300,
  // slightly above 3, so the result reports the rate achieved rather than the one requested.
  const Case cases[] = {{100000.0f, 100000.0f}, {1.0f, 1.0f}, {3.0f, float(1e9 / 333333300.0)}};
  for (const Case& c : cases) {
    // A fresh Sim per case keeps one started acquisition from carrying into the next.
    Sim s(GetParam());
    s.device->open();
    s.setup({TARNKEL_SENSOR(0)});
    EXPECT_FLOAT_EQ(s.device->startDataAcquisition(false, c.rate, -1), c.result) << c.rate;
  }
  Sim s(GetParam());
  s.device->open();
  s.setup({TARNKEL_SENSOR(0)});
  // 150000 frames/s is refused before acquisition starts, so the model stays stopped.
  expectThrowWith<std::invalid_argument>(
      [&] { s.device->startDataAcquisition(false, 150000.0f, -1); }, "Invalid frequency.");
  EXPECT_EQ(s.model->state().run, kelsim::RunState::Stopped);
}

TEST_P(OverLink, finite_acquisition_and_buffer_size) {
  Sim s(GetParam());
  s.device->open();
  s.setup(appFrame());
  // The buffer limit is 65535 bytes, which holds 461 frames of 142 bytes, so asking for 462 is one
  // too many.
  EXPECT_EQ(s.device->calculateMaxBufferedInputFrames(), 65535 / 142);
  expectThrowWith<std::invalid_argument>(
      [&] { s.device->startDataAcquisition(false, 1000.0f, 462); }, "Frame count too high.");
  // This is a finite run of 10 frames: after a full second at 1 kHz only 10 are delivered, and the
  // next read returns 0.
  s.device->startDataAcquisition(false, 1000.0f, 10);
  s.clock->advance(1000 * Ms);
  std::vector<float> values(20 * V);
  std::vector<int> io(20 * IO);
  EXPECT_EQ(s.device->readNonBlocking(values.data(), io.data(), -1), 10);
  EXPECT_EQ(s.device->readNonBlocking(values.data(), io.data(), -1), 0);
}

TEST_P(OverLink, fifo_overflow_and_early_trigger) {
  {
    Sim s(GetParam());
    s.device->open();
    s.setup(appFrame());
    s.device->startDataAcquisition(false, 1000.0f, -1);
    s.clock->advance(500 * Ms); // 500 frames, room for 461
    std::vector<float> values(28 * V);
    std::vector<int> io(28 * IO);
    // Once more frames were sampled than fit, the read throws instead of returning frames.
    expectThrowWith<std::runtime_error>(
        [&] { s.device->readNonBlocking(values.data(), io.data(), -1); }, "Buffer overflow.");
  }
  kelsim::DeviceConfig config = patternConfig();
  // With the early-trigger fault the error surfaces on the first read, even without advancing the
  // clock.
  config.faults.earlyTrigger = true;
  Sim s(GetParam(), config);
  s.device->open();
  s.setup(appFrame());
  s.device->startDataAcquisition(false, 1000.0f, -1);
  std::vector<float> values(28 * V);
  std::vector<int> io(28 * IO);
  expectThrowWith<std::runtime_error>(
      [&] { s.device->readNonBlocking(values.data(), io.data(), -1); },
      "A frame sample trigger has been detected to early, reduce trigger frequency.");
}

TEST_P(OverLink, blocking_read_takes_what_comes_then_gives_up) {
  Sim s(GetParam());
  s.device->open();
  // Each frame here is a sensor word plus the trigger word. The 50 ms timeout bounds how long
  // readBlocking waits for each next frame.
  s.setup({TARNKEL_SENSOR(0), TARNKEL_TRIGGER});
  s.device->setReadBlockingTimeout(std::chrono::milliseconds(50));
  s.device->startDataAcquisition(false, 1000.0f, -1);
  s.clock->advance(100 * Ms);
  std::vector<float> values(60 * V);
  std::vector<int> io(60 * IO);
  // 100 frames are buffered after 100 ms, so 60 are read without waiting; frame 59 is the last of
  // them.
  s.device->readBlocking(values.data(), io.data(), 60);
  expectPatternFrame(s.device->getInputMask(), 59, &values[59 * V], &io[59 * IO]);

  std::vector<float> rest(41 * V, -1.0f);
  std::vector<int> restIo(41 * IO, -1);
  // The read asks for 41 frames but only 40 remain, and the manual clock never moves. After frame
  // 99 nothing arrives, and the timeout throws.
  expectThrowWith<std::runtime_error>(
      [&] { s.device->readBlocking(rest.data(), restIo.data(), 41); },
      "No new frame arrived within 50 ms; blocking read abandoned.");
  // Frames 60..99 arrived before the device went quiet and stay in the buffers.
  expectPatternFrame(s.device->getInputMask(), 60, &rest[0], &restIo[0]);
  expectPatternFrame(s.device->getInputMask(), 99, &rest[39 * V], &restIo[39 * IO]);
  // Slot 40 keeps its -1 fill, so a timed-out read writes nothing beyond the last frame that
  // arrived.
  EXPECT_EQ(restIo[40 * IO + 3], -1);
}

TEST_P(OverLink, counter_across_16_bits_in_frames_and_register) {
  // A non-pattern config with pulses off, so the counter changes only through injected pulses.
  Sim s(GetParam(), [] {
    kelsim::DeviceConfig config;
    config.pulseRates = {{0.0, 0.0, 0.0}};
    return config;
  }());
  s.device->open();
  s.device->setCounterConfig(TARNKEL_COUNTER, TARNKEL_COUNTER_INPUT1);
  s.device->setCounterEnable(TARNKEL_COUNTER, true);
  // Selecting input 1 and enabling the counter leaves register value 5 in the model.
  EXPECT_EQ(s.model->state().counterConfig, 5u);
  // 70000 pulses exceed 16 bits (65535), so both the register read and the frame must join the two
  // counter halves.
  s.model->injectPulses(1, 70000);
  EXPECT_EQ(s.device->readCounter(TARNKEL_COUNTER), 70000);

  s.setup({TARNKEL_COUNTER});
  std::vector<float> values(V);
  std::vector<int> io(IO);
  s.device->readFrame(values.data(), io.data());
  EXPECT_EQ(io[2], 70000);

  // resetCounter brings the count to 0, and disabling the counter clears the whole register to 0.
  s.device->resetCounter(TARNKEL_COUNTER);
  EXPECT_EQ(s.device->readCounter(TARNKEL_COUNTER), 0);
  s.device->setCounterEnable(TARNKEL_COUNTER, false);
  EXPECT_EQ(s.model->state().counterConfig, 0u);
}

TEST_P(OverLink, trigger_register_and_exclusivity) {
  Sim s(GetParam());
  s.device->open();
  s.device->setTriggerEnable(TARNKEL_TRIGGER, true);
  // Enabling the trigger alone gives 3, and selecting OUTPUT0 with it enabled gives 25.
  EXPECT_EQ(s.model->state().triggerConfig, 3u);
  s.device->setTriggerConfig(TARNKEL_TRIGGER, TARNKEL_TRIGGER_OUTPUT0);
  EXPECT_EQ(s.model->state().triggerConfig, 25u);
  // Counter and trigger exclude each other: with the trigger on, enabling the counter throws and
  // writes nothing to the counter register.
  expectThrowWith<std::logic_error>([&] { s.device->setCounterEnable(TARNKEL_COUNTER, true); },
                                    "Either counter or trigger can be enabled.");
  EXPECT_EQ(s.model->state().counterConfig, 0u);
  s.device->setTriggerEnable(TARNKEL_TRIGGER, false);
  EXPECT_EQ(s.model->state().triggerConfig, 0u);
}

TEST_P(OverLink, externally_timed_frames_follow_trigger_pulses) {
  Sim s(GetParam());
  s.device->open();
  s.setup({TARNKEL_SENSOR(5), TARNKEL_TRIGGER});
  // A negative rate selects external timing and is echoed back. Frames are then sampled only on
  // injected trigger pulses, 3 here, at pattern indices 0 to 2.
  EXPECT_EQ(s.device->startDataAcquisition(false, -1.0f, -1), -1.0f);
  s.model->injectPulses(0, 3);
  std::vector<float> values(10 * V);
  std::vector<int> io(10 * IO);
  ASSERT_EQ(s.device->readNonBlocking(values.data(), io.data(), -1), 3);
  for (int k = 0; k < 3; ++k)
    expectPatternFrame(s.device->getInputMask(), k, &values[k * V], &io[k * IO]);
}

TEST_P(OverLink, digital_ports) {
  Sim s(GetParam());
  s.device->open();
  s.model->setPortInputs(1, 0x0A);
  EXPECT_EQ(s.device->readDigitalPort(TARNKEL_DIGITAL_PORT_1), 0x0A);
  s.device->setDigitalPortOutputEnableMask(TARNKEL_DIGITAL_PORT_1, 0x3);
  s.device->writeDigitalPort(TARNKEL_DIGITAL_PORT_1, 0x5);
  // With enable mask 0x3, inputs 0x0A and driven 0x5, the read-back is (0x5 & 0x3) | (0x0A & ~0x3)
  // = 0x1 | 0x8 = 0x9.
  const kelsim::DeviceState state = s.model->state();
  EXPECT_EQ(state.outputEnable[1], 0x3);
  EXPECT_EQ(state.driven[1], 0x5);
  // Driven lines read back what is driven, the others their inputs.
  EXPECT_EQ(s.device->readDigitalPort(TARNKEL_DIGITAL_PORT_1), 0x9);
}

TEST_P(OverLink, reset_device_stops_a_running_acquisition) {
  Sim s(GetParam());
  s.device->open();
  s.setup({TARNKEL_SENSOR(0)});
  s.device->startDataAcquisition(false, 1000.0f, -1);
  // The count is taken after open, so only the reset from resetDevice is counted.
  const unsigned resets = s.model->state().resetCount;
  s.device->resetDevice();
  EXPECT_EQ(s.model->state().resetCount, resets + 1);
  EXPECT_EQ(s.model->state().run, kelsim::RunState::Stopped);
  // The frame is set up again and a new start succeeds, so the reset left no acquisition running
  // on the device.
  s.setup({TARNKEL_SENSOR(0)});
  EXPECT_NO_THROW(s.device->startDataAcquisition(false, 1000.0f, -1));
}

TEST(SimTcp, wrong_handshake_answer_stops_open) {
  kelsim::DeviceConfig config;
  config.faults.wrongHandshake = true;
  Sim s(Link::Tcp, config);
  expectThrowWith<std::runtime_error>([&] { s.device->open(); }, "Handshake failed.");
  // Clearing violations after the expected failure means the Sim destructor fails only on
  // violations nobody expected.
  s.model->clearViolations();
}

TEST(SimUsb, enumerated_in_process_and_opened) {
  auto model = std::make_shared<kelsim::DeviceModel>(patternConfig());
  // The Enumerator is built from one in-process candidate: MakerUsbVendorId with product 0x3203.
  // Its factory ignores its two byte arguments and returns a SimRawDevice on the shared model.
  Enumerator enumerator(
      [&] {
        return std::vector<Enumerator::UsbCandidate>{
            {MakerUsbVendorId, 0x3203, [&](uint8_t, uint8_t) {
               return std::shared_ptr<wirekit::RawDevice>(
                   std::make_shared<SimRawDevice>(model, Link::Usb));
             }}};
      },
      nullptr);
  ASSERT_EQ(enumerator.enumerate(TARNKEL_DEVICE_TYPE_ALL), 1);
  char identifier[1024], version[1024];
  int type = 0;
  enumerator.getIdentifier(0, identifier, &type, version);
  // The identifier returned by the scan is the only input createInstance needs below.
  EXPECT_STREQ(identifier, "USB:1-0-1");
  EXPECT_STREQ(version, "1.4");
  auto device = enumerator.createInstance(identifier);
  device->open();
  char serial[1024];
  device->getSerialNumber(serial);
  EXPECT_STREQ(serial, "TarnKEL@KS000001");
  device->close();
  // No Sim destructor runs here, so the model is checked for violations directly.
  EXPECT_TRUE(model->violations().empty());
}
