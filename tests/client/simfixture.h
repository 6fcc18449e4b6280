#pragma once

#include "sim/devicemodel.h"
#include "sim/simserver.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace simfixture {

// A simulator on an ephemeral loopback port that keeps its notices (a
// dropped connection, say) off the test output.
inline kelsim::ServerOptions quietServer() {
  kelsim::ServerOptions options;
  options.log = [](const std::string&) {};
  return options;
}

// A loopback port that refuses connections: bound, so nobody else takes it,
// but never listening.
class ClosedPort {
public:
  ClosedPort() {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
      throw std::runtime_error("no loopback port");
    port = ntohs(address.sin_port);
  }
  ~ClosedPort() { ::close(fd); }
  ClosedPort(const ClosedPort&) = delete;
  ClosedPort& operator=(const ClosedPort&) = delete;

  int fd = -1;
  uint16_t port = 0;
};

} // namespace simfixture
