/*
 * Copies strings into the fixed-size caller buffers that the C interface hands out.
 */
#include "textbuffer.h"

#include <algorithm>
#include <cstring>

namespace tarnkel {

void writeText(char* buffer, const std::string& text) {
  std::memset(buffer, 0, TextBufferSize);
  std::memcpy(buffer, text.data(), std::min<size_t>(text.size(), TextBufferSize - 1));
}

} // namespace tarnkel
