#pragma once

#include <string>

namespace TarnKel {

// A kind of device, named by the library's device type id.
class DeviceType {
public:
  DeviceType(int id, std::string name) : id(id), name(std::move(name)) {}

  static const DeviceType All;
  static const DeviceType Usb;
  static const DeviceType TarnKel;

  // One of the three instances; std::out_of_range "Invalid id." otherwise.
  static const DeviceType& getTypeById(int id);

  int id;
  std::string name;
};

} // namespace TarnKel
