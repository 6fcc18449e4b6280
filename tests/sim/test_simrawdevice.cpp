// The library's framing against the simulated device, through the in-process
// RawDevice adaptor.
#include "simrawdevice.h"

#include "sim/devicemodel.h"
#include "wirekit/devices.h"

#include <gtest/gtest.h>

#include <stdexcept>

using kelsim::Link;
using testsupport::SimRawDevice;

namespace {

// Handshake offset. The device answers a challenge c with c + K and expects the confirmation c +
// 2K, both in 32-bit unsigned arithmetic.
constexpr uint32_t K = 613029;

struct Connected {
  // The TCP link gets 8-byte request headers and USB 64-byte ones, matching the wire tests'
  // requests. 8192 matches the largest payload length the device accepts.
  Connected(Link link, kelsim::DeviceConfig config = {})
      : model(std::make_shared<kelsim::DeviceModel>(config)),
        raw(std::make_shared<SimRawDevice>(model, link)),
        device(wirekit::createProtocolDevice(raw, link == Link::Tcp ? 8 : 64, 64, 8192)) {
    // The log callback is installed before open(), so anything the adaptor reports while opening
    // is captured. It captures this, so a Connected must not be copied or moved once built.
    raw->log = [this](const std::string& line) { log.push_back(line); };
    raw->open();
  }
  std::vector<std::string> log;
  std::shared_ptr<kelsim::DeviceModel> model;
  std::shared_ptr<SimRawDevice> raw;
  std::shared_ptr<wirekit::ProtocolDevice> device;
};

} // namespace

TEST(SimRawDevice, tcp_handshake_then_firmware_through_the_library_framing) {
  Connected c(Link::Tcp);
  EXPECT_EQ(c.raw->getConnectionType(), wirekit::ConnectionNetwork);
  c.device->writeRegister(0, 0xFFFFFFF0u);
  // The answer wraps: 0xFFFFFFF0 + 613029 is 613013 modulo 2^32. The library read must return the
  // same wrapped value.
  EXPECT_EQ(c.device->readRegister(0), 0xFFFFFFF0u + K);
  c.device->writeRegister(0, 0xFFFFFFF0u + 2 * K);
  // Only after the c + 2K confirmation does a firmware read succeed. 0x00010400 is version 1.4.
  EXPECT_EQ(c.device->readRegister(0xF0000004), 0x00010400u);
  EXPECT_TRUE(c.log.empty());
}

TEST(SimRawDevice, usb_needs_no_handshake_and_reports_its_ids) {
  Connected c(Link::Usb);
  // The vendor id is set after open(), so getIntProperty(0) reports the field as it stands when
  // queried.
  c.raw->vendorId = 0x1234;
  EXPECT_EQ(c.raw->getConnectionType(), wirekit::ConnectionUsb);
  EXPECT_EQ(c.raw->getIntProperty(0), 0x1234);
  EXPECT_EQ(c.raw->getIntProperty(1), 0x3203);
  EXPECT_EQ(c.device->readRegister(0xF0000004), 0x00010400u);
}

TEST(SimRawDevice, long_identification_read_is_split_and_still_lands_in_the_block) {
  kelsim::DeviceConfig config;
  config.identity.configured = false;
  Connected c(Link::Usb, config);
  std::vector<uint8_t> length(2);
  // Reading just the two length bytes first mirrors the library's identification sequence. The
  // length is little-endian.
  c.device->readBlock(0xF0000008, length.data(), 2, 0);
  const int l = length[0] | length[1] << 8;
  ASSERT_EQ(l, 0xFFFF);
  std::vector<uint8_t> block(l + 6);
  // L + 6 is 65541 bytes, well over the 8192-byte payload limit, so the ProtocolDevice must split
  // it into several requests. The last four bytes still hold the device id digits 3, 2, 0, 3.
  c.device->readBlock(0xF0000008, block.data(), l + 6, 0);
  EXPECT_EQ(std::vector<uint8_t>(block.end() - 4, block.end()), (std::vector<uint8_t>{3, 2, 0, 3}));
  EXPECT_TRUE(c.log.empty());
}

TEST(SimRawDevice, unanswered_read_fails_like_a_time_out_and_reopen_starts_afresh) {
  kelsim::DeviceConfig config;
  // With muteAfterRequests 0 the device never answers, so the library's read has to give up.
  config.faults.muteAfterRequests = 0;
  Connected c(Link::Usb, config);
  EXPECT_THROW(c.device->readRegister(0xF0000004), std::runtime_error);
  // The failed read leaves the adaptor closed, and a second read fails again instead of hanging.
  EXPECT_FALSE(c.raw->isOpen());
  EXPECT_THROW(c.device->readRegister(0xF0000004), std::runtime_error);
  c.model->setFaults({});
  c.raw->open();
  EXPECT_EQ(c.device->readRegister(0xF0000004), 0x00010400u);
  // Clearing the faults and reopening makes replies flow again. openCount counts both the
  // constructor's open and this one.
  EXPECT_EQ(c.raw->openCount(), 2);
}

TEST(SimRawDevice, violation_closes_the_connection_in_strict_mode) {
  Connected c(Link::Tcp);
  try {
    // No handshake was done, so strict mode closes the link and the library sees end of file.
    c.device->readRegister(0xF0000004);
    FAIL() << "read before the handshake was answered";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "End of file");
  }
  // Exactly one log line, naming the violation.
  ASSERT_EQ(c.log.size(), 1u);
  EXPECT_NE(c.log[0].find("access before the handshake"), std::string::npos);
}
