// The device's side of the wire: hand-made request bytes in, reply bytes out.
#include "simtestutil.h"

#include "sim/deviceconstants.h"
#include "sim/wireformat.h"

#include <gtest/gtest.h>

using namespace simtest;
using kelsim::Link;

namespace {

// True if any log line contains the text as a substring.
bool logContains(const std::vector<std::string>& log, const std::string& text) {
  for (const auto& line : log)
    if (line.find(text) != std::string::npos) return true;
  return false;
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const auto& p : parts)
    all.insert(all.end(), p.begin(), p.end());
  return all;
}

} // namespace

TEST(Wire, tcp_firmware_read_from_handmade_bytes) {
  Harness h(Link::Tcp);
  // Handshake with challenge 1: write 1, read 1 + K, write 1 + 2K.
  Bytes challenge = {0x04, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x00};
  // On TCP a register write is an 8-byte header followed by a 64-byte payload. The value sits
  // little-endian in its first four bytes and the rest stays zero, since non-zero payload padding
  // is a violation.
  challenge.resize(8 + 64, 0);
  challenge[8] = 0x01;
  h.session->feed(challenge);
  // A read on TCP is the header alone. Its reply is a 64-byte block with the value in its first
  // four bytes.
  h.session->feed(Bytes{0x04, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x00});
  Bytes answer = h.session->takeReply();
  ASSERT_EQ(answer.size(), 64u);
  EXPECT_EQ(le32(answer), 1 + K);
  h.writeReg(0, 1 + 2 * K);
  ASSERT_TRUE(h.session->handshakeDone());

  h.session->feed(Bytes{0x04, 0x00, 0x00, 0x40, 0x04, 0x00, 0x00, 0xF0});
  Bytes expected(64, 0);
  expected[1] = 0x04; // minor 4 in bits 8..15
  expected[2] = 0x01; // major 1 in bits 16..23
  EXPECT_EQ(h.session->takeReply(), expected);
  EXPECT_TRUE(h.log.empty());
}

TEST(Wire, usb_needs_no_handshake_and_takes_64_byte_headers) {
  Harness h(Link::Usb);
  // writeRegister(0x50, 0x12345678) over USB: one 128-byte transfer.
  Bytes request(128, 0);
  const Bytes head = {0x04, 0x00, 0x00, 0xC0, 0x50, 0x00, 0x00, 0x00};
  std::copy(head.begin(), head.end(), request.begin());
  request[64] = 0x78;
  request[65] = 0x56;
  request[66] = 0x34;
  request[67] = 0x12;
  h.session->feed(request);
  // Writes get no reply, so nothing is pending.
  EXPECT_EQ(h.session->pendingBytes(), 0u);
  // 305419896 ns rounds to the 100 ns sample clock.
  EXPECT_EQ(h.readReg(0x50), 305419900u);
  EXPECT_TRUE(h.log.empty());
}

TEST(Wire, handshake_answer_wraps_modulo_2_32) {
  // 0xFFFFFFFF - K + 1 makes c + K exactly 0. 0xFFFFFFFF - 2K + 1 makes the confirmation c + 2K
  // exactly 0. Both wraps must be handled.
  const uint32_t challenges[] = {0x12345678u, 0u, 0xFFFFFFFFu, 0xFFFFFFFFu - K + 1,
                                 0xFFFFFFFFu - 2 * K + 1};
  for (uint32_t c : challenges) {
    SCOPED_TRACE(c);
    Harness h(Link::Tcp);
    h.writeReg(0, c);
    EXPECT_EQ(h.readReg(0), uint32_t(c + K));
    h.writeReg(0, uint32_t(c + 2 * K));
    EXPECT_TRUE(h.session->handshakeDone());
    EXPECT_EQ(h.readReg(0xF0000004), 0x00010400u);
    EXPECT_TRUE(h.log.empty()) << h.log.front();
  }
}

TEST(Wire, tcp_refuses_everything_before_the_handshake) {
  Harness h(Link::Tcp);
  // A refused read returns no bytes at all, and the log quotes the request's bytes.
  EXPECT_TRUE(h.read(0xF0000004, 4).empty());
  EXPECT_TRUE(h.session->closed());
  ASSERT_EQ(h.model->violations().size(), 1u);
  EXPECT_TRUE(logContains(h.log, "access before the handshake"));
  EXPECT_TRUE(logContains(h.log, "04 00 00 40 04 00 00 F0"));
}

TEST(Wire, tcp_refuses_access_between_answer_and_confirmation) {
  Harness h(Link::Tcp);
  h.writeReg(0, 7);
  EXPECT_EQ(h.readReg(0), 7 + K);
  // Answering the challenge is not enough; access stays refused until the confirmation arrives.
  EXPECT_TRUE(h.read(0x08, 4).empty());
  EXPECT_TRUE(h.session->closed());
}

TEST(Wire, wrong_confirmation_is_a_violation) {
  Harness h(Link::Tcp);
  h.writeReg(0, 7);
  h.readReg(0);
  // Confirming with c + K instead of c + 2K is a violation.
  h.writeReg(0, 7 + K);
  EXPECT_TRUE(logContains(h.log, "handshake confirmation"));
  EXPECT_TRUE(h.session->closed());
}

TEST(Wire, handshake_fault_answers_one_too_many) {
  kelsim::DeviceConfig config;
  config.faults.wrongHandshake = true;
  Harness h(Link::Tcp, config);
  h.writeReg(0, 0xFFFFFFFF);
  EXPECT_EQ(h.readReg(0), uint32_t(0xFFFFFFFFu + K + 1));
  // The write log shows whether a host went on to confirm.
  const auto writes = h.model->writes();
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].address, 0u);
  EXPECT_EQ(writes[0].data, le32Bytes(0xFFFFFFFF));
}

TEST(Wire, without_strict_a_violating_read_gets_zeros_and_the_connection_stays) {
  Harness h(Link::Tcp, {}, false);
  const Bytes reply = h.read(0xF0000004, 4);
  // Without strict mode a violating read is answered with zeros of the requested length, still
  // counted as a violation, and the session carries on.
  EXPECT_EQ(reply, Bytes(4, 0));
  EXPECT_FALSE(h.session->closed());
  EXPECT_EQ(h.model->violations().size(), 1u);
  h.handshake();
  EXPECT_EQ(h.readReg(0xF0000004), 0x00010400u);
}

TEST(Wire, identification_block_layout) {
  Harness h(Link::Tcp);
  h.handshake();
  EXPECT_EQ(h.read(0xF0000008, 2), (Bytes{0x08, 0x00}));
  const Bytes block = h.read(0xF0000008, 8 + 6);
  const Bytes expected = {0x08, 0x00, 'K', 'S', '0', '0', '0', '0', '0', '1', 3, 2, 0, 3};
  EXPECT_EQ(block, expected);
}

TEST(Wire, identification_with_other_serial_and_device_id) {
  kelsim::DeviceConfig config;
  config.identity.serial = "A12345";
  config.identity.deviceId = 0xBEEF;
  Harness h(Link::Usb, config);
  // Each device id nibble takes one byte: 0xBEEF gives 0xB, 0xE, 0xE, 0xF.
  const Bytes expected = {0x06, 0x00, 'A', '1', '2', '3', '4', '5', 0xB, 0xE, 0xE, 0xF};
  EXPECT_EQ(h.read(0xF0000008, 12), expected);
}

// An unprogrammed serial number reads as erased flash: length 0xFFFF, 0xFF
// text, and the digits where the length puts them. A host that reads
// L + 6 bytes in 8192-byte requests at increasing addresses finds them.
TEST(Wire, unconfigured_identification_reads_as_erased_flash) {
  kelsim::DeviceConfig config;
  config.identity.configured = false;
  Harness h(Link::Usb, config);
  EXPECT_EQ(h.read(0xF0000008, 2), (Bytes{0xFF, 0xFF}));
  const uint32_t total = 0xFFFF + 6;
  Bytes block;
  for (uint32_t offset = 0; offset < total; offset += 8192) {
    // 65541 bytes in 8192-byte pieces gives eight full reads and a last one of 5 bytes.
    const uint32_t length = std::min<uint32_t>(8192, total - offset);
    const Bytes part = h.read(0xF0000008 + offset, length);
    ASSERT_EQ(part.size(), length);
    block.insert(block.end(), part.begin(), part.end());
  }
  EXPECT_EQ(Bytes(block.end() - 4, block.end()), (Bytes{3, 2, 0, 3}));
  EXPECT_TRUE(std::all_of(block.begin(), block.end() - 4, [](uint8_t b) { return b == 0xFF; }));
  EXPECT_TRUE(h.log.empty());
}

// what names the case in the trace; problem is the text the log line must contain.
struct Violation {
  const char* what;
  Bytes request;
  const char* problem;
};

// Every request is checked; in strict mode a violation closes the
// connection and is reported with the offending bytes.
TEST(Wire, strict_mode_closes_on_each_kind_of_violation) {
  // The fifth argument false asks for a fixed-address access, which is itself a violation.
  Bytes badHeaderPadding = readRequest(64, 0x08, 4);
  // Byte 40 lies in the 64-byte header's padding.
  badHeaderPadding[40] = 1;
  Bytes badPayloadPadding = writeRequest(64, 0x58, le32Bytes(0));
  badPayloadPadding[64 + 10] = 0xAA;
  const Violation cases[] = {
      {"unknown address", readRequest(64, 0x1234, 4), "unknown address 0x00001234"},
      {"write to read-only", writeRequest(64, 0x08, le32Bytes(1)), "read-only FIFO status"},
      {"read of write-only", readRequest(64, 0x58, 4), "write-only run control"},
      {"register length", readRequest(64, 0x50, 2), "4-byte accesses, not 2"},
      {"fixed address", readRequest(64, 0x08, 4, false), "fixed-address access"},
      {"header padding", badHeaderPadding, "non-zero header padding"},
      {"payload padding", badPayloadPadding, "non-zero payload padding"},
      {"length 0", readRequest(64, 0x08, 0), "payload length 0"},
      {"length 8193", readRequest(64, 0x00, 8193), "payload length 8193"},
      {"run control value", writeRequest(64, 0x58, le32Bytes(3)), "run control value 3"},
      {"mask low byte first", writeRequest(64, 0x18, Bytes{0x00, 0xC0}), "unknown channel code"},
      {"mask twice", writeRequest(64, 0x18, Bytes{1, 0, 1, 0}), "appears twice"},
      {"channel select", writeRequest(64, 0x18, Bytes{4}), "not an analog input"},
      {"pot direction", writeRequest(64, 0xD0, Bytes{1, 2, 1}), "direction 2"},
      {"dac range", writeRequest(64, 0x40, Bytes{0x00, 0x10}), "above 4095"},
      {"counter value", writeRequest(64, 0xC0, le32Bytes(1)), "counter value 1"},
      {"trigger value", writeRequest(64, 0x4C, le32Bytes(2)), "trigger configuration 2"},
      {"empty FIFO", readRequest(64, 0x00, 4), "only 0 available"},
      {"frame without mask", readRequest(64, 0x20, 2), "without an input mask"},
      {"start without mask", writeRequest(64, 0x58, le32Bytes(1)), "without an input mask"},
  };
  for (const Violation& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h(Link::Usb);
    h.session->feed(c.request);
    EXPECT_TRUE(h.session->closed());
    // The violating request gets no reply, not even zeros.
    EXPECT_EQ(h.session->pendingBytes(), 0u);
    ASSERT_EQ(h.log.size(), 1u);
    EXPECT_NE(h.log[0].find(c.problem), std::string::npos) << h.log[0];
    EXPECT_NE(h.log[0].find("closing the connection"), std::string::npos);
    // The log line quotes the first 8 bytes of the request in hex.
    EXPECT_NE(h.log[0].find(kelsim::hexBytes(c.request.data(), 8)), std::string::npos);
    // Nothing is answered any more.
    h.session->feed(readRequest(64, 0xF0000004, 4));
    EXPECT_EQ(h.session->pendingBytes(), 0u);
  }
}

TEST(Wire, violating_write_changes_nothing) {
  Harness h(Link::Usb, {}, false);
  h.write(0x18, Bytes{0x01, 0x00});
  h.write(0x18, Bytes{0x02, 0x00, 0xAB, 0xCD});
  // The second write breaks a rule and is rejected whole. The mask keeps the first write's single
  // code 0x0100.
  EXPECT_EQ(h.model->state().inputMask, (std::vector<uint16_t>{0x0100}));
}

TEST(Wire, firmware_minor_0_has_no_port_1_and_no_dac) {
  kelsim::DeviceConfig config;
  config.identity.firmwareMinor = 0;
  const Bytes requests[] = {readRequest(64, 0x15, 1), writeRequest(64, 0x15, Bytes{1}),
                            writeRequest(64, 0x11, Bytes{1}), writeRequest(64, 0x40, Bytes{1, 0}),
                            writeRequest(64, 0x18, Bytes{0x80, 0x01})};
  // Each request touches a feature absent with firmware minor 0. Each gets a fresh harness, since
  // the first violation closes the session.
  for (const Bytes& request : requests) {
    Harness h(Link::Usb, config);
    h.session->feed(request);
    EXPECT_TRUE(h.session->closed()) << kelsim::hexBytes(request.data(), 8);
  }
  Harness h(Link::Usb, config);
  h.write(0x18, Bytes{0x80, 0x00});
  h.write(0x14, Bytes{1});
  EXPECT_FALSE(h.session->closed());
}

TEST(Wire, requests_split_into_any_chunks_give_the_same_answers) {
  // Handshake with 5, then firmware, mask, frame and identification reads: four reads, so four
  // 64-byte replies.
  auto script = [] {
    return concat({writeRequest(8, 0, le32Bytes(5)), readRequest(8, 0, 4),
                   writeRequest(8, 0, le32Bytes(5 + 2 * K)), readRequest(8, 0xF0000004, 4),
                   writeRequest(8, 0x18, Bytes{0x01, 0x00, 0x00, 0x02}), readRequest(8, 0x20, 4),
                   readRequest(8, 0xF0000008, 14)});
  };
  kelsim::DeviceConfig config;
  config.patternMode = true;
  Harness whole(Link::Tcp, config);
  whole.session->feed(script());
  const Bytes expected = whole.session->takeReply();
  ASSERT_EQ(expected.size(), 4 * 64u);

  // Chunk sizes 1, 3, 7, 64 and 65 cut headers and payloads at different points. The collected
  // replies must match the single-feed run byte for byte.
  for (size_t chunk : {size_t(1), size_t(3), size_t(7), size_t(64), size_t(65)}) {
    SCOPED_TRACE(chunk);
    Harness h(Link::Tcp, config);
    const Bytes bytes = script();
    Bytes replies;
    for (size_t at = 0; at < bytes.size(); at += chunk) {
      h.session->feed(bytes.data() + at, std::min(chunk, bytes.size() - at));
      const Bytes part = h.session->takeReply();
      replies.insert(replies.end(), part.begin(), part.end());
    }
    EXPECT_EQ(replies, expected);
    EXPECT_TRUE(h.log.empty());
  }
}

TEST(Wire, drop_fault_closes_after_n_requests_with_their_answers) {
  kelsim::DeviceConfig config;
  config.faults.dropAfterRequests = 2;
  Harness h(Link::Usb, config);
  h.session->feed(
      concat({readRequest(64, 0xF0000004, 4), readRequest(64, 0x09, 4), readRequest(64, 0x08, 4)}));
  EXPECT_TRUE(h.session->closed());
  const Bytes replies = h.session->takeReply();
  ASSERT_EQ(replies.size(), 128u);
  EXPECT_EQ(le32(replies, 0), 0x00010400u);
  EXPECT_EQ(le32(replies, 64), 65536u);
}

TEST(Wire, drop_after_zero_closes_at_once) {
  kelsim::DeviceConfig config;
  config.faults.dropAfterRequests = 0;
  Harness h(Link::Usb, config);
  // A limit of 0 closes the session as soon as it is created, before any request.
  EXPECT_TRUE(h.session->closed());
}

TEST(Wire, mute_fault_swallows_requests_after_n) {
  kelsim::DeviceConfig config;
  config.faults.muteAfterRequests = 1;
  Harness h(Link::Usb, config);
  EXPECT_EQ(h.readReg(0xF0000004), 0x00010400u);
  // After one answered request, a read gets nothing back.
  EXPECT_TRUE(h.read(0xF0000004, 4).empty());
  h.write(0x14, Bytes{1});
  EXPECT_TRUE(h.session->muted());
  EXPECT_FALSE(h.session->closed());
  // The muted write changed no state, and the session is muted rather than closed.
  EXPECT_EQ(h.model->state().driven[0], 0);
}

TEST(Wire, trace_names_each_request_and_shows_the_data) {
  kelsim::DeviceConfig config;
  Harness h(Link::Usb, config);
  kelsim::SessionOptions options;
  options.link = Link::Usb;
  options.trace = true;
  options.name = "#9";
  std::vector<std::string> lines;
  options.traceLog = [&lines](const std::string& line) { lines.push_back(line); };
  options.log = options.traceLog;
  // A separate session on the harness's model with its own options, so trace and log lines both go
  // into one vector.
  kelsim::Session session(h.model, options);
  session.feed(readRequest(64, 0xF0000004, 4));
  session.feed(writeRequest(64, 0x58, le32Bytes(7)));
  // At least two lines, since the violation may add a log line of its own.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "#9 R 0xF0000004 firmware version [4] -> 00 04 01 00 (0x00010400)");
  // A violating write is traced with !! and the reason on the same line.
  EXPECT_EQ(lines[1].rfind("#9 W 0x00000058 run control [4] <- 07 00 00 00 (0x00000007) !! "
                           "run control value 7",
                           0),
            0u)
      << lines[1];
}
