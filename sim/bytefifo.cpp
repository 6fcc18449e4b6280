/*
 * Keeps a byte ring in which head_ marks the oldest byte and size_ the count, so the tail is
 * derived as (head_ + size_) modulo the ring size. push and pop each copy in at most two pieces
 * when the data wraps past the end of the ring.
 */
#include "sim/bytefifo.h"

#include <algorithm>
#include <cstring>

namespace kelsim {

// At least 2 bytes, so that even with the free slot one byte still fits.
ByteFifo::ByteFifo(size_t capacity) : ring_(std::max<size_t>(capacity, 2)) {}

bool ByteFifo::push(const uint8_t* data, size_t length) {
  if (length > space()) return false;
  const size_t tail = (head_ + size_) % ring_.size();
  const size_t first = std::min(length, ring_.size() - tail);
  std::memcpy(ring_.data() + tail, data, first);
  std::memcpy(ring_.data(), data + first, length - first);
  size_ += length;
  return true;
}

size_t ByteFifo::pop(uint8_t* data, size_t length) {
  const size_t taken = std::min(length, size_);
  const size_t first = std::min(taken, ring_.size() - head_);
  std::memcpy(data, ring_.data() + head_, first);
  std::memcpy(data + first, ring_.data(), taken - first);
  head_ = (head_ + taken) % ring_.size();
  size_ -= taken;
  return taken;
}

void ByteFifo::clear() {
  head_ = 0;
  size_ = 0;
}

} // namespace kelsim
