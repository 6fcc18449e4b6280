// TarnKEL1x core and sensor front end, byte for byte against a register fake.
#include "devicefixture.h"
#include "networkhandshake.h"

#include <cmath>
#include <cstring>
#include <limits>

using namespace testsupport;

namespace {

// The accesses of open after the connection and handshake: reset all
// peripherals, drive every wiper to its top stop, then to the middle.
AccessLog openSequence() {
  // The first write resets every peripheral through the register that resetPeripherals writes its
  // mask to. Each 0xD0 block holds a column mask, a direction and a step count. Direction 0x01
  // lowers a column, as in the -5 case where 31 drops to 0. So 64 lowering steps reach 0 from
  // anywhere in 0..63, and 31 raising steps then land on 31, which every column reports after
  // open.
  AccessLog log{writeReg(0xF0000020, 0xFFFFFFFF)};
  for (int c = 0; c < 8; ++c)
    log.push_back(writeBlk(0xD0, {uint8_t(1 << c), 0x01, 64}));
  for (int c = 0; c < 8; ++c)
    log.push_back(writeBlk(0xD0, {uint8_t(1 << c), 0x00, 31}));
  return log;
}

uint32_t floatBits(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  return bits;
}

} // namespace

TEST(TarnKEL1xOpen, over_tcp_handshakes_resets_and_centres_every_potentiometer) {
  OpenedDevice d;
  const AccessLog log = d.fake.log();
  // Three handshake accesses come first, then 17 open accesses: one reset write, eight lowering
  // blocks and eight raising blocks.
  ASSERT_EQ(log.size(), 3u + 17u);
  ASSERT_TRUE(log[0].write);
  // The device picks the challenge, so the test reads it back from the first write as a
  // little-endian word. The top byte is cast first, because shifting a promoted byte of 0x80 or
  // more left by 24 would overflow int.
  const uint32_t challenge = log[0].payload[0] | log[0].payload[1] << 8 | log[0].payload[2] << 16 |
                             uint32_t(log[0].payload[3]) << 24;
  EXPECT_EQ(log[0], writeReg(0, challenge));
  EXPECT_EQ(log[1], read(0, 4));
  // The answer must equal the challenge plus twice HandshakeKey, computed in uint32_t and so
  // wrapping. It goes to the same register as the challenge, after the 4-byte read.
  EXPECT_EQ(log[2], writeReg(0, challenge + 2 * HandshakeKey));
  EXPECT_EQ(AccessLog(log.begin() + 3, log.end()), openSequence());
  EXPECT_TRUE(d.fake.raw->isOpen);
  EXPECT_EQ(d.device->getDeviceParameter(6), 2048);
}

TEST(TarnKEL1xOpen, over_usb_has_no_handshake_and_smaller_transfers) {
  OpenedDevice d(wirekit::ConnectionUsb);
  // Over USB the whole log equals the open sequence, so no challenge, read or answer is sent;
  // parameter 6 drops from the network's 2048 to 1024.
  EXPECT_EQ(d.fake.log(), openSequence());
  EXPECT_EQ(d.device->getDeviceParameter(6), 1024);
}

TEST(TarnKEL1xOpen, leaves_every_setting_at_its_default) {
  OpenedDevice d;
  for (int c = 0; c < 8; ++c)
    EXPECT_EQ(d.device->getColumnSensitivity(c), 31) << c;
  EXPECT_EQ(floatBits(d.device->getDriveVoltage()), 0x3F55551Du);
  EXPECT_EQ(d.device->getTriggerConfig(TARNKEL_TRIGGER), TARNKEL_TRIGGER_INPUT0);
  EXPECT_FALSE(d.device->getTriggerEnable(TARNKEL_TRIGGER));
  EXPECT_EQ(d.device->getCounterConfig(TARNKEL_COUNTER), TARNKEL_COUNTER_INPUT0);
  EXPECT_FALSE(d.device->getCounterEnable(TARNKEL_COUNTER));
  EXPECT_TRUE(d.device->getInputMask().empty());
}

TEST(TarnKEL1xOpen, refuses_serial_connections) {
  RegisterFake fake(wirekit::ConnectionSerial);
  TarnKEL1x device(fake.protocol, 4);
  expectThrowWith<std::runtime_error>([&] { device.open(); }, "Not implemented yet.");
}

TEST(TarnKEL1xOpen, a_failed_handshake_stops_open) {
  RegisterFake fake;
  fake.handshakeError = 1;
  TarnKEL1x device(fake.protocol, 4);
  expectThrowWith<std::runtime_error>([&] { device.open(); }, "Handshake failed.");
  // Only the challenge write and the read are logged. No answer write follows, and none of the
  // reset or potentiometer accesses.
  EXPECT_EQ(fake.log().size(), 2u) << "nothing after the wrong answer";
}

TEST(TarnKEL1x, close_and_identifier_go_to_the_connection) {
  OpenedDevice d;
  // uniqueId is set after open and getIdentifier still returns it, so the identifier comes from
  // the connection when it is asked for.
  d.fake.raw->uniqueId = "127.0.0.1:5000";
  EXPECT_EQ(d.device->getIdentifier(), "127.0.0.1:5000");
  d.device->close();
  EXPECT_FALSE(d.fake.raw->isOpen);
}

TEST(TarnKEL1x, device_parameters) {
  OpenedDevice d;
  // Ids 0 to 6 have fixed answers, while 7 and -1 both give -1, so an unknown id returns -1 rather
  // than throwing.
  const std::pair<int, int> cases[] = {{0, 4}, {1, 0},    {2, 64}, {3, 2},  {4, 1},
                                       {5, 1}, {6, 2048}, {7, -1}, {-1, -1}};
  for (const auto& [id, value] : cases)
    EXPECT_EQ(d.device->getDeviceParameter(id), value) << id;
}

TEST(TarnKEL1x, peripheral_names) {
  OpenedDevice d;
  // The valid ids cover digital ports 0 and 1, analog inputs 0 to 3, sensors 0 to 63, one counter
  // and one trigger. The API takes int, so ids above INT_MAX go through int().
  const std::pair<uint32_t, const char*> cases[] = {
      {0x9E211000, "DP-0"}, {0x9E211001, "DP-1"},     {0x9E211100, "AI-0"},
      {0x9E211103, "AI-3"}, {0x9E211B00, "SENSOR-0"}, {0x9E211B3F, "SENSOR-63"},
      {0x9E211500, "CNT"},  {0x9E211600, "TRG"}};
  for (const auto& [id, name] : cases)
    EXPECT_EQ(d.device->getPeripheralName(int(id)), name);
  // Each bad id lies just outside a valid range (sensor 64, analog input 4, port 2), or is
  // 0x9E2110FF, zero or INT_MAX.
  for (uint32_t bad : {0x9E211B40u, 0x9E211104u, 0x9E2110FFu, 0x9E211002u, 0u, 0x7FFFFFFFu})
    expectThrowWith<std::invalid_argument>([&] { d.device->getPeripheralName(int(bad)); },
                                           "Invalid peripheral id.");
}

struct SerialCase {
  const char* name;
  Bytes block;
  std::string expected;
  AccessLog reads;
};

TEST(TarnKEL1x, serial_number_from_the_identification_block) {
  // The first two bytes are a little-endian length of 6, so only A12345 is used and the four
  // trailing bytes must not appear.
  Bytes programmed = {6, 0, 'A', '1', '2', '3', '4', '5', 0, 3, 2, 0};
  // A length of 0xFFFF reads as unconfigured and leads to no second read. Any other length, 0
  // included, leads to a second read of length plus two bytes, which is 8 for six characters.
  const SerialCase cases[] = {
      {"unconfigured", {0xFF, 0xFF}, "TarnKEL@<UNCONFIGURED>", {read(0xF0000008, 2)}},
      {"programmed", programmed, "TarnKEL@A12345", {read(0xF0000008, 2), read(0xF0000008, 8)}},
      {"empty", {0, 0, 0, 3, 2, 0}, "TarnKEL@", {read(0xF0000008, 2), read(0xF0000008, 2)}},
  };
  for (const SerialCase& c : cases) {
    SCOPED_TRACE(c.name);
    OpenedDevice d;
    d.fake.setBlock(0xF0000008, c.block);
    const size_t mark = d.fake.mark();
    char buffer[1024];
    // Filling with 'x' lets the check below prove that every byte after the text, up to the end of
    // the 1024-byte buffer, is zeroed.
    std::memset(buffer, 'x', sizeof buffer);
    d.device->getSerialNumber(buffer);
    EXPECT_EQ(std::string(buffer), c.expected);
    EXPECT_TRUE(
        std::all_of(buffer + c.expected.size(), buffer + 1024, [](char ch) { return ch == 0; }));
    EXPECT_EQ(d.fake.since(mark), c.reads);
  }
}

TEST(TarnKEL1x, a_60000_byte_serial_text_is_cut_to_1023_bytes) {
  OpenedDevice d;
  // A length of 60000 is far beyond the buffer. The digits repeat 0 to 9, so their position after
  // the prefix can be checked.
  Bytes block = le16(60000);
  for (int i = 0; i < 60000; ++i)
    block.push_back(uint8_t('0' + i % 10));
  d.fake.setBlock(0xF0000008, block);

  // The 1024-byte buffer sits between two guards that must stay untouched.
  std::vector<char> memory(3 * 1024, 'g');
  char* buffer = memory.data() + 1024;
  d.device->getSerialNumber(buffer);
  // 1023 characters are the 8-byte prefix plus 1015 digits, with the terminator in the last byte.
  EXPECT_EQ(std::strlen(buffer), 1023u);
  EXPECT_EQ(std::string(buffer, 8), "TarnKEL@");
  EXPECT_EQ(std::string(buffer + 8, 10), "0123456789");
  EXPECT_EQ(buffer[1023], 0);
  // Both 1024-byte guard regions stay 'g', so nothing was written before or after the buffer.
  EXPECT_TRUE(std::all_of(memory.begin(), memory.begin() + 1024, [](char c) { return c == 'g'; }));
  EXPECT_TRUE(std::all_of(memory.begin() + 2048, memory.end(), [](char c) { return c == 'g'; }));
}

TEST(TarnKEL1x, temperature_is_zero_and_refused_during_acquisition) {
  OpenedDevice d;
  float t = -1.0f;
  d.device->getTemperature(&t);
  EXPECT_EQ(t, 0.0f);

  int ids[] = {TARNKEL_ANALOG_INPUT(0)};
  d.device->setupInputFrame(ids, 1);
  d.device->startDataAcquisition(false, -1.0f, -1);
  t = -1.0f;
  // While acquisition runs, getTemperature throws logic_error and leaves t unwritten, which the -1
  // check confirms.
  expectThrowWith<std::logic_error>([&] { d.device->getTemperature(&t); },
                                    "Not possible when data acquisition is active.");
  EXPECT_EQ(t, -1.0f);
  d.device->stopDataAcquisition();
  d.device->getTemperature(&t);
  EXPECT_EQ(t, 0.0f);
}

TEST(TarnKEL1x, reset_device_restores_defaults_but_keeps_sensitivities) {
  OpenedDevice d;
  d.fake.setRegister(0x50, 1000000);
  d.device->setColumnSensitivity(3, 50);
  d.device->setDriveVoltage(0.25f);
  d.device->setTriggerConfig(TARNKEL_TRIGGER, TARNKEL_TRIGGER_INPUT2);
  d.device->setTriggerEnable(TARNKEL_TRIGGER, true);
  int ids[] = {TARNKEL_SENSOR(0)};
  d.device->setupInputFrame(ids, 1);
  d.device->startDataAcquisition(false, 1000.0f, -1);

  const size_t mark = d.fake.mark();
  d.device->resetDevice();
  // resetDevice sends only the peripheral reset write with all bits set. Trigger, counter, drive
  // voltage and input mask return to their defaults in the object alone, with no further writes.
  EXPECT_EQ(d.fake.since(mark), (AccessLog{writeReg(0xF0000020, 0xFFFFFFFF)}));
  EXPECT_EQ(d.device->getTriggerConfig(TARNKEL_TRIGGER), TARNKEL_TRIGGER_INPUT0);
  EXPECT_FALSE(d.device->getTriggerEnable(TARNKEL_TRIGGER));
  EXPECT_EQ(d.device->getCounterConfig(TARNKEL_COUNTER), TARNKEL_COUNTER_INPUT0);
  EXPECT_FALSE(d.device->getCounterEnable(TARNKEL_COUNTER));
  EXPECT_EQ(floatBits(d.device->getDriveVoltage()), 0x3F55551Du);
  EXPECT_TRUE(d.device->getInputMask().empty());
  // No potentiometer command was sent, and the stored sensitivity keeps its set value.
  EXPECT_EQ(d.device->getColumnSensitivity(3), 50);
  float t = -1.0f;
  d.device->getTemperature(&t); // acquisition flag cleared
  EXPECT_EQ(t, 0.0f);
}

TEST(TarnKEL1x, reset_peripherals_and_raw_access_pass_through) {
  OpenedDevice d;
  const size_t mark = d.fake.mark();
  d.device->resetPeripherals(0x12);
  d.device->writeRegister(0x1234, 0xCAFEF00D);
  const uint8_t out[3] = {1, 2, 3};
  d.device->writeBlock(0x300, out, 3);
  d.fake.setRegister(0x2000, 0xDEADBEEF);
  uint32_t value = 0;
  d.device->readRegister(0x2000, &value);
  EXPECT_EQ(value, 0xDEADBEEFu);
  d.fake.setBlock(0x400, {9, 8, 7, 6, 5});
  uint8_t in[5] = {};
  d.device->readBlock(0x400, in, 5);
  EXPECT_EQ(Bytes(in, in + 5), (Bytes{9, 8, 7, 6, 5}));
  // Each call maps to exactly one access, in call order. readRegister shows up as a 4-byte read,
  // and masks, values and bytes pass through unchanged.
  EXPECT_EQ(d.fake.since(mark),
            (AccessLog{writeReg(0xF0000020, 0x12), writeReg(0x1234, 0xCAFEF00D),
                       writeBlk(0x300, {1, 2, 3}), read(0x2000, 4), read(0x400, 5)}));
}

// ---- Sensor front end ------------------------------------------------------

struct SensitivityCase {
  int column;
  int value;
  AccessLog sent;
  int reported;
};

TEST(TarnKEL1xFrontEnd, column_sensitivity_step_commands) {
  // Each case starts from 31. Setting 40 takes 9 raising steps, and 31 sends nothing. 100 is
  // clamped to 63, which takes 32 raising steps. -5 is clamped to 0, which takes 31 lowering steps
  // with direction 0x01. Column 7 uses mask 0x80.
  const SensitivityCase cases[] = {
      {2, 40, {writeBlk(0xD0, {0x04, 0x00, 0x09})}, 40},
      {2, 31, {}, 31},
      {0, 100, {writeBlk(0xD0, {0x01, 0x00, 32})}, 63},
      {0, -5, {writeBlk(0xD0, {0x01, 0x01, 31})}, 0},
      {7, 0, {writeBlk(0xD0, {0x80, 0x01, 31})}, 0},
  };
  for (const SensitivityCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "column " << c.column << " value " << c.value);
    OpenedDevice d;
    size_t mark = d.fake.mark();
    d.device->setColumnSensitivity(c.column, c.value);
    EXPECT_EQ(d.fake.since(mark), c.sent);
    EXPECT_EQ(d.device->getColumnSensitivity(c.column), c.reported);
    mark = d.fake.mark();
    d.device->setColumnSensitivity(c.column, c.value);
    // The second identical call sends nothing, because the stored value already matches.
    EXPECT_TRUE(d.fake.since(mark).empty()) << "repeating it sends nothing";
  }
}

TEST(TarnKEL1xFrontEnd, columns_outside_0_to_7_are_refused) {
  OpenedDevice d;
  const size_t mark = d.fake.mark();
  for (int column : {8, -1, 1000, std::numeric_limits<int>::min()}) {
    expectThrowWith<std::invalid_argument>([&] { d.device->setColumnSensitivity(column, 10); },
                                           "Column must be in range 0 .. 7");
    expectThrowWith<std::invalid_argument>([&] { d.device->getColumnSensitivity(column); },
                                           "Column must be in range 0 .. 7");
  }
  // Both the setter and the getter refuse a bad column before any access is made.
  EXPECT_TRUE(d.fake.since(mark).empty());
}

struct DriveCase {
  float value;
  Bytes code;
  float reported;
};

TEST(TarnKEL1xFrontEnd, drive_voltage_codes) {
  const DriveCase cases[] = {
      {0.5f, {0xFF, 0x07}, 0.5f}, {1.7f, {0xFF, 0x0F}, 1.0f}, {-1.0f, {0x00, 0x00}, 0.0f},
      {1.0f, {0xFF, 0x0F}, 1.0f}, {0.0f, {0x00, 0x00}, 0.0f}, {std::nanf(""), {0x00, 0x00}, 0.0f},
  };
  for (const DriveCase& c : cases) {
    SCOPED_TRACE(c.value);
    OpenedDevice d;
    const size_t mark = d.fake.mark();
    d.device->setDriveVoltage(c.value);
    EXPECT_EQ(d.fake.since(mark), (AccessLog{writeBlk(0x40, c.code)}));
    EXPECT_EQ(d.device->getDriveVoltage(), c.reported);
  }
}

TEST(TarnKEL1xFrontEnd, firmware_without_drive_output_ignores_the_setting) {
  // Minor version 0 has no drive output. The setting is dropped with no access, and the default
  // bit pattern remains.
  OpenedDevice d(wirekit::ConnectionNetwork, 0);
  const size_t mark = d.fake.mark();
  d.device->setDriveVoltage(0.2f);
  EXPECT_TRUE(d.fake.since(mark).empty());
  EXPECT_EQ(floatBits(d.device->getDriveVoltage()), 0x3F55551Du);
}

TEST(InputCalibrator, default_maps_12_bits_onto_0_to_3) {
  const InputCalibrator calibrator;
  // The default factor is 3/4095, so 1365 maps to 1, 2730 to 2 and 4095 to 3. EXPECT_FLOAT_EQ
  // allows a few ULPs of rounding.
  const std::pair<uint16_t, float> cases[] = {{0, 0.0f}, {1365, 1.0f}, {4095, 3.0f}, {2730, 2.0f}};
  for (const auto& [raw, value] : cases)
    EXPECT_FLOAT_EQ(calibrator.convert(raw), value) << raw;
}

TEST(InputCalibrator, separate_factors_below_and_above_the_offset) {
  InputCalibrator calibrator;
  calibrator.offset = 32768;
  calibrator.negativeFactor = -0.5;
  calibrator.positiveFactor = 0.25;
  const std::pair<uint16_t, float> cases[] = {
      {32768, 0.0f}, {32772, 1.0f}, {32764, -2.0f}, {0, -16384.0f}, {65535, 8191.75f}};
  for (const auto& [raw, value] : cases)
    EXPECT_FLOAT_EQ(calibrator.convert(raw), value) << raw;
}
