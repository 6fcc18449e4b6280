#pragma once

#include "binding/device.h"

#include <string>

namespace kelcli {

// What an opened device says about itself, and what the host runs.
struct DeviceIdentity {
  // The DEVICE argument as given: "usb/-", "net/127.0.0.1:10001".
  std::string device;
  // The USB identifier ("USB:1-0-2") or the network address ("127.0.0.1:10001").
  std::string identifier;
  std::string type;
  std::string firmware;
  std::string serialNumber;
  // Of libtarnkel's C interface.
  std::string apiVersion;
};

DeviceIdentity identify(TarnKel::Device& device, const std::string& deviceArgument);

// "kel-cli 1.3.0".
std::string programVersion();

} // namespace kelcli
