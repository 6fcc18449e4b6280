#pragma once

#include <string>

namespace TarnKel {

// Version of the libusb that this process loaded ("1.0.26"): the one the
// library's USB transport runs on.
std::string usbLibraryVersion();

} // namespace TarnKel
