/*
 * Implements ProtocolDevice as a pairing of one raw connection with one Protocol. Each data
 * operation passes the connection to the Protocol, which does the framing while the connection
 * moves the bytes. The Protocol is built from the three framing parameters given at construction.
 */
#include "wirekit/devices.h"

namespace wirekit {

ProtocolDevice::ProtocolDevice(const std::shared_ptr<RawDevice>& device, int headerSize,
                               int payloadGranularity, int maxPayloadSize)
    : device(device),
      protocol(std::make_shared<Protocol>(headerSize, payloadGranularity, maxPayloadSize)) {}

void ProtocolDevice::writeBlock(uint32_t address, const uint8_t* data, int length, int flags) {
  // device must not be null, since every operation dereferences it.
  protocol->writeBlock(*device, address, data, length, flags);
}

void ProtocolDevice::readBlock(uint32_t address, uint8_t* data, int length, int flags) {
  protocol->readBlock(*device, address, data, length, flags);
}

void ProtocolDevice::writeRegister(uint32_t address, uint32_t value) {
  protocol->writeRegister(*device, address, value);
}

uint32_t ProtocolDevice::readRegister(uint32_t address) {
  return protocol->readRegister(*device, address);
}

// Only wraps the constructor so that callers get a shared_ptr.
std::shared_ptr<ProtocolDevice> createProtocolDevice(const std::shared_ptr<RawDevice>& device,
                                                     int headerSize, int payloadGranularity,
                                                     int maxPayloadSize) {
  return std::make_shared<ProtocolDevice>(device, headerSize, payloadGranularity,
                                          maxPayloadSize);
}

} // namespace wirekit
