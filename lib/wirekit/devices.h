#pragma once

#include "wirekit/protocol.h"
#include "wirekit/rawdevice.h"

#include <cstdint>
#include <memory>

namespace wirekit {

// One connection paired with the framing spoken on it. The device model
// reaches `device` directly for open/close/time-outs; data goes through the
// forwarding operations.
class ProtocolDevice {
public:
  ProtocolDevice(const std::shared_ptr<RawDevice>& device, int headerSize,
                 int payloadGranularity, int maxPayloadSize);

  void writeBlock(uint32_t address, const uint8_t* data, int length, int flags);
  void readBlock(uint32_t address, uint8_t* data, int length, int flags);
  void writeRegister(uint32_t address, uint32_t value);
  uint32_t readRegister(uint32_t address);

  std::shared_ptr<RawDevice> device;
  std::shared_ptr<Protocol> protocol;
};

std::shared_ptr<ProtocolDevice> createProtocolDevice(const std::shared_ptr<RawDevice>& device,
                                                     int headerSize, int payloadGranularity,
                                                     int maxPayloadSize);

} // namespace wirekit
