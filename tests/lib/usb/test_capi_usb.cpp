// Opening USB devices through the C interface, on the emulated bus.
#include "messages.h"
#include "tarnkel.h"
#include "usbemu.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using usbemu::EmulatedBus;

using testsupport::takeError;

namespace {} // namespace

TEST(CInterfaceUsb, enumerate_then_open_by_identifier_once) {
  // The emulated bus is a process-wide singleton. Resetting it at the start and end keeps its two
  // devices plugged in and unopened for other tests.
  EmulatedBus::instance().reset();
  int count = 0;
  ASSERT_EQ(TarnKelBeginEnumerate(&count, TARNKEL_DEVICE_TYPE_ALL), 0);
  ASSERT_EQ(count, 2);
  std::set<std::string> identifiers;
  for (int i = 0; i < count; ++i) {
    char ident[1024], version[1024];
    int type = 0;
    ASSERT_EQ(TarnKelGetIdentifier(i, ident, &type, version), 0);
    EXPECT_EQ(type, TARNKEL_DEVICE_TYPE_TARNKEL);
    EXPECT_STREQ(version, "1.4");
    identifiers.insert(ident);
  }
  EXPECT_EQ(identifiers,
            (std::set<std::string>{EmulatedBus::BehindHubId, EmulatedBus::OnRootPortId}));

  int first = 0;
  // Opening the same identifier twice fails with a status whose top byte is 0x20 and the message
  // "Device already opened.", and the output handle stays unchanged.
  ASSERT_EQ(TarnKelOpen(EmulatedBus::BehindHubId, &first), 0);
  int second = -1;
  const int status = TarnKelOpen(EmulatedBus::BehindHubId, &second);
  EXPECT_EQ(unsigned(status) & 0xFF000000u, 0x20000000u);
  EXPECT_EQ(takeError(status), "Device already opened.");
  EXPECT_EQ(second, -1);

  // The first handle still works, and the other device opens independently.
  int words = 0;
  // The first handle still answers after the failed second open: parameter 6 over USB is 1024.
  EXPECT_EQ(TarnKelGetDeviceParameter(first, 6, &words), 0);
  EXPECT_EQ(words, 1024);
  char serial[1024];
  EXPECT_EQ(TarnKelGetSerialNumber(first, serial), 0);
  int other = 0;
  ASSERT_EQ(TarnKelOpen(EmulatedBus::OnRootPortId, &other), 0);
  // Handles are numbered in order of opening, so the second device gets first + 1.
  EXPECT_EQ(other, first + 1);

  EXPECT_EQ(TarnKelClose(first), 0);
  EXPECT_EQ(TarnKelClose(other), 0);
  // Closed, it can be opened again.
  ASSERT_EQ(TarnKelOpen(EmulatedBus::BehindHubId, &first), 0);
  EXPECT_EQ(TarnKelClose(first), 0);
  EmulatedBus::instance().reset();
}

TEST(CInterfaceUsb, unknown_identifier_and_index) {
  EmulatedBus::instance().reset();
  int count = 0;
  ASSERT_EQ(TarnKelBeginEnumerate(&count, TARNKEL_DEVICE_TYPE_ALL), 0);
  int handle = 0;
  // An identifier not on the bus, and enumeration indices outside 0..count-1 such as count and -1,
  // are each rejected with a message.
  EXPECT_EQ(takeError(TarnKelOpen("USB:9-0-9", &handle)), "Invalid identifier.");
  char ident[1024], version[1024];
  int type = 0;
  EXPECT_EQ(takeError(TarnKelGetIdentifier(count, ident, &type, version)),
            "Invalid enumeration index.");
  EXPECT_EQ(takeError(TarnKelGetIdentifier(-1, ident, &type, version)),
            "Invalid enumeration index.");
}
