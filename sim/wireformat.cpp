/*
 * Encodes and decodes the 8-byte request header, which is a little-endian control word followed by
 * a little-endian address. The control word holds the data length under ControlLengthMask plus the
 * write and increment flags. Data-phase lengths are rounded up to the payload granularity, and
 * bytes and words are formatted as hex text for logs.
 */
#include "sim/wireformat.h"

#include "sim/deviceconstants.h"

#include <cstdio>

namespace kelsim {

uint32_t RequestHeader::length() const { return control & ControlLengthMask; }
bool RequestHeader::isWrite() const { return (control & ControlWrite) != 0; }
bool RequestHeader::increments() const { return (control & ControlIncrement) != 0; }

RequestHeader decodeHeader(const uint8_t* bytes) {
  RequestHeader header;
  header.control = readLe32(bytes);
  header.address = readLe32(bytes + 4);
  return header;
}

void encodeHeader(const RequestHeader& header, uint8_t* bytes) {
  writeLe32(bytes, header.control);
  writeLe32(bytes + 4, header.address);
}

// A length with bits outside ControlLengthMask keeps only its masked bits, so they cannot spill
// into the flag bits.
RequestHeader makeHeader(bool isWrite, uint32_t address, uint32_t length, bool increments) {
  RequestHeader header;
  header.control = (length & ControlLengthMask) | (isWrite ? ControlWrite : 0) |
                   (increments ? ControlIncrement : 0);
  header.address = address;
  return header;
}

// Rounds up to the next multiple of the granularity g: 0 stays 0, and any length from 1 to g
// becomes g.
size_t paddedLength(size_t length) {
  const size_t g = PayloadGranularity;
  return (length + g - 1) / g * g;
}

// The first byte is least significant, so bytes 04 00 00 40 read as 0x40000004.
uint32_t readLe32(const uint8_t* b) {
  return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

void writeLe32(uint8_t* b, uint32_t value) {
  for (int i = 0; i < 4; ++i)
    b[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint16_t readLe16(const uint8_t* b) { return static_cast<uint16_t>(b[0] | b[1] << 8); }

void writeLe16(uint8_t* b, uint16_t value) {
  b[0] = static_cast<uint8_t>(value);
  b[1] = static_cast<uint8_t>(value >> 8);
}

// With length 40 and the default limit of 32, the first 32 bytes are printed, followed by " ...
// (40 bytes)". digits holds two hex digits and the terminating NUL.
std::string hexBytes(const uint8_t* bytes, size_t length, size_t limit) {
  std::string text;
  const size_t shown = length < limit ? length : limit;
  char digits[4];
  for (size_t i = 0; i < shown; ++i) {
    std::snprintf(digits, sizeof digits, "%02X", bytes[i]);
    if (i) text += ' ';
    text += digits;
  }
  if (shown < length) text += " ... (" + std::to_string(length) + " bytes)";
  return text;
}

// The value is always zero-padded to eight upper-case digits, as in 0x0000001F.
std::string hex32(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

} // namespace kelsim
