#include "tarnkelenumerator.h"

#include "wirekit/libusb.h"

// The USB transport's device list as scan candidates; each entry keeps its
// libusb device for the connections made later.
std::vector<Enumerator::UsbCandidate> scanUsbBus() {
  std::vector<Enumerator::UsbCandidate> candidates;
  for (const wirekit::LibUsbEnumeratedDevice& entry : wirekit::enumerateUsbDevices()) {
    candidates.push_back({entry.vendorId, entry.productId, [entry](uint8_t out, uint8_t in) {
                            return wirekit::createUsbDevice(entry, out, in);
                          }});
  }
  return candidates;
}
