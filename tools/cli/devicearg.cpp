/*
 * Turns the DEVICE argument into a device location and opens the device it names.
 * parseDeviceArgument splits the text at the first slash into bus and address, lets
 * TarnKel::parseLocation check them, and rewrites its failures as a UsageError with a hint; for
 * USB it keeps the address as the identifier. openDevice looks a named USB identifier up among the
 * enumerated devices, or leaves usb/- and network locations to Acquisition::findOne, and opens the
 * result. openNamedDevice adds the argument text to network failures.
 */
#include "devicearg.h"

#include "binding/libraryinterface.h"
#include "usageerror.h"

namespace kelcli {

namespace {

constexpr const char* OneUsbDevice =
    "usb/- needs exactly one attached USB device; `kel-cli list` shows them and "
    "usb/IDENTIFIER names one.";

[[noreturn]] void refuse(const std::string& text, const std::string& why) {
  throw UsageError("Invalid device '" + text + "': " + why);
}

// A linear search by exact identifier; no match is a runtime error that points to `kel-cli list`.
TarnKel::Device findUsbDevice(const std::string& identifier) {
  for (const TarnKel::Device& device :
       TarnKel::LibraryInterface::enumerate(TarnKel::DeviceType::TarnKel)) {
    if (device.identifier == identifier) return device;
  }
  throw std::runtime_error("No USB device '" + identifier +
                           "' is attached; `kel-cli list` shows the attached ones.");
}

} // namespace

DeviceArgument parseDeviceArgument(const std::string& text) {
  // Only the first slash splits, so "net/[::1]:10001" keeps its whole address.
  const size_t slash = text.find('/');
  if (slash == std::string::npos) refuse(text, "give usb/-, usb/IDENTIFIER or net/ADDRESS:PORT.");
  DeviceArgument argument;
  argument.text = text;
  const std::string bus = text.substr(0, slash), address = text.substr(slash + 1);
  try {
    argument.location = TarnKel::parseLocation(bus, address);
  } catch (const std::runtime_error& e) {
    // For a known bus the address was at fault; for any other bus the bus name itself is the
    // cause.
    refuse(text, bus == "usb" || bus == "net" ? "give ADDRESS:PORT with a numeric port "
                                                "(an IPv6 address in brackets: [::1]:10001)."
                                              : "the bus is usb or net.");
  } catch (const std::logic_error&) {
    // std::stoi's own errors: no digits, or out of range.
    refuse(text, "the port is no number in range.");
  }
  if (argument.location.bus == TarnKel::Bus::Usb) {
    // "usb/" with nothing after the slash names no device and is refused here.
    if (address.empty()) refuse(text, "give usb/- or usb/IDENTIFIER.");
    argument.usbIdentifier = address;
  }
  return argument;
}

TarnKel::Device openDevice(const DeviceArgument& argument) {
  // Only a USB identifier other than "-" is looked up by name; usb/- and network locations go to
  // findOne with the OneUsbDevice text.
  const bool named = argument.location.bus == TarnKel::Bus::Usb && argument.usbIdentifier != "-";
  TarnKel::Device device = named ? findUsbDevice(argument.usbIdentifier)
                                 : TarnKel::Acquisition::findOne(argument.location, OneUsbDevice);
  device.open();
  return device;
}

TarnKel::Device openNamedDevice(const DeviceArgument& argument) {
  try {
    return openDevice(argument);
  } catch (const std::runtime_error& e) {
    // The library's texts ("Connection refused") do not say which device;
    // ours for USB do.
    if (argument.location.bus == TarnKel::Bus::Usb) throw;
    throw std::runtime_error(argument.text + ": " + e.what());
  }
}

} // namespace kelcli
