#pragma once

#include "sim/logsink.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace kelsim {

class DeviceModel;

struct ServerOptions {
  // Numeric IPv4 or IPv6 address to listen on.
  std::string host = "127.0.0.1";
  // 0 picks a free port; port() tells which.
  uint16_t port = 0;
  // Drop a connection at its first protocol violation.
  bool strict = true;
  bool trace = false;
  // Refuse a second connection while one is open.
  bool singleClient = false;
  LogSink log;      // violations and notices; stderr when empty
  LogSink traceLog; // stdout when empty
};

// The simulated device served over TCP, from a thread of its own. All
// connections share one DeviceModel, which tests reach through model() for
// assertions and fault injection while the server runs. Listening starts in
// the constructor (which throws std::runtime_error when it cannot), so the
// port is known as soon as the object exists; the destructor stops the
// server and closes every connection.
//
// Write requests get no answer, so a test that shares a ManualClock with the
// model should read something on the same connection (the FIFO status, say)
// before it moves the clock, or the write may land after the move.
class SimServer {
public:
  explicit SimServer(ServerOptions options = {});
  SimServer(std::shared_ptr<DeviceModel> model, ServerOptions options = {});
  ~SimServer();
  SimServer(const SimServer&) = delete;
  SimServer& operator=(const SimServer&) = delete;

  uint16_t port() const;
  std::string host() const;
  // "127.0.0.1:40312" or "[::1]:40312".
  std::string endpoint() const;

  DeviceModel& model() const;
  std::shared_ptr<DeviceModel> sharedModel() const;

  // Connections open now, and accepted since the start.
  int connectionCount() const;
  uint64_t connectionsAccepted() const;

  // Stops listening and closes all connections; also done by the destructor.
  void stop();

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

} // namespace kelsim
