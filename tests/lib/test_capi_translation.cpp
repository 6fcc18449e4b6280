// The C layer around one device operation: arguments passed through, flags
// and results converted, failures turned into categories, outputs written
// only on success. A mock device sits in the handle table.
#include "messages.h"
#include "tarnkel.h"
#include "tarnkelcore.h"
#include "tarnkeldevice.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

using ::testing::_;
using ::testing::Return;
using ::testing::Throw;

using testsupport::takeError;

namespace {

// Mock device whose overridden operations are gmock methods, so tests set exact expectations for
// what the C layer forwards and choose what each call returns or throws.
class MockDevice : public TarnKelDevice {
public:
  MockDevice() : TarnKelDevice(nullptr) {}
  MOCK_METHOD(void, open, (), (override));
  MOCK_METHOD(void, close, (), (override));
  MOCK_METHOD(std::string, getIdentifier, (), (const, override));
  MOCK_METHOD(void, resetDevice, (), (override));
  MOCK_METHOD(void, resetPeripherals, (int), (override));
  MOCK_METHOD(int, getDeviceParameter, (int), (override));
  MOCK_METHOD(int, getDigitalPortIoCount, (int), (override));
  MOCK_METHOD(std::string, getPeripheralName, (int), (override));
  MOCK_METHOD(std::string, getDigitalPortIoName, (int, int), (override));
  MOCK_METHOD(void, getSerialNumber, (void*), (override));
  MOCK_METHOD(void, getTemperature, (float*), (override));
  MOCK_METHOD(void, setDigitalPortOutputEnableMask, (int, int), (override));
  MOCK_METHOD(void, setColumnSensitivity, (int, int), (override));
  MOCK_METHOD(int, getColumnSensitivity, (int), (override));
  MOCK_METHOD(void, setDriveVoltage, (float), (override));
  MOCK_METHOD(float, getDriveVoltage, (), (override));
  MOCK_METHOD(void, setTriggerConfig, (int, int), (override));
  MOCK_METHOD(int, getTriggerConfig, (int), (override));
  MOCK_METHOD(void, setTriggerEnable, (int, bool), (override));
  MOCK_METHOD(bool, getTriggerEnable, (int), (override));
  MOCK_METHOD(void, resetCounter, (int), (override));
  MOCK_METHOD(void, setCounterConfig, (int, int), (override));
  MOCK_METHOD(int, getCounterConfig, (int), (override));
  MOCK_METHOD(void, setCounterEnable, (int, bool), (override));
  MOCK_METHOD(bool, getCounterEnable, (int), (override));
  MOCK_METHOD(int, calculateMaxBufferedInputFrames, (), (override));
  MOCK_METHOD(void, setupInputFrame, (int*, int), (override));
  MOCK_METHOD(float, startDataAcquisition, (bool, float, int), (override));
  MOCK_METHOD(void, stopDataAcquisition, (), (override));
  MOCK_METHOD(void, readBlocking, (float*, int*, int), (override));
  MOCK_METHOD(int, readNonBlocking, (float*, int*, int), (override));
  MOCK_METHOD(int, readDigitalPort, (int), (override));
  MOCK_METHOD(float, readAnalogInput, (int), (override));
  MOCK_METHOD(void, readFrame, (float*, int*), (override));
  MOCK_METHOD(int64_t, readCounter, (int), (override));
  MOCK_METHOD(void, writeDigitalPort, (int, int), (override));
  MOCK_METHOD(void, readBlock, (uint32_t, uint8_t*, int), (override));
  MOCK_METHOD(void, writeBlock, (uint32_t, const uint8_t*, int), (override));
  MOCK_METHOD(void, readRegister, (uint32_t, uint32_t*), (override));
  MOCK_METHOD(void, writeRegister, (uint32_t, uint32_t), (override));
};

// Registers a StrictMock in the shared DeviceTable before each test, so any call not expected
// fails the test; TearDown expects exactly one close and closes the handle again.
class CInterface : public testing::Test {
protected:
  void SetUp() override {
    device = std::make_shared<testing::StrictMock<MockDevice>>();
    handle = DeviceTable::getInstance().addObject(device);
  }
  void TearDown() override {
    EXPECT_CALL(*device, close());
    EXPECT_EQ(TarnKelClose(handle), 0);
  }

  std::shared_ptr<testing::StrictMock<MockDevice>> device;
  int handle = 0;
};

} // namespace

TEST_F(CInterface, enable_flags_are_any_non_zero_in_and_zero_or_one_out) {
  EXPECT_CALL(*device, setTriggerEnable(TARNKEL_TRIGGER, true));
  EXPECT_CALL(*device, setCounterEnable(TARNKEL_COUNTER, true));
  EXPECT_CALL(*device, startDataAcquisition(true, 10.0f, -1)).WillOnce(Return(9.5f));
  // Any non-zero int turns into true: 2 and -7 here, and 5 for the start flag below.
  EXPECT_EQ(TarnKelSetTriggerEnable(handle, TARNKEL_TRIGGER, 2), 0);
  EXPECT_EQ(TarnKelSetCounterEnable(handle, TARNKEL_COUNTER, -7), 0);
  float corrected = 0;
  // The device's returned 9.5 is written to the corrected output, not the requested 10.
  EXPECT_EQ(TarnKelStartDataAcquisition(handle, 5, 10.0f, -1, &corrected), 0);
  EXPECT_FLOAT_EQ(corrected, 9.5f);

  EXPECT_CALL(*device, getTriggerEnable(TARNKEL_TRIGGER)).WillOnce(Return(true));
  EXPECT_CALL(*device, getCounterEnable(TARNKEL_COUNTER)).WillOnce(Return(false));
  // 42 shows the output is overwritten with exactly 1 or 0, not left alone or set to another
  // non-zero value.
  int enabled = 42;
  EXPECT_EQ(TarnKelGetTriggerEnable(handle, TARNKEL_TRIGGER, &enabled), 0);
  EXPECT_EQ(enabled, 1);
  EXPECT_EQ(TarnKelGetCounterEnable(handle, TARNKEL_COUNTER, &enabled), 0);
  EXPECT_EQ(enabled, 0);
}

TEST_F(CInterface, counter_arrives_zero_extended) {
  // 0xFFFFFFFF must arrive as 4294967295, not as -1 from a sign-extended 32-bit value.
  EXPECT_CALL(*device, readCounter(TARNKEL_COUNTER)).WillOnce(Return(int64_t{0xFFFFFFFF}));
  int64_t count = 0;
  EXPECT_EQ(TarnKelReadCounter(handle, TARNKEL_COUNTER, &count), 0);
  EXPECT_EQ(count, 4294967295LL);
}

TEST_F(CInterface, failures_keep_outputs_and_carry_category_and_message) {
  // One row per exception type: what the mock throws, the message it carries, and the status
  // category the C layer must give it.
  struct Case {
    std::function<void()> expect;
    std::string message;
    unsigned category;
  };
  MockDevice& d = *device;
  // invalid_argument and out_of_range both derive from logic_error yet map to 0x80 and 0x40, so
  // the most specific type decides; a plain logic_error gets 0x20 and runtime_error 0x10.
  const std::vector<Case> cases = {
      {[&] {
         EXPECT_CALL(d, getColumnSensitivity(8))
             .WillOnce(Throw(std::invalid_argument("Column must be in range 0 .. 7")));
       },
       "Column must be in range 0 .. 7", 0x80000000u},
      {[&] {
         EXPECT_CALL(d, getColumnSensitivity(8))
             .WillOnce(Throw(std::logic_error("Not possible when data acquisition is active.")));
       },
       "Not possible when data acquisition is active.", 0x20000000u},
      {[&] {
         EXPECT_CALL(d, getColumnSensitivity(8))
             .WillOnce(Throw(std::runtime_error("Operation canceled")));
       },
       "Operation canceled", 0x10000000u},
      {[&] {
         EXPECT_CALL(d, getColumnSensitivity(8))
             .WillOnce(Throw(std::out_of_range("invalid character_size value")));
       },
       "invalid character_size value", 0x40000000u},
  };
  for (const Case& c : cases) {
    c.expect();
    // -123 is a sentinel: a failed call must leave the output untouched.
    int value = -123;
    const int status = TarnKelGetColumnSensitivity(handle, 8, &value);
    EXPECT_EQ(unsigned(status) & 0xFF000000u, c.category) << c.message;
    EXPECT_EQ(value, -123) << "output written on failure";
    // The text retrieved through the status must be the exception's own message.
    EXPECT_EQ(takeError(status), c.message);
  }
}

TEST_F(CInterface, text_results_fill_the_whole_buffer) {
  EXPECT_CALL(*device, getPeripheralName(TARNKEL_SENSOR(63))).WillOnce(Return("SENSOR-63"));
  EXPECT_CALL(*device, getDigitalPortIoName(TARNKEL_DIGITAL_PORT_1, 3))
      .WillOnce(Return(std::string(5000, 'x')));
  // Filled with '#' so the test can see which bytes the call writes.
  std::vector<char> name(1024, '#');
  EXPECT_EQ(TarnKelGetPeripheralName(handle, TARNKEL_SENSOR(63), name.data()), 0);
  EXPECT_STREQ(name.data(), "SENSOR-63");
  // After the 9 characters every remaining byte is zero, so the whole 1024-byte buffer is written,
  // not just the string.
  EXPECT_TRUE(std::all_of(name.begin() + 9, name.end(), [](char c) { return c == 0; }));
  EXPECT_EQ(TarnKelGetDigitalPortIoName(handle, TARNKEL_DIGITAL_PORT_1, 3, name.data()), 0);
  // A 5000-character name is cut to 1023 characters plus the terminator.
  EXPECT_EQ(std::string(name.data()).size(), 1023u);
}

TEST_F(CInterface, reads_pass_buffers_and_report_counts) {
  std::vector<float> values(68 * 4);
  std::vector<int> ios(4 * 4);
  // The non-blocking read passes -1 as its count and the blocking read passes the caller's 4; both
  // get the caller's buffer pointers unchanged.
  EXPECT_CALL(*device, readNonBlocking(values.data(), ios.data(), -1)).WillOnce(Return(3));
  EXPECT_CALL(*device, readBlocking(values.data(), ios.data(), 4));
  int transferred = 0;
  EXPECT_EQ(TarnKelReadNonBlocking(handle, values.data(), ios.data(), &transferred), 0);
  EXPECT_EQ(transferred, 3);
  EXPECT_EQ(TarnKelReadBlocking(handle, values.data(), ios.data(), 4), 0);
}

TEST_F(CInterface, raw_register_access_passes_addresses_through) {
  // The mock writes through the pointer the C layer supplies, and that value must reach the
  // caller's variable.
  EXPECT_CALL(*device, readRegister(0xF0000004u, _)).WillOnce([](uint32_t, uint32_t* v) {
    *v = 0x00010400;
  });
  // All 32 bits pass through, including 0xFFFFFFFF, which would be -1 as a signed int.
  EXPECT_CALL(*device, writeRegister(0xF0000020u, 0xFFFFFFFFu));
  uint32_t value = 0;
  EXPECT_EQ(__TarnKelReadRegister(handle, 0xF0000004u, &value), 0);
  EXPECT_EQ(value, 0x00010400u);
  EXPECT_EQ(__TarnKelWriteRegister(handle, 0xF0000020u, 0xFFFFFFFFu), 0);
}

TEST(CInterfaceClose, a_failing_close_reports_success_and_keeps_the_handle) {
  auto device = std::make_shared<testing::StrictMock<MockDevice>>();
  const int handle = DeviceTable::getInstance().addObject(device);
  // The first close throws and the second succeeds.
  EXPECT_CALL(*device, close()).WillOnce(Throw(std::runtime_error("gone"))).WillOnce(Return());
  // The throwing close still reports 0 but leaves the handle registered.
  EXPECT_EQ(TarnKelClose(handle), 0);
  EXPECT_CALL(*device, getDriveVoltage()).WillOnce(Return(0.5f));
  float value = 0;
  EXPECT_EQ(TarnKelGetDriveVoltage(handle, &value), 0) << "handle still registered";
  EXPECT_EQ(TarnKelClose(handle), 0);
  // Only the successful close removes the handle, so later calls on it fail.
  EXPECT_NE(TarnKelGetDriveVoltage(handle, &value), 0) << "handle gone after a clean close";
}

// ctest runs every test in a process of its own, so this is the process's first device.
TEST(CInterfaceHandles, first_in_process_then_consecutive_and_never_reused) {
  auto first =
      DeviceTable::getInstance().addObject(std::make_shared<testing::NiceMock<MockDevice>>());
  // The first handle in a process is a fixed starting value.
  EXPECT_EQ(first, 1244467200);
  EXPECT_EQ(TarnKelClose(first), 0);
  auto second =
      DeviceTable::getInstance().addObject(std::make_shared<testing::NiceMock<MockDevice>>());
  // Handles count up from there and a closed handle's number is not handed out again, so the next
  // one is first + 1.
  EXPECT_EQ(second, first + 1);
  EXPECT_EQ(TarnKelClose(second), 0);
}
