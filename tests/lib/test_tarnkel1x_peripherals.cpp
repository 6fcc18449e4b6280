// Digital ports, analog reads, trigger and counter of TarnKEL1x.
#include "devicefixture.h"

#include <functional>

using namespace testsupport;

namespace {

// Short aliases for the peripheral ids that the tests in this file use.
constexpr int Port0 = TARNKEL_DIGITAL_PORT_0;
constexpr int Port1 = TARNKEL_DIGITAL_PORT_1;
constexpr int Trigger = TARNKEL_TRIGGER;
constexpr int Counter = TARNKEL_COUNTER;

} // namespace

// ---- Digital ports ---------------------------------------------------------

TEST(DigitalPorts, lines_and_their_names) {
  // With minor version 0, port 1 still reports four lines, even though the write cases below show
  // its writes are dropped.
  OpenedDevice d(wirekit::ConnectionNetwork, 0);
  EXPECT_EQ(d.device->getDigitalPortIoCount(Port0), 1);
  EXPECT_EQ(d.device->getDigitalPortIoCount(Port1), 4) << "also without port 1";
  EXPECT_EQ(d.device->getDigitalPortIoName(Port0, 0), "TRG");
  EXPECT_EQ(d.device->getDigitalPortIoName(Port1, 0), "IO-0");
  EXPECT_EQ(d.device->getDigitalPortIoName(Port1, 3), "IO-3");
  // An IO index past a port's count, or a negative one, is refused.
  for (auto [port, io] : {std::pair{Port0, 1}, {Port0, -1}, {Port1, 4}, {Port1, -1}})
    expectThrowWith<std::invalid_argument>([&] { d.device->getDigitalPortIoName(port, io); },
                                           "Invalid IO of digital port.");
  // A port-like id outside 0 and 1, an id of another kind and 0 are each refused by both calls.
  for (int bad : {int(0x9E211002), TARNKEL_ANALOG_INPUT(0), 0}) {
    expectThrowWith<std::invalid_argument>([&] { d.device->getDigitalPortIoCount(bad); },
                                           "Invalid digital port id.");
    expectThrowWith<std::invalid_argument>([&] { d.device->getDigitalPortIoName(bad, 0); },
                                           "Invalid digital port id.");
  }
}

struct PortWriteCase {
  const char* name;
  // This value is passed to OpenedDevice, and the case names use 0 for firmware without port 1.
  int minorVersion;
  std::function<void(TarnKEL1x&)> call;
  AccessLog sent;
};

TEST(DigitalPorts, levels_and_output_enables_are_one_byte_blocks) {
  // Output enables go to 0x10 plus the port index and levels to 0x14 plus the index, one byte
  // each. So only the low byte of a mask is sent, and 0x30F becomes 0x0F. With minor version 0,
  // port 1 calls send nothing and raise no error, while port 0 still works.
  const PortWriteCase cases[] = {
      {"enable port 0",
       4,
       [](TarnKEL1x& t) { t.setDigitalPortOutputEnableMask(Port0, 1); },
       {writeBlk(0x10, {0x01})}},
      {"enable port 1, low byte only",
       4,
       [](TarnKEL1x& t) { t.setDigitalPortOutputEnableMask(Port1, 0x30F); },
       {writeBlk(0x11, {0x0F})}},
      {"level port 0",
       4,
       [](TarnKEL1x& t) { t.writeDigitalPort(Port0, 0); },
       {writeBlk(0x14, {0x00})}},
      {"level port 1",
       4,
       [](TarnKEL1x& t) { t.writeDigitalPort(Port1, 0x5); },
       {writeBlk(0x15, {0x05})}},
      {"no port 1: enable ignored",
       0,
       [](TarnKEL1x& t) { t.setDigitalPortOutputEnableMask(Port1, 0xF); },
       {}},
      {"no port 1: level ignored", 0, [](TarnKEL1x& t) { t.writeDigitalPort(Port1, 0xF); }, {}},
      {"no port 1: port 0 still works",
       0,
       [](TarnKEL1x& t) { t.writeDigitalPort(Port0, 1); },
       {writeBlk(0x14, {0x01})}},
  };
  for (const PortWriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    OpenedDevice d(wirekit::ConnectionNetwork, c.minorVersion);
    const size_t mark = d.fake.mark();
    c.call(*d.device);
    EXPECT_EQ(d.fake.since(mark), c.sent);
  }
}

TEST(DigitalPorts, reads) {
  OpenedDevice d;
  // Levels are read back from the addresses that writeDigitalPort writes to.
  d.fake.setBlock(0x14, {0x01});
  d.fake.setBlock(0x15, {0xFA});
  const size_t mark = d.fake.mark();
  EXPECT_EQ(d.device->readDigitalPort(Port0), 1);
  // 0xFA comes back as 250, so the byte is returned unsigned.
  EXPECT_EQ(d.device->readDigitalPort(Port1), 250);
  EXPECT_EQ(d.fake.since(mark), (AccessLog{read(0x14, 1), read(0x15, 1)}));

  OpenedDevice old(wirekit::ConnectionNetwork, 0);
  const size_t oldMark = old.fake.mark();
  // Without port 1, reading it gives 0 and makes no access at all.
  EXPECT_EQ(old.device->readDigitalPort(Port1), 0);
  EXPECT_TRUE(old.fake.since(oldMark).empty());
}

TEST(DigitalPorts, unknown_port_ids_are_refused_before_anything_is_sent) {
  OpenedDevice d(wirekit::ConnectionNetwork, 0);
  const size_t mark = d.fake.mark();
  const std::function<void()> calls[] = {
      [&] { d.device->setDigitalPortOutputEnableMask(0x1234, 1); },
      [&] { d.device->writeDigitalPort(0x1234, 1); },
      [&] { d.device->readDigitalPort(0x1234); },
  };
  for (const auto& call : calls)
    expectThrowWith<std::invalid_argument>(call, "Invalid digital port id.");
  // All three calls check the port id before making any access.
  EXPECT_TRUE(d.fake.since(mark).empty());
}

// ---- Analog inputs ---------------------------------------------------------

TEST(AnalogInputs, single_read_selects_the_channel_and_converts) {
  OpenedDevice d;
  d.fake.setBlock(0x20, le16(1365));
  const size_t mark = d.fake.mark();
  // readAnalogInput writes the channel index as one byte to 0x18. It then reads two little-endian
  // bytes at 0x20 and converts them with the default calibration, so 1365 gives 1.0 and 4095 gives
  // 3.0.
  EXPECT_FLOAT_EQ(d.device->readAnalogInput(TARNKEL_ANALOG_INPUT(2)), 1.0f);
  EXPECT_EQ(d.fake.since(mark), (AccessLog{writeBlk(0x18, {0x02}), read(0x20, 2)}));
  d.fake.setBlock(0x20, le16(4095));
  EXPECT_FLOAT_EQ(d.device->readAnalogInput(TARNKEL_ANALOG_INPUT(0)), 3.0f);
}

TEST(AnalogInputs, unknown_inputs_are_refused) {
  OpenedDevice d;
  const size_t mark = d.fake.mark();
  // Analog input 4, another id in the same range, a sensor id and 0 are all refused before any
  // access.
  for (int bad : {int(0x9E211104), int(0x9E2110FF), TARNKEL_SENSOR(0), 0})
    expectThrowWith<std::invalid_argument>([&] { d.device->readAnalogInput(bad); },
                                           "Invalid analog in-port id.");
  EXPECT_TRUE(d.fake.since(mark).empty());
}

// ---- Trigger and counter ---------------------------------------------------

struct SequenceCase {
  const char* name;
  // before runs ahead of the mark, so its accesses are not compared; only the accesses of call
  // must equal sent.
  std::function<void(TarnKEL1x&)> before;
  std::function<void(TarnKEL1x&)> call;
  AccessLog sent;
};

// On enable, and on a config change while enabled, counter register 0xC0 is first cleared with 0.
// It then gets 1 ORed with 2, 4 or 6 for input 0, 1 or 2. An unknown counter config leaves both
// writes at 0. Disabling writes a single 0, and resetCounter writes 8.
TEST(TriggerAndCounter, register_sequences) {
  const auto none = [](TarnKEL1x&) {};
  // Trigger register 0x4C gets 1 ORed with a config code when enabled. The codes are 2, 4 and 6
  // for inputs 0 to 2, 8 for output 1, 24 for output 0 and 0 when unknown. Disabling writes 0,
  // even when the trigger was already off. A config change is written only while the trigger is
  // enabled.
  const SequenceCase cases[] = {
      {"trigger enable, default config",
       none,
       [](TarnKEL1x& t) { t.setTriggerEnable(Trigger, true); },
       {writeReg(0x4C, 3)}},
      {"trigger config while enabled",
       [](TarnKEL1x& t) { t.setTriggerEnable(Trigger, true); },
       [](TarnKEL1x& t) { t.setTriggerConfig(Trigger, TARNKEL_TRIGGER_OUTPUT0); },
       {writeReg(0x4C, 25)}},
      {"trigger disable",
       [](TarnKEL1x& t) { t.setTriggerEnable(Trigger, true); },
       [](TarnKEL1x& t) { t.setTriggerEnable(Trigger, false); },
       {writeReg(0x4C, 0)}},
      {"trigger config while disabled",
       none,
       [](TarnKEL1x& t) { t.setTriggerConfig(Trigger, TARNKEL_TRIGGER_OUTPUT1); },
       {}},
      {"enable after a config change",
       [](TarnKEL1x& t) { t.setTriggerConfig(Trigger, TARNKEL_TRIGGER_OUTPUT1); },
       [](TarnKEL1x& t) { t.setTriggerEnable(Trigger, true); },
       {writeReg(0x4C, 9)}},
      {"trigger input 1",
       [](TarnKEL1x& t) { t.setTriggerConfig(Trigger, TARNKEL_TRIGGER_INPUT1); },
       [](TarnKEL1x& t) { t.setTriggerEnable(Trigger, true); },
       {writeReg(0x4C, 5)}},
      {"trigger input 2",
       [](TarnKEL1x& t) { t.setTriggerConfig(Trigger, TARNKEL_TRIGGER_INPUT2); },
       [](TarnKEL1x& t) { t.setTriggerEnable(Trigger, true); },
       {writeReg(0x4C, 7)}},
      {"unknown trigger config",
       [](TarnKEL1x& t) { t.setTriggerConfig(Trigger, 12345); },
       [](TarnKEL1x& t) { t.setTriggerEnable(Trigger, true); },
       {writeReg(0x4C, 1)}},
      {"counter enable input 1",
       [](TarnKEL1x& t) { t.setCounterConfig(Counter, TARNKEL_COUNTER_INPUT1); },
       [](TarnKEL1x& t) { t.setCounterEnable(Counter, true); },
       {writeReg(0xC0, 0), writeReg(0xC0, 5)}},
      {"counter enable, default config",
       none,
       [](TarnKEL1x& t) { t.setCounterEnable(Counter, true); },
       {writeReg(0xC0, 0), writeReg(0xC0, 3)}},
      {"counter config while enabled",
       [](TarnKEL1x& t) { t.setCounterEnable(Counter, true); },
       [](TarnKEL1x& t) { t.setCounterConfig(Counter, TARNKEL_COUNTER_INPUT2); },
       {writeReg(0xC0, 0), writeReg(0xC0, 7)}},
      {"counter disable",
       [](TarnKEL1x& t) { t.setCounterEnable(Counter, true); },
       [](TarnKEL1x& t) { t.setCounterEnable(Counter, false); },
       {writeReg(0xC0, 0)}},
      {"counter config while disabled",
       none,
       [](TarnKEL1x& t) { t.setCounterConfig(Counter, TARNKEL_COUNTER_INPUT2); },
       {}},
      {"unknown counter config",
       [](TarnKEL1x& t) { t.setCounterConfig(Counter, 99); },
       [](TarnKEL1x& t) { t.setCounterEnable(Counter, true); },
       {writeReg(0xC0, 0), writeReg(0xC0, 0)}},
      {"disable a disabled trigger while counting",
       [](TarnKEL1x& t) { t.setCounterEnable(Counter, true); },
       [](TarnKEL1x& t) { t.setTriggerEnable(Trigger, false); },
       {writeReg(0x4C, 0)}},
      {"counter reset", none, [](TarnKEL1x& t) { t.resetCounter(Counter); }, {writeReg(0xC0, 8)}},
  };
  for (const SequenceCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh device for each case keeps one case's state out of the next.
    OpenedDevice d;
    c.before(*d.device);
    const size_t mark = d.fake.mark();
    c.call(*d.device);
    EXPECT_EQ(d.fake.since(mark), c.sent);
  }
}

// Enabling either one while the other is on throws logic_error, sends nothing and leaves both
// enable flags unchanged. The two messages differ in word order.
TEST(TriggerAndCounter, only_one_of_them_can_be_enabled) {
  OpenedDevice d;
  d.device->setTriggerEnable(Trigger, true);
  size_t mark = d.fake.mark();
  expectThrowWith<std::logic_error>([&] { d.device->setCounterEnable(Counter, true); },
                                    "Either counter or trigger can be enabled.");
  EXPECT_FALSE(d.device->getCounterEnable(Counter));
  EXPECT_TRUE(d.fake.since(mark).empty());

  // Once the trigger is disabled, enabling the counter succeeds.
  d.device->setTriggerEnable(Trigger, false);
  d.device->setCounterEnable(Counter, true);
  mark = d.fake.mark();
  expectThrowWith<std::logic_error>([&] { d.device->setTriggerEnable(Trigger, true); },
                                    "Either trigger or counter can be enabled.");
  EXPECT_FALSE(d.device->getTriggerEnable(Trigger));
  EXPECT_TRUE(d.device->getCounterEnable(Counter));
  EXPECT_TRUE(d.fake.since(mark).empty());
}

// Any int is kept as the config and read back as it was; the sequence cases show how unknown codes
// are then written.
TEST(TriggerAndCounter, configs_are_stored_unchecked) {
  OpenedDevice d;
  d.device->setTriggerConfig(Trigger, 42);
  d.device->setCounterConfig(Counter, -3);
  EXPECT_EQ(d.device->getTriggerConfig(Trigger), 42);
  EXPECT_EQ(d.device->getCounterConfig(Counter), -3);
}

TEST(TriggerAndCounter, wrong_ids_are_refused) {
  OpenedDevice d;
  d.fake.setRegister(0xC0, 0);
  const size_t mark = d.fake.mark();
  // Each call passes the other peripheral's id, or 0. It must be refused before any access,
  // readCounter included.
  const std::function<void()> triggerCalls[] = {
      [&] { d.device->setTriggerConfig(Counter, TARNKEL_TRIGGER_INPUT0); },
      [&] { d.device->getTriggerConfig(Counter); },
      [&] { d.device->setTriggerEnable(Counter, false); },
      [&] { d.device->getTriggerEnable(0); },
  };
  for (const auto& call : triggerCalls)
    expectThrowWith<std::invalid_argument>(call, "Invalid trigger id.");
  const std::function<void()> counterCalls[] = {
      [&] { d.device->setCounterConfig(Trigger, TARNKEL_COUNTER_INPUT0); },
      [&] { d.device->getCounterConfig(Trigger); },
      [&] { d.device->setCounterEnable(Trigger, false); },
      [&] { d.device->getCounterEnable(0); },
      [&] { d.device->resetCounter(Trigger); },
      [&] { d.device->readCounter(Trigger); },
  };
  for (const auto& call : counterCalls)
    expectThrowWith<std::invalid_argument>(call, "Invalid counter id.");
  EXPECT_TRUE(d.fake.since(mark).empty());
}

TEST(TriggerAndCounter, count_is_unsigned_32_bits) {
  OpenedDevice d;
  // readCounter returns the register value zero-extended into int64_t, so 0xFFFFFFFF gives
  // 4294967295 rather than -1.
  for (uint32_t raw : {0u, 65538u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
    d.fake.setRegister(0xC0, raw);
    EXPECT_EQ(d.device->readCounter(Counter), int64_t(raw));
  }
}
