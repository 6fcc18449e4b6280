/*
 * Frames block and register accesses as requests on a RawDevice. Each request starts with a header
 * holding a little-endian control word and address; a write request also carries its payload,
 * padded with zeros to the payload granularity. writeBlock and readBlock split a transfer into
 * chunks of at most maxPayloadSize, and outBlock or inBlock sends each chunk as one request. A
 * read answer arrives padded, and only the requested bytes are kept. Before every request,
 * requireInStep checks that no unasked bytes are waiting and closes the connection if any are.
 */
#include "wirekit/protocol.h"

#include "wirekit/rawdevice.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

namespace wirekit {

namespace {

// Control word layout: the low 30 bits hold the byte length, bit 30 asks for an advancing address,
// and bit 31 marks a write. For example, a 4-byte write at an advancing address gives 0xC0000004.
constexpr uint32_t LengthMask = 0x3FFFFFFFu;
constexpr uint32_t IncrementBit = 0x40000000u;
constexpr uint32_t WriteBit = 0x80000000u;

// Little-endian, so 0x12345678 goes out as the bytes 78 56 34 12.
void putLe32(uint8_t* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

// A negative length would otherwise skip the loop and report success for a
// transfer that never happened.
void checkBlockLength(int length) {
  if (length < 0) throw std::invalid_argument("Invalid transfer length.");
}

// Before a request nothing may be waiting: bytes that no request asked for
// would be taken as the answer to this one, and every later answer would be
// another request's. Only a new connection gets back in step.
void requireInStep(RawDevice& device) {
  const int unasked = device.unreadBytes();
  if (unasked <= 0) return;
  device.close();
  throw std::runtime_error("Connection out of step: the device sent " + std::to_string(unasked) +
                           " bytes that no request asked for; the connection is closed.");
}

} // namespace

// Default for connections that define no integer properties: every key reads as 0.
int RawDevice::getIntProperty(int) const { return 0; }

Protocol::Protocol(int headerSize, int payloadGranularity, int maxPayloadSize)
    : headerSize_(headerSize), payloadGranularity_(payloadGranularity),
      maxPayloadSize_(maxPayloadSize) {}

void Protocol::buildHeader(bool isRead, uint32_t address, uint32_t length, int flags,
                           std::vector<uint8_t>& buffer) const {
  uint32_t control = length & LengthMask;
  if ((flags & FixedAddress) == 0) control |= IncrementBit;
  if (!isRead) control |= WriteBit;
  putLe32(buffer.data(), control);
  putLe32(buffer.data() + 4, address);
}

// Rounds up to a multiple of payloadGranularity_, which must not be 0. With a granularity of 4,
// length 5 gives rest 1 and 5 + 3 = 8, length 8 stays 8, and 0 stays 0.
int Protocol::getNextPayloadGranularity(int length) const {
  const int rest = length % payloadGranularity_;
  return rest == 0 ? length : length + (payloadGranularity_ - rest);
}

void Protocol::outBlock(RawDevice& device, uint32_t address, const uint8_t* data, int length,
                        int flags) const {
  requireInStep(device);
  // The header carries the unpadded length, and the zero padding follows the copied payload.
  std::vector<uint8_t> buffer(headerSize_ + getNextPayloadGranularity(length), 0);
  buildHeader(false, address, static_cast<uint32_t>(length), flags, buffer);
  std::memcpy(buffer.data() + headerSize_, data, length);
  device.write(buffer.data(), static_cast<int>(buffer.size()));
}

void Protocol::inBlock(RawDevice& device, uint32_t address, uint8_t* data, int length,
                       int flags) const {
  requireInStep(device);
  std::vector<uint8_t> header(headerSize_, 0);
  buildHeader(true, address, static_cast<uint32_t>(length), flags, header);
  // A read request is the header alone. The answer is read at its full padded length so that no
  // padding bytes stay unread for the next request, and then only `length` bytes are copied out.
  device.write(header.data(), headerSize_);
  std::vector<uint8_t> answer(getNextPayloadGranularity(length), 0);
  device.read(answer.data(), static_cast<int>(answer.size()));
  std::memcpy(data, answer.data(), length);
}

void Protocol::writeBlock(RawDevice& device, uint32_t address, const uint8_t* data, int length,
                          int flags) const {
  checkBlockLength(length);
  // Each chunk is a separate request. For example, 10 bytes with a maximum of 4 go out as 4, 4 and
  // 2 bytes at addresses a, a+4 and a+8, or all at a with FixedAddress. A length of 0 sends
  // nothing.
  while (length > 0) {
    const int chunk = std::min(length, maxPayloadSize_);
    outBlock(device, address, data, chunk, flags);
    data += chunk;
    if ((flags & FixedAddress) == 0) address += static_cast<uint32_t>(chunk);
    length -= chunk;
  }
}

void Protocol::readBlock(RawDevice& device, uint32_t address, uint8_t* data, int length,
                         int flags) const {
  checkBlockLength(length);
  // Each chunk is split as in writeBlock, and its answer is read before the next request goes out.
  while (length > 0) {
    const int chunk = std::min(length, maxPayloadSize_);
    inBlock(device, address, data, chunk, flags);
    data += chunk;
    if ((flags & FixedAddress) == 0) address += static_cast<uint32_t>(chunk);
    length -= chunk;
  }
}

void Protocol::writeRegister(RawDevice& device, uint32_t address, uint32_t value) const {
  uint8_t bytes[4];
  putLe32(bytes, value);
  // A register is a 4-byte block at an advancing address, sent least significant byte first.
  writeBlock(device, address, bytes, 4, 0);
}

uint32_t Protocol::readRegister(RawDevice& device, uint32_t address) const {
  uint8_t bytes[4] = {0, 0, 0, 0};
  readBlock(device, address, bytes, 4, 0);
  // Reassembles the four answer bytes little-endian, the inverse of putLe32.
  return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
         (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

} // namespace wirekit
