#pragma once

#include "commands.h"

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace kelcli {

// One command with its options, as the command line gives it.
struct Invocation {
  enum class Command { List, Info, Stream, Io, Diagnose };
  Command command = Command::List;
  ListOptions list;
  InfoOptions info;
  StreamOptions stream;
  IoOptions io;
  DiagnoseOptions diagnose;
};

struct ParsedCommandLine {
  // Nothing when the program ends after parsing: help, version or a usage error.
  std::optional<Invocation> invocation;
  int exitStatus = ExitDone;
};

// The arguments after the program name. Help and version go to `out`;
// usage errors go to `err` and give exit status 2.
ParsedCommandLine parseCommandLine(const std::vector<std::string>& args, std::ostream& out,
                                   std::ostream& err);

} // namespace kelcli
