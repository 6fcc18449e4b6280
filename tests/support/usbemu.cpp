/*
 * Emulates USB devices for libusb by attaching a umockdev ioctl handler to each device node of a
 * testbed and answering the usbdevfs requests a host makes. EmulatedBus builds one testbed with a
 * fixed tree of root hub, hub, two KEL bulk devices and a foreign device. Bulk OUT transfers are
 * logged and answered by a responder or a kelsim session. The reply is queued as IN data, which
 * completeInUrbsLocked hands to waiting IN URBs packet by packet; completed URBs wait until the
 * client reaps them. A mutex guards state shared between test code and handler calls.
 */
#include "usbemu.h"

#include <umockdev.h>

#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "sim/devicemodel.h"
#include "sim/session.h"
#include "wirekit/libusb.h"

#if defined(__SANITIZE_THREAD__)
// glib, umockdev and libudev are not instrumented: ThreadSanitizer cannot
// see their own locking and reports races inside them (mostly at exit; for
// libudev when an unplug and libusb's hotplug thread both reach it).
extern "C" const char* __tsan_default_suppressions() {
  return "race:libglib-2.0.so\n"
         "race:libgobject-2.0.so\n"
         "race:libgio-2.0.so\n"
         "race:libumockdev.so\n"
         "race:libudev.so\n";
}
#endif

namespace usbemu {

namespace {

// Vendor and product given to the root hub at /devices/usb1.
constexpr uint16_t RootHubVendor = 0x1d6b;
constexpr uint16_t RootHubProduct = 0x0002;

// A reference on a umockdev data block, dropped with the owner.
struct DataRef {
  UMockdevIoctlData* data = nullptr;
  explicit DataRef(UMockdevIoctlData* d = nullptr) : data(d) {}
  DataRef(DataRef&& o) noexcept : data(o.data) { o.data = nullptr; }
  // Move-only. Move assignment swaps, so the block previously held here is unreferenced when the
  // moved-from object is destroyed.
  DataRef& operator=(DataRef&& o) noexcept {
    std::swap(data, o.data);
    return *this;
  }
  ~DataRef() {
    if (data) g_object_unref(data);
  }
};

// Makes `length` bytes of client memory behind the pointer at `offset` of
// `parent` readable and writable here; changes go back on completion.
DataRef resolve(UMockdevIoctlData* parent, size_t offset, size_t length) {
  GError* error = nullptr;
  UMockdevIoctlData* d = umockdev_ioctl_data_resolve(parent, offset, length, &error);
  // A failure is reported on stderr only; the caller gets the result as returned.
  if (error) {
    std::fprintf(stderr, "usbemu: cannot resolve client memory: %s\n", error->message);
    g_error_free(error);
  }
  return DataRef(d);
}

// Ends the client's ioctl call with `result` and errno `error`; each path in handleIoctl calls it
// once before returning true.
void complete(UMockdevIoctlClient* client, int result, int error) {
  umockdev_ioctl_client_complete(client, result, error);
}

// Low byte first: 0x0200 becomes the bytes 00 02.
void appendLe16(Bytes& b, uint16_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}

// The device and configuration descriptors as sysfs "descriptors" shows them.
Bytes descriptors(const DeviceSpec& spec, unsigned maxPacket) {
  // The interface class picks the layout: class 9 is treated as a hub, 0xFF as the bulk KEL
  // interface, and any other class gets a single interrupt endpoint.
  const bool hub = spec.interfaceClass == 9;
  const bool bulk = spec.interfaceClass == 0xFF;
  Bytes d = {18, 1};
  appendLe16(d, 0x0200);
  d.insert(d.end(), {uint8_t(hub ? 9 : 0), 0, uint8_t(hub ? 1 : 0), 64});
  appendLe16(d, spec.vendorId);
  appendLe16(d, spec.productId);
  appendLe16(d, 0x0100);
  d.insert(d.end(), {0, 0, 0, 1});

  const uint8_t endpoints = bulk ? 2 : 1;
  d.insert(d.end(), {9, 2});
  // The total length counts the configuration and interface descriptors of 9 bytes each plus 7 per
  // endpoint: 9 + 9 + 14 = 32 for the bulk layout, 25 otherwise.
  appendLe16(d, uint16_t(9 + 9 + 7 * endpoints));
  d.insert(d.end(), {1, 1, 0, 0x80, 50});
  d.insert(d.end(), {9, 4, 0, 0, endpoints, spec.interfaceClass, 0, 0, 0});
  if (bulk) {
    // Both bulk endpoints announce maxPacket, the same size completeInUrbsLocked splits IN data
    // by.
    d.insert(d.end(), {7, 5, KelOutEndpoint, 2});
    appendLe16(d, uint16_t(maxPacket));
    d.push_back(0);
    d.insert(d.end(), {7, 5, KelInEndpoint, 2});
    appendLe16(d, uint16_t(maxPacket));
    d.push_back(0);
  } else {
    // Status change or key reports: one interrupt IN endpoint.
    d.insert(d.end(), {7, 5, 0x81, 3});
    appendLe16(d, 8);
    d.push_back(12);
  }
  return d;
}

// Two lowercase hex digits per byte, so the bytes 0x12, 0x01 become "1201".
std::string hex(const Bytes& bytes) {
  std::string s;
  char pair[3];
  for (uint8_t b : bytes) {
    std::snprintf(pair, sizeof pair, "%02x", b);
    s += pair;
  }
  return s;
}

// Zero-padded to three digits: 5 becomes "005".
std::string threeDigits(int n) {
  char text[8];
  std::snprintf(text, sizeof text, "%03d", n);
  return text;
}

} // namespace

// One submitted URB. It goes either to pending_ (an IN URB waiting for data) or straight to
// completed_, until reapUrb copies its results back to the client.
struct EmulatedDevice::Urb {
  UMockdevIoctlClient* client = nullptr;
  // The client's usbdevfs_urb and its buffer, copied here.
  DataRef urb;
  DataRef buffer;
  uint8_t endpoint = 0;
  // Negative errno reported as the URB status: -EPIPE for stalls, -EOVERFLOW for babble, -ENOENT
  // for discards.
  int status = 0;
  int actualLength = 0;
  // IN data, copied into the buffer when the URB is reaped.
  Bytes payload;

  // Views the resolved copy of the client's usbdevfs_urb, so it is valid only while `urb` holds
  // its data.
  usbdevfs_urb* kernelUrb() const { return reinterpret_cast<usbdevfs_urb*>(urb.data->data); }
};

// Only the bulk interface class gets a device model. The hubs and the foreign device have none, so
// claiming them starts no session.
EmulatedDevice::EmulatedDevice(DeviceSpec spec) : spec_(std::move(spec)), maxPacket_(512) {
  if (spec_.interfaceClass == 0xFF) model_ = std::make_shared<kelsim::DeviceModel>();
}

EmulatedDevice::~EmulatedDevice() {
  if (handler_) {
    g_signal_handlers_disconnect_by_data(handler_, this);
    g_object_unref(handler_);
  }
}

// For bus 1, device 3 this yields /dev/bus/usb/001/003.
std::string EmulatedDevice::devNode() const {
  return "/dev/bus/usb/" + threeDigits(spec_.busnum) + "/" + threeDigits(spec_.devnum);
}

// One device in umockdev's record format; the N: line creates the /dev node.
std::string EmulatedDevice::record() const {
  // Drops the leading "/dev/", leaving bus/usb/001/003 for that example.
  const std::string node = devNode().substr(5);
  std::string r;
  r += "P: " + spec_.sysPath + "\n";
  r += "N: " + node + "\n";
  r += "E: SUBSYSTEM=usb\n";
  r += "E: DEVTYPE=usb_device\n";
  r += "E: DEVNAME=/dev/" + node + "\n";
  r += "E: BUSNUM=" + threeDigits(spec_.busnum) + "\n";
  r += "E: DEVNUM=" + threeDigits(spec_.devnum) + "\n";
  // busnum and devnum are written unpadded here but padded in the E: lines above.
  r += "A: busnum=" + std::to_string(spec_.busnum) + "\\n\n";
  r += "A: devnum=" + std::to_string(spec_.devnum) + "\\n\n";
  r += "A: speed=480\\n\n";
  r += "A: bConfigurationValue=1\\n\n";
  r += "H: descriptors=" + hex(descriptors(spec_, maxPacket_)) + "\n";
  return r + "\n";
}

void EmulatedDevice::attach(UMockdevTestbed* testbed) {
  testbed_ = testbed;
  gchar* root = umockdev_testbed_get_root_dir(testbed);
  // The node's real path inside the testbed's root; unplug and replug rename this file.
  nodeFile_ = root + devNode();
  g_free(root);
  // The handler must be in place before the node exists, so that no opener
  // ever sees a plain file.
  handler_ = umockdev_ioctl_base_new();
  g_signal_connect(handler_, "handle-ioctl", G_CALLBACK(&EmulatedDevice::onIoctl), this);
  g_signal_connect(handler_, "client-vanished", G_CALLBACK(&EmulatedDevice::onVanished), this);
  GError* error = nullptr;
  if (!umockdev_testbed_attach_ioctl(testbed, devNode().c_str(), handler_, &error)) {
    const std::string message = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    throw std::runtime_error("usbemu: cannot attach ioctl handler: " + message);
  }
  if (!umockdev_testbed_add_from_string(testbed, record().c_str(), &error)) {
    const std::string message = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    throw std::runtime_error("usbemu: cannot add " + spec_.sysPath + ": " + message);
  }
}

// Returns a shared copy, so the caller keeps the model alive even after reset swaps it out.
std::shared_ptr<kelsim::DeviceModel> EmulatedDevice::model() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return model_;
}

void EmulatedDevice::setModel(std::shared_ptr<kelsim::DeviceModel> model) {
  std::lock_guard<std::mutex> lock(mutex_);
  model_ = std::move(model);
}

void EmulatedDevice::setResponder(BulkResponder responder) {
  std::lock_guard<std::mutex> lock(mutex_);
  responder_ = std::move(responder);
}

void EmulatedDevice::queueIn(Bytes data) {
  std::lock_guard<std::mutex> lock(mutex_);
  queueInLocked(std::move(data));
}

// Applies only to the next queued reply longer than `firstPart`; queueInLocked clears it once
// used.
void EmulatedDevice::splitNextReply(size_t firstPart) {
  std::lock_guard<std::mutex> lock(mutex_);
  splitNext_ = firstPart;
}

// Added to the actual length of the next completed IN URB without adding any data.
void EmulatedDevice::overreportNextReply(int extra) {
  std::lock_guard<std::mutex> lock(mutex_);
  overreportNext_ = extra;
}

// Counts accumulate: two calls stall the next two bulk URBs on that endpoint.
void EmulatedDevice::stallNext(uint8_t endpoint) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++stalls_[endpoint];
}

// Until this time every IN URB completes at once with zero length and leaves queued data
// untouched.
void EmulatedDevice::sendEmptyPackets(std::chrono::milliseconds duration) {
  std::lock_guard<std::mutex> lock(mutex_);
  emptyPacketsUntil_ = std::chrono::steady_clock::now() + duration;
}

// Each claim of interface 0 that is not otherwise refused fails with this errno; 0 lets claims
// through.
void EmulatedDevice::refuseClaims(int error) {
  std::lock_guard<std::mutex> lock(mutex_);
  claimError_ = error;
}

// Renames the node away and sends a remove uevent. A second call does nothing until replug.
void EmulatedDevice::unplug() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (unplugged_) return;
    unplugged_ = true;
  }
  std::rename(nodeFile_.c_str(), (nodeFile_ + ".unplugged").c_str());
  umockdev_testbed_uevent(testbed_, ("/sys" + spec_.sysPath).c_str(), "remove");
}

void EmulatedDevice::replug() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!unplugged_) return;
    unplugged_ = false;
  }
  std::rename((nodeFile_ + ".unplugged").c_str(), nodeFile_.c_str());
  umockdev_testbed_uevent(testbed_, ("/sys" + spec_.sysPath).c_str(), "add");
}

bool EmulatedDevice::pluggedIn() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return !unplugged_;
}

void EmulatedDevice::reset() {
  // The fresh model is built before locking. All scripted behaviour and logs are cleared, but the
  // claim, session, pending and completed URBs and the plugged state are left as they are.
  auto fresh = spec_.interfaceClass == 0xFF ? std::make_shared<kelsim::DeviceModel>() : nullptr;
  std::lock_guard<std::mutex> lock(mutex_);
  model_ = std::move(fresh);
  responder_ = nullptr;
  inQueue_.clear();
  splitNext_ = 0;
  overreportNext_ = 0;
  stalls_.clear();
  emptyPacketsUntil_ = {};
  claimError_ = 0;
  releases_ = 0;
  outLog_.clear();
}

std::vector<Bytes> EmulatedDevice::outTransfers() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return outLog_;
}

bool EmulatedDevice::interfaceClaimed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return claimedBy_ != nullptr;
}

int EmulatedDevice::releaseCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return releases_;
}

// Example: with splitNext_ 3, a 10-byte reply is queued as 3 bytes then 7. A split at or beyond
// the reply size is ignored but stays set for a later reply.
void EmulatedDevice::queueInLocked(Bytes data) {
  if (splitNext_ > 0 && splitNext_ < data.size()) {
    // Each message ends its transfer, so the host sees two short transfers.
    inQueue_.push_back({Bytes(data.begin(), data.begin() + long(splitNext_)), 0});
    data.erase(data.begin(), data.begin() + long(splitNext_));
    splitNext_ = 0;
  }
  inQueue_.push_back({std::move(data), 0});
  // Any IN URB already waiting is served at once.
  completeInUrbsLocked();
}

// Gives waiting IN URBs what the device has ready, in packets as a host
// controller would: a short packet ends the transfer; a buffer that fills on
// a packet boundary leaves the rest of the message for the next transfer.
void EmulatedDevice::completeInUrbsLocked() {
  // Stops when no data is left. Each URB takes from the front message only, so one transfer never
  // spans two messages.
  for (auto it = pending_.begin(); it != pending_.end() && !inQueue_.empty();) {
    Urb& urb = **it;
    if (!(urb.endpoint & 0x80)) {
      ++it;
      continue;
    }
    const size_t capacity = size_t(urb.kernelUrb()->buffer_length);
    InMessage& message = inQueue_.front();
    size_t got = 0;
    for (;;) {
      const size_t left = message.data.size() - message.offset;
      if (left == 0 || got == capacity) break;
      // Example with maxPacket 512 and a 1300-byte message into a 1024-byte buffer: two full
      // packets fill it, the loop stops on got == capacity, and the remaining 276 bytes go to the
      // next URB.
      const size_t packet = std::min<size_t>(maxPacket_, left);
      const auto from = message.data.begin() + long(message.offset);
      if (packet > capacity - got) {
        // Babble: the buffer takes what fits, the rest of the packet is lost.
        urb.payload.insert(urb.payload.end(), from, from + long(capacity - got));
        got = capacity;
        message.offset += packet;
        urb.status = -EOVERFLOW;
        break;
      }
      urb.payload.insert(urb.payload.end(), from, from + long(packet));
      got += packet;
      message.offset += packet;
      // A short packet ends the transfer: a 700-byte message gives 512 then 188 and completes the
      // URB.
      if (packet < maxPacket_) break;
    }
    urb.actualLength = int(got);
    // The message is popped only when fully delivered; bytes lost to babble count as delivered.
    if (message.offset == message.data.size()) inQueue_.pop_front();
    if (overreportNext_) {
      urb.actualLength += overreportNext_;
      overreportNext_ = 0;
    }
    // The client's buffer is written only when reapUrb takes the URB from completed_.
    completed_.push_back(std::move(*it));
    it = pending_.erase(it);
  }
}

// Signal trampolines: `self` is the EmulatedDevice passed to g_signal_connect in attach().
int EmulatedDevice::onIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, void* self) {
  return static_cast<EmulatedDevice*>(self)->handleIoctl(client) ? TRUE : FALSE;
}

void EmulatedDevice::onVanished(UMockdevIoctlBase*, UMockdevIoctlClient* client, void* self) {
  static_cast<EmulatedDevice*>(self)->forgetClient(client);
}

// A closed file descriptor releases its claims and URBs, as in the kernel.
void EmulatedDevice::forgetClient(UMockdevIoctlClient* client) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (claimedBy_ == client) {
    claimedBy_ = nullptr;
    // The session lasts only as long as the claim; the next claim starts a new one.
    session_.reset();
  }
  // The client's URBs are dropped without being completed, releasing their references on its
  // memory.
  auto ofClient = [client](const std::unique_ptr<Urb>& u) { return u->client == client; };
  pending_.erase(std::remove_if(pending_.begin(), pending_.end(), ofClient), pending_.end());
  completed_.erase(std::remove_if(completed_.begin(), completed_.end(), ofClient),
                   completed_.end());
}

bool EmulatedDevice::handleIoctl(UMockdevIoctlClient* client) {
  const unsigned long request = umockdev_ioctl_client_get_request(client);
  switch (request) {
  case USBDEVFS_GET_CAPABILITIES: {
    // The capability mask is written through the resolved copy of the client's 32-bit argument.
    DataRef caps = resolve(umockdev_ioctl_client_get_arg(client), 0, sizeof(uint32_t));
    const uint32_t value =
        USBDEVFS_CAP_ZERO_PACKET | USBDEVFS_CAP_BULK_CONTINUATION | USBDEVFS_CAP_NO_PACKET_SIZE_LIM;
    std::memcpy(caps.data->data, &value, sizeof value);
    complete(client, 0, 0);
    return true;
  }
  case USBDEVFS_CLAIMINTERFACE:
    return claimInterface(client);
  case USBDEVFS_RELEASEINTERFACE:
    return releaseInterface(client);
  case USBDEVFS_SUBMITURB:
    return submitUrb(client);
  case USBDEVFS_REAPURB:
  case USBDEVFS_REAPURBNDELAY:
    return reapUrb(client);
  case USBDEVFS_DISCARDURB:
    return discardUrb(client);
  case USBDEVFS_GETDRIVER:
    // Reports that no kernel driver is bound to the interface.
    complete(client, -1, ENODATA);
    return true;
  case USBDEVFS_CLEAR_HALT:
  case USBDEVFS_RESETEP:
  case USBDEVFS_RESET:
  case USBDEVFS_SETINTERFACE:
  case USBDEVFS_SETCONFIGURATION:
    // Accepted without effect; a count set by stallNext is used up only by the URB it fails.
    complete(client, 0, 0);
    return true;
  default:
    std::fprintf(stderr, "usbemu: %s: ioctl 0x%lx not emulated\n", devNode().c_str(), request);
    complete(client, -1, ENOTTY);
    return true;
  }
}

bool EmulatedDevice::claimInterface(UMockdevIoctlClient* client) {
  DataRef arg = resolve(umockdev_ioctl_client_get_arg(client), 0, sizeof(unsigned));
  unsigned interface = 0;
  std::memcpy(&interface, arg.data->data, sizeof interface);
  std::lock_guard<std::mutex> lock(mutex_);
  int error = 0;
  // Only interface 0 exists. A driverBound device and a second client both get EBUSY, and
  // claimError_ is checked last.
  if (interface != 0)
    error = ENOENT;
  else if (spec_.driverBound || (claimedBy_ && claimedBy_ != client))
    error = EBUSY;
  else
    error = claimError_;
  if (error) {
    complete(client, -1, error);
    return true;
  }
  // A repeated claim from the same client replaces its session with a new one.
  claimedBy_ = client;
  if (model_) {
    kelsim::SessionOptions options;
    options.link = kelsim::Link::Usb;
    options.name = devNode();
    session_ = std::make_shared<kelsim::Session>(model_, options);
  }
  complete(client, 0, 0);
  return true;
}

bool EmulatedDevice::releaseInterface(UMockdevIoctlClient* client) {
  DataRef arg = resolve(umockdev_ioctl_client_get_arg(client), 0, sizeof(unsigned));
  unsigned interface = 0;
  std::memcpy(&interface, arg.data->data, sizeof interface);
  std::lock_guard<std::mutex> lock(mutex_);
  if (interface != 0 || claimedBy_ != client) {
    complete(client, -1, EINVAL);
    return true;
  }
  claimedBy_ = nullptr;
  session_.reset();
  ++releases_;
  complete(client, 0, 0);
  return true;
}

bool EmulatedDevice::submitUrb(UMockdevIoctlClient* client) {
  auto urb = std::make_unique<Urb>();
  urb->client = client;
  urb->urb = resolve(umockdev_ioctl_client_get_arg(client), 0, sizeof(usbdevfs_urb));
  usbdevfs_urb* k = urb->kernelUrb();
  if (k->buffer_length > 0)
    urb->buffer = resolve(urb->urb.data, offsetof(usbdevfs_urb, buffer), size_t(k->buffer_length));
  urb->endpoint = k->endpoint;

  std::unique_lock<std::mutex> lock(mutex_);
  // Only the claiming client may submit; any other client gets EINVAL.
  if (claimedBy_ != client) {
    complete(client, -1, EINVAL);
    return true;
  }
  if (k->type != USBDEVFS_URB_TYPE_BULK) {
    // Control requests are not part of the device's function: stall them.
    urb->status = -EPIPE;
    completed_.push_back(std::move(urb));
    complete(client, 0, 0);
    return true;
  }
  // A stall uses up one count and completes the URB with -EPIPE before any data moves.
  auto stall = stalls_.find(urb->endpoint);
  if (stall != stalls_.end() && stall->second > 0) {
    --stall->second;
    urb->status = -EPIPE;
    completed_.push_back(std::move(urb));
    complete(client, 0, 0);
    return true;
  }
  // Empty-packet mode completes IN URBs at once, leaving queued data for later URBs.
  if ((urb->endpoint & 0x80) && std::chrono::steady_clock::now() < emptyPacketsUntil_) {
    urb->actualLength = 0;
    completed_.push_back(std::move(urb));
    complete(client, 0, 0);
    return true;
  }
  if (urb->endpoint & 0x80) {
    // IN URBs wait in pending_ until data is queued.
    pending_.push_back(std::move(urb));
    completeInUrbsLocked();
    complete(client, 0, 0);
    return true;
  }

  // OUT data is logged and completed in full, then answered; the reply becomes IN data.
  const auto* data = static_cast<const uint8_t*>(k->buffer);
  Bytes out(data, data + (k->buffer_length > 0 ? k->buffer_length : 0));
  outLog_.push_back(out);
  urb->actualLength = int(out.size());
  completed_.push_back(std::move(urb));
  // Copies are taken under the lock, so a reset or setResponder during the call does not change
  // what answers this transfer.
  const BulkResponder responder = responder_;
  const std::shared_ptr<kelsim::Session> session = session_;
  // The device may take its time; libusb waits for the submit anyway.
  lock.unlock();
  Bytes reply;
  if (responder) {
    // A responder takes precedence over the session.
    reply = responder(out);
  } else if (session) {
    session->feed(out);
    reply = session->takeReply();
  }
  lock.lock();
  // An empty reply queues nothing.
  if (!reply.empty()) queueInLocked(std::move(reply));
  complete(client, 0, 0);
  return true;
}

bool EmulatedDevice::reapUrb(UMockdevIoctlClient* client) {
  std::unique_lock<std::mutex> lock(mutex_);
  // URBs are reaped in completion order for each client, whatever their endpoint.
  auto it = std::find_if(completed_.begin(), completed_.end(),
                         [client](const std::unique_ptr<Urb>& u) { return u->client == client; });
  if (it == completed_.end()) {
    // libusb only reaps without waiting; it polls until something is ready.
    complete(client, -1, EAGAIN);
    return true;
  }
  std::unique_ptr<Urb> urb = std::move(*it);
  completed_.erase(it);
  // The Urb is owned here now, so the client memory can be written without holding the lock.
  lock.unlock();

  usbdevfs_urb* k = urb->kernelUrb();
  // The payload is clipped to the buffer length. After overreportNextReply, actual_length can
  // exceed what was copied.
  if (!urb->payload.empty())
    std::memcpy(k->buffer, urb->payload.data(),
                std::min(urb->payload.size(), size_t(k->buffer_length)));
  k->actual_length = urb->actualLength;
  k->status = urb->status;
  // The kernel hands back the address of the reaped URB.
  DataRef slot = resolve(umockdev_ioctl_client_get_arg(client), 0, sizeof(void*));
  umockdev_ioctl_data_set_ptr(slot.data, 0, urb->urb.data);
  complete(client, 0, 0);
  return true;
}

bool EmulatedDevice::discardUrb(UMockdevIoctlClient* client) {
  // The argument is the client's URB address itself.
  gulong address = 0;
  std::memcpy(&address, umockdev_ioctl_client_get_arg(client)->data, sizeof address);
  std::lock_guard<std::mutex> lock(mutex_);
  // Only a pending URB of the same client can be discarded; one already completed gives EINVAL.
  auto it = std::find_if(pending_.begin(), pending_.end(), [&](const std::unique_ptr<Urb>& u) {
    return u->client == client && u->urb.data->client_addr == address;
  });
  if (it == pending_.end()) {
    complete(client, -1, EINVAL);
    return true;
  }
  (*it)->status = -ENOENT;
  (*it)->actualLength = 0;
  completed_.push_back(std::move(*it));
  pending_.erase(it);
  complete(client, 0, 0);
  return true;
}

EmulatedBus& EmulatedBus::instance() {
  // One bus per process, built on first use.
  static EmulatedBus bus;
  return bus;
}

EmulatedBus::EmulatedBus() {
  testbed_ = umockdev_testbed_new();
  // umockdev remembers its first answer, so ask only once a testbed exists.
  if (!umockdev_in_mock_environment()) {
    g_object_unref(testbed_);
    throw std::runtime_error(
        "usbemu: not running under libumockdev-preload.so.0 (use ctest or umockdev-wrapper)");
  }
  auto add = [&](DeviceSpec spec) -> EmulatedDevice& {
    devices_.push_back(std::make_unique<EmulatedDevice>(std::move(spec)));
    devices_.back()->attach(testbed_);
    return *devices_.back();
  };
  // Parents first: libusb links a device to its parent only if it knows the
  // parent already.
  add({"/devices/usb1", 1, 1, RootHubVendor, RootHubProduct, 9, true});
  add({"/devices/usb1/1-1", 1, 2, 0x1209, 0x0001, 9, true});
  kelBehindHub_ = &add({"/devices/usb1/1-1/1-1.4", 1, 3, KelVendorId, KelProductId, 0xFF, false});
  kelOnRootPort_ = &add({"/devices/usb1/1-2", 1, 4, KelVendorId, KelProductId, 0xFF, false});
  // The foreign device is driverBound, so claims on it fail with EBUSY.
  foreign_ = &add({"/devices/usb1/1-3", 1, 5, 0x1209, 0x0002, 3, true});
}

EmulatedBus::~EmulatedBus() {
  // The devices are destroyed before the testbed reference is dropped.
  devices_.clear();
  if (testbed_) g_object_unref(testbed_);
}

void EmulatedBus::reset() {
  bool replugged = false;
  for (auto& d : devices_) {
    // Clears each device's scripting and plugs back any device a test left unplugged.
    d->reset();
    if (!d->pluggedIn()) {
      d->replug();
      replugged = true;
    }
  }
  // Waiting is only needed after a replug.
  if (replugged) waitUntilListed();
}

// libusb learns of a replugged device on its own event thread; wait until
// the library lists both KEL devices again before a test relies on them.
void EmulatedBus::waitUntilListed() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    int listed = 0;
    for (const auto& e : wirekit::enumerateUsbDevices())
      if (e.identifier == BehindHubId || e.identifier == OnRootPortId) ++listed;
    // Polls every 5 ms until both KEL devices are listed, for up to 5 seconds.
    if (listed == 2) break;
    if (std::chrono::steady_clock::now() > deadline)
      throw std::runtime_error("usbemu: replugged devices did not come back");
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Enumeration claimed and released them: start the logs afresh.
  for (auto& d : devices_)
    d->reset();
}

} // namespace usbemu
