/*
 * Runs the device model inside the test process: each Harness request is encoded by hand, fed to
 * the session and answered from its reply queue, with gtest expectations on reply length, padding
 * and silence after writes. reconnect replaces only the session, so the model's state and the
 * manual clock carry over to the new session.
 */
#include "simtestutil.h"

#include <gtest/gtest.h>

namespace simtest {

// clock is declared before model, so it is built first and the model receives the shared manual
// clock.
Harness::Harness(kelsim::Link link, kelsim::DeviceConfig config, bool strict)
    : model(std::make_shared<kelsim::DeviceModel>(config, clock)) {
  reconnect(link, strict);
}

void Harness::reconnect(kelsim::Link link, bool strict) {
  kelsim::SessionOptions options;
  options.link = link;
  options.strict = strict;
  // Captures `this`, so both log and trace lines from the session collect in this Harness's log
  // vector.
  options.log = [this](const std::string& line) { log.push_back(line); };
  options.traceLog = options.log;
  session = std::make_unique<kelsim::Session>(model, options);
}

Bytes Harness::read(uint32_t address, uint32_t length, bool increments) {
  session->feed(readRequest(headerSize(), address, length, increments));
  Bytes reply = session->takeReply();
  if (reply.empty()) return reply;
  // Example: a 30-byte read must come back as 64 bytes whose bytes 30 to 63 are all zero.
  EXPECT_EQ(reply.size(), padded(length));
  for (size_t i = length; i < reply.size(); ++i)
    EXPECT_EQ(reply[i], 0) << "padding byte " << i;
  reply.resize(length);
  return reply;
}

void Harness::write(uint32_t address, const Bytes& payload, bool increments) {
  session->feed(writeRequest(headerSize(), address, payload, increments));
  // Any queued reply after a write means the session answered something it should not.
  EXPECT_EQ(session->pendingBytes(), 0u) << "a write got an answer";
}

uint32_t Harness::readReg(uint32_t address) {
  const Bytes data = read(address, 4);
  EXPECT_EQ(data.size(), 4u) << "no answer from register " << std::hex << address;
  // A missing answer has already been recorded as a failure above; the fixed value only gives the
  // caller something to compare.
  return data.size() == 4 ? le32(data) : 0xDEADBEEF;
}

void Harness::writeReg(uint32_t address, uint32_t value) { write(address, le32Bytes(value)); }

void Harness::handshake(uint32_t challenge) {
  writeReg(0, challenge);
  EXPECT_EQ(readReg(0), challenge + K);
  writeReg(0, challenge + 2 * K);
}

} // namespace simtest
