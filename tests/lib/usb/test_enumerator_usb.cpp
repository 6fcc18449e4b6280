// USB enumeration and device creation through the real libusb, against the
// emulated bus of support/usbemu.h with the simulated device behind the
// endpoints (run by ctest under umockdev's preload library).
#include "devicefixture.h"
#include "tarnkelenumerator.h"
#include "usbemu.h"

#include "sim/clock.h"
#include "sim/devicemodel.h"
#include "sim/pattern.h"

#include <algorithm>
#include <cerrno>

using namespace testsupport;
using usbemu::EmulatedBus;

namespace {

// One enumerated entry. Ordering compares only the identifier, so the sorted list can be compared
// with a fixed expected order.
struct Listed {
  std::string identifier;
  int type;
  std::string version;
  bool operator<(const Listed& o) const { return identifier < o.identifier; }
};

// Resets the shared bus before and after each test. The members are references to singletons, so
// any state set on them persists until reset.
class UsbEnumeration : public testing::Test {
protected:
  void SetUp() override { bus.reset(); }
  void TearDown() override { bus.reset(); }

  // The list of a fresh scan, sorted by identifier.
  std::vector<Listed> scan(int type = TARNKEL_DEVICE_TYPE_ALL) {
    // Each enumerate call replaces the previous scan's list, and getIdentifier indexes that newest
    // list.
    const int count = enumerator.enumerate(type);
    std::vector<Listed> list;
    for (int i = 0; i < count; ++i) {
      char identifier[1024], version[1024];
      Listed entry{};
      enumerator.getIdentifier(i, identifier, &entry.type, version);
      entry.identifier = identifier;
      entry.version = version;
      list.push_back(entry);
    }
    std::sort(list.begin(), list.end());
    return list;
  }

  std::vector<std::string> identifiers(int type = TARNKEL_DEVICE_TYPE_ALL) {
    std::vector<std::string> ids;
    for (const Listed& entry : scan(type))
      ids.push_back(entry.identifier);
    return ids;
  }

  EmulatedBus& bus = EmulatedBus::instance();
  usbemu::EmulatedDevice& rootPort = bus.kelOnRootPort();
  Enumerator& enumerator = Enumerator::getInstance();
};

// In sorted order, the device behind the hub is "USB:1-0-1-4" and the one on the root port is
// "USB:1-0-2", since '1' sorts before '2'.
const std::vector<std::string> BothDevices = {"USB:1-0-1-4", "USB:1-0-2"};

} // namespace

TEST_F(UsbEnumeration, lists_both_devices_with_type_and_firmware) {
  const auto list = scan();
  ASSERT_EQ(list.size(), 2u) << "the HID device and the hubs are not ours";
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(list[i].identifier, BothDevices[i]);
    EXPECT_EQ(list[i].type, TARNKEL_DEVICE_TYPE_TARNKEL);
    EXPECT_EQ(list[i].version, "1.4");
  }
  EXPECT_FALSE(rootPort.interfaceClaimed()) << "released after the scan";
}

TEST_F(UsbEnumeration, type_filter) {
  EXPECT_EQ(identifiers(TARNKEL_DEVICE_TYPE_USB), BothDevices);
  EXPECT_EQ(identifiers(TARNKEL_DEVICE_TYPE_TARNKEL), BothDevices);
  // An unknown type yields an empty list. That empty scan is the one getIdentifier(0) then
  // indexes, so it throws.
  EXPECT_TRUE(identifiers(int(0x9E210002)).empty());
  char identifier[1024], version[1024];
  int type = 0;
  expectThrowWith<std::runtime_error>(
      [&] { enumerator.getIdentifier(0, identifier, &type, version); },
      "Invalid enumeration index.");
}

TEST_F(UsbEnumeration, devices_that_cannot_be_claimed_or_read_are_left_out) {
  // A device whose interface claim fails with EBUSY is left out of the list rather than making the
  // scan fail.
  rootPort.refuseClaims(EBUSY);
  EXPECT_EQ(identifiers(), (std::vector<std::string>{"USB:1-0-1-4"}));
  // reset restores both devices before the next fault is set.
  bus.reset();
  // Claimable, but the firmware-version read fails.
  bus.kelBehindHub().stallNext(usbemu::KelInEndpoint);
  EXPECT_EQ(identifiers(), (std::vector<std::string>{"USB:1-0-2"}));
}

TEST_F(UsbEnumeration, created_device_opens_and_reads_frames) {
  auto config = kelsim::DeviceConfig{};
  config.patternMode = true;
  auto clock = std::make_shared<kelsim::ManualClock>(0);
  // The root-port device gets a pattern-mode model with a manual clock, so the frames below are
  // predictable.
  rootPort.setModel(std::make_shared<kelsim::DeviceModel>(config, clock));
  // createInstance resolves identifiers from a scan, so one runs first.
  scan();
  auto device = enumerator.createInstance("USB:1-0-2");
  EXPECT_FALSE(rootPort.interfaceClaimed()) << "created closed";
  device->open();
  EXPECT_EQ(device->getIdentifier(), "USB:1-0-2");
  EXPECT_EQ(device->getDeviceParameter(6), 1024);
  char serial[1024];
  device->getSerialNumber(serial);
  EXPECT_STREQ(serial, "TarnKEL@KS000001");

  // 4-byte frames: one transfer carries at most 512 of them over USB.
  int ids[] = {TARNKEL_SENSOR(63), TARNKEL_TRIGGER};
  device->setupInputFrame(ids, 2);
  device->startDataAcquisition(false, 1000.0f, -1);
  // 600 frames at 1 kHz arrive, with 1024 * 2 / 4 = 512 per read. The second read returns the
  // remaining 88, the last of them frame 599.
  clock->advance(600 * 1000000LL);
  std::vector<float> values(600 * TARNKEL_FRAME_VALUES);
  std::vector<int> io(600 * TARNKEL_FRAME_IO_VALUES);
  ASSERT_EQ(device->readNonBlocking(values.data(), io.data(), -1), 512);
  ASSERT_EQ(device->readNonBlocking(values.data(), io.data(), -1), 88);
  // Slot 87 of the second read holds frame 599's trigger word.
  EXPECT_EQ(io[87 * TARNKEL_FRAME_IO_VALUES + 3], kelsim::patternWord(599, 0xE000));
  device->stopDataAcquisition();
  device->close();
  // close releases the claimed interface.
  EXPECT_FALSE(rootPort.interfaceClaimed());
  EXPECT_TRUE(rootPort.model()->violations().empty());
}

TEST_F(UsbEnumeration, identifiers_stay_valid_while_the_device_stays_in_its_socket) {
  scan();
  // Two scans in a row: the identifier text still resolves after the newer one.
  scan();
  EXPECT_NO_THROW(enumerator.createInstance("USB:1-0-2")) << "from the newer scan, same text";

  // After unplug, only the hub device is listed and the old identifier no longer resolves. reset
  // plugs the device back in, and both resolve again.
  rootPort.unplug();
  EXPECT_EQ(identifiers(), (std::vector<std::string>{"USB:1-0-1-4"}));
  expectThrowWith<std::runtime_error>([&] { enumerator.createInstance("USB:1-0-2"); },
                                      "Invalid identifier.");
  bus.reset();
  EXPECT_EQ(identifiers(), BothDevices);
  EXPECT_NO_THROW(enumerator.createInstance("USB:1-0-2"));
}

TEST_F(UsbEnumeration, firmware_2_is_listed_but_refused) {
  kelsim::DeviceConfig config;
  config.identity.firmwareMajor = 2;
  config.identity.firmwareMinor = 7;
  // Firmware 2.7 on the root port is still listed with its version as the second sorted entry.
  // Creating it throws, while the other device still creates.
  rootPort.setModel(std::make_shared<kelsim::DeviceModel>(config));
  const auto list = scan();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1].version, "2.7");
  expectThrowWith<std::runtime_error>([&] { enumerator.createInstance("USB:1-0-2"); },
                                      "The firmware of this device is not supported.");
  EXPECT_NO_THROW(enumerator.createInstance("USB:1-0-1-4"));
}
