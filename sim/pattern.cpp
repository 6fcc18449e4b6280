#include "sim/pattern.h"

namespace kelsim {

namespace {

// A bijection of 16-bit values (xor-shifts and odd multipliers), so that
// distinct inputs stay distinct while neighbouring inputs scatter.
uint16_t scatter(uint32_t x) {
  x &= 0xFFFF;
  x ^= x >> 8;
  x = (x * 0x6A35u) & 0xFFFF;
  x ^= x >> 7;
  x = (x * 0x4E5Bu) & 0xFFFF;
  x ^= x >> 8;
  return static_cast<uint16_t>(x);
}

} // namespace

uint16_t patternWord(uint64_t frameIndex, uint16_t code) {
  // Consecutive frames differ by 1 in the low half or, at a carry, by
  // 0x9E38; either way the input to the bijection changes. An odd
  // multiplier keeps the per-code offsets distinct.
  const uint32_t low = static_cast<uint32_t>(frameIndex & 0xFFFF);
  const uint32_t high = static_cast<uint32_t>((frameIndex >> 16) & 0xFFFF);
  const uint32_t salt = (uint32_t(code) * 0xA3C5u) & 0xFFFF;
  return scatter(low + high * 0x9E37u + salt);
}

} // namespace kelsim
