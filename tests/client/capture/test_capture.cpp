// The capture engine's bookkeeping, fed with synthetic frames: no device.
#include "capture/capture.h"
#include "waitfor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

using namespace TarnKel;

namespace {

// Drives the worker-side steps from the test thread instead of a worker.
class FrameFeed : public Capture {
public:
  FrameFeed() : Capture("net", "127.0.0.1:1", NoWorker{}) {}
  using Capture::convertFrames;
  using Capture::distributeCaptureFrames;
  using Capture::startFrameClock;

  // Converts and hands on one batch, as a worker pass does.
  std::vector<FrameData> feed(const std::vector<InputFrame>& batch) {
    std::vector<FrameData> list = convertFrames(batch);
    distributeCaptureFrames(list);
    return list;
  }
};

// A frame as the binding delivers it for the 70-input frame of the capture.
InputFrame inputFrame(float value, int32_t port1 = 0, int32_t counter = 0) {
  InputFrame f;
  for (int i = 0; i < 4; ++i)
    f.analogValues.push_back(value + float(i));
  for (int k = 0; k < 64; ++k)
    f.sensorValues.push_back(value * float(k));
  f.digitalPortValues = {0, port1};
  f.counterValues = {counter};
  f.triggerValues = {0};
  return f;
}

std::vector<InputFrame> batch(int count, float value = 1.0f) {
  return std::vector<InputFrame>(size_t(count), inputFrame(value));
}

int64_t nowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

} // namespace

TEST(CaptureFrames, numbered_and_time_stamped_across_batches) {
  FrameFeed capture;
  const int64_t before = nowMs();
  capture.startFrameClock(CaptureFrequency::hardware(3.0), 0.0);
  const int64_t after = nowMs();

  std::vector<FrameData> all = capture.feed(batch(2));
  const std::vector<FrameData> second = capture.feed(batch(3));
  all.insert(all.end(), second.begin(), second.end());

  ASSERT_EQ(all.size(), 5u);
  EXPECT_GE(all[0].timestamp, before);
  // The start is rounded to the nearest millisecond, the clock read truncated.
  EXPECT_LE(all[0].timestamp, after + 1);
  // 333.33 ms apart: each stamp rounded on its own, so the steps are 333 or
  // 334 ms and three of them make a second.
  for (size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(all[i].frameNumber, i);
    EXPECT_LE(std::abs(double(all[i].timestamp - all[0].timestamp) - 1000.0 * i / 3), 1.0) << i;
    if (i > 0) {
      EXPECT_NEAR(double(all[i].timestamp - all[i - 1].timestamp), 333.5, 0.5);
    }
  }
  EXPECT_NEAR(double(all[4].timestamp - all[1].timestamp), 1000.0, 1.0);
  EXPECT_EQ(capture.getFrameCounter(), 5u);
}

// Frame k is stamped start + k periods, rounded on its own: after a minute
// of frames no rounding has piled up, whatever the rate. The device's own
// rate (its clock rounds the period) wins over the rate asked for.
TEST(CaptureFrames, time_stamps_do_not_drift_at_any_rate) {
  const struct {
    double asked;
    double device; // 0: the device did not say
    int64_t frames;
    int64_t lastOffsetMs;
    double loggedRate;
  } cases[] = {
      {150.0, 0.0, 9000, 60000, 150.0},  {150.0, 149.99925f, 9000, 60000, 149.99925},
      {7.0, 0.0, 420, 60000, 7.0},       {250.0, 0.0, 15000, 60000, 250.0},
      {10.0, 0.0, 36000, 3600000, 10.0}, {3.0, 0.0, 3, 1000, 3.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asked);
    FrameFeed capture;
    capture.startFrameClock(CaptureFrequency::hardware(c.asked), c.device);
    EXPECT_NEAR(capture.loggedFrameRate(), c.loggedRate, 1e-4);
    std::vector<FrameData> all;
    for (int64_t fed = 0; fed <= c.frames; fed += 1000) {
      const std::vector<FrameData> list =
          capture.feed(batch(int(std::min<int64_t>(1000, c.frames + 1 - fed))));
      all.insert(all.end(), list.begin(), list.end());
    }
    ASSERT_EQ(int64_t(all.size()), c.frames + 1);
    const int64_t start = all.front().timestamp;
    // Periods are whole nanoseconds and the start has a fraction of a
    // millisecond, so two stamps a minute apart may round differently.
    EXPECT_NEAR(double(all.back().timestamp - start), double(c.lastOffsetMs), 1.0);
    const double periodMs = 1000.0 / (c.device > 0 ? c.device : c.asked);
    for (size_t k = 0; k < all.size(); ++k) {
      ASSERT_LE(std::abs(double(all[k].timestamp - start) - double(k) * periodMs), 1.0) << k;
    }
  }
}

TEST(CaptureFrames, values_are_scaled_and_copied) {
  FrameFeed capture;
  capture.startFrameClock(CaptureFrequency::hardware(50.0), 0.0);
  const FrameData frame = capture.feed({inputFrame(5.0f, 0xBEEF, 1234)}).front();

  EXPECT_FLOAT_EQ(frame.sensors(3, 2), 5.0f * 19 / 2.5f);
  EXPECT_FLOAT_EQ(frame.sensors[63], 5.0f * 63 / 2.5f);
  EXPECT_EQ(frame.analog, (std::array<float, 4>{5.0f, 6.0f, 7.0f, 8.0f}));
  EXPECT_EQ(frame.digitalInputs, 0xBEEF);
  EXPECT_EQ(frame.counter, 1234u);
}

TEST(CaptureFrames, counter_is_zero_extended) {
  FrameFeed capture;
  const std::vector<FrameData> frames =
      capture.convertFrames({inputFrame(0, 0, -1), inputFrame(0, 0, INT32_MIN)});
  EXPECT_EQ(frames[0].counter, 0xFFFFFFFFu);
  EXPECT_EQ(frames[1].counter, 0x80000000u);
}

TEST(CaptureFrames, digital_port_must_fit_16_bits) {
  const struct {
    int32_t port;
    const char* error;
  } cases[] = {
      {65535, nullptr},
      {0, nullptr},
      {65536, "bad numeric conversion: positive overflow"},
      {-1, "bad numeric conversion: negative overflow"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.port);
    FrameFeed capture;
    try {
      const FrameData frame = capture.convertFrames({inputFrame(0, c.port)}).front();
      EXPECT_EQ(c.error, nullptr);
      EXPECT_EQ(frame.digitalInputs, c.port);
    } catch (const std::exception& e) {
      ASSERT_NE(c.error, nullptr) << e.what();
      EXPECT_STREQ(e.what(), c.error);
    }
  }
}

TEST(CaptureFrames, every_frame_is_queued_and_the_newest_displayed) {
  FrameFeed capture;
  capture.startFrameClock(CaptureFrequency::hardware(50.0), 0.0);
  EXPECT_EQ(capture.getDisplayFrame(), FrameData());

  capture.feed({inputFrame(1), inputFrame(2)});
  EXPECT_FLOAT_EQ(capture.getDisplayFrame().analog[0], 2.0f);
  capture.feed({inputFrame(3)});
  EXPECT_EQ(capture.getDisplayFrame().frameNumber, 2u);

  const std::vector<FrameData> frames = capture.getFrames();
  ASSERT_EQ(frames.size(), 3u);
  for (size_t i = 0; i < frames.size(); ++i)
    EXPECT_EQ(frames[i].frameNumber, i);
  EXPECT_TRUE(capture.getFrames().empty());
}

TEST(CaptureFrames, software_interval_logs_at_most_one_frame_per_interval) {
  FrameFeed capture;
  capture.setFrequency(CaptureFrequency::software(1));
  capture.startFrameClock(CaptureFrequency::software(1), 10.0);
  EXPECT_DOUBLE_EQ(capture.loggedFrameRate(), 1.0);

  // 100 ms apart, in batches of uneven size: 3.5 s of frames.
  std::vector<FrameData> fed;
  for (int size : {1, 4, 9, 2, 13, 6}) {
    const std::vector<FrameData> list = capture.feed(batch(size));
    EXPECT_EQ(capture.getDisplayFrame(), list.back());
    fed.insert(fed.end(), list.begin(), list.end());
  }
  ASSERT_EQ(fed.size(), 35u);

  const std::vector<FrameData> logged = capture.getFrames();
  ASSERT_EQ(logged.size(), 4u);
  for (size_t i = 0; i < logged.size(); ++i) {
    EXPECT_EQ(logged[i].frameNumber, 10 * i);
    EXPECT_EQ(logged[i].timestamp, fed[0].timestamp + int64_t(i) * 1000);
  }
}

// A logged frame that is late (its predecessors missing) does not move the
// later ones: they stay on whole intervals from the first.
TEST(CaptureFrames, software_interval_stays_on_its_grid) {
  FrameFeed capture;
  capture.setFrequency(CaptureFrequency::software(7));
  capture.startFrameClock(CaptureFrequency::software(7), 10.0);
  const std::vector<FrameData> all = capture.feed(batch(6000)); // 10 min
  std::vector<FrameData> late;
  for (const FrameData& frame : all) {
    // Frames 70 ... 72 never reach the queue, as if dropped.
    if (frame.frameNumber < 70 || frame.frameNumber > 72) late.push_back(frame);
  }
  FrameFeed gap;
  gap.setFrequency(CaptureFrequency::software(7));
  gap.startFrameClock(CaptureFrequency::software(7), 10.0);
  gap.distributeCaptureFrames(late);
  const std::vector<FrameData> logged = gap.getFrames();
  ASSERT_EQ(logged.size(), 86u);
  EXPECT_EQ(logged[1].timestamp - logged[0].timestamp, 7300);
  for (size_t i = 2; i < logged.size(); ++i)
    EXPECT_EQ(logged[i].timestamp - logged[0].timestamp, int64_t(i) * 7000) << i;
}

TEST(CaptureAverage, empty_queue_gives_zeros) {
  FrameFeed capture;
  EXPECT_EQ(capture.averageLastFrame(), FrameData());
}

TEST(CaptureAverage, window_of_newest_frames_trims_the_queue) {
  // Frames carry the values 1, 2, ... 10; the window takes the newest.
  const struct {
    int window;
    float mean;
    size_t kept;
  } cases[] = {
      {8, 6.5f, 8}, {3, 9.0f, 3}, {1, 10.0f, 1}, {0, 10.0f, 1}, {-5, 10.0f, 1}, {20, 5.5f, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.window);
    FrameFeed capture;
    capture.setAverageSamples(c.window);
    for (int v = 1; v <= 10; ++v)
      capture.feed({inputFrame(float(v), v, 100 + v)});

    const FrameData average = capture.averageLastFrame();
    EXPECT_FLOAT_EQ(average.analog[0], c.mean);
    EXPECT_FLOAT_EQ(average.analog[3], c.mean + 3);
    EXPECT_FLOAT_EQ(average.sensors[10], c.mean * 10 / 2.5f);
    // Digital inputs and counter are the newest frame's, not averaged.
    EXPECT_EQ(average.digitalInputs, 10);
    EXPECT_EQ(average.counter, 110u);
    EXPECT_EQ(average.frameNumber, 0u);
    EXPECT_EQ(average.timestamp, 0);
    EXPECT_EQ(capture.getFrames().size(), c.kept);
  }
}

TEST(CaptureRequests, column_outside_the_array_is_refused) {
  FrameFeed capture;
  for (int column : {-1, 8})
    EXPECT_THROW(capture.setSensitivity(column, 5), std::invalid_argument);
  EXPECT_NO_THROW(capture.setSensitivity(7, 5));
}

// Bus and address are checked before the library is called.
TEST(CaptureErrors, bad_bus_or_address_ends_the_worker_with_its_text) {
  const struct {
    const char* bus;
    const char* address;
    const char* error;
  } cases[] = {
      {"net", "127.0.0.1", "Invalid format for NET device."},
      {"net", "127.0.0.1:80:1", "Invalid format for NET device."},
      {"net", "::1:5000", "Invalid format for NET device."},
      {"net", "127.0.0.1:5000x", "Invalid format for NET device."},
      {"net", "127.0.0.1:", "stoi"},
      {"net", "127.0.0.1:port", "stoi"},
      {"net", "127.0.0.1:99999999999", "stoi"},
      {"serial", "/dev/ttyS0", "Unknown bus."},
      {"", "-", "Unknown bus."},
      {"USB", "-", "Unknown bus."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.bus) + " " + c.address);
    Capture capture(c.bus, c.address);
    EXPECT_TRUE(waitFor([&] { return !capture.getError().empty(); }));
    EXPECT_EQ(capture.getError(), c.error);
    EXPECT_EQ(capture.getFrameCounter(), 0u);
  }
}

TEST(CaptureErrors, stop_clears_the_error_and_start_runs_again) {
  Capture capture("bus", "-");
  ASSERT_TRUE(waitFor([&] { return capture.getError() == "Unknown bus."; }));
  capture.stop();
  EXPECT_EQ(capture.getError(), "");
  capture.start();
  EXPECT_TRUE(waitFor([&] { return capture.getError() == "Unknown bus."; }));
}

// A worker that was never stopped must not take the process down with it.
TEST(CaptureLifetime, destroying_a_capture_with_its_worker_is_safe) {
  for (int i = 0; i < 20; ++i) {
    auto capture = std::make_shared<Capture>("bus", "-");
    capture.reset();
  }
}
