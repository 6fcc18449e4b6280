#pragma once

#include "wirekit/rawdevice.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace testsupport {

// A RawDevice that records every write and answers reads from a script of
// replies, or from a callback that sees everything written so far.
class LoopbackDevice : public wirekit::RawDevice {
public:
  using Responder = std::function<std::vector<uint8_t>(int length)>;

  int connectionType = wirekit::ConnectionNetwork;
  std::string uniqueId = "loopback";
  bool isOpen = false;
  int timeout = 1000;
  int openCount = 0;

  // One entry per write call, in order.
  std::vector<std::vector<uint8_t>> writes;
  // Replies for the next read calls, consumed in order.
  std::deque<std::vector<uint8_t>> replies;
  // Used when no scripted reply is left.
  Responder responder;
  // The next write fails with "Connection lost." and records nothing.
  bool failNextWrite = false;

  int getConnectionType() const override { return connectionType; }
  std::string getUniqueId() const override { return uniqueId; }
  void open() override;
  void close() override { isOpen = false; }
  void write(const uint8_t* data, int length) override;
  void read(uint8_t* data, int length) override;
  void setTimeout(int milliseconds) override { timeout = milliseconds; }
  int getTimeout() const override { return timeout; }

  // All written bytes, concatenated.
  std::vector<uint8_t> written() const;
};

} // namespace testsupport
