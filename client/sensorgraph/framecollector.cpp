/*
 * Collects frames under one mutex. takeFrames() swaps the stored vector for an empty one, so a
 * reader gets every frame at once without copying any of them.
 */
#include "sensorgraph/framecollector.h"

namespace TarnKelApi {

void FrameCollector::addFrame(SensorFrame frame) {
  std::lock_guard<std::mutex> lock(mutex);
  frames.push_back(std::move(frame));
}

std::vector<SensorFrame> FrameCollector::takeFrames() {
  std::lock_guard<std::mutex> lock(mutex);
  std::vector<SensorFrame> taken;
  taken.swap(frames);
  return taken;
}

size_t FrameCollector::frameCount() const {
  std::lock_guard<std::mutex> lock(mutex);
  return frames.size();
}

} // namespace TarnKelApi
