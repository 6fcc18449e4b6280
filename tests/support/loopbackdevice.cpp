/*
 * Implements LoopbackDevice's scripted reads and recorded writes. A read fails when it finds no
 * reply, or a reply of the wrong size.
 */
#include "loopbackdevice.h"

#include <algorithm>
#include <stdexcept>

namespace testsupport {

void LoopbackDevice::open() {
  isOpen = true;
  ++openCount;
}

void LoopbackDevice::write(const uint8_t* data, int length) {
  if (failNextWrite) {
    failNextWrite = false;
    throw std::runtime_error("Connection lost.");
  }
  writes.emplace_back(data, data + length);
}

void LoopbackDevice::read(uint8_t* data, int length) {
  std::vector<uint8_t> reply;
  if (!replies.empty()) {
    reply = std::move(replies.front());
    replies.pop_front();
  } else if (responder) {
    reply = responder(length);
  } else {
    throw std::runtime_error("Loopback device has no reply.");
  }
  // A reply must match the requested length exactly. A scripted reply has already been consumed
  // when this check fails.
  if (static_cast<int>(reply.size()) != length)
    throw std::runtime_error("Loopback reply has the wrong length.");
  std::copy(reply.begin(), reply.end(), data);
}

std::vector<uint8_t> LoopbackDevice::written() const {
  std::vector<uint8_t> all;
  for (const auto& w : writes) all.insert(all.end(), w.begin(), w.end());
  return all;
}

} // namespace testsupport
