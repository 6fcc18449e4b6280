// The device binding over the shared library, against the simulated device
// over TCP on loopback.
#include "binding/device.h"
#include "binding/libraryinterface.h"
#include "messages.h"

#include "sim/devicemodel.h"
#include "sim/simserver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>

using namespace TarnKel;
using testsupport::messageOf;

namespace {

// Each test gets its own simulated device server. openDevice connects to it over loopback as a
// TarnKel device and opens it.
class Binding : public testing::Test {
protected:
  Device openDevice() {
    Device device =
        LibraryInterface::openNetworkDevice("127.0.0.1", server.port(), DeviceType::TarnKel);
    device.open();
    return device;
  }

  // Polls readNonBlocking until count frames have come or five seconds have passed, so it can
  // return fewer and callers check the size.
  std::vector<InputFrame> readAtLeast(Device& device, size_t count) {
    std::vector<InputFrame> frames;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (frames.size() < count && std::chrono::steady_clock::now() < deadline) {
      for (InputFrame& f : device.readNonBlocking())
        frames.push_back(std::move(f));
    }
    return frames;
  }

  kelsim::SimServer server;
};

// Writes get no answer; a read on the same connection makes sure the device
// has taken every earlier write before the test looks at its state.
void sync(Device& device) { device.getDigitalPorts()[0].read(); }

} // namespace

TEST(DeviceTypes, lookup_by_id) {
  // Ids are written unsigned and cast because the lookup takes int; an id that matches no type
  // throws out_of_range with the text checked below.
  EXPECT_EQ(DeviceType::getTypeById(static_cast<int>(0x9E2135A0u)).name, "TarnKel");
  EXPECT_EQ(DeviceType::getTypeById(static_cast<int>(0x9E210001u)).name, "Usb");
  try {
    DeviceType::getTypeById(7);
    // Reached only if the lookup did not throw.
    FAIL();
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "Invalid id.");
  }
}

TEST(LibraryInterfaceVersions, texts) {
  EXPECT_EQ(LibraryInterface::getApiVersion(), "1.3");
  EXPECT_EQ(LibraryInterface::getUsbBaseVersion(), "1.2");
}

TEST_F(Binding, open_fills_the_peripheral_lists_and_names) {
  Device device = openDevice();
  EXPECT_EQ(device.version, "1.4");
  EXPECT_GE(device.handle, 1244467200);
  EXPECT_EQ(device.maxReadFrames, 2048);
  ASSERT_EQ(device.getAnalogInputs().size(), 4u);
  ASSERT_EQ(device.getSensorInputs().size(), 64u);
  ASSERT_EQ(device.getDigitalPorts().size(), 2u);
  ASSERT_EQ(device.getCounters().size(), 1u);
  ASSERT_EQ(device.getTriggers().size(), 1u);
  EXPECT_EQ(device.getAnalogInputs()[2].name, "AI-2");
  EXPECT_EQ(device.getSensorInputs()[63].name, "SENSOR-63");
  EXPECT_EQ(device.getSensorInputs()[63].style, AnalogInput::Differential);
  const DigitalPort& port1 = device.getDigitalPorts()[1];
  EXPECT_EQ(port1.name, "DP-1");
  EXPECT_EQ(port1.ioNames, (std::vector<std::string>{"IO-0", "IO-1", "IO-2", "IO-3"}));
  EXPECT_EQ(device.getDigitalPorts()[0].ioNames, (std::vector<std::string>{"TRG"}));
  EXPECT_EQ(device.getCounters()[0].name, "CNT");
  EXPECT_EQ(device.getSerialNumber(), "TarnKEL@KS000001");
  device.close();
  EXPECT_EQ(device.handle, -1);
}

TEST_F(Binding, frames_are_cut_into_the_five_lists) {
  // Pattern mode gives the simulated inputs non-zero values, so a zero below means the input was
  // left out of the frame.
  server.model().setPatternMode(true);
  Device device = openDevice();
  const auto& sensors = device.getSensorInputs();
  // Five inputs of different kinds go into one frame, yet every frame still comes back with
  // full-length lists for all five kinds.
  device.setupInputFrame({device.getCounters()[0], device.getDigitalPorts()[1], sensors[0],
                          sensors[9], device.getAnalogInputs()[3]});
  device.startContinuousDataAcquisition(1000.0f, false);
  std::vector<InputFrame> frames = readAtLeast(device, 5);
  device.stopDataAcquisition();
  ASSERT_GE(frames.size(), 5u);
  for (const InputFrame& f : frames) {
    ASSERT_EQ(f.analogValues.size(), 4u);
    ASSERT_EQ(f.sensorValues.size(), 64u);
    ASSERT_EQ(f.digitalPortValues.size(), 2u);
    ASSERT_EQ(f.counterValues.size(), 1u);
    ASSERT_EQ(f.triggerValues.size(), 1u);
    // Inputs outside the frame stay 0; the pattern makes the selected ones non-zero.
    EXPECT_EQ(f.analogValues[0], 0.0f);
    EXPECT_NE(f.analogValues[3], 0.0f);
    EXPECT_NE(f.sensorValues[9], 0.0f);
    EXPECT_EQ(f.sensorValues[10], 0.0f);
    EXPECT_EQ(f.digitalPortValues[0], 0);
    EXPECT_EQ(f.triggerValues[0], 0);
  }
  // The counter is part of the frame, so its value differs from one frame to the next.
  EXPECT_NE(frames[0].counterValues[0], frames[1].counterValues[0]);
  device.close();
}

// Library messages arrive as exceptions whose text messageOf returns. The copy made before close
// shares the handle, so closing one leaves both invalid.
TEST_F(Binding, library_messages_arrive_as_runtime_errors) {
  Device device = openDevice();
  EXPECT_EQ(messageOf([&] { device.setColumnSensitivity(8, 1); }),
            "Column must be in range 0 .. 7");
  EXPECT_EQ(messageOf([&] { device.setupInputFrame({}); }),
            "At least one input must be specified.");
  EXPECT_EQ(messageOf([&] { device.readFrame(); }), "No or invalid read mask specified.");
  Device copy = device;
  device.close();
  EXPECT_EQ(messageOf([&] { copy.getSerialNumber(); }), "Invalid handle for object.")
      << "closing one copy invalidates the other";
  EXPECT_EQ(messageOf([&] { device.getTemperature(); }), "Invalid handle for object.");
}

// A setting made through a copy reaches the same device, and sync on the original confirms it
// because both use one connection.
TEST_F(Binding, copies_share_the_handle) {
  Device device = openDevice();
  Device copy = device;
  copy.setColumnSensitivity(4, 50);
  sync(device);
  EXPECT_EQ(server.model().state().wipers[4], 13);
  device.setupInputFrame({device.getSensorInputs()[0]});
  EXPECT_EQ(copy.readFrame().sensorValues.size(), 64u);
  device.close();
}

// These argument checks throw invalid_argument in the binding itself, so the device never starts
// and stays Stopped. When both rate and count are bad, the rate message comes first.
TEST_F(Binding, refusals_come_before_any_library_call) {
  Device device = openDevice();
  device.setupInputFrame({device.getSensorInputs()[0]});
  struct Case {
    std::function<void()> call;
    const char* message;
  };
  const std::vector<Case> cases = {
      {[&] { device.startBufferedDataAcquisition(0.0f, -3, false); }, "frameRate must be > 0"},
      {[&] { device.startContinuousDataAcquisition(-1.0f, false); }, "frameRate must be > 0"},
      {[&] { device.startBufferedDataAcquisition(10.0f, 0, false); }, "frameCount must be > 0"},
      {[&] { device.startBufferedExternalTimedDataAcquisition(-1); }, "frameCount must be > 0"},
  };
  for (const Case& c : cases) {
    try {
      c.call();
      ADD_FAILURE() << c.message;
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  EXPECT_EQ(server.model().state().run, kelsim::RunState::Stopped);
  device.close();
}

// With no acquisition started there are no frames, and the read returns empty instead of waiting.
TEST_F(Binding, non_blocking_read_without_frames_is_empty) {
  Device device = openDevice();
  device.setupInputFrame({device.getSensorInputs()[0]});
  EXPECT_TRUE(device.readNonBlocking().empty());
  device.close();
}

// Each look at the model follows a sync, since writes get no answer.
TEST_F(Binding, peripherals_reach_the_device) {
  Device device = openDevice();
  const DigitalPort& port1 = device.getDigitalPorts()[1];
  port1.setOutputEnableMask(0x5);
  port1.write(0x4);
  sync(device);
  EXPECT_EQ(server.model().state().outputEnable[1], 0x5);
  EXPECT_EQ(server.model().state().driven[1], 0x4);
  const Counter& counter = device.getCounters()[0];
  counter.setConfig(Counter::Input1);
  counter.setEnabled(true);
  EXPECT_TRUE(counter.isEnabled());
  EXPECT_EQ(counter.getConfig(), Counter::Input1);
  sync(device);
  EXPECT_EQ(server.model().state().counterConfig, 5u);
  const Trigger& trigger = device.getTriggers()[0];
  // The counter was enabled just above, so enabling the trigger is refused with the library's
  // message.
  EXPECT_EQ(messageOf([&] { trigger.setEnabled(true); }),
            "Either trigger or counter can be enabled.");
  const float volts = device.getAnalogInputs()[0].read();
  EXPECT_GE(volts, 0.0f);
  EXPECT_LE(volts, 3.0f);
  device.close();
}

// The test expects a drive voltage of 1.7 to read back as 1.0, with the model receiving DAC code
// 4095.
TEST_F(Binding, front_end_settings_and_raw_registers) {
  Device device = openDevice();
  device.setColumnSensitivity(2, 40);
  EXPECT_EQ(device.getColumnSensitivity(2), 40);
  device.setDriveVoltage(1.7f);
  EXPECT_EQ(device.getDriveVoltage(), 1.0f);
  sync(device);
  EXPECT_EQ(server.model().state().dacCode, 4095);
  // Firmware version register: major in bits 16-23, minor in 8-15.
  EXPECT_EQ(device.readRegister(0xF0000004u), 0x00010400u);
  // The getter rejects column 8 just as the setter does.
  EXPECT_EQ(messageOf([&] { device.getColumnSensitivity(8); }), "Column must be in range 0 .. 7");
  device.close();
}
