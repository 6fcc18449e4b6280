/*
 * Defines the process-wide API mutex, exported under a C name, and the null-pointer parameter
 * check.
 */
#include "tarnkelcore.h"

#include "tarnkel.h"

extern "C" TARNKEL_EXPORT std::mutex _apiLock;
std::mutex _apiLock;

namespace tarnkel {

std::mutex& apiLock() { return _apiLock; }

void checkPointer(const void* ptr, const char* name) {
  if (ptr == nullptr)
    throw std::invalid_argument(std::string("Invalid pointer for parameter <") + name + ">.");
}

} // namespace tarnkel
