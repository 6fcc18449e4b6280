// kel-cli on bus "usb": the real libusb on the emulated bus, with the
// simulated device behind the endpoints.
#include "clitest.h"
#include "usbemu.h"

#include "sim/devicemodel.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <sstream>

using namespace clitest;
using usbemu::EmulatedBus;

namespace {

// Each test starts and ends with the shared emulated bus reset, so an unplugged device or a
// replaced model does not carry over into the next test.
class CliUsb : public ::testing::Test {
protected:
  void SetUp() override { bus.reset(); }
  void TearDown() override { bus.reset(); }

  // This refers to the process-wide singleton; SetUp and TearDown reset that instance in place, so
  // this reference stays valid across tests.
  EmulatedBus& bus = EmulatedBus::instance();
};

} // namespace

TEST_F(CliUsb, list_shows_both_devices) {
  const CliRun run = runCli({"list", "--json"});
  ASSERT_EQ(run.status, 0) << run.err;
  const nlohmann::json usb = nlohmann::json::parse(run.out).at("usb");
  ASSERT_EQ(usb.size(), 2u);
  std::vector<std::string> devices = {usb[0].at("device"), usb[1].at("device")};
  // The JSON array's order is not relied on, so the identifiers are sorted before they are
  // compared. The firmware check reads only the first entry.
  std::sort(devices.begin(), devices.end());
  EXPECT_EQ(devices, (std::vector<std::string>{std::string("usb/") + EmulatedBus::BehindHubId,
                                               std::string("usb/") + EmulatedBus::OnRootPortId}));
  EXPECT_EQ(usb[0].at("firmware"), "1.4");
}

TEST_F(CliUsb, the_one_device_is_found_only_when_it_is_one) {
  const CliRun two = runCli({"info", "usb/-"});
  EXPECT_EQ(two.status, 1);
  // rfind at position 0 matches only at the start, so this checks a prefix of the message and
  // allows more text after it.
  EXPECT_EQ(two.err.rfind("kel-cli: usb/- needs exactly one attached USB device", 0), 0u)
      << two.err;
  // The refused selection must not leave the device's interface claimed.
  EXPECT_FALSE(bus.kelBehindHub().interfaceClaimed());

  const CliRun named = runCli({"info", std::string("usb/") + EmulatedBus::OnRootPortId, "--json"});
  ASSERT_EQ(named.status, 0) << named.err;
  EXPECT_EQ(nlohmann::json::parse(named.out).at("identifier"), EmulatedBus::OnRootPortId);

  const CliRun unknown = runCli({"info", "usb/USB:9-9"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.err, "kel-cli: No USB device 'USB:9-9' is attached; `kel-cli list` shows "
                         "the attached ones.\n");

  // With the root-port device unplugged, only the one behind the hub remains, so "usb/-" now
  // resolves and the write reaches that device's model.
  bus.kelOnRootPort().unplug();
  const CliRun one = runCli({"io", "usb/-", "--write", "5", "--output-enable", "0xF"});
  ASSERT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(bus.kelBehindHub().model()->state().driven[1], 5);
  EXPECT_FALSE(bus.kelBehindHub().interfaceClaimed()) << "closed again";
}

TEST_F(CliUsb, stream_delivers_every_pattern_word) {
  bus.kelOnRootPort().unplug();
  kelsim::DeviceConfig config;
  config.patternMode = true;
  config.fifoCapacity = 16u << 20;
  bus.kelBehindHub().setModel(std::make_shared<kelsim::DeviceModel>(config));
  const CliRun run = runCli({"stream", "usb/-", "--rate", "2000", "--frames", "3000", "--inputs",
                             "A1,H8,AIn3,port,counter"});
  ASSERT_EQ(run.status, 0) << run.err;
  std::istringstream lines(run.out);
  std::string line;
  // Two header lines come before the data. Each later line holds six semicolon-separated fields,
  // and the first of them is not checked.
  std::getline(lines, line);
  std::getline(lines, line);
  uint64_t k = 0;
  for (; std::getline(lines, line); ++k) {
    std::istringstream fields(line);
    std::string f[6];
    for (std::string& field : f)
      std::getline(fields, field, ';');
    // Columns follow the --inputs order. Analog values are scaled back by fixed factors and
    // rounded to match the raw pattern word for frame k, while port and counter are compared as
    // integers.
    ASSERT_EQ(std::lround(std::stod(f[1]) * 3412.5), kelsim::patternWord(k, sensorCode(0))) << k;
    ASSERT_EQ(std::lround(std::stod(f[2]) * 3412.5), kelsim::patternWord(k, sensorCode(63))) << k;
    ASSERT_EQ(std::lround(std::stod(f[3]) * 1365.0), kelsim::patternWord(k, analogCode(3))) << k;
    ASSERT_EQ(std::stol(f[4]), kelsim::patternWord(k, PortCode)) << k;
    ASSERT_EQ(std::stoul(f[5]), patternCounter(k)) << k;
  }
  // 3000 requested frames must give exactly 3000 data lines.
  EXPECT_EQ(k, 3000u);
}

TEST_F(CliUsb, diagnose_over_usb) {
  bus.kelOnRootPort().unplug();
  const CliRun run = runCli({"diagnose", "usb/-", "--max-rate", "500", "--step-time", "0.1"});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("\nverdict: healthy\n"), std::string::npos) << run.out;
}
