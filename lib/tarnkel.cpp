// The exported C interface. Each function is the common shape: lock, pointer
// checks, handle lookup, one device operation, exception-to-status.
#include "tarnkel.h"

#include "tarnkelcore.h"

#include <cstdio>

using tarnkel::apiCall;
using tarnkel::writeText;

namespace {

constexpr int VersionMajor = 1;
constexpr int VersionMinor = 3;

} // namespace

extern "C" {

int TarnKelGetErrorLength(int code) {
  std::lock_guard<std::mutex> lock(tarnkel::apiLock());
  return ErrorStore::getInstance().messageLength(code);
}

void TarnKelGetError(int code, char* buffer) {
  std::lock_guard<std::mutex> lock(tarnkel::apiLock());
  if (buffer != nullptr) ErrorStore::getInstance().takeMessage(code, buffer);
}

int TarnKelGetApiVersion(char* version) {
  char text[32];
  std::snprintf(text, sizeof text, "%i.%i", VersionMajor, VersionMinor);
  writeText(version, text);
  return 0;
}

int TarnKelGetUsbBaseVersion(char* version) {
  writeText(version, "1.2");
  return 0;
}

} // extern "C"
