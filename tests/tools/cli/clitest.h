#pragma once

// Runs kel-cli in-process and checks what it streams against the
// simulator's pattern mode.
#include "cli.h"
#include "inputselection.h"

#include "sim/pattern.h"

#include <atomic>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace clitest {

struct CliRun {
  int status = -1;
  std::string out;
  std::string err;
};

// kel-cli with these arguments; `stop` stands in for Ctrl+C.
inline CliRun runCli(const std::vector<std::string>& args, std::atomic<bool>* stop = nullptr) {
  std::ostringstream out, err;
  std::atomic<bool> never{false};
  kelcli::Console console{out, err, false, stop ? *stop : never};
  CliRun result;
  result.status = kelcli::run(args, console);
  result.out = out.str();
  result.err = err.str();
  return result;
}

// The device's channel codes of the inputs.
inline uint16_t sensorCode(int index) { return uint16_t(((index / 8) + 1) * 256 + index % 8); }
inline uint16_t analogCode(int input) { return uint16_t(input); }
constexpr uint16_t PortCode = 0x8001;
constexpr uint16_t CounterHighCode = 0xC000;
constexpr uint16_t CounterLowCode = 0xC001;

inline uint32_t patternCounter(uint64_t frame) {
  return uint32_t(kelsim::patternWord(frame, CounterHighCode)) << 16 |
         kelsim::patternWord(frame, CounterLowCode);
}

// The number in "kel-cli: ... N frames written to ..." of a summary.
inline uint64_t framesInSummary(const std::string& err) {
  const size_t at = err.find(" frames written to ");
  if (at == std::string::npos) return UINT64_MAX;
  size_t start = at;
  while (start > 0 && std::isdigit(static_cast<unsigned char>(err[start - 1])))
    --start;
  return std::stoull(err.substr(start, at - start));
}

} // namespace clitest
