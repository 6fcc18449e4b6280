/*
 * Provides three loopback TCP fixtures for network tests: a peer served on its own thread that
 * echoes or ignores what it receives, a listener whose accept queue is filled so that further
 * connects hang, and a bound port that refuses connects. Each binds port 0 through boundSocket and
 * reports the port the kernel chose. The peer's constructor sets up the listener and the wake pipe
 * before it starts its thread. Its destructor stops that thread through the pipe and joins it
 * before closing the descriptors the thread polls.
 */
#include "tcppeers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace tcppeers {

namespace {

[[noreturn]] void fail(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// Binds a TCP socket to port 0 of a numeric loopback address.
int boundSocket(const std::string& address, int& port) {
  sockaddr_storage storage{};
  socklen_t size = 0;
  int family = AF_INET;
  // Only an IPv6 literal contains a colon, so the colon picks the family. storage is zeroed, which
  // leaves the port at 0 and lets bind take an ephemeral one that getsockname then reads back.
  if (address.find(':') != std::string::npos) {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
    in6->sin6_family = family = AF_INET6;
    if (inet_pton(AF_INET6, address.c_str(), &in6->sin6_addr) != 1) fail("inet_pton");
    size = sizeof(sockaddr_in6);
  } else {
    auto* in4 = reinterpret_cast<sockaddr_in*>(&storage);
    in4->sin_family = AF_INET;
    if (inet_pton(AF_INET, address.c_str(), &in4->sin_addr) != 1) fail("inet_pton");
    size = sizeof(sockaddr_in);
  }
  const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) fail("socket");
  if (::bind(fd, reinterpret_cast<sockaddr*>(&storage), size) != 0) fail("bind");
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &size) != 0) fail("getsockname");
  port = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port
                                  : reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
  return fd;
}

// Current length of a listener's accept queue, and its limit.
void acceptQueue(int listenFd, unsigned& length, unsigned& limit) {
  tcp_info info{};
  socklen_t size = sizeof info;
  if (::getsockopt(listenFd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0) fail("TCP_INFO");
  // On Linux, TCP_INFO on a listening socket reports the accept-queue length in tcpi_unacked and
  // the listen backlog in tcpi_sacked.
  length = info.tcpi_unacked;
  limit = info.tcpi_sacked;
}

} // namespace

TcpPeer::TcpPeer(Mode mode, const std::string& address) : mode_(mode) {
  listenFd_ = boundSocket(address, port_);
  if (::listen(listenFd_, 8) != 0) fail("listen");
  if (::pipe2(wake_, O_CLOEXEC) != 0) fail("pipe2");
  // The thread starts last because serve polls listenFd_ and wake_ from its first round on.
  thread_ = std::thread([this] { serve(); });
}

TcpPeer::~TcpPeer() {
  const char stop = 's';
  (void)!::write(wake_[1], &stop, 1);
  thread_.join();
  ::close(wake_[0]);
  ::close(wake_[1]);
  ::close(listenFd_);
}

bool TcpPeer::waitForAccepted(int count) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (accepted_ < count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

void TcpPeer::serve() {
  std::vector<int> clients;
  for (;;) {
    // The poll set is rebuilt each round: index 0 is the wake pipe, index 1 the listener, then one
    // entry per client. After EINTR every revents is still 0, so the loop simply polls again.
    std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {listenFd_, POLLIN, 0}};
    for (int c : clients)
      fds.push_back({c, POLLIN, 0});
    if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) break;
    if (fds[0].revents) break;
    if (fds[1].revents & POLLIN) {
      const int c = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c >= 0) {
        clients.push_back(c);
        ++accepted_;
      }
    }
    for (size_t i = 2; i < fds.size(); ++i) {
      if (!fds[i].revents) continue;
      char buffer[4096];
      // In Silent mode the bytes read here are dropped unanswered. A result of zero (peer closed)
      // or below zero closes the client and removes it from clients, a list separate from fds, so
      // the loop index stays valid.
      const ssize_t n = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
      if (n <= 0) {
        ::close(fds[i].fd);
        clients.erase(std::find(clients.begin(), clients.end(), fds[i].fd));
      } else if (mode_ == Mode::Echo) {
        // Echo in small pieces so that the reader sees partial transfers.
        for (ssize_t done = 0; done < n;) {
          const ssize_t sent =
              ::send(fds[i].fd, buffer + done, std::min<ssize_t>(n - done, 7), MSG_NOSIGNAL);
          if (sent <= 0) break;
          done += sent;
        }
      }
    }
  }
  for (int c : clients)
    ::close(c);
}

FullBacklogListener::FullBacklogListener() {
  listenFd_ = boundSocket("127.0.0.1", port_);
  if (::listen(listenFd_, 0) != 0) fail("listen");

  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(uint16_t(port_));
  peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  unsigned length = 0, limit = 0;
  acceptQueue(listenFd_, length, limit);
  // The kernel drops further SYNs once more connections wait than the limit.
  while (length <= limit) {
    const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (c < 0) fail("socket");
    if (::connect(c, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0) fail("connect");
    queued_.push_back(c);
    // Each connect completes through the kernel even though nothing accepts. The inner loop waits
    // until the queue length shows the new entry. For example, a limit of 0 ends the outer loop
    // once the length reads 1.
    const unsigned before = length;
    while (length == before) {
      if (std::chrono::steady_clock::now() > deadline)
        throw std::runtime_error("accept queue did not fill up");
      std::this_thread::yield();
      acceptQueue(listenFd_, length, limit);
    }
  }
}

FullBacklogListener::~FullBacklogListener() {
  for (int c : queued_)
    ::close(c);
  ::close(listenFd_);
}

RefusingPort::RefusingPort() { fd_ = boundSocket("127.0.0.1", port_); }

RefusingPort::~RefusingPort() { ::close(fd_); }

} // namespace tcppeers
