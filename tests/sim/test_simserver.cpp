// The simulated device over real loopback sockets: the in-process server
// and the kel-sim program, seen from a raw client.
#include "rawclient.h"

#include "sim/devicemodel.h"
#include "sim/simserver.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <thread>

using namespace simtest;

namespace {

// Same handshake offset as the device model: answer c + K, confirm c + 2K.
constexpr uint32_t K = 613029;

// Polls every 2 ms until the condition holds, returning false only if the deadline (5 s by
// default) passes first. It is used for counts the server updates on its own schedule rather than
// in step with the client.
bool eventually(const std::function<bool()>& condition,
                milliseconds deadline = milliseconds(5000)) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(milliseconds(2));
  }
  return true;
}

// Strict server options whose log lines go into the given vector, or nowhere when it is null. The
// lambda keeps the raw pointer, so the vector must outlive the server.
kelsim::ServerOptions quietOptions(std::vector<std::string>* log = nullptr) {
  kelsim::ServerOptions options;
  options.strict = true;
  options.log = [log](const std::string& line) {
    if (log) log->push_back(line);
  };
  return options;
}

// The library's open sequence: handshake, identification, firmware.
void expectLibraryOpenSucceeds(RawClient& client) {
  const auto answer = client.handshake(0xFFFFFFFF);
  ASSERT_TRUE(answer);
  // 0xFFFFFFFF + 613029 wraps to 613028.
  EXPECT_EQ(*answer, 0xFFFFFFFFu + K);
  const auto length = client.readBlock(0xF0000008, 2);
  ASSERT_TRUE(length);
  // Little-endian length 8, the length of the default serial text.
  EXPECT_EQ(*length, (Bytes{8, 0}));
  const auto block = client.readBlock(0xF0000008, 8 + 6);
  ASSERT_TRUE(block);
  // The block is 2 length bytes, then 8 serial characters, then 4 device id digits: 14 bytes in
  // all.
  EXPECT_EQ(std::string(block->begin() + 2, block->begin() + 10), "KS000001");
  EXPECT_EQ(Bytes(block->begin() + 10, block->end()), (Bytes{3, 2, 0, 3}));
  EXPECT_EQ(client.readRegister(0xF0000004), 0x00010400u);
}

struct ServerTest : ::testing::Test {
  // Declared before server, so the vector is built first and destroyed last, outliving the
  // server's log callback.
  std::vector<std::string> log;
  kelsim::SimServer server{quietOptions(&log)};

  // EXPECT rather than ASSERT, so the client is still returned after a failed connect and the test
  // can continue.
  std::unique_ptr<RawClient> connect() {
    auto client = std::make_unique<RawClient>("127.0.0.1", server.port());
    EXPECT_TRUE(client->connected());
    return client;
  }
};

} // namespace

TEST_F(ServerTest, raw_client_completes_handshake_firmware_and_identification) {
  EXPECT_NE(server.port(), 0);
  EXPECT_EQ(server.endpoint(), "127.0.0.1:" + std::to_string(server.port()));
  auto client = connect();
  expectLibraryOpenSucceeds(*client);
  EXPECT_TRUE(log.empty());
}

TEST_F(ServerTest, connections_share_one_device) {
  auto a = connect();
  auto b = connect();
  ASSERT_TRUE(a->handshake());
  ASSERT_TRUE(b->handshake());
  a->writeBlock(0x10, Bytes{1});
  a->writeBlock(0x14, Bytes{1});
  // A read on the same connection proves the writes have landed.
  EXPECT_EQ(a->readBlock(0x14, 1), Bytes{1});
  // The second connection reads back what the first wrote, so both reach one shared model.
  EXPECT_EQ(b->readBlock(0x14, 1), Bytes{1});
  EXPECT_EQ(server.model().state().driven[0], 1);
  // The server's connection count can lag behind the clients, so it is polled.
  EXPECT_TRUE(eventually([&] { return server.connectionCount() == 2; }));
}

TEST_F(ServerTest, strict_violation_closes_only_that_connection) {
  auto bad = connect();
  auto good = connect();
  ASSERT_TRUE(good->handshake());
  ASSERT_TRUE(bad->handshake());
  // An unknown address in strict mode, which closes only this connection.
  bad->readBlock(0x1234, 4);
  EXPECT_TRUE(bad->closedByPeer());
  ASSERT_EQ(server.model().violations().size(), 1u);
  EXPECT_NE(server.model().violations()[0].find("unknown address 0x00001234"), std::string::npos);
  // The log equals the model's violation list, so each violation is logged once and nothing else
  // is logged.
  EXPECT_EQ(log, server.model().violations());
  // The other connection keeps working after its neighbour was closed.
  EXPECT_EQ(good->readRegister(0xF0000004), 0x00010400u);
}

TEST_F(ServerTest, faults_set_while_running_reach_new_connections) {
  kelsim::Faults faults;
  faults.wrongHandshake = true;
  // Faults are changed on the running server's model, so connections accepted afterwards see them.
  server.model().setFaults(faults);
  auto client = connect();
  // The faulty answer is one more than the correct 5 + K.
  EXPECT_EQ(client->handshake(5), 5 + K + 1);
}

TEST_F(ServerTest, drop_fault_closes_after_n_requests) {
  kelsim::Faults faults;
  // The handshake takes three requests. The firmware read is the fourth and is still answered,
  // then the server closes.
  faults.dropAfterRequests = 4;
  server.model().setFaults(faults);
  auto client = connect();
  ASSERT_TRUE(client->handshake()); // three requests
  EXPECT_EQ(client->readRegister(0xF0000004), 0x00010400u);
  EXPECT_TRUE(client->closedByPeer());
}

TEST_F(ServerTest, mute_fault_leaves_the_connection_open_and_silent) {
  kelsim::Faults faults;
  faults.muteAfterRequests = 3;
  server.model().setFaults(faults);
  auto client = connect();
  ASSERT_TRUE(client->handshake());
  // A fourth request after the three handshake requests. With muteAfterRequests 3 it gets no
  // reply.
  client->send(Bytes{0x04, 0x00, 0x00, 0x40, 0x04, 0x00, 0x00, 0xF0});
  // Muting differs from dropping: the socket stays open but silent for the whole 300 ms window.
  EXPECT_TRUE(client->staysSilent(milliseconds(300)));
}

TEST_F(ServerTest, stopping_the_server_closes_its_connections) {
  auto client = connect();
  ASSERT_TRUE(client->handshake());
  ASSERT_TRUE(eventually([&] { return server.connectionCount() == 1; }));
  server.stop();
  // stop() closes open connections as well as the listener, so a later connect to the same port
  // fails.
  EXPECT_TRUE(client->closedByPeer());
  RawClient late("127.0.0.1", server.port());
  EXPECT_FALSE(late.connected());
}

TEST(SimServer, single_client_refuses_a_second_connection) {
  kelsim::ServerOptions options = quietOptions();
  options.singleClient = true;
  kelsim::SimServer server(options);
  auto first = std::make_unique<RawClient>("127.0.0.1", server.port());
  ASSERT_TRUE(first->handshake());
  RawClient second("127.0.0.1", server.port());
  // With singleClient the second connection is accepted and then closed straight away.
  EXPECT_TRUE(second.closedByPeer());
  first.reset();
  // The server only frees its single slot once it notices the first client is gone, so the count
  // is polled before the third connect.
  ASSERT_TRUE(eventually([&] { return server.connectionCount() == 0; }));
  RawClient third("127.0.0.1", server.port());
  EXPECT_TRUE(third.handshake());
}

TEST(SimServer, listens_on_ipv6_loopback) {
  kelsim::ServerOptions options = quietOptions();
  options.host = "::1";
  std::unique_ptr<kelsim::SimServer> server;
  try {
    // A host without an IPv6 loopback makes the constructor throw, and the test is skipped rather
    // than failed.
    server = std::make_unique<kelsim::SimServer>(options);
  } catch (const std::runtime_error& e) {
    GTEST_SKIP() << "no IPv6 loopback here: " << e.what();
  }
  // IPv6 endpoints are written in brackets before the port.
  EXPECT_EQ(server->endpoint(), "[::1]:" + std::to_string(server->port()));
  RawClient client("::1", server->port());
  ASSERT_TRUE(client.connected());
  expectLibraryOpenSucceeds(client);
}

TEST(SimServer, refuses_a_host_name_and_a_busy_port) {
  kelsim::ServerOptions options = quietOptions();
  options.host = "localhost";
  // The host must be a numeric address; a host name makes the constructor throw.
  EXPECT_THROW(kelsim::SimServer{options}, std::runtime_error);
  kelsim::SimServer first(quietOptions());
  options.host = "127.0.0.1";
  options.port = first.port();
  // reuse_address does not let two listeners share a port.
  EXPECT_THROW(kelsim::SimServer{options}, std::runtime_error);
}

// --- the program ---

namespace {

// A running kel-sim process and the endpoint parsed from its first stdout line. port stays 0 when
// no line arrives, which tests check before connecting.
struct Started {
  std::unique_ptr<SimProcess> process;
  std::string host;
  uint16_t port = 0;
  std::string line;
};

Started startSim(std::vector<std::string> args) {
  Started s;
  // Listening on port 0 lets the system pick a free port. The program announces the port on its
  // first stdout line, and that line is parsed here.
  args.insert(args.begin(), {"--listen", "127.0.0.1:0"});
  s.process = std::make_unique<SimProcess>(args);
  const auto line = s.process->stdoutLine();
  if (line) {
    s.line = *line;
    SimProcess::parseEndpoint(*line, s.host, s.port);
  }
  return s;
}

} // namespace

TEST(KelSim, bad_flag_prints_usage_on_stderr_and_exits_2) {
  SimProcess process({"--no-such-flag"});
  // An unknown option gives exit status 2, with the error and the usage text on stderr.
  EXPECT_EQ(process.waitForExit(), 2);
  const std::string err = process.stderrText();
  EXPECT_NE(err.find("unknown option '--no-such-flag'"), std::string::npos) << err;
  EXPECT_NE(err.find("Usage: kel-sim"), std::string::npos);
}

TEST(KelSim, help_exits_0) {
  SimProcess process({"--help"});
  const auto first = process.stdoutLine();
  ASSERT_TRUE(first);
  // rfind at position 0 returns 0 only when the line starts with the usage text.
  EXPECT_EQ(first->rfind("Usage: kel-sim", 0), 0u);
  EXPECT_EQ(process.waitForExit(), 0);
}

TEST(KelSim, serves_a_raw_client_and_stops_cleanly_on_each_signal) {
  // Each signal gets a fresh process. Both must give exit status 0 and close the client's
  // connection.
  for (int sig : {SIGTERM, SIGINT}) {
    Started sim = startSim({});
    ASSERT_NE(sim.port, 0) << sim.line;
    EXPECT_NE(sim.line.find("emulating a TarnKEL device (device id 0x3203, firmware 1.4"),
              std::string::npos)
        << sim.line;
    RawClient client(sim.host, sim.port);
    ASSERT_TRUE(client.connected());
    expectLibraryOpenSucceeds(client);
    ASSERT_TRUE(sim.process->signal(sig));
    EXPECT_EQ(sim.process->waitForExit(), 0) << "signal " << sig;
    EXPECT_TRUE(client.closedByPeer());
  }
}

TEST(KelSim, trace_shows_requests_and_replies) {
  Started sim = startSim({"--trace"});
  RawClient client(sim.host, sim.port);
  ASSERT_TRUE(client.handshake());
  ASSERT_TRUE(client.readRegister(0xF0000004));
  bool seen = false;
  // Trace lines are read until the firmware read appears. An empty result from stdoutLine fails
  // the test instead of looping forever.
  while (!seen) {
    const auto line = sim.process->stdoutLine();
    ASSERT_TRUE(line) << "no trace of the firmware read";
    seen = line->find("R 0xF0000004 firmware version [4] -> 00 04 01 00") != std::string::npos;
  }
}

TEST(KelSim, strict_flag_reports_violations_with_the_bytes_and_closes) {
  Started sim = startSim({"--strict"});
  RawClient client(sim.host, sim.port);
  // No handshake first, so in strict mode the read is never answered.
  ASSERT_TRUE(client.readRegister(0x08) == std::nullopt);
  EXPECT_TRUE(client.closedByPeer());
  // Stopping the process first means its stderr is complete before it is searched.
  sim.process->signal(SIGTERM);
  EXPECT_EQ(sim.process->waitForExit(), 0);
  const std::string err = sim.process->stderrText();
  // The report carries the hex bytes of the offending request.
  EXPECT_NE(err.find("access before the handshake; request 04 00 00 40 08 00 00 00"),
            std::string::npos)
      << err;
}

// Each fault flag, observed from a raw client.
TEST(KelSim, each_fault_flag_shows_on_the_wire) {
  struct Case {
    std::vector<std::string> flags;
    std::function<void(RawClient&)> check;
  };
  // Selects one input, sets a 1000000 ns period, writes 0xFFFFFFFF to 0x54 and starts the run with
  // run control 1. This is enough to provoke the acquisition faults.
  auto startAcquisition = [](RawClient& c) {
    ASSERT_TRUE(c.handshake());
    c.writeBlock(0x18, Bytes{0x01, 0x00});
    c.writeRegister(0x50, 1000000);
    c.writeRegister(0x54, 0xFFFFFFFF);
    c.writeRegister(0x58, 1);
  };
  const Case cases[] = {
      {{"--fault-handshake"}, [](RawClient& c) { EXPECT_EQ(c.handshake(10), 10 + K + 1); }},
      {{"--device-id", "3204"},
       [](RawClient& c) {
         ASSERT_TRUE(c.handshake());
         // With 14 bytes read, the last byte is the device id's final digit, here 4.
         EXPECT_EQ(c.readBlock(0xF0000008, 14)->back(), 4);
       }},
      {{"--firmware", "2.4"},
       [](RawClient& c) {
         ASSERT_TRUE(c.handshake());
         EXPECT_EQ(c.readRegister(0xF0000004), 0x00020400u);
       }},
      {{"--unconfigured"},
       [](RawClient& c) {
         ASSERT_TRUE(c.handshake());
         EXPECT_EQ(c.readBlock(0xF0000008, 2), (Bytes{0xFF, 0xFF}));
       }},
      {{"--serial", "A12345"},
       [](RawClient& c) {
         ASSERT_TRUE(c.handshake());
         const auto block = c.readBlock(0xF0000008, 8);
         // Reading 8 bytes covers the 2 length bytes and the 6 serial characters, without the
         // device id digits.
         EXPECT_EQ(std::string(block->begin() + 2, block->end()), "A12345");
       }},
      {{"--drop-after", "3"},
       [](RawClient& c) {
         ASSERT_TRUE(c.handshake());
         // The three handshake requests are answered, then the connection is dropped.
         EXPECT_TRUE(c.closedByPeer());
       }},
      {{"--mute-after", "3"},
       [](RawClient& c) {
         ASSERT_TRUE(c.handshake());
         c.send(Bytes{0x04, 0x00, 0x00, 0x40, 0x04, 0x00, 0x00, 0xF0});
         EXPECT_TRUE(c.staysSilent(milliseconds(300)));
       }},
      {{"--fault-overflow"},
       [&](RawClient& c) {
         startAcquisition(c);
         // The top two status bits carry the fault flags: overflow shows as bit 31 alone, early
         // trigger as bit 30 alone.
         EXPECT_EQ(*c.readRegister(0x08) & 0xC0000000u, 0x80000000u);
       }},
      {{"--fault-early-trigger"},
       [&](RawClient& c) {
         startAcquisition(c);
         EXPECT_EQ(*c.readRegister(0x08) & 0xC0000000u, 0x40000000u);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags.front());
    // Each case starts its own process, so one case's faults cannot reach the next. SCOPED_TRACE
    // names the first flag in any failure.
    Started sim = startSim(c.flags);
    ASSERT_NE(sim.port, 0) << sim.line;
    RawClient client(sim.host, sim.port);
    ASSERT_TRUE(client.connected());
    c.check(client);
  }
}
