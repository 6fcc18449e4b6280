#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

namespace kelcli {

// Hands batches from one producer thread to one consumer; the producer
// never waits, so a slow file cannot hold up the device's reader.
template <typename Batch> class BatchQueue {
public:
  void push(Batch&& batch) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      batches.push_back(std::move(batch));
    }
    ready.notify_one();
  }

  // No more batches will come.
  void close() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      closed = true;
    }
    ready.notify_one();
  }

  // The oldest batch, or nothing when none came within `wait`.
  std::optional<Batch> pop(std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> lock(mutex);
    ready.wait_for(lock, wait, [this] { return !batches.empty() || closed; });
    if (batches.empty()) return std::nullopt;
    Batch batch = std::move(batches.front());
    batches.pop_front();
    return batch;
  }

  // Closed and emptied.
  bool finished() const {
    std::lock_guard<std::mutex> lock(mutex);
    return closed && batches.empty();
  }

private:
  mutable std::mutex mutex;
  std::condition_variable ready;
  std::deque<Batch> batches;
  bool closed = false;
};

} // namespace kelcli
