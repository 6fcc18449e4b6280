/*
 * Finds supported devices and makes device objects for them, either from the last USB scan or from
 * a network address. enumerate runs the injected scan and keeps candidates with the maker's vendor
 * id and an admitted product id. It briefly opens each one to read its firmware version and stores
 * the result in list. getIdentifier and the identifier form of createInstance read only that list,
 * so they see just the last scan. The network form connects, shakes hands, checks the reported
 * device id and version, and ends like the USB form in makeDevice.
 */
#include "tarnkelenumerator.h"

#include "networkhandshake.h"
#include "registers.h"
#include "tarnkel.h"
#include "tarnkel1x.h"
#include "textbuffer.h"
#include "wirekit/devices.h"
#include "wirekit/network.h"

#include <boost/numeric/conversion/cast.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>

// The USB and network rows share type and product id and differ only in header size.
const SupportedDeviceType SupportedUsbDevices[1] = {
    {TARNKEL_DEVICE_TYPE_TARNKEL, 0x3203, 64, 64, 8192}};
const SupportedDeviceType SupportedNetworkDevices[1] = {
    {TARNKEL_DEVICE_TYPE_TARNKEL, 0x3203, 8, 64, 8192}};

namespace {

constexpr int SupportedMajorVersion = 1;

template <size_t N>
const SupportedDeviceType* rowByProductId(const SupportedDeviceType (&table)[N], int productId) {
  // Linear search; the first row with the product id wins, and nullptr means no row has it.
  for (const SupportedDeviceType& row : table)
    if (row.productId == productId) return &row;
  return nullptr;
}

const SupportedDeviceType& usbRowFor(int productId) {
  const SupportedDeviceType* row = rowByProductId(SupportedUsbDevices, productId);
  // enumerate only lists product ids taken from this table, so a miss means list and table
  // disagree.
  if (!row) throw std::runtime_error("Internal error: Invalid device id getting information.");
  return *row;
}

// TARNKEL_DEVICE_TYPE_ALL and TARNKEL_DEVICE_TYPE_USB admit every row; any other type admits only
// rows of exactly that type.
bool admits(int type, const SupportedDeviceType& row) {
  return type == TARNKEL_DEVICE_TYPE_ALL || type == TARNKEL_DEVICE_TYPE_USB ||
         type == row.deviceType;
}

std::string versionText(int major, int minor) {
  char text[32];
  // Two signed ints and a dot need at most 23 characters, so 32 always fits.
  std::snprintf(text, sizeof text, "%i.%i", major, minor);
  return text;
}

// The device object for a verified device; refuses unknown types and
// firmware other than major version 1.
std::shared_ptr<TarnKelDevice> makeDevice(const SupportedDeviceType& row,
                                          std::shared_ptr<wirekit::ProtocolDevice> device,
                                          int major, int minor) {
  if (row.deviceType != TARNKEL_DEVICE_TYPE_TARNKEL)
    throw std::runtime_error("Internal error: Device not known.");
  if (major != SupportedMajorVersion)
    throw std::runtime_error("The firmware of this device is not supported.");
  return std::make_shared<TarnKEL1x>(std::move(device), minor);
}

// The device id from the identification block: a 16-bit length L, L bytes
// of text, then four bytes of one hexadecimal digit each, most significant first.
int readDeviceId(wirekit::ProtocolDevice& device) {
  uint8_t head[2] = {0, 0};
  device.readBlock(registers::Identification, head, 2, 0);
  // The length is little-endian: bytes 5 and 0 give 5.
  const int length = head[0] | (head[1] << 8);
  // Two length bytes, the text and four digit bytes. For length 5 that is 11 bytes, with the
  // digits at offsets 7 to 10.
  std::vector<uint8_t> block(length + 6);
  // Reads the whole block again from its start, length bytes included.
  device.readBlock(registers::Identification, block.data(), length + 6, 0);
  const uint8_t* digits = block.data() + length + 2;
  // Digit bytes 3, 2, 0, 3 give 3*4096 + 2*256 + 0 + 3 = 0x3203.
  return digits[0] * 4096 + digits[1] * 256 + digits[2] * 16 + digits[3];
}

} // namespace

Enumerator& Enumerator::getInstance() {
  // A function-local static, so it is created once on first use, with the real USB scan and TCP
  // connector.
  static Enumerator instance(scanUsbBus, wirekit::createNetworkConnection);
  return instance;
}

Enumerator::Enumerator(UsbScan scan, NetworkConnector connector,
                       std::chrono::milliseconds networkSettleTime)
    : scan(std::move(scan)), connector(std::move(connector)), networkSettleTime(networkSettleTime) {
}

int Enumerator::enumerate(int type) {
  // Device objects made from the old list keep their own share of their connection.
  list.clear();
  std::vector<int> admitted;
  for (const SupportedDeviceType& row : SupportedUsbDevices)
    if (admits(type, row)) admitted.push_back(row.productId);

  for (const UsbCandidate& candidate : scan()) {
    if (candidate.vendorId != MakerUsbVendorId) continue;
    if (std::find(admitted.begin(), admitted.end(), candidate.productId) == admitted.end())
      continue;
    const SupportedDeviceType& row = usbRowFor(candidate.productId);
    try {
      // The connection starts closed and uses the endpoints of TarnKEL1x.
      auto raw = candidate.connect(TarnKEL1x::EpOut, TarnKEL1x::EpIn);
      auto device = wirekit::createProtocolDevice(raw, row.headerSize, row.payloadGranularity,
                                                  row.maxPayloadSize);
      // Opened only for the version read and closed again. Later opening is left to the device
      // object.
      raw->open();
      const uint32_t version = device->readRegister(registers::FirmwareVersion);
      raw->close();
      // Bits 8 to 23 of the register are kept, so 0x00010300 is stored as 0x0103, meaning major 1
      // and minor 3.
      list.push_back({device, static_cast<int>((version >> 8) & 0xFFFF), candidate.productId});
    } catch (const std::exception&) {
      // A device that cannot be opened or read is simply not listed.
    }
  }
  // numeric_cast throws rather than wrap if the list outgrows int.
  return boost::numeric_cast<int>(list.size());
}

void Enumerator::getIdentifier(int index, char* identifier, int* type, char* version) {
  if (index < 0 || static_cast<size_t>(index) >= list.size())
    throw std::runtime_error("Invalid enumeration index.");
  const EnumInfo& entry = list[index];
  const SupportedDeviceType& row = usbRowFor(entry.productId);
  *type = row.deviceType;
  // This unique id is what createInstance(identifier) matches against.
  tarnkel::writeText(identifier, entry.device->device->getUniqueId());
  tarnkel::writeText(version,
                     versionText(entry.firmwareVersion >> 8, entry.firmwareVersion & 0xFF));
}

std::shared_ptr<TarnKelDevice> Enumerator::createInstance(const std::string& identifier) {
  for (const EnumInfo& entry : list) {
    // The first entry with the identifier wins. A name that appears in no entry falls through to
    // the throw below.
    if (entry.device->device->getUniqueId() != identifier) continue;
    const SupportedDeviceType& row = usbRowFor(entry.productId);
    return makeDevice(row, entry.device, entry.firmwareVersion >> 8, entry.firmwareVersion & 0xFF);
  }
  throw std::runtime_error("Invalid identifier.");
}

std::shared_ptr<TarnKelDevice> Enumerator::createInstance(const std::string& host, int port,
                                                          int type, char* version) {
  const SupportedDeviceType* row = nullptr;
  // Unlike admits, only an exact type match selects a row here.
  for (const SupportedDeviceType& candidate : SupportedNetworkDevices) {
    if (candidate.deviceType != type) continue;
    row = &candidate;
    break;
  }
  if (!row) throw std::runtime_error("Internal error: Invalid device id getting information.");

  auto raw = connector(host, port);
  auto device = wirekit::createProtocolDevice(raw, row->headerSize, row->payloadGranularity,
                                              row->maxPayloadSize);
  raw->open();
  // The handshake runs before any block or register is read.
  networkHandShake(device);

  const int deviceId = readDeviceId(*device);
  // The id the device reports must equal the row's product id, e.g. 0x3203.
  if (deviceId != row->productId) {
    char message[96];
    std::snprintf(message, sizeof message,
                  "Device has different device id than the expected (0x%04x)", deviceId);
    throw std::runtime_error(message);
  }

  const uint32_t v = device->readRegister(registers::FirmwareVersion);
  raw->close();
  // The device is left alone for networkSettleTime (500 ms by default) before anyone opens it
  // again.
  std::this_thread::sleep_for(networkSettleTime);

  // The same register layout as the USB path: 0x00010300 gives major 1 and minor 3.
  const int major = static_cast<int>((v >> 16) & 0xFF);
  const int minor = static_cast<int>((v >> 8) & 0xFF);
  // Written before the checks, so a caller sees the version of a refused device.
  tarnkel::writeText(version, versionText(major, minor));
  return makeDevice(*row, device, major, minor);
}
