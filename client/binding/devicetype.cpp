/*
 * Defines the three fixed DeviceType instances and maps a library type id back to one of them by
 * linear search, so that enumerate can name what the library reports.
 */
#include "binding/devicetype.h"

#include <stdexcept>

namespace TarnKel {

const DeviceType DeviceType::All(static_cast<int>(0x9E210000u), "All");
const DeviceType DeviceType::Usb(static_cast<int>(0x9E210001u), "Usb");
const DeviceType DeviceType::TarnKel(static_cast<int>(0x9E2135A0u), "TarnKel");

const DeviceType& DeviceType::getTypeById(int id) {
  for (const DeviceType* type : {&All, &Usb, &TarnKel}) {
    if (type->id == id) return *type;
  }
  throw std::out_of_range("Invalid id.");
}

} // namespace TarnKel
