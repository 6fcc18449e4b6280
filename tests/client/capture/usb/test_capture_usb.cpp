// The capture engine on bus "usb": the real libusb on the emulated bus, with
// the simulated device behind the endpoints (run under umockdev's preload).
#include "capture/capture.h"
#include "usbemu.h"
#include "waitfor.h"

#include "sim/devicemodel.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace TarnKel;
using usbemu::EmulatedBus;

namespace {

// The emulated bus is one instance for the whole process. Resetting it in both SetUp and TearDown
// gives each test the same attached devices, whatever the previous test unplugged.
class CaptureUsb : public ::testing::Test {
protected:
  void SetUp() override { bus.reset(); }
  void TearDown() override {
    // The worker is stopped before the bus is reset beneath it.
    if (capture) capture->stop();
    bus.reset();
  }

  // With bus "usb" the address text carries nothing; the engine picks the device from the bus
  // itself.
  void open() { capture = std::make_shared<Capture>("usb", "-"); }

  EmulatedBus& bus = EmulatedBus::instance();
  std::shared_ptr<Capture> capture;
};

} // namespace

TEST_F(CaptureUsb, one_attached_device_streams_and_takes_requests) {
  // Only the device behind the hub stays attached, the single-device case the engine can open.
  bus.kelOnRootPort().unplug();
  const std::shared_ptr<kelsim::DeviceModel> device = bus.kelBehindHub().model();
  open();
  capture->setSensitivity(4, 12);
  capture->configureIOs(0x3, 0x1);

  std::vector<FrameData> frames;
  ASSERT_TRUE(waitFor([&] {
    const std::vector<FrameData> more = capture->getFrames();
    frames.insert(frames.end(), more.begin(), more.end());
    // Returning on an error ends the wait early, so a failure prints the error instead of timing
    // out silently.
    return frames.size() >= 10 || !capture->getError().empty();
  })) << capture->getError();
  ASSERT_EQ(capture->getError(), "");
  for (size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i].frameNumber, i);
    // The default 50 frames/s gives 20 ms steps, the same as over TCP.
    EXPECT_EQ(frames[i].timestamp, frames.front().timestamp + int64_t(i) * 20);
  }
  EXPECT_TRUE(waitFor([&] {
    const kelsim::DeviceState state = device->state();
    return state.wipers[4] == 63 - 12 && state.outputEnable[1] == 0x3 && state.driven[1] == 0x1;
  }));

  capture->stop();
  EXPECT_EQ(device->state().run, kelsim::RunState::Stopped);
  // stop() both halts the device run and releases the claimed interface.
  EXPECT_FALSE(bus.kelBehindHub().interfaceClaimed()) << "the device is free after stop()";
}

// With several devices it is unclear which one is meant, so none is opened.
TEST_F(CaptureUsb, none_or_two_attached_devices_cannot_be_opened) {
  // The reset bus starts with two devices. Unplugging both in the second pass gives the empty
  // case, because SetUp runs only once per test.
  for (int attached : {2, 0}) {
    SCOPED_TRACE(attached);
    if (attached == 0) {
      bus.kelOnRootPort().unplug();
      bus.kelBehindHub().unplug();
    }
    open();
    ASSERT_TRUE(waitFor([&] { return !capture->getError().empty(); }));
    EXPECT_EQ(capture->getError(), "Can't open device.");
    // A refused open leaves the interface unclaimed.
    EXPECT_FALSE(bus.kelBehindHub().interfaceClaimed());
    // Clears the error so the next pass starts from a fresh capture.
    capture->stop();
  }
}
