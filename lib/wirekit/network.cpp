#include "wirekit/network.h"

#include "wirekit/asiodevice.h"

#include <boost/numeric/conversion/cast.hpp>

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>

namespace wirekit {

namespace {

using boost::asio::ip::tcp;
using TcpDevice = AsioDevice<tcp::socket, SocketParams>;

using Clock = std::chrono::steady_clock;

// The connect deadline does not follow the read/write time-out.
constexpr std::chrono::seconds ConnectDeadline{1};

// Numeric addresses only: host names are never resolved.
boost::asio::ip::address parseAddress(const std::string& host) {
  boost::system::error_code ec;
  const auto v6 = boost::asio::ip::make_address_v6(host, ec);
  if (!ec) return v6;
  return boost::asio::ip::make_address_v4(host);
}

[[noreturn]] void fail(int error) {
  throw std::runtime_error(
      boost::system::error_code(error, boost::system::system_category()).message());
}

// A missed deadline closes the connection and reports what an operation
// cancelled by the close reports.
[[noreturn]] void timedOut(TcpDevice& device) {
  device.closeAfterTimeout();
  throw std::runtime_error(
      boost::system::error_code(boost::asio::error::operation_aborted).message());
}

Clock::time_point deadlineOf(const TcpDevice& device) {
  return Clock::now() + std::chrono::milliseconds(device.getTimeout());
}

// Waits until the socket is ready for `events`; false when the deadline
// passed first. Errors and hang-ups count as ready: the next call reports them.
bool waitReady(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, static_cast<int>(std::max<int64_t>(left.count(), 0)));
    if (n > 0) return true;
    if (n == 0) return false;
    if (errno != EINTR) fail(errno);
  }
}

bool wouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

// The socket's own receive time-out bounds a blocking receive, so that an
// answer arriving whole costs one call; set whenever the time-out changes.
void applyReceiveTimeout(TcpDevice& device) {
  const int ms = device.getTimeout();
  if (ms <= 0) return;
  timeval limit{ms / 1000, static_cast<suseconds_t>(ms % 1000) * 1000};
  ::setsockopt(device.stream().native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
}

} // namespace

std::string AsioDeviceTraits<tcp::socket, SocketParams>::uniqueId(const SocketParams& params) {
  return params.host + ":" + std::to_string(params.port);
}

void AsioDeviceTraits<tcp::socket, SocketParams>::connect(TcpDevice& device) {
  device.setDeadline(ConnectDeadline);
  const auto port = boost::numeric_cast<unsigned short>(device.params().port);
  const tcp::endpoint endpoint(parseAddress(device.params().host), port);

  tcp::socket& socket = device.stream();
  boost::system::error_code result = boost::asio::error::would_block;
  socket.async_connect(endpoint, [&result](const boost::system::error_code& ec) { result = ec; });
  device.runUntilDone(result);
  // Reads and writes do not use the timer; left armed, it would close the
  // stream of a later connect.
  device.clearDeadline();
  if (result) {
    // A failed connect leaves a descriptor behind; drop it so that the next
    // open starts from a fresh socket.
    device.closeStream();
    throw std::runtime_error(result.message());
  }
  if (!socket.is_open()) throw std::runtime_error("Socket not opened.");
  // Write requests get no answer, and several often go out back to back
  // (the potentiometer commands of an open). With Nagle's algorithm each one
  // would wait for the acknowledgement of the last, which a device with
  // delayed ACKs holds back for up to 40 ms.
  boost::system::error_code ignored;
  socket.set_option(tcp::no_delay(true), ignored);
  // Receives block, up to the receive time-out; sends never do (below).
  socket.native_non_blocking(false, ignored);
  applyReceiveTimeout(device);
}

void AsioDeviceTraits<tcp::socket, SocketParams>::timeoutChanged(TcpDevice& device) {
  applyReceiveTimeout(device);
}

void AsioDeviceTraits<tcp::socket, SocketParams>::write(TcpDevice& device, const uint8_t* data,
                                                        int length) {
  const int fd = device.stream().native_handle();
  const Clock::time_point deadline = deadlineOf(device);
  size_t done = 0;
  while (done < static_cast<size_t>(length)) {
    const ssize_t n = ::send(fd, data + done, length - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) {
      done += static_cast<size_t>(n);
    } else if (!wouldBlock(errno)) {
      fail(errno);
    } else if (!waitReady(fd, POLLOUT, deadline)) {
      timedOut(device);
    }
  }
}

// The first receive blocks (bounded by the socket's receive time-out);
// the rest of an answer that arrives in pieces waits for the time left.
void AsioDeviceTraits<tcp::socket, SocketParams>::read(TcpDevice& device, uint8_t* data,
                                                       int length) {
  const int fd = device.stream().native_handle();
  const Clock::time_point deadline = deadlineOf(device);
  int flags = device.getTimeout() > 0 ? 0 : MSG_DONTWAIT;
  size_t done = 0;
  while (done < static_cast<size_t>(length)) {
    const ssize_t n = ::recv(fd, data + done, length - done, flags);
    flags = MSG_DONTWAIT;
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n == 0) {
      throw std::runtime_error(boost::system::error_code(boost::asio::error::eof).message());
    } else if (!wouldBlock(errno)) {
      fail(errno);
    } else if (!waitReady(fd, POLLIN, deadline)) {
      timedOut(device);
    }
  }
}

std::shared_ptr<RawDevice> createNetworkConnection(const std::string& host, int port) {
  return std::make_shared<TcpDevice>(SocketParams{host, port});
}

} // namespace wirekit
