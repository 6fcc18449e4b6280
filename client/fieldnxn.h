#pragma once

#include <array>
#include <cstddef>
#include <stdexcept>

namespace TarnKel {

// A fixed W x H field; element (x, y) lives at index x + W * y, so a whole
// column of the sensor array is every W-th entry.
template <typename T, typename Index, Index W, Index H> class FieldNxN {
  static_assert(W > 0 && H > 0, "a field needs at least one element");

public:
  using value_type = T;
  using iterator = typename std::array<T, std::size_t(W) * std::size_t(H)>::iterator;
  using const_iterator = typename std::array<T, std::size_t(W) * std::size_t(H)>::const_iterator;

  static constexpr Index width = W;
  static constexpr Index height = H;
  static constexpr std::size_t size() { return std::size_t(W) * std::size_t(H); }

  // Every element value-initialised: 0, 0.0 or false.
  FieldNxN() = default;
  explicit FieldNxN(const T& value) { values.fill(value); }

  static constexpr bool contains(Index x, Index y) { return x >= 0 && x < W && y >= 0 && y < H; }

  // Unchecked access, like std::array::operator[].
  T& operator()(Index x, Index y) { return values[std::size_t(x + W * y)]; }
  const T& operator()(Index x, Index y) const { return values[std::size_t(x + W * y)]; }
  T& operator[](Index i) { return values[std::size_t(i)]; }
  const T& operator[](Index i) const { return values[std::size_t(i)]; }

  // Checked access for coordinates that come from outside (files, mouse positions).
  T& at(Index x, Index y) { return values[checkedIndex(x, y)]; }
  const T& at(Index x, Index y) const { return values[checkedIndex(x, y)]; }

  void fill(const T& value) { values.fill(value); }

  iterator begin() { return values.begin(); }
  iterator end() { return values.end(); }
  const_iterator begin() const { return values.begin(); }
  const_iterator end() const { return values.end(); }
  T* data() { return values.data(); }
  const T* data() const { return values.data(); }

  friend bool operator==(const FieldNxN& a, const FieldNxN& b) { return a.values == b.values; }
  friend bool operator!=(const FieldNxN& a, const FieldNxN& b) { return !(a == b); }

private:
  static std::size_t checkedIndex(Index x, Index y) {
    if (!contains(x, y)) throw std::out_of_range("Field coordinates out of range.");
    return std::size_t(x + W * y);
  }

  std::array<T, std::size_t(W) * std::size_t(H)> values{};
};

} // namespace TarnKel
