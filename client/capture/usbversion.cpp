/*
 * Builds a dotted major.minor.micro string from the version record that libusb reports at run
 * time.
 */
#include "capture/usbversion.h"

#include <libusb.h>

namespace TarnKel {

std::string usbLibraryVersion() {
  const libusb_version* v = libusb_get_version();
  return std::to_string(v->major) + '.' + std::to_string(v->minor) + '.' + std::to_string(v->micro);
}

} // namespace TarnKel
