#include "tarnkelenumerator.h"

#include <stdexcept>

// Stands in until the libusb transport is part of the build.
std::vector<Enumerator::UsbCandidate> scanUsbBus() {
  throw std::runtime_error("USB transport not available.");
}
