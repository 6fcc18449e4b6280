/*
 * Gathers what an opened device reports about itself, together with the argument it was opened by
 * and the library's API version, and gives the program's version text.
 */
#include "deviceidentity.h"

#include "binding/libraryinterface.h"

namespace kelcli {

namespace {

std::string identifierOf(const TarnKel::Device& device) {
  // A network value of 0 marks a USB device, whose identifier is used as is; otherwise it is host
  // and port, with an IPv6 host (one containing a colon) in brackets, as in [::1]:10001.
  if (device.network == 0) return device.identifier;
  const bool v6 = device.host.find(':') != std::string::npos;
  return (v6 ? "[" + device.host + "]" : device.host) + ':' + std::to_string(device.port);
}

} // namespace

DeviceIdentity identify(TarnKel::Device& device, const std::string& deviceArgument) {
  DeviceIdentity identity;
  identity.device = deviceArgument;
  identity.identifier = identifierOf(device);
  identity.type = device.type.name;
  identity.firmware = device.version;
  identity.serialNumber = device.getSerialNumber();
  identity.apiVersion = TarnKel::LibraryInterface::getApiVersion();
  return identity;
}

std::string programVersion() { return std::string("kel-cli ") + KELCLI_VERSION; }

} // namespace kelcli
