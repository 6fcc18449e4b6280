#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TarnKelDevice;

namespace wirekit {
class ProtocolDevice;
class RawDevice;
} // namespace wirekit

// The maker's USB vendor id: a device is ours when it carries this id and a
// product id of SupportedUsbDevices.
constexpr int MakerUsbVendorId = 0x4B45;

// One supported device: its type, its product id (also the id the device
// reports itself) and the framing parameters of its connection kind.
struct SupportedDeviceType {
  int32_t deviceType;
  int32_t productId;
  int32_t headerSize;
  int32_t payloadGranularity;
  int32_t maxPayloadSize;
};

extern const SupportedDeviceType SupportedUsbDevices[1];
extern const SupportedDeviceType SupportedNetworkDevices[1];

// Finds supported devices and makes device objects: for a device of the last
// USB scan, named by its identifier, or for a network device, which is
// verified first. Reached only under the API lock.
class Enumerator {
public:
  struct EnumInfo {
    std::shared_ptr<wirekit::ProtocolDevice> device;
    // Major version in the high byte, minor in the low byte.
    int firmwareVersion;
    int productId;
  };

  // One USB device of a scan: its ids and a factory for a closed connection
  // to it, given the OUT and IN endpoint numbers.
  struct UsbCandidate {
    int vendorId;
    int productId;
    std::function<std::shared_ptr<wirekit::RawDevice>(uint8_t outEndpoint, uint8_t inEndpoint)>
        connect;
  };
  using UsbScan = std::function<std::vector<UsbCandidate>()>;
  using NetworkConnector =
      std::function<std::shared_ptr<wirekit::RawDevice>(const std::string& host, int port)>;

  // The process-wide instance, on the machine's USB bus and TCP.
  static Enumerator& getInstance();

  // How long a verified network device is left alone before it is opened again.
  static constexpr std::chrono::milliseconds DefaultNetworkSettleTime{500};

  // Separate instances with their own bus and network, for tests and fuzzing.
  Enumerator(UsbScan scan, NetworkConnector connector,
             std::chrono::milliseconds networkSettleTime = DefaultNetworkSettleTime);

  // Rescans USB; returns how many supported devices of `type` were found.
  int enumerate(int type);
  // Identifier and firmware version "major.minor" of list entry `index`,
  // each into a 1024-byte buffer (cleared first, always terminated).
  void getIdentifier(int index, char* identifier, int* type, char* version);
  // The device object for a device of the last scan; its connection is not opened.
  std::shared_ptr<TarnKelDevice> createInstance(const std::string& identifier);
  // Connects, verifies the device, writes its firmware version into
  // `version` (1024 bytes) and returns the device object, connection closed.
  std::shared_ptr<TarnKelDevice> createInstance(const std::string& host, int port, int type,
                                                char* version);

private:
  UsbScan scan;
  NetworkConnector connector;
  std::chrono::milliseconds networkSettleTime;
  std::vector<EnumInfo> list;
};

// The machine's USB devices as scan candidates (the USB transport).
std::vector<Enumerator::UsbCandidate> scanUsbBus();
