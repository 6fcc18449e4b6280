#pragma once

#include "sensorgraph/graphelement.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

namespace TarnKelApi {

// A source with its own acquisition thread: preCycle(), cycle() until
// finish(), then postCycle(). The thread calls the subclass, so every
// concrete source calls finish() in its own destructor; the one here only
// catches a subclass that forgot.
class AbstractSource : public ISource {
public:
  AbstractSource() = default;
  ~AbstractSource() override;
  AbstractSource(const AbstractSource&) = delete;
  AbstractSource& operator=(const AbstractSource&) = delete;

  // std::logic_error "Thread already started." while the thread exists.
  void init() override;
  // Stops and joins the thread; nothing when not started.
  void finish() override;
  // The newest queued frame first.
  SensorFrame getNextFrame() override;
  // Frames queued since construction.
  int64_t getProducedFrames() const { return producedFrames; }

protected:
  virtual void preCycle() = 0;
  virtual void cycle() = 0;
  virtual void postCycle() = 0;
  // For the source thread: appends a frame to the queue.
  void queueFrame(SensorFrame frame);

private:
  void run();

  std::thread thread;
  std::deque<SensorFrame> queue;
  std::mutex queueMutex;
  std::atomic<bool> stopRequested{false};
  std::atomic<int64_t> producedFrames{0};
};

} // namespace TarnKelApi
