#pragma once

// An emulated USB bus for running the real libusb in tests. umockdev builds
// a fake sysfs and /dev/bus/usb; every device node gets an ioctl handler that
// answers libusb's usbfs requests (capabilities, claim/release, submit, reap
// and discard of URBs) as the kernel would.
//
// The test process must run with libumockdev-preload.so.0 in LD_PRELOAD
// (ctest sets it; by hand: `umockdev-wrapper bin/<test>`).
//
// The bus is process-wide because libusb's context is: it is built on first
// use, before anything asks libusb for devices, and lives until exit.
//
//   usb1                root hub          held by the hub driver
//   ├── 1-1             hub               held by the hub driver
//   │   └── 1-1.4       KEL device        "USB:1-0-1-4"
//   ├── 1-2             KEL device        "USB:1-0-2"
//   └── 1-3             HID device        held by its driver, never claimable
//
// The KEL devices are high-speed (512-byte bulk packets) with interface 0
// and bulk endpoints 0x02 (OUT) and 0x81 (IN). Behind the endpoints runs the
// simulated device (sim/): each claim of interface 0 starts a USB session
// (64-byte headers, no handshake) on the device's DeviceModel, which lives
// until the next reset. A test that needs exactly one KEL device unplugs the
// other one; reset plugs it back in.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

typedef struct _UMockdevTestbed UMockdevTestbed;
typedef struct _UMockdevIoctlBase UMockdevIoctlBase;
typedef struct _UMockdevIoctlClient UMockdevIoctlClient;
typedef struct _UMockdevIoctlData UMockdevIoctlData;

namespace kelsim {
class DeviceModel;
class Session;
} // namespace kelsim

namespace usbemu {

using Bytes = std::vector<uint8_t>;

// The maker's USB vendor id and the product id of the measurement device.
constexpr uint16_t KelVendorId = 0x4B45;
constexpr uint16_t KelProductId = 0x3203;
constexpr uint8_t KelOutEndpoint = 0x02;
constexpr uint8_t KelInEndpoint = 0x81;

// The device's function behind the bulk endpoints: receives every OUT
// transfer and returns what the device then has to send on IN (empty for
// nothing). Called on umockdev's thread, one call at a time per device.
using BulkResponder = std::function<Bytes(const Bytes& out)>;

struct DeviceSpec {
  // sysfs path below /sys, ending in the kernel name that libusb reads the
  // bus and port path from: "/devices/usb1/1-1/1-1.4".
  std::string sysPath;
  int busnum = 1;
  int devnum = 0;
  uint16_t vendorId = 0;
  uint16_t productId = 0;
  // 9 hub, 3 HID, 0xFF vendor-specific (bulk endpoints 0x02 and 0x81).
  uint8_t interfaceClass = 0xFF;
  // A kernel driver holds interface 0, so claiming it fails with EBUSY.
  bool driverBound = false;
};

// One emulated device node. All operations are thread-safe.
class EmulatedDevice {
public:
  explicit EmulatedDevice(DeviceSpec spec);
  ~EmulatedDevice();
  EmulatedDevice(const EmulatedDevice&) = delete;
  EmulatedDevice& operator=(const EmulatedDevice&) = delete;

  const DeviceSpec& spec() const { return spec_; }
  // "/dev/bus/usb/BBB/DDD" as libusb opens it.
  std::string devNode() const;

  // The simulated device answering on the bulk endpoints (KEL devices only).
  // Replacing it (pattern mode, a manual clock, faults) takes effect at the
  // next claim of interface 0.
  std::shared_ptr<kelsim::DeviceModel> model() const;
  void setModel(std::shared_ptr<kelsim::DeviceModel> model);
  // Answers OUT transfers instead of the simulated device.
  void setResponder(BulkResponder responder);
  // The device has `data` ready on IN, sent in 512-byte packets and ended
  // with a short or zero-length packet. A transfer whose buffer fills on a
  // packet boundary leaves the rest for the next one; a packet larger than
  // the space left in the buffer is babble (EOVERFLOW).
  void queueIn(Bytes data);
  // The next IN reply arrives as two transfers, the first `firstPart` bytes long.
  void splitNextReply(size_t firstPart);
  // The next IN transfer reports `extra` bytes more than its buffer holds.
  // No host controller does this; it checks how a caller copes with a
  // count beyond its request.
  void overreportNextReply(int extra);
  // The next transfer on `endpoint` stalls (EPIPE).
  void stallNext(uint8_t endpoint);
  // For `duration` from now, every IN transfer ends at once with a
  // zero-length packet; then the device falls silent.
  void sendEmptyPackets(std::chrono::milliseconds duration);
  // Claims of interface 0 fail with this errno (0: they succeed).
  void refuseClaims(int error);
  // Unplugging removes the /dev node and tells libusb's hotplug monitor:
  // opens through an older device entry fail from then on. Plugging back in
  // restores the node under the same port path, and libusb lists the device
  // again once its monitor has seen the event (EmulatedBus::reset waits).
  void unplug();
  void replug();
  bool pluggedIn() const;

  // Restores the default behaviour with a fresh simulated device and forgets
  // the logs; does not replug.
  void reset();

  std::vector<Bytes> outTransfers() const;
  bool interfaceClaimed() const;
  int releaseCount() const;

private:
  friend class EmulatedBus;
  struct Urb;
  struct InMessage {
    Bytes data;
    size_t offset = 0;
  };

  void attach(UMockdevTestbed* testbed);
  std::string record() const;
  bool handleIoctl(UMockdevIoctlClient* client);
  void forgetClient(UMockdevIoctlClient* client);
  bool claimInterface(UMockdevIoctlClient* client);
  bool releaseInterface(UMockdevIoctlClient* client);
  bool submitUrb(UMockdevIoctlClient* client);
  bool reapUrb(UMockdevIoctlClient* client);
  bool discardUrb(UMockdevIoctlClient* client);
  void queueInLocked(Bytes data);
  void completeInUrbsLocked();
  static int onIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, void* self);
  static void onVanished(UMockdevIoctlBase*, UMockdevIoctlClient* client, void* self);

  const DeviceSpec spec_;
  unsigned maxPacket_;
  UMockdevTestbed* testbed_ = nullptr;
  std::string nodeFile_;
  UMockdevIoctlBase* handler_ = nullptr;

  mutable std::mutex mutex_;
  std::shared_ptr<kelsim::DeviceModel> model_;
  // The simulated device's view of the current claim.
  std::shared_ptr<kelsim::Session> session_;
  BulkResponder responder_;
  std::deque<InMessage> inQueue_;
  size_t splitNext_ = 0;
  int overreportNext_ = 0;
  std::map<uint8_t, int> stalls_;
  std::chrono::steady_clock::time_point emptyPacketsUntil_;
  int claimError_ = 0;
  bool unplugged_ = false;
  UMockdevIoctlClient* claimedBy_ = nullptr;
  int releases_ = 0;
  std::vector<Bytes> outLog_;
  std::deque<std::unique_ptr<Urb>> pending_;
  std::deque<std::unique_ptr<Urb>> completed_;
};

class EmulatedBus {
public:
  // The process-wide bus; throws std::runtime_error when the process does
  // not run under the umockdev preload library.
  static EmulatedBus& instance();

  EmulatedDevice& kelBehindHub() { return *kelBehindHub_; }
  EmulatedDevice& kelOnRootPort() { return *kelOnRootPort_; }
  EmulatedDevice& foreign() { return *foreign_; }

  // Identifiers of the two KEL devices as the library prints them.
  static constexpr const char* BehindHubId = "USB:1-0-1-4";
  static constexpr const char* OnRootPortId = "USB:1-0-2";

  // Back to the default behaviour of every device with every device plugged
  // in and listed by the library again; the logs start empty.
  void reset();

private:
  EmulatedBus();
  ~EmulatedBus();
  void waitUntilListed();

  UMockdevTestbed* testbed_ = nullptr;
  std::vector<std::unique_ptr<EmulatedDevice>> devices_;
  EmulatedDevice* kelBehindHub_ = nullptr;
  EmulatedDevice* kelOnRootPort_ = nullptr;
  EmulatedDevice* foreign_ = nullptr;
};

} // namespace usbemu
