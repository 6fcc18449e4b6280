/*
 * Wraps the library-wide calls. Version texts are read into zeroed fixed-size buffers. Enumeration
 * first asks the library for a device count, then fetches each device's identifier, type id and
 * version by index and builds unopened Device values from them.
 */
#include "binding/libraryinterface.h"

#include "binding/checkerror.h"
#include "tarnkel.h"

namespace TarnKel {

std::string LibraryInterface::getApiVersion() {
  char buffer[TextBufferSize] = {};
  TarnKelGetApiVersion(buffer);
  return textFromBuffer(buffer);
}

std::string LibraryInterface::getUsbBaseVersion() {
  char buffer[TextBufferSize] = {};
  TarnKelGetUsbBaseVersion(buffer);
  return textFromBuffer(buffer);
}

std::vector<Device> LibraryInterface::enumerate(const DeviceType& type) {
  int count = 0;
  // The count set here bounds the indexes 0 .. count - 1 read below; a type id that matches none
  // of the three DeviceType instances makes getTypeById throw std::out_of_range, and the whole
  // list is lost.
  _checkError(TarnKelBeginEnumerate(&count, type.id));
  std::vector<Device> devices;
  for (int i = 0; i < count; ++i) {
    char identifier[TextBufferSize] = {};
    char version[TextBufferSize] = {};
    int typeId = 0;
    _checkError(TarnKelGetIdentifier(i, identifier, &typeId, version));
    devices.emplace_back(textFromBuffer(identifier), DeviceType::getTypeById(typeId),
                         textFromBuffer(version));
  }
  return devices;
}

Device LibraryInterface::openNetworkDevice(const std::string& host, int port,
                                           const DeviceType& type) {
  // Only describes the device, with an empty version string.
  return Device(host, port, type, std::string());
}

} // namespace TarnKel
