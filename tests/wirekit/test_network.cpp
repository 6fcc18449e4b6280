/*
 * Exercises the TCP transport from createNetworkConnection against loopback peers and a simulated
 * device server. The tests cover how a connection describes itself before opening and exact
 * transfers over IPv4 and IPv6. They also check the error texts for bad targets and for refused,
 * silent, cut-short and vanished peers. Timing checks cover the read time-out, the fixed connect
 * deadline and the pause on close. A read that fails closes the connection, so later reads fail at
 * once until open is called again. The last suite drives register traffic through the simulator
 * with faults injected after a count of requests.
 */
#include "messages.h"
#include "sim/devicemodel.h"
#include "sim/simserver.h"
#include "tcppeers.h"
#include "wirekit/devices.h"
#include "wirekit/network.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <numeric>
#include <ostream>
#include <stdexcept>
#include <vector>

using tcppeers::TcpPeer;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

using testsupport::messageOf;

namespace {

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

Bytes pattern(size_t size) {
  Bytes b(size);
  // iota over uint8_t wraps, so the bytes run 1..255, 0, 1, and so on; a shifted or lost byte then
  // breaks the comparison.
  std::iota(b.begin(), b.end(), uint8_t(1));
  return b;
}

} // namespace

TEST(Network, connection_is_described_before_it_connects) {
  auto c = wirekit::createNetworkConnection("127.0.0.1", 5000);
  EXPECT_EQ(c->getUniqueId(), "127.0.0.1:5000");
  EXPECT_EQ(c->getConnectionType(), wirekit::ConnectionNetwork);
  // Before open, the time-out reads back 1000 ms, and setTimeout takes effect without a
  // connection.
  EXPECT_EQ(c->getTimeout(), 1000);
  EXPECT_EQ(c->getIntProperty(0), 0);
  c->setTimeout(250);
  EXPECT_EQ(c->getTimeout(), 250);
}

class NetworkLoopback : public ::testing::TestWithParam<const char*> {};

TEST_P(NetworkLoopback, moves_exact_byte_counts_both_ways) {
  TcpPeer echo(TcpPeer::Mode::Echo, GetParam());
  auto c = wirekit::createNetworkConnection(GetParam(), echo.port());
  c->open();
  // Larger than one socket read and answered in small pieces by the peer.
  const Bytes sent = pattern(70000);
  // The peer receives 70000 bytes over many recv calls and returns them in 7-byte sends, so read
  // must keep collecting until the full count has arrived.
  c->write(sent.data(), int(sent.size()));
  Bytes got(sent.size());
  c->read(got.data(), int(got.size()));
  EXPECT_EQ(got, sent);
  c->close();
}

INSTANTIATE_TEST_SUITE_P(Addresses, NetworkLoopback, ::testing::Values("127.0.0.1", "::1"));

struct BadTarget {
  const char* host;
  int port;
  const char* message;
};

void PrintTo(const BadTarget& t, std::ostream* os) { *os << t.host << " port " << t.port; }

class NetworkBadTarget : public ::testing::TestWithParam<BadTarget> {};

TEST_P(NetworkBadTarget, open_fails_and_leaves_connection_closed) {
  auto c = wirekit::createNetworkConnection(GetParam().host, GetParam().port);
  // A host name instead of a numeric address fails with "Invalid argument", and ports above 65535
  // or below zero fail in the port conversion. In each case the read afterwards still throws, so
  // nothing was left open.
  EXPECT_EQ(messageOf([&] { c->open(); }), GetParam().message);
  uint8_t byte = 0;
  EXPECT_THROW(c->read(&byte, 1), std::runtime_error);
}

INSTANTIATE_TEST_SUITE_P(
    Targets, NetworkBadTarget,
    ::testing::Values(BadTarget{"localhost", 10001, "Invalid argument"},
                      BadTarget{"127.0.0.1", 70000, "bad numeric conversion: positive overflow"},
                      BadTarget{"127.0.0.1", -1, "bad numeric conversion: negative overflow"},
                      BadTarget{"::1", 65536, "bad numeric conversion: positive overflow"}));

TEST(Network, refused_connect_reports_the_system_text_and_can_be_retried) {
  tcppeers::RefusingPort refusing;
  auto c = wirekit::createNetworkConnection("127.0.0.1", refusing.port());
  // The second attempt gives the same text, so a failed open leaves no state that changes the next
  // one.
  EXPECT_EQ(messageOf([&] { c->open(); }), "Connection refused");
  EXPECT_EQ(messageOf([&] { c->open(); }), "Connection refused");
}

TEST(Network, silent_peer_times_out_closes_and_reopens) {
  TcpPeer silent(TcpPeer::Mode::Silent);
  auto c = wirekit::createNetworkConnection("127.0.0.1", silent.port());
  c->open();
  uint8_t buffer[64] = {};
  const Bytes request = pattern(8);
  c->write(request.data(), int(request.size()));

  auto start = Clock::now();
  EXPECT_EQ(messageOf([&] { c->read(buffer, 64); }), "Operation canceled");
  // The default time-out, then the pause of the close it causes.
  EXPECT_GE(secondsSince(start), 0.95);
  EXPECT_LT(secondsSince(start), 3.0);

  // Closed now: the next read fails at once instead of waiting again.
  start = Clock::now();
  EXPECT_THROW(c->read(buffer, 64), std::runtime_error);
  EXPECT_LT(secondsSince(start), 0.5);

  // Reopening after the failed read works. The time-out set while closed governs the new
  // connection, and waitForAccepted(2) confirms that the peer saw a second connection.
  c->setTimeout(200);
  c->open();
  EXPECT_NO_THROW(c->write(request.data(), int(request.size())));
  EXPECT_TRUE(silent.waitForAccepted(2));
  start = Clock::now();
  EXPECT_EQ(messageOf([&] { c->read(buffer, 64); }), "Operation canceled");
  EXPECT_GE(secondsSince(start), 0.19);
  EXPECT_LT(secondsSince(start), 2.0);
  EXPECT_EQ(c->getTimeout(), 200);
}

// A time-out changed while the connection is open holds for the next read,
// whether no answer comes or one that stops half-way (the echo of the
// 8-byte request, where 64 bytes are awaited).
class NetworkOpenTimeout : public ::testing::TestWithParam<TcpPeer::Mode> {};

TEST_P(NetworkOpenTimeout, changed_time_out_bounds_the_next_read) {
  TcpPeer peer(GetParam());
  auto c = wirekit::createNetworkConnection("127.0.0.1", peer.port());
  c->open();
  c->setTimeout(300);
  const Bytes request = pattern(8);
  c->write(request.data(), int(request.size()));
  uint8_t answer[64] = {};
  const auto start = Clock::now();
  EXPECT_EQ(messageOf([&] { c->read(answer, 64); }), "Operation canceled");
  // The time-out, then the pause of the close it causes.
  EXPECT_GE(secondsSince(start), 0.29);
  // Staying under 0.95 s shows that the 300 ms value governed the read, not the 1000 ms default.
  // This also holds when 8 of the 64 awaited bytes did arrive.
  EXPECT_LT(secondsSince(start), 0.95);
}

INSTANTIATE_TEST_SUITE_P(Peers, NetworkOpenTimeout,
                         ::testing::Values(TcpPeer::Mode::Silent, TcpPeer::Mode::Echo),
                         [](const ::testing::TestParamInfo<TcpPeer::Mode>& info) {
                           return std::string(info.param == TcpPeer::Mode::Silent ? "silent"
                                                                                  : "cut_short");
                         });

TEST(Network, connect_that_never_completes_fails_after_one_second) {
  // Connects to this listener neither complete nor fail, so only the connect deadline ends open.
  tcppeers::FullBacklogListener full;
  auto c = wirekit::createNetworkConnection("127.0.0.1", full.port());
  // The connect deadline is fixed, whatever the read/write time-out says.
  c->setTimeout(5000);
  const auto start = Clock::now();
  EXPECT_EQ(messageOf([&] { c->open(); }), "Operation canceled");
  // 250 ms before the connect, 1 s deadline, 250 ms pause after closing.
  EXPECT_GE(secondsSince(start), 1.4);
  EXPECT_LT(secondsSince(start), 3.5);
}

TEST(Network, close_pauses_even_when_already_closed) {
  auto c = wirekit::createNetworkConnection("127.0.0.1", 5000);
  const auto start = Clock::now();
  c->close();
  EXPECT_GE(secondsSince(start), 0.24);
}

TEST(Network, reopen_replaces_the_live_connection) {
  TcpPeer echo(TcpPeer::Mode::Echo);
  auto c = wirekit::createNetworkConnection("127.0.0.1", echo.port());
  c->open();
  // The second open replaces the first socket. The echoed bytes show that the new socket is the
  // one in use.
  c->open();
  const Bytes sent = pattern(16);
  c->write(sent.data(), int(sent.size()));
  Bytes got(sent.size());
  c->read(got.data(), int(got.size()));
  EXPECT_EQ(got, sent);
  EXPECT_TRUE(echo.waitForAccepted(2));
}

TEST(Network, negative_length_is_refused) {
  auto c = wirekit::createNetworkConnection("127.0.0.1", 5000);
  uint8_t byte = 0;
  // invalid_argument rather than runtime_error shows that the length is checked before the
  // connection's closed state.
  EXPECT_THROW(c->read(&byte, -1), std::invalid_argument);
  EXPECT_THROW(c->write(&byte, -1), std::invalid_argument);
}

TEST(Network, peer_that_goes_away_fails_the_read_before_the_time_out) {
  auto peer = std::make_unique<TcpPeer>(TcpPeer::Mode::Silent);
  auto c = wirekit::createNetworkConnection("127.0.0.1", peer->port());
  c->open();
  ASSERT_TRUE(peer->waitForAccepted(1));
  // Destroying the peer wakes its thread, which closes the accepted socket, so the client sees end
  // of file well inside the 1000 ms default.
  peer.reset();
  uint8_t buffer[64];
  const auto start = Clock::now();
  EXPECT_EQ(messageOf([&] { c->read(buffer, 64); }), "End of file");
  EXPECT_LT(secondsSince(start), 0.9);
}

// Against the simulated device: the handshake and register traffic of a
// real open, then a device that stops answering or drops the connection.
struct SimFault {
  const char* name;
  kelsim::Faults faults;
  // A dropped connection reads as end of file, or as a reset when the next
  // request reached the device before it closed.
  std::vector<std::string> messages;
};

void PrintTo(const SimFault& f, std::ostream* os) { *os << f.name; }

class NetworkSimulator : public ::testing::TestWithParam<SimFault> {};

TEST_P(NetworkSimulator, device_failing_mid_run_fails_the_read_and_reopens) {
  auto model = std::make_shared<kelsim::DeviceModel>();
  kelsim::ServerOptions options;
  options.host = "::1";
  kelsim::SimServer server(model, options);
  auto dev = wirekit::createProtocolDevice(wirekit::createNetworkConnection("::1", server.port()),
                                           8, 64, 8192);
  // dev->device is the network connection itself; its 300 ms time-out bounds the wait in the mute
  // case.
  dev->device->setTimeout(300);
  // Handshake and firmware register: four requests before the fault strikes.
  auto greet = [&] {
    // c lies 15 below the 32-bit maximum, so the added multiples of 613029 wrap modulo 2^32.
    const uint32_t c = 0xFFFFFFF0u;
    dev->writeRegister(0, c);
    EXPECT_EQ(dev->readRegister(0), c + 613029u);
    dev->writeRegister(0, c + 2 * 613029u);
    EXPECT_EQ(dev->readRegister(0xF0000004), 0x00010400u);
  };
  model->setFaults(GetParam().faults);
  dev->device->open();
  greet();
  // The fifth request meets the fault: a muted device lets the 300 ms time-out expire, while a
  // dropped one closes the socket.
  EXPECT_THAT(messageOf([&] { dev->readRegister(0x08); }),
              ::testing::AnyOfArray(GetParam().messages));

  // Each connection starts counting afresh.
  dev->device->open();
  greet();
  dev->device->close();
}

kelsim::Faults muteAfter(int n) {
  kelsim::Faults f;
  f.muteAfterRequests = n;
  return f;
}

kelsim::Faults dropAfter(int n) {
  kelsim::Faults f;
  f.dropAfterRequests = n;
  return f;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, NetworkSimulator,
    ::testing::Values(SimFault{"mute", muteAfter(4), {"Operation canceled"}},
                      SimFault{"drop", dropAfter(4), {"End of file", "Connection reset by peer"}}),
    [](const ::testing::TestParamInfo<SimFault>& info) { return std::string(info.param.name); });
