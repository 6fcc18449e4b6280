#pragma once

#include "wirekit/rawdevice.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct libusb_device;

namespace wirekit {

// One USB device that could be opened and claimed during enumeration.
struct LibUsbEnumeratedDevice {
  int vendorId = 0;
  int productId = 0;
  // "USB:<bus>-0-<port>-<port>…", the port path from the root hub down.
  std::string identifier;
  // Keeps libusb's device alive for later createUsbDevice and open calls.
  std::shared_ptr<libusb_device> device;
};

// Every USB device of the machine that can be opened and its interface 0
// claimed, in libusb's list order. Each one is briefly claimed to find out.
std::vector<LibUsbEnumeratedDevice> enumerateUsbDevices();

// A closed connection that writes bulk OUT to `outEndpoint` and reads bulk
// IN from `inEndpoint | 0x80`, with a time-out of 1000 ms per transfer.
std::shared_ptr<RawDevice> createUsbDevice(const LibUsbEnumeratedDevice& entry, uint8_t outEndpoint,
                                           uint8_t inEndpoint);

} // namespace wirekit
