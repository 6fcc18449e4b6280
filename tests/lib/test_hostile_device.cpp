// The C interface against a device that misbehaves on the wire: each
// misbehaviour ends in a clear error within the call's time bound, never in
// a success that carries bytes of another reply, a crash or a hang.
#include "hostiledevice.h"
#include "messages.h"
#include "tarnkel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

using testsupport::HostileDevice;
using testsupport::takeError;
using Clock = std::chrono::steady_clock;
using ::testing::HasSubstr;

namespace {

// Register that readFirmware reads; when such a read succeeds on a connection that is still in
// step, the tests expect the value Firmware1_4.
constexpr uint32_t FirmwareVersion = 0xF0000004u;
constexpr uint32_t Firmware1_4 = 0x00010400u;

// What one timed C call produced: its status, the error text for a nonzero status (empty on
// success) and its wall time, so a test can check category, message and time bound together.
struct Outcome {
  int status;
  std::string message;
  double seconds;
};

// Runs the call once on the steady clock, so changes to the system time cannot move the bound; the
// error text is fetched after the clock stops, so its cost is not counted in seconds.
template <typename Call> Outcome timed(Call&& call) {
  const auto start = Clock::now();
  const int status = call();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return {status, status ? takeError(status) : "", seconds};
}

// Resident memory of this process in MiB.
double residentMiB() {
  // The first statm field is total size and is read only to skip it; the second is resident pages.
  // If the file cannot be read, resident stays 0 and the result is 0. Example: 4096 pages of 4096
  // bytes give 16 MiB.
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Each test gets a fresh peer; whether its fault is set before or after open decides whether the
// open itself or a later call meets it.
class HostileDeviceTest : public testing::Test {
protected:
  // The version buffer only receives the text; nothing checks it. Tests that expect a failed open
  // check that the handle keeps its prior value.
  Outcome open(int& handle) {
    char version[1024];
    return timed([&] {
      return TarnKelOpenNetwork("127.0.0.1", peer.port(), &handle, TARNKEL_DEVICE_TYPE_TARNKEL,
                                version);
    });
  }

  // Opens while the peer still behaves. A failed open is recorded without stopping the test, so
  // the handle may then be 0.
  int openHandle() {
    int handle = 0;
    const Outcome opened = open(handle);
    EXPECT_EQ(opened.status, 0) << opened.message;
    return handle;
  }

  // One register read through the library's internal entry point, timed.
  Outcome readFirmware(int handle, uint32_t& value) {
    return timed([&] { return __TarnKelReadRegister(handle, FirmwareVersion, &value); });
  }

  HostileDevice peer;
};

// One parameter row: the fault to inject, its name for test names, part of the expected error text
// and the time limit in seconds.
struct MidCallFault {
  HostileDevice::Fault fault;
  const char* name;
  // Part of the message of the call that finds the fault.
  const char* message;
  // The longest that call may take.
  double bound;
};

// Lets gtest show a parameter by its name in failure output instead of as raw bytes.
void PrintTo(const MidCallFault& f, std::ostream* os) { *os << f.name; }

class HostileOpenDevice : public HostileDeviceTest,
                          public testing::WithParamInterface<MidCallFault> {};

} // namespace

// Read time-out 1 s, plus 250 ms for closing the connection, plus slack.
INSTANTIATE_TEST_SUITE_P(
    Faults, HostileOpenDevice,
    testing::Values(MidCallFault{HostileDevice::Fault::OverlongReplies, "overlong", "out of step",
                                 1.0},
                    MidCallFault{HostileDevice::Fault::SlowDrip, "drip", "Operation canceled", 2.5},
                    MidCallFault{HostileDevice::Fault::CloseMidReply, "close", "End of file", 1.0},
                    MidCallFault{HostileDevice::Fault::EndlessData, "endless", "out of step", 1.0}),
    [](const auto& info) { return std::string(info.param.name); });

// Opens normally, then injects the fault, so the handshake is unaffected and the fault meets the
// first register read.
TEST_P(HostileOpenDevice, the_call_that_meets_the_fault_fails_clearly_and_later_calls_at_once) {
  const int handle = openHandle();
  peer.setFault(GetParam().fault);
  // With endless data the peer streams unasked bytes. Waiting until at least 65536 have gone out
  // (at most 5 s) makes the read meet a backlog instead of racing the start of the stream.
  if (GetParam().fault == HostileDevice::Fault::EndlessData) {
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (peer.bytesSent() < 65536 && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  // An over-long reply is whole; the bytes after it show at the next request.
  uint32_t value = 0;
  // With over-long replies the first read may still succeed with the correct value, and then the
  // second read is the one that must fail; for the other faults the first read already fails.
  Outcome outcome = readFirmware(handle, value);
  if (outcome.status == 0) {
    EXPECT_EQ(value, Firmware1_4);
    outcome = readFirmware(handle, value);
  }
  EXPECT_EQ(TARNKEL_STATUS_CATEGORY(outcome.status), TARNKEL_STATUS_RUNTIME_ERROR);
  EXPECT_THAT(outcome.message, HasSubstr(GetParam().message));
  // Limits come from the parameter: 2.5 s for the slow drip, whose read has to time out, and 1.0 s
  // for the others.
  EXPECT_LT(outcome.seconds, GetParam().bound);

  // The connection is closed: no later call returns another reply's bytes.
  for (int i = 0; i < 3; ++i) {
    // Reset so that the failure message shows whether a failed read still wrote something.
    value = 0;
    const Outcome later = readFirmware(handle, value);
    EXPECT_NE(later.status, 0) << "read " << std::hex << value;
    // Under 0.1 s each: later calls fail at once on the closed connection instead of waiting on
    // the wire again.
    EXPECT_LT(later.seconds, 0.1) << later.message;
  }
  // Closing still succeeds on a handle whose connection has already been closed.
  EXPECT_EQ(TarnKelClose(handle), 0);
}

TEST_F(HostileDeviceTest, out_of_step_message_says_what_happened) {
  const int handle = openHandle();
  peer.setFault(HostileDevice::Fault::OverlongReplies);
  uint32_t value = 0;
  ASSERT_EQ(readFirmware(handle, value).status, 0);
  // The text gives the count of surplus bytes, 64 here, and says that the connection has been
  // closed.
  EXPECT_EQ(readFirmware(handle, value).message,
            "Connection out of step: the device sent 64 bytes that no request asked for; "
            "the connection is closed.");
  EXPECT_EQ(TarnKelClose(handle), 0);
}

TEST_F(HostileDeviceTest, an_identification_block_of_absurd_length_is_refused_at_open) {
  // Set before open, so the identification exchange during open meets the oversized block.
  peer.setFault(HostileDevice::Fault::HugeIdentification);
  int handle = -5;
  const Outcome opened = open(handle);
  EXPECT_EQ(TARNKEL_STATUS_CATEGORY(opened.status), TARNKEL_STATUS_RUNTIME_ERROR);
  // The refusal comes as a device-id mismatch message, not as a length error.
  EXPECT_EQ(opened.message, "Device has different device id than the expected (0x0000)");
  EXPECT_LT(opened.seconds, 3.0);
  // A failed open leaves the caller's handle unchanged.
  EXPECT_EQ(handle, -5);
}

TEST_F(HostileDeviceTest, serial_number_of_absurd_length_stays_within_the_buffer) {
  const int handle = openHandle();
  peer.setFault(HostileDevice::Fault::HugeIdentification);
  // 1024 bytes for the library plus 16 guard bytes, all 'x'. The serial must end with a terminator
  // at index 1023 and leave the guard bytes alone.
  std::vector<char> serial(1024 + 16, 'x');
  const Outcome outcome = timed([&] { return TarnKelGetSerialNumber(handle, serial.data()); });
  EXPECT_EQ(outcome.status, 0) << outcome.message;
  EXPECT_EQ(serial[1023], 0);
  EXPECT_EQ(std::string(serial.begin() + 1024, serial.end()), std::string(16, 'x'));
  // The text still starts with the expected serial prefix, so the oversized value is cut off, not
  // refused.
  EXPECT_EQ(std::string(serial.data()).rfind("TarnKEL@KS000001", 0), 0u);
  EXPECT_EQ(TarnKelClose(handle), 0);
}

TEST_F(HostileDeviceTest, an_absurd_fifo_status_reads_at_most_one_transfer) {
  const int handle = openHandle();
  // Sensor 0 and the counter give three codes per frame: one for the sensor and two for the
  // counter halves.
  int ids[] = {TARNKEL_SENSOR(0), TARNKEL_COUNTER};
  ASSERT_EQ(TarnKelSetupInputFrame(handle, ids, 2), 0);
  float rate = 0;
  ASSERT_EQ(TarnKelStartDataAcquisition(handle, 0, 100.0f, -1, &rate), 0);
  peer.setFault(HostileDevice::Fault::HugeFifoStatus);

  int words = 0;
  ASSERT_EQ(TarnKelGetDeviceParameter(handle, 6, &words), 0);
  // The test divides the word count from device parameter 6 by the 3 words of each frame to get
  // the most frames that one read may deliver.
  const int maxFrames = words / 3;
  // Room for one frame more than that, at 68 floats and 4 ints per frame, filled with -7, so any
  // write past the limit shows at the first slot of the extra frame.
  std::vector<float> values(68 * size_t(maxFrames + 1), -7.0f);
  std::vector<int> ios(4 * size_t(maxFrames + 1), -7);
  int transferred = -1;
  const Outcome outcome = timed(
      [&] { return TarnKelReadNonBlocking(handle, values.data(), ios.data(), &transferred); });
  EXPECT_EQ(outcome.status, 0) << outcome.message;
  EXPECT_EQ(transferred, maxFrames);
  EXPECT_EQ(values[68 * size_t(maxFrames)], -7.0f) << "nothing written past the frames";
  EXPECT_LT(outcome.seconds, 1.0);
  EXPECT_EQ(TarnKelClose(handle), 0);
}

TEST_F(HostileDeviceTest, endless_data_at_open_fails_every_time_and_memory_stays_flat) {
  peer.setFault(HostileDevice::Fault::EndlessData);
  int handle = -5;
  // A first open outside the measurement takes up the one-time allocations of a connection, so
  // before reflects the steady state.
  open(handle); // the first allocations of a connection
  const double before = residentMiB();
  for (int i = 0; i < 5; ++i) {
    const Outcome opened = open(handle);
    EXPECT_NE(opened.status, 0);
    EXPECT_LT(opened.seconds, 3.0) << opened.message;
  }
  EXPECT_EQ(handle, -5);
  // More than 64 KiB per attempt went out in total, so the library really did receive the flood.
  EXPECT_GT(peer.bytesSent(), 5u * 65536u);
  // Less than 16 MiB of growth over five floods shows that the received data is not kept.
  EXPECT_LT(residentMiB() - before, 16.0);
}
