/*
 * Checks how parseLocation splits a "net" address into host and port, which address texts it
 * refuses and with what message, and that bus names convert in both directions. Each case table is
 * walked under SCOPED_TRACE so a failing check names its address. A bracketed host may hold an
 * IPv6 address, an interface suffix or even an IPv4 address. An unbracketed IPv6 address with a
 * port is refused. Port range is not checked here.
 */
#include "capture/acquisition.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using namespace TarnKel;

TEST(DeviceLocation, network_addresses_split_into_host_and_port) {
  const struct {
    const char* address;
    const char* host;
    int port;
  } cases[] = {
      {"127.0.0.1:10001", "127.0.0.1", 10001},
      {"[::1]:10001", "::1", 10001},
      {"[fe80::1%lo]:5", "fe80::1%lo", 5},
      {"[127.0.0.1]:80", "127.0.0.1", 80},
      // Range checks belong to the transport, which names the limit.
      {"127.0.0.1:70000", "127.0.0.1", 70000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    // Only the first argument chooses the bus, so every case here must come back as Bus::Network.
    const DeviceLocation location = parseLocation("net", c.address);
    EXPECT_EQ(location.bus, Bus::Network);
    EXPECT_EQ(location.host, c.host);
    EXPECT_EQ(location.port, c.port);
  }
}

TEST(DeviceLocation, malformed_network_addresses_are_refused) {
  const struct {
    const char* address;
    const char* error;
  } cases[] = {
      {"127.0.0.1:5000x", "Invalid format for NET device."},
      {"127.0.0.1:50 00", "Invalid format for NET device."},
      {"::1:5000", "Invalid format for NET device."},
      {"[::1]5000", "Invalid format for NET device."},
      {"[::1:5000", "Invalid format for NET device."},
      {"[::1]", "Invalid format for NET device."},
      {"", "Invalid format for NET device."},
      {"[::1]:", "stoi"},
      {"[::1]:x", "stoi"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    try {
      parseLocation("net", c.address);
      ADD_FAILURE() << "accepted";
    } catch (const std::exception& e) {
      // The exception's own text is compared. A port that fails numeric conversion reports the
      // conversion's text instead of the format message, as in "[::1]:" and "[::1]:x".
      EXPECT_EQ(std::string(e.what()), c.error);
    }
  }
}

TEST(DeviceLocation, the_bus_names_stay_at_the_edges) {
  EXPECT_EQ(parseLocation("usb", "-").bus, Bus::Usb);
  EXPECT_EQ(parseBus(busName(Bus::Usb)), Bus::Usb);
  EXPECT_EQ(parseBus(busName(Bus::Network)), Bus::Network);
  // parseBus does not accept the upper-case spelling, although lower-case "net" and busName's own
  // outputs round-trip.
  EXPECT_THROW(parseBus("NET"), std::runtime_error);
}
