#pragma once

#include <string>

namespace tarnkel {

// Every text the C interface hands out goes into a caller buffer of this size.
constexpr int TextBufferSize = 1024;

// Clears the caller's 1024-byte buffer and copies at most 1023 bytes of text,
// so the result is always zero-terminated.
void writeText(char* buffer, const std::string& text);

} // namespace tarnkel
