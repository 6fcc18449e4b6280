/*
 * Connects RawDevice calls directly to a kelsim::Session. open() replaces any current session with
 * a new one on the shared model, write feeds it, and read takes bytes from its pending reply. A
 * read asking for more than is pending ends the session, so the device behaves as closed until the
 * next open().
 */
#include "simrawdevice.h"

#include "sim/devicemodel.h"

#include <stdexcept>

namespace testsupport {

SimRawDevice::SimRawDevice(std::shared_ptr<kelsim::DeviceModel> model, kelsim::Link link,
                           bool strict)
    : uniqueId(link == kelsim::Link::Tcp ? "127.0.0.1:10001" : "USB:1-0-1"),
      model_(std::move(model)), link_(link), strict_(strict) {}

int SimRawDevice::getConnectionType() const {
  return link_ == kelsim::Link::Tcp ? wirekit::ConnectionNetwork : wirekit::ConnectionUsb;
}

void SimRawDevice::open() {
  kelsim::SessionOptions options;
  options.link = link_;
  options.strict = strict_;
  options.trace = trace;
  // Names each session by the open count, so the first is "sim-raw #1" and the second "sim-raw
  // #2".
  options.name = "sim-raw #" + std::to_string(openCount_ + 1);
  options.log = log;
  options.traceLog = log;
  session_ = std::make_unique<kelsim::Session>(model_, options);
  ++openCount_;
}

void SimRawDevice::close() { session_.reset(); }

void SimRawDevice::write(const uint8_t* data, int length) {
  if (!session_) throw std::runtime_error("Socket not opened.");
  if (session_->closed()) throw std::runtime_error("Broken pipe");
  session_->feed(data, static_cast<size_t>(length));
}

void SimRawDevice::read(uint8_t* data, int length) {
  if (!session_) throw std::runtime_error("Socket not opened.");
  // Example: with 6 bytes pending, read of 8 throws and closes, while read of 4 leaves 2 bytes for
  // the next read.
  if (session_->pendingBytes() < static_cast<size_t>(length)) {
    // Nothing more can arrive without another write: this is what a
    // time-out or a closed peer looks like on a real connection.
    const bool closed = session_->closed();
    session_.reset();
    throw std::runtime_error(closed ? "End of file" : "Operation canceled");
  }
  session_->takeReply(data, static_cast<size_t>(length));
}

int SimRawDevice::unreadBytes() {
  return session_ ? static_cast<int>(session_->pendingBytes()) : 0;
}

int SimRawDevice::getIntProperty(int key) const {
  // Only a USB link reports properties; every other link and every key other than 0 and 1 answer
  // 0.
  if (link_ != kelsim::Link::Usb) return 0;
  if (key == 0) return vendorId;
  if (key == 1) return model_->identity().deviceId;
  return 0;
}

} // namespace testsupport
