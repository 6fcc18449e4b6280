#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <vector>

// The recent history of the channels the trend view plots. A channel is a
// sensor (column + 8 * row, 0 ... 63) or an analog input (64 ... 67); each
// keeps (time, value) of every frame of the last MaxSpanMs. For drawing, an
// envelope of the lowest and highest value per time slot keeps spikes
// visible without drawing every frame.
class TrendBuffer {
public:
  static constexpr int SensorChannels = 64;
  static constexpr int AnalogChannels = 4;
  static constexpr int Channels = SensorChannels + AnalogChannels;
  static constexpr int64_t MaxSpanMs = 10 * 60 * 1000;

  struct Point {
    int64_t timeMs;
    double value;
  };

  static bool isAnalog(int channel) { return channel >= SensorChannels; }

  // Keeps the history of channels that stay; a new channel starts empty.
  void setChannels(const std::vector<int>& channels);
  std::vector<int> channels() const;
  bool has(int channel) const { return history.count(channel) != 0; }

  // One value of one channel; drops what has become older than MaxSpanMs
  // before the newest time seen.
  void add(int channel, int64_t timeMs, double value);
  // Time of the newest value of any channel; 0 before the first.
  int64_t newestTime() const { return newest; }
  const std::deque<Point>& points(int channel) const;

  // The points of `channel` from fromMs to toMs, reduced to the lowest and
  // the highest point of each of `slots` equal time slots, in time order.
  std::vector<Point> envelope(int channel, int64_t fromMs, int64_t toMs, int slots) const;
  // Lowest and highest value of the chosen channels of one kind (sensors or
  // analog inputs) from fromMs on; false when there is none.
  bool valueRange(bool analog, int64_t fromMs, double& low, double& high) const;

private:
  std::map<int, std::deque<Point>> history;
  int64_t newest = 0;
};
