/*
 * Turns a non-zero C interface status into a std::runtime_error carrying the library's message,
 * and cuts fixed-size text buffers at their first NUL.
 */
#include "binding/checkerror.h"

#include "tarnkel.h"

#include <cstring>
#include <stdexcept>
#include <vector>

namespace TarnKel {

void _checkError(const int& status) {
  if (status == 0) return;
  // One byte beyond the reported length stays zero, so the message is NUL-terminated however the
  // library fills it.
  std::vector<char> text(static_cast<size_t>(TarnKelGetErrorLength(status)) + 1, 0);
  TarnKelGetError(status, text.data());
  throw std::runtime_error(text.data());
}

std::string textFromBuffer(const char* buffer) {
  return std::string(buffer, strnlen(buffer, TextBufferSize));
}

} // namespace TarnKel
