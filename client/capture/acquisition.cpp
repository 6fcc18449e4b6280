/*
 * Turns the bus and address strings of the applications into a DeviceLocation. Also holds the
 * device steps that capture and the sensor graph share: finding the one device, enabling its pulse
 * counter, listing a frame's inputs and deriving the frame period.
 */
#include "capture/acquisition.h"

#include "binding/libraryinterface.h"

#include <cmath>
#include <stdexcept>

namespace TarnKel {

Bus parseBus(const std::string& name) {
  if (name == "usb") return Bus::Usb;
  if (name == "net") return Bus::Network;
  throw std::runtime_error("Unknown bus.");
}

const char* busName(Bus bus) { return bus == Bus::Usb ? "usb" : "net"; }

namespace {

[[noreturn]] void badNetworkAddress() {
  throw std::runtime_error("Invalid format for NET device.");
}

// Where the port separator of "host:port" or "[v6]:port" is.
size_t portSeparator(const std::string& address) {
  // A bracketed IPv6 host needs ":" right after its "]", and the separator is that position.
  if (!address.empty() && address.front() == '[') {
    const size_t close = address.find(']');
    if (close == std::string::npos || address.compare(close + 1, 1, ":") != 0) badNetworkAddress();
    return close + 1;
  }
  // Without brackets, exactly one colon is allowed, so a bare IPv6 address throws instead of being
  // split at a guess.
  const size_t colon = address.find(':');
  if (colon == std::string::npos || address.find(':', colon + 1) != std::string::npos)
    badNetworkAddress();
  return colon;
}

int parsePort(const std::string& text) {
  size_t used = 0;
  const int port = std::stoi(text, &used);
  // "5000x" is not port 5000.
  if (used != text.size()) badNetworkAddress();
  return port;
}

} // namespace

DeviceLocation parseLocation(const std::string& bus, const std::string& address) {
  DeviceLocation location;
  location.bus = parseBus(bus);
  // The address is not read at all for USB.
  if (location.bus == Bus::Usb) return location;
  const size_t separator = portSeparator(address);
  const bool bracketed = address.front() == '[';
  // For "[::1]:10001" the separator is 5, so the host is the 3 characters from index 1, "::1", and
  // the port text is "10001".
  location.host = bracketed ? address.substr(1, separator - 2) : address.substr(0, separator);
  location.port = parsePort(address.substr(separator + 1));
  return location;
}

namespace Acquisition {

// A network device is opened by host and port without enumerating. For USB, zero attached devices
// and several attached devices both throw countError.
Device findOne(const DeviceLocation& location, const std::string& countError) {
  if (location.bus == Bus::Network)
    return LibraryInterface::openNetworkDevice(location.host, location.port, DeviceType::TarnKel);
  const std::vector<Device> devices = LibraryInterface::enumerate(DeviceType::TarnKel);
  if (devices.size() != 1) throw std::runtime_error(countError);
  return devices.front();
}

void enableCounter(Device& device) {
  const Counter& counter = device.getCounters().at(0);
  counter.setConfig(Counter::Input0);
  counter.setEnabled(true);
}

int64_t framePeriodNs(double rate) {
  // !(rate > 0.0) also rejects NaN. 150 Hz gives llround(6666666.67) = 6666667 ns.
  if (!(rate > 0.0) || !std::isfinite(rate)) throw std::invalid_argument("Invalid frame rate.");
  return std::llround(1.0e9 / rate);
}

std::vector<Input> fullFrame(const Device& device) {
  std::vector<Input> inputs;
  inputs.push_back(device.getCounters().at(0));
  inputs.push_back(device.getDigitalPorts().at(1));
  for (int k = 0; k < SensorCount; ++k)
    inputs.push_back(device.getSensorInputs().at(size_t(k)));
  for (int i = 0; i < AnalogCount; ++i)
    inputs.push_back(device.getAnalogInputs().at(size_t(i)));
  return inputs;
}

} // namespace Acquisition
} // namespace TarnKel
