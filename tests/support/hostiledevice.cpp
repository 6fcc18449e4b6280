/*
 * Runs a TCP server on a loopback port in its own thread. It answers each connection with a fresh
 * simulated-device session, then distorts the traffic according to the current fault. serve()
 * polls a wake pipe, the listening socket and every client. receive() splits whole requests off a
 * client's input and passes each to answer(), which bends the reply and appends it to the client's
 * output; send() drains that output. The fault is read again for every request and every send, so
 * setFault takes effect between requests.
 */
#include "hostiledevice.h"

#include "sim/devicemodel.h"
#include "sim/session.h"
#include "sim/wireformat.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace testsupport {

namespace {

using Clock = std::chrono::steady_clock;

// Register addresses whose replies the huge-value faults rewrite; a reply is bent only when the
// request header's address matches.
constexpr uint32_t FifoStatus = 0x08;
constexpr uint32_t Identification = 0xF0000008;
// A request is this header plus, for writes only, the payload padded by paddedLength.
constexpr size_t HeaderSize = 8;
// A request of length zero or longer than this closes the connection.
constexpr uint32_t MaxPayload = 8192;
constexpr auto DripInterval = std::chrono::milliseconds(100);

// Builds the exception from errno, so the failing socket call must be the last call before fail().
[[noreturn]] void fail(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

int listenOnLoopback(int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) fail("socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0) fail("bind");
  if (::listen(fd, 8) != 0) fail("listen");
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) fail("getsockname");
  port = ntohs(address.sin_port);
  return fd;
}

// Bends one reply of the simulated device as the fault says.
void bend(HostileDevice::Fault fault, const kelsim::RequestHeader& header,
          std::vector<uint8_t>& reply) {
  using Fault = HostileDevice::Fault;
  // An empty reply is never bent, so no fault changes it.
  if (reply.empty()) return;
  if (fault == Fault::HugeIdentification && header.address == Identification)
    kelsim::writeLe16(reply.data(), 0xFFFE);
  if (fault == Fault::HugeFifoStatus && header.address == FifoStatus && header.length() == 4)
    kelsim::writeLe32(reply.data(), 0x3FFFFFFF);
  if (fault == Fault::OverlongReplies) reply.insert(reply.end(), 64, 0xAA);
  // Halving rounds down: a 9-byte reply keeps 4 bytes.
  if (fault == Fault::CloseMidReply) reply.resize(reply.size() / 2);
}

} // namespace

// Per-connection state: buffered input that may hold a partial request, output not yet sent, and
// the time before which SlowDrip holds back the next byte.
struct HostileDevice::Client {
  int fd = -1;
  std::unique_ptr<kelsim::Session> session;
  std::vector<uint8_t> in;
  std::vector<uint8_t> out;
  bool closeWhenSent = false;
  Clock::time_point nextDrip;

  // Owns the socket, so dropping the Client from serve()'s list closes the connection.
  ~Client() { ::close(fd); }
};

HostileDevice::HostileDevice() : model_(std::make_shared<kelsim::DeviceModel>()) {
  listenFd_ = listenOnLoopback(port_);
  // The pipe only serves to wake poll() for shutdown.
  if (::pipe2(wake_, O_CLOEXEC) != 0) fail("pipe2");
  thread_ = std::thread([this] { serve(); });
}

HostileDevice::~HostileDevice() {
  const char stop = 's';
  (void)!::write(wake_[1], &stop, 1);
  // The thread must have left serve() before the descriptors it polls are closed below.
  thread_.join();
  ::close(wake_[0]);
  ::close(wake_[1]);
  ::close(listenFd_);
}

void HostileDevice::serve() {
  std::vector<std::unique_ptr<Client>> clients;
  for (;;) {
    // Index 0 is the wake pipe and index 1 the listener, so client i sits at fds[i + 2]. The list
    // is rebuilt each round because POLLOUT depends on wantsToSend.
    std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {listenFd_, POLLIN, 0}};
    for (const auto& c : clients)
      fds.push_back({c->fd, short(POLLIN | (wantsToSend(*c) ? POLLOUT : 0)), 0});
    // A short tick keeps dripping and endless sending going.
    if (::poll(fds.data(), fds.size(), 10) < 0 && errno != EINTR) break;
    // Any event on the wake pipe ends the loop. The remaining clients close when `clients` goes
    // out of scope.
    if (fds[0].revents) break;
    std::vector<std::unique_ptr<Client>> kept;
    for (size_t i = 0; i < clients.size(); ++i) {
      const short events = fds[i + 2].revents;
      bool alive = true;
      if (events & (POLLIN | POLLHUP | POLLERR)) alive = receive(*clients[i]);
      if (alive && (events & POLLOUT)) alive = send(*clients[i]);
      // A client for which receive or send returned false is left out of `kept`, which closes its
      // socket.
      if (alive) kept.push_back(std::move(clients[i]));
    }
    clients = std::move(kept);
    // New clients join only after the loop over fds, since their descriptors were not in this
    // round's poll set.
    if (fds[1].revents & POLLIN) accept(clients);
  }
}

bool HostileDevice::wantsToSend(const Client& client) const {
  const Fault fault = fault_;
  // EndlessData always asks for POLLOUT, even with an empty buffer, because send() refills it.
  if (fault == Fault::EndlessData) return true;
  if (client.out.empty()) return false;
  // Under SlowDrip the socket is watched for writing only once the interval has passed, so poll's
  // 10 ms timeout paces the drip.
  return fault != Fault::SlowDrip || Clock::now() >= client.nextDrip;
}

void HostileDevice::accept(std::vector<std::unique_ptr<Client>>& clients) {
  // Non-blocking, so a recv in receive() cannot stall the single serving thread.
  const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) return;
  auto client = std::make_unique<Client>();
  client->fd = fd;
  kelsim::SessionOptions options;
  // Each connection gets its own session on the shared model, non-strict and with its log
  // discarded.
  options.strict = false;
  options.log = [](const std::string&) {};
  client->session = std::make_unique<kelsim::Session>(model_, options);
  clients.push_back(std::move(client));
  ++accepted_;
}

bool HostileDevice::receive(Client& client) {
  uint8_t buffer[16384];
  const ssize_t n = ::recv(client.fd, buffer, sizeof buffer, 0);
  // Zero bytes means the peer closed. EAGAIN and EINTR keep the client; any other error drops it.
  if (n == 0) return false;
  if (n < 0) return errno == EAGAIN || errno == EINTR;
  client.in.insert(client.in.end(), buffer, buffer + n);
  // One request at a time, so that each reply is known by its request.
  while (client.in.size() >= HeaderSize) {
    const kelsim::RequestHeader header = kelsim::decodeHeader(client.in.data());
    // A zero or oversized length drops the connection instead of waiting for that many bytes.
    if (header.length() == 0 || header.length() > MaxPayload) return false;
    const size_t size = HeaderSize + (header.isWrite() ? kelsim::paddedLength(header.length()) : 0);
    // An incomplete request stays buffered until more bytes arrive.
    if (client.in.size() < size) break;
    answer(client, client.in.data(), size);
    client.in.erase(client.in.begin(), client.in.begin() + long(size));
  }
  return true;
}

void HostileDevice::answer(Client& client, const uint8_t* request, size_t size) {
  client.session->feed(request, size);
  std::vector<uint8_t> reply = client.session->takeReply();
  const Fault fault = fault_;
  // The header is decoded again from the raw request so that bend can match its address and
  // length.
  bend(fault, kelsim::decodeHeader(request), reply);
  // The connection closes once this truncated reply has been sent; see the return of send().
  if (fault == Fault::CloseMidReply && !reply.empty()) client.closeWhenSent = true;
  client.out.insert(client.out.end(), reply.begin(), reply.end());
}

bool HostileDevice::send(Client& client) {
  const Fault fault = fault_;
  // Tops the buffer up by 65536 bytes whenever it falls below that size, so there is always
  // something to send.
  if (fault == Fault::EndlessData && client.out.size() < 65536)
    client.out.insert(client.out.end(), 65536, 0xAB);
  size_t allowed = client.out.size();
  if (fault == Fault::SlowDrip) {
    if (Clock::now() < client.nextDrip) return true;
    // SlowDrip sends at most one byte per call and moves the next allowed time 100 ms ahead.
    allowed = std::min<size_t>(allowed, 1);
    client.nextDrip = Clock::now() + DripInterval;
  }
  if (allowed > 0) {
    const ssize_t n = ::send(client.fd, client.out.data(), allowed, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) return errno == EAGAIN || errno == EINTR;
    // Only the bytes the socket took are removed; the rest waits for the next POLLOUT.
    client.out.erase(client.out.begin(), client.out.begin() + n);
    sent_ += uint64_t(n);
  }
  // Returns false once a CloseMidReply reply is fully sent, so serve drops and closes the client.
  return !(client.closeWhenSent && client.out.empty());
}

} // namespace testsupport
