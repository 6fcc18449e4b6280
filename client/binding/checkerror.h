#pragma once

#include <string>

namespace TarnKel {

// Throws std::runtime_error with the library's message for a non-zero status.
void _checkError(const int& status);

// A 1024-byte text result of the C interface, cut at the first NUL.
std::string textFromBuffer(const char* buffer);

constexpr int TextBufferSize = 1024;

} // namespace TarnKel
