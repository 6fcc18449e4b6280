// Enumeration and creation of device objects, on a scripted USB bus and a
// scripted network device.
#include "devicefixture.h"
#include "tarnkelenumerator.h"

#include <cstring>

using namespace testsupport;

namespace {

// Version words as the firmware register holds them; the tests show 0x00010400 listed as "1.4",
// 0x00010000 as "1.0" and 0x00020300 as "2.3".
constexpr uint32_t Version1_4 = 0x00010400;
constexpr uint32_t Version2_0 = 0x00020000;

// Identification block: serial text, then the device id as four hex digits.
Bytes identification(const std::string& serial, int deviceId) {
  // The serial length comes first from le16, then the serial bytes, then one byte per hex digit of
  // the id, most significant first: 0x3203 gives 3, 2, 0, 3, so "A12345" makes 2 + 6 + 4 = 12
  // bytes.
  Bytes block = le16(uint16_t(serial.size()));
  block.insert(block.end(), serial.begin(), serial.end());
  for (int shift : {12, 8, 4, 0})
    block.push_back(uint8_t((deviceId >> shift) & 0xF));
  return block;
}

// One device on the scripted USB bus.
struct UsbDevice {
  UsbDevice(const std::string& id, int vendorId, int productId, uint32_t version)
      : vendorId(vendorId), productId(productId) {
    fake.raw->uniqueId = id;
    fake.setRegister(0xF0000004, version);
  }
  RegisterFake fake{wirekit::ConnectionUsb};
  int vendorId;
  int productId;
};

// Scripted bus: scan lists the plugged devices in plug order, or throws while fails is set, and
// endpoints records each endpoint pair the enumerator asks for.
struct Bus {
  std::vector<std::shared_ptr<UsbDevice>> devices;
  std::vector<std::pair<int, int>> endpoints;
  bool fails = false;

  // The defaults give a device that gets listed: firmware 1.4, the maker's vendor id and product
  // 0x3203.
  std::shared_ptr<UsbDevice> plug(const std::string& id, uint32_t version = Version1_4,
                                  int vendorId = MakerUsbVendorId, int productId = 0x3203) {
    devices.push_back(std::make_shared<UsbDevice>(id, vendorId, productId, version));
    return devices.back();
  }

  std::vector<Enumerator::UsbCandidate> scan() {
    if (fails) throw std::runtime_error("Enumeration failed: LIBUSB_ERROR_IO");
    std::vector<Enumerator::UsbCandidate> candidates;
    for (const auto& device : devices) {
      auto raw = device->fake.raw;
      candidates.push_back(
          {device->vendorId, device->productId, [this, raw](uint8_t out, uint8_t in) {
             endpoints.emplace_back(out, in);
             return std::shared_ptr<wirekit::RawDevice>(raw);
           }});
    }
    return candidates;
  }
};

struct EnumeratorTest : testing::Test {
  Bus bus;
  RegisterFake network;
  std::vector<std::pair<std::string, int>> connects;
  // The enumerator gets the bus scan and a connect function; connect records each host and port
  // and always returns the same network fake.
  Enumerator enumerator{[this] { return bus.scan(); },
                        [this](const std::string& host, int port) {
                          connects.emplace_back(host, port);
                          return std::shared_ptr<wirekit::RawDevice>(network.raw);
                        }};

  struct Entry {
    std::string identifier;
    int type = 0;
    std::string version;
  };
  // The buffers start full of 'x', so the checks show that the enumerator writes a terminator into
  // the last byte instead of leaving the filler there.
  Entry entry(int index) {
    char identifier[1024], version[1024];
    std::memset(identifier, 'x', sizeof identifier);
    std::memset(version, 'x', sizeof version);
    Entry e;
    enumerator.getIdentifier(index, identifier, &e.type, version);
    EXPECT_EQ(identifier[1023], 0);
    EXPECT_EQ(version[1023], 0);
    e.identifier = identifier;
    e.version = version;
    return e;
  }
};

} // namespace

// ---- USB -------------------------------------------------------------------

TEST_F(EnumeratorTest, lists_only_the_makers_supported_devices_in_bus_order) {
  bus.plug("USB:1-0-3");
  bus.plug("USB:1-0-4", Version1_4, 0x1234);                   // another vendor
  bus.plug("USB:1-0-5", Version1_4, MakerUsbVendorId, 0x3204); // unknown product
  bus.plug("USB:2-0-1", 0x00010000);
  bus.plug("USB:2-0-2")->fake.raw->failNextWrite = true; // cannot be read
  // Of five plugged devices only USB:1-0-3 and USB:2-0-1 pass: another vendor, an unknown product
  // and a failed read are left out, while firmware 1.0 still counts.
  ASSERT_EQ(enumerator.enumerate(TARNKEL_DEVICE_TYPE_ALL), 2);

  const auto first = entry(0);
  EXPECT_EQ(first.identifier, "USB:1-0-3");
  EXPECT_EQ(first.type, TARNKEL_DEVICE_TYPE_TARNKEL);
  EXPECT_EQ(first.version, "1.4");
  EXPECT_EQ(entry(1).identifier, "USB:2-0-1");
  EXPECT_EQ(entry(1).version, "1.0");
}

TEST_F(EnumeratorTest, a_scan_reads_the_firmware_version_and_closes_again) {
  auto device = bus.plug("USB:1-0-3");
  enumerator.enumerate(TARNKEL_DEVICE_TYPE_USB);
  // The scan does one 4-byte read of the version register, opens the device once, closes it again,
  // and requests endpoint 2 for out and 1 for in.
  EXPECT_EQ(device->fake.log(), (AccessLog{read(0xF0000004, 4)}));
  EXPECT_EQ(device->fake.raw->openCount, 1);
  EXPECT_FALSE(device->fake.raw->isOpen);
  EXPECT_EQ(bus.endpoints, (std::vector<std::pair<int, int>>{{2, 1}}));
}

TEST_F(EnumeratorTest, device_type_filter) {
  bus.plug("USB:1-0-3");
  // A USB device matches the all, USB and device-specific types; another type value and 0 list
  // nothing.
  const std::pair<int, int> cases[] = {{TARNKEL_DEVICE_TYPE_ALL, 1},
                                       {TARNKEL_DEVICE_TYPE_USB, 1},
                                       {TARNKEL_DEVICE_TYPE_TARNKEL, 1},
                                       {int(0x9E210002), 0},
                                       {0, 0}};
  for (const auto& [type, count] : cases)
    EXPECT_EQ(enumerator.enumerate(type), count) << std::hex << type;
}

TEST_F(EnumeratorTest, enumeration_indexes_outside_the_list) {
  EXPECT_EQ(enumerator.enumerate(TARNKEL_DEVICE_TYPE_ALL), 0);
  char identifier[1024], version[1024];
  int type = 0;
  // On an empty list both 0 and -1 lie outside it; with one device listed, 1 does too.
  for (int index : {0, -1}) {
    expectThrowWith<std::runtime_error>(
        [&] { enumerator.getIdentifier(index, identifier, &type, version); },
        "Invalid enumeration index.");
  }
  bus.plug("USB:1-0-3");
  enumerator.enumerate(TARNKEL_DEVICE_TYPE_ALL);
  expectThrowWith<std::runtime_error>(
      [&] { enumerator.getIdentifier(1, identifier, &type, version); },
      "Invalid enumeration index.");
}

TEST_F(EnumeratorTest, scan_failures_pass_to_the_caller) {
  // The scan's own exception reaches the caller unchanged.
  bus.fails = true;
  expectThrowWith<std::runtime_error>([&] { enumerator.enumerate(TARNKEL_DEVICE_TYPE_ALL); },
                                      "Enumeration failed: LIBUSB_ERROR_IO");
}

TEST_F(EnumeratorTest, usb_instance_for_a_listed_identifier_is_not_opened) {
  auto device = bus.plug("USB:1-0-3", 0x00010000);
  enumerator.enumerate(TARNKEL_DEVICE_TYPE_ALL);
  // Creating the object from a listed identifier does not open the device.
  auto object = enumerator.createInstance("USB:1-0-3");
  ASSERT_TRUE(object);
  EXPECT_EQ(device->fake.raw->openCount, 1) << "only the scan opened it";
  EXPECT_EQ(object->getIdentifier(), "USB:1-0-3");

  // Firmware 1.0: minor version 0, so port 1 reads 0 without device access.
  object->open();
  const size_t mark = device->fake.mark();
  EXPECT_EQ(object->readDigitalPort(TARNKEL_DIGITAL_PORT_1), 0);
  EXPECT_TRUE(device->fake.since(mark).empty());
  // Parameter 6 reads 1024 at firmware 1.0, while the network device at 1.4 below reports 2048.
  EXPECT_EQ(object->getDeviceParameter(6), 1024);
}

TEST_F(EnumeratorTest, unknown_and_stale_identifiers) {
  // The device itself outlives the bus entry: objects made from it keep its connection.
  const auto moved = bus.plug("USB:1-0-3");
  // Before any scan, no identifier is known.
  expectThrowWith<std::runtime_error>([&] { enumerator.createInstance("USB:1-0-3"); },
                                      "Invalid identifier.");
  enumerator.enumerate(TARNKEL_DEVICE_TYPE_ALL);
  // Identifiers must match exactly; a trailing space is enough to refuse one.
  expectThrowWith<std::runtime_error>([&] { enumerator.createInstance("USB:1-0-3 "); },
                                      "Invalid identifier.");
  auto before = enumerator.createInstance("USB:1-0-3");

  // The device moved to another socket: its old identifier is gone.
  bus.devices.clear();
  bus.plug("USB:1-0-4");
  enumerator.enumerate(TARNKEL_DEVICE_TYPE_ALL);
  expectThrowWith<std::runtime_error>([&] { enumerator.createInstance("USB:1-0-3"); },
                                      "Invalid identifier.");
  EXPECT_NO_THROW(before->open()) << "objects made earlier keep their connection";

  // Same socket after a new scan: the same identifier works again.
  bus.devices.clear();
  bus.plug("USB:1-0-3");
  enumerator.enumerate(TARNKEL_DEVICE_TYPE_ALL);
  EXPECT_TRUE(enumerator.createInstance("USB:1-0-3"));
}

TEST_F(EnumeratorTest, usb_firmware_2_is_refused) {
  bus.plug("USB:1-0-3", Version2_0);
  // Firmware 2.0 is still listed with its version; only creating an instance refuses it.
  ASSERT_EQ(enumerator.enumerate(TARNKEL_DEVICE_TYPE_ALL), 1);
  EXPECT_EQ(entry(0).version, "2.0");
  expectThrowWith<std::runtime_error>([&] { enumerator.createInstance("USB:1-0-3"); },
                                      "The firmware of this device is not supported.");
}

// ---- Network ---------------------------------------------------------------

TEST_F(EnumeratorTest, network_instance_is_verified_and_closed_again) {
  network.raw->uniqueId = "127.0.0.1:5000";
  network.setBlock(0xF0000008, identification("A12345", 0x3203));
  network.setRegister(0xF0000004, Version1_4);
  char version[1024];
  std::memset(version, 'x', sizeof version);
  // Network creation connects, verifies the id and the firmware, writes the version text and
  // closes the connection again before returning.
  auto object = enumerator.createInstance("127.0.0.1", 5000, TARNKEL_DEVICE_TYPE_TARNKEL, version);
  ASSERT_TRUE(object);
  EXPECT_EQ(std::string(version), "1.4");
  EXPECT_EQ(version[1023], 0);
  EXPECT_EQ(connects, (std::vector<std::pair<std::string, int>>{{"127.0.0.1", 5000}}));
  EXPECT_FALSE(network.raw->isOpen);

  const AccessLog log = network.log();
  // Six accesses in all, and only the last three are checked: the two-byte length of the
  // identification block, a 12-byte read of the block, then the version register.
  ASSERT_EQ(log.size(), 6u);
  EXPECT_EQ(AccessLog(log.begin() + 3, log.end()),
            (AccessLog{read(0xF0000008, 2), read(0xF0000008, 12), read(0xF0000004, 4)}));

  // Opening the object handshakes again on the same connection.
  object->open();
  // One open comes from creation and one from open.
  EXPECT_EQ(network.raw->openCount, 2);
  EXPECT_EQ(object->getDeviceParameter(6), 2048);
}

TEST_F(EnumeratorTest, network_handshake_failure_reads_nothing_more) {
  network.handshakeError = 1;
  // The initial text shows that a failed creation leaves the buffer as it was.
  char version[1024] = "untouched";
  expectThrowWith<std::runtime_error>(
      [&] { enumerator.createInstance("127.0.0.1", 5000, TARNKEL_DEVICE_TYPE_TARNKEL, version); },
      "Handshake failed.");
  const AccessLog log = network.log();
  // After a failed handshake nothing more is read: the log ends with its second access, a 4-byte
  // read at address 0.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1], read(0, 4));
  EXPECT_EQ(std::string(version), "untouched");
}

TEST_F(EnumeratorTest, network_device_with_another_id_is_refused) {
  network.setBlock(0xF0000008, identification("", 0x1A2B));
  char version[1024] = "untouched";
  expectThrowWith<std::runtime_error>(
      [&] { enumerator.createInstance("::1", 7, TARNKEL_DEVICE_TYPE_TARNKEL, version); },
      "Device has different device id than the expected (0x1a2b)");
  EXPECT_EQ(std::string(version), "untouched");
}

TEST_F(EnumeratorTest, network_firmware_2_is_refused_after_writing_its_version) {
  network.setBlock(0xF0000008, identification("S", 0x3203));
  network.setRegister(0xF0000004, 0x00020300);
  char version[1024];
  std::memset(version, 'x', sizeof version);
  expectThrowWith<std::runtime_error>(
      [&] { enumerator.createInstance("127.0.0.1", 5000, TARNKEL_DEVICE_TYPE_TARNKEL, version); },
      "The firmware of this device is not supported.");
  // Here the version "2.3" is written before the refusal, and every byte after it to the end of
  // the buffer is zeroed; the connection is closed again.
  EXPECT_EQ(std::string(version), "2.3");
  EXPECT_TRUE(std::all_of(version + 3, version + 1024, [](char c) { return c == 0; }));
  EXPECT_FALSE(network.raw->isOpen);
}

TEST_F(EnumeratorTest, network_types_other_than_the_device_are_refused_before_connecting) {
  char version[1024] = {};
  // Only the device's own type is accepted for a network address; all, USB and 0 are refused
  // before any connect.
  for (int type : {TARNKEL_DEVICE_TYPE_ALL, TARNKEL_DEVICE_TYPE_USB, 0})
    expectThrowWith<std::runtime_error>(
        [&] { enumerator.createInstance("127.0.0.1", 5000, type, version); },
        "Internal error: Invalid device id getting information.");
  EXPECT_TRUE(connects.empty());
}
