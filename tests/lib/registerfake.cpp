/*
 * Fakes a device at register level on a LoopbackDevice: the protocol writes requests into
 * raw->writes, and on each read the responder hook calls answer, which decodes the newest request
 * and returns handshake, queued or standing bytes. Each request begins with a little-endian
 * control word, bit 31 set for writes and the length in the low 30 bits, then the address.
 */
#include "registerfake.h"

#include "networkhandshake.h"

#include <iomanip>
#include <sstream>
#include <stdexcept>

namespace testsupport {

namespace {

// Little-endian, e.g. bytes 78 56 34 12 give 0x12345678; the top byte is widened first so shifting
// it by 24 stays unsigned.
uint32_t getLe32(const Bytes& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24);
}

// A write's payload starts after the header, 8 bytes on network and 64 on USB, so a 4-byte write
// over USB takes bytes 64 to 67.
Access decode(const Bytes& request, int headerSize) {
  Access access;
  const uint32_t control = getLe32(request, 0);
  access.write = (control & 0x80000000u) != 0;
  access.address = getLe32(request, 4);
  access.length = static_cast<int>(control & 0x3FFFFFFFu);
  if (access.write)
    access.payload.assign(request.begin() + headerSize,
                          request.begin() + headerSize + access.length);
  return access;
}

} // namespace

std::ostream& operator<<(std::ostream& out, const Access& access) {
  std::ostringstream text;
  // Prints e.g. "R 0xf0000004 len 4" or "W 0xf0000020 [01 00 00 00]", with at most 16 payload
  // bytes and then the total count.
  text << (access.write ? "W " : "R ") << std::hex << "0x" << access.address << std::dec;
  if (!access.write) {
    text << " len " << access.length;
  } else {
    text << " [" << std::hex << std::setfill('0');
    for (size_t i = 0; i < access.payload.size() && i < 16; ++i)
      text << (i ? " " : "") << std::setw(2) << int(access.payload[i]);
    if (access.payload.size() > 16) text << " ... (" << std::dec << access.payload.size() << ")";
    text << "]";
  }
  return out << text.str();
}

Bytes le32(uint32_t value) {
  return {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
}

Bytes le16(uint16_t value) { return {uint8_t(value), uint8_t(value >> 8)}; }

// A register write is a block write of its four little-endian bytes, so either form matches the
// same log entry.
Access writeReg(uint32_t address, uint32_t value) { return writeBlk(address, le32(value)); }

Access writeBlk(uint32_t address, Bytes payload) {
  Access access;
  access.write = true;
  access.address = address;
  access.length = static_cast<int>(payload.size());
  access.payload = std::move(payload);
  return access;
}

Access read(uint32_t address, int length) {
  Access access;
  access.address = address;
  access.length = length;
  return access;
}

RegisterFake::RegisterFake(int connectionType)
    : raw(std::make_shared<LoopbackDevice>()),
      headerSize(connectionType == wirekit::ConnectionUsb ? 64 : 8) {
  raw->connectionType = connectionType;
  protocol = wirekit::createProtocolDevice(raw, headerSize, 64, 8192);
  raw->responder = [this](int length) { return answer(length); };
}

RegisterFake::~RegisterFake() {
  // A device object may keep the connection longer than this fake lives;
  // from now on its reads fail instead of reaching a destroyed fake.
  raw->responder = nullptr;
}

bool RegisterFake::readStanding(uint32_t address, Bytes& data) const {
  // Standing contents form a memory map: a read inside an entry starts at
  // its offset there, so long blocks read in several requests line up.
  auto it = standing.upper_bound(address);
  if (it == standing.begin()) return false;
  --it;
  // For example, a 16-byte entry at 0x100 answers a read at 0x108 with its last 8 bytes, while a
  // read at 0x110 finds nothing.
  const uint32_t offset = address - it->first;
  if (offset >= it->second.size()) return false;
  data.assign(it->second.begin() + offset, it->second.end());
  return true;
}

AccessLog RegisterFake::log() const {
  AccessLog all;
  for (const Bytes& request : raw->writes)
    all.push_back(decode(request, headerSize));
  return all;
}

AccessLog RegisterFake::since(size_t mark) const {
  AccessLog all = log();
  return AccessLog(all.begin() + static_cast<long>(mark), all.end());
}

Bytes RegisterFake::answer(int paddedLength) {
  if (raw->writes.empty()) throw std::runtime_error("Read without a request.");
  const Access request = decode(raw->writes.back(), headerSize);
  if (request.write) throw std::runtime_error("Read after a write request.");

  Bytes data;
  auto queue = queued.find(request.address);
  // Address 0 is the handshake only while it has neither a standing value nor a pending queued
  // reply, so a test can override the handshake either way.
  if (request.address == 0 && standing.count(0) == 0 &&
      (queue == queued.end() || queue->second.empty())) {
    // Handshake: answer the challenge last written to register 0.
    uint32_t challenge = 0;
    // The challenge is the latest write to register 0; with none it stays 0.
    for (const Access& access : log())
      if (access.write && access.address == 0) challenge = getLe32(access.payload, 0);
    data = le32(challenge + HandshakeKey + handshakeError);
  } else if (queue != queued.end() && !queue->second.empty()) {
    data = std::move(queue->second.front());
    queue->second.pop_front();
  } else if (!readStanding(request.address, data)) {
    std::ostringstream text;
    text << "No reply for a read at 0x" << std::hex << request.address << ".";
    throw std::runtime_error(text.str());
  }
  // Cut or zero-filled to the requested length, then zero-padded to the transfer size: a 4-byte
  // standing value read with length 2 and padded length 8 gives its first 2 bytes and 6 zeros.
  data.resize(request.length, 0);
  data.resize(paddedLength, 0);
  return data;
}

} // namespace testsupport
