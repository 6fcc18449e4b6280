/*
 * Keeps each chosen channel's points in a map keyed by channel, so channels() comes out in
 * ascending order and values for a channel not in the map are dropped. Each deque holds points in
 * arrival order; envelope() binary-searches it by time, so timestamps must be added in
 * non-decreasing order.
 */
#include "trendbuffer.h"

#include <algorithm>

// Building a fresh map drops every channel not in the list, and moving the old deque keeps a
// staying channel's points without copying them.
void TrendBuffer::setChannels(const std::vector<int>& channels) {
  std::map<int, std::deque<Point>> kept;
  for (int channel : channels) {
    auto found = history.find(channel);
    kept[channel] = found == history.end() ? std::deque<Point>() : std::move(found->second);
  }
  history = std::move(kept);
}

std::vector<int> TrendBuffer::channels() const {
  std::vector<int> result;
  for (const auto& entry : history)
    result.push_back(entry.first);
  return result;
}

void TrendBuffer::add(int channel, int64_t timeMs, double value) {
  auto found = history.find(channel);
  if (found == history.end()) return;
  // Trimming uses the newest time of any channel, but only this channel's deque is trimmed. With
  // newest at 700000 ms, points before 100000 ms are dropped.
  newest = std::max(newest, timeMs);
  std::deque<Point>& list = found->second;
  list.push_back({timeMs, value});
  while (!list.empty() && list.front().timeMs < newest - MaxSpanMs)
    list.pop_front();
}

const std::deque<TrendBuffer::Point>& TrendBuffer::points(int channel) const {
  static const std::deque<Point> none;
  const auto found = history.find(channel);
  return found == history.end() ? none : found->second;
}

std::vector<TrendBuffer::Point> TrendBuffer::envelope(int channel, int64_t fromMs, int64_t toMs,
                                                      int slots) const {
  std::vector<Point> result;
  const std::deque<Point>& list = points(channel);
  const auto first = std::lower_bound(list.begin(), list.end(), fromMs,
                                      [](const Point& p, int64_t t) { return p.timeMs < t; });
  // Slot width in ms: a 60000 ms range in 800 slots gives 75 ms, so a point at fromMs + 160 falls
  // into slot 2. The max() calls keep the division off zero.
  const double width = double(std::max<int64_t>(toMs - fromMs, 1)) / std::max(slots, 1);
  for (auto it = first; it != list.end() && it->timeMs <= toMs;) {
    const int64_t slot = int64_t(double(it->timeMs - fromMs) / width);
    Point low = *it;
    Point high = *it;
    for (; it != list.end() && it->timeMs <= toMs &&
           int64_t(double(it->timeMs - fromMs) / width) == slot;
         ++it) {
      if (it->value < low.value) low = *it;
      if (it->value > high.value) high = *it;
    }
    // The two extremes go out in time order so the line runs left to right. A slot whose extremes
    // share a time gives one point.
    if (low.timeMs > high.timeMs) std::swap(low, high);
    result.push_back(low);
    if (high.timeMs != low.timeMs) result.push_back(high);
  }
  return result;
}

bool TrendBuffer::valueRange(bool analog, int64_t fromMs, double& low, double& high) const {
  bool any = false;
  for (const auto& [channel, list] : history) {
    if (isAnalog(channel) != analog) continue;
    // Walks back from the newest point and stops at the first one older than fromMs. low and high
    // stay untouched when no point qualifies.
    for (auto it = list.rbegin(); it != list.rend() && it->timeMs >= fromMs; ++it) {
      low = any ? std::min(low, it->value) : it->value;
      high = any ? std::max(high, it->value) : it->value;
      any = true;
    }
  }
  return any;
}
