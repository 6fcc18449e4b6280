// The USB transport over the real libusb, against the emulated bus of
// support/usbemu.h (run by ctest under umockdev's preload library).
#include "sim/devicemodel.h"
#include "usbemu.h"
#include "wirekit/devices.h"
#include "wirekit/libusb.h"
#include "messages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <numeric>
#include <ostream>
#include <stdexcept>

using usbemu::Bytes;
using usbemu::EmulatedBus;
using Clock = std::chrono::steady_clock;

using testsupport::messageOf;

namespace {


// Bytes counting up from `first` and wrapping past 255 because the element type is uint8_t, so
// pattern(4) is 01 02 03 04 and pattern(512) repeats. Tests compare replies against it to catch
// reordered or shifted data.
Bytes pattern(size_t size, uint8_t first = 1) {
  Bytes b(size);
  std::iota(b.begin(), b.end(), first);
  return b;
}

// The identifiers are sorted so the checks do not depend on the order in which libusb lists
// devices.
std::vector<std::string> identifiers(const std::vector<wirekit::LibUsbEnumeratedDevice>& list) {
  std::vector<std::string> ids;
  for (const auto& e : list)
    ids.push_back(e.identifier);
  std::sort(ids.begin(), ids.end());
  return ids;
}

// The bus is reset before and after each test, so each test starts from the default emulated
// devices and leaves no refusals, stalls or queued replies behind.
class Usb : public ::testing::Test {
protected:
  void SetUp() override { bus.reset(); }
  void TearDown() override { bus.reset(); }

  // A closed connection to the listed device with that identifier.
  std::shared_ptr<wirekit::RawDevice> connection(const std::string& id) {
    // Each call enumerates afresh, so the connection wraps the libusb device as it is listed now.
    // An identifier that is not listed throws, and the test fails at once instead of running on an
    // empty pointer.
    for (const auto& e : wirekit::enumerateUsbDevices())
      if (e.identifier == id) return wirekit::createUsbDevice(e, 2, 1);
    throw std::runtime_error("not enumerated: " + id);
  }

  EmulatedBus& bus = EmulatedBus::instance();
  // Most tests drive this device on the root port; only the hub test and the simulator test reach
  // the device behind the hub.
  usbemu::EmulatedDevice& device = bus.kelOnRootPort();
};

} // namespace

// Only the two devices whose interface could be claimed are listed. Enumeration claims each device
// and releases it again, which leaves the root-port device with a release count of exactly 1.
TEST_F(Usb, enumeration_lists_claimable_devices_by_port_path) {
  const auto list = wirekit::enumerateUsbDevices();
  // Root hub, hub and the HID device are held by their drivers.
  EXPECT_EQ(identifiers(list), (std::vector<std::string>{"USB:1-0-1-4", "USB:1-0-2"}));
  for (const auto& e : list) {
    EXPECT_EQ(e.vendorId, usbemu::KelVendorId);
    EXPECT_EQ(e.productId, usbemu::KelProductId);
  }
  // Each device was claimed to find out, and released again.
  EXPECT_FALSE(bus.kelBehindHub().interfaceClaimed());
  EXPECT_FALSE(device.interfaceClaimed());
  EXPECT_EQ(device.releaseCount(), 1);
}

// Identity, connection type, the default timeout of 1000 and the integer properties are all read
// without open(). Property 2 reads 0, and the interface stays unclaimed throughout.
TEST_F(Usb, connection_reports_identity_without_opening) {
  auto c = connection(EmulatedBus::BehindHubId);
  EXPECT_EQ(c->getUniqueId(), "USB:1-0-1-4");
  EXPECT_EQ(c->getConnectionType(), wirekit::ConnectionUsb);
  EXPECT_EQ(c->getTimeout(), 1000);
  EXPECT_EQ(c->getIntProperty(0), 0x4B45);
  EXPECT_EQ(c->getIntProperty(1), 0x3203);
  EXPECT_EQ(c->getIntProperty(2), 0);
  EXPECT_FALSE(bus.kelBehindHub().interfaceClaimed());
}

// One way of making the root-port device unavailable: `make` applies the fault, and `openMessage`
// is the exact text that open() must then throw.
struct Unavailable {
  const char* name;
  void (*make)(usbemu::EmulatedDevice&);
  const char* openMessage;
  // An unplugged device comes back as a new libusb device: only a fresh
  // enumeration reaches it again.
  bool entrySurvives;
};

// This gives gtest a readable name for the parameter in failure output, instead of a byte dump of
// the struct.
void PrintTo(const Unavailable& u, std::ostream* os) { *os << u.name; }

class UsbUnavailable : public Usb, public ::testing::WithParamInterface<Unavailable> {};

TEST_P(UsbUnavailable, device_is_left_out_and_open_names_the_libusb_error) {
  // The connection is made before the fault, so its entry predates the fault. Enumeration must
  // then leave the faulty device out, and open() must report the libusb error by name.
  auto c = connection(EmulatedBus::OnRootPortId);
  GetParam().make(device);

  EXPECT_EQ(identifiers(wirekit::enumerateUsbDevices()), (std::vector<std::string>{"USB:1-0-1-4"}));
  EXPECT_EQ(messageOf([&] { c->open(); }), GetParam().openMessage);

  bus.reset();
  // After bus.reset() clears the fault, a busy device can be opened through its old entry. An
  // unplugged device needs a new entry from a fresh enumeration.
  if (!GetParam().entrySurvives) c = connection(EmulatedBus::OnRootPortId);
  EXPECT_NO_THROW(c->open());
  EXPECT_TRUE(device.interfaceClaimed());
}

// Each instance is named after the `name` field, for example UsbUnavailable/claimed_elsewhere.
INSTANTIATE_TEST_SUITE_P(
    Causes, UsbUnavailable,
    ::testing::Values(
        Unavailable{"claimed_elsewhere", [](usbemu::EmulatedDevice& d) { d.refuseClaims(EBUSY); },
                    "Can't claim device (run as root or adjust udev rules): LIBUSB_ERROR_BUSY",
                    true},
        Unavailable{"unplugged", [](usbemu::EmulatedDevice& d) { d.unplug(); },
                    "Can't open device: LIBUSB_ERROR_NO_DEVICE", false}),
    [](const ::testing::TestParamInfo<Unavailable>& info) { return info.param.name; });

// The responder reverses each OUT transfer. So the 128-byte request must go out as one transfer
// holding exactly those bytes, and the read must return them in reverse order.
TEST_F(Usb, writes_go_out_on_endpoint_2_and_reads_come_from_0x81) {
  // The device answers every OUT transfer with its bytes reversed.
  device.setResponder([](const Bytes& out) { return Bytes(out.rbegin(), out.rend()); });
  auto c = connection(EmulatedBus::OnRootPortId);
  c->open();

  const Bytes request = pattern(128);
  c->write(request.data(), int(request.size()));
  Bytes reply(128);
  c->read(reply.data(), int(reply.size()));

  EXPECT_EQ(device.outTransfers(), std::vector<Bytes>{request});
  EXPECT_EQ(reply, Bytes(request.rbegin(), request.rend()));
}

// The device sends the 1024 bytes in two transfers, so read() has to keep receiving until the
// whole buffer is filled.
TEST_F(Usb, read_is_completed_from_two_partial_transfers) {
  auto c = connection(EmulatedBus::OnRootPortId);
  c->open();
  const Bytes answer = pattern(1024);
  device.splitNextReply(100);
  device.queueIn(answer);
  Bytes got(answer.size());
  c->read(got.data(), int(got.size()));
  EXPECT_EQ(got, answer);
}

// Covers two ways a reply can exceed the request: a packet larger than the buffer, which libusb
// itself rejects, and a reported length larger than the buffer, which the transport must refuse.
TEST_F(Usb, answer_beyond_the_request_is_never_taken_as_data) {
  auto c = connection(EmulatedBus::OnRootPortId);
  c->open();
  Bytes got(64);

  // A 512-byte packet into a 64-byte buffer: the host controller reports babble.
  device.queueIn(pattern(512));
  EXPECT_EQ(messageOf([&] { c->read(got.data(), 64); }),
            "Failed to read data from device (using bulk transfer).: LIBUSB_ERROR_OVERFLOW");

  // A count beyond the buffer is refused rather than used.
  device.overreportNextReply(16);
  device.queueIn(pattern(64));
  try {
    c->read(got.data(), 64);
    ADD_FAILURE() << "an over-long transfer was accepted";
  } catch (const std::logic_error& e) {
    // The expected text is compared exactly as the transport produces it.
    EXPECT_STREQ(e.what(), "Invalid transfer size (to much transferred).");
  }
}

TEST_F(Usb, transfer_failures_name_the_direction_and_libusb_error) {
  auto c = connection(EmulatedBus::OnRootPortId);
  c->open();
  Bytes buffer(64);

  // Short time-outs: libusb spins while a transfer on an emulated node waits.
  c->setTimeout(100);
  const auto start = Clock::now();
  EXPECT_EQ(messageOf([&] { c->read(buffer.data(), 64); }),
            "Failed to read data from device (using bulk transfer).: LIBUSB_ERROR_TIMEOUT");
  // The lower bound of 95 ms leaves timer slack below the 100 ms timeout. It shows that the read
  // waited out its timeout rather than failing early.
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(95));

  // A stall on the OUT endpoint surfaces as LIBUSB_ERROR_PIPE in the write message.
  device.stallNext(usbemu::KelOutEndpoint);
  EXPECT_EQ(messageOf([&] { c->write(buffer.data(), 64); }),
            "Failed to write data to device (using bulk transfer).: LIBUSB_ERROR_PIPE");

  // The connection survives both and still moves data.
  device.queueIn(pattern(64));
  EXPECT_NO_THROW(c->read(buffer.data(), 64));
  EXPECT_EQ(buffer, pattern(64));
}

// Zero-length packets keep arriving for 3 s. The read must still end close to its 100 ms timeout:
// under 1000 ms shows it does not start a new wait for each empty packet.
TEST_F(Usb, endless_zero_length_packets_end_in_the_time_out) {
  auto c = connection(EmulatedBus::OnRootPortId);
  c->open();
  c->setTimeout(100);
  // Long enough that a read which keeps continuing would overrun its time-out by far.
  device.sendEmptyPackets(std::chrono::seconds(3));
  Bytes buffer(64);
  const auto start = Clock::now();
  EXPECT_EQ(messageOf([&] { c->read(buffer.data(), 64); }),
            "Failed to read data from device (using bulk transfer).: LIBUSB_ERROR_TIMEOUT");
  const auto took = Clock::now() - start;
  EXPECT_GE(took, std::chrono::milliseconds(95));
  EXPECT_LT(took, std::chrono::milliseconds(1000));
}

// Release counts traced: 1 from enumeration; 2 after the first close, since the second close
// releases nothing; 3 after opening twice, since the second open drops the first claim; 4 after
// the object is destroyed while open. Closing a connection that was never opened does not throw,
// and a timeout set before open() is kept.
TEST_F(Usb, close_releases_once_and_destruction_releases_an_open_device) {
  auto c = connection(EmulatedBus::OnRootPortId);
  EXPECT_NO_THROW(c->close());
  c->setTimeout(300);
  c->open();
  EXPECT_TRUE(device.interfaceClaimed());
  c->close();
  c->close();
  EXPECT_FALSE(device.interfaceClaimed());
  EXPECT_EQ(device.releaseCount(), 2) << "one for enumeration, one for close";

  c->open();
  c->open();
  EXPECT_EQ(device.releaseCount(), 3) << "re-open releases the previous claim";
  EXPECT_EQ(c->getTimeout(), 300);
  c.reset();
  EXPECT_FALSE(device.interfaceClaimed());
  EXPECT_EQ(device.releaseCount(), 4);
}

// Without open(), read and write throw logic_error, and no transfer reaches the device.
TEST_F(Usb, transfers_on_a_closed_connection_are_refused) {
  auto c = connection(EmulatedBus::OnRootPortId);
  uint8_t byte = 0;
  EXPECT_THROW(c->read(&byte, 1), std::logic_error);
  EXPECT_THROW(c->write(&byte, 1), std::logic_error);
  EXPECT_TRUE(device.outTransfers().empty());
}

class UsbWithSimulator : public Usb, public ::testing::WithParamInterface<const char*> {};

TEST_P(UsbWithSimulator, registers_and_blocks_reach_the_simulated_device) {
  // The protocol layer is built over a connection from the fixture. This test runs once for each
  // of the two emulated devices.
  auto dev = wirekit::createProtocolDevice(connection(GetParam()), 64, 64, 8192);
  dev->device->open();
  EXPECT_EQ(dev->readRegister(0xF0000004), 0x00010400u) << "firmware 1.4";

  // Identification: length L, L bytes of serial text, four id digits.
  uint8_t length[2] = {};
  dev->readBlock(0xF0000008, length, 2, 0);
  // The length is little-endian: bytes 0C 00 give l = 12. The bound keeps a bad length from making
  // a huge buffer.
  const int l = length[0] | length[1] << 8;
  ASSERT_LT(l, 1000);
  // The block holds 2 length bytes, then l bytes of text, then 4 digit bytes, so its size is l +
  // 6.
  Bytes block(size_t(l) + 6);
  // The reply arrives in two transfers, as a device may send it.
  usbemu::EmulatedDevice& emulated = GetParam() == std::string(EmulatedBus::BehindHubId)
                                         ? bus.kelBehindHub()
                                         : bus.kelOnRootPort();
  emulated.splitNextReply(3);
  dev->readBlock(0xF0000008, block.data(), int(block.size()), 0);
  // Each of the four bytes is a digit from 0 to 15, weighted 4096, 256, 16 and 1. The result must
  // equal the value of property 1 in the identity test.
  EXPECT_EQ(block[l + 2] * 4096 + block[l + 3] * 256 + block[l + 4] * 16 + block[l + 5], 0x3203);

  const Bytes mask = {0x01, 0x00, 0x08, 0x07, 0xC0, 0x01};
  dev->writeBlock(0x18, mask.data(), int(mask.size()), 0);
  // Writes get no answer; a read after one shows that it has landed.
  EXPECT_EQ(dev->readRegister(0x08), 0u) << "FIFO empty while stopped";
  // The six bytes land as big-endian 16-bit words: 01 00 gives 0x0100, 08 07 gives 0x0807 and C0
  // 01 gives 0xC001.
  EXPECT_EQ(emulated.model()->state().inputMask, (std::vector<uint16_t>{0x0100, 0x0807, 0xC001}));
  // The simulated device recorded no protocol violations during the whole exchange.
  EXPECT_TRUE(emulated.model()->violations().empty());
  dev->device->close();
}

INSTANTIATE_TEST_SUITE_P(Devices, UsbWithSimulator,
                         ::testing::Values(EmulatedBus::BehindHubId, EmulatedBus::OnRootPortId),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           // The test names read behind_hub and on_root_port, instead of the raw
                           // identifier strings.
                           return std::string(info.param) == EmulatedBus::BehindHubId
                                      ? "behind_hub"
                                      : "on_root_port";
                         });
