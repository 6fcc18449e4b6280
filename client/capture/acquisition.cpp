#include "capture/acquisition.h"

#include "binding/libraryinterface.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>

#include <stdexcept>

namespace TarnKel {

Bus parseBus(const std::string& name) {
  if (name == "usb") return Bus::Usb;
  if (name == "net") return Bus::Network;
  throw std::runtime_error("Unknown bus.");
}

const char* busName(Bus bus) { return bus == Bus::Usb ? "usb" : "net"; }

DeviceLocation parseLocation(const std::string& bus, const std::string& address) {
  DeviceLocation location;
  location.bus = parseBus(bus);
  if (location.bus == Bus::Usb) return location;
  std::vector<std::string> parts;
  boost::algorithm::split(parts, address, boost::algorithm::is_any_of(":"));
  if (parts.size() != 2) throw std::runtime_error("Invalid format for NET device.");
  location.host = parts[0];
  location.port = std::stoi(parts[1]);
  return location;
}

namespace Acquisition {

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
