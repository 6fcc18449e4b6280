#pragma once

#include "sim/devicemodel.h"
#include "sim/simserver.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kelsim {

// Everything kel-sim's flags can set.
struct SimOptions {
  SimOptions();
  ServerOptions server;
  DeviceConfig device;
};

struct CommandLine {
  enum class Action { Run, Help, Fail };
  Action action = Action::Run;
  // Why the flags were refused (Action::Fail).
  std::string error;
  SimOptions options;
};

// The arguments after the program name.
CommandLine parseCommandLine(const std::vector<std::string>& args);
std::string usageText();

// "127.0.0.1:10001" or "[::1]:10001"; the host must be a numeric address.
bool parseListenAddress(const std::string& text, std::string& host, uint16_t& port);

// The one line the program prints once it listens: where, and what it emulates.
std::string startupLine(const std::string& endpoint, const SimOptions& options);

} // namespace kelsim
