/*
 * Describes the device's address space as a table searched in order. findRegister picks the first
 * entry whose span covers an address, and checkAccess tests a decoded request header against that
 * entry's rules, returning a message for the first rule broken. registerName turns an address into
 * a label for traces. The caller must look up the entry before it can check an access.
 */
#include "sim/registermap.h"

#include "sim/deviceconstants.h"

namespace kelsim {

namespace {

// Room for a 2-byte length, the longest text that length can announce, and 4 bytes after it.
constexpr uint32_t IdentificationSpan = 2 + 0xFFFF + 4;
// Two bytes per code, for every sensor, every analog input and five further codes.
constexpr uint32_t MaxMaskBytes = 2 * (Columns * Rows + AnalogInputs + 5);

// Registers come before blocks, so that a register inside a block's span
// (the reset register inside the identification block) wins.
const RegisterInfo Map[] = {
    {addr::FifoData, 1, "FIFO data", CanRead, 1, MaxPayload, true, false},
    {addr::FifoStatus, 1, "FIFO status", CanRead, 4, 4, false, false},
    {addr::FifoCapacity, 1, "FIFO capacity", CanRead, 4, 4, false, false},
    {addr::Port0OutputEnable, 1, "port 0 output enable", CanWrite, 1, 1, false, false},
    {addr::Port1OutputEnable, 1, "port 1 output enable", CanWrite, 1, 1, false, true},
    {addr::Port0Level, 1, "port 0 level", CanRead | CanWrite, 1, 1, false, false},
    {addr::Port1Level, 1, "port 1 level", CanRead | CanWrite, 1, 1, false, true},
    {addr::InputMask, 1, "input mask", CanWrite, 1, MaxMaskBytes, false, false},
    {addr::FrameOnDemand, 1, "frame on demand", CanRead, 1, MaxPayload, false, false},
    {addr::DriveDac, 1, "drive DAC", CanWrite, 2, 2, false, true},
    {addr::TriggerConfig, 1, "trigger config", CanWrite, 4, 4, false, false},
    {addr::FramePeriod, 1, "frame period", CanRead | CanWrite, 4, 4, false, false},
    {addr::FrameCount, 1, "frame count", CanWrite, 4, 4, false, false},
    {addr::RunControl, 1, "run control", CanWrite, 4, 4, false, false},
    {addr::Counter, 1, "counter", CanRead | CanWrite, 4, 4, false, false},
    {addr::PotStep, 1, "potentiometer step", CanWrite, 3, 3, false, false},
    {addr::FirmwareVersion, 1, "firmware version", CanRead, 4, 4, false, false},
    {addr::PeripheralReset, 1, "peripheral reset", CanWrite, 4, 4, false, false},
    {addr::Identification, IdentificationSpan, "identification", CanRead, 1, MaxPayload, false,
     false},
};

} // namespace

const RegisterInfo* findRegister(uint32_t address) {
  for (const RegisterInfo& info : Map) {
    // The subtraction avoids wrapping address + span; with span 1 only the exact address matches,
    // and the first match in Map order wins.
    if (address >= info.address && address - info.address < info.span) return &info;
  }
  return nullptr;
}

std::string checkAccess(const RegisterInfo& info, const RequestHeader& header,
                        bool hasMinorFeatures) {
  // Built only for a message: this runs for every request.
  const auto name = [&info] { return std::string(info.name); };
  // Tests run in a fixed order, and only the first failure is reported: firmware variant, then
  // direction, then fixed address, then length, then block end.
  if (info.needsMinorFeatures && !hasMinorFeatures)
    return name() + " does not exist on this firmware (minor version 0)";
  if (header.isWrite() && !(info.access & CanWrite)) return "write to the read-only " + name();
  if (!header.isWrite() && !(info.access & CanRead)) return "read of the write-only " + name();
  if (!header.increments() && !info.fixedAllowed)
    return "fixed-address access to " + name() + " (only the FIFO takes one)";
  const uint32_t length = header.length();
  if (length < info.minLength || length > info.maxLength) {
    // A register with one allowed length gets the shorter message, such as "frame period takes
    // 4-byte accesses, not 2".
    if (info.minLength == info.maxLength)
      return name() + " takes " + std::to_string(info.minLength) + "-byte accesses, not " +
             std::to_string(length);
    return name() + " takes " + std::to_string(info.minLength) + " to " +
           std::to_string(info.maxLength) + " bytes, not " + std::to_string(length);
  }
  // The offset one past the last byte is computed in 64 bits so that it cannot wrap; a 10-byte
  // read starting 5 bytes before the end of the identification block gives span + 5 and is
  // refused.
  const uint64_t end = uint64_t(header.address - info.address) + length;
  // Single registers skip this test, since the request starts at the register and the length
  // limits already bound it.
  if (info.span > 1 && end > info.span)
    return "read past the end of the " + name() + " block (" + std::to_string(info.span) +
           " bytes)";
  return {};
}

std::string registerName(uint32_t address) {
  const RegisterInfo* info = findRegister(address);
  if (!info) return "unknown";
  // An address 3 bytes into the identification block is named "identification+3".
  if (info->span > 1 && address != info->address)
    return std::string(info->name) + "+" + std::to_string(address - info->address);
  return info->name;
}

} // namespace kelsim
