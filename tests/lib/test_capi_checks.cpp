// Argument checks of every handle-taking export: pointer checks come before
// the handle lookup, in parameter order, each with its own message.
#include "messages.h"
#include "tarnkel.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using testsupport::takeError;

namespace {

// Storage that every valid pointer argument points into.
struct Args {
  // Receives int outputs such as values, counts, config ids and enables.
  int i = 0;
  float f = 0;
  int64_t i64 = 0;
  uint32_t u32 = 0;
  uint8_t bytes[64] = {};
  // Text outputs get 1024 bytes, the size the text writer fills.
  char text[1024] = {};
  // values alone is 68 × 2048 × 4 = 557,056 bytes, so the tests create Args on the heap with
  // make_unique.
  float values[68 * 2048] = {};
  int ios[4 * 2048] = {};
};

// One export: called with `handle`, the pointer parameters in order, and
// the index of the one pointer to pass as null (-1 for none).
struct Export {
  const char* name;
  // Parameter names as the error message spells them, in the order the export checks them;
  // position k is nulled when the call gets nullAt k.
  std::vector<const char*> pointers;
  // Calls the export with the given handle and fixed non-pointer arguments.
  std::function<int(Args&, int handle, int nullAt)> call;
};

// Returns null at the position equal to nullAt and the valid pointer elsewhere; nullAt -1 matches
// no position, so every pointer is valid.
template <typename T> T* arg(T* valid, int index, int nullAt) {
  return index == nullAt ? nullptr : valid;
}

// Each row's non-pointer arguments are fixed values, such as counter, port 0 or 1 and small
// numbers, since no call here gets past the checks: the tests pass either a null pointer or a
// handle they expect to be unknown. Rows without pointer names still take part in the
// unknown-handle test.
std::vector<Export> exportsTable() {
  using A = Args;
  return {
      {"TarnKelResetDevice", {}, [](A&, int h, int) { return TarnKelResetDevice(h); }},
      {"TarnKelResetPeripherals", {}, [](A&, int h, int) { return TarnKelResetPeripherals(h, 1); }},
      {"TarnKelGetDeviceParameter",
       {"value"},
       [](A& a, int h, int n) { return TarnKelGetDeviceParameter(h, 0, arg(&a.i, 0, n)); }},
      {"TarnKelGetSerialNumber",
       {"buffer"},
       [](A& a, int h, int n) { return TarnKelGetSerialNumber(h, arg(a.text, 0, n)); }},
      {"TarnKelGetTemperature",
       {"temperature"},
       [](A& a, int h, int n) { return TarnKelGetTemperature(h, arg(&a.f, 0, n)); }},
      {"TarnKelGetPeripheralName",
       {"name"},
       [](A& a, int h, int n) {
         return TarnKelGetPeripheralName(h, TARNKEL_COUNTER, arg(a.text, 0, n));
       }},
      {"TarnKelGetDigitalPortIoCount",
       {"ioCount"},
       [](A& a, int h, int n) {
         return TarnKelGetDigitalPortIoCount(h, TARNKEL_DIGITAL_PORT_0, arg(&a.i, 0, n));
       }},
      {"TarnKelGetDigitalPortIoName",
       {"name"},
       [](A& a, int h, int n) {
         return TarnKelGetDigitalPortIoName(h, TARNKEL_DIGITAL_PORT_0, 0, arg(a.text, 0, n));
       }},
      {"TarnKelSetDigitalPortOutputEnableMask",
       {},
       [](A&, int h, int) {
         return TarnKelSetDigitalPortOutputEnableMask(h, TARNKEL_DIGITAL_PORT_1, 0);
       }},
      {"TarnKelWriteDigitalPort",
       {},
       [](A&, int h, int) { return TarnKelWriteDigitalPort(h, TARNKEL_DIGITAL_PORT_1, 0); }},
      {"TarnKelReadDigitalPort",
       {"value"},
       [](A& a, int h, int n) {
         return TarnKelReadDigitalPort(h, TARNKEL_DIGITAL_PORT_1, arg(&a.i, 0, n));
       }},
      {"TarnKelReadAnalogInput",
       {"value"},
       [](A& a, int h, int n) {
         return TarnKelReadAnalogInput(h, TARNKEL_ANALOG_INPUT(0), arg(&a.f, 0, n));
       }},
      {"TarnKelSetColumnSensitivity",
       {},
       [](A&, int h, int) { return TarnKelSetColumnSensitivity(h, 0, 31); }},
      {"TarnKelGetColumnSensitivity",
       {"value"},
       [](A& a, int h, int n) { return TarnKelGetColumnSensitivity(h, 0, arg(&a.i, 0, n)); }},
      {"TarnKelSetDriveVoltage",
       {},
       [](A&, int h, int) { return TarnKelSetDriveVoltage(h, 0.5f); }},
      {"TarnKelGetDriveVoltage",
       {"value"},
       [](A& a, int h, int n) { return TarnKelGetDriveVoltage(h, arg(&a.f, 0, n)); }},
      {"TarnKelSetTriggerConfig",
       {},
       [](A&, int h, int) {
         return TarnKelSetTriggerConfig(h, TARNKEL_TRIGGER, TARNKEL_TRIGGER_INPUT0);
       }},
      {"TarnKelGetTriggerConfig",
       {"triggerConfigId"},
       [](A& a, int h, int n) {
         return TarnKelGetTriggerConfig(h, TARNKEL_TRIGGER, arg(&a.i, 0, n));
       }},
      {"TarnKelSetTriggerEnable",
       {},
       [](A&, int h, int) { return TarnKelSetTriggerEnable(h, TARNKEL_TRIGGER, 0); }},
      {"TarnKelGetTriggerEnable",
       {"enable"},
       [](A& a, int h, int n) {
         return TarnKelGetTriggerEnable(h, TARNKEL_TRIGGER, arg(&a.i, 0, n));
       }},
      {"TarnKelResetCounter",
       {},
       [](A&, int h, int) { return TarnKelResetCounter(h, TARNKEL_COUNTER); }},
      {"TarnKelSetCounterConfig",
       {},
       [](A&, int h, int) {
         return TarnKelSetCounterConfig(h, TARNKEL_COUNTER, TARNKEL_COUNTER_INPUT0);
       }},
      {"TarnKelGetCounterConfig",
       {"counterConfigId"},
       [](A& a, int h, int n) {
         return TarnKelGetCounterConfig(h, TARNKEL_COUNTER, arg(&a.i, 0, n));
       }},
      {"TarnKelSetCounterEnable",
       {},
       [](A&, int h, int) { return TarnKelSetCounterEnable(h, TARNKEL_COUNTER, 0); }},
      {"TarnKelGetCounterEnable",
       {"enable"},
       [](A& a, int h, int n) {
         return TarnKelGetCounterEnable(h, TARNKEL_COUNTER, arg(&a.i, 0, n));
       }},
      {"TarnKelReadCounter",
       {"counter"},
       [](A& a, int h, int n) {
         return TarnKelReadCounter(h, TARNKEL_COUNTER, arg(&a.i64, 0, n));
       }},
      {"TarnKelCalculateMaxBufferedInputFrames",
       {"frameCount"},
       [](A& a, int h, int n) {
         return TarnKelCalculateMaxBufferedInputFrames(h, arg(&a.i, 0, n));
       }},
      {"TarnKelSetupInputFrame",
       {"ios"},
       [](A& a, int h, int n) { return TarnKelSetupInputFrame(h, arg(a.ios, 0, n), 1); }},
      {"TarnKelStartDataAcquisition",
       {"correctedFrameRate"},
       [](A& a, int h, int n) {
         // Only the corrected rate is an output pointer; the other arguments are plain values.
         return TarnKelStartDataAcquisition(h, 0, 10.0f, -1, arg(&a.f, 0, n));
       }},
      {"TarnKelStopDataAcquisition",
       {},
       [](A&, int h, int) { return TarnKelStopDataAcquisition(h); }},
      {"TarnKelReadFrame",
       {"vbuffer", "buffer"},
       [](A& a, int h, int n) {
         // With two pointers, nullAt 0 nulls vbuffer and 1 nulls buffer while the other stays
         // valid, so each message is checked on its own.
         return TarnKelReadFrame(h, arg(a.values, 0, n), arg(a.ios, 1, n));
       }},
      {"TarnKelReadNonBlocking",
       {"vbuffer", "buffer", "transferred"},
       [](A& a, int h, int n) {
         // Three pointers: vbuffer, buffer and the transferred count, nulled one at a time in that
         // order.
         return TarnKelReadNonBlocking(h, arg(a.values, 0, n), arg(a.ios, 1, n), arg(&a.i, 2, n));
       }},
      {"TarnKelReadBlocking",
       {"vbuffer", "buffer"},
       [](A& a, int h, int n) {
         return TarnKelReadBlocking(h, arg(a.values, 0, n), arg(a.ios, 1, n), 1);
       }},
      {"__TarnKelReadBlock",
       {"buffer"},
       [](A& a, int h, int n) {
         // The register address is not reached, since every call here fails first at a pointer or
         // at the handle.
         return __TarnKelReadBlock(h, 0xF0000004u, arg(a.bytes, 0, n), 4);
       }},
      {"__TarnKelWriteBlock",
       {"buffer"},
       [](A& a, int h, int n) {
         // arg<const uint8_t> turns the array into a const pointer, matching the write export's
         // input buffer.
         return __TarnKelWriteBlock(h, 0xF0000020u, arg<const uint8_t>(a.bytes, 0, n), 4);
       }},
      {"__TarnKelReadRegister",
       {"value"},
       [](A& a, int h, int n) { return __TarnKelReadRegister(h, 0xF0000004u, arg(&a.u32, 0, n)); }},
      {"__TarnKelWriteRegister",
       {},
       [](A&, int h, int) { return __TarnKelWriteRegister(h, 0xF0000020u, 0); }},
  };
}

} // namespace

// Handle 0 is unknown, yet each call must name the null pointer, which shows that pointer checks
// run before the handle lookup; all fall in the invalid-argument category 0x80.
TEST(CInterfaceChecks, null_pointers_are_reported_before_the_handle_in_order) {
  auto args = std::make_unique<Args>();
  for (const Export& e : exportsTable()) {
    for (size_t k = 0; k < e.pointers.size(); ++k) {
      // k runs over this export's pointer names only, so exports without pointers make no call
      // here.
      const int status = e.call(*args, 0, static_cast<int>(k));
      EXPECT_EQ(unsigned(status) & 0xFF000000u, 0x80000000u) << e.name;
      EXPECT_EQ(takeError(status),
                std::string("Invalid pointer for parameter <") + e.pointers[k] + ">.")
          << e.name << " pointer " << k;
    }
  }
}

// With all three pointers null the message names vbuffer, the first in parameter order, so
// checking stops at the first failure.
TEST(CInterfaceChecks, first_null_pointer_wins_when_several_are_null) {
  float* noValues = nullptr;
  int* noInts = nullptr;
  const int status = TarnKelReadNonBlocking(0, noValues, noInts, noInts);
  EXPECT_EQ(takeError(status), "Invalid pointer for parameter <vbuffer>.");
}

TEST(CInterfaceChecks, unknown_handles_are_invalid_arguments) {
  auto args = std::make_unique<Args>();
  // Handles 0, -1, one just below 1244467200 and one a million above it; with all pointers valid
  // each export must report an invalid handle.
  for (const int handle : {0, -1, 1244467199, 1244467200 + 1000000}) {
    for (const Export& e : exportsTable()) {
      const int status = e.call(*args, handle, -1);
      EXPECT_EQ(unsigned(status) & 0xFF000000u, 0x80000000u) << e.name << " " << handle;
      EXPECT_EQ(takeError(status), "Invalid handle for object.") << e.name << " " << handle;
    }
  }
}

// Exports without a handle also check pointers in parameter order before any other argument is
// used.
TEST(CInterfaceChecks, handle_free_functions_check_pointers_first) {
  char text[1024] = {};
  int i = 0;
  struct Case {
    std::function<int()> call;
    std::string message;
  };
  const std::vector<Case> cases = {
      {[&] { return TarnKelBeginEnumerate(nullptr, TARNKEL_DEVICE_TYPE_ALL); },
       "Invalid pointer for parameter <count>."},
      // An index that no scan has listed would fail later; the pointers come first.
      {[&] { return TarnKelGetIdentifier(99, nullptr, &i, text); },
       "Invalid pointer for parameter <ident>."},
      {[&] { return TarnKelGetIdentifier(99, text, nullptr, text); },
       "Invalid pointer for parameter <type>."},
      {[&] { return TarnKelGetIdentifier(99, text, &i, nullptr); },
       "Invalid pointer for parameter <version>."},
      {[&] { return TarnKelOpen(nullptr, nullptr); }, "Invalid pointer for parameter <ident>."},
      {[&] { return TarnKelOpen("USB:1-0-1", nullptr); },
       "Invalid pointer for parameter <handle>."},
      {[&] { return TarnKelOpenNetwork(nullptr, 1, &i, TARNKEL_DEVICE_TYPE_TARNKEL, text); },
       "Invalid pointer for parameter <host>."},
      {[&] {
         // The host is valid here, so the null handle pointer, the next in order, is reported.
         return TarnKelOpenNetwork("127.0.0.1", 1, nullptr, TARNKEL_DEVICE_TYPE_TARNKEL, text);
       },
       "Invalid pointer for parameter <handle>."},
      {[&] { return TarnKelOpenNetwork("127.0.0.1", 1, &i, TARNKEL_DEVICE_TYPE_TARNKEL, nullptr); },
       "Invalid pointer for parameter <version>."},
  };
  // Each case has one null pointer; the status must be an invalid argument with that parameter's
  // message.
  for (const Case& c : cases) {
    const int status = c.call();
    EXPECT_EQ(unsigned(status) & 0xFF000000u, 0x80000000u) << c.message;
    EXPECT_EQ(takeError(status), c.message);
  }
}

// Closing an unknown handle returns 0, also when repeated, and the numbering below shows that no
// message was stored.
TEST(CInterfaceChecks, closing_an_unknown_handle_succeeds_and_stores_nothing) {
  for (const int handle : {0, 1244467199, 1244467200 + 1000000}) {
    EXPECT_EQ(TarnKelClose(handle), 0);
    EXPECT_EQ(TarnKelClose(handle), 0);
  }
  // Nothing was stored: the next failure's number follows the previous one directly.
  const int a = TarnKelResetDevice(0);
  // A close between two failures takes no running number, so b's number is a's plus one.
  TarnKelClose(0);
  const int b = TarnKelResetDevice(0);
  EXPECT_EQ((b & 0xFFFFFF), (a & 0xFFFFFF) + 1);
  // Both messages are fetched so they do not stay in the store.
  takeError(a);
  takeError(b);
}
