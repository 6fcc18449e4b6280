// kel-sim's flags, parsed without starting anything.
#include "sim/commandline.h"

#include <gtest/gtest.h>

using kelsim::CommandLine;
using kelsim::parseCommandLine;

// An empty argument list must give Run with exactly these defaults.
TEST(CommandLine, defaults_listen_on_loopback_port_10001_without_strictness) {
  const CommandLine c = parseCommandLine({});
  ASSERT_EQ(c.action, CommandLine::Action::Run);
  EXPECT_EQ(c.options.server.host, "127.0.0.1");
  EXPECT_EQ(c.options.server.port, 10001);
  EXPECT_FALSE(c.options.server.strict);
  EXPECT_FALSE(c.options.device.patternMode);
  EXPECT_EQ(c.options.device.identity.serial, "KS000001");
  EXPECT_EQ(c.options.device.identity.deviceId, 0x3203);
  EXPECT_EQ(c.options.device.identity.firmwareMajor, 1);
  EXPECT_EQ(c.options.device.identity.firmwareMinor, 4);
}

// Mixes the "--flag value" and "--flag=value" spellings; the bracketed IPv6 listen address must
// come out without brackets and port 0 is accepted.
TEST(CommandLine, every_flag_sets_its_option) {
  const CommandLine c = parseCommandLine({"--listen",
                                          "[::1]:0",
                                          "--single-client",
                                          "--strict",
                                          "--trace",
                                          "--pattern",
                                          "--serial=AB 12",
                                          "--device-id",
                                          "0x3204",
                                          "--firmware",
                                          "2.0",
                                          "--fifo-bytes",
                                          "4096",
                                          "--pulse-rates",
                                          "0,2.5,100000",
                                          "--fault-handshake",
                                          "--drop-after",
                                          "3",
                                          "--mute-after=0",
                                          "--fault-overflow",
                                          "--fault-early-trigger"});
  ASSERT_EQ(c.action, CommandLine::Action::Run) << c.error;
  const kelsim::SimOptions& o = c.options;
  EXPECT_EQ(o.server.host, "::1");
  EXPECT_EQ(o.server.port, 0);
  EXPECT_TRUE(o.server.singleClient);
  EXPECT_TRUE(o.server.strict);
  EXPECT_TRUE(o.server.trace);
  EXPECT_TRUE(o.device.patternMode);
  EXPECT_EQ(o.device.identity.serial, "AB 12");
  EXPECT_EQ(o.device.identity.deviceId, 0x3204);
  EXPECT_EQ(o.device.identity.firmwareMajor, 2);
  EXPECT_EQ(o.device.identity.firmwareMinor, 0);
  EXPECT_EQ(o.device.fifoCapacity, 4096u);
  // Exactly three comma-separated rates; 2.5 shows fractions are allowed and 100000 is still in
  // range.
  EXPECT_EQ(o.device.pulseRates, (std::array<double, 3>{0, 2.5, 100000}));
  EXPECT_TRUE(o.device.faults.wrongHandshake);
  EXPECT_EQ(o.device.faults.dropAfterRequests, 3);
  EXPECT_EQ(o.device.faults.muteAfterRequests, 0);
  EXPECT_TRUE(o.device.faults.overflow);
  EXPECT_TRUE(o.device.faults.earlyTrigger);
  // --unconfigured takes no value and clears identity.configured.
  EXPECT_TRUE(parseCommandLine({"--unconfigured"}).options.device.identity.configured == false);
}

TEST(CommandLine, bad_flags_are_refused_with_a_reason) {
  // Each case must yield Fail with a reason: a stray word, --listen without a value, a host name,
  // no port, port 65536, unbracketed IPv6, bracketed IPv4, firmware without a minor or with minor
  // 256, two or four rates, a rate of 200000, negative or non-numeric counts, a tab in the serial,
  // and a value attached to the switches --trace and --help.
  const std::vector<std::vector<std::string>> bad = {
      {"--bogus"},
      {"extra"},
      {"--listen"},
      {"--listen", "localhost:10001"},
      {"--listen", "127.0.0.1"},
      {"--listen", "127.0.0.1:65536"},
      {"--listen", "::1:10001"},
      {"--listen", "[127.0.0.1]:10001"},
      {"--firmware", "1"},
      {"--firmware", "1.256"},
      {"--device-id", "12345"},
      {"--device-id", "xyz"},
      {"--fifo-bytes", "100"},
      {"--pulse-rates", "1,2"},
      {"--pulse-rates", "1,2,3,4"},
      {"--pulse-rates", "1,2,200000"},
      {"--drop-after", "-1"},
      {"--mute-after", "many"},
      {"--serial", "bad\ttext"},
      {"--trace=yes"},
      {"--help=1"},
  };
  for (const auto& args : bad) {
    const CommandLine c = parseCommandLine(args);
    // args.front() names the failing case in the failure message.
    EXPECT_EQ(c.action, CommandLine::Action::Fail) << args.front();
    EXPECT_FALSE(c.error.empty());
  }
}

TEST(CommandLine, help_documents_every_flag) {
  EXPECT_EQ(parseCommandLine({"--help"}).action, CommandLine::Action::Help);
  const std::string usage = kelsim::usageText();
  for (const char* flag : {"--listen", "--single-client", "--strict", "--trace", "--pattern",
                           "--serial", "--unconfigured", "--device-id", "--firmware",
                           "--fifo-bytes", "--pulse-rates", "--fault-handshake", "--drop-after",
                           "--mute-after", "--fault-overflow", "--fault-early-trigger", "--help"}) {
    EXPECT_NE(usage.find(flag), std::string::npos) << flag;
    // Each documented flag is also accepted.
    if (std::string(flag) != "--help") {
      // Only the absence of "unknown option" is checked, so "1" may still be refused as a value as
      // long as the flag itself is recognised.
      const CommandLine c = parseCommandLine({flag, "1"});
      EXPECT_EQ(c.error.find("unknown option"), std::string::npos) << flag;
    }
  }
}

// The expected text carries the "listening on HOST:PORT," shape that SimProcess::parseEndpoint
// reads, and the faults part names only the fault that was set.
TEST(CommandLine, startup_line_says_where_and_what) {
  kelsim::SimOptions options;
  options.device.faults.dropAfterRequests = 4;
  EXPECT_EQ(kelsim::startupLine("[::1]:10001", options),
            "kel-sim: listening on [::1]:10001, emulating a TarnKEL device (device id 0x3203, "
            "firmware 1.4, serial \"KS000001\", live signals) with faults: drop after 4");
}
