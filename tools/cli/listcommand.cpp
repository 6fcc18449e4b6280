// kel-cli list: the attached USB devices and the devices at network addresses.
#include "commands.h"
#include "devicearg.h"
#include "report.h"

#include "binding/libraryinterface.h"

#include <ostream>

namespace kelcli {

namespace {

// Lists only devices of the TarnKel type, each named "usb/" plus its identifier.
Report usbDevices() {
  Report list = Report::array();
  for (const TarnKel::Device& device :
       TarnKel::LibraryInterface::enumerate(TarnKel::DeviceType::TarnKel)) {
    list.push_back({{"device", "usb/" + device.identifier},
                    {"identifier", device.identifier},
                    {"type", device.type.name},
                    {"firmware", device.version}});
  }
  return list;
}

// Whether a device answers at "ADDRESS:PORT", and what it is.
Report networkDevice(const std::string& address) {
  // The address is parsed outside the try, so a malformed one throws out of the command. Opening
  // and querying are inside it, so a device that does not answer only marks its own entry.
  const DeviceArgument argument = parseDeviceArgument("net/" + address);
  Report entry = {{"device", argument.text}};
  try {
    TarnKel::Device device = openDevice(argument);
    DeviceCloser closer(device);
    entry["answers"] = true;
    entry["type"] = device.type.name;
    entry["firmware"] = device.version;
    entry["serial_number"] = device.getSerialNumber();
  } catch (const std::runtime_error& e) {
    entry["answers"] = false;
    entry["error"] = e.what();
  }
  return entry;
}

// Reads exactly the keys the two builders set; the type, firmware and serial number are read only
// from entries that answered.
void printText(const Report& usb, const Report& net, std::ostream& out) {
  if (usb.empty() && net.empty()) out << "no device found\n";
  for (const Report& d : usb)
    out << d["device"].get<std::string>() << "  " << d["type"].get<std::string>() << "  firmware "
        << d["firmware"].get<std::string>() << '\n';
  for (const Report& d : net) {
    out << d["device"].get<std::string>() << "  ";
    if (d["answers"].get<bool>())
      out << d["type"].get<std::string>() << "  firmware " << d["firmware"].get<std::string>()
          << "  " << d["serial_number"].get<std::string>() << '\n';
    else
      out << "no device: " << d["error"].get<std::string>() << '\n';
  }
}

} // namespace

// Network addresses are probed first. If USB listing fails, the error goes to err and the status
// becomes ExitFailed, but the network results are still printed, in text or as JSON under "usb"
// and "net".
int listCommand(const ListOptions& options, Console& console) {
  Report net = Report::array();
  for (const std::string& address : options.networkAddresses)
    net.push_back(networkDevice(address));
  Report usb = Report::array();
  int status = ExitDone;
  try {
    usb = usbDevices();
  } catch (const std::runtime_error& e) {
    console.err << "kel-cli: USB devices cannot be listed: " << e.what() << '\n';
    status = ExitFailed;
  }
  if (options.json)
    console.out << Report{{"usb", usb}, {"net", net}}.dump(2) << '\n';
  else
    printText(usb, net, console.out);
  return status;
}

} // namespace kelcli
