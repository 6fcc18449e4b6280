#pragma once

#include "binding/device.h"
#include "capture/acquisition.h"

#include <string>

namespace kelcli {

// The DEVICE argument, in the applications' use= form: "usb/-" (the one
// attached USB device), "usb/IDENTIFIER" or "net/ADDRESS:PORT".
struct DeviceArgument {
  std::string text;
  TarnKel::DeviceLocation location;
  // For USB: "-" or the identifier that `kel-cli list` shows.
  std::string usbIdentifier;
};

// Throws UsageError for anything that names no device.
DeviceArgument parseDeviceArgument(const std::string& text);

// The device, opened; std::runtime_error when it cannot be found or opened.
TarnKel::Device openDevice(const DeviceArgument& argument);
// The same, with a failure to reach a network device saying which one.
TarnKel::Device openNamedDevice(const DeviceArgument& argument);

// Closes the device it holds when it goes out of scope.
class DeviceCloser {
public:
  explicit DeviceCloser(TarnKel::Device& device) : device(device) {}
  ~DeviceCloser() { device.close(); }
  DeviceCloser(const DeviceCloser&) = delete;
  DeviceCloser& operator=(const DeviceCloser&) = delete;

private:
  TarnKel::Device& device;
};

} // namespace kelcli
