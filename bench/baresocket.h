#pragma once

// The anchors of the TCP benchmarks: a client and a server on bare blocking
// sockets that move the same bytes as the library and the simulator (an
// 8-byte read request, a 64-byte answer), with nothing else around them.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>

namespace baresocket {

// Sends or receives exactly `size` bytes; throws std::runtime_error.
void exact(int fd, void* data, std::size_t size, bool reading);

// A register read: the request header out, the 64-byte answer in.
uint32_t readRegister(int fd, uint32_t address);

// A register write: header and one 64-byte payload block out, no answer.
void writeRegister(int fd, uint32_t address, uint32_t value);

// A connection to a simulated device on 127.0.0.1 that has done the
// handshake the device wants before anything else.
int connectDevice(uint16_t port);

// A loopback connection without any request sent; Nagle's algorithm stays
// on, as on a host that never turns it off.
int connectLoopback(uint16_t port);

// Answers every 8-byte request with 64 bytes, one connection at a time, on
// its own thread with blocking calls.
class AnswerServer {
public:
  AnswerServer();
  ~AnswerServer();
  AnswerServer(const AnswerServer&) = delete;
  AnswerServer& operator=(const AnswerServer&) = delete;

  uint16_t port() const { return port_; }

private:
  void serve();

  int listenFd_ = -1;
  std::atomic<int> clientFd_{-1};
  std::atomic<bool> stopping_{false};
  uint16_t port_ = 0;
  std::thread thread_;
};

} // namespace baresocket
