// Arguments: device names, input lists, durations, usage errors and help,
// none of which needs a device.
#include "clitest.h"
#include "devicearg.h"
#include "inputselection.h"
#include "progressline.h"
#include "streamframe.h"
#include "timetext.h"
#include "usageerror.h"

#include <gtest/gtest.h>

using namespace kelcli;
using clitest::runCli;

// A USB argument leaves host empty and port at -1, and "-" passes through as the identifier; a
// network argument leaves the USB identifier empty, and an IPv6 host is given in brackets but
// stored without them.
TEST(DeviceArgument, accepted_forms) {
  const struct {
    const char* text;
    TarnKel::Bus bus;
    const char* host;
    int port;
    const char* usb;
  } cases[] = {
      {"usb/-", TarnKel::Bus::Usb, "", -1, "-"},
      {"usb/USB:1-0-2", TarnKel::Bus::Usb, "", -1, "USB:1-0-2"},
      {"net/127.0.0.1:10001", TarnKel::Bus::Network, "127.0.0.1", 10001, ""},
      {"net/[::1]:10001", TarnKel::Bus::Network, "::1", 10001, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const DeviceArgument argument = parseDeviceArgument(c.text);
    EXPECT_EQ(argument.location.bus, c.bus);
    EXPECT_EQ(argument.location.host, c.host);
    EXPECT_EQ(argument.location.port, c.port);
    EXPECT_EQ(argument.usbIdentifier, c.usb);
  }
}

TEST(DeviceArgument, refused_forms) {
  for (const char* text : {"net/127.0.0.1:5000x", "net/127.0.0.1", "net/::1:5000", "net/[::1]:",
                           "net/127.0.0.1:port", "usb/", "usb", "tcp/127.0.0.1:1", ""}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(parseDeviceArgument(text), UsageError);
  }
}

TEST(InputList, names_groups_and_columns) {
  const InputSelection all = parseInputList("all");
  // 64 sensors, 4 analog inputs, the port and two counter words give 71 words.
  EXPECT_EQ(wordsPerFrame(all), 71);
  EXPECT_EQ(sensorsByColumn(all).size(), 64u);
  // Column order differs from the sensor index: column 1 holds index 8.
  EXPECT_EQ(sensorsByColumn(all)[1], 8) << "A2 follows A1";

  const InputSelection some = parseInputList("b2,A,ain3,Counter");
  // Names are case-insensitive and the text comes back in the canonical order, sensors, then
  // analog, then counter, whatever the input order; 9 sensor words, one analog word and the
  // counter's two words make 12.
  EXPECT_EQ(inputListText(some), "A1,A2,A3,A4,A5,A6,A7,A8,B2,AIn3,counter");
  EXPECT_EQ(wordsPerFrame(some), 9 + 1 + 2);
  EXPECT_EQ(inputListText(parseInputList("analog,port")), "AIn0,AIn1,AIn2,AIn3,port");

  for (const char* bad : {"", "A9", "I1", "ain4", "all,", "sensor", "A1;B1"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(parseInputList(bad), std::invalid_argument);
  }
}

TEST(Duration, units) {
  // A number without a unit is seconds; "1.5m" gives 90 s.
  EXPECT_DOUBLE_EQ(parseDuration("90"), 90.0);
  EXPECT_DOUBLE_EQ(parseDuration("5s"), 5.0);
  EXPECT_DOUBLE_EQ(parseDuration("250ms"), 0.25);
  EXPECT_DOUBLE_EQ(parseDuration("1.5m"), 90.0);
  EXPECT_DOUBLE_EQ(parseDuration("2h"), 7200.0);
  // Zero, negative, unit-only, spaced, unknown-unit and NaN inputs are all refused.
  for (const char* bad : {"", "s", "0", "-1s", "5 s", "5x", "nan"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(parseDuration(bad), std::invalid_argument);
  }
}

// Every 16-bit word survives the library's conversion to volts.
TEST(RawWord, inverts_the_library_conversion_for_every_word) {
  for (uint32_t word = 0; word <= 0xFFFF; ++word) {
    // 1/1365 equals 3/4095, the scale the library applies; ASSERT stops at the first failing word
    // instead of reporting up to 65536 failures.
    const float volts = static_cast<float>(double(word) * (1.0 / 1365.0));
    ASSERT_EQ(rawWord(volts), word);
  }
}

TEST(Usage, errors_exit_with_status_2_before_any_device_is_used) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"fly"},
      {"info"},
      {"info", "net/127.0.0.1:5000x"},
      {"info", "net/127.0.0.1:1", "--colour"},
      {"list", "--net", "localhost"},
      {"stream", "net/127.0.0.1:1", "--frames", "10", "--duration", "1s"},
      {"stream", "net/127.0.0.1:1", "--rate", "0"},
      {"stream", "net/127.0.0.1:1", "--frames", "0"},
      {"stream", "net/127.0.0.1:1", "--frames", "5x"},
      {"stream", "net/127.0.0.1:1", "--frames", "99999999999999999999999"},
      {"stream", "net/127.0.0.1:1", "--inputs", "A9"},
      {"stream", "net/127.0.0.1:1", "--format", "xml"},
      {"stream", "net/127.0.0.1:1", "--format", "hdf5"},
      {"stream", "net/127.0.0.1:1", "--compression", "10"},
      {"io", "net/127.0.0.1:1", "--sensitivity", "J=3"},
      {"io", "net/127.0.0.1:1", "--drive-voltage", "1.5"},
      {"io", "net/127.0.0.1:1", "--counter", "maybe"},
      {"io", "net/127.0.0.1:1", "--trigger-config", "Input7"},
      {"diagnose", "net/127.0.0.1:1", "--step-time", "0"},
  };
  // Each case has a well-formed network address, so status 2 must come from the other arguments:
  // nothing may reach stdout, and stderr must point to --help.
  for (const auto& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const clitest::CliRun run = runCli(args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("--help"), std::string::npos) << run.err;
  }
}

TEST(Usage, numbers_out_of_range_or_not_numbers_say_what_is_expected) {
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"stream", "net/127.0.0.1:1", "--rate", "nan"},
       "--rate: give a number from 1 to 100000, not 'nan'"},
      {{"stream", "net/127.0.0.1:1", "--rate", "abc"},
       "--rate: give a number from 1 to 100000, not 'abc'"},
      {{"stream", "net/127.0.0.1:1", "--rate", "1e9"},
       "--rate: give a number from 1 to 100000, not '1e9'"},
      {{"stream", "net/127.0.0.1:1", "--compression", "-1"},
       "--compression: give a number from 0 to 9, not '-1'"},
      {{"diagnose", "net/127.0.0.1:1", "--step-time", "inf"},
       "--step-time: give a number from 0.05 to 60, not 'inf'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const clitest::CliRun run = runCli(c.args);
    EXPECT_EQ(run.status, 2);
    // The message quotes the rejected text verbatim and gives the accepted range, so NaN, infinity
    // and 1e9 are reported the same way as plain garbage.
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
}

TEST(Usage, help_for_every_command_and_the_version) {
  const struct {
    std::vector<std::string> args;
    const char* mentions;
  } cases[] = {
      {{"--help"}, "Exit status: 0 done, 1 device or file error"},
      {{"list", "--help"}, "--net"},
      {{"info", "--help"}, "DEVICE"},
      {{"stream", "--help"}, "--compression"},
      {{"io", "--help"}, "--sensitivity"},
      {{"diagnose", "--help"}, "--max-rate"},
      {{"--version"}, "kel-cli 1.3.0 (libtarnkel API 1.3)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mentions);
    const clitest::CliRun run = runCli(c.args);
    // Help and version go to stdout with status 0 and leave stderr empty.
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find(c.mentions), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "");
  }
}

// Halfway cases round away from zero, and zero has no sign, as Qt's 'f'
// formatting in the DAQ has it.
TEST(FixedText, rounds_halfway_away_from_zero) {
  const struct {
    double value;
    int decimals;
    const char* text;
  } cases[] = {
      {17033.337890625, 8, "17033.33789063"},
      {-17033.337890625, 8, "-17033.33789063"},
      {0.125, 2, "0.13"},
      {0.375, 2, "0.38"},
      {9.995, 2, "9.99"}, /* not a tie in binary */
      {99.5, 0, "100"},
      {-0.5, 0, "-1"},
      {2.5, 0, "3"},
      {0.1, 8, "0.10000000"},
      {-0.0, 8, "0.00000000"},
      {-1e-9, 8, "-0.00000000"},
      {1e20, 1, "100000000000000000000.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // 0.125 and 2.5 are exact binary ties and round up in magnitude, 9.995 is stored just below
    // the tie and rounds down, -0.0 prints without a sign while -1e-9 keeps its minus after
    // rounding to zero, and 1e20 is written out in full with no exponent.
    EXPECT_EQ(fixedText(c.value, c.decimals), c.text);
  }
}

TEST(ProgressLine, shows_frames_rate_fifo_times_and_size) {
  // 12345 frames over 12.3 s is 1003.66, shown as 1003.7; a FIFO fraction of 0.031 is 3 %, times
  // are whole seconds, and 1234567 bytes is 1.23 MB.
  EXPECT_EQ(ProgressLine::text(12345, 12.3, 0.031, 48.2, 1234567),
            "12345 frames | 1003.7 frames/s | FIFO 3 % | elapsed 00:12 | remaining 00:48 | "
            "1.23 MB");
  // A negative remaining time drops that field, 3725 s gets an hours part as 1:02:05, and sizes
  // under 1000 bytes stay in B.
  EXPECT_EQ(ProgressLine::text(0, 3725.0, 0.0, -1.0, 999),
            "0 frames | 0.0 frames/s | FIFO 0 % | elapsed 1:02:05 | 999 B");
}
