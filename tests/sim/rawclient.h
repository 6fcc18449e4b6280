#pragma once

// A blocking TCP client speaking the device protocol byte by byte, and a
// kel-sim child process, for the loopback tests. Every wait has a deadline.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace simtest {

using Bytes = std::vector<uint8_t>;
using std::chrono::milliseconds;

class RawClient {
public:
  RawClient(const std::string& host, uint16_t port);
  ~RawClient();
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return fd_ >= 0; }
  bool send(const Bytes& bytes);
  // Exactly `length` bytes, or nothing when the peer closes or the
  // deadline passes first.
  std::optional<Bytes> receive(size_t length, milliseconds deadline = milliseconds(5000));
  // True when the peer closes within the deadline.
  bool closedByPeer(milliseconds deadline = milliseconds(5000));
  // True when nothing at all arrives within `quiet` (and the peer stays).
  bool staysSilent(milliseconds quiet);

  // TCP requests (8-byte header); reads fail the test when unanswered.
  std::optional<Bytes> readBlock(uint32_t address, uint32_t length);
  std::optional<uint32_t> readRegister(uint32_t address);
  bool writeRegister(uint32_t address, uint32_t value);
  bool writeBlock(uint32_t address, const Bytes& data);
  // The library's exchange; returns the device's answer to the challenge.
  std::optional<uint32_t> handshake(uint32_t challenge = 0xCAFE0000);

private:
  int fd_ = -1;
};

// kel-sim run from the build, with stdout and stderr piped back.
class SimProcess {
public:
  explicit SimProcess(const std::vector<std::string>& args);
  ~SimProcess();
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  // The next line of stdout, without its line break.
  std::optional<std::string> stdoutLine(milliseconds deadline = milliseconds(10000));
  // The exit status once it has ended (by itself or after a signal), or -1.
  int waitForExit(milliseconds deadline = milliseconds(10000));
  // Everything left on stderr (call after exit).
  std::string stderrText();
  bool signal(int number);

  // Host and port from the start-up line "... listening on HOST:PORT, ...".
  static bool parseEndpoint(const std::string& line, std::string& host, uint16_t& port);

private:
  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  std::string outBuffer_;
};

} // namespace simtest
