// kel-cli list, info, io and diagnose against the simulator on loopback.
#include "clitest.h"

#include "../../client/simfixture.h"

#include "sim/devicemodel.h"
#include "sim/simserver.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace clitest;
using nlohmann::json;

namespace {

class CommandsSim : public ::testing::Test {
protected:
  // Devices are named "net/" plus the endpoint. The list command echoes this form back as
  // "device".
  std::string device() const { return "net/" + server.endpoint(); }
  kelsim::DeviceModel& model() { return server.model(); }

  kelsim::SimServer server{simfixture::quietServer()};
  simfixture::ClosedPort closed;
  // Built from closed.port in the member initializer. This works only because closed is declared
  // before closedAddress, since members are initialised in declaration order.
  std::string closedAddress = "127.0.0.1:" + std::to_string(closed.port);
};

} // namespace

// Starts a second server whose handshake is wrong. Then it checks that list reports the three
// addresses in the order they were given: one answering, one refused and one with a non-empty
// error.
TEST_F(CommandsSim, list_says_which_addresses_answer) {
  kelsim::ServerOptions options = simfixture::quietServer();
  kelsim::SimServer faulty(options);
  kelsim::Faults faults;
  faults.wrongHandshake = true;
  faulty.model().setFaults(faults);

  // The exit status is not checked here. The test only checks the JSON report, which must list
  // even the addresses that do not answer.
  const CliRun run = runCli({"list", "--json", "--net", server.endpoint(), "--net", closedAddress,
                             "--net", faulty.endpoint()});
  const json report = json::parse(run.out);
  const json& net = report.at("net");
  ASSERT_EQ(net.size(), 3u);
  EXPECT_EQ(net[0].at("device"), device());
  EXPECT_EQ(net[0].at("answers"), true);
  EXPECT_EQ(net[0].at("firmware"), "1.4");
  EXPECT_EQ(net[0].at("serial_number"), "TarnKEL@KS000001");
  EXPECT_EQ(net[1].at("answers"), false);
  EXPECT_EQ(net[1].at("error"), "Connection refused");
  EXPECT_EQ(net[2].at("answers"), false);
  EXPECT_FALSE(net[2].at("error").get<std::string>().empty());

  // The text form separates the fields with two spaces and puts each address on its own line.
  const CliRun text = runCli({"list", "--net", server.endpoint(), "--net", closedAddress});
  EXPECT_NE(text.out.find(device() + "  TarnKel  firmware 1.4  TarnKEL@KS000001\n"),
            std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("net/" + closedAddress + "  no device: Connection refused\n"),
            std::string::npos);
}

TEST_F(CommandsSim, info_reports_identity_and_setup) {
  // The JSON info is compared field by field against what the simulator reports. The FIFO frame
  // count of 461 shows up again as the frames of diagnose's FIFO capacity check.
  const CliRun run = runCli({"info", device(), "--json"});
  ASSERT_EQ(run.status, 0) << run.err;
  const json info = json::parse(run.out);
  EXPECT_EQ(info.at("identifier"), server.endpoint());
  EXPECT_EQ(info.at("device_type"), "TarnKel");
  EXPECT_EQ(info.at("firmware"), "1.4");
  EXPECT_EQ(info.at("serial_number"), "TarnKEL@KS000001");
  EXPECT_EQ(info.at("api_version"), "1.3");
  EXPECT_EQ(info.at("ports").size(), 2u);
  EXPECT_EQ(info.at("ports")[1].at("lines").size(), 4u);
  EXPECT_EQ(info.at("analog_inputs").size(), 4u);
  EXPECT_EQ(info.at("sensors"), 64);
  EXPECT_EQ(info.at("counter").at("config"), "Input0");
  EXPECT_EQ(info.at("trigger").at("enabled"), false);
  EXPECT_EQ(info.at("column_sensitivities").at("H"), 31);
  EXPECT_NEAR(info.at("drive_voltage").get<double>(), 0.83333, 1e-5);
  EXPECT_EQ(info.at("fifo").at("capacity_bytes"), 65536);
  EXPECT_EQ(info.at("fifo").at("frames_of_the_70_input_frame"), 461);

  const CliRun text = runCli({"info", device()});
  EXPECT_NE(text.out.find("serial number: TarnKEL@KS000001\n"), std::string::npos) << text.out;
}

// The fault makes the fixture's own server fail its handshake, so both cases fail to connect. The
// refused address has an exact message. For the faulty handshake only the "kel-cli: " prefix is
// checked, because its text is not fixed here.
TEST_F(CommandsSim, connection_failures_exit_with_status_1) {
  kelsim::Faults faults;
  faults.wrongHandshake = true;
  model().setFaults(faults);
  const struct {
    std::string device;
    std::string message;
  } cases[] = {
      {"net/" + closedAddress, "kel-cli: net/" + closedAddress + ": Connection refused\n"},
      {device(), "kel-cli: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device);
    for (const char* command : {"info", "io"}) {
      const CliRun run = runCli({command, c.device});
      EXPECT_EQ(run.status, 1);
      // rfind with position 0 is a starts-with test: it returns 0 only when the message begins
      // stderr.
      EXPECT_EQ(run.err.rfind(c.message, 0), 0u) << run.err;
      EXPECT_EQ(run.out, "");
    }
  }
}

TEST_F(CommandsSim, io_runs_actions_in_order_and_prints_what_the_device_reports) {
  // The inputs of port 1 are set before the run, so the final --read has known bits to report.
  model().setPortInputs(1, 0x9);
  const CliRun run = runCli({"io",
                             device(),
                             "--sensitivity",
                             "C=40",
                             "--drive-voltage",
                             "0.5",
                             "--counter",
                             "off",
                             "--trigger-config",
                             "output0",
                             "--trigger",
                             "on",
                             "--output-enable",
                             "0x3",
                             "--write",
                             "2",
                             "--sensitivity",
                             "all=7",
                             "--reset-counter",
                             "--read"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string expected = "sensitivity C: 40\n"
                               "drive voltage: 0.50000 of full scale\n"
                               "CNT: disabled\n"
                               "TRG config: Output0\n"
                               "TRG: enabled\n";
  // The first five lines must come in the order the options were given. This shows that actions
  // run one after another and that each prints what the device reports.
  EXPECT_EQ(run.out.substr(0, expected.size()), expected) << run.out;
  EXPECT_NE(run.out.find("\nsensitivity A: 7\n"), std::string::npos);
  // "sensitivity H" is the last line printed for all=7. The counter reads 0 after --reset-counter,
  // and --read follows right after it.
  EXPECT_NE(run.out.find("\nsensitivity H: 7\nCNT: 0\nAI-0: "), std::string::npos) << run.out;
  const kelsim::DeviceState state = model().state();
  // The later "all=7" overrides "C=40". The device stores a sensitivity s as a wiper value of 63 -
  // s, so here 63 - 7 = 56.
  EXPECT_EQ(state.wipers[2], 63 - 7);
  EXPECT_EQ(state.dacCode, 2047);
  EXPECT_EQ(state.triggerConfig, 25u);
  // --output-enable and --write both act on port index 1. Only bit 1 of the written value 2 is
  // driven.
  EXPECT_EQ(state.outputEnable[1], 0x3);
  EXPECT_EQ(state.driven[1], 0x2);
}

TEST_F(CommandsSim, io_reports_the_device_refusal) {
  // The counter is enabled and printed before the trigger is refused. The run exits with 1 and
  // keeps the output written so far, and the device's refusal text goes to stderr.
  const CliRun run = runCli({"io", device(), "--counter", "on", "--trigger", "on"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "CNT: enabled\n");
  EXPECT_EQ(run.err, "kel-cli: Either trigger or counter can be enabled.\n");
}

TEST_F(CommandsSim, diagnose_finds_a_healthy_device) {
  const CliRun run =
      runCli({"diagnose", device(), "--json", "--max-rate", "2000", "--step-time", "0.2"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  const json report = json::parse(run.out);
  EXPECT_EQ(report.at("verdict"), "healthy");
  std::vector<std::string> names;
  for (const json& check : report.at("checks")) {
    names.push_back(check.at("name"));
    EXPECT_EQ(check.at("status"), "ok") << check.dump();
  }
  EXPECT_EQ(names, (std::vector<std::string>{"connection", "identification", "register round trip",
                                             "FIFO capacity", "acquisition flags",
                                             "highest loss-free rate"}));
  // The checks come in a fixed order: index 5 is the rate search, 3 is the FIFO capacity and 2 is
  // the register round trip.
  const json& rate = report.at("checks")[5];
  EXPECT_GT(rate.at("frames_per_s").get<double>(), 100.0);
  EXPECT_LE(rate.at("frames_per_s").get<double>(), 2000.0);
  EXPECT_EQ(report.at("checks")[3].at("frames"), 461);
  EXPECT_GT(report.at("checks")[2].at("median_us").get<double>(), 0.0);
}

TEST_F(CommandsSim, diagnose_fails_on_flags_and_on_no_connection) {
  kelsim::Faults faults;
  faults.overflow = true;
  model().setFaults(faults);
  // With the overflow fault on, the acquisition flags check fails. The rate search never runs, and
  // the verdict line still closes the report.
  const CliRun overflow = runCli({"diagnose", device(), "--step-time", "0.1"});
  EXPECT_EQ(overflow.status, 1);
  EXPECT_NE(overflow.out.find("acquisition flags        failed  Buffer overflow."),
            std::string::npos)
      << overflow.out;
  EXPECT_EQ(overflow.out.find("highest loss-free rate"), std::string::npos);
  EXPECT_NE(overflow.out.find("\nverdict: not healthy\n"), std::string::npos);

  // When the connection fails, only the connection check is printed before the verdict.
  const CliRun refused = runCli({"diagnose", "net/" + closedAddress});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "connection               failed  Connection refused\n"
                         "verdict: not healthy\n");
}
