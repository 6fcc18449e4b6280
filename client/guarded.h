#pragma once

#include <mutex>
#include <utility>

namespace TarnKel {

// A value that several threads read and write (a name, an error text): each
// access copies it under its own lock.
template <typename T> class Guarded {
public:
  Guarded() = default;
  explicit Guarded(T initial) : value(std::move(initial)) {}

  T get() const {
    std::lock_guard<std::mutex> lock(mutex);
    return value;
  }

  void set(T next) {
    std::lock_guard<std::mutex> lock(mutex);
    value = std::move(next);
  }

private:
  mutable std::mutex mutex;
  T value{};
};

} // namespace TarnKel
