#include "wirekit/network.h"

#include "wirekit/asiodevice.h"

#include <boost/numeric/conversion/cast.hpp>

namespace wirekit {

namespace {

using boost::asio::ip::tcp;
using TcpDevice = AsioDevice<tcp::socket, SocketParams>;

// The connect deadline does not follow the read/write time-out.
constexpr std::chrono::seconds ConnectDeadline{1};

// Numeric addresses only: host names are never resolved.
boost::asio::ip::address parseAddress(const std::string& host) {
  boost::system::error_code ec;
  const auto v6 = boost::asio::ip::make_address_v6(host, ec);
  if (!ec) return v6;
  return boost::asio::ip::make_address_v4(host);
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
}

std::shared_ptr<RawDevice> createNetworkConnection(const std::string& host, int port) {
  return std::make_shared<TcpDevice>(SocketParams{host, port});
}

} // namespace wirekit
