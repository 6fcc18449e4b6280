/*
 * Blocking loopback sockets speak the register protocol with no library in between. Every request
 * is an 8-byte header of two little-endian words, a command and an address, and a read expects a
 * 64-byte answer whose first four bytes carry the value. connectDevice layers the handshake on top
 * of connectLoopback. AnswerServer is the matching server side: it answers on a background thread,
 * one client at a time, until its destructor shuts its sockets down.
 */
#include "baresocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace baresocket {

namespace {

constexpr uint32_t HandshakeConstant = 613029;
constexpr uint32_t ReadFourBytes = 0x40000004u;
constexpr uint32_t WriteFourBytes = 0xC0000004u;

void putLe32(uint8_t* out, uint32_t v) {
  // The least significant byte goes first, so 0x01020304 becomes 04 03 02 01.
  for (int i = 0; i < 4; ++i)
    out[i] = static_cast<uint8_t>(v >> (8 * i));
}

sockaddr_in loopback(uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

} // namespace

void exact(int fd, void* data, std::size_t size, bool reading) {
  auto* p = static_cast<uint8_t*>(data);
  while (size > 0) {
    const ssize_t done = reading ? ::read(fd, p, size) : ::write(fd, p, size);
    // Zero means the peer closed and a negative value means an error; both throw, which is how
    // AnswerServer's loop learns that a client left. Short transfers continue from where they
    // stopped.
    if (done <= 0) throw std::runtime_error("bare socket: connection failed");
    p += done;
    size -= static_cast<std::size_t>(done);
  }
}

uint32_t readRegister(int fd, uint32_t address) {
  uint8_t header[8];
  putLe32(header, ReadFourBytes);
  putLe32(header + 4, address);
  exact(fd, header, sizeof header, false);
  uint8_t answer[64];
  exact(fd, answer, sizeof answer, true);
  // Only the first four bytes of the answer are used.
  return uint32_t(answer[0]) | uint32_t(answer[1]) << 8 | uint32_t(answer[2]) << 16 |
         uint32_t(answer[3]) << 24;
}

void writeRegister(int fd, uint32_t address, uint32_t value) {
  // The buffer is zero-initialised, so the 60 bytes after the value go out as zeros.
  uint8_t request[8 + 64] = {};
  putLe32(request, WriteFourBytes);
  putLe32(request + 4, address);
  putLe32(request + 8, value);
  exact(fd, request, sizeof request, false);
}

int connectLoopback(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  const sockaddr_in addr = loopback(port);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    throw std::runtime_error("bare socket: connect failed");
  }
  return fd;
}

int connectDevice(uint16_t port) {
  const int fd = connectLoopback(port);
  const uint32_t challenge = 12345;
  writeRegister(fd, 0, challenge);
  // The device must answer with the written challenge plus HandshakeConstant; the connection is
  // then confirmed by writing the challenge plus twice the constant.
  if (readRegister(fd, 0) != challenge + HandshakeConstant)
    throw std::runtime_error("bare socket: handshake refused");
  writeRegister(fd, 0, challenge + 2 * HandshakeConstant);
  return fd;
}

AnswerServer::AnswerServer() {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  // Port 0 lets the system choose a free port, and getsockname then reads back which one it chose.
  sockaddr_in addr = loopback(0);
  socklen_t length = sizeof addr;
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listenFd_, 4) != 0 ||
      ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &length) != 0)
    throw std::runtime_error("bare server: cannot listen");
  port_ = ntohs(addr.sin_port);
  // The thread starts last, so port_ and listenFd_ are set before serve runs.
  thread_ = std::thread([this] { serve(); });
}

AnswerServer::~AnswerServer() {
  stopping_ = true;
  ::shutdown(listenFd_, SHUT_RDWR);
  // Shutting the listening socket down makes a blocked accept fail, so serve returns. Shutting the
  // client down too ends a blocked read, so exact throws and the loop sees stopping_.
  const int client = clientFd_.load();
  if (client >= 0) ::shutdown(client, SHUT_RDWR);
  // The thread is joined before the listening socket is closed, so serve never uses a closed
  // descriptor.
  thread_.join();
  ::close(listenFd_);
}

void AnswerServer::serve() {
  while (!stopping_) {
    const int fd = ::accept(listenFd_, nullptr, nullptr);
    if (fd < 0) return;
    // The descriptor is published so the destructor can unblock this connection.
    clientFd_ = fd;
    uint8_t request[8];
    // The answer bytes never change, and the contents of each request are read and ignored.
    uint8_t answer[64] = {0x00, 0x04, 0x01, 0x00};
    try {
      for (;;) {
        exact(fd, request, sizeof request, true);
        exact(fd, answer, sizeof answer, false);
      }
    } catch (const std::runtime_error&) {
      // The client closed the connection.
    }
    clientFd_ = -1;
    ::close(fd);
  }
}

} // namespace baresocket
