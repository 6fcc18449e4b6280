/*
 * Parses the arguments, calls the one command function that the parse selected, and turns any
 * escaping exception into a single err line and an exit status.
 */
#include "cli.h"

#include "commandline.h"
#include "usageerror.h"

#include <ostream>

namespace kelcli {

namespace {

int dispatch(const Invocation& call, Console& console) {
  using Command = Invocation::Command;
  switch (call.command) {
  case Command::List:
    return listCommand(call.list, console);
  case Command::Info:
    return infoCommand(call.info, console);
  case Command::Stream:
    return streamCommand(call.stream, console);
  case Command::Io:
    return ioCommand(call.io, console);
  case Command::Diagnose:
    return diagnoseCommand(call.diagnose, console);
  }
  // Reached only when the command holds a value that the switch does not list.
  return ExitUsage;
}

} // namespace

int run(const std::vector<std::string>& args, Console& console) {
  const ParsedCommandLine parsed = parseCommandLine(args, console.out, console.err);
  // On a parse error, --help or --version, no command runs; the status comes from the parser.
  if (!parsed.invocation) return parsed.exitStatus;
  try {
    return dispatch(*parsed.invocation, console);
  } catch (const UsageError& e) {
    console.err << "kel-cli: " << e.what() << "\nRun with --help for more information.\n";
    return ExitUsage;
  } catch (const std::exception& e) {
    console.err << "kel-cli: " << e.what() << '\n';
    return ExitFailed;
  }
}

} // namespace kelcli
