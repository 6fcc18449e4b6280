#pragma once

// Request bytes as a host sends them, built by hand so the tests do not
// depend on the simulator's own encoder, and a session harness on a manual
// clock.
#include "sim/clock.h"
#include "sim/devicemodel.h"
#include "sim/session.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace simtest {

using Bytes = std::vector<uint8_t>;

inline void putLe32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

inline uint32_t le32(const Bytes& b, size_t at = 0) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
         uint32_t(b[at + 3]) << 24;
}

inline uint16_t le16(const Bytes& b, size_t at) {
  return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

inline size_t padded(size_t n) { return (n + 63) / 64 * 64; }

inline Bytes readRequest(int headerSize, uint32_t address, uint32_t length,
                         bool increments = true) {
  Bytes b(headerSize, 0);
  putLe32(b, 0, length | (increments ? 0x40000000u : 0));
  putLe32(b, 4, address);
  return b;
}

inline Bytes writeRequest(int headerSize, uint32_t address, const Bytes& payload,
                          bool increments = true) {
  Bytes b(headerSize + padded(payload.size()), 0);
  putLe32(b, 0, uint32_t(payload.size()) | 0x80000000u | (increments ? 0x40000000u : 0));
  putLe32(b, 4, address);
  std::copy(payload.begin(), payload.end(), b.begin() + headerSize);
  return b;
}

inline Bytes le32Bytes(uint32_t v) {
  Bytes b(4);
  putLe32(b, 0, v);
  return b;
}

constexpr uint32_t K = 613029;

// A session on a model with a manual clock, plus register helpers that
// fail the test when the device answers with the wrong number of bytes.
struct Harness {
  explicit Harness(kelsim::Link link = kelsim::Link::Usb, kelsim::DeviceConfig config = {},
                   bool strict = true);

  std::shared_ptr<kelsim::ManualClock> clock = std::make_shared<kelsim::ManualClock>(0);
  std::shared_ptr<kelsim::DeviceModel> model;
  std::vector<std::string> log;
  std::unique_ptr<kelsim::Session> session;

  int headerSize() const { return session->headerSize(); }
  // Sends a read request and returns the data part of the answer (padding
  // checked for zero and dropped); empty when the device gave no answer.
  Bytes read(uint32_t address, uint32_t length, bool increments = true);
  void write(uint32_t address, const Bytes& payload, bool increments = true);
  uint32_t readReg(uint32_t address);
  void writeReg(uint32_t address, uint32_t value);
  void handshake(uint32_t challenge = 0x12345678);
  // New session on the same model (a reconnect).
  void reconnect(kelsim::Link link, bool strict = true);
  void advanceNs(int64_t ns) { clock->advance(ns); }
};

} // namespace simtest
