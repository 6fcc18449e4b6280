// The capture engine against the simulated device over TCP on loopback.
#include "capture/capture.h"
#include "simfixture.h"
#include "waitfor.h"

#include "sim/devicemodel.h"
#include "sim/simserver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace TarnKel;
using namespace std::chrono_literals;

namespace {

// Reads the wall clock in whole milliseconds, truncated, so it can be compared directly with frame
// timestamps.
int64_t nowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Each test gets its own simulated server, built when the fixture is constructed. The capture
// stays null until open() is called, so a test can set up the device first.
class CaptureSim : public ::testing::Test {
protected:
  // The destructor body runs before the members are destroyed, so the worker is stopped while the
  // server is still listening. Tests that never opened leave capture null.
  ~CaptureSim() override {
    if (capture) capture->stop();
  }

  std::string address() const { return "127.0.0.1:" + std::to_string(server.port()); }

  // Constructing the capture starts its worker. Tests then only poll for frames or an error.
  void open() { capture = std::make_shared<Capture>("net", address()); }

  // Drains the queue until it has delivered at least `count` frames in all.
  bool collect(size_t count, std::chrono::milliseconds deadline = 5s) {
    // waitFor retries the lambda until it returns true or the deadline passes. Frames pile up in
    // `frames` across calls, so `count` is a running total. collect(0) drains once and returns
    // true at once.
    return waitFor(
        [&] {
          const std::vector<FrameData> more = capture->getFrames();
          frames.insert(frames.end(), more.begin(), more.end());
          return frames.size() >= count;
        },
        deadline);
  }

  kelsim::DeviceState device() const { return server.model().state(); }

  kelsim::SimServer server{simfixture::quietServer()};
  std::shared_ptr<Capture> capture;
  // Every frame drained so far, in queue order. Clear it to count afresh.
  std::vector<FrameData> frames;
};

} // namespace

TEST_F(CaptureSim, frames_flow_numbered_from_zero_in_wall_clock_time) {
  const int64_t before = nowMs();
  open();
  ASSERT_TRUE(collect(20)) << capture->getError();
  EXPECT_EQ(capture->getError(), "");

  EXPECT_GE(frames.front().timestamp, before);
  EXPECT_LE(frames.front().timestamp, nowMs());
  for (size_t i = 0; i < frames.size(); ++i) {
    // Numbers follow the queue index exactly, so no frame was dropped or reordered between worker
    // and queue.
    EXPECT_EQ(frames[i].frameNumber, i);
    // The default 50 frames/s.
    EXPECT_EQ(frames[i].timestamp, frames.front().timestamp + int64_t(i) * 20);
  }
  // The counter counts frames produced, which may already exceed those drained.
  EXPECT_GE(capture->getFrameCounter(), frames.size());
  EXPECT_EQ(device().run, kelsim::RunState::Running);
}

TEST_F(CaptureSim, frequency_change_keeps_numbering_and_sets_the_new_period) {
  open();
  ASSERT_TRUE(collect(5)) << capture->getError();
  capture->setFrequency(CaptureFrequency::hardware(3.0));
  // The restart pauses 100 ms; then frames come 333.33 ms apart, so three
  // periods make a second.
  const auto step = [&](size_t back) {
    // Gap between the back-th newest frame and the one before it; back = 1 is the latest gap. This
    // needs back + 1 frames, hence the size check.
    return frames[frames.size() - back].timestamp - frames[frames.size() - back - 1].timestamp;
  };
  ASSERT_TRUE(waitFor(
      [&] {
        // Only one drain per poll; the outer waitFor does the retrying and keeps the 5 s limit.
        collect(0);
        if (frames.size() < 4) return false;
        for (size_t back : {1, 2, 3})
          if (step(back) != 333 && step(back) != 334) return false;
        // Example: gaps of 333, 333 and 334 sum to 1000 and pass. Any gap still spanning the 100
        // ms restart fails the step check and the wait goes on.
        return std::abs(step(1) + step(2) + step(3) - 1000) <= 1;
      },
      5s))
      << capture->getError();

  for (size_t i = 0; i < frames.size(); ++i)
    EXPECT_EQ(frames[i].frameNumber, i);
  // The register holds the period in nanoseconds, about 333333333 at 3 frames/s.
  EXPECT_NEAR(device().periodRegister, 1e9 / 3, 100) << "the device runs at 3 frames/s";
  EXPECT_EQ(capture->getError(), "");
}

TEST_F(CaptureSim, software_interval_runs_the_device_at_ten_frames_per_second) {
  // Opening takes longer than this request, so the first pass already applies it.
  open();
  capture->setFrequency(CaptureFrequency::software(1));
  // Display frames follow every batch at 100 ms steps; the queue logs one per second.
  ASSERT_TRUE(collect(3, 6s)) << capture->getError();
  EXPECT_EQ(device().periodRegister, 100000000u) << "100 ms in ns";
  for (size_t i = 1; i < frames.size(); ++i) {
    // Consecutive logged frames are exactly one second and ten device frames apart: 10 × 100 ms.
    EXPECT_EQ(frames[i].timestamp - frames[i - 1].timestamp, 1000);
    EXPECT_EQ(frames[i].frameNumber - frames[i - 1].frameNumber, 10u);
  }
  const FrameData display = capture->getDisplayFrame();
  EXPECT_GE(display.frameNumber, frames.back().frameNumber);
  // The display frame can be newer than the last logged one, but it stays on the same 100 ms grid.
  EXPECT_EQ((display.timestamp - frames.back().timestamp) % 100, 0);
}

TEST_F(CaptureSim, start_restarts_numbering_and_reapplies_the_settings) {
  open();
  capture->setSensitivity(2, 40);
  ASSERT_TRUE(collect(10)) << capture->getError();
  // Clearing after start() means the next three frames counted are the restarted run's.
  capture->start();
  frames.clear();
  ASSERT_TRUE(collect(3)) << capture->getError();
  EXPECT_EQ(frames.front().frameNumber, 0u);
  EXPECT_EQ(frames[2].frameNumber, 2u);
  // open() puts every column back to 31; the stored request is sent again.
  EXPECT_TRUE(waitFor([&] { return device().wipers[2] == 63 - 40; }));
}

TEST_F(CaptureSim, requests_reach_the_device) {
  open();
  ASSERT_TRUE(collect(1)) << capture->getError();
  // Columns 0 to 7 get 10 to 17. The device wiper reads 63 minus that, so column 3 expects 50.
  for (int c = 0; c < 8; ++c)
    capture->setSensitivity(c, 10 + c);
  capture->configureIOs(0x5, 0x4);
  // The write log is emptied just before the reset request, so the search below sees only writes
  // that follow it.
  server.model().clearWrites();
  capture->requestCounterReset();

  EXPECT_TRUE(waitFor([&] {
    const kelsim::DeviceState state = device();
    for (int c = 0; c < 8; ++c)
      if (state.wipers[size_t(c)] != 63 - (10 + c)) return false;
    return state.outputEnable[1] == 0x5 && state.driven[1] == 0x4;
  })) << capture->getError();
  EXPECT_TRUE(waitFor([&] {
    for (const kelsim::WriteRecord& write : server.model().writes())
      if (write.address == 0xC0 && !write.data.empty() && write.data[0] == 8) return true;
    return false;
  }));
  EXPECT_EQ(capture->getError(), "");
}

TEST_F(CaptureSim, nothing_listening_ends_the_worker_with_the_connect_error) {
  simfixture::ClosedPort closed;
  capture = std::make_shared<Capture>("net", "127.0.0.1:" + std::to_string(closed.port));
  ASSERT_TRUE(waitFor([&] { return !capture->getError().empty(); }));
  // The worker ends and keeps the system's text for the failed connect.
  EXPECT_EQ(capture->getError(), "Connection refused");
  EXPECT_EQ(capture->getFrameCounter(), 0u);
  capture->stop();
  // stop() clears the stored error.
  EXPECT_EQ(capture->getError(), "");
}

TEST_F(CaptureSim, device_lost_mid_run_ends_the_worker_with_the_transport_error) {
  open();
  ASSERT_TRUE(collect(5)) << capture->getError();
  // The server goes away while the worker is streaming.
  server.stop();
  ASSERT_TRUE(waitFor([&] { return !capture->getError().empty(); }));
  // Which of these the system reports depends on where the request was when the peer went.
  const std::set<std::string> lost = {"End of file", "Connection reset by peer", "Broken pipe"};
  EXPECT_EQ(lost.count(capture->getError()), 1u) << capture->getError();
  capture->stop();
  EXPECT_EQ(capture->getError(), "");
}

// The library serves IPv6; the capture engine reaches it with the address in brackets.
TEST(CaptureSimIpv6, a_bracketed_ipv6_address_streams) {
  kelsim::ServerOptions options = simfixture::quietServer();
  options.host = "::1";
  kelsim::SimServer server(options);
  // The capture is declared after the server, so it is destroyed first; stop() is still called
  // explicitly.
  Capture capture("net", "[::1]:" + std::to_string(server.port()));
  EXPECT_TRUE(waitFor([&] { return capture.getFrameCounter() >= 5; })) << capture.getError();
  capture.stop();
}
