#include "tarnkelcore.h"

#include "tarnkel.h"

#include <algorithm>

extern "C" TARNKEL_EXPORT std::mutex _apiLock;
std::mutex _apiLock;

namespace tarnkel {

std::mutex& apiLock() { return _apiLock; }

void writeText(char* buffer, const std::string& text) {
  std::memset(buffer, 0, TextBufferSize);
  std::memcpy(buffer, text.data(), std::min<size_t>(text.size(), TextBufferSize - 1));
}

void checkPointer(const void* ptr, const char* name) {
  if (ptr == nullptr)
    throw std::invalid_argument(std::string("Invalid pointer for parameter <") + name + ">.");
}

} // namespace tarnkel
