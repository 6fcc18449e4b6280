#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kelsim {

// The device's frame FIFO: a ring of `capacity` bytes that holds at most
// capacity - 1 of them (one slot stays free, as in the hardware's ring), so
// a host that divides capacity - 1 by the frame size gets the exact number
// of frames it can hold.
class ByteFifo {
public:
  explicit ByteFifo(size_t capacity);

  size_t capacity() const { return ring_.size(); }
  size_t size() const { return size_; }
  size_t space() const { return ring_.size() - 1 - size_; }

  // All or nothing: false (and nothing stored) when the bytes do not fit.
  bool push(const uint8_t* data, size_t length);
  // Takes up to `length` bytes; returns how many were taken.
  size_t pop(uint8_t* data, size_t length);
  void clear();

private:
  std::vector<uint8_t> ring_;
  size_t head_ = 0;
  size_t size_ = 0;
};

} // namespace kelsim
