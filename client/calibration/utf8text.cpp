#include "calibration/utf8text.h"

namespace TarnKel {

namespace {

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Length of the sequence that starts with `lead`, with the range its second
// byte must fall into (narrower than 80..BF where overlong forms, surrogates
// or code points above U+10FFFF would begin); 0 for a byte that starts none.
int sequenceLength(unsigned char lead, unsigned char& low, unsigned char& high) {
  low = 0x80;
  high = 0xBF;
  if (lead < 0x80) return 1;
  if (lead < 0xC2) return 0;
  if (lead < 0xE0) return 2;
  if (lead == 0xE0) low = 0xA0;
  if (lead == 0xED) high = 0x9F;
  if (lead < 0xF0) return 3;
  if (lead == 0xF0) low = 0x90;
  if (lead == 0xF4) high = 0x8F;
  return lead < 0xF5 ? 4 : 0;
}

} // namespace

std::size_t invalidUtf8Offset(const char* text, std::size_t size) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  std::size_t i = 0;
  while (i < size) {
    unsigned char low = 0, high = 0;
    const int length = sequenceLength(bytes[i], low, high);
    if (length == 0 || size - i < std::size_t(length)) return i;
    if (length > 1 && (bytes[i + 1] < low || bytes[i + 1] > high)) return i;
    for (int k = 2; k < length; ++k)
      if (!isContinuation(bytes[i + k])) return i;
    i += std::size_t(length);
  }
  return std::string::npos;
}

} // namespace TarnKel
