// Input frame, acquisition and frame reads of TarnKEL1x against a register fake.
#include "devicefixture.h"

#include <cmath>
#include <vector>

using namespace testsupport;

namespace {

// Per-frame strides of the value and io buffers that every read fills.
constexpr int V = TARNKEL_FRAME_VALUES;
constexpr int IO = TARNKEL_FRAME_IO_VALUES;
// Text of every call refused because acquisition is running.
const std::string Active = "Not possible when data acquisition is active.";

// [sensor 9, analog input 0, counter, digital port 0]: 5 codes, 10-byte frames.
std::vector<int> exampleIds() {
  // Sensor 9 becomes 0x0201 (group 9/8+1 = 2, position 9%8 = 1). Analog input 0 becomes 0x0000,
  // port 0 becomes 0x8000, and the counter becomes 0xC000 and 0xC001. At two bytes per code that
  // is 10 bytes per frame.
  return {TARNKEL_SENSOR(9), TARNKEL_ANALOG_INPUT(0), TARNKEL_COUNTER, TARNKEL_DIGITAL_PORT_0};
}

void setup(TarnKEL1x& device, std::vector<int> ids) {
  device.setupInputFrame(ids.data(), static_cast<int>(ids.size()));
}

// A raw frame from its 16-bit words, little-endian.
Bytes frame(std::initializer_list<uint16_t> words) {
  // Low byte first: 0xBEEF becomes EF BE.
  Bytes bytes;
  for (uint16_t w : words) {
    bytes.push_back(uint8_t(w));
    bytes.push_back(uint8_t(w >> 8));
  }
  return bytes;
}

Bytes repeat(const Bytes& one, int times) {
  Bytes all;
  for (int i = 0; i < times; ++i)
    all.insert(all.end(), one.begin(), one.end());
  return all;
}

// Sized for a number of frames and filled with -7, so any slot that the library leaves unwritten
// can be seen.
struct Buffers {
  explicit Buffers(int frames, float fill = -7.0f, int ioFill = -7)
      : values(frames * V, fill), io(frames * IO, ioFill) {}
  std::vector<float> values;
  std::vector<int> io;
};

} // namespace

// ---- Input frame -----------------------------------------------------------

TEST(InputFrame, example_mask_and_its_wire_form) {
  OpenedDevice d;
  // Log position; since(mark) then returns only the accesses made after it.
  const size_t mark = d.fake.mark();
  setup(*d.device, exampleIds());
  // The mask comes out in device order (sensors, analog inputs, ports, counter halves), whatever
  // the order of the ids.
  EXPECT_EQ(d.device->getInputMask(),
            (std::vector<uint16_t>{0x0201, 0x0000, 0x8000, 0xC000, 0xC001}));
  // One block write to 0x18 carrying each code high byte first: 0x0201 goes as 02 01.
  EXPECT_EQ(
      d.fake.since(mark),
      (AccessLog{writeBlk(0x18, {0x02, 0x01, 0x00, 0x00, 0x80, 0x00, 0xC0, 0x00, 0xC0, 0x01})}));
}

TEST(InputFrame, order_of_ids_does_not_matter) {
  const std::vector<std::vector<int>> orders = {
      {TARNKEL_DIGITAL_PORT_0, TARNKEL_COUNTER, TARNKEL_ANALOG_INPUT(0), TARNKEL_SENSOR(9)},
      {TARNKEL_COUNTER, TARNKEL_SENSOR(9), TARNKEL_DIGITAL_PORT_0, TARNKEL_ANALOG_INPUT(0)},
  };
  for (const auto& ids : orders) {
    OpenedDevice d;
    setup(*d.device, ids);
    EXPECT_EQ(d.device->getInputMask(),
              (std::vector<uint16_t>{0x0201, 0x0000, 0x8000, 0xC000, 0xC001}));
  }
}

TEST(InputFrame, channel_codes_of_every_kind) {
  struct Case {
    int id;
    std::vector<uint16_t> codes;
  };
  // Sensor n maps to ((n/8)+1)<<8 | n%8, so sensor 63 is 0x0807 and sensor 8 opens group 2. The
  // counter alone takes two codes.
  const Case cases[] = {
      {TARNKEL_SENSOR(0), {0x0100}},       {TARNKEL_SENSOR(7), {0x0107}},
      {TARNKEL_SENSOR(8), {0x0200}},       {TARNKEL_SENSOR(63), {0x0807}},
      {TARNKEL_ANALOG_INPUT(3), {0x0003}}, {TARNKEL_DIGITAL_PORT_0, {0x8000}},
      {TARNKEL_DIGITAL_PORT_1, {0x8001}},  {TARNKEL_COUNTER, {0xC000, 0xC001}},
      {TARNKEL_TRIGGER, {0xE000}},
  };
  for (const Case& c : cases) {
    OpenedDevice d;
    setup(*d.device, {c.id});
    EXPECT_EQ(d.device->getInputMask(), c.codes) << std::hex << c.id;
  }
}

// 70 ids give 71 codes, because the counter needs two.
TEST(InputFrame, the_applications_70_inputs_in_device_order) {
  OpenedDevice d;
  std::vector<int> ids = {TARNKEL_COUNTER, TARNKEL_DIGITAL_PORT_1};
  for (int n = 0; n < 64; ++n)
    ids.push_back(TARNKEL_SENSOR(n));
  for (int n = 0; n < 4; ++n)
    ids.push_back(TARNKEL_ANALOG_INPUT(n));
  setup(*d.device, ids);
  std::vector<uint16_t> expected;
  for (int n = 0; n < 64; ++n)
    expected.push_back(uint16_t(((n / 8) + 1) * 256 + n % 8));
  // After the 64 sensors come analog inputs 0 to 3, then port 1, then the two counter halves.
  for (uint16_t c : {0x0000, 0x0001, 0x0002, 0x0003, 0x8001, 0xC000, 0xC001})
    expected.push_back(c);
  EXPECT_EQ(d.device->getInputMask(), expected);
}

TEST(InputFrame, refused_lists_keep_the_previous_mask) {
  struct Case {
    const char* name;
    std::vector<int> ids;
    std::string message;
  };
  // Duplicates are refused with one message, and ids outside the channel ranges, including a
  // trigger configuration value, with another.
  const Case cases[] = {
      {"sensor twice",
       {TARNKEL_SENSOR(5), TARNKEL_SENSOR(5)},
       "Every channel could only be once in the mask."},
      {"counter twice",
       {TARNKEL_COUNTER, TARNKEL_COUNTER},
       "Every channel could only be once in the mask."},
      {"sensor 64", {TARNKEL_SENSOR(0), int(0x9E211B40)}, "Invalid in-port id."},
      {"analog input 4", {int(0x9E211104)}, "Invalid in-port id."},
      {"the trigger config id", {TARNKEL_TRIGGER_INPUT0}, "Invalid in-port id."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenedDevice d;
    setup(*d.device, {TARNKEL_ANALOG_INPUT(1)});
    const size_t mark = d.fake.mark();
    // Each refusal leaves the previous mask 0x0001 in place and makes no bus access, so validation
    // happens before anything is stored or sent.
    expectThrowWith<std::invalid_argument>([&] { setup(*d.device, c.ids); }, c.message);
    EXPECT_EQ(d.device->getInputMask(), (std::vector<uint16_t>{0x0001}));
    EXPECT_TRUE(d.fake.since(mark).empty());
  }
}

TEST(InputFrame, needs_at_least_one_input) {
  OpenedDevice d;
  int id = TARNKEL_SENSOR(0);
  // A count of zero and a negative count are both refused.
  for (int count : {0, -1})
    expectThrowWith<std::invalid_argument>([&] { d.device->setupInputFrame(&id, count); },
                                           "At least one input must be specified.");
}

TEST(InputFrame, port_1_is_left_out_without_it_on_the_device) {
  // The second argument opens a device without port 1, as the test's name says; port 1 is then
  // dropped silently instead of refused.
  OpenedDevice d(wirekit::ConnectionNetwork, 0);
  setup(*d.device, {TARNKEL_DIGITAL_PORT_1, TARNKEL_DIGITAL_PORT_0});
  EXPECT_EQ(d.device->getInputMask(), (std::vector<uint16_t>{0x8000}));

  // Only port 1: nothing at all to acquire or read.
  setup(*d.device, {TARNKEL_DIGITAL_PORT_1});
  // An empty mask makes start, both kinds of frame read and the buffer calculation fail, each with
  // its own message.
  EXPECT_TRUE(d.device->getInputMask().empty());
  Buffers b(1);
  expectThrowWith<std::logic_error>([&] { d.device->startDataAcquisition(false, 10.0f, -1); },
                                    "No mask defined.");
  expectThrowWith<std::logic_error>([&] { d.device->readFrame(b.values.data(), b.io.data()); },
                                    "No or invalid read mask specified.");
  expectThrowWith<std::logic_error>(
      [&] { d.device->readNonBlocking(b.values.data(), b.io.data(), -1); },
      "No or invalid read mask specified.");
  expectThrowWith<std::logic_error>([&] { d.device->calculateMaxBufferedInputFrames(); },
                                    "Unknown input frame.");
}

TEST(InputFrame, mask_is_sent_again_high_byte_first_after_an_analog_read) {
  OpenedDevice d;
  setup(*d.device, exampleIds());
  // The analog read uses block 0x20 with a one-word answer, so it replaces the frame mask on the
  // device.
  d.fake.setBlock(0x20, le16(0));
  d.device->readAnalogInput(TARNKEL_ANALOG_INPUT(2));

  d.fake.setBlock(0x20, Bytes(10, 0));
  const size_t mark = d.fake.mark();
  Buffers b(1);
  d.device->readFrame(b.values.data(), b.io.data());
  d.device->readFrame(b.values.data(), b.io.data());
  // Only the first frame read after the analog read sends the frame mask again; the second one
  // reads the block at once.
  EXPECT_EQ(d.fake.since(mark),
            (AccessLog{writeBlk(0x18, {0x02, 0x01, 0x00, 0x00, 0x80, 0x00, 0xC0, 0x00, 0xC0, 0x01}),
                       read(0x20, 10), read(0x20, 10)}));
}

TEST(InputFrame, a_mask_lost_in_transport_is_sent_before_the_next_start) {
  OpenedDevice d;
  // The mask write fails, yet the new mask is stored and left unsent.
  d.fake.raw->failNextWrite = true;
  expectThrowWith<std::runtime_error>([&] { setup(*d.device, exampleIds()); }, "Connection lost.");
  EXPECT_EQ(d.device->getInputMask().size(), 5u) << "the new mask is kept";

  const size_t mark = d.fake.mark();
  d.device->startDataAcquisition(false, -1.0f, -1);
  // The start sends the pending mask first. Then it writes period 0xFFFFFFFF for a rate of -1,
  // count 0xFFFFFFFF for a count of -1, and run control 1.
  EXPECT_EQ(d.fake.since(mark),
            (AccessLog{writeBlk(0x18, {0x02, 0x01, 0x00, 0x00, 0x80, 0x00, 0xC0, 0x00, 0xC0, 0x01}),
                       writeReg(0x50, 0xFFFFFFFF), writeReg(0x54, 0xFFFFFFFF), writeReg(0x58, 1)}));
}

// ---- Buffered frames and start ---------------------------------------------

TEST(Acquisition, buffered_frames_from_the_fifo_capacity) {
  OpenedDevice d;
  setup(*d.device, exampleIds());
  // With 10-byte frames a capacity of 65536 gives 6553 frames, with the remainder dropped; a
  // capacity of 0 gives 0.
  d.fake.setRegister(0x09, 65536);
  EXPECT_EQ(d.device->calculateMaxBufferedInputFrames(), 6553);
  d.fake.setRegister(0x09, 0);
  EXPECT_EQ(d.device->calculateMaxBufferedInputFrames(), 0);

  d.fake.setRegister(0x09, 65536);
  d.fake.setRegister(0x50, 1000000);
  const size_t mark = d.fake.mark();
  // 6554 frames is one more than fits: the start is refused after reading only the capacity,
  // before any write. 6553 is accepted.
  expectThrowWith<std::invalid_argument>(
      [&] { d.device->startDataAcquisition(false, 1000.0f, 6554); }, "Frame count too high.");
  EXPECT_EQ(d.fake.since(mark), (AccessLog{read(0x09, 4)}));
  d.device->startDataAcquisition(false, 1000.0f, 6553);
}

// readBack is the period that the fake returns from 0x50. sent is the expected bus log, and result
// is the rate that the start must return.
struct StartCase {
  const char* name;
  bool externalStart;
  float frameRate;
  int frameCount;
  uint32_t readBack;
  AccessLog sent;
  float result;
};

TEST(Acquisition, start_writes_period_count_and_run_control) {
  // The period in ns is 1e9/rate: 1000 fps gives 1000000 and 3 fps gives 333333333. At 3000 fps
  // the host writes 333333 but reads back 333000, so the result is 1e9/333000, about 3003. A
  // read-back of 0xFFFFFFFF returns -1. A rate of -1 writes period 0xFFFFFFFF with no read-back.
  // The capacity is read only for a finite count, and run control is 2 for an external start and 1
  // otherwise.
  const StartCase cases[] = {
      {"1000 fps continuous",
       false,
       1000.0f,
       -1,
       1000000,
       {writeReg(0x50, 1000000), read(0x50, 4), writeReg(0x54, 0xFFFFFFFF), writeReg(0x58, 1)},
       1000.0f},
      {"3 fps on trigger",
       true,
       3.0f,
       100,
       333333333,
       {read(0x09, 4), writeReg(0x50, 333333333), read(0x50, 4), writeReg(0x54, 100),
        writeReg(0x58, 2)},
       3.0f},
      {"device rounds the period",
       false,
       3000.0f,
       -1,
       333000,
       {writeReg(0x50, 333333), read(0x50, 4), writeReg(0x54, 0xFFFFFFFF), writeReg(0x58, 1)},
       float(1e9 / 333000.0)},
      {"read-back -1",
       false,
       50.0f,
       -1,
       0xFFFFFFFF,
       {writeReg(0x50, 20000000), read(0x50, 4), writeReg(0x54, 0xFFFFFFFF), writeReg(0x58, 1)},
       -1.0f},
      {"externally timed",
       false,
       -1.0f,
       -1,
       0,
       {writeReg(0x50, 0xFFFFFFFF), writeReg(0x54, 0xFFFFFFFF), writeReg(0x58, 1)},
       -1.0f},
      {"externally timed, started on trigger",
       true,
       -1.0f,
       5,
       0,
       {read(0x09, 4), writeReg(0x50, 0xFFFFFFFF), writeReg(0x54, 5), writeReg(0x58, 2)},
       -1.0f},
  };
  for (const StartCase& c : cases) {
    SCOPED_TRACE(c.name);
    OpenedDevice d;
    setup(*d.device, exampleIds());
    d.fake.setRegister(0x09, 65536);
    d.fake.setRegister(0x50, c.readBack);
    const size_t mark = d.fake.mark();
    EXPECT_FLOAT_EQ(d.device->startDataAcquisition(c.externalStart, c.frameRate, c.frameCount),
                    c.result);
    EXPECT_EQ(d.fake.since(mark), c.sent);
    // Every successful start marks acquisition active, so a second start is refused.
    expectThrowWith<std::logic_error>([&] { d.device->startDataAcquisition(false, 10.0f, -1); },
                                      Active);
  }
}

TEST(Acquisition, invalid_frequency_starts_nothing) {
  OpenedDevice d;
  setup(*d.device, exampleIds());
  d.fake.setRegister(0x50, uint32_t(-2));
  const size_t mark = d.fake.mark();
  // 1e6 fps means a period of 1000 ns. A read-back of 0xFFFFFFFE is refused as an invalid
  // frequency after only the period write and read, so count and run control are never written.
  // With 1000 read back the start succeeds.
  expectThrowWith<std::invalid_argument>([&] { d.device->startDataAcquisition(false, 1e6f, -1); },
                                         "Invalid frequency.");
  EXPECT_EQ(d.fake.since(mark), (AccessLog{writeReg(0x50, 1000), read(0x50, 4)}));
  d.fake.setRegister(0x50, 1000);
  d.device->startDataAcquisition(false, 1e6f, -1);
}

TEST(Acquisition, zero_period_read_back_fails_after_starting) {
  OpenedDevice d;
  setup(*d.device, exampleIds());
  d.fake.setRegister(0x50, 0);
  const size_t mark = d.fake.mark();
  expectThrowWith<std::invalid_argument>([&] { d.device->startDataAcquisition(false, 100.0f, -1); },
                                         "Period time must be >= 1.");
  // A read-back of 0 is refused only after count and run control were written. The device is then
  // running, the host marks itself active, and stop still works.
  EXPECT_EQ(d.fake.since(mark), (AccessLog{writeReg(0x50, 10000000), read(0x50, 4),
                                           writeReg(0x54, 0xFFFFFFFF), writeReg(0x58, 1)}));
  // The device runs; the host knows it and can stop it.
  expectThrowWith<std::logic_error>([&] { d.device->startDataAcquisition(false, 10.0f, -1); },
                                    Active);
  d.device->stopDataAcquisition();
}

TEST(Acquisition, frame_rates_below_1_are_refused) {
  // NaN fails the comparison as well, so it is refused like the rates below 1, before any bus
  // access.
  for (float rate : {0.5f, 0.0f, -2.0f, std::nanf("")}) {
    OpenedDevice d;
    setup(*d.device, exampleIds());
    const size_t mark = d.fake.mark();
    expectThrowWith<std::invalid_argument>([&] { d.device->startDataAcquisition(false, rate, -1); },
                                           "Frame rate must be >= 1.");
    EXPECT_TRUE(d.fake.since(mark).empty()) << rate;
  }
}

TEST(Acquisition, trigger_as_output_cannot_time_or_start_frames) {
  struct Case {
    int config;
    bool externalStart;
    float rate;
    bool refused;
  };
  // A trigger set as output is refused when it would time frames (rate -1) or start them (external
  // start). Output with an internal rate and no external start is allowed, and so is an input with
  // both external start and external timing.
  const Case cases[] = {
      {TARNKEL_TRIGGER_OUTPUT0, false, -1.0f, true},
      {TARNKEL_TRIGGER_OUTPUT1, true, 100.0f, true},
      {TARNKEL_TRIGGER_OUTPUT0, false, 100.0f, false},
      {TARNKEL_TRIGGER_INPUT1, true, -1.0f, false},
  };
  for (const Case& c : cases) {
    OpenedDevice d;
    setup(*d.device, exampleIds());
    d.fake.setRegister(0x50, 10000000);
    d.device->setTriggerConfig(TARNKEL_TRIGGER, c.config);
    if (c.refused) {
      expectThrowWith<std::logic_error>(
          [&] { d.device->startDataAcquisition(c.externalStart, c.rate, -1); },
          "Trigger is set to output, can't use as source.");
    } else {
      EXPECT_NO_THROW(d.device->startDataAcquisition(c.externalStart, c.rate, -1));
    }
  }
}

TEST(Acquisition, stop_writes_run_control_once) {
  OpenedDevice d;
  setup(*d.device, exampleIds());
  d.device->startDataAcquisition(false, -1.0f, -1);
  const size_t mark = d.fake.mark();
  d.device->stopDataAcquisition();
  d.device->stopDataAcquisition();
  // The second stop, with acquisition already stopped, sends nothing.
  EXPECT_EQ(d.fake.since(mark), (AccessLog{writeReg(0x58, 0)}));
}

TEST(Acquisition, every_refusal_while_active_changes_nothing) {
  OpenedDevice d;
  setup(*d.device, exampleIds());
  d.device->startDataAcquisition(false, -1.0f, -1);
  Buffers b(1);
  float t = 0.0f;
  std::vector<int> ids = {TARNKEL_SENSOR(1)};
  // Each of these is refused with the Active text and no bus access. The two bad-id cases show
  // that the state check runs first.
  const std::pair<const char*, std::function<void()>> refused[] = {
      {"setupInputFrame", [&] { setup(*d.device, ids); }},
      {"readFrame", [&] { d.device->readFrame(b.values.data(), b.io.data()); }},
      {"start", [&] { d.device->startDataAcquisition(false, 10.0f, -1); }},
      {"setTriggerConfig",
       [&] { d.device->setTriggerConfig(TARNKEL_TRIGGER, TARNKEL_TRIGGER_INPUT1); }},
      {"setTriggerEnable", [&] { d.device->setTriggerEnable(TARNKEL_TRIGGER, true); }},
      {"setCounterConfig",
       [&] { d.device->setCounterConfig(TARNKEL_COUNTER, TARNKEL_COUNTER_INPUT1); }},
      {"setCounterEnable", [&] { d.device->setCounterEnable(TARNKEL_COUNTER, true); }},
      {"readAnalogInput", [&] { d.device->readAnalogInput(TARNKEL_ANALOG_INPUT(0)); }},
      {"getTemperature", [&] { d.device->getTemperature(&t); }},
      // The state check comes before the id check.
      {"setTriggerConfig, bad id", [&] { d.device->setTriggerConfig(0, TARNKEL_TRIGGER_INPUT1); }},
      {"setCounterEnable, bad id", [&] { d.device->setCounterEnable(0, true); }},
  };
  const size_t mark = d.fake.mark();
  for (const auto& [name, call] : refused) {
    SCOPED_TRACE(name);
    expectThrowWith<std::logic_error>(call, Active);
  }
  EXPECT_TRUE(d.fake.since(mark).empty());
  EXPECT_EQ(d.device->getInputMask().size(), 5u);
  // Trigger and counter settings keep the defaults they had before the refused calls.
  EXPECT_EQ(d.device->getTriggerConfig(TARNKEL_TRIGGER), TARNKEL_TRIGGER_INPUT0);
  EXPECT_FALSE(d.device->getTriggerEnable(TARNKEL_TRIGGER));
  EXPECT_EQ(d.device->getCounterConfig(TARNKEL_COUNTER), TARNKEL_COUNTER_INPUT0);
  EXPECT_FALSE(d.device->getCounterEnable(TARNKEL_COUNTER));
}

TEST(Acquisition, what_stays_allowed_while_active) {
  OpenedDevice d;
  setup(*d.device, exampleIds());
  d.device->startDataAcquisition(false, -1.0f, -1);
  // A FIFO status of 0 makes the non-blocking read return 0 frames. Register 0xC0 and block 0x14
  // give the counter value 7 and the port value 1.
  d.fake.setRegister(0x08, 0);
  d.fake.setRegister(0xC0, 7);
  d.fake.setBlock(0x14, {1});
  Buffers b(1);
  EXPECT_EQ(d.device->readNonBlocking(b.values.data(), b.io.data(), -1), 0);
  d.device->setColumnSensitivity(0, 10);
  d.device->setDriveVoltage(0.5f);
  d.device->resetCounter(TARNKEL_COUNTER);
  EXPECT_EQ(d.device->readCounter(TARNKEL_COUNTER), 7);
  EXPECT_EQ(d.device->readDigitalPort(TARNKEL_DIGITAL_PORT_0), 1);
  d.device->writeDigitalPort(TARNKEL_DIGITAL_PORT_0, 1);
  EXPECT_EQ(d.device->getColumnSensitivity(0), 10);
}

// ---- Reading frames --------------------------------------------------------

TEST(FrameRead, fifo_status_25_bytes_delivers_2_frames_and_leaves_the_rest) {
  OpenedDevice d;
  setup(*d.device, exampleIds());
  // 25 bytes of 10-byte frames make 2 frames with 5 bytes left over, so exactly 20 bytes are read.
  d.fake.queueRegister(0x08, 25);
  d.fake.queue(0x00, repeat(frame({0, 0, 0, 0, 0}), 2));
  Buffers b(3);
  size_t mark = d.fake.mark();
  EXPECT_EQ(d.device->readNonBlocking(b.values.data(), b.io.data(), -1), 2);
  EXPECT_EQ(d.fake.since(mark), (AccessLog{read(0x08, 4), read(0x00, 20)}));
  // The third frame's buffers are untouched.
  EXPECT_EQ(b.values[2 * V], -7.0f);

  // The partial frame left behind is not read.
  d.fake.queueRegister(0x08, 5);
  mark = d.fake.mark();
  Buffers untouched(1);
  // A status of 5 is less than one frame, so only the status is read and the buffers stay at -7.
  EXPECT_EQ(d.device->readNonBlocking(untouched.values.data(), untouched.io.data(), -1), 0);
  EXPECT_EQ(d.fake.since(mark), (AccessLog{read(0x08, 4)}));
  EXPECT_EQ(untouched.values[0], -7.0f);
  EXPECT_EQ(untouched.io[0], -7);
}

TEST(FrameRead, fifo_conditions_are_errors) {
  struct Case {
    uint32_t status;
    std::string message;
  };
  // Bit 31 means overflow whatever the other bits are, even with bit 30 set. Bit 30 alone means an
  // early trigger. The low bits do not prevent the error.
  const Case cases[] = {
      {0x80000000, "Buffer overflow."},
      {0x80000064, "Buffer overflow."},
      {0xC0000000, "Buffer overflow."},
      {0x40000064, "A frame sample trigger has been detected to early, reduce trigger frequency."},
  };
  for (const Case& c : cases) {
    OpenedDevice d;
    setup(*d.device, exampleIds());
    d.fake.setRegister(0x08, c.status);
    Buffers b(10);
    const size_t mark = d.fake.mark();
    expectThrowWith<std::runtime_error>(
        [&] { d.device->readNonBlocking(b.values.data(), b.io.data(), -1); }, c.message);
    // Reported on every read while the device reports it.
    expectThrowWith<std::runtime_error>(
        [&] { d.device->readNonBlocking(b.values.data(), b.io.data(), -1); }, c.message);
    // No data block is read while the status reports an error.
    EXPECT_EQ(d.fake.since(mark), (AccessLog{read(0x08, 4), read(0x08, 4)}));
  }
}

TEST(FrameRead, one_read_is_limited_per_transfer) {
  struct Case {
    const char* name;
    int connectionType;
    std::vector<int> ids;
    int maxFrames;
    int frames;
  };
  // The transfer limit shows in the frame counts: 512 four-byte frames on USB make 2048 bytes, and
  // 1024 on TCP make 4096. With 10-byte frames that gives 4096/10 = 409 and 2048/10 = 204. -1 sets
  // no caller limit, a caller limit caps below the transfer, and a limit of 0 reads only the
  // status.
  const Case cases[] = {
      {"usb, 4-byte frame",
       wirekit::ConnectionUsb,
       {TARNKEL_SENSOR(0), TARNKEL_SENSOR(1)},
       -1,
       512},
      {"tcp, 4-byte frame",
       wirekit::ConnectionNetwork,
       {TARNKEL_SENSOR(0), TARNKEL_SENSOR(1)},
       -1,
       1024},
      {"tcp, 10-byte frame", wirekit::ConnectionNetwork, exampleIds(), -1, 409},
      {"usb, 10-byte frame", wirekit::ConnectionUsb, exampleIds(), -1, 204},
      {"caller limit", wirekit::ConnectionNetwork, exampleIds(), 7, 7},
      {"caller limit above the transfer", wirekit::ConnectionNetwork, exampleIds(), 5000, 409},
      {"caller limit 0", wirekit::ConnectionNetwork, exampleIds(), 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenedDevice d(c.connectionType);
    setup(*d.device, c.ids);
    // Bytes per frame: two per mask code.
    const int bytes = 2 * static_cast<int>(d.device->getInputMask().size());
    d.fake.setRegister(0x08, 100000);
    d.fake.setBlock(0x00, Bytes(100000, 0));
    Buffers b(1100);
    const size_t mark = d.fake.mark();
    EXPECT_EQ(d.device->readNonBlocking(b.values.data(), b.io.data(), c.maxFrames), c.frames);
    AccessLog expected{read(0x08, 4)};
    if (c.frames > 0) expected.push_back(read(0x00, c.frames * bytes));
    EXPECT_EQ(d.fake.since(mark), expected);
    EXPECT_EQ(b.values[c.frames * V], -7.0f) << "nothing beyond the delivered frames";
  }
}

TEST(FrameRead, decoding_places_every_input_and_clears_the_rest) {
  OpenedDevice d;
  setup(*d.device,
        {TARNKEL_SENSOR(0), TARNKEL_SENSOR(63), TARNKEL_SENSOR(9), TARNKEL_ANALOG_INPUT(2),
         TARNKEL_DIGITAL_PORT_0, TARNKEL_DIGITAL_PORT_1, TARNKEL_COUNTER, TARNKEL_TRIGGER});
  // Mask order: 0x0100, 0x0201, 0x0807, 0x0002, 0x8000, 0x8001, 0xC000, 0xC001, 0xE000.
  d.fake.setBlock(0x20, frame({4095, 1365, 0, 2730, 0x01, 0x0A, 0x0001, 0x0002, 0xBEEF}));
  Buffers b(1);
  d.device->readFrame(b.values.data(), b.io.data());
  for (int i = 0; i < V; ++i) {
    float expected = 0.0f;
    if (i == 4 + 0) expected = 3.0f;
    if (i == 4 + 9) expected = 1.0f;
    if (i == 4 + 63) expected = 0.0f;
    if (i == 2) expected = 2.0f;
    EXPECT_FLOAT_EQ(b.values[i], expected) << i;
  }
  // The io slots hold port 0, port 1, the counter and the trigger. The counter is 1<<16 | 2 =
  // 65538.
  EXPECT_EQ(b.io, (std::vector<int>{0x01, 0x0A, 65538, 0xBEEF}));
}

TEST(FrameRead, counter_word_pairs) {
  // The first word is the high half and the second the low half. 0xFFFFFFFF is stored in an int
  // and compared after casting back.
  const std::pair<std::pair<uint16_t, uint16_t>, uint32_t> cases[] = {
      {{0x0001, 0x0002}, 65538u},
      {{0x0000, 0xFFFF}, 0xFFFFu},
      {{0xFFFF, 0x0000}, 0xFFFF0000u},
      {{0xFFFF, 0xFFFF}, 0xFFFFFFFFu},
  };
  for (const auto& [words, count] : cases) {
    OpenedDevice d;
    setup(*d.device, {TARNKEL_COUNTER});
    d.fake.setBlock(0x20, frame({words.first, words.second}));
    Buffers b(1);
    d.device->readFrame(b.values.data(), b.io.data());
    EXPECT_EQ(uint32_t(b.io[2]), count);
  }
}

TEST(FrameRead, sensors_0_and_63_arrive_sensor_0_first) {
  OpenedDevice d;
  setup(*d.device, {TARNKEL_SENSOR(63), TARNKEL_SENSOR(0)});
  EXPECT_EQ(d.device->getInputMask(), (std::vector<uint16_t>{0x0100, 0x0807}));
  // The mask puts sensor 0 first, so the first word, 1365, becomes 1.0 at sensor 0 and 4095
  // becomes 3.0 at sensor 63.
  d.fake.setBlock(0x20, frame({1365, 4095}));
  Buffers b(1);
  d.device->readFrame(b.values.data(), b.io.data());
  EXPECT_FLOAT_EQ(b.values[4], 1.0f);
  EXPECT_FLOAT_EQ(b.values[4 + 63], 3.0f);
}

TEST(FrameRead, non_blocking_decodes_consecutive_frames) {
  OpenedDevice d;
  setup(*d.device, {TARNKEL_ANALOG_INPUT(0), TARNKEL_TRIGGER});
  // Analog input 0 and the trigger make 4-byte frames, so a status of 12 gives 3 frames. Frame k
  // carries k*1365 (k*1.0 after conversion) and trigger k+1, and its unlisted slots are zeroed.
  d.fake.queueRegister(0x08, 12);
  d.fake.queue(0x00, frame({0, 1, 1365, 2, 2730, 3}));
  Buffers b(3);
  ASSERT_EQ(d.device->readNonBlocking(b.values.data(), b.io.data(), -1), 3);
  for (int k = 0; k < 3; ++k) {
    EXPECT_FLOAT_EQ(b.values[k * V], float(k * 1365) * 3.0f / 4095.0f) << k;
    EXPECT_EQ(b.io[k * IO + 3], k + 1);
    EXPECT_EQ(b.values[k * V + 1], 0.0f);
    EXPECT_EQ(b.io[k * IO + 0], 0);
  }
}

TEST(FrameRead, frames_can_be_collected_after_stop) {
  OpenedDevice d;
  setup(*d.device, exampleIds());
  d.device->startDataAcquisition(false, -1.0f, -1);
  d.device->stopDataAcquisition();
  // Frames left in the FIFO after stop can still be read.
  d.fake.queueRegister(0x08, 10);
  d.fake.queue(0x00, frame({1, 2, 3, 4, 5}));
  Buffers b(1);
  EXPECT_EQ(d.device->readNonBlocking(b.values.data(), b.io.data(), -1), 1);
}

TEST(FrameRead, blocking_read_collects_exactly_the_requested_frames) {
  OpenedDevice d;
  setup(*d.device, {TARNKEL_TRIGGER});
  // 2 frames, then none, then 3 (of which only 2 are wanted).
  d.fake.queueRegister(0x08, 4);
  d.fake.queue(0x00, frame({1, 2}));
  d.fake.queueRegister(0x08, 0);
  d.fake.queueRegister(0x08, 6);
  d.fake.queue(0x00, frame({3, 4}));
  Buffers b(5);
  const size_t mark = d.fake.mark();
  d.device->readBlocking(b.values.data(), b.io.data(), 4);
  for (int k = 0; k < 4; ++k)
    EXPECT_EQ(b.io[k * IO + 3], k + 1);
  // The fifth frame's slot stays untouched.
  EXPECT_EQ(b.io[4 * IO + 3], -7);
  EXPECT_EQ(d.fake.since(mark),
            (AccessLog{read(0x08, 4), read(0x00, 4), read(0x08, 4), read(0x08, 4), read(0x00, 4)}));
}

TEST(FrameRead, blocking_read_gives_up_when_no_frame_comes) {
  OpenedDevice d;
  setup(*d.device, {TARNKEL_TRIGGER});
  d.device->setReadBlockingTimeout(std::chrono::milliseconds(50));
  // One 2-byte frame holding 42 arrives, then the status stays 0 until the 50 ms timeout fires.
  d.fake.queueRegister(0x08, 2);
  d.fake.queue(0x00, frame({42}));
  d.fake.setRegister(0x08, 0);
  Buffers b(3);
  expectThrowWith<std::runtime_error>(
      [&] { d.device->readBlocking(b.values.data(), b.io.data(), 3); },
      "No new frame arrived within 50 ms; blocking read abandoned.");
  EXPECT_EQ(b.io[3], 42) << "the frame read before stays in the buffer";
  EXPECT_EQ(b.io[IO + 3], -7);
}

TEST(FrameRead, blocking_read_needs_a_positive_count_and_passes_errors_on) {
  OpenedDevice d;
  setup(*d.device, {TARNKEL_TRIGGER});
  Buffers b(1);
  // A count of zero or below is refused; an overflow status is passed on unchanged.
  for (int count : {0, -3})
    expectThrowWith<std::invalid_argument>(
        [&] { d.device->readBlocking(b.values.data(), b.io.data(), count); },
        "Frame counter must be > 0.");
  d.fake.setRegister(0x08, 0x80000000);
  expectThrowWith<std::runtime_error>(
      [&] { d.device->readBlocking(b.values.data(), b.io.data(), 1); }, "Buffer overflow.");
}

TEST(FrameRead, single_frame_reads_the_on_demand_block) {
  OpenedDevice d;
  setup(*d.device, exampleIds());
  // Mask order: sensor 9, analog input 0, port 0, counter high, counter low. The frame comes from
  // block 0x20 without reading the FIFO status. The counter is 0<<16 | 5 = 5, and port 1 and the
  // trigger are not in the mask, so they are 0.
  d.fake.setBlock(0x20, frame({4095, 1365, 1, 0, 5}));
  Buffers b(1);
  const size_t mark = d.fake.mark();
  d.device->readFrame(b.values.data(), b.io.data());
  EXPECT_EQ(d.fake.since(mark), (AccessLog{read(0x20, 10)}));
  EXPECT_FLOAT_EQ(b.values[4 + 9], 3.0f);
  EXPECT_FLOAT_EQ(b.values[0], 1.0f);
  EXPECT_EQ(b.io, (std::vector<int>{1, 0, 5, 0}));
}
