#pragma once

#include <cstddef>
#include <string>

namespace TarnKel {

// Offset of the first byte of `text` that does not belong to a well-formed
// UTF-8 sequence (no overlong forms, no surrogates, nothing above U+10FFFF),
// or std::string::npos when all of it is UTF-8.
std::size_t invalidUtf8Offset(const char* text, std::size_t size);
inline std::size_t invalidUtf8Offset(const std::string& text) {
  return invalidUtf8Offset(text.data(), text.size());
}

} // namespace TarnKel
