#pragma once

#include "sim/wireformat.h"

#include <cstdint>
#include <string>

namespace kelsim {

enum RegisterAccess : unsigned { CanRead = 1, CanWrite = 2 };

// One entry of the device's address space and the accesses it takes.
struct RegisterInfo {
  uint32_t address;
  // Bytes covered: 1 for a register (the request must start at `address`),
  // more for a memory block that may be read from any offset.
  uint32_t span;
  const char* name;
  unsigned access;
  uint32_t minLength;
  uint32_t maxLength;
  // Fixed-address (non-incrementing) requests make sense only for the FIFO.
  bool fixedAllowed;
  // Absent on firmware minor version 0: digital port 1 and the drive DAC.
  bool needsMinorFeatures;
};

// The entry a request starting at `address` goes to, or nullptr.
const RegisterInfo* findRegister(uint32_t address);

// Empty when the request fits the entry, otherwise what is wrong with it.
std::string checkAccess(const RegisterInfo& info, const RequestHeader& header,
                        bool hasMinorFeatures);

// Readable name for traces: the entry's name, or "unknown".
std::string registerName(uint32_t address);

} // namespace kelsim
