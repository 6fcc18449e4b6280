#include "wirekit/libusb.h"

#include <libusb.h>

#include <chrono>
#include <mutex>
#include <stdexcept>

namespace wirekit {

namespace {

using Clock = std::chrono::steady_clock;

// One libusb context serves the whole process and is never torn down.
std::once_flag _initialized;
libusb_context* _ctx = nullptr;

libusb_context* context() {
  // Enumeration can be reached from several threads outside the API lock
  // (tests, tools); creating the context must happen exactly once. A failed
  // attempt leaves the flag unset, so a later call tries again.
  std::call_once(_initialized, [] {
    const int rc = libusb_init(&_ctx);
    if (rc < 0)
      throw std::runtime_error(std::string("Libusb initialization failed: ") +
                               libusb_error_name(rc));
  });
  return _ctx;
}

std::shared_ptr<libusb_device> keep(libusb_device* device) {
  return std::shared_ptr<libusb_device>(libusb_ref_device(device), libusb_unref_device);
}

std::string identifierOf(libusb_device* device) {
  // Walk up to the root hub, whose own port number libusb reports as 0.
  std::vector<int> path;
  for (libusb_device* d = device; d; d = libusb_get_parent(d))
    path.push_back(libusb_get_port_number(d));
  std::string id = "USB:" + std::to_string(libusb_get_bus_number(device));
  for (auto it = path.rbegin(); it != path.rend(); ++it)
    id += "-" + std::to_string(*it);
  return id;
}

class LibUsbDevice : public RawDevice {
public:
  LibUsbDevice(std::shared_ptr<libusb_device> device, std::string identifier, int vendorId,
               int productId, uint8_t outEndpoint, uint8_t inEndpoint)
      : device_(std::move(device)), identifier_(std::move(identifier)), vendorId_(vendorId),
        productId_(productId), outEndpoint_(outEndpoint), inEndpoint_(inEndpoint) {}

  ~LibUsbDevice() override { close(); }

  LibUsbDevice(const LibUsbDevice&) = delete;
  LibUsbDevice& operator=(const LibUsbDevice&) = delete;

  int getConnectionType() const override { return ConnectionUsb; }
  std::string getUniqueId() const override { return identifier_; }

  void open() override {
    close();
    int rc = libusb_open(device_.get(), &handle_);
    if (rc < 0) {
      handle_ = nullptr;
      throw std::runtime_error(std::string("Can't open device: ") + libusb_error_name(rc));
    }
    rc = libusb_claim_interface(handle_, 0);
    if (rc < 0)
      throw std::runtime_error(
          std::string("Can't claim device (run as root or adjust udev rules): ") +
          libusb_error_name(rc));
  }

  void close() override {
    if (!handle_) return;
    libusb_release_interface(handle_, 0);
    libusb_close(handle_);
    handle_ = nullptr;
  }

  void write(const uint8_t* data, int length) override {
    transfer(outEndpoint_, const_cast<uint8_t*>(data), length,
             "Failed to write data to device (using bulk transfer).: ");
  }

  void read(uint8_t* data, int length) override {
    transfer(uint8_t(inEndpoint_ | 0x80), data, length,
             "Failed to read data from device (using bulk transfer).: ");
  }

  void setTimeout(int milliseconds) override { timeout_ = milliseconds; }
  int getTimeout() const override { return timeout_; }

  int getIntProperty(int key) const override {
    switch (key) {
    case 0:
      return vendorId_;
    case 1:
      return productId_;
    default:
      return 0;
    }
  }

private:
  // Bulk transfers until exactly `length` bytes have moved; a short transfer
  // is continued with the rest, within the time-out of the whole transfer.
  void transfer(uint8_t endpoint, uint8_t* data, int length, const char* failure) {
    if (length < 0) throw std::invalid_argument("Invalid transfer length.");
    // libusb would dereference the missing handle.
    if (!handle_) throw std::logic_error("Device not opened.");
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_);
    int remaining = length;
    for (;;) {
      // libusb leaves the count untouched when the submit itself fails.
      int transferred = 0;
      const int rc = libusb_bulk_transfer(handle_, endpoint, data, remaining, &transferred,
                                          timeLeft(deadline));
      if (rc < 0) throw std::runtime_error(failure + std::string(libusb_error_name(rc)));
      if (transferred == remaining) return;
      if (transferred > remaining)
        throw std::logic_error("Invalid transfer size (to much transferred).");
      data += transferred;
      remaining -= transferred;
      // A device that keeps sending short or empty packets must not hold
      // the call (and the API lock) past its time-out.
      if (timeout_ > 0 && Clock::now() >= deadline)
        throw std::runtime_error(failure + std::string(libusb_error_name(LIBUSB_ERROR_TIMEOUT)));
    }
  }

  // What is left of the transfer's time-out for the next bulk transfer, at
  // least 1 ms (0 would mean no time-out to libusb); 0 keeps libusb's "none".
  unsigned timeLeft(Clock::time_point deadline) const {
    if (timeout_ <= 0) return 0;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 1 ? 1u : unsigned(left);
  }

  std::shared_ptr<libusb_device> device_;
  libusb_device_handle* handle_ = nullptr;
  std::string identifier_;
  int vendorId_;
  int productId_;
  uint8_t outEndpoint_;
  uint8_t inEndpoint_;
  int timeout_ = 1000;
};

// Releases the device list and the references it holds on every path.
struct DeviceList {
  libusb_device** devices = nullptr;
  ~DeviceList() {
    if (devices) libusb_free_device_list(devices, 1);
  }
};

} // namespace

std::vector<LibUsbEnumeratedDevice> enumerateUsbDevices() {
  libusb_context* ctx = context();
  DeviceList list;
  const ssize_t count = libusb_get_device_list(ctx, &list.devices);
  if (count < 0)
    throw std::runtime_error(std::string("Enumeration failed: ") + libusb_error_name(int(count)));

  std::vector<LibUsbEnumeratedDevice> result;
  for (ssize_t i = 0; i < count; ++i) {
    libusb_device* device = list.devices[i];
    libusb_device_descriptor descriptor{};
    const int rc = libusb_get_device_descriptor(device, &descriptor);
    if (rc < 0)
      throw std::runtime_error(std::string("Device information gathering failed: ") +
                               libusb_error_name(rc));

    LibUsbEnumeratedDevice entry{descriptor.idVendor, descriptor.idProduct, identifierOf(device),
                                 keep(device)};
    // Only a device whose interface 0 can be claimed now is usable; one held
    // by a kernel driver or another program is left out.
    try {
      LibUsbDevice probe(entry.device, entry.identifier, entry.vendorId, entry.productId, 255, 255);
      probe.open();
      probe.close();
    } catch (const std::exception&) {
      continue;
    }
    result.push_back(std::move(entry));
  }
  return result;
}

std::shared_ptr<RawDevice> createUsbDevice(const LibUsbEnumeratedDevice& entry, uint8_t outEndpoint,
                                           uint8_t inEndpoint) {
  return std::make_shared<LibUsbDevice>(entry.device, entry.identifier, entry.vendorId,
                                        entry.productId, outEndpoint, inEndpoint);
}

} // namespace wirekit
