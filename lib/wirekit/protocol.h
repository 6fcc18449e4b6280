#pragma once

#include <cstdint>
#include <vector>

namespace wirekit {

class RawDevice;

// Frames register and block accesses as requests on a RawDevice. The same
// framing runs over USB and TCP; only the three sizes differ.
class Protocol {
public:
  // Bit 0 of the flags argument: every request goes to the same address.
  static constexpr int FixedAddress = 0x1;

  Protocol(int headerSize, int payloadGranularity, int maxPayloadSize);

  int headerSize() const { return headerSize_; }
  int payloadGranularity() const { return payloadGranularity_; }
  int maxPayloadSize() const { return maxPayloadSize_; }

  // Writes control word and address into the first 8 bytes of an already
  // sized, zero-filled buffer.
  void buildHeader(bool isRead, uint32_t address, uint32_t length, int flags,
                   std::vector<uint8_t>& buffer) const;
  int getNextPayloadGranularity(int length) const;

  void outBlock(RawDevice& device, uint32_t address, const uint8_t* data, int length,
                int flags) const;
  void inBlock(RawDevice& device, uint32_t address, uint8_t* data, int length,
               int flags) const;
  void writeBlock(RawDevice& device, uint32_t address, const uint8_t* data, int length,
                  int flags) const;
  void readBlock(RawDevice& device, uint32_t address, uint8_t* data, int length,
                 int flags) const;
  void writeRegister(RawDevice& device, uint32_t address, uint32_t value) const;
  uint32_t readRegister(RawDevice& device, uint32_t address) const;

private:
  int headerSize_;
  int payloadGranularity_;
  int maxPayloadSize_;
};

} // namespace wirekit
