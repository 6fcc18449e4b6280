#pragma once

#include "framedata.h"

#include <QFile>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <deque>
#include <vector>

namespace daqtest {

constexpr int64_t BaseTime = 1700000000000; // 2023-11-14 22:13:20.000 UTC

// A frame numbered n whose time stamp is base + n, all sensors 0.
inline TarnKel::FrameData frame(int n, uint64_t counter = 0, int64_t base = BaseTime) {
  TarnKel::FrameData f;
  f.frameNumber = static_cast<uint32_t>(n);
  f.timestamp = base + n;
  f.counter = counter;
  return f;
}

// Frames first ... first + count - 1, stamped from base on.
inline std::deque<TarnKel::FrameData> batch(int first, int count, int64_t base = BaseTime) {
  std::deque<TarnKel::FrameData> frames;
  for (int n = first; n < first + count; ++n)
    frames.push_back(frame(n, 0, base));
  return frames;
}

inline QStringList readLines(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
  // The file ends with a line feed.
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  return lines;
}

} // namespace daqtest
