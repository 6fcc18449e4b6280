#include "captureprogress.h"
#include "trendbuffer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<int64_t> times(const std::vector<TrendBuffer::Point>& points) {
  std::vector<int64_t> result;
  for (const TrendBuffer::Point& p : points)
    result.push_back(p.timeMs);
  return result;
}

} // namespace

TEST(TrendBufferTest, KeepsTenMinutesOfTheChosenChannels) {
  TrendBuffer buffer;
  buffer.setChannels({0, 64});
  for (int64_t t = 0; t <= 700000; t += 1000) {
    buffer.add(0, t, double(t));
    buffer.add(5, t, 1.0); // not chosen
  }
  EXPECT_EQ(buffer.newestTime(), 700000);
  EXPECT_FALSE(buffer.has(5));
  EXPECT_TRUE(buffer.points(5).empty());
  ASSERT_EQ(buffer.points(0).size(), 601u);
  EXPECT_EQ(buffer.points(0).front().timeMs, 100000);

  // Choosing again keeps the history of a channel that stays.
  buffer.setChannels({0, 9});
  EXPECT_EQ(buffer.points(0).size(), 601u);
  EXPECT_TRUE(buffer.points(9).empty());
  EXPECT_EQ(buffer.channels(), (std::vector<int>{0, 9}));
}

// Each slot keeps its lowest and its highest point, in time order, so a
// spike of one frame survives the reduction.
TEST(TrendBufferTest, EnvelopeKeepsTheExtremesOfEachSlot) {
  TrendBuffer buffer;
  buffer.setChannels({3});
  const double values[] = {1, 5, 2, 2, 9, 0, 4, 4};
  for (int i = 0; i < 8; ++i)
    buffer.add(3, 100 * i, values[i]);
  // Four slots of 200 ms over 0 ... 800.
  const std::vector<TrendBuffer::Point> envelope = buffer.envelope(3, 0, 800, 4);
  EXPECT_EQ(times(envelope), (std::vector<int64_t>{0, 100, 200, 400, 500, 600}));
  // Only what lies in the range.
  EXPECT_EQ(times(buffer.envelope(3, 350, 650, 100)), (std::vector<int64_t>{400, 500, 600}));

  double low = 0;
  double high = 0;
  EXPECT_TRUE(buffer.valueRange(false, 300, low, high));
  EXPECT_EQ(low, 0.0);
  EXPECT_EQ(high, 9.0);
  EXPECT_FALSE(buffer.valueRange(true, 0, low, high));
}

TEST(CaptureProgressTest, Durations) {
  EXPECT_EQ(CaptureProgress::duration(0), "00:00:00");
  EXPECT_EQ(CaptureProgress::duration(3723999), "01:02:03");
  EXPECT_EQ(CaptureProgress::duration(2 * 86400000 + 5000), "2 d 00:00:05");
  EXPECT_EQ(CaptureProgress::duration(-50), "00:00:00");
}
