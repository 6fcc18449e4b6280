#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kelsim {

// The first 8 bytes of every request header, as the device reads them.
struct RequestHeader {
  uint32_t control = 0;
  uint32_t address = 0;

  uint32_t length() const;
  bool isWrite() const;
  bool increments() const;
};

RequestHeader decodeHeader(const uint8_t* bytes);
// Host-side encoding, for tests and tools that talk to the device.
void encodeHeader(const RequestHeader& header, uint8_t* bytes);
RequestHeader makeHeader(bool isWrite, uint32_t address, uint32_t length, bool increments = true);

// Data phases are padded to whole multiples of the granularity.
size_t paddedLength(size_t length);

uint32_t readLe32(const uint8_t* bytes);
void writeLe32(uint8_t* bytes, uint32_t value);
uint16_t readLe16(const uint8_t* bytes);
void writeLe16(uint8_t* bytes, uint16_t value);

// "04 00 00 40", shortened with "..." and the total after `limit` bytes.
std::string hexBytes(const uint8_t* bytes, size_t length, size_t limit = 32);
std::string hex32(uint32_t value);

} // namespace kelsim
