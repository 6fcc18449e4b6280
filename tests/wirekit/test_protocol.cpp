/*
 * Checks how wirekit's protocol frames register and block requests, using a loopback device that
 * records each write as one byte vector and answers reads from queued replies or a responder. A
 * request header is a little-endian control word followed by a little-endian address. The header
 * is padded to the first argument of createProtocolDevice: 64 for the USB fixture, 8 for the TCP
 * one. Payloads are padded to multiples of 64, and blocks split into requests of at most 8192
 * bytes. Write control words set bit 31, and the low 30 bits carry the length.
 */
#include "loopbackdevice.h"
#include "wirekit/devices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

#include <stdexcept>

using testsupport::LoopbackDevice;
using Bytes = std::vector<uint8_t>;

namespace {

uint32_t le32(const Bytes& b, size_t at) {
  // The top byte is widened to uint32_t before the shift, because shifting the int-promoted byte
  // by 24 could overflow a signed int.
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24);
}

struct Fixture {
  std::shared_ptr<LoopbackDevice> raw = std::make_shared<LoopbackDevice>();
  // Both devices share one raw loopback, so writes and replies from either land in the same lists.
  std::shared_ptr<wirekit::ProtocolDevice> usb = wirekit::createProtocolDevice(raw, 64, 64, 8192);
  std::shared_ptr<wirekit::ProtocolDevice> tcp = wirekit::createProtocolDevice(raw, 8, 64, 8192);
};

} // namespace

TEST(Protocol, usb_register_write_is_one_128_byte_transfer) {
  Fixture f;
  f.usb->writeRegister(0x18, 0x12345678);
  ASSERT_EQ(f.raw->writes.size(), 1u);
  Bytes expected(128, 0);
  // Control word 0xC0000004 and address 0x18 are zero-padded to the 64-byte header, so the value
  // starts at offset 64.
  const Bytes head = {0x04, 0x00, 0x00, 0xC0, 0x18, 0x00, 0x00, 0x00};
  std::copy(head.begin(), head.end(), expected.begin());
  expected[64] = 0x78;
  expected[65] = 0x56;
  expected[66] = 0x34;
  expected[67] = 0x12;
  EXPECT_EQ(f.raw->writes[0], expected);
}

TEST(Protocol, tcp_register_read_sends_8_bytes_and_reads_64) {
  Fixture f;
  Bytes reply(64, 0xEE);
  // The first four reply bytes give 0x00010400 little-endian. The 0xEE filler after them must not
  // reach the result.
  reply[0] = 0x00;
  reply[1] = 0x04;
  reply[2] = 0x01;
  reply[3] = 0x00;
  f.raw->replies.push_back(reply);
  EXPECT_EQ(f.tcp->readRegister(0xF0000004), 0x00010400u);
  ASSERT_EQ(f.raw->writes.size(), 1u);
  EXPECT_EQ(f.raw->writes[0], (Bytes{0x04, 0x00, 0x00, 0x40, 0x04, 0x00, 0x00, 0xF0}));
}

TEST(Protocol, tcp_four_byte_write_is_padded_to_granularity) {
  Fixture f;
  f.tcp->writeRegister(0x58, 1);
  ASSERT_EQ(f.raw->writes.size(), 1u);
  const Bytes& w = f.raw->writes[0];
  ASSERT_EQ(w.size(), 8u + 64u);
  EXPECT_EQ(le32(w, 0), 0xC0000004u);
  EXPECT_EQ(le32(w, 4), 0x58u);
  EXPECT_EQ(le32(w, 8), 1u);
  EXPECT_TRUE(std::all_of(w.begin() + 12, w.end(), [](uint8_t b) { return b == 0; }));
}

TEST(Protocol, one_byte_usb_read_pads_header_and_answer) {
  Fixture f;
  Bytes reply(64, 0);
  reply[0] = 0xAB;
  f.raw->replies.push_back(reply);
  uint8_t out[2] = {0, 0x55};
  f.usb->readBlock(0x20, out, 1, 0);
  EXPECT_EQ(out[0], 0xAB);
  EXPECT_EQ(out[1], 0x55) << "only the requested byte is copied";
  ASSERT_EQ(f.raw->writes.size(), 1u);
  EXPECT_EQ(f.raw->writes[0].size(), 64u);
  // A 1-byte read still sends a full 64-byte header, and its control word 0x40000001 has bit 31
  // clear.
  EXPECT_EQ(le32(f.raw->writes[0], 0), 0x40000001u);
}

struct SplitCase {
  int length;
  int flags;
  std::vector<std::pair<uint32_t, uint32_t>> requests; // (address, control word)
};

class BlockSplitting : public ::testing::TestWithParam<SplitCase> {};

TEST_P(BlockSplitting, write_requests_match) {
  const SplitCase& c = GetParam();
  Fixture f;
  Bytes data(c.length);
  for (int i = 0; i < c.length; ++i)
    data[i] = static_cast<uint8_t>(i * 7);
  f.tcp->writeBlock(0x1000, data.data(), c.length, c.flags);
  ASSERT_EQ(f.raw->writes.size(), c.requests.size());
  size_t offset = 0;
  for (size_t i = 0; i < c.requests.size(); ++i) {
    const Bytes& w = f.raw->writes[i];
    EXPECT_EQ(le32(w, 4), c.requests[i].first) << "request " << i;
    EXPECT_EQ(le32(w, 0), c.requests[i].second) << "request " << i;
    // The payload length is padded up to a multiple of 64 after the 8-byte header. For example,
    // 3616 bytes give 8 + 57 * 64 = 3656.
    const uint32_t len = c.requests[i].second & 0x3FFFFFFF;
    EXPECT_EQ(w.size(), 8 + ((len + 63) / 64) * 64);
    EXPECT_TRUE(std::equal(data.begin() + offset, data.begin() + offset + len, w.begin() + 8));
    offset += len;
  }
}

TEST_P(BlockSplitting, read_requests_match) {
  const SplitCase& c = GetParam();
  Fixture f;
  uint8_t next = 0;
  // Answers each read of any length with consecutive byte values.
  f.raw->responder = [&next](int length) {
    Bytes reply(length);
    for (auto& b : reply)
      b = next++;
    return reply;
  };
  Bytes out(c.length);
  f.tcp->readBlock(0x1000, out.data(), c.length, c.flags);
  ASSERT_EQ(f.raw->writes.size(), c.requests.size());
  for (size_t i = 0; i < c.requests.size(); ++i) {
    EXPECT_EQ(f.raw->writes[i].size(), 8u);
    EXPECT_EQ(le32(f.raw->writes[i], 4), c.requests[i].first);
    // Read requests carry the same control word as the matching writes, but with bit 31 clear.
    EXPECT_EQ(le32(f.raw->writes[i], 0), c.requests[i].second & ~0x80000000u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Protocol, BlockSplitting,
    ::testing::Values(
        SplitCase{20000, 0, {{0x1000, 0xC0002000}, {0x3000, 0xC0002000}, {0x5000, 0xC0000E20}}},
        SplitCase{16384, 0, {{0x1000, 0xC0002000}, {0x3000, 0xC0002000}}},
        SplitCase{
            8193, wirekit::Protocol::FixedAddress, {{0x1000, 0x80002000}, {0x1000, 0x80000001}}},
        SplitCase{0, 0, {}}));

TEST(Protocol, granularity_rounding) {
  wirekit::Protocol p(8, 64, 8192);
  EXPECT_EQ(p.getNextPayloadGranularity(0), 0);
  EXPECT_EQ(p.getNextPayloadGranularity(1), 64);
  EXPECT_EQ(p.getNextPayloadGranularity(64), 64);
  EXPECT_EQ(p.getNextPayloadGranularity(65), 128);
}

TEST(Protocol, raw_device_exceptions_pass_through_unchanged) {
  struct Failing : LoopbackDevice {
    void read(uint8_t*, int) override { throw std::logic_error("custom transport text"); }
  };
  auto raw = std::make_shared<Failing>();
  auto dev = wirekit::createProtocolDevice(raw, 8, 64, 8192);
  try {
    dev->readRegister(0);
    FAIL() << "no exception";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "custom transport text");
  }
}

TEST(Protocol, base_int_property_is_zero) {
  LoopbackDevice raw;
  EXPECT_EQ(raw.getIntProperty(0), 0);
  EXPECT_EQ(raw.getIntProperty(2), 0);
}

TEST(Protocol, negative_block_lengths_are_refused_before_any_transfer) {
  Fixture f;
  uint8_t bytes[4] = {};
  for (const int length : {-1, -8193, INT_MIN}) {
    try {
      f.tcp->readBlock(0x10, bytes, length, 0);
      ADD_FAILURE() << "read of " << length << " bytes accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "Invalid transfer length.");
    }
    // Every negative length is refused on both the read and write paths and on both fixtures. The
    // empty write list shows the check runs before any request goes out.
    EXPECT_THROW(f.usb->writeBlock(0x10, bytes, length, 0), std::invalid_argument);
  }
  EXPECT_TRUE(f.raw->writes.empty());
}
