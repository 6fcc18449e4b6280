#pragma once

#include "binding/device.h"
#include "binding/devicetype.h"

#include <string>
#include <vector>

namespace TarnKel {

// Library-wide calls of libtarnkel.
class LibraryInterface {
public:
  static std::string getApiVersion();
  static std::string getUsbBaseVersion();
  // Rescans USB; the devices are not opened.
  static std::vector<Device> enumerate(const DeviceType& type);
  // A network device to open later; nothing is contacted yet.
  static Device openNetworkDevice(const std::string& host, int port, const DeviceType& type);
};

} // namespace TarnKel
