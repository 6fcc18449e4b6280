#pragma once

#include "wirekit/rawdevice.h"

#include "sim/session.h"

#include <memory>
#include <string>

namespace kelsim {
class DeviceModel;
}

namespace testsupport {

// A RawDevice wired straight to the simulated device, without sockets: every
// open() starts a new session on the shared model (as a reconnect would),
// writes feed it and reads take its answer. A read that the device does not
// answer fails at once, the way a transport time-out would.
class SimRawDevice : public wirekit::RawDevice {
public:
  SimRawDevice(std::shared_ptr<kelsim::DeviceModel> model, kelsim::Link link, bool strict = true);

  // Returned by getUniqueId; defaults to "127.0.0.1:10001" or "USB:1-0-1".
  std::string uniqueId;
  // getIntProperty(0) over USB; key 1 answers the model's device id.
  int vendorId = 0;
  // Receives violations and traces; empty: stderr and stdout.
  kelsim::LogSink log;
  bool trace = false;

  int getConnectionType() const override;
  std::string getUniqueId() const override { return uniqueId; }
  void open() override;
  void close() override;
  void write(const uint8_t* data, int length) override;
  void read(uint8_t* data, int length) override;
  void setTimeout(int milliseconds) override { timeout_ = milliseconds; }
  int getTimeout() const override { return timeout_; }
  int getIntProperty(int key) const override;
  int unreadBytes() override;

  bool isOpen() const { return session_ != nullptr; }
  int openCount() const { return openCount_; }
  // The session of the current connection, or nullptr while closed.
  kelsim::Session* session() const { return session_.get(); }
  kelsim::DeviceModel& model() const { return *model_; }

private:
  std::shared_ptr<kelsim::DeviceModel> model_;
  kelsim::Link link_;
  bool strict_;
  std::unique_ptr<kelsim::Session> session_;
  int timeout_ = 1000;
  int openCount_ = 0;
};

} // namespace testsupport
