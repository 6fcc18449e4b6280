/*
 * Runs a subclass's acquisition loop on its own thread and passes its frames to the graph through
 * a mutex-guarded deque. init() clears the queue and starts run(). finish() raises the stop flag
 * and joins, so cycle() must return regularly for finish() to end.
 */
#include "sensorgraph/abstractsource.h"

#include <stdexcept>

namespace TarnKelApi {

AbstractSource::~AbstractSource() { finish(); }

void AbstractSource::init() {
  if (thread.joinable()) throw std::logic_error("Thread already started.");
  {
    std::lock_guard<std::mutex> lock(queueMutex);
    // Frames left over from an earlier run are dropped before the new thread can queue any.
    queue.clear();
  }
  stopRequested = false;
  thread = std::thread(&AbstractSource::run, this);
}

void AbstractSource::finish() {
  if (!thread.joinable()) return;
  stopRequested = true;
  thread.join();
  thread = std::thread();
}

SensorFrame AbstractSource::getNextFrame() {
  std::lock_guard<std::mutex> lock(queueMutex);
  if (queue.empty()) return SensorFrame();
  SensorFrame frame = std::move(queue.back());
  queue.pop_back();
  return frame;
}

void AbstractSource::queueFrame(SensorFrame frame) {
  {
    std::lock_guard<std::mutex> lock(queueMutex);
    queue.push_back(std::move(frame));
  }
  ++producedFrames;
}

void AbstractSource::run() {
  preCycle();
  while (!stopRequested)
    cycle();
  postCycle();
}

} // namespace TarnKelApi
