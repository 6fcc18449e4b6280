#pragma once

// Small helpers for checking failure messages in tests.

#include "tarnkel.h"

#include <exception>
#include <string>
#include <vector>

namespace testsupport {

// The message of the exception that `f` throws, or "" if it returns.
template <class F> std::string messageOf(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

// Fetches (and so removes) the library's message for a status code.
inline std::string takeError(int status) {
  std::vector<char> text(static_cast<size_t>(TarnKelGetErrorLength(status)) + 1, 0);
  TarnKelGetError(status, text.data());
  return text.data();
}

} // namespace testsupport
