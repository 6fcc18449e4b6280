// Many threads calling into the C interface at once, on one handle and on
// several: the API lock keeps every call whole, so each status, value and
// message is the one that call alone would give. Built with ThreadSanitizer
// in CI.
#include "messages.h"
#include "simrawdevice.h"
#include "tarnkel.h"
#include "tarnkel1x.h"
#include "tarnkelcore.h"
#include "wirekit/devices.h"

#include "sim/devicemodel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int Threads = 8;
constexpr int CallsPerThread = 100000;

// A device on the simulated device without a socket, registered like an
// opened one.
int openSimulatedDevice() {
  auto model = std::make_shared<kelsim::DeviceModel>();
  auto raw = std::make_shared<testsupport::SimRawDevice>(model, kelsim::Link::Tcp);
  auto device = std::make_shared<TarnKEL1x>(wirekit::createProtocolDevice(raw, 8, 64, 8192), 4);
  device->open();
  std::lock_guard<std::mutex> lock(tarnkel::apiLock());
  return DeviceTable::getInstance().addObject(device);
}

struct Tally {
  long wrong = 0;
  std::string firstWrong;
  std::vector<int> failureCodes;
  void check(bool ok, const std::string& what) {
    if (ok) return;
    if (wrong++ == 0) firstWrong = what;
  }
};

// A failure's message is its own, or gone when far newer failures pushed it
// out of the bounded store; never another call's.
void checkFailure(Tally& tally, int status, unsigned category, const char* message) {
  tally.check(TARNKEL_STATUS_CATEGORY(status) == category, "category of " + std::string(message));
  tally.failureCodes.push_back(status);
  // Room for any message: it can be dropped between asking its length and fetching it.
  std::vector<char> text(TARNKEL_TEXT_SIZE, 0);
  TarnKelGetError(status, text.data());
  const std::string fetched = text.data();
  tally.check(fetched.empty() || fetched == message, "message " + fetched);
}

// One thread's mixed calls on `handle`; `column` belongs to this thread alone.
void hammer(int handle, int column, Tally& tally) {
  int sensitivity = 31;
  char text[TARNKEL_TEXT_SIZE];
  for (int i = 0; i < CallsPerThread; ++i) {
    int value = -1;
    uint32_t reg = 0;
    switch (i % 8) {
    case 0:
      sensitivity = (i / 8) % 64;
      tally.check(TarnKelSetColumnSensitivity(handle, column, sensitivity) == 0, "set");
      break;
    case 1:
      tally.check(TarnKelGetColumnSensitivity(handle, column, &value) == 0, "get");
      tally.check(value == sensitivity, "sensitivity " + std::to_string(value));
      break;
    case 2:
      tally.check(__TarnKelReadRegister(handle, 0xF0000004u, &reg) == 0, "register");
      tally.check(reg == 0x00010400u, "firmware " + std::to_string(reg));
      break;
    case 3:
      tally.check(TarnKelGetDeviceParameter(handle, 6, &value) == 0 && value == 2048, "words");
      break;
    case 4:
      checkFailure(tally, TarnKelGetPeripheralName(handle, 0, text),
                   TARNKEL_STATUS_INVALID_ARGUMENT, "Invalid peripheral id.");
      break;
    case 5:
      tally.check(TarnKelReadDigitalPort(handle, TARNKEL_DIGITAL_PORT_1, &value) == 0, "port");
      tally.check(value >= 0 && value <= 255, "level " + std::to_string(value));
      break;
    case 6:
      tally.check(TarnKelGetSerialNumber(handle, text) == 0, "serial");
      tally.check(std::strcmp(text, "TarnKEL@KS000001") == 0, "serial " + std::string(text));
      break;
    default:
      checkFailure(tally, TarnKelGetColumnSensitivity(handle, 8, &value),
                   TARNKEL_STATUS_INVALID_ARGUMENT, "Column must be in range 0 .. 7");
      tally.check(value == -1, "output written on failure");
    }
  }
}

// Runs the threads; thread t works on handles[t % n] and owns column t / n there.
void run(const std::vector<int>& handles) {
  std::vector<Tally> tallies(Threads);
  std::vector<std::thread> threads;
  const int n = int(handles.size());
  for (int t = 0; t < Threads; ++t)
    threads.emplace_back(hammer, handles[t % n], t / n, std::ref(tallies[t]));
  for (auto& thread : threads)
    thread.join();

  std::vector<int> codes;
  for (int t = 0; t < Threads; ++t) {
    EXPECT_EQ(tallies[t].wrong, 0) << "thread " << t << ": " << tallies[t].firstWrong;
    codes.insert(codes.end(), tallies[t].failureCodes.begin(), tallies[t].failureCodes.end());
  }
  EXPECT_EQ(codes.size(), size_t(Threads) * CallsPerThread / 4);
  std::sort(codes.begin(), codes.end());
  EXPECT_EQ(std::adjacent_find(codes.begin(), codes.end()), codes.end())
      << "two failures got the same code";
  for (int handle : handles)
    EXPECT_EQ(TarnKelClose(handle), 0);
}

} // namespace

TEST(CInterfaceStress, eight_threads_on_one_handle) { run({openSimulatedDevice()}); }

TEST(CInterfaceStress, eight_threads_on_four_handles) {
  run({openSimulatedDevice(), openSimulatedDevice(), openSimulatedDevice(), openSimulatedDevice()});
}
