// The C interface against the simulated device over TCP on loopback.
#include "tarnkel.h"

#include "messages.h"
#include "sim/devicemodel.h"
#include "sim/simserver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <thread>
#include <vector>

using testsupport::takeError;

namespace {

// Fixture holding one simulated server per test; each test reaches it through the C interface on
// loopback at the server's port.
class CInterfaceSim : public testing::Test {
protected:
  // Opens a handle to the server and expects status 0 and version text "1.4" in the 1024-byte
  // buffer; the handle is returned even when a check fails.
  int open() {
    int handle = 0;
    char version[1024];
    const int status = TarnKelOpenNetwork("127.0.0.1", server.port(), &handle,
                                          TARNKEL_DEVICE_TYPE_TARNKEL, version);
    EXPECT_EQ(status, 0) << takeError(status);
    EXPECT_STREQ(version, "1.4");
    return handle;
  }

  kelsim::SimServer server;
};

} // namespace

TEST_F(CInterfaceSim, open_configure_stream_and_close_twice) {
  const int handle = open();
  // Five inputs: the counter, digital port 1, sensors 0 and 63, and analog input 3.
  int ids[] = {TARNKEL_COUNTER, TARNKEL_DIGITAL_PORT_1, TARNKEL_SENSOR(0), TARNKEL_SENSOR(63),
               TARNKEL_ANALOG_INPUT(3)};
  ASSERT_EQ(TarnKelSetupInputFrame(handle, ids, 5), 0);
  float corrected = 0;
  // The simulator returns the requested 1000 unchanged as the corrected value.
  ASSERT_EQ(TarnKelStartDataAcquisition(handle, 0, 1000.0f, -1, &corrected), 0);
  EXPECT_FLOAT_EQ(corrected, 1000.0f);

  int words = 0;
  ASSERT_EQ(TarnKelGetDeviceParameter(handle, 6, &words), 0);
  EXPECT_EQ(words, 2048);
  // The buffers hold 68 floats and 4 ints per unit of parameter 6, so 2048 gives 139264 floats and
  // 8192 ints.
  std::vector<float> values(68 * words);
  std::vector<int> ios(4 * words);
  int total = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // A non-blocking read may transfer nothing, so polling repeats until 20 have arrived or five
  // seconds pass; a stalled stream fails the check below instead of hanging the test.
  while (total < 20 && std::chrono::steady_clock::now() < deadline) {
    int transferred = 0;
    ASSERT_EQ(TarnKelReadNonBlocking(handle, values.data(), ios.data(), &transferred), 0);
    total += transferred;
  }
  EXPECT_GE(total, 20);
  EXPECT_EQ(TarnKelStopDataAcquisition(handle), 0);
  // The stop gets no answer; a read makes sure the device has taken it.
  uint32_t firmware = 0;
  EXPECT_EQ(__TarnKelReadRegister(handle, 0xF0000004u, &firmware), 0);
  EXPECT_EQ(server.model().state().run, kelsim::RunState::Stopped);

  EXPECT_EQ(TarnKelClose(handle), 0);
  // A second close of the same handle still returns 0.
  EXPECT_EQ(TarnKelClose(handle), 0);
  int value = 0;
  // After close the handle is no longer registered, so any call on it fails with the handle
  // message.
  const int status = TarnKelGetColumnSensitivity(handle, 0, &value);
  EXPECT_EQ(takeError(status), "Invalid handle for object.");
}

TEST_F(CInterfaceSim, the_same_network_device_opens_twice_with_two_handles) {
  const int a = open();
  const int b = open();
  // Each open registers its own handle, and handles are handed out consecutively, so the second is
  // one more than the first.
  EXPECT_EQ(b, a + 1);
  EXPECT_EQ(TarnKelClose(a), 0);
  EXPECT_EQ(TarnKelClose(b), 0);
}

TEST_F(CInterfaceSim, network_failures_register_nothing) {
  kelsim::Faults faults;
  faults.wrongHandshake = true;
  server.model().setFaults(faults);
  // -5 is a marker: a failed open must not write the handle.
  int handle = -5;
  char version[1024];
  const int status =
      TarnKelOpenNetwork("127.0.0.1", server.port(), &handle, TARNKEL_DEVICE_TYPE_TARNKEL, version);
  // The top byte of the status carries the category; a failed handshake falls in 0x10.
  EXPECT_EQ(unsigned(status) & 0xFF000000u, 0x10000000u);
  EXPECT_EQ(takeError(status), "Handshake failed.");
  EXPECT_EQ(handle, -5);
}

// Calls from several threads into one handle are serialised by the API lock:
// every request/answer pair stays intact on the shared connection.
TEST_F(CInterfaceSim, concurrent_calls_on_one_handle_stay_correct) {
  const int handle = open();
  // Set before the threads start, so every read in every thread expects 40.
  ASSERT_EQ(TarnKelSetColumnSensitivity(handle, 3, 40), 0);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        uint32_t firmware = 0;
        int sensitivity = 0;
        char serial[1024];
        if (__TarnKelReadRegister(handle, 0xF0000004u, &firmware) != 0 || firmware != 0x00010400u)
          ++failures;
        if (TarnKelGetColumnSensitivity(handle, 3, &sensitivity) != 0 || sensitivity != 40)
          ++failures;
        // Only threads 0 and 2 also fetch the serial number, so the threads' call mixes differ.
        if (t % 2 == 0 && (TarnKelGetSerialNumber(handle, serial) != 0 ||
                           std::string(serial) != "TarnKEL@KS000001"))
          ++failures;
      }
    });
  }
  for (auto& thread : threads)
    thread.join();
  EXPECT_EQ(failures.load(), 0);
  // The model's violation list must stay empty after all threads have finished.
  EXPECT_TRUE(server.model().violations().empty());
  EXPECT_EQ(TarnKelClose(handle), 0);
}

TEST_F(CInterfaceSim, a_null_version_is_refused_before_connecting) {
  int handle = -5;
  const int status =
      TarnKelOpenNetwork("127.0.0.1", server.port(), &handle, TARNKEL_DEVICE_TYPE_TARNKEL, nullptr);
  // A null version pointer is an argument error, category 0x80, and the server's count shows no
  // connection was ever accepted.
  EXPECT_EQ(unsigned(status) & 0xFF000000u, 0x80000000u);
  EXPECT_EQ(takeError(status), "Invalid pointer for parameter <version>.");
  EXPECT_EQ(handle, -5);
  EXPECT_EQ(server.connectionsAccepted(), 0u);
}

TEST_F(CInterfaceSim, raw_blocks_of_negative_length_are_refused) {
  const int handle = open();
  uint8_t bytes[8] = {};
  // Lengths from -1 down to INT_MIN; each one is tried on both a block read and a block write.
  for (const int length : {-1, -64, INT_MIN}) {
    for (const int status : {__TarnKelReadBlock(handle, 0xF0000004u, bytes, length),
                             __TarnKelWriteBlock(handle, 0xF0000020u, bytes, length)}) {
      EXPECT_EQ(unsigned(status) & 0xFF000000u, 0x80000000u) << length;
      EXPECT_EQ(takeError(status), "Invalid transfer length.") << length;
    }
  }
  // Nothing went out, and the connection is still in step.
  uint32_t firmware = 0;
  EXPECT_EQ(__TarnKelReadRegister(handle, 0xF0000004u, &firmware), 0);
  EXPECT_EQ(firmware, 0x00010400u);
  EXPECT_EQ(TarnKelClose(handle), 0);
}
